// The skin layer: pictures of the current skin, null without one, and pictures that outlive
// a switch and an unload.
#include "platform/ui/skin_library.h"

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "platform/ui/ui_window.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using ui_test::UiTest;

// Builds two small skins on disk for each test: "one" has a red 6x4 picture as PNG and BMP plus
// entries that must fail, "two" has a green 3x3 picture. The differing sizes and colours show
// which skin a picture came from.
class SkinLibraryTest : public UiTest {
protected:
    void SetUp() override {
        // The base class comes first, as it creates the application object; TearDown calls it
        // last.
        UiTest::SetUp();
        // The process id keeps runs going on at the same time out of each other's folder. Anything
        // left under that name is cleared first.
        root = fs::temp_directory_path() / ("pelo_skinlib_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "one" / "Pics");
        fs::create_directories(root / "two");
        QImage red(6, 4, QImage::Format_RGB32);
        red.fill(QColor(200, 10, 20));
        ASSERT_TRUE(red.save(QString::fromStdString((root / "one/Pics/bar.png").string())));
        ASSERT_TRUE(red.save(QString::fromStdString((root / "one/bar.bmp").string()), "BMP"));
        QImage green(3, 3, QImage::Format_RGB32);
        green.fill(QColor(0, 180, 0));
        ASSERT_TRUE(green.save(QString::fromStdString((root / "two/bar.png").string())));
        std::ofstream(root / "one/broken.bmp") << "BM this is no bitmap";
        // The temporary streams close at the end of their statements, so the files are complete
        // before a test loads them. "pics/BAR.png" differs in case from the real "Pics/bar.png" on
        // purpose.
        std::ofstream(root / "one/skin.ini")
            << "[BitmapResource]\r\nSplitterVerBK=pics/BAR.png\r\nSplitterHorBK=bar.bmp\r\n"
               "Broken=broken.bmp\r\nGone=gone.png\r\nOutside=../two/bar.png\r\n";
        std::ofstream(root / "two/skin.ini") << "[BitmapResource]\r\nSplitterVerBK=bar.png\r\n";
    }
    void TearDown() override {
        // The skin is state outside the fixture, so it is unloaded here or the next test would
        // start with it.
        SkinUnload();
        fs::remove_all(root);
        UiTest::TearDown();
    }
    std::string Ini(const char* skin) { return (root / skin / "skin.ini").string(); }
    fs::path root;
};

TEST_F(SkinLibraryTest, WithoutASkinEveryPictureIsNull) {
    SkinUnload();
    EXPECT_EQ(SkinCurrentPath(), "");
    EXPECT_EQ(skinppGetBitmapRes("SplitterVerBK"), nullptr);
    // Loading a missing file gives 0 and leaves no skin behind.
    EXPECT_EQ(SkinLoad((root / "none/skin.ini").string(), 1), 0);
    EXPECT_EQ(skinppGetBitmapRes("SplitterVerBK"), nullptr);
    // The calls that have nothing to do take any window.
    SkinWindow(0, 128);
    SkinOrdinal37(0, 0);
    SkinOrdinal39(0);
    skinppSetBackgroundDC(0, nullptr);
    skinppSetDialogEraseBkgnd(0, 1);
}

TEST_F(SkinLibraryTest, PicturesOfTheSkinAndTheirFallbacks) {
    ASSERT_EQ(SkinLoad(Ini("one"), 1), 1);
    EXPECT_EQ(SkinCurrentPath(), Ini("one"));
    // Found although the case of both folder and file name differs from the entry in skin.ini.
    const QImage* png = skinppGetBitmapRes("SplitterVerBK");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->size(), QSize(6, 4));
    EXPECT_EQ(png->pixelColor(5, 3), QColor(200, 10, 20));
    // Compares pointers, not pixels: asking again gives the same image object.
    EXPECT_EQ(skinppGetBitmapRes("SplitterVerBK"), png) << "one picture per file";
    const QImage* bmp = skinppGetBitmapRes("SplitterHorBK");
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->pixelColor(0, 0), QColor(200, 10, 20));
    // The file exists but cannot be decoded as a picture, which gives null like the missing file
    // of the next key.
    EXPECT_EQ(skinppGetBitmapRes("Broken"), nullptr);
    EXPECT_EQ(skinppGetBitmapRes("Gone"), nullptr);
    // The file named by this key does exist, in the folder of skin "two". Null therefore shows
    // that a path leading out of the skin's own folder is refused.
    EXPECT_EQ(skinppGetBitmapRes("Outside"), nullptr);
    EXPECT_EQ(skinppGetBitmapRes("NoSuchKey"), nullptr);
    EXPECT_EQ(skinppGetBitmapRes(""), nullptr);
    EXPECT_EQ(skinppGetBitmapRes(nullptr), nullptr);
}

TEST_F(SkinLibraryTest, PicturesOutliveASwitchAndAnUnload) {
    ASSERT_EQ(SkinLoad(Ini("one"), 1), 1);
    // The pointer stays owned by the skin layer. The test never deletes it, and goes on reading it
    // after the switch and the unload.
    const QImage* held = skinppGetBitmapRes("SplitterVerBK");
    ASSERT_NE(held, nullptr);
    QWidget top;
    // A visible top-level widget is present while the skin is switched.
    top.show();
    ASSERT_EQ(SkinSwitch(Ini("two"), 1), 1);
    const QImage* now = skinppGetBitmapRes("SplitterVerBK");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->pixelColor(1, 1), QColor(0, 180, 0));
    EXPECT_EQ(held->pixelColor(1, 1), QColor(200, 10, 20)) << "the pane's picture is still there";
    SkinUnload();
    EXPECT_EQ(skinppGetBitmapRes("SplitterVerBK"), nullptr);
    // Widths 3 and 6 are those of skins "two" and "one", so both images are still intact after the
    // unload, though lookups by key now give null.
    EXPECT_EQ(now->width(), 3);
    EXPECT_EQ(held->width(), 6);
    // A failed switch leaves no skin.
    EXPECT_EQ(SkinSwitch((root / "gone/skin.ini").string(), 1), 0);
    EXPECT_EQ(SkinCurrentPath(), "");
}

TEST_F(SkinLibraryTest, TheDialogsBackgroundIsErased) {
    UiWindow dialog;
    ASSERT_TRUE(dialog.CreateUi(new QWidget, "dialog", WS_POPUP, 0));
    // Checked first, so that the change below can only come from the call.
    EXPECT_FALSE(dialog.widget()->autoFillBackground());
    skinppSetDialogEraseBkgnd(dialog.GetSafeHwnd(), 1);
    EXPECT_TRUE(dialog.widget()->autoFillBackground());
}

}  // namespace
