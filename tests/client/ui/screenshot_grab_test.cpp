// The screenshot through the real grab of platform/ui: offscreen here, on an X display when
// CTest runs it under xvfb-run. A full-screen window shows marks in two corners.
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>
// After <cstdio>: libjpeg's header needs FILE.
#include <jpeglib.h>

#include "client/app/screenshot.h"
#include "client/ui/screenshot_host.h"
#include "platform/ui/screen_grab.h"
#include "platform/ui/system_box.h"
#include "platform/ui/ui_types.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using ui_test::UiTest;

// Different colours in opposite corners reveal a picture that is upside down or mirrored, and also
// one with red and blue exchanged.
class Marked : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(0, 0, 32, 32, Qt::red);
        painter.fillRect(width() - 32, height() - 32, 32, 32, Qt::blue);
    }
};

struct Jpeg {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Rows are packed without padding, three bytes a pixel. There is no range check, so x and y
    // must lie inside the picture.
    const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

// Returns false when the file cannot be opened. Broken JPEG data does not come back as false:
// libjpeg's standard error handler ends the process.
bool ReadJpeg(const std::string& path, Jpeg* out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The error handler must be set before the decompressor is created, since creating it can
    // already report an error.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // The output format can be chosen after the header is read and before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = int(info.output_width);
    out->height = int(info.output_height);
    out->rgb.resize(size_t(out->width) * out->height * 3);
    // Reading a row advances output_scanline, which both ends the loop and selects the next place
    // in the buffer.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->rgb.data() + size_t(info.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

class ScreenshotGrabTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The process id keeps tests running in parallel out of each other's folder.
        dir = fs::temp_directory_path() / ("pelo_grab_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetScreenshotHost(&host);
    }
    void TearDown() override {
        // The host is a member of the fixture, so its pointer is withdrawn before the fixture goes
        // away.
        SetScreenshotHost(nullptr);
        // An answerer set by a test may capture that test's locals, which no longer exist here.
        platform::SetBoxAnswerer(nullptr);
        fs::remove_all(dir);
        UiTest::TearDown();
    }
    fs::path dir;
    CScreenshotHost host;
};

TEST_F(ScreenshotGrabTest, TheScreenIsSavedUprightAtItsSize) {
    ui_test::Watchdog watchdog(30);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    Marked window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(area);
    window.show();
    ASSERT_TRUE(ui_test::RunUntil([&] { return window.isVisible(); }));
    // Let the window system put the pixels up.
    ui_test::RunUntil([] { return false; }, 600);

    platform::ScreenGrab grab;
    ASSERT_TRUE(platform::GrabScreen(&grab));
    EXPECT_EQ(grab.bits, 32);
    const std::string path = (dir / "screen.jpg").string();
    ASSERT_EQ(SaveScreenToJpeg(path.c_str(), 75), 1);
    Jpeg jpeg;
    ASSERT_TRUE(ReadJpeg(path, &jpeg));
    EXPECT_EQ(jpeg.width, grab.width);
    EXPECT_EQ(jpeg.height, grab.height);
    // Qt gives the geometry in logical pixels, while the grab has device pixels: at a ratio of 2,
    // an 800 wide screen gives 1600.
    EXPECT_EQ(jpeg.width, int(area.width() * screen->devicePixelRatio()));
    // Eight pixels in from the corner is well inside the 32 pixel mark, away from the edge that
    // JPEG blurs. The limits of 200 and 60 leave room for compression loss at quality 75.
    const uint8_t* top_left = jpeg.At(8, 8);
    EXPECT_GT(top_left[0], 200);
    EXPECT_LT(top_left[2], 60);
    const uint8_t* bottom_right = jpeg.At(jpeg.width - 8, jpeg.height - 8);
    EXPECT_LT(bottom_right[0], 60);
    EXPECT_GT(bottom_right[2], 200);
}

TEST_F(ScreenshotGrabTest, AMissingFolderShowsTheSystemBox) {
    std::string seen;
    // Answers in place of the box, so the test does not wait for a user.
    platform::SetBoxAnswerer([&](std::string_view text, std::string_view, uint32_t type) {
        seen = std::string(text);
        EXPECT_EQ(type, platform::MB_OK);
        return platform::IDOK;
    });
    const std::string path = (dir / "missing" / "shot.jpg").string();
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 75), 0);
    EXPECT_EQ(seen, "JpegFile :\nCan't open " + path + "\n");
    // A failed save must not create the folder on its way.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
