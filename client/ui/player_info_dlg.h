// The player details (template 146): one player's figures from a PLAYER_INFO record with the
// portrait, made once and then shown and hidden. "刷新" asks the hall for fresh details
// (0x9108 to the hall window), "关闭" and Esc hide it; both links click with sound 29010.
#pragma once

#include <QImage>
#include <map>
#include <string>

#include "client/app/app_windows.h"
#include "client/hall/hall_records.h"
#include "client/ui/hyperlink.h"
#include "platform/ui/dialog.h"
#include "platform/ui/image_list.h"

// What the details need of the application.
class IPlayerInfoHost {
public:
    virtual ~IPlayerInfoHost() = default;
    // The hall's portrait folder, ending with '/'; empty when unknown.
    virtual std::string PortraitDir() = 0;
    virtual platform::HWND MainWindow() = 0;
    virtual platform::HWND HallWindow() = 0;
    // A sound straight from the program's resources (no Silence check).
    virtual void PlayResourceSound(int id);
    // A portrait file read as the application reads portraits; null when missing or not a
    // picture.
    virtual QImage LoadPortrait(const std::string& path);
};

// The fields' texts (UTF-8) by control id. Rates are "%.2f%%" with a '.' whatever the
// user's locale, over 64-bit sums of the counters; with no games played the win rate is
// "100%" and the disconnection rate "0.00%".
std::map<int, std::string> PlayerInfoFieldTexts(const PLAYER_INFO& record);
// "%.2f%%" of part / whole x 100, in the "C" locale.
std::string FormatRate(int64_t part, int64_t whole);

class CPlayerInfoDlg : public platform::UiDialog, public IPlayerInfoWindow {
public:
    static constexpr int kLinkSound = 29010;
    static constexpr int kFallbackIcon = 151;
    static constexpr platform::COLORREF kPortraitMask = 0x808000;
    static constexpr int kPortraitX = 10;
    static constexpr int kPortraitY = 4;

    explicit CPlayerInfoDlg(IPlayerInfoHost& host);

    // Makes the window, owned by the host's main window and hidden. False when it cannot.
    bool CreateHidden();
    // Copies the record, loads its portrait and fills the fields.
    void SetPlayer(const PLAYER_INFO& record);
    const PLAYER_INFO& Player() const { return player_; }
    // Whether the portrait is the player's own picture (else icon 151).
    bool ShowsOwnPortrait() const { return own_portrait_; }
    const platform::ImageList& PortraitList() const { return portraits_; }
    CHyperLink& RefreshLink() { return refresh_; }
    CHyperLink& CloseLink() { return close_; }

    // IPlayerInfoWindow
    void PlaceTopRight(int right, int top) override;
    void ShowPlayer(const PLAYER_INFO& record) override;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(int id, int code) override;
    bool PaintBackground(QPainter& painter) override;

private:
    void LoadPortrait();
    void MoveToPlace();

    IPlayerInfoHost& host_;
    PLAYER_INFO player_{};
    platform::ImageList portraits_;
    bool own_portrait_ = false;
    bool placed_ = false;  // a place is pending for the next show
    int place_right_ = 0;
    int place_top_ = 0;
    CHyperLink refresh_;
    CHyperLink close_;
};
