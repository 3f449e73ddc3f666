#include "client/app/notify_handler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "client/app/game_app.h"
#include "client/app/game_data.h"
#include "client/app/main_app.h"
#include "client/app/mj_game_app.h"
#include "client/hall/hall_records.h"
#include "platform/msg/message_queue.h"
#include "platform/sound/sound.h"
#include "platform/sys/codepage.h"
#include "platform/sys/process.h"
#include "rules/record_io.h"

using namespace platform;
using namespace notify_id;

const char kTextConnectionBroken[] = "网络连接中断，请重新登录大厅";

namespace {

constexpr int kQuitColour = 2906200;
constexpr int kCallSound = 29012;
constexpr int kTimePeriodsMax = 8;
constexpr size_t kScoreEntrySize = 52;
constexpr size_t kReasonSize = 64;
constexpr size_t kHallPlayerSize = sizeof(HALL_PLAYER);
constexpr size_t kTablePlayersHead = 64;

int32_t Word(const uint8_t* record, size_t offset) {
    return table_record::Get32(record + offset);
}

// The bytes from `offset` up to the first NUL, the end of the record or `limit` bytes.
std::string RecordText(const uint8_t* record, size_t size, size_t offset, size_t limit) {
    if (!record || offset >= size) {
        return std::string();
    }
    const size_t room = std::min(size - offset, limit);
    const auto* start = reinterpret_cast<const char*>(record + offset);
    return std::string(start, strnlen(start, room));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// A shown loss: the record carries changes as signed values, the text their magnitude.
long long Negated(int32_t value) {
    return -static_cast<long long>(value);
}

class AppConnection : public INotifyConnection {
public:
    int Disconnect() override {
        if (CGameApp* app = GetGameApp()) {
            app->CloseConnection();
        }
        return 1;
    }
};

}  // namespace

// ---- targets ----

INotifyConnection* CNotifyTargets::Connection() {
    static AppConnection connection;
    return &connection;
}

void CNotifyTargets::AddChatLine(const std::string& text) {
    if (CGameApp* app = GetGameApp()) {
        app->AddChatLine(text);
    }
}

void CNotifyTargets::PlaySound(int sound_id) {
    if (CGameApp* app = GetGameApp()) {
        app->PlaySound(sound_id, kSndAsync);
    }
}

CNotifyTargets& DefaultNotifyTargets() {
    static CNotifyTargets targets;
    return targets;
}

// ---- record limits ----

size_t NotifyMinLength(uint32_t id) {
    switch (id) {
        case kQuitRequest:
            return 16;
        case kQuitReply:
            return 24;
        case kChairFlags:
            return 16;
        case kScoreHistory:
            return 80 + 1600;
        case kPlayerReady:
            return 16;
        case kHandStart:
            return HAND_START_RECORD_SIZE;
        case kHandResult:
            return HAND_RESULT_RECORD_SIZE;
        case kRankingText:
            return 32;
        case kLookAtHandAsk:
            return 4;
        case kLookAtHandAnswer:
            return 24;
        case kPlayerCall:
            return 20;
        case kChatText:
            return 48;
        case kGameAborted:
            return 28;
        case kPlayerLeave:
            return 32;
        case kPlayerSit:
            return kHallPlayerSize;
        case kLookerLeft:
        case kHallRelay:
        case kScores:
        case kSilverShort:
        case kScoreShort:
        case kScoreOverLimit:
            return 4;
        case kTablePlayers:
            return kTablePlayersHead;
        case kPlayerBoutLimit:
            return 16;
        case kTableBoutLimit:
        case kTimeWindowClosed:
            return 12;
        case kServerText:
            return 8;
        case kChatMessage:
            return 36;
        case kResultLink:
            return 32;
        default:
            // The table game's forwards carry their length and are checked where they are read.
            return 0;
    }
}

bool IsAllowedSignHost(const std::string&) {
    return false;
}

// ---- generic level ----

CGameApp* CGameNotifyHandler::App() const {
    return GetGameApp();
}

CMainGameData* CGameNotifyHandler::GameData() const {
    auto* app = dynamic_cast<CMJGameApp*>(App());
    return app ? app->GetGameData() : nullptr;
}

int CGameNotifyHandler::PlayerCount() const {
    CMainGameData* data = GameData();
    return data ? data->GetPlayerCount() : 4;
}

bool CGameNotifyHandler::LongEnough(uint32_t id, size_t size, size_t need) {
    if (size >= need) {
        return true;
    }
    LogPrintf("notify %u: %zu bytes, its fields need %zu: dropped", id, size, need);
    return false;
}

bool CGameNotifyHandler::SeatChair(uint32_t id, int chair) {
    if (chair >= 0 && chair < PlayerCount() && chair < kChairRecords) {
        return true;
    }
    LogPrintf("notify %u: chair %d is not a seat of the table: ignored", id, chair);
    return false;
}

PLAYER_INFO* CGameNotifyHandler::MutablePlayer(int user_id) {
    CGameApp* app = App();
    if (!app || user_id == 0) {
        return nullptr;
    }
    HallTables& tables = app->MutableTables();
    for (PLAYER_INFO& chair : tables.chairs) {
        if (chair.user_id == user_id) {
            return &chair;
        }
    }
    for (PLAYER_INFO& looker : tables.lookers) {
        if (looker.user_id == user_id) {
            return &looker;
        }
    }
    return nullptr;
}

void CGameNotifyHandler::ShowBox(const std::string& text, int seconds, int extra_height) {
    if (CGameApp* app = App()) {
        app->MessageBoxModeless(text, "确定", "取消", seconds, 65, extra_height, 0, 0, 0);
    }
}

void CGameNotifyHandler::ShowLinkBox(const std::string& text, const std::string& address, int sign,
                                     int seconds) {
    if (CGameApp* app = App()) {
        app->MessageBoxWithUrl(text, "查看成绩", "退出", address, sign, seconds, 65, 0, 0, 0, 0);
    }
}

// The record checks of every handler: a null record counts as empty.
#define PELO_NEED(id)                                                            \
    do {                                                                         \
        if (!App() || !LongEnough((id), record ? size : 0, NotifyMinLength(id))) \
            return;                                                              \
    } while (0)

void CGameNotifyHandler::OnNotify(uint32_t id, const uint8_t* record, size_t size) {
    if (!record) {
        size = 0;
    }
    switch (id) {
        case kPlayerCall:
            return OnPlayerCall(record, size);
        case kChatText:
            return OnChatText(record, size);
        case kGameAborted:
            return OnGameAborted(record, size);
        case kPlayerLeave:
            return OnPlayerLeave(record, size);
        case kPlayerSit:
            return OnPlayerSit(record, size);
        case kLookerLeft:
            return OnLookerLeft(record, size);
        case kHallRelay:
            return OnHallRelay(record, size);
        case kTablePlayers:
            return OnTablePlayers(record, size);
        case kScores:
            return OnScores(record, size);
        case kSilverShort:
            return OnSilverShort(record, size);
        case kScoreShort:
            return OnScoreShort(record, size);
        case kScoreOverLimit:
            return OnScoreOverLimit(record, size);
        case kPlayerBoutLimit:
            return OnPlayerBoutLimit(record, size);
        case kTableBoutLimit:
            return OnTableBoutLimit(record, size);
        case kTimeWindowClosed:
            return OnTimeWindowClosed(record, size);
        case kServerText:
            return OnServerText(record, size);
        case kChatMessage:
            return OnChatMessage(record, size);
        case kResultLink:
            return OnResultLink(record, size);
        default:
            return;
    }
}

void CGameNotifyHandler::OnScores(const uint8_t* record, size_t size) {
    PELO_NEED(kScores);
    const int32_t announced = Word(record, 0);
    size_t n = announced < 0 ? 0 : static_cast<size_t>(announced);
    const size_t present = (size - 4) / kScoreEntrySize;
    if (n > present) {
        LogPrintf("notify %u: %d entries announced, %zu in the record", kScores, announced,
                  present);
        n = present;
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t at = kScoreEntrySize * i;
        PLAYER_INFO* player = MutablePlayer(Word(record, 20 + at));
        if (!player) {
            continue;
        }
        player->score = Word(record, 28 + at);
        player->silver = Word(record, 32 + at);
        player->level = Word(record, 36 + at);
        SetFieldText(player->level_name, RecordText(record, size, 40 + at, 16));
    }
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->UpdateScores(record, size);
    }
}

void CGameNotifyHandler::CloseTable() {
    CGameApp* app = App();
    if (IGameMainWindow* frame = app->GetMainWnd()) {
        frame->SetTableOpen(0);
    }
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->ResetTable();
    }
    app->PostStatusText(std::string(), 0);
    if (INotifyConnection* connection = Targets().Connection()) {
        connection->Disconnect();
    }
}

void CGameNotifyHandler::OnGameAborted(const uint8_t* record, size_t size) {
    PELO_NEED(kGameAborted);
    if (!SeatChair(kGameAborted, Word(record, 4))) {
        return;
    }
    CloseTable();
}

void CGameNotifyHandler::OnChatText(const uint8_t* record, size_t size) {
    PELO_NEED(kChatText);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnPlayerSay(record, size);
    }
}

void CGameNotifyHandler::OnChatMessage(const uint8_t* record, size_t size) {
    PELO_NEED(kChatMessage);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnChatMessage(record, size);
    }
}

void CGameNotifyHandler::OnPlayerCall(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerCall);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnPlayerCall(record, size);
    }
    if (Word(record, 16) == App()->GetOwnUserId()) {
        Targets().PlaySound(kCallSound);
    }
}

void CGameNotifyHandler::OnHallRelay(const uint8_t* record, size_t size) {
    PELO_NEED(kHallRelay);
    CGameApp* app = App();
    const HWND hall = app->GetHallWnd();
    const auto word = static_cast<uint32_t>(Word(record, 0));
    if (!hall || !PostMessage(hall, kMsgHallRelayNotice, app->GetMainHwnd(), word)) {
        LogPrintf("notify %u: the hall's window %u took no relay", kHallRelay, hall);
    }
}

void CGameNotifyHandler::OnLookerLeft(const uint8_t* record, size_t size) {
    PELO_NEED(kLookerLeft);
    const PLAYER_INFO* player = App()->GetPlayerRecord(Word(record, 0));
    if (!player) {
        return;
    }
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnLookerLeave(*player);
    }
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->RemoveLooker(*player);
    }
}

void CGameNotifyHandler::OnSilverShort(const uint8_t* record, size_t size) {
    PELO_NEED(kSilverShort);
    ShowBox(App()->GetPlayerName(Word(record, 0)) + "的银子不够了，这一桌游戏结束。", 30);
}

void CGameNotifyHandler::OnScoreShort(const uint8_t* record, size_t size) {
    PELO_NEED(kScoreShort);
    ShowBox(App()->GetPlayerName(Word(record, 0)) + "的积分不够了，这一桌游戏结束。", 30);
}

void CGameNotifyHandler::OnScoreOverLimit(const uint8_t* record, size_t size) {
    PELO_NEED(kScoreOverLimit);
    ShowBox(App()->GetPlayerName(Word(record, 0)) + "的积分超出限制，这一桌游戏结束。", 30);
}

void CGameNotifyHandler::OnPlayerBoutLimit(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerBoutLimit);
    ShowBox(Format("%s的总局数超出限制(%d局)，这一桌游戏结束。",
                   App()->GetPlayerName(Word(record, 0)).c_str(), Word(record, 12)),
            30);
}

void CGameNotifyHandler::OnTableBoutLimit(const uint8_t* record, size_t size) {
    PELO_NEED(kTableBoutLimit);
    ShowBox(Format("这一桌的局数超出限制(%d局)，游戏结束。", Word(record, 8)), 30);
}

void CGameNotifyHandler::OnTimeWindowClosed(const uint8_t* record, size_t size) {
    PELO_NEED(kTimeWindowClosed);
    const int32_t announced = Word(record, 8);
    int n = announced < 0 ? 0 : std::min<int32_t>(announced, kTimePeriodsMax);
    // Period i ends with the word at +60 + 4i.
    const int present = size >= 64 ? static_cast<int>((size - 60) / 4) : 0;
    if (n > present) {
        LogPrintf("notify %u: %d periods announced, %d in the record", kTimeWindowClosed, announced,
                  present);
        n = present;
    }
    std::string text = "已超出限定时间，不能继续游戏。";
    if (n > 0) {
        text += "下列时间段开放：\r\n\r\n";
        for (int i = 0; i < n; ++i) {
            const int32_t begin = Word(record, 28 + 4 * i);
            const int32_t end = Word(record, 60 + 4 * i);
            text += Format("%d点%02d分 ~ %d点%02d分\r\n", begin / 100, begin % 100, end / 100,
                           end % 100);
        }
    }
    ShowBox(text, 60, App()->Ui().DpiScaleY(n * 12));
}

void CGameNotifyHandler::OnServerText(const uint8_t* record, size_t size) {
    PELO_NEED(kServerText);
    ShowBox(GbkToUtf8(RecordText(record, size, 8, size)), 60);
}

void CGameNotifyHandler::OnResultLink(const uint8_t* record, size_t size) {
    PELO_NEED(kResultLink);
    if (INotifyConnection* connection = Targets().Connection()) {
        connection->Disconnect();
    }
    // Split after the conversion: a GBK trail byte may be '|'.
    const std::string text = GbkToUtf8(RecordText(record, size, 32, size));
    const size_t bar = text.find('|');
    std::string message = text.substr(0, bar);
    std::string address = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    if (!address.empty() && !IsOpenableWebAddress(address)) {
        LogPrintf("notify %u: the result address is not http(s); the box opens nothing",
                  kResultLink);
        address.clear();
    }
    const int sign = !address.empty() && IsAllowedSignHost(address) ? 1 : 0;
    ShowLinkBox(message, address, sign, 60);
}

PLAYER_INFO* CGameNotifyHandler::SeatPlayer(const uint8_t* record, size_t size) {
    CGameApp* app = App();
    if (app->IsGameRunning()) {
        return nullptr;
    }
    const int chair = Word(record, 16);
    if (!SeatChair(kPlayerSit, chair)) {
        return nullptr;
    }
    HALL_PLAYER player;
    if (!ParseRecord(record, size, &player)) {
        return nullptr;
    }
    PLAYER_INFO& seat = app->MutableTables().chairs[chair];
    std::memset(&seat, 0, sizeof(seat));
    app->HallToPlayerInfo(seat, player);
    app->LoadPortrait(seat.portrait_id);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnPlayerEnterTable(seat);
    }
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->AddPlayerRow(seat);
    }
    return &seat;
}

void CGameNotifyHandler::OnPlayerSit(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerSit);
    PLAYER_INFO* seat = SeatPlayer(record, size);
    if (!seat) {
        return;
    }
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->OnPlayerSit(*seat);
    }
}

PLAYER_INFO* CGameNotifyHandler::UnseatPlayer(const uint8_t* record) {
    if (App()->IsGameRunning()) {
        return nullptr;
    }
    const int chair = Word(record, 4);
    if (!SeatChair(kPlayerLeave, chair)) {
        return nullptr;
    }
    PLAYER_INFO* player = MutablePlayer(Word(record, 0));
    if (!player || player->table_no != Word(record, 28) || player->chair != chair) {
        return nullptr;
    }
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnPlayerLeaveTable(*player);
    }
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->RemovePlayerRow(*player);
    }
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->OnPlayerLeave(*player);
    }
    return player;
}

void CGameNotifyHandler::OnPlayerLeave(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerLeave);
    PLAYER_INFO* player = UnseatPlayer(record);
    if (!player) {
        return;
    }
    CGameApp* app = App();
    const int chair = Word(record, 4);
    if (app->IsLookOn() && app->GetChairNo() == chair) {
        ShowBox(app->GetChairDisplayName(chair) + " 已经离开，旁观结束。", 30);
    }
    std::memset(player, 0, sizeof(*player));
}

void CGameNotifyHandler::OnTablePlayers(const uint8_t* record, size_t size) {
    PELO_NEED(kTablePlayers);
    CGameApp* app = App();
    const int32_t announced = Word(record, 8);
    app->ApplyTablePlayers(record, size);
    app->LoadChairPortraits();
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnRandomTable();
    }
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->RefreshChairRows();
    }
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->OnTablePlayers();
    }
    // The hand start follows the players the record announces; with more than the chairs,
    // or a record cut short, it cannot be found.
    const size_t players_end =
        announced >= 0 && announced <= kChairRecords
            ? kTablePlayersHead + kHallPlayerSize * static_cast<size_t>(announced)
            : SIZE_MAX;
    if (players_end > size || size - players_end < HAND_START_RECORD_SIZE) {
        LogPrintf("notify %u: %zu bytes with %d players hold no hand start", kTablePlayers, size,
                  announced);
        return;
    }
    OnTableHandStart(record + players_end, size - players_end);
}

void CGameNotifyHandler::OnTableHandStart(const uint8_t*, size_t) {}

// ---- mahjong level ----

void CMJGameNotifyHandler::OnNotify(uint32_t id, const uint8_t* record, size_t size) {
    if (!record) {
        size = 0;
    }
    switch (id) {
        case kPlayerReady:
            return OnPlayerReady(record, size);
        case kHandStart:
            return OnHandStart(record, size);
        case kHandResult:
            return OnHandResult(record, size);
        case kWaitForSeat:
            return OnMsg211300();
        case kRankingText:
            return OnRankingText(record, size);
        case kLookAtHandAsk:
            return OnLookAtHandAsk(record, size);
        case kLookAtHandAnswer:
            return OnLookAtHandAnswer(record, size);
        case kTileDiscarded:
            return OnTileDiscarded(record, size);
        case kHandDealt:
            return OnHandDealt(record, size);
        case kTileDrawn:
            return OnTileDrawn(record, size);
        case kClaimWindowClosed:
            return OnClaimWindowClosed(record, size);
        case kPungAnnounced:
            return OnPungAnnounced(record, size);
        case kChowAnnounced:
            return OnChowAnnounced(record, size);
        case kKongAnnounced:
            return OnKongAnnounced(record, size);
        case kPung:
            return OnPung(record, size);
        case kChow:
            return OnChow(record, size);
        case kKongExposed:
        case kKongConcealed:
        case kKongAdded:
            return OnKong(id, record, size);
        case kFlower:
            return OnFlower(record, size);
        case kConnectionBroken:
            return OnConnectionBroken(record, size);
        case kPlayerOnline:
            return OnPlayerOnline(record, size);
        default:
            return CGameNotifyHandler::OnNotify(id, record, size);
    }
}

void CMJGameNotifyHandler::OnScores(const uint8_t* record, size_t size) {
    CGameNotifyHandler::OnScores(record, size);
}

void CMJGameNotifyHandler::OnGameAborted(const uint8_t* record, size_t size) {
    PELO_NEED(kGameAborted);
    const int chair = Word(record, 4);
    if (!SeatChair(kGameAborted, chair)) {
        return;
    }
    CGameNotifyHandler::OnGameAborted(record, size);
    CGameApp* app = App();
    app->Ui().SetForegroundWindow(app->GetMainHwnd());
    const std::string name = app->GetChairDisplayName(chair);
    std::string text;
    if (Word(record, 8) != 0) {
        text = Format("%s 已经强行退出，游戏结束。(扣除%lld两,%lld分)", name.c_str(),
                      Negated(Word(record, 24)), Negated(Word(record, 20)));
    } else {
        text = name + " 已经离开，游戏结束。";
    }
    if (app->GetMainWnd()) {
        ShowBox(text, 30);
    }
}

void CMJGameNotifyHandler::OnTableHandStart(const uint8_t* record, size_t size) {
    OnHandStart(record, size);
}

void CMJGameNotifyHandler::OnHandStart(const uint8_t* record, size_t size) {
    PELO_NEED(kHandStart);
    if (CMainGameData* data = GameData()) {
        if (!data->SetStartData(record, size)) {
            return;
        }
    } else {
        HAND_START_RECORD start;
        std::string reason;
        if (!ReadHandStartRecord(record, size, &start, &reason)) {
            LogPrintf("notify %u: refused: %s", kHandStart, reason.c_str());
            return;
        }
    }
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->AddBankerSummary();
    }
    if (INotifySeatPanels* panels = Targets().SeatPanels()) {
        panels->OnHandStart();
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnHandStart();
    }
}

void CMJGameNotifyHandler::OnHandResult(const uint8_t* record, size_t size) {
    PELO_NEED(kHandResult);
    if (CMainGameData* data = GameData()) {
        if (!data->SetResultData(record, size)) {
            return;
        }
    }
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->ApplyHandScores(record, size);
    }
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->AddHandSummary();
    }
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->ResetTable();
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnHandResult(record, size);
    }
    if (App()->GetMainWnd()) {
        if (INotifyTablePane* pane = Targets().TablePane()) {
            pane->OnHandResult();
        }
    }
}

void CMJGameNotifyHandler::OnPlayerReady(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerReady);
    const int chair = Word(record, 12);
    if (!SeatChair(kPlayerReady, chair)) {
        return;
    }
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnGameStarted(record, size);
    }
    if (INotifySeatPanels* panels = Targets().SeatPanels()) {
        panels->MarkReady(chair);
    }
}

// The game's own notifications go to the table game as they come.
#define PELO_FORWARD(handler, id, call)                                      \
    void CMJGameNotifyHandler::handler(const uint8_t* record, size_t size) { \
        PELO_NEED(id);                                                       \
        if (INotifyTableGame* game = Targets().TableGame()) {                \
            game->call(record, size);                                        \
        }                                                                    \
    }

PELO_FORWARD(OnTileDrawn, kTileDrawn, OnTileDrawn)
PELO_FORWARD(OnHandDealt, kHandDealt, OnHandDealt)
PELO_FORWARD(OnClaimWindowClosed, kClaimWindowClosed, OnClaimWindowClosed)
PELO_FORWARD(OnPungAnnounced, kPungAnnounced, OnPungAnnounced)
PELO_FORWARD(OnPung, kPung, OnPung)
PELO_FORWARD(OnChowAnnounced, kChowAnnounced, OnChowAnnounced)
PELO_FORWARD(OnChow, kChow, OnChow)
PELO_FORWARD(OnKongAnnounced, kKongAnnounced, OnKongAnnounced)
PELO_FORWARD(OnFlower, kFlower, OnFlower)
PELO_FORWARD(OnPlayerOnline, kPlayerOnline, OnPlayerOnline)
#undef PELO_FORWARD

void CMJGameNotifyHandler::OnTileDiscarded(const uint8_t* record, size_t size) {
    PELO_NEED(kTileDiscarded);
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->RestartClock();
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnTileDiscarded(record, size);
    }
}

void CMJGameNotifyHandler::OnKong(uint32_t id, const uint8_t* record, size_t size) {
    PELO_NEED(id);
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnKong(id, record, size);
    }
}

void CMJGameNotifyHandler::OnLookAtHandAsk(const uint8_t* record, size_t size) {
    PELO_NEED(kLookAtHandAsk);
    const int asker = Word(record, 0);
    auto* app = dynamic_cast<CMJGameApp*>(App());
    if ((app && app->IsRejectLookAtHand()) || App()->IsUnwelcome(asker)) {
        return;
    }
    if (INotifyFramePopups* popups = Targets().FramePopups()) {
        popups->ShowWatchCardsAsk(asker);
    }
}

void CMJGameNotifyHandler::OnLookAtHandAnswer(const uint8_t* record, size_t size) {
    PELO_NEED(kLookAtHandAnswer);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnLookAtHandPermission(record, size);
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnLookAtHandAnswer(record, size);
    }
}

void CMJGameNotifyHandler::OnConnectionBroken(const uint8_t* record, size_t size) {
    PELO_NEED(kConnectionBroken);
    CGameApp* app = App();
    const HWND main = app->GetMainHwnd();
    app->NotifyHallExit(main);
    app->Windows().SystemMessageBox(main, kTextConnectionBroken, app->GetTitle(), kBoxOk);
    if (IGameMainWindow* frame = app->GetMainWnd()) {
        frame->DestroyWindow();
    }
}

void CMJGameNotifyHandler::OnMsg211300() {
    if (!App()) {
        return;
    }
    // This product's table game waits for a seat instead (see the product level).
}

void CMJGameNotifyHandler::OnRankingText(const uint8_t* record, size_t size) {
    PELO_NEED(kRankingText);
    App()->SetRankingAddress(RecordText(record, size, 32, size));
}

// ---- product level ----

void CMainNotifyHandler::OnNotify(uint32_t id, const uint8_t* record, size_t size) {
    if (!record) {
        size = 0;
    }
    switch (id) {
        case kQuitRequest:
            return OnQuitRequest(record, size);
        case kQuitReply:
            return OnQuitReply(record, size);
        case kChairFlags:
            return OnChairFlags(record, size);
        case kScoreHistory:
            return OnScoreHistory(record, size);
        default:
            return CMJGameNotifyHandler::OnNotify(id, record, size);
    }
}

void CMainNotifyHandler::OnGameAborted(const uint8_t* record, size_t size) {
    PELO_NEED(kGameAborted);
    if (!SeatChair(kGameAborted, Word(record, 4))) {
        return;
    }
    CMJGameNotifyHandler::OnGameAborted(record, size);
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->ShowStartButton(0);
        game->SetAborted(1);
    }
    if (INotifyResultDialog* dialog = Targets().ResultDialog()) {
        if (dialog->IsDialogVisible()) {
            dialog->HideContinueButton();
        }
    }
}

void CMainNotifyHandler::OnPlayerSit(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerSit);
    PLAYER_INFO* seat = SeatPlayer(record, size);
    if (!seat) {
        return;
    }
    INotifyResultDialog* dialog = Targets().ResultDialog();
    if (!dialog || !dialog->IsDialogVisible()) {
        if (INotifyTablePane* pane = Targets().TablePane()) {
            pane->OnPlayerSit(*seat);
        }
    }
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->AddPlayer(*seat);
    }
}

void CMainNotifyHandler::OnPlayerLeave(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerLeave);
    PLAYER_INFO* player = UnseatPlayer(record);
    if (!player) {
        return;
    }
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->RemovePlayer(*player);
    }
    std::memset(player, 0, sizeof(*player));
}

void CMainNotifyHandler::OnTableHandStart(const uint8_t* record, size_t size) {
    CMJGameNotifyHandler::OnHandStart(record, size);
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->ReloadPlayers();
    }
}

void CMainNotifyHandler::OnHandResult(const uint8_t* record, size_t size) {
    CMJGameNotifyHandler::OnHandResult(record, size);
}

void CMainNotifyHandler::OnPlayerReady(const uint8_t* record, size_t size) {
    PELO_NEED(kPlayerReady);
    const int chair = Word(record, 12);
    if (!SeatChair(kPlayerReady, chair)) {
        return;
    }
    CMJGameNotifyHandler::OnPlayerReady(record, size);
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnPlayerReady(chair);
    }
}

void CMainNotifyHandler::OnMsg211300() {
    if (!App()) {
        return;
    }
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->SetHandCount(0);
    }
    if (!App()->IsGameRunning()) {
        if (INotifyTableGame* game = Targets().TableGame()) {
            game->OnWaitForSeat();
        }
    }
}

void CMainNotifyHandler::OnRankingText(const uint8_t* record, size_t size) {
    CMJGameNotifyHandler::OnRankingText(record, size);
}

void CMainNotifyHandler::OnScoreHistory(const uint8_t* record, size_t size) {
    PELO_NEED(kScoreHistory);
    if (!App()->IsLookOn()) {
        return;
    }
    int32_t words[16];
    table_record::GetInts(record, 16, words, 16);
    int32_t history[4][100];
    for (int chair = 0; chair < 4; ++chair) {
        table_record::GetInts(record, 80 + 400 * chair, history[chair], 100);
    }
    if (CMainGameData* data = GameData()) {
        data->SetScoreHistory(words, history);
    }
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->SetScoreHistory(words + 12, history);
        board->RefreshScoreList(0);
    }
}

void CMainNotifyHandler::OnQuitRequest(const uint8_t* record, size_t size) {
    PELO_NEED(kQuitRequest);
    const int user = Word(record, 0);
    const std::string reason = RecordText(record, size, 16, kReasonSize - 1);
    if (INotifyFramePopups* popups = Targets().FramePopups()) {
        popups->ShowQuitAsk(user, reason);
    }
    Targets().AddChatLine(
        Format(" <c=%d>%s请求退出 \r\n", kQuitColour, App()->GetPlayerName(user).c_str()));
}

void CMainNotifyHandler::OnQuitReply(const uint8_t* record, size_t size) {
    PELO_NEED(kQuitReply);
    CGameApp* app = App();
    Targets().AddChatLine(Format(
        " <c=%d>%s%s%s的退出请求 \r\n", kQuitColour, app->GetPlayerName(Word(record, 0)).c_str(),
        Word(record, 20) != 0 ? "答应" : "拒绝", app->GetPlayerName(Word(record, 16)).c_str()));
}

void CMainNotifyHandler::OnChairFlags(const uint8_t* record, size_t size) {
    PELO_NEED(kChairFlags);
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->SetChairStates(record, size);
    }
}
