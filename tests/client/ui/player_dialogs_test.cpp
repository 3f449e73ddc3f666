// The player details and the settings dialog, and the application's ShowPlayerInfo and
// DoSettingsDialog that reach them through the window factory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <QImage>
#include <QTimer>
#include <clocale>
#include <climits>
#include <cstring>
#include <fstream>

#include "base/client_helpers.h"
#include "client/res/dialog_templates.h"
#include "client/ui/game_setting_dlg.h"
#include "client/ui/player_info_dlg.h"
#include "platform/sound/sound.h"
#include "platform/sys/codepage.h"
#include "platform/sys/program_resources.h"
#include "tests/client/client_test_util.h"

namespace {

using namespace platform;
using client_test::ClientTest;
using client_test::TestApp;

// Builds the record that most cases here start from. The four counters are parameters because both
// rates come from them; the rest is fixed, and other cases rely on it: user 501 is what a refresh
// must ask for, and portrait 7 gives the file name 7_0.bmp. Names go in as GBK, while the expected
// texts are UTF-8, so each comparison also covers the conversion.
PLAYER_INFO Record(int wins, int losses, int draws, int disconnections) {
    PLAYER_INFO r;
    // Clears the marks, look_on, chair and watched_name, which are not set below; cases depend on
    // them starting at zero or empty.
    std::memset(&r, 0, sizeof r);
    r.user_id = 501;
    SetFieldText(r.name, Utf8ToGbk("东方不败"));
    SetFieldText(r.nickname, Utf8ToGbk("小东"));
    SetFieldText(r.level_name, Utf8ToGbk("雀圣"));
    r.silver = 1600;
    r.score = -12;
    r.experience_minutes = 300;
    r.net_speed = 80;
    r.wins = wins;
    r.losses = losses;
    r.draws = draws;
    r.disconnections = disconnections;
    r.portrait_id = 7;
    return r;
}

// The rates in the user's locale must not change: the locale is switched for one case.
class LocaleGuard {
public:
    // A null locale only queries. The returned text belongs to the C library and a later setlocale
    // may overwrite it, so it is copied into a string.
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    // Runs on every way out of the case, a skip or a failed ASSERT included, so the next case sees
    // the earlier locale.
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

// Checks the text made for each control of the dialog without opening a window. The first part
// covers the rates alone, the second the remaining fields.
TEST(PlayerInfoFields, FiguresRatesAndMarks) {
    struct Case {
        const char* what;
        int wins, losses, draws, disconnections;
        const char* win_rate;
        const char* disconnect_rate;
    };
    // Both rates divide by wins + losses + draws; disconnections are not part of that total. With
    // 7/2/1 and one disconnection that is 7/10 = 70.00% and 1/10 = 10.00%. A total of zero gives
    // the fixed texts 100%, without decimals, and 0.00%, however many disconnections there are.
    const Case cases[] = {
        {"7/2/1, one disconnection", 7, 2, 1, 1, "70.00%", "10.00%"},
        {"no games", 0, 0, 0, 0, "100%", "0.00%"},
        {"no games, disconnections", 0, 0, 0, 3, "100%", "0.00%"},
        // Three counters at INT_MAX overflow an int sum; in 64 bits each is a third.
        {"crafted counters", INT_MAX, INT_MAX, INT_MAX, INT_MAX, "33.33%", "33.33%"},
        // Counters summing to zero with negatives: no division by zero.
        {"negative counters", 1, -1, 0, 5, "100%", "0.00%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto texts = PlayerInfoFieldTexts(Record(c.wins, c.losses, c.draws, c.disconnections));
        EXPECT_EQ(texts[kIdInfoWinRate], c.win_rate);
        EXPECT_EQ(texts[kIdInfoDisconnectRate], c.disconnect_rate);
    }
    PLAYER_INFO r = Record(7, 2, 1, 1);
    auto texts = PlayerInfoFieldTexts(r);
    EXPECT_EQ(texts[kIdInfoName], "东方不败");
    EXPECT_EQ(texts[kIdInfoNickname], "小东");
    EXPECT_EQ(texts[kIdInfoSilver], "1600两");
    // The first check ties the field to GetWealthTitle, the second pins the title itself, so a
    // change in either place is noticed.
    EXPECT_EQ(texts[kIdInfoWealth], GetWealthTitle(1600, nullptr));
    EXPECT_EQ(texts[kIdInfoWealth], "主管");
    EXPECT_EQ(texts[kIdInfoLevel], "雀圣");
    EXPECT_EQ(texts[kIdInfoScore], "-12");
    EXPECT_EQ(texts[kIdInfoExperience], "300");
    EXPECT_EQ(texts[kIdInfoNetSpeed], "80");
    EXPECT_EQ(texts[kIdInfoWins], "7");
    // A mark of zero leaves its field empty; there is no text for "no".
    EXPECT_EQ(texts[kIdInfoFriend], "");
    EXPECT_EQ(texts[kIdInfoUnwelcome], "");
    r.friend_mark = 1;
    r.unwelcome_mark = 1;
    SetFieldText(r.watched_name, Utf8ToGbk("西门"));
    // The texts are a snapshot of the record, so they have to be made again after the marks and
    // the watched name change.
    texts = PlayerInfoFieldTexts(r);
    EXPECT_EQ(texts[kIdInfoFriend], "是");
    EXPECT_EQ(texts[kIdInfoUnwelcome], "是");
    EXPECT_EQ(texts[kIdInfoWatching], "西门");
}

TEST(PlayerInfoFields, RatesKeepTheDotUnderACommaLocale) {
    LocaleGuard guard;
    // The guard is constructed before this switch; the other way round it would save the comma
    // locale and restore that.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup generates it)";
    }
    // Without this probe the case could pass under a locale that prints a dot anyway and would
    // prove nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    ASSERT_STREQ(probe, "0,50");  // the locale really is comma-decimal
    auto texts = PlayerInfoFieldTexts(Record(7, 2, 1, 1));
    EXPECT_EQ(texts[kIdInfoWinRate], "70.00%");
    EXPECT_EQ(texts[kIdInfoDisconnectRate], "10.00%");
}

// The call sounds are program resources that decode and play (no Silence check: straight
// from the resources).
TEST(PlayerListSounds, CallSoundsArePlayableResources) {
    for (int id : {29012, 29013}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(FindProgramResource("sound", id).empty());
        EXPECT_EQ(PlaySoundResource(id, 0), 1);
    }
    // Ends the playback begun in the loop, so that it does not run on into later cases.
    StopSoundChannel();
}

// Stands in for the application. The fields are public and the dialog asks for them when it needs
// them, so a case can change a handle or the folder while the dialog lives. A handle of 0 means
// there is no such window. Sounds are noted by id in call order instead of being played.
class RecordingHost : public IPlayerInfoHost {
public:
    std::string PortraitDir() override { return folder; }
    HWND MainWindow() override { return main_window; }
    HWND HallWindow() override { return hall_window; }
    void PlayResourceSound(int id) override { sounds.push_back(id); }

    std::string folder;
    HWND main_window = 0;
    HWND hall_window = 0;
    std::vector<int> sounds;
};

class PlayerInfoDlgTest : public ClientTest {};

// Gives the same player three times: without a picture file, with a good one and with a broken
// one. After each SetPlayer the list must hold exactly one image, so a portrait replaces the last
// one and is not appended.
TEST_F(PlayerInfoDlgTest, PortraitFromTheFolderElseIcon151) {
    ui_test::Watchdog watchdog(30);
    RecordingHost host;
    host.folder = root_;
    // The dialog keeps using the host, so the host is declared first and destroyed last.
    CPlayerInfoDlg dialog(host);
    ASSERT_TRUE(dialog.CreateHidden());
    EXPECT_FALSE(IsWindowVisible(dialog.GetSafeHwnd()));
    PLAYER_INFO r = Record(7, 2, 1, 1);
    dialog.SetPlayer(r);  // no 7_0.bmp yet
    EXPECT_FALSE(dialog.ShowsOwnPortrait());
    ASSERT_EQ(dialog.PortraitList().GetImageCount(), 1);
    EXPECT_EQ(dialog.GetDlgItemText(kIdInfoWinRate), "70.00%");
    EXPECT_EQ(dialog.GetDlgItemText(kIdInfoName), "东方不败");

    // A red portrait with a mask-coloured corner: the corner becomes transparent.
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(QColor(200, 0, 0));
    picture.setPixelColor(0, 0, QColor(0, 128, 128));
    // The name is appended straight to root_, which therefore has to end in a separator. BMP keeps
    // the pixels exactly, so the colours below can be compared for equality.
    ASSERT_TRUE(picture.save(QString::fromStdString(root_ + "7_0.bmp"), "BMP"));
    dialog.SetPlayer(r);
    EXPECT_TRUE(dialog.ShowsOwnPortrait());
    ASSERT_EQ(dialog.PortraitList().GetImageCount(), 1);  // the old one is gone
    QImage shown = dialog.PortraitList().GetImage(0).toImage();
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
    // Only mask-coloured pixels turn transparent; the red ones stay as they were.
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(200, 0, 0));

    // Painted white with the portrait at (10, 4).
    QImage face = dialog.widget()->grab().toImage();
    // (3, 3) lies outside the portrait, which begins at (10, 4), so it shows the background.
    EXPECT_EQ(face.pixelColor(3, 3), QColor(Qt::white));
    // Pixel (5, 5) of the picture is expected at (15, 9) of the dialog.
    EXPECT_EQ(face.pixelColor(10 + 5, 4 + 5), QColor(200, 0, 0));

    // A file that is no picture falls back to the icon.
    ASSERT_TRUE(QFile(QString::fromStdString(root_ + "7_0.bmp")).remove());
    { std::ofstream(root_ + "7_0.bmp") << "not a bitmap"; }
    // The file exists this time, so the fallback comes from the failed decoding and not from a
    // missing file.
    dialog.SetPlayer(r);
    EXPECT_FALSE(dialog.ShowsOwnPortrait());
    EXPECT_EQ(dialog.PortraitList().GetImageCount(), 1);
}

TEST_F(PlayerInfoDlgTest, LinksAndEscape) {
    ui_test::Watchdog watchdog(30);
    std::vector<std::pair<WPARAM, LPARAM>> asked;
    RecordingHost host;
    // The main window the hall is told of: any window of ours.
    host.main_window = ui_test::MakeWindow([](HWND h, uint32_t m, WPARAM w, LPARAM l) {
        return DefWindowProc(h, m, w, l);
    });
    // Plays the hall: it notes both parameters of a details request and leaves other messages to
    // the default handling.
    host.hall_window = ui_test::MakeWindow([&](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kMsgHallPlayerDetails) {
            asked.push_back({w, l});
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    });
    CPlayerInfoDlg dialog(host);
    // No CreateHidden comes before this, so ShowPlayer has to create the window itself.
    dialog.ShowPlayer(Record(1, 1, 1, 0));
    ASSERT_TRUE(IsWindowVisible(dialog.GetSafeHwnd()));
    EXPECT_TRUE(dialog.RefreshLink().IsAttached());
    EXPECT_TRUE(dialog.CloseLink().IsAttached());

    SendMessage(dialog.GetSafeHwnd(), WM_COMMAND, MakeWParam(kIdInfoRefresh, STN_CLICKED), 0);
    // The request is posted, not sent, so it reaches the hall window only once messages are
    // pumped.
    ASSERT_TRUE(ui_test::RunUntil([&] { return !asked.empty(); }));
    // WPARAM carries the main window, LPARAM the id of the player shown, 501 from Record.
    EXPECT_EQ(asked[0].first, static_cast<WPARAM>(host.main_window));
    EXPECT_EQ(asked[0].second, 501);
    EXPECT_TRUE(IsWindowVisible(dialog.GetSafeHwnd()));

    SendMessage(dialog.GetSafeHwnd(), WM_COMMAND, MakeWParam(kIdInfoClose, STN_CLICKED), 0);
    EXPECT_FALSE(IsWindowVisible(dialog.GetSafeHwnd()));
    // One click sound for the refresh and one for the close, both 29010.
    EXPECT_EQ(host.sounds, (std::vector<int>{29010, 29010}));

    // Esc hides and keeps the window for the next player.
    dialog.ShowPlayer(Record(1, 1, 1, 0));
    SendMessage(dialog.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    // Hidden but not destroyed: the handle stays valid.
    EXPECT_TRUE(IsWindow(dialog.GetSafeHwnd()));
    EXPECT_FALSE(IsWindowVisible(dialog.GetSafeHwnd()));

    // Without a hall window a refresh posts nothing and still clicks.
    DestroyWindow(host.hall_window);
    // The handle is stale after DestroyWindow, so the host must report 0 from here on.
    host.hall_window = 0;
    SendMessage(dialog.GetSafeHwnd(), WM_COMMAND, MakeWParam(kIdInfoRefresh, STN_CLICKED), 0);
    // Two sounds from before plus this refresh; neither the second ShowPlayer nor Esc added one.
    EXPECT_EQ(host.sounds.size(), 3u);
    dialog.DestroyWindow();
    DestroyWindow(host.main_window);
}

// A frame that only tells where its panes are.
class PaneFrame : public IGameMainWindow {
public:
    platform::HWND GetSafeHwnd() const override { return 0; }
    bool DestroyWindow() override { return true; }
    bool ShowInFront(const std::string&) override { return false; }
    void SetTableOpen(int) override {}
    // Reports fixed edges, from which the dialog's place follows: its right edge at 700 - 5 = 695
    // and its top at 60.
    bool GetPaneEdges(int* left, int* top) const override {
        *left = 700;
        *top = 60;
        return true;
    }
};

// Goes through the application instead of the dialog class: a looker first, then a seated player
// in the same window. The second call must reuse, show and place the dialog and leave nothing of
// the looker in it.
TEST_F(PlayerInfoDlgTest, ShowPlayerInfoPlacesOneReusedDialog) {
    ui_test::Watchdog watchdog(30);
    TestApp app(program_);
    PaneFrame frame;
    app.SetMainWnd(&frame);
    // Chair 2 is played by 西门; a looker watching it gets that name.
    SetFieldText(app.MutableTables().chairs[2].name, Utf8ToGbk("西门"));
    app.MutableTables().chairs[2].user_id = 77;
    PLAYER_INFO looker = Record(0, 0, 0, 0);
    // The record's own watched_name is empty; the name has to be looked up through chair 2.
    looker.look_on = 1;
    looker.chair = 2;
    app.ShowPlayerInfo(&looker);
    auto* window = app.GetPlayerInfoWindow();
    ASSERT_NE(window, nullptr);
    CPlayerInfoDlg* dialog = nullptr;
    // The application's window is not handed out as a CPlayerInfoDlg, so the dialog is searched
    // for among the top-level widgets; the cast passes over other windows.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* one = dynamic_cast<CPlayerInfoDlg*>(UiWindow::FromWidget(widget))) {
            dialog = one;
        }
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog->GetSafeHwnd()));
    EXPECT_EQ(dialog->GetDlgItemText(kIdInfoWatching), "西门");
    RECT rect;
    ASSERT_TRUE(GetWindowRect(dialog->GetSafeHwnd(), &rect));
    EXPECT_EQ(rect.right, 700 - 5);
    EXPECT_EQ(rect.top, 60);
    const int width = rect.Width();

    // Hides the dialog first, so that its being visible later shows that ShowPlayerInfo opened it
    // again.
    SendMessage(dialog->GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    PLAYER_INFO player = Record(3, 0, 0, 0);
    app.ShowPlayerInfo(&player);
    EXPECT_EQ(app.GetPlayerInfoWindow(), window);  // the same dialog again
    EXPECT_TRUE(IsWindowVisible(dialog->GetSafeHwnd()));
    // This player watches nobody, so the looker's 西门 must be gone from the reused dialog.
    EXPECT_EQ(dialog->GetDlgItemText(kIdInfoWatching), "");
    ASSERT_TRUE(GetWindowRect(dialog->GetSafeHwnd(), &rect));
    EXPECT_EQ(rect.Width(), width);  // placed without a change of size
    // The frame is declared after the application and is destroyed before it, so the pointer is
    // taken back first.
    app.SetMainWnd(nullptr);
}

// Clicks through the next settings dialog that opens: sets the boxes, then OK or Cancel.
void AnswerSettingsDialog(bool quick, bool reject, bool silence, int button) {
    // Called before DoSettingsDialog, which returns only once the dialog has been answered; the
    // timer fires in the loop running meanwhile. The values are captured by copy because this
    // function has returned by then.
    QTimer::singleShot(20, [=] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The handle check passes over a dialog object whose window is already destroyed, as
            // with the one the case creates itself.
            if (auto* dialog = dynamic_cast<CGameSettingDlg*>(UiWindow::FromWidget(widget));
                dialog && dialog->GetSafeHwnd() != 0) {
                dialog->CheckDlgButton(kIdSetQuickCatch, quick);
                dialog->CheckDlgButton(kIdSetRejectLookOn, reject);
                dialog->CheckDlgButton(kIdSetSilence, silence);
                // Posted, so this callback finishes before the dialog handles the button and
                // closes.
                PostMessage(dialog->GetSafeHwnd(), WM_COMMAND, MakeWParam(button, BN_CLICKED), 0);
            }
        }
    });
}

TEST_F(PlayerInfoDlgTest, SettingsOkStoresCancelKeeps) {
    ui_test::Watchdog watchdog(30);
    WritePrivateProfileString("GAMESET", "QuickCatch", "1", GameIni());
    WritePrivateProfileString("GAMESET", "Silence", "0", GameIni());
    WritePrivateProfileString("GAMESET", "RejectKanPaiAsk", "0", GameIni());
    // 7 differs from the 1 that OK stores, so the language shows which of the two paths ran.
    WritePrivateProfileString("GAMESET", "Language", "7", GameIni());
    {
        TestApp app(program_);
        app.LoadGameSettings();
        // The dialog shows the values it was given.
        CGameSettingDlg shown(app.GetGameSettings());
        ASSERT_TRUE(shown.Create(0));
        EXPECT_EQ(shown.IsDlgButtonChecked(kIdSetQuickCatch), 1);
        EXPECT_EQ(shown.IsDlgButtonChecked(kIdSetSilence), 0);
        EXPECT_EQ(shown.IsDlgButtonChecked(kIdSetRejectLookOn), 0);
        // Closed before the timer is set, so that only the application's own dialog gets answered.
        shown.DestroyWindow();

        // Each box is set to the opposite of its stored value, so anything taken over despite the
        // Cancel would show.
        AnswerSettingsDialog(false, true, true, IDCANCEL);
        app.DoSettingsDialog();
        EXPECT_EQ(app.IsQuickCatch(), 1);
        EXPECT_EQ(app.IsSilent(), 0);
        EXPECT_EQ(app.IsRejectLookAtHand(), 0);
        EXPECT_EQ(app.GetLanguage(), 7);

        AnswerSettingsDialog(false, true, true, IDOK);
        app.DoSettingsDialog();
        EXPECT_EQ(app.IsQuickCatch(), 0);
        EXPECT_EQ(app.IsSilent(), 1);
        EXPECT_EQ(app.IsRejectLookAtHand(), 1);
        EXPECT_EQ(app.GetLanguage(), 1);
        // Only the exit writes them.
        EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", -1, GameIni()), 0);
        app.SaveGameSettings();
    }
    // A default of -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "QuickCatch", -1, GameIni()), 0);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", -1, GameIni()), 1);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "RejectKanPaiAsk", -1, GameIni()), 1);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Language", -1, GameIni()), 1);
}

}  // namespace
