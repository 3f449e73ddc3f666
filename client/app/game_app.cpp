/*
 * Carries the application from start-up to exit and holds the state its windows share: the hall's
 * command line, the table records, the hall key, the portraits and the communication thread. Run
 * starts everything in order, enters the UI loop and tears down through ExitInstance, which also
 * follows a failed start. Start-up ends in ConnectServer, which needs the communication thread
 * already running, because status texts and server notifications pass through it. Most look-ups
 * read the table records and answer with an empty text, 0 or -1 when a player or chair is not
 * there. Texts stored in GBK are converted to UTF-8 on the way out where they are shown.
 */
#include "client/app/game_app.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/client_helpers.h"
#include "base/hall_paths.h"
#include "base/helpers.h"
#include "base/log.h"
#include "base/msg_socket.h"
#include "client/app/comm_thread.h"
#include "client/app/layout_config.h"
#include "client/app/notify_handler.h"
#include "client/net/game_connection.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sound/sound.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"
#include "platform/sys/process.h"
#include "platform/sys/profile.h"
#include "platform/sys/thread.h"
#include "rules/table_records.h"

using namespace platform;

const char kTextStartFromHall[] = "该程序必须从游戏大厅中启动,是否启动游戏大厅？";
const char kTextCommThreadFailed[] = "通讯线程创建失败。";
const char kTextConnecting[] = "正在连接游戏服务器......";
const char kTextNoGameServer[] = "无法连接游戏服务器，请稍后再试。";
const char kTextHallKeyMissing[] =
    "游戏配置文件缺少有效的 [KEYS] HallKey（应为32位十六进制数字），程序无法启动。";

namespace {

CGameApp* g_app = nullptr;

constexpr int kPortraitFallbackIcon = 151;

// A path below a folder, its parts matched ignoring case; the plain join when refused.
std::string Below(const std::string& folder, const std::string& name) {
    // The plain join adds no slash, so a caller's folder has to bring its own, as GetPortraitDir's
    // result does.
    std::string out;
    if (!folder.empty() && ResolveInFolder(folder, name, &out)) {
        return out;
    }
    return folder + name;
}

std::string ToUtf8(const std::string& gbk) {
    return GbkToUtf8(gbk);
}

}  // namespace

CGameApp* GetGameApp() {
    return g_app;
}

CGameApp::CGameApp(const char* short_name, int default_port, int version_major, int version_minor,
                   IGameWindowFactory& windows, IGameUiServices& ui)
    : version_major_(version_major),
      version_minor_(version_minor),
      default_port_(default_port),
      short_name_(short_name),
      windows_(windows),
      ui_(ui),
      portraits_(windows.CreatePortraitImages()) {
    g_app = this;
    // The limit is inclusive: a height of 600 gives 1, 601 gives 0.
    small_screen_ = ui_.ScreenHeight() <= 600 ? 1 : 0;
    // A URL opener's record that finds its window gone is freed here.
    ui_.SetPostedBlockFreer(kMsgFrameUrlOpened, [](uint32_t, WPARAM wParam, LPARAM) {
        delete reinterpret_cast<UrlOpenRecord*>(wParam);
    });
}

CGameApp::~CGameApp() {
    sign_requests_.clear();
    // The restart line is built from hall_line_, title_ and tables_, so this has to run in the
    // destructor's body, while those members still exist.
    if (restart_on_exit_) {
        RestartSelf();
    }
    if (g_app == this) {
        g_app = nullptr;
    }
}

// ---- start-up and exit ----

bool CGameApp::InitInstance() {
    LogInit("Game", 0xA001D);
    // The skin before any window is made; its result does not matter (no skin: Qt's look).
    if (CMainLayoutConfig* layout = GetLayoutConfig()) {
        layout->LoadSkin();
    }
    return InitGameInstance();
}

bool CGameApp::InitGameInstance() {
    // Each step leans on the ones before it: the message boxes prefer the title, and ConnectServer
    // needs the communication thread's id. Any failure returns false, and Run then calls
    // ExitInstance, so nothing is undone here.
    if (!ParseCommandLine()) {
        return false;
    }
    if (!LoadHallKey()) {
        LogPrintf("start-up: [KEYS] HallKey of %s is missing or not 32 hex digits",
                  GetGameIniPath().c_str());
        windows_.SystemMessageBox(0, kTextHallKeyMissing, title_.empty() ? short_name_ : title_,
                                  kBoxOk | kBoxIconError);
        return false;
    }
    // Nothing stands for the hosting of ActiveX controls or the 3-D look here.
    RegisterSocketWindowClass();
    // Sockets need no start-up, and this program has no chat pane whose text control would.
    if (!StartCommThread()) {
        LogPrintf("start-up: the communication thread could not be started");
        windows_.SystemMessageBox(0, kTextCommThreadFailed,
                                  title_.empty() ? short_name_ : title_, kBoxOk | kBoxIconError);
        return false;
    }
    return ConnectServer() != 0;
}

int CGameApp::ExitInstance() {
    // Also reached after a start that failed half-way, so the steps have to cope with parts that
    // were never made. The connection goes before the thread it posts notifications to, and the
    // log goes last because stopping the thread may still write to it.
    if (CMainLayoutConfig* layout = GetLayoutConfig()) {
        layout->UnloadSkin();
    }
    CloseConnection();
    StopCommThread();
    UnregisterSocketWindowClass();
    LogTerm();
    return 0;
}

int CGameApp::Run() {
    if (!InitInstance()) {
        ExitInstance();
        return 1;
    }
    int code = ui_.RunUiLoop();
    ExitInstance();
    // A loop ended by the hall watchdog leaves the frame standing: it goes without a word to
    // anybody.
    if (main_wnd_) {
        main_wnd_->DestroyWindow();
    }
    return code;
}

// ---- virtual operations ----

int CGameApp::IsGameRunning() {
    // The table pane's turn clock runs while a hand does.
    CGameNotifyHandler* handler = GetNotifyHandler();
    INotifyTablePane* pane = handler ? handler->Targets().TablePane() : nullptr;
    // The timer id itself is the answer, so callers have to compare with 0 and not with 1. Without
    // a handler or a table pane no game counts as running.
    return pane ? static_cast<int>(pane->GetClockTimerId()) : 0;
}

int CGameApp::StoreTableState(const uint8_t* data, size_t size) {
    auto* state = static_cast<uint8_t*>(GetStartRecordBuffer());
    if (!state) {
        LogPrintf("app: no table state to keep a reply of %zu bytes in", size);
        return 0;
    }
    // Exactly one record is written whatever the reply's length. A reply 10 bytes short leaves the
    // last 10 bytes zero, a longer one is cut, and null data clears the whole record, so nothing
    // of an earlier state survives.
    const size_t n = data ? std::min(size, TABLE_STATE_RECORD_SIZE) : 0;
    if (n > 0) {
        std::memcpy(state, data, n);
    }
    std::memset(state + n, 0, TABLE_STATE_RECORD_SIZE - n);
    return 1;
}

int CGameApp::PlaySound(int, unsigned) {
    return 0;
}

std::string CGameApp::BuildRestartCommandLine() const {
    // The hall's fields as they stand now: the title as shown, the room words and the second
    // hall number as the enter data left them.
    HallCommandLine line = hall_line_;
    // These changes go to the copy, so building the line alone leaves hall_line_ as it was;
    // RestartSelf sets the same two fields in the original.
    line.look_on = 0;
    line.reconnect = 1;
    line.title = title_;
    line.room_options = GetRoomOptions();
    line.room_configs = GetRoomConfigs();
    line.second_hall_number = tables_.enter.second_hall_number;
    return "\"" + BuildHallCommandLine(line, 15) + "\"";
}

GameSession CGameApp::GetGameSession() const {
    return MakeGameSession(hall_line_, GetGameIniPath(), version_major_, version_minor_);
}

void CGameApp::UpdateConnectionSession() {
    // The session is built afresh from hall_line_, so this has to be called after a change to the
    // fields it is made from. ConnectServer does so before connecting, and ApplyTablePlayers after
    // the chair and table number may have moved.
    if (CGameConnection* connection = GetConnection()) {
        connection->SetSession(GetGameSession());
    }
}

void CGameApp::RestartSelf() {
    hall_line_.reconnect = 1;
    hall_line_.look_on = 0;
    ProcessStart start;
    start.program = ProgramPath();
    start.args = {BuildRestartCommandLine()};
    // An empty program path is tested first, so no start is attempted without a program. A failure
    // is only logged, as the caller is the destructor and has nobody to report to.
    if (start.program.empty() || !StartDetachedProcess(start)) {
        LogPrintf("restart: the program could not be started again");
    }
}

// Unlike RestartSelf this leaves hall_line_ alone, passes the text as one single argument and
// tells the caller whether the process started.
int CGameApp::RelaunchWithArgs(const std::string& text) {
    ProcessStart start;
    start.program = ProgramPath();
    start.args = {text};
    return !start.program.empty() && StartDetachedProcess(start) ? 1 : 0;
}

void CGameApp::StartHall() {
    ProcessStart start;
    start.program = GetHallExePath();
    if (start.program.empty()) {
        LogPrintf("start hall: [SYSTEM] ExePath of qoan.ini is not set");
        return;
    }
    if (!StartDetachedProcess(start)) {
        LogPrintf("start hall: %s could not be started", start.program.c_str());
    }
}

void CGameApp::LeaveTable() {
    // The report has to go out before CloseConnection, which would leave it no connection to
    // travel on. The table is cleared whether or not a connection exists.
    if (CGameConnection* connection = GetConnection()) {
        connection->ReportPlayerLeft(GetOwnUserId(), GetChairNo());
    }
    if (CGameNotifyHandler* handler = GetNotifyHandler()) {
        if (INotifyTablePane* pane = handler->Targets().TablePane()) {
            pane->ResetTable();
        }
    }
    CloseConnection();
}

void CGameApp::ListSoundFolders(std::list<std::string>& a, std::list<std::string>& b) {
    std::string folder;
    // Adds to both lists without emptying them; without a Sound folder they stay as they are.
    if (!ResolveInFolder(GetExeDir(), "Sound", &folder)) {
        return;
    }
    std::vector<std::string> names;
    std::error_code error;
    // With the error code given, a folder that cannot be read yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_directory(error)) {
            names.push_back(entry.path().filename().string());
        }
    }
    // The directory comes in no fixed order, so the names are sorted by their bytes: "010" comes
    // before "02".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The first character picks the list: "01" goes to `a`, "12" to `b`, and "extra" to
        // neither.
        if (name[0] == '0') {
            a.push_back(name);
        } else if (name[0] == '1') {
            b.push_back(name);
        }
    }
}

// The record is parsed into a local first, so one that is too short changes nothing. The leading
// :: in the later call picks the free function, which this method of the same name would otherwise
// hide. That function gets pointers to the chair and table number, which is why the session is
// renewed afterwards.
void CGameApp::ApplyTablePlayers(const uint8_t* record, size_t size) {
    TablePlayers players;
    if (!ParseTablePlayers(record, size, &players)) {
        LogPrintf("table players: record of %zu bytes is too short", size);
        return;
    }
    ::ApplyTablePlayers(players, hall_line_.user_id, &tables_, &hall_line_.chair,
                        &hall_line_.table_no);
    UpdateConnectionSession();
}

// ---- enter data texts ----

std::string CGameApp::GetWelcomeName() const {
    return ToUtf8(FieldText(tables_.enter.place_name));
}

std::string CGameApp::GetLocationName() const {
    return ToUtf8(FieldText(tables_.enter.position_text));
}

std::string CGameApp::GetNoticeHost() const {
    // Handed out as stored, without the conversion to UTF-8 that the two names above go through.
    return FieldText(tables_.enter.notice_host);
}

void CGameApp::SetRankingAddress(const std::string& address) {
    ranking_address_ = address.substr(0, GbkCutLength(address, 255));
}

// ---- player look-ups ----

const PLAYER_INFO* CGameApp::GetPlayerRecord(int user_id) const {
    // Null when no such player is known. The look-ups by user id below rely on that and turn it
    // into their own empty answer.
    return FindPlayer(tables_, user_id);
}

int CGameApp::GetChairUserId(int chair) const {
    // Valid chairs run from 0 to kChairRecords - 1. Outside that range the answer is 0, the same
    // as for an empty chair, so callers cannot tell the two apart.
    return chair >= 0 && chair < kChairRecords ? tables_.chairs[chair].user_id : 0;
}

std::string CGameApp::GetChairPlayerName(int chair) const {
    return chair >= 0 && chair < kChairRecords ? ToUtf8(FieldText(tables_.chairs[chair].name))
                                               : std::string();
}

namespace {
std::string DisplayName(const PLAYER_INFO& record) {
    std::string name = GbkToUtf8(FieldText(record.name));
    std::string nickname = GbkToUtf8(FieldText(record.nickname));
    // A name "Li" with the nickname "Cat" gives "Li[Cat]"; without a nickname it is just "Li".
    return nickname.empty() ? name : name + "[" + nickname + "]";
}
}  // namespace

std::string CGameApp::GetChairDisplayName(int chair) const {
    return chair >= 0 && chair < kChairRecords ? DisplayName(tables_.chairs[chair]) : std::string();
}

std::string CGameApp::GetPlayerName(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    return record ? ToUtf8(FieldText(record->name)) : std::string();
}

std::string CGameApp::GetPlayerDisplayName(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    return record ? DisplayName(*record) : std::string();
}

int CGameApp::IsFriend(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    // The mark is passed on as stored, not reduced to 0 or 1, and an unknown player counts as
    // unmarked. IsUnwelcome and IsKnown work the same way.
    return record ? record->friend_mark : 0;
}

int CGameApp::IsUnwelcome(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    return record ? record->unwelcome_mark : 0;
}

int CGameApp::IsKnown(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    return record ? record->known_mark : 0;
}

int CGameApp::IsLooker(int user_id) const {
    // User id 0 stands for an empty place, so without this test it could match an unused looker
    // record.
    if (user_id == 0) {
        return 0;
    }
    // The chairs are searched first, so a user found in both lists counts as seated and not as a
    // looker.
    for (const PLAYER_INFO& chair : tables_.chairs) {
        if (chair.user_id == user_id) {
            return 0;
        }
    }
    for (const PLAYER_INFO& looker : tables_.lookers) {
        if (looker.user_id == user_id) {
            return 1;
        }
    }
    return 0;
}

int CGameApp::GetPortraitId(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    return record ? record->portrait_id : 0;
}

int CGameApp::GetPlayerChair(int user_id) const {
    const PLAYER_INFO* record = GetPlayerRecord(user_id);
    // -1 and not 0 for an unknown player, because 0 is a valid chair.
    return record ? record->chair : -1;
}

std::string CGameApp::GetLevelName(int level) const {
    auto it = tables_.level_names.find(level);
    return it == tables_.level_names.end() ? std::string() : ToUtf8(it->second);
}

// ---- paths ----

std::string CGameApp::GetExeDir() const {
    return ProgramFolder();
}

std::string CGameApp::GetTempDir() const {
    std::string folder = Below(GetExeDir(), "temp") + "/";
    // Tried on each call. The result is not read, since the call also fails when the folder is
    // already there.
    mkdir(folder.c_str(), 0755);
    return folder;
}

std::string CGameApp::GetGameIniPath() const {
    return Below(GetExeDir(), short_name_ + ".ini");
}

std::string CGameApp::GetSkinPath() const {
    // Read from the ini on each call, so a changed setting takes effect without a restart. The cut
    // at 259 bytes matches the one in SetStatusSkinPath.
    std::string value = GetPrivateProfileString("SKIN", "Path", "", GetGameIniPath());
    if (value.size() > 259) {
        value.resize(259);
    }
    return value;
}

std::string CGameApp::GetHallIniPath() const {
    // Without a hall folder the path is empty rather than relative; the two getters below keep the
    // same rule, and LoadPortrait tests for it.
    std::string folder = GetHallFolder();
    return folder.empty() ? std::string() : Below(folder, "RiduVozo.ini");
}

std::string CGameApp::GetUserDataPath() const {
    std::string folder = GetHallFolder();
    return folder.empty() ? std::string()
                          : Below(folder, "users/" + std::to_string(hall_line_.user_id) + ".dat");
}

std::string CGameApp::GetPortraitDir() const {
    std::string folder = GetHallFolder();
    return folder.empty() ? std::string() : Below(folder, "Share/Image/portrait") + "/";
}

std::string CGameApp::GetWebBase() const {
    std::string base = GetPrivateProfileString("PLATFORM", "WebBase", "", GetGameIniPath());
    // The result either is empty or ends in a slash, so the page getters below can append
    // directly: "a/b" becomes "a/b/". An empty base stays empty and makes their results empty too.
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    return base;
}

std::string CGameApp::GetSkinPageUrl() const {
    std::string base = GetWebBase();
    return base.empty() ? std::string() : base + "skin/" + short_name_ + "/";
}

std::string CGameApp::GetRulesUrl() const {
    std::string base = GetWebBase();
    return base.empty() ? std::string() : base + "rules/" + short_name_ + ".html";
}

std::string CGameApp::GetAdvertUrl() const {
    std::string value = GetPrivateProfileString("ADVERT", "WWW3", "", GetGameIniPath());
    // The cut comes before the trimming, so leading blanks count towards the 259 bytes.
    if (value.size() > 259) {
        value.resize(259);
    }
    TrimBlanks(&value);
    // A setting of blanks only is empty by now and falls through to the built address. Host "h"
    // and game id 7 then give "h/advert/window/7/zq.htm"; no scheme is added here.
    if (!value.empty()) {
        return value;
    }
    return FieldText(tables_.enter.advert_host) + "/advert/window/" + std::to_string(hall_line_.game_id) +
           "/zq.htm";
}

// ---- settings ----

bool CGameApp::LoadHallKey() {
    hall_key_loaded_ = false;
    std::fill(std::begin(hall_key_), std::end(hall_key_), 0);
    std::string text = GetPrivateProfileString("KEYS", "HallKey", "", GetGameIniPath());
    hall_key_loaded_ = ParseHexKey(text, hall_key_);
    if (!hall_key_loaded_) {
        // A refused text may have filled part of the key before the parser gave up, so the key is
        // cleared again and no half-read key stays behind.
        std::fill(std::begin(hall_key_), std::end(hall_key_), 0);
    }
    return hall_key_loaded_;
}

// ---- services ----

void CGameApp::PostStatusText(const std::string& text, int show) {
    if (!comm_thread_) {
        return;
    }
    // With `show` 0 the text is ignored and a null block travels instead. Should the post fail,
    // FreeStatusTextBlock accepts that null as well.
    char* block = show ? NewStatusTextBlock(text) : nullptr;
    if (!PostThreadMessage(comm_thread_->GetThreadId(), kMsgCommStatusText,
                           reinterpret_cast<WPARAM>(block), 0)) {
        FreeStatusTextBlock(block);
    }
}

int CGameApp::ShowStatusText(const std::string& text, int seconds) {
    if (!comm_thread_) {
        return 0;
    }
    // The block belongs to the thread once the post succeeds. The result 1 therefore says that the
    // text was queued, not that it is already on the screen.
    char* block = NewStatusTextBlock(text);
    if (!PostThreadMessage(comm_thread_->GetThreadId(), kMsgCommStatusText,
                           reinterpret_cast<WPARAM>(block), seconds)) {
        FreeStatusTextBlock(block);
        return 0;
    }
    return 1;
}

void CGameApp::AddChatLine(const std::string& text) {
    const HWND pane = main_wnd_ ? main_wnd_->GetChatPaneHwnd() : 0;
    if (pane != 0) {
        // Sent and not posted: the pane gets a pointer into the caller's string, which is only
        // good until this call returns. Without a frame or a chat pane the line is dropped.
        SendMessage(pane, kMsgChatAddLine, reinterpret_cast<WPARAM>(text.c_str()), 0);
    }
}

int CGameApp::MessageBoxModal(const std::string& text, const std::string& ok_text,
                              const std::string& cancel_text, int& seconds, int type,
                              int extra_height, int extra_width, int single_button, int focus_ok) {
    return windows_.ShowMessageBox(*this, GetMainHwnd(), text, ok_text, cancel_text, seconds, type,
                                   extra_height, extra_width, single_button, focus_ok);
}

void CGameApp::MessageBoxModeless(const std::string& text, const std::string& ok_text,
                                  const std::string& cancel_text, int& seconds, int type,
                                  int extra_height, int extra_width, int single_button,
                                  int focus_ok) {
    MessageBoxWithUrl(text, ok_text, cancel_text, std::string(), 0, seconds, type, extra_height,
                      extra_width, single_button, focus_ok);
}

void CGameApp::MessageBoxWithUrl(const std::string& text, const std::string& ok_text,
                                 const std::string& cancel_text, const std::string& address,
                                 int sign, int& seconds, int type, int extra_height,
                                 int extra_width, int single_button, int focus_ok) {
    windows_.ShowNoticeBox(*this, GetMainHwnd(), text, ok_text, cancel_text, address, sign, seconds,
                           type, extra_height, extra_width, single_button, focus_ok);
}

void CGameApp::OpenUrl(const std::string& address, int sign) {
    AppWaitCursor wait(ui_);
    ShowStatusText("正在打开" + address.substr(0, 32) + "...", 15);
    auto record = std::make_unique<UrlOpenRecord>();
    // The window is read here, on the calling thread, and travels in the record, so the opener
    // thread needs nothing from this object.
    record->window = GetMainHwnd();
    // A "www." address is a web address without its scheme, as a browser takes it.
    std::string target = address;
    if (target.size() > 4 && (target[0] | 0x20) == 'w' && (target[1] | 0x20) == 'w' &&
        (target[2] | 0x20) == 'w' && target[3] == '.') {
        EnsureHttpPrefix(target);
    }
    // Signed and cut to 1023 bytes before the check, so the text that is checked is exactly the
    // text that is opened.
    record->address = MakeSignedUrl(target, sign).substr(0, 1023);
    if (!IsOpenableWebAddress(record->address)) {
        LogPrintf(
            "open url: refused an address that is not http(s) or holds control "
            "characters");
        return;
    }
    UrlOpenRecord* raw = record.release();
    // From here the thread owns the record. It passes to the frame when the post succeeds and is
    // deleted by the thread when it fails; only when no thread started is it still this function's
    // to delete.
    auto thread = Thread::Start([raw]() -> uint32_t {
        OpenWebAddress(raw->address);
        if (!PostMessage(raw->window, kMsgFrameUrlOpened, reinterpret_cast<WPARAM>(raw), 0)) {
            delete raw;
        }
        return 0;
    });
    if (!thread) {
        delete raw;
        LogPrintf("open url: no thread for the opener");
    }
}

void CGameApp::CloseConnection() {
    if (CGameConnection* connection = GetConnection()) {
        connection->Disconnect();
    }
}

int CGameApp::ConnectServer() {
    // A stand-alone program counts as connected: 1 without touching the connection or the status
    // window.
    if (stand_alone_) {
        return 1;
    }
    // The text for the failure path at the end. It starts as the general message, a failed proxy
    // replaces it, and CheckVersion receives it too, so what it holds by then is what the user
    // reads.
    std::string text = kTextNoGameServer;
    CGameConnection* connection = GetConnection();
    PostStatusText(kTextConnecting, 1);
    if (!connection) {
        LogPrintf("start-up: no game connection");
    } else {
        UpdateConnectionSession();
        connection->ReadProxySettings(GetHallIniPath());
        if (!connection->SetCipherKey()) {
            // The connection's log line names the key.
            LogPrintf("start-up: no packet key, no connection");
        } else {
            // Set before Connect, so that notifications have a destination from the first one on.
            // An id of 0 means there is no communication thread.
            connection->SetNotifyThread(comm_thread_ ? comm_thread_->GetThreadId() : 0);
            int proxy_failed = 0;
            if (!connection->Connect("", hall_line_.server_host.c_str(), hall_line_.port, &proxy_failed)) {
                if (proxy_failed) {
                    text = "无法连接代理服务器【" + GbkToUtf8(connection->GetProxyHost()) +
                           "】，请检查设置是否正确。";
                }
                LogPrintf("start-up: no connection to %s:%d%s", hall_line_.server_host.c_str(), hall_line_.port,
                          proxy_failed ? " (the proxy failed)" : "");
            } else if (connection->CheckVersion(text, &required_major_, &required_minor_)) {
                // Without this the connecting text would stay; with keep_status_text_ set it is
                // left standing on purpose.
                if (!keep_status_text_) {
                    PostStatusText(std::string(), 0);
                }
                return 1;
            } else {
                LogPrintf("start-up: version check failed (server wants %d.%d)", required_major_,
                          required_minor_);
            }
        }
    }
    // The text stays while the UI thread sleeps (the status window is live); the hall then
    // learns that the game ended, with the versions the server asked for.
    PostStatusText(text, 1);
    Sleep(kConnectFailureWaitMs);
    NotifyHallExit(0);
    return 0;
}

std::shared_ptr<CGameCommThread> CGameApp::MakeCommThread() {
    // Has to be a shared_ptr from the start, because CreateThread calls shared_from_this.
    return std::make_shared<CGameCommThread>(*this);
}

bool CGameApp::StartCommThread() {
    if (comm_thread_) {
        return true;
    }
    std::shared_ptr<CGameCommThread> thread = MakeCommThread();
    // The member is set only after a full start. A thread that failed is let go here, and a later
    // call can try again with a new object.
    if (!thread || !thread->CreateThread()) {
        return false;
    }
    comm_thread_ = std::move(thread);
    return true;
}

void CGameApp::StopCommThread() {
    if (!comm_thread_) {
        return;
    }
    // Moved out first, so comm_thread_ is empty during the wait and status texts asked for from
    // now on are dropped instead of posted to an ending thread.
    std::shared_ptr<CGameCommThread> thread = std::move(comm_thread_);
    PostThreadMessage(thread->GetThreadId(), kMsgCommQuit, 0, 0);
    if (!thread->WaitForEnd(kCommThreadStopMs)) {
        // No thread can be ended safely from outside: it runs on alone and takes its object
        // with it when it ends; nothing it touches is destroyed before the process ends.
        LogPrintf("communication thread %u did not end within %u ms: left to run on",
                  thread->GetThreadId(), kCommThreadStopMs);
        thread->ForgetApp();
    }
    // Done in both cases, because the status window belongs to the UI thread. A thread left
    // running finds its posts to that window failing and frees the texts itself.
    thread->DestroyStatusDialog();
}

// ---- portraits ----

void CGameApp::LoadPortrait(int portrait_id) {
    // Each portrait enters the image lists once, however many players use it. A failed one is not
    // recorded, so it is tried again at the next call.
    if (portrait_map_.count(portrait_id)) {
        return;
    }
    std::string folder = GetPortraitDir();
    // Portrait 12 is looked for as "12_0.bmp". Without a hall folder the path is empty, which
    // AddPortrait takes as no picture, leaving the fallback icon.
    std::string path =
        folder.empty() ? std::string() : Below(folder, std::to_string(portrait_id) + "_0.bmp");
    const int index = portraits_ ? portraits_->AddPortrait(path, kPortraitFallbackIcon) : -1;
    if (index < 0) {
        LogPrintf("portrait %d: neither its picture nor icon %d could be added", portrait_id,
                  kPortraitFallbackIcon);
        return;
    }
    portrait_map_[portrait_id] = index;
}

int CGameApp::GetPortraitIndex(int portrait_id) const {
    auto it = portrait_map_.find(portrait_id);
    // -1 for a portrait LoadPortrait has not added; looking it up here does not load it.
    return it == portrait_map_.end() ? -1 : it->second;
}

void CGameApp::LoadChairPortraits() {
    for (const PLAYER_INFO& chair : tables_.chairs) {
        // Empty chairs have user id 0 and are skipped, as their portrait id belongs to nobody.
        // Lookers' portraits are not loaded here.
        if (chair.user_id != 0) {
            LoadPortrait(chair.portrait_id);
        }
    }
}

// ---- main window ----

HWND CGameApp::GetMainHwnd() const {
    // 0 while there is no frame. The message boxes and OpenUrl pass that value on as it is.
    return main_wnd_ ? main_wnd_->GetSafeHwnd() : 0;
}
