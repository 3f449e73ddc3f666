// The hand-result dialog (template 274): one row per chair with the silver and score won or
// lost and how the hand ended, the selected player's portrait, name and fans, the base silver
// and the total, and the next hand's base silver. Continue (OK) readies the player for the
// next hand, Leave (Cancel) closes the game.
//
// Modeless and without a parent, made by the table game at the first hand result and shown
// again at each one; hidden, never destroyed, between hands. What it shows comes from the
// store's kept hand result (hand_result_view.h builds the texts); everything else it reaches
// is handed in when it is made.
#pragma once

#include <string>

#include "client/app/game_data.h"
#include "client/app/notify_targets.h"
#include "client/ui/column_list.h"
#include "client/ui/hand_result_view.h"
#include "platform/ui/dialog.h"
#include "platform/ui/image_list.h"

// The table game, as far as the result's answers reach it.
class IResultTableGame {
public:
    virtual ~IResultTableGame() = default;
    virtual void OnResultClosed() = 0;
    virtual void OnStartButton() = 0;
    virtual int IsAborted() = 0;
    virtual void ShowStartButton(int show) = 0;
    virtual int IsReadyIconShown(int chair) = 0;
};

// The main frame's close-game operation (the same steps as closing the main window). It runs
// inside the dialog's Cancel handler, so whatever it ends is deleted later, not in the call.
class IResultFrame {
public:
    virtual ~IResultFrame() = default;
    virtual void CloseGame() = 0;
};

// What the dialog shows of the application: chair records, portraits, the window title.
class IResultPlayers {
public:
    virtual ~IResultPlayers() = default;
    virtual ResultChair ChairRecord(int chair) = 0;
    // The portrait lists (null when there are none).
    virtual const platform::ImageList* PortraitList16() = 0;
    virtual const platform::ImageList* PortraitList32() = 0;
    virtual std::string WindowTitle() = 0;  // UTF-8
    virtual int IsLookOn() = 0;
};

class CHandResultDlg : public platform::UiDialog, public INotifyResultDialog {
public:
    static constexpr uintptr_t kContinueTimer = 2012;

    CHandResultDlg(CMainGameData& store, IResultPlayers& players, IResultTableGame& table,
                   IResultFrame& frame, INotifySeatPanels& seats);
    ~CHandResultDlg() override;

    // Makes the window the first time, fills it from the kept result and shows it centred
    // over the table pane whose top-left corner is (left, top) (its size from the store's
    // chair mapper).
    bool ShowResult(int left, int top);
    // The fan view of a chair in the fan list, the portrait, the name and the summary.
    void ShowFans(int chair);

    // INotifyResultDialog
    bool IsDialogVisible() override;
    void HideContinueButton() override;

    CColumnListCtrl& FanList() { return fans_; }
    CColumnListCtrl& RowList() { return rows_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnNotify(int id, int code) override;
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    HandResultBytes Record();
    void Chairs(ResultChair (&out)[kResultChairs]);
    void SetColumns();
    void SetPortrait(int portrait);

    CMainGameData& store_;
    IResultPlayers& players_;
    IResultTableGame& table_;
    IResultFrame& frame_;
    INotifySeatPanels& seats_;
    CColumnListCtrl fans_;
    CColumnListCtrl rows_;
};
