/*
 * Turns incoming numbered notifications into changes of the table's records and calls on the
 * panes, seat panels, table game and score board. An id is tried at the product level first, then
 * at the mahjong level, then at the generic one. Handlers check that an application exists and
 * that the record is long enough before reading its fields through a layout. Stored data is
 * updated before the targets that show it are told, and a target that is null is skipped.
 */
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

// Written into chat text as the tag <c=2906200>; the quit request and the quit reply lines share
// it.
constexpr int kQuitColour = 2906200;
constexpr int kCallSound = 29012;
namespace layout = notify_layout;

// The attribute makes the compiler check the arguments against the format, which a plain variadic
// function would not get.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result holds at most 1023 bytes, as vsnprintf cuts longer text and keeps room for the
// terminator.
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
    // Widened before the sign changes: -2147483648 has no positive counterpart in 32 bits, while
    // as a long long it becomes 2147483648. A change of -50 gives 50.
    return -static_cast<long long>(value);
}

// Keeps no pointer to the application but looks it up at each call, so it can outlive it. The
// result is 1 even when there was nothing to close.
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
    // The object has no state, so one instance serves every CNotifyTargets.
    static AppConnection connection;
    return &connection;
}

INotifySeatPanels* CNotifyTargets::SeatPanels() {
    // The cast gives null both when there is no application and when it is below the mahjong
    // level, so one test covers the two cases.
    auto* app = dynamic_cast<CMJGameApp*>(GetGameApp());
    return app ? app->GetSeatPanel() : nullptr;
}

INotifyTableGame* CNotifyTargets::TableGame() {
    auto* app = dynamic_cast<CMJGameApp*>(GetGameApp());
    return app ? app->GetGameSystem() : nullptr;
}

void CNotifyTargets::AddChatLine(const std::string& text) {
    if (CGameApp* app = GetGameApp()) {
        app->AddChatLine(text);
    }
}

void CNotifyTargets::PlaySound(int sound_id) {
    if (CGameApp* app = GetGameApp()) {
        // Played asynchronously, so handling of the notification goes on while the sound runs. At
        // the mahjong level a silent setting stops it before it reaches the sound layer.
        app->PlaySound(sound_id, kSndAsync);
    }
}

CNotifyTargets& DefaultNotifyTargets() {
    static CNotifyTargets targets;
    return targets;
}

// ---- record limits ----

size_t NotifyMinLength(uint32_t id) {
    // An id that is not in the table gives 0, and a length check against 0 accepts a record of any
    // size. Callers that rely on this limit must therefore pass listed ids, as OnKong does with
    // its three.
    for (const NotifyLayoutEntry& entry : kNotifyLayouts) {
        if (entry.id == id) {
            return entry.min_length;
        }
    }
    return 0;
}

bool IsAllowedSignHost(const std::string&) {
    // No host qualifies, so the sign that OnResultLink hands to its link box is 0 for every
    // address.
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
    // Without game data the table counts as having 4 seats, the number CMainApp sets at start-up.
    return data ? data->GetPlayerCount() : 4;
}

bool CGameNotifyHandler::LongEnough(uint32_t id, size_t size, size_t need) {
    // The need is a minimum: longer records pass, which lets records with a variable tail through.
    if (size >= need) {
        return true;
    }
    LogPrintf("notify %u: %zu bytes, its fields need %zu: dropped", id, size, need);
    return false;
}

bool CGameNotifyHandler::SeatChair(uint32_t id, int chair) {
    // The player count is the limit of this table and kChairRecords the limit of the array the
    // chair may index, so both must hold. At a table of 4, chairs 0 to 3 pass and chair 4 is
    // refused.
    if (chair >= 0 && chair < PlayerCount() && chair < kChairRecords) {
        return true;
    }
    LogPrintf("notify %u: chair %d is not a seat of the table: ignored", id, chair);
    return false;
}

PLAYER_INFO* CGameNotifyHandler::MutablePlayer(int user_id) {
    CGameApp* app = App();
    // Cleared records hold user id 0, so a search for 0 would return an empty chair as if it were
    // a player.
    if (!app || user_id == 0) {
        return nullptr;
    }
    HallTables& tables = app->MutableTables();
    // Chairs are searched before lookers, so a seated record wins when an id stands in both. The
    // pointer leads into the application's own tables: writing through it changes them, and it is
    // not a copy to keep.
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

// The record check of every handler (a null record counts as empty), and the record as
// its layout reads it.
#define PELO_NEED(L)                                                                  \
    if (!App() || !LongEnough(L::kId, record ? size : 0, L::kMinLength)) {            \
        return;                                                                       \
    }                                                                                 \
    [[maybe_unused]] const NotifyRecord<L> rec(record, size)

void CGameNotifyHandler::OnNotify(uint32_t id, const uint8_t* record, size_t size) {
    // Handlers pass the record and its size on together, so a null record must not keep a size
    // that claims bytes.
    if (!record) {
        size = 0;
    }
    // The handlers can be overridden, so an id listed here may still end in a higher level's
    // version, as kPlayerSit does in CMainNotifyHandler.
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
        // This is the last level to be asked, so an id unknown to all of them is dropped without a
        // log line.
        default:
            return;
    }
}

void CGameNotifyHandler::OnScores(const uint8_t* record, size_t size) {
    PELO_NEED(layout::Scores);
    using L = layout::Scores;
    const int32_t announced = rec.Word<L::kCount>();
    // A negative count would become a huge size_t, so it is taken as 0 before the conversion.
    size_t n = announced < 0 ? 0 : static_cast<size_t>(announced);
    // The division drops a last entry that is cut short. With 5 entries announced and room for 3
    // and a half, present is 3 and three are applied.
    const size_t present = (size - L::kEntriesAt) / L::kEntrySize;
    if (n > present) {
        LogPrintf("notify %u: %d entries announced, %zu in the record", kScores, announced,
                  present);
        n = present;
    }
    for (size_t i = 0; i < n; ++i) {
        // Inside the record: i is below the entries it holds.
        const size_t at = L::kEntriesAt + L::kEntrySize * i;
        PLAYER_INFO* player = MutablePlayer(rec.WordAt<L::kEntryUser>(at));
        // A user who is neither seated nor looking on is passed over; the entries after it still
        // count.
        if (!player) {
            continue;
        }
        player->score = rec.WordAt<L::kEntryScore>(at);
        player->silver = rec.WordAt<L::kEntrySilver>(at);
        player->level = rec.WordAt<L::kEntryLevel>(at);
        SetFieldText(player->level_name,
                     rec.TextAt(at + L::kEntryLevelName.offset, L::kEntryLevelName.width));
    }
    // Told after the loop, so the player records already hold the new scores when the pane
    // updates.
    if (INotifyPlayerPane* pane = Targets().PlayerPane()) {
        pane->UpdateScores(record, size);
    }
}

// Uses the application without testing it, so a caller must have passed the record check first.
// The connection goes last, after the frame, the table pane and the status text have been put into
// their closed state.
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
    PELO_NEED(layout::GameAborted);
    // The chair only serves to reject a malformed notice here; the closing itself is the same for
    // each seat.
    if (!SeatChair(kGameAborted, rec.Word<layout::GameAborted::kChair>())) {
        return;
    }
    CloseTable();
}

void CGameNotifyHandler::OnChatText(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ChatText);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnPlayerSay(record, size);
    }
}

void CGameNotifyHandler::OnChatMessage(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ChatMessage);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnChatMessage(record, size);
    }
}

void CGameNotifyHandler::OnPlayerCall(const uint8_t* record, size_t size) {
    PELO_NEED(layout::PlayerCall);
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnPlayerCall(record, size);
    }
    // The chat pane is given every call, but the sound is kept for the one that names this player.
    if (rec.Word<layout::PlayerCall::kCalled>() == App()->GetOwnUserId()) {
        Targets().PlaySound(kCallSound);
    }
}

void CGameNotifyHandler::OnHallRelay(const uint8_t* record, size_t size) {
    PELO_NEED(layout::HallRelay);
    CGameApp* app = App();
    const HWND hall = app->GetHallWnd();
    // The word travels as its bit pattern: -1 goes out as 4294967295. The main window's handle
    // goes with it as the other message parameter.
    const auto word = static_cast<uint32_t>(rec.Word<layout::HallRelay::kWord>());
    if (!hall || !PostMessage(hall, kMsgHallRelayNotice, app->GetMainHwnd(), word)) {
        LogPrintf("notify %u: the hall's window %u took no relay", kHallRelay, hall);
    }
}

void CGameNotifyHandler::OnLookerLeft(const uint8_t* record, size_t size) {
    PELO_NEED(layout::LookerLeft);
    // The record belongs to the application and is read by both panes below; this handler does not
    // clear it.
    const PLAYER_INFO* player = App()->GetPlayerRecord(rec.Word<layout::LookerLeft::kUser>());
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
    PELO_NEED(layout::SilverShort);
    // This notice and the limit notices after it only show a box; the table, its records and the
    // connection are left as they are.
    ShowBox(App()->GetPlayerName(rec.Word<layout::SilverShort::kUser>()) + "的银子不够了，这一桌游戏结束。", 30);
}

void CGameNotifyHandler::OnScoreShort(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ScoreShort);
    ShowBox(App()->GetPlayerName(rec.Word<layout::ScoreShort::kUser>()) + "的积分不够了，这一桌游戏结束。", 30);
}

void CGameNotifyHandler::OnScoreOverLimit(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ScoreOverLimit);
    ShowBox(App()->GetPlayerName(rec.Word<layout::ScoreOverLimit::kUser>()) + "的积分超出限制，这一桌游戏结束。", 30);
}

void CGameNotifyHandler::OnPlayerBoutLimit(const uint8_t* record, size_t size) {
    PELO_NEED(layout::PlayerBoutLimit);
    using L = layout::PlayerBoutLimit;
    // The name is a temporary that lives until the whole call has ended, so its c_str() stays
    // valid while Format reads it.
    ShowBox(Format("%s的总局数超出限制(%d局)，这一桌游戏结束。",
                   App()->GetPlayerName(rec.Word<L::kUser>()).c_str(), rec.Word<L::kLimit>()),
            30);
}

void CGameNotifyHandler::OnTableBoutLimit(const uint8_t* record, size_t size) {
    PELO_NEED(layout::TableBoutLimit);
    ShowBox(Format("这一桌的局数超出限制(%d局)，游戏结束。",
                   rec.Word<layout::TableBoutLimit::kLimit>()),
            30);
}

void CGameNotifyHandler::OnTimeWindowClosed(const uint8_t* record, size_t size) {
    PELO_NEED(layout::TimeWindowClosed);
    using L = layout::TimeWindowClosed;
    const int32_t announced = rec.Word<L::kCount>();
    // Begins and ends stand in two separate lists, so a period counts only when its end word is
    // present. With 5 announced and 8 bytes from kEndsAt on, present is 2 and two periods are
    // shown.
    int n = announced < 0 ? 0 : std::min<int32_t>(announced, L::kPeriodsMax);
    // Period i ends with the word at kEndsAt + 4i, the last of its words.
    const int present =
        size >= L::kEndsAt + 4 ? static_cast<int>((size - L::kEndsAt) / 4) : 0;
    if (n > present) {
        LogPrintf("notify %u: %d periods announced, %d in the record", kTimeWindowClosed, announced,
                  present);
        n = present;
    }
    std::string text = "已超出限定时间，不能继续游戏。";
    if (n > 0) {
        text += "下列时间段开放：\r\n\r\n";
        for (int i = 0; i < n; ++i) {
            // Times are written as hour times 100 plus minute: 830 divides into 8 and 30, and 2205
            // into 22 and 05.
            const int32_t begin = rec.WordAt(L::kBeginsAt + 4 * i);
            const int32_t end = rec.WordAt(L::kEndsAt + 4 * i);
            text += Format("%d点%02d分 ~ %d点%02d分\r\n", begin / 100, begin % 100, end / 100,
                           end % 100);
        }
    }
    // The box grows by 12 units for each listed period before scaling, so three periods ask for
    // DpiScaleY(36) and none for DpiScaleY(0).
    ShowBox(text, 60, App()->Ui().DpiScaleY(n * 12));
}

void CGameNotifyHandler::OnServerText(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ServerText);
    ShowBox(GbkToUtf8(rec.Text<layout::ServerText::kText>(size)), 60);
}

void CGameNotifyHandler::OnResultLink(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ResultLink);
    // Disconnected before the text is looked at, so the connection ends whatever the address turns
    // out to be.
    if (INotifyConnection* connection = Targets().Connection()) {
        connection->Disconnect();
    }
    // Split after the conversion: a GBK trail byte may be '|'.
    const std::string text = GbkToUtf8(rec.Text<layout::ResultLink::kText>(size));
    // Only the first bar splits: "a|b|c" gives the message "a" and the address "b|c". Without a
    // bar, substr(0, npos) takes the whole text as the message and the address stays empty.
    const size_t bar = text.find('|');
    std::string message = text.substr(0, bar);
    std::string address = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    // A refused address is emptied, not the notice: the message is still shown, with nothing to
    // open.
    if (!address.empty() && !IsOpenableWebAddress(address)) {
        LogPrintf("notify %u: the result address is not http(s); the box opens nothing",
                  kResultLink);
        address.clear();
    }
    const int sign = !address.empty() && IsAllowedSignHost(address) ? 1 : 0;
    ShowLinkBox(message, address, sign, 60);
}

// The part of sitting down that the generic and product levels share. Null means that the sit was
// refused and no record or pane was touched; otherwise the result is the filled seat in the
// application's tables, and the caller decides what else to tell.
PLAYER_INFO* CGameNotifyHandler::SeatPlayer(const NotifyRecord<notify_layout::PlayerSit>& rec) {
    CGameApp* app = App();
    // Seats do not change while a game runs, so a sit that arrives then is ignored.
    if (app->IsGameRunning()) {
        return nullptr;
    }
    const int chair = rec.Word<layout::PlayerSit::kChair>();
    if (!SeatChair(kPlayerSit, chair)) {
        return nullptr;
    }
    // Parsed into a local record first, so one that cannot be read leaves the chair's present
    // contents untouched.
    HALL_PLAYER player;
    if (!ParseRecord(rec.Data(), rec.Size(), &player)) {
        return nullptr;
    }
    PLAYER_INFO& seat = app->MutableTables().chairs[chair];
    // Cleared before the copy, so a field that the conversion does not set cannot keep a value of
    // the chair's earlier player.
    std::memset(&seat, 0, sizeof(seat));
    app->HallToPlayerInfo(seat, player);
    // The portrait is loaded before the panes hear of the player, so it has been requested by the
    // time a row is added.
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
    PELO_NEED(layout::PlayerSit);
    PLAYER_INFO* seat = SeatPlayer(rec);
    if (!seat) {
        return;
    }
    // Left out of SeatPlayer because the product level holds this call back while its result
    // dialog is visible.
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->OnPlayerSit(*seat);
    }
}

// Tells the panes and gives back the record still filled, so the caller can read it for its own
// last steps. The caller must then clear it, or the chair would go on looking taken.
PLAYER_INFO* CGameNotifyHandler::UnseatPlayer(
    const NotifyRecord<notify_layout::PlayerLeave>& rec) {
    using L = layout::PlayerLeave;
    if (App()->IsGameRunning()) {
        return nullptr;
    }
    const int chair = rec.Word<L::kChair>();
    if (!SeatChair(kPlayerLeave, chair)) {
        return nullptr;
    }
    PLAYER_INFO* player = MutablePlayer(rec.Word<L::kUser>());
    // User, table and chair must all agree with the held record. A late notice for someone who has
    // since moved from chair 1 to chair 2 names chair 1 and is ignored, so the new seat survives.
    if (!player || player->table_no != rec.Word<L::kTable>() || player->chair != chair) {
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
    PELO_NEED(layout::PlayerLeave);
    PLAYER_INFO* player = UnseatPlayer(rec);
    if (!player) {
        return;
    }
    CGameApp* app = App();
    const int chair = rec.Word<layout::PlayerLeave::kChair>();
    // A looker's own chair number is the chair being watched, so a match means that the watched
    // player has gone. This runs before the clearing below, while the record still holds the name.
    if (app->IsLookOn() && app->GetChairNo() == chair) {
        ShowBox(app->GetChairDisplayName(chair) + " 已经离开，旁观结束。", 30);
    }
    std::memset(player, 0, sizeof(*player));
}

void CGameNotifyHandler::OnTablePlayers(const uint8_t* record, size_t size) {
    PELO_NEED(layout::TablePlayers);
    using L = layout::TablePlayers;
    CGameApp* app = App();
    const int32_t announced = rec.Word<L::kCount>();
    // The tables are refilled and the portraits loaded before the panes are told, as the pane
    // calls below carry no record and depend on what the application holds.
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
            ? L::kPlayersAt + L::kPlayerSize * static_cast<size_t>(announced)
            : SIZE_MAX;
    // The order of the two tests matters: the subtraction is unsigned and would wrap to a huge
    // number if players_end lay past the end. SIZE_MAX marks an unusable count and always fails
    // the first test. The players are already applied by now, so only the hand start is dropped.
    if (players_end > size || size - players_end < HAND_START_RECORD_SIZE) {
        LogPrintf("notify %u: %zu bytes with %d players hold no hand start", kTablePlayers, size,
                  announced);
        return;
    }
    // The hand start gets its own pointer and the remaining length, so its handler reads it like a
    // record that arrived alone.
    OnTableHandStart(record + players_end, size - players_end);
}

// The generic level knows no hands; the levels above override this to start one.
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
            // This id is acted on by its arrival alone, so its record is neither checked nor
            // passed on.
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
            // The id goes along because the three kinds share one handler and their records may
            // differ in minimum length.
            return OnKong(id, record, size);
        case kFlower:
            return OnFlower(record, size);
        case kConnectionBroken:
            return OnConnectionBroken(record, size);
        case kPlayerOnline:
            return OnPlayerOnline(record, size);
        default:
            // Ids not taken here fall through to the generic level, so a case added above hides
            // one with the same id there.
            return CGameNotifyHandler::OnNotify(id, record, size);
    }
}

void CMJGameNotifyHandler::OnScores(const uint8_t* record, size_t size) {
    CGameNotifyHandler::OnScores(record, size);
}

void CMJGameNotifyHandler::OnGameAborted(const uint8_t* record, size_t size) {
    PELO_NEED(layout::GameAborted);
    using L = layout::GameAborted;
    const int chair = rec.Word<L::kChair>();
    if (!SeatChair(kGameAborted, chair)) {
        return;
    }
    // The inherited step closes the table and disconnects first, so the box below reports a game
    // that has already ended.
    CGameNotifyHandler::OnGameAborted(record, size);
    CGameApp* app = App();
    app->Ui().SetForegroundWindow(app->GetMainHwnd());
    const std::string name = app->GetChairDisplayName(chair);
    std::string text;
    // Changes arrive signed: -500 silver and -20 points are shown as 500 and 20 deducted. A player
    // who was not forced out gets the plain text without amounts.
    if (rec.Word<L::kForced>() != 0) {
        text = Format("%s 已经强行退出，游戏结束。(扣除%lld两,%lld分)", name.c_str(),
                      Negated(rec.Word<L::kSilverChange>()), Negated(rec.Word<L::kScoreChange>()));
    } else {
        text = name + " 已经离开，游戏结束。";
    }
    if (app->GetMainWnd()) {
        ShowBox(text, 30);
    }
}

void CMJGameNotifyHandler::OnTableHandStart(const uint8_t* record, size_t size) {
    // A hand start carried at the end of a table-players record takes the same path as one sent by
    // itself.
    OnHandStart(record, size);
}

void CMJGameNotifyHandler::OnHandStart(const uint8_t* record, size_t size) {
    PELO_NEED(layout::HandStart);
    // The game data both checks and stores the record. Without it the record is still read into a
    // local, only to refuse a malformed one before anyone is told that a hand began.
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
    // The calls below carry no record, so they depend on the data stored above; moving them
    // earlier would show the previous hand.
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
    PELO_NEED(layout::HandResult);
    // A refused result stops here, and neither scores nor summary change. Without game data the
    // record goes on with only its length checked.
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
    // The table is reset before the table game receives the result, and the pane's own result step
    // comes last, after the game has taken it. That last step also needs a main window.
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
    PELO_NEED(layout::PlayerReady);
    const int chair = rec.Word<layout::PlayerReady::kChair>();
    if (!SeatChair(kPlayerReady, chair)) {
        return;
    }
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        // The chat pane reads the record itself, while the seat panels get only the chair checked
        // above.
        pane->OnGameStarted(record, size);
    }
    if (INotifySeatPanels* panels = Targets().SeatPanels()) {
        panels->MarkReady(chair);
    }
}

// The game's own notifications go to the table game as they come.
#define PELO_FORWARD(handler, L, call)                                       \
    void CMJGameNotifyHandler::handler(const uint8_t* record, size_t size) { \
        PELO_NEED(L);                                                        \
        if (INotifyTableGame* game = Targets().TableGame()) {                \
            game->call(record, size);                                        \
        }                                                                    \
    }

// Each line defines a handler that checks the length against its layout and hands over the raw
// record. Field values such as chairs and tiles are not looked at here, so the table game receives
// them as they came.
PELO_FORWARD(OnTileDrawn, layout::TileDrawn, OnTileDrawn)
PELO_FORWARD(OnHandDealt, layout::HandDealt, OnHandDealt)
PELO_FORWARD(OnClaimWindowClosed, layout::ClaimWindowClosed, OnClaimWindowClosed)
PELO_FORWARD(OnPungAnnounced, layout::PungAnnounced, OnPungAnnounced)
PELO_FORWARD(OnPung, layout::Pung, OnPung)
PELO_FORWARD(OnChowAnnounced, layout::ChowAnnounced, OnChowAnnounced)
PELO_FORWARD(OnChow, layout::Chow, OnChow)
PELO_FORWARD(OnKongAnnounced, layout::KongAnnounced, OnKongAnnounced)
PELO_FORWARD(OnFlower, layout::Flower, OnFlower)
PELO_FORWARD(OnPlayerOnline, layout::PlayerOnline, OnPlayerOnline)
#undef PELO_FORWARD

void CMJGameNotifyHandler::OnTileDiscarded(const uint8_t* record, size_t size) {
    PELO_NEED(layout::TileDiscarded);
    // The clock restarts before the table game takes the discard, so any steps that follow the
    // discard start from a fresh clock.
    if (INotifyTablePane* pane = Targets().TablePane()) {
        pane->RestartClock();
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnTileDiscarded(record, size);
    }
}

void CMJGameNotifyHandler::OnKong(uint32_t id, const uint8_t* record, size_t size) {
    // One handler for three ids (kongs exposed, concealed, added), each in the table.
    if (!App() || !LongEnough(id, record ? size : 0, NotifyMinLength(id))) {
        // The usual record check is bound to one layout, so this one is written out with the
        // minimum length of the id that arrived. A record that is too short is logged by
        // LongEnough and dropped.
        return;
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnKong(id, record, size);
    }
}

void CMJGameNotifyHandler::OnLookAtHandAsk(const uint8_t* record, size_t size) {
    PELO_NEED(layout::LookAtHandAsk);
    const int asker = rec.Word<layout::LookAtHandAsk::kAsker>();
    auto* app = dynamic_cast<CMJGameApp*>(App());
    // Two ways to refuse without asking: the player's setting against all such requests, or this
    // asker being unwelcome. Either way no popup appears and no reply is sent from here. Below the
    // mahjong level only the second applies.
    if ((app && app->IsRejectLookAtHand()) || App()->IsUnwelcome(asker)) {
        return;
    }
    if (INotifyFramePopups* popups = Targets().FramePopups()) {
        popups->ShowWatchCardsAsk(asker);
    }
}

void CMJGameNotifyHandler::OnLookAtHandAnswer(const uint8_t* record, size_t size) {
    PELO_NEED(layout::LookAtHandAnswer);
    // The answer concerns both the chat and the table, so the two get the same record and read
    // what they need from it.
    if (INotifyChatPane* pane = Targets().ChatPane()) {
        pane->OnLookAtHandPermission(record, size);
    }
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->OnLookAtHandAnswer(record, size);
    }
}

void CMJGameNotifyHandler::OnConnectionBroken(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ConnectionBroken);
    CGameApp* app = App();
    const HWND main = app->GetMainHwnd();
    // The hall is told before the message box, so it need not wait for the player to answer it.
    app->NotifyHallExit(main);
    app->Windows().SystemMessageBox(main, kTextConnectionBroken, app->GetTitle(), kBoxOk);
    // The frame is fetched only after the box, as it may have gone while the box was open; a
    // pointer taken earlier could be stale.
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
    PELO_NEED(layout::RankingText);
    // Kept as the bytes in the record, without the conversion to UTF-8 that the shown texts get.
    App()->SetRankingAddress(rec.Text<layout::RankingText::kAddress>(size));
}

// ---- product level ----

void CMainNotifyHandler::OnNotify(uint32_t id, const uint8_t* record, size_t size) {
    if (!record) {
        size = 0;
    }
    // The product takes four ids of its own and sends the rest down, so a mahjong or generic id
    // needs no entry here even when its handler is replaced at this level.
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
    PELO_NEED(layout::GameAborted);
    // The inherited handler makes the same checks but returns nothing, so this level could not
    // tell a refused notice from a handled one. Without its own test, a bad chair would still mark
    // the table game as aborted.
    if (!SeatChair(kGameAborted, rec.Word<layout::GameAborted::kChair>())) {
        return;
    }
    CMJGameNotifyHandler::OnGameAborted(record, size);
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->ShowStartButton(0);
        game->SetAborted(1);
    }
    if (INotifyResultDialog* dialog = Targets().ResultDialog()) {
        // A visible result dialog stays open so the result can still be read; only its way on to
        // another hand is taken away.
        if (dialog->IsDialogVisible()) {
            dialog->HideContinueButton();
        }
    }
}

void CMainNotifyHandler::OnPlayerSit(const uint8_t* record, size_t size) {
    PELO_NEED(layout::PlayerSit);
    PLAYER_INFO* seat = SeatPlayer(rec);
    if (!seat) {
        return;
    }
    INotifyResultDialog* dialog = Targets().ResultDialog();
    // While the result dialog is visible the table pane is not told of the new player, though the
    // seat is already filled and the score board still gains the row.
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
    PELO_NEED(layout::PlayerLeave);
    PLAYER_INFO* player = UnseatPlayer(rec);
    if (!player) {
        return;
    }
    // The board needs the record to find its player, so it is told before the clearing below.
    // Unlike the generic handler, this one shows a looker no box.
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->RemovePlayer(*player);
    }
    std::memset(player, 0, sizeof(*player));
}

void CMainNotifyHandler::OnTableHandStart(const uint8_t* record, size_t size) {
    // The board reloads even when the hand start is refused, since OnTablePlayers has already
    // replaced the players it lists.
    CMJGameNotifyHandler::OnHandStart(record, size);
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        board->ReloadPlayers();
    }
}

void CMainNotifyHandler::OnHandResult(const uint8_t* record, size_t size) {
    CMJGameNotifyHandler::OnHandResult(record, size);
}

void CMainNotifyHandler::OnPlayerReady(const uint8_t* record, size_t size) {
    PELO_NEED(layout::PlayerReady);
    const int chair = rec.Word<layout::PlayerReady::kChair>();
    // Tested here as well as in the inherited handler, which returns nothing; otherwise a chair it
    // refused would still reach the table game below.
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
    // The count goes back to 0 whether or not a game is running; only the waiting below depends on
    // that.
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
    PELO_NEED(layout::ScoreHistory);
    using L = layout::ScoreHistory;
    // The history is taken only while looking on; at a player's own table the record is ignored
    // and the stored scores stay.
    if (!App()->IsLookOn()) {
        return;
    }
    int32_t words[16];
    rec.Words<L::kWords>(words);
    // The copy fills whole arrays, so the layout's width must equal theirs: 16 words of 4 bytes
    // make 64. A change to either side alone stops the build instead of overrunning the array.
    static_assert(sizeof(words) == L::kWords.width);
    int32_t history[4][L::kHands];
    static_assert(sizeof(history) == L::kHistory.width);
    // The four rows lie one after another in memory, so a pointer to the first element covers them
    // all.
    rec.Words<L::kHistory>(&history[0][0]);
    if (CMainGameData* data = GameData()) {
        data->SetScoreHistory(words, history);
    }
    if (INotifyScoreBoard* board = Targets().ScoreBoard()) {
        // The board receives words[12] to words[15], the last four of the sixteen, while the game
        // data above receives them all.
        board->SetScoreHistory(words + 12, history);
        board->RefreshScoreList(0);
    }
}

void CMainNotifyHandler::OnQuitRequest(const uint8_t* record, size_t size) {
    PELO_NEED(layout::QuitRequest);
    using L = layout::QuitRequest;
    const int user = rec.Word<L::kUser>();
    // The bound passed is kReasonMax, where the other texts pass the size of the record.
    const std::string reason = rec.Text<L::kReason>(L::kReasonMax);
    if (INotifyFramePopups* popups = Targets().FramePopups()) {
        popups->ShowQuitAsk(user, reason);
    }
    // The chat line is added even when there are no popups, so the request leaves a trace either
    // way.
    Targets().AddChatLine(
        Format(" <c=%d>%s请求退出 \r\n", kQuitColour, App()->GetPlayerName(user).c_str()));
}

void CMainNotifyHandler::OnQuitReply(const uint8_t* record, size_t size) {
    PELO_NEED(layout::QuitReply);
    using L = layout::QuitReply;
    CGameApp* app = App();
    // The line reads answerer, answer, requester. Any non-zero kAgrees gives "答应" and 0 gives
    // "拒绝", so A agreeing to B's request appears as "A答应B的退出请求".
    Targets().AddChatLine(Format(" <c=%d>%s%s%s的退出请求 \r\n", kQuitColour,
                                 app->GetPlayerName(rec.Word<L::kAnswerer>()).c_str(),
                                 rec.Word<L::kAgrees>() != 0 ? "答应" : "拒绝",
                                 app->GetPlayerName(rec.Word<L::kRequester>()).c_str()));
}

void CMainNotifyHandler::OnChairFlags(const uint8_t* record, size_t size) {
    PELO_NEED(layout::ChairFlags);
    // The record is passed whole after the length check; reading the separate flags is left to the
    // table game.
    if (INotifyTableGame* game = Targets().TableGame()) {
        game->SetChairStates(record, size);
    }
}
