// The main frame, mahjong and product levels, over the generic frame of game_frame_wnd.h.
//
// CMJGameFrameWnd adds the dialog bar (template 141, one button high across the top, its
// "皮肤" button at the right end opening the skin menu) and two skinned splitters: the outer
// one, 1 row by 2 columns, holds the table pane on the left and the inner one, 4 rows by 1
// column, on the right: the operations bar (row 0), the score board (1), the player list (2)
// and the chat (3). The pane getters give the cells; the splitters take the skin's bar
// bitmaps (LoadSplitterSkin).
//
// CMainFrame is the frame this program makes: its cells at the game-data store's sizes, the
// notification targets it gives the handler (each cell through the interface it implements,
// null for one that implements none), the frame's popups (ShowQuitAsk), the welcome
// broadcast, the product's quit check, the answer to a quit request (0x8D20), and the
// re-centring of a shown hand-result dialog when the frame is resized.
//
// Until their panes are built the cells hold stand-ins (pane_stand_ins.h). UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/app/notify_targets.h"
#include "client/ui/game_frame_wnd.h"
#include "client/ui/hand_result_dlg.h"

class CMainGameData;
class CSkinSplitterWnd;
class CDialogBar;

namespace platform {
class UiWindow;
}

// The answer to another player's quit request (wParam the asker's user id, lParam non-zero
// to agree), from the quit-ask popup.
constexpr uint32_t kMsgQuitAnswer = 0x8D20;
constexpr int kFrameChatColour = 2906200;
constexpr int kScoreBoardHeight = 140;

class CMJGameFrameWnd : public CGameFrameWnd {
public:
    explicit CMJGameFrameWnd(CGameApp& app);
    ~CMJGameFrameWnd() override;

    QWidget* GetDialogBar() override;
    QWidget* GetTablePane() override;   // outer (0, 0)
    QWidget* GetChatPane() override;    // inner (3, 0); null when the chat is missing
    QWidget* GetPlayerPane() override;  // inner (2, 0)
    void LoadSplitterSkin() override;
    platform::HWND GetChatPaneHwnd() const override;

    virtual CMainGameData* GetGameData();
    virtual platform::UiWindow* GetAdvertPane();   // inner (1, 0)
    virtual platform::UiWindow* GetOperatePane();  // inner (0, 0)
    virtual platform::UiWindow* GetAdvertTarget();  // inner (1, 0)

    // The cells' windows (null before they exist): outer (0, 0) and inner (row, 0).
    platform::UiWindow* TableCell() const;
    platform::UiWindow* InnerCell(int row) const;
    CSkinSplitterWnd* OuterSplitter() const { return outer_.get(); }
    CSkinSplitterWnd* InnerSplitter() const { return inner_.get(); }
    platform::HWND DialogBarHwnd() const;
    int DialogBarHeight() const;

protected:
    // The base steps, the cells (OnCreateClient), then the dialog bar.
    bool OnCreateFrame() override;
    // Makes the splitters and their cells; false fails the creation. The mahjong level's
    // own (with the advert view) is not built: it makes nothing.
    virtual bool OnCreateClient() { return false; }
    void AddNoticeText(const std::string& text) override;
    platform::HWND SkinMenuOwner() override;
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    // The dialog bar across the top, the outer splitter below it.
    void LayoutFrame();
    // Keeps a cell's window alive as long as the frame.
    platform::UiWindow* Keep(std::unique_ptr<platform::UiWindow> cell);
    bool IsChatMissing() const;

    std::unique_ptr<CSkinSplitterWnd> outer_;
    std::unique_ptr<CSkinSplitterWnd> inner_;
    std::unique_ptr<CDialogBar> dialog_bar_;
    std::vector<std::unique_ptr<platform::UiWindow>> cells_;
};

class CGameTableView;
class MorvaneSystem;

class CMainFrame : public CMJGameFrameWnd, public INotifyFramePopups, public IResultFrame {
public:
    static constexpr int kQuitAskSound = 29015;

    explicit CMainFrame(CGameApp& app);
    ~CMainFrame() override;

    // ---- INotifyFramePopups ----
    // Sound 29015 and the sliding quit-ask popup (30 s, 200 x 105 scaled).
    void ShowQuitAsk(int user_id, const std::string& reason) override;
    // For the player pane, which does not exist yet: nothing.
    void ShowWatchCardsAsk(int user_id) override;
    // ---- IResultFrame ----
    // The close, as WM_CLOSE runs it.
    void CloseGame() override;

    platform::UiWindow* GetAdvertTarget() override { return nullptr; }
    platform::UiWindow* GetOperateBar();  // inner (0, 0)
    platform::UiWindow* ScoreBoard() const { return score_board_; }
    // Seated players: while fewer than 2 quit requests were made, the quit-request dialog
    // (OK leaves); else the penalty question unless leaving is forbidden. With system seating
    // or leaving forbidden: the refusal.
    int CanQuit() override;

    // The table game object as the engine's system, which the table pane attaches (null: the
    // left cell holds a stand-in). Set before the frame is created.
    void SetTableSystem(MorvaneSystem* system) { table_system_ = system; }
    // The table pane's size as the pane recorded it.
    int GetTablePaneWidth() const override;
    int GetTablePaneHeight() const override;

    // The table game's hand-result dialog, kept centred on the table pane while shown (null:
    // none). Not owned.
    void SetResultDialog(CHandResultDlg* dialog) { result_dialog_ = dialog; }
    CNotifyTargets& Targets();

protected:
    bool OnCreateFrame() override;
    bool OnCreateClient() override;
    // The left cell's pane: the one place where it is made. A child of `parent` that
    // records its size with SetTablePaneSize whenever it is sized; null when it cannot be
    // made.
    virtual std::unique_ptr<platform::UiWindow> MakeTablePane(platform::HWND parent);
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    // 0x85B1: the chat, the player list and the table pane (sent, in that order), then the
    // advert address to the score board (a heap copy, posted; the board frees it).
    void OnWelcome();
    void OnQuitAnswer(int asker, int agree);
    void RecentreResultDialog();

private:
    class FrameTargets;
    class Helpers;
    std::unique_ptr<FrameTargets> targets_;
    std::unique_ptr<Helpers> helpers_;
    platform::UiWindow* score_board_ = nullptr;
    CHandResultDlg* result_dialog_ = nullptr;
    MorvaneSystem* table_system_ = nullptr;
    CGameTableView* table_view_ = nullptr;  // the left cell, when it is the real pane
};
