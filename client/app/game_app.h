// The application object, generic level: the hall's hand-over data, paths, player records,
// the services other parts reach through it (status texts, message boxes, web pages, sounds,
// chat lines), the communication thread's start and stop, start-up and exit.
//
// There is one application object, built by main() after the QApplication and before the
// loop runs, destroyed after the loop ends. Everything here runs on the UI thread except the
// sign answer (OnSignAnswer), which the communication thread calls.
//
// The members of the product level (connection, notification handler, game data) are
// reached through the virtual getters; a getter of a member this program does not hold
// (table game, seat panels) gives null and the steps that need it are skipped.
//
// Windows: the application makes and reaches them only through the window factory and the
// UI services it is given when made (window_factory.h); it holds the main frame as an
// IGameMainWindow. For the connection it is the host (connection_host.h) and the source of
// the session value (GetGameSession), handed over whenever the seat changes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/app_windows.h"
#include "client/app/window_factory.h"
#include "client/hall/hall_records.h"
#include "client/net/connection_host.h"
#include "client/net/game_session.h"
#include "platform/msg/types.h"
#include "platform/sys/sync.h"

class CGameConnection;
class CGameNotifyHandler;
class CMainLayoutConfig;
class CGameCommThread;

constexpr const char kGameShortName[] = "Pelo";
constexpr int kDefaultGamePort = 21417;
constexpr int kGameVersionMajor = 2;
constexpr int kGameVersionMinor = 0;

// Thread messages of the communication thread.
constexpr uint32_t kMsgCommSetNotifyWindow = 0x854D;
constexpr uint32_t kMsgCommQuit = 0x854E;
constexpr uint32_t kMsgCommStatusText = 0x8550;
// How long StopCommThread waits for the communication thread's end.
constexpr uint32_t kCommThreadStopMs = 1000;
// How long a failed connect's text stays before the program ends.
constexpr uint32_t kConnectFailureWaitMs = 3000;
// Messages of the main frame.
constexpr uint32_t kMsgFrameEnterStep1 = 0x8615;
constexpr uint32_t kMsgFrameEnterStep2 = 0x8616;
constexpr uint32_t kMsgFrameUrlOpened = 0x8618;
constexpr uint32_t kMsgFrameShowPlayer = 0x8679;

constexpr uint32_t kHallSendTimeoutMs = 5000;
constexpr uint32_t kSignWaitMs = 6000;

// What OpenUrl's worker posts back to the main window with 0x8618 (the frame frees it).
struct UrlOpenRecord {
    platform::HWND window = 0;
    std::string address;
};

class CGameApp : public IConnectionHost {
public:
    // The factory and the services are kept, not owned; they outlive the application.
    CGameApp(const char* short_name, int default_port, int version_major, int version_minor,
             IGameWindowFactory& windows, IGameUiServices& ui);
    virtual ~CGameApp();
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;

    // The framework's start and end: InitInstance false ends the program (ExitInstance still
    // runs). Run does both around the UI loop and gives the process's exit code.
    virtual bool InitInstance();
    virtual int ExitInstance();
    int Run();

    // ---- virtual operations of the chain ----
    virtual int IsGameRunning();
    virtual CGameNotifyHandler* GetNotifyHandler() { return nullptr; }
    virtual CMainLayoutConfig* GetLayoutConfig() { return nullptr; }
    virtual CGameConnection* GetConnection() { return nullptr; }
    int IsQuickCatch() override { return 0; }
    virtual void* GetStartRecordBuffer() { return nullptr; }
    // Replaces the kept table state with a reply's bytes (at most one state; the rest reads
    // as zero). 1 when kept. Here the bytes go to the start-record buffer as they are; the
    // product checks them field by field first.
    int StoreTableState(const uint8_t* data, size_t size) override;
    virtual int PlaySound(int sound_id, unsigned flags);
    virtual int IsSilent() { return 0; }
    virtual void RestartSelf();
    virtual void StartHall();
    virtual void LeaveTable();
    virtual int RelaunchWithArgs(const std::string& text);
    virtual void ListSoundFolders(std::list<std::string>& a, std::list<std::string>& b);
    virtual void ApplyTablePlayers(const uint8_t* record, size_t size);
    virtual std::string MakeSignedUrl(const std::string& url, int sign);

    // ---- accessors of the hand-over ----
    // The command line as parsed (the table number and own chair as the server moved them).
    const HallCommandLine& GetHallCommandLine() const { return hall_line_; }
    int GetGameID() const { return hall_line_.game_id; }
    const std::string& GetServerHost() const { return hall_line_.server_host; }
    int GetRoomID() const { return hall_line_.room_id; }
    platform::HWND GetHallWnd() const { return hall_line_.hall_window; }
    int GetHallNumber() const { return hall_line_.hall_number; }
    int GetOwnUserId() const { return hall_line_.user_id; }
    int GetTableNo() const { return hall_line_.table_no; }
    int GetChairNo() const { return hall_line_.chair; }
    int IsLookOn() const { return hall_line_.look_on; }
    int IsReconnect() const { return hall_line_.reconnect; }
    const std::string& GetTitle() const { return title_; }  // UTF-8
    int GetPort() const { return hall_line_.port; }
    int GetRoomOptions() const { return tables_.enter.room_options; }
    int GetRoomConfigs() const { return tables_.enter.room_configs; }
    void SetRoomOptions(int value) override { tables_.enter.room_options = value; }
    // What the connection's requests need of the seat, from the hand-over.
    GameSession GetGameSession() const;
    std::string GetWelcomeName() const;   // UTF-8
    std::string GetLocationName() const;  // UTF-8
    std::string GetNoticeHost() const;
    int IsSmallScreen() const { return small_screen_; }
    int IsStandAlone() const { return stand_alone_; }
    int IsGameResumed() const { return game_resumed_; }
    void SetGameResumed(int value) override { game_resumed_ = value; }
    int GetVersionMajor() const { return version_major_; }
    int GetVersionMinor() const { return version_minor_; }
    const std::string& GetShortName() const { return short_name_; }
    int GetDefaultPort() const { return default_port_; }
    void SetRequiredVersion(int major, int minor) {
        required_major_ = major;
        required_minor_ = minor;
    }
    int GetRequiredMajor() const { return required_major_; }
    int GetRequiredMinor() const { return required_minor_; }
    int IsChatMissing() const { return chat_missing_; }
    void SetChatMissing(int value) { chat_missing_ = value; }
    int IsHandLost() const { return hand_lost_; }
    void SetHandLost(int value) { hand_lost_ = value; }
    const HallTables& Tables() const { return tables_; }
    HallTables& MutableTables() { return tables_; }
    // The ranking page's address of notification 211400 (GBK, at most 255 bytes).
    void SetRankingAddress(const std::string& address);
    const std::string& GetRankingAddress() const { return ranking_address_; }

    // Room option and configuration bits.
    bool IsSilverFirst() const { return (GetRoomOptions() >> 2) & 1; }
    bool IsLeaveForbidden() const { return (GetRoomOptions() >> 14) & 1; }
    bool IsSystemSeating() const { return (GetRoomConfigs() >> 1) & 1; }
    bool IsNewLeaveProtocol() const { return (GetRoomConfigs() >> 6) & 1; }

    // ---- player look-ups (chair records, then lookers); names are UTF-8 ----
    const PLAYER_INFO* GetPlayerRecord(int user_id) const override;
    int GetChairUserId(int chair) const;
    std::string GetChairPlayerName(int chair) const;
    std::string GetChairDisplayName(int chair) const;
    std::string GetPlayerName(int user_id) const;
    std::string GetPlayerDisplayName(int user_id) const;
    int IsFriend(int user_id) const;
    int IsUnwelcome(int user_id) const;
    int IsKnown(int user_id) const;
    int IsLooker(int user_id) const;
    int GetPortraitId(int user_id) const;
    int GetPlayerChair(int user_id) const;
    std::string GetLevelName(int level) const;  // UTF-8

    // ---- paths and addresses (folders end with '/') ----
    // The executable's folder (virtual so that tests can run from a folder of their own).
    virtual std::string GetExeDir() const;
    std::string GetTempDir() const;
    std::string GetGameIniPath() const;
    std::string GetSkinPath() const;
    std::string GetHallIniPath() const;
    std::string GetUserDataPath() const;
    std::string GetPortraitDir() const;
    std::string GetWebBase() const;  // [PLATFORM] WebBase of the game's ini; may be empty
    std::string GetSkinPageUrl() const;
    std::string GetRulesUrl() const;
    std::string GetAdvertUrl() const;

    // ---- settings: the hall key ([KEYS] HallKey of the game's ini) ----
    // Reads and checks the key; false (key cleared) when missing or malformed.
    bool LoadHallKey();
    bool HasHallKey() const { return hall_key_loaded_; }
    const uint8_t* HallKey() const { return hall_key_; }

    // ---- services ----
    void PostStatusText(const std::string& text, int show);
    int ShowStatusText(const std::string& text, int seconds);
    void AddChatLine(const std::string& text);
    int MessageBoxModal(const std::string& text, const std::string& ok_text,
                        const std::string& cancel_text, int& seconds, int type, int extra_height,
                        int extra_width, int single_button, int focus_ok);
    void MessageBoxModeless(const std::string& text, const std::string& ok_text,
                            const std::string& cancel_text, int& seconds, int type,
                            int extra_height, int extra_width, int single_button, int focus_ok);
    void MessageBoxWithUrl(const std::string& text, const std::string& ok_text,
                           const std::string& cancel_text, const std::string& address, int sign,
                           int& seconds, int type, int extra_height, int extra_width,
                           int single_button, int focus_ok);
    // Opens an http(s) address in the browser without blocking; others are refused (log).
    void OpenUrl(const std::string& address, int sign);
    void CloseConnection();
    // Connects to the game server and checks the version, with status texts; on failure the
    // text stays 3 s and the hall gets the exit notice. 1 when connected.
    int ConnectServer();
    bool StartCommThread();
    void StopCommThread();
    CGameCommThread* GetCommThread() const { return comm_thread_.get(); }

    // ---- portraits ----
    void LoadPortrait(int portrait_id);
    int GetPortraitIndex(int portrait_id) const;
    void LoadChairPortraits();
    // The 32- and 16-pixel lists, by the indexes GetPortraitIndex gives.
    IPortraitImages& Portraits() { return *portraits_; }

    // ---- the window system ----
    IGameWindowFactory& Windows() const { return windows_; }
    IGameUiServices& Ui() const { return ui_; }

    // ---- the connection's host ----
    const ENTER_DATA& GetEnterData() const override { return tables_.enter; }
    void OnRequestUnanswered() override {}
    void SetWaitCursor(bool shown) override { ui_.SetWaitCursor(shown); }

    // ---- the hall ----
    // Reads the process's command line (set by main); 0 after the failure box.
    int ParseCommandLine();
    void SetCommandLine(std::string text) { command_line_ = std::move(text); }
    const std::string& GetCommandLineText() const { return command_line_; }
    // A deciphered enter record; 1 when the own record agrees with the command line.
    int ApplyEnterInfo(const uint8_t* data, size_t size);
    // Copy-data type 4: the player who starts to look on; its slot or -1.
    int ApplyLookerJoins(const uint8_t* data, size_t size);
    int HallToPlayerInfo(PLAYER_INFO& out, const HALL_PLAYER& in) const;
    void PlayerInfoToHall(HALL_PLAYER& out, const PLAYER_INFO& in) const;
    void GreetHall(platform::HWND main_window);
    void NotifyHallExit(platform::HWND main_window);
    std::string RequestSign();
    // The hall's answer to a sign request (copy-data type 14, enciphered), on the thread that
    // owns the answering window.
    void OnSignAnswer(const uint8_t* payload, size_t size);
    // The window the hall answers sign requests to: the communication thread's status
    // window; 0 while there is none (RequestSign then gives "").
    virtual platform::HWND GetSignAnswerWindow() const;
    size_t KeptSignRequestCount() const;

    // The main window (the frame), null before CreateMainWindow and after it went.
    IGameMainWindow* GetMainWnd() const { return main_wnd_; }
    void SetMainWnd(IGameMainWindow* frame) { main_wnd_ = frame; }
    platform::HWND GetMainHwnd() const;

protected:
    // Start-up steps of this level (after the day log).
    bool InitGameInstance();
    // The communication thread StartCommThread begins (tests give their own).
    virtual std::shared_ptr<CGameCommThread> MakeCommThread();
    // The restart command line: the fields with looker-on 0 and reconnect 1.
    std::string BuildRestartCommandLine() const;
    // Hands the connection the session of the seat as it is now.
    void UpdateConnectionSession();

    int small_screen_ = 0;
    int stand_alone_ = 0;
    int restart_on_exit_ = 0;
    int required_major_ = 0;
    int required_minor_ = 0;
    int version_major_;
    int version_minor_;
    int default_port_;
    std::string short_name_;
    int chat_missing_ = 0;
    int hand_lost_ = 0;
    int game_resumed_ = 0;
    int keep_status_text_ = 0;
    // The hall's command line; its table number and own chair follow the table-players
    // record, its looker-on and reconnect flags the restart.
    HallCommandLine hall_line_;
    std::string title_;  // the command line's title, UTF-8
    HallTables tables_;
    IGameWindowFactory& windows_;
    IGameUiServices& ui_;
    std::unique_ptr<IPortraitImages> portraits_;
    std::map<int, int> portrait_map_;
    std::string ranking_address_;

private:
    struct SignRequest {
        SIGN_REQUEST record{};
        platform::Event answered{true, false};
    };

    std::string command_line_;
    uint8_t hall_key_[16] = {};
    bool hall_key_loaded_ = false;
    // The running thread keeps its own reference: one left to run on outlives this.
    std::shared_ptr<CGameCommThread> comm_thread_;
    IGameMainWindow* main_wnd_ = nullptr;
    // Every request handed to the hall is kept until the application goes.
    std::vector<std::unique_ptr<SignRequest>> sign_requests_;
    mutable std::mutex sign_lock_;  // the pending note and the answer's check
    SignRequest* pending_sign_ = nullptr;
    uint32_t next_sign_token_ = 1;
};

// The one application object; null before it is built and after it went. For the members
// of the application levels only (the game-data store, the notification handler).
CGameApp* GetGameApp();

// The message box texts of start-up.
extern const char kTextStartFromHall[];
extern const char kTextHallKeyMissing[];
extern const char kTextCommThreadFailed[];
extern const char kTextConnecting[];
extern const char kTextNoGameServer[];
