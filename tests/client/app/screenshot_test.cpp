// The screenshot's converters and JPEG writer, with a host that hands in made-up grabs. The
// JPEG files are read back with libjpeg.
#include "client/app/screenshot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
// After <cstdio>: libjpeg's header needs FILE.
#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;          // top-down
    std::vector<uint16_t> luminance;   // quantisation table 0, natural order
    std::vector<uint16_t> chrominance; // table 1
};

// False means that the file could not be opened. The standard libjpeg error manager does not
// return from a fatal decoding error but ends the process, so a broken file does not come back as
// false.
bool Decode(const std::string& path, Decoded* out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    for (int t = 0; t < 2; ++t) {
        std::vector<uint16_t>& table = t == 0 ? out->luminance : out->chrominance;
        // The tables are available once the header has been read. A slot the file does not define
        // is null; its vector then stays empty and fails the comparison in ExpectTablesOf.
        if (info.quant_tbl_ptrs[t]) {
            table.assign(info.quant_tbl_ptrs[t]->quantval, info.quant_tbl_ptrs[t]->quantval + 64);
        }
    }
    // Has to be set between reading the header and starting the decompressor; it guarantees the
    // three bytes per pixel that the buffer size relies on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the
        // row: in a picture 64 wide, row 2 starts at byte 2 * 64 * 3 = 384.
        JSAMPROW row = out->rgb.data() + static_cast<size_t>(info.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// libjpeg's own tables for a quality.
void ExpectTablesOf(int quality, const Decoded& file) {
    // This compressor never writes a picture, so it needs no destination; it exists to let libjpeg
    // compute its tables.
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // jpeg_set_defaults requires the input colour space to be set beforehand.
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Copied out here because jpeg_destroy_compress frees the tables.
    std::vector<uint16_t> luminance(info.quant_tbl_ptrs[0]->quantval,
                                    info.quant_tbl_ptrs[0]->quantval + 64);
    std::vector<uint16_t> chrominance(info.quant_tbl_ptrs[1]->quantval,
                                      info.quant_tbl_ptrs[1]->quantval + 64);
    jpeg_destroy_compress(&info);
    EXPECT_EQ(file.luminance, luminance);
    EXPECT_EQ(file.chrominance, chrominance);
    // The standard table starts with 16. Quality 75 scales by 200 - 2 * 75 = 50 percent, and (16 *
    // 50 + 50) / 100 gives 8. The literal belongs to that quality, so the check ties this helper
    // to it.
    EXPECT_EQ(luminance[0], 8) << "quality 75 halves the standard table";
}

class FakeHost : public IScreenshotHost {
public:
    bool GrabScreen(ScreenPixels* out) override {
        // Counts refused grabs too; on a refusal *out stays untouched.
        ++grabs;
        if (!grab_ok) {
            return false;
        }
        *out = grab;
        return true;
    }
    void ShowErrorBox(const std::string& text) override { boxes.push_back(text); }
    bool grab_ok = true;
    ScreenPixels grab;
    int grabs = 0;
    std::vector<std::string> boxes;
};

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name make the folder unique, so tests running in parallel do not
        // count each other's files. Leftovers under the same name are removed before it is
        // created.
        dir = fs::temp_directory_path() /
              ("pelo_shot_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetScreenshotHost(&host);
    }
    void TearDown() override {
        // The host is a member of the fixture, so its pointer is withdrawn before the fixture is
        // destroyed.
        SetScreenshotHost(nullptr);
        fs::remove_all(dir);
    }
    size_t FilesInDir() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
    // A 32-bit grab: white, with a red 8 x 8 block at the top left and a blue one at the
    // bottom right; the stride has padding.
    ScreenPixels MarkedGrab32(int width, int height) {
        ScreenPixels grab;
        grab.width = width;
        grab.height = height;
        grab.bits = 32;
        // For width 64 a row takes 268 bytes instead of 256. A reader that steps by width * 4
        // would drift by 12 bytes a row and miss the marked corners.
        grab.stride = width * 4 + 12;
        grab.pixels.assign(static_cast<size_t>(grab.stride) * height, 0xFF);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = grab.pixels.data() + y * grab.stride + x * 4;
                // Red is tested first, so in an 8 x 8 grab, where both blocks coincide, the whole
                // picture is red.
                if (x < 8 && y < 8) {
                    p[0] = 0, p[1] = 0, p[2] = 255;  // red: blue, green, red bytes
                } else if (x >= width - 8 && y >= height - 8) {
                    p[0] = 255, p[1] = 0, p[2] = 0;
                }
            }
        }
        return grab;
    }

    fs::path dir;
    FakeHost host;
};

void ExpectNear(const Decoded& d, int x, int y, int r, int g, int b) {
    // Rows are packed without padding: point (2, 2) at width 64 is pixel 130, byte 390. JPEG is
    // lossy, hence the margin of 24 on each channel.
    const uint8_t* p = d.rgb.data() + (static_cast<size_t>(y) * d.width + x) * 3;
    EXPECT_NEAR(p[0], r, 24) << x << "," << y;
    EXPECT_NEAR(p[1], g, 24) << x << "," << y;
    EXPECT_NEAR(p[2], b, 24) << x << "," << y;
}

TEST(ScreenshotConverters, TheVectors) {
    // Words are stored low byte first: FF 7F is 0x7FFF, white, and 21 04 is 0x0421, a 1 in each
    // five-bit field, which expands to 16. The last three are pure red, green and blue.
    const uint8_t words[] = {0xFF, 0x7F, 0x21, 0x04, 0x00, 0x00, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00};
    uint8_t rgb[18] = {};
    ConvertRow555ToRgb(words, 6, rgb);
    const uint8_t want555[] = {255, 255, 255, 16, 16, 16, 0, 0, 0,
                               255, 0, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 18), std::vector<uint8_t>(want555, want555 + 18));
    // The top bit of a 5-5-5 word is no colour.
    const uint8_t top_bit[] = {0x00, 0x80};
    ConvertRow555ToRgb(top_bit, 1, rgb);
    EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
    // Leaves out both ends, which the vectors above cover: 0 stays 0, and 31 becomes 255 because 8
    // * 31 + 8 = 256 does not fit a byte.
    for (unsigned v = 1; v < 31; ++v) {
        EXPECT_EQ(Expand5Bits(v), 8 * v + 8);
    }

    // The two pixels differ in the fourth byte alone and must give the same colour, with blue,
    // green, red turned into red, green, blue.
    const uint8_t quads[] = {1, 2, 3, 0xAB, 1, 2, 3, 0x00};
    ConvertRow32ToRgb(quads, 2, rgb);
    const uint8_t want32[] = {3, 2, 1, 3, 2, 1};
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), std::vector<uint8_t>(want32, want32 + 6));
}

TEST_F(ScreenshotTest, AScreenAtQuality75IsUprightWithLibjpegsTables) {
    host.grab = MarkedGrab32(64, 40);
    const std::string path = (dir / "shot.jpg").string();
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 75), 1);
    Decoded d;
    ASSERT_TRUE(Decode(path, &d));
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 40);
    // The points lie inside the red block, inside the blue block and in the white middle. An
    // upside-down picture would show white at the first two.
    ExpectNear(d, 2, 2, 255, 0, 0);
    ExpectNear(d, 61, 37, 0, 0, 255);
    ExpectNear(d, 32, 20, 255, 255, 255);
    ExpectTablesOf(75, d);
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file stays";
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ScreenshotTest, A16BitGrabTakesThe555Rule) {
    ScreenPixels grab;
    grab.width = 16;
    grab.height = 16;
    grab.bits = 16;
    grab.stride = 32;
    grab.pixels.assign(32 * 16, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Tells the 5-5-5 layout from 5-6-5: read as 5-6-5, 0x7C00 would be half red mixed
            // with half green and miss the expected pure red.
            uint16_t word = y < 8 ? 0x7C00 : 0x001F;  // red above, blue below
            grab.pixels[y * 32 + x * 2] = static_cast<uint8_t>(word);
            grab.pixels[y * 32 + x * 2 + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
    host.grab = grab;
    const std::string path = (dir / "shot16.jpg").string();
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 90), 1);
    Decoded d;
    ASSERT_TRUE(Decode(path, &d));
    // Rows 2 and 13 keep away from the colour edge at row 8, where compression blurs the two
    // halves.
    ExpectNear(d, 4, 2, 255, 0, 0);
    ExpectNear(d, 4, 13, 0, 0, 255);
}

TEST_F(ScreenshotTest, GrabsThatAreNotWrittenGiveZeroAndNoFile) {
    const std::string path = (dir / "none.jpg").string();
    host.grab_ok = false;
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 75), 0) << "refused grab";
    host.grab_ok = true;
    // Each case starts from a fresh valid grab, so exactly one thing is wrong with it.
    host.grab = MarkedGrab32(8, 8);
    host.grab.bits = 24;
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 75), 0) << "another depth";
    host.grab = MarkedGrab32(8, 8);
    // The full buffer is (8 * 4 + 12) * 8 = 352 bytes; a single missing byte must be enough for a
    // refusal.
    host.grab.pixels.resize(host.grab.pixels.size() - 1);
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 75), 0) << "short pixels";
    SetScreenshotHost(nullptr);
    EXPECT_EQ(SaveScreenToJpeg(path.c_str(), 75), 0) << "no host";
    EXPECT_EQ(FilesInDir(), 0u);
    // These refusals are silent; the box appears in the test below, where the output file cannot
    // be opened.
    EXPECT_TRUE(host.boxes.empty());
    uint8_t pixel[3] = {1, 2, 3};
    EXPECT_EQ(WriteRgbJpeg(path.c_str(), nullptr, 1, 1, 75), 0);
    EXPECT_EQ(WriteRgbJpeg(path.c_str(), pixel, 0, 1, 75), 0);
    EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ScreenshotTest, AMissingFolderShowsTheBoxAndWritesNothing) {
    const std::string path = (dir / "gone" / "shot.jpg").string();
    uint8_t pixels[12] = {};
    EXPECT_EQ(WriteRgbJpeg(path.c_str(), pixels, 2, 2, 75), 0);
    // ASSERT rather than EXPECT, because the next line indexes the first box.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "JpegFile :\nCan't open " + path + "\n");
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

// A write error (here the file size limit) ends the writing with 0 and no file, and the
// process goes on: it runs in a child so that the limit binds nobody else.
TEST_F(ScreenshotTest, AWriteErrorGivesZeroNoFileAndTheProcessLives) {
    const std::string path = (dir / "big.jpg").string();
    // Empties the stdio buffers before the fork, so the child inherits no pending output that
    // could be written twice.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills a process that exceeds the limit. Ignored, it lets the write
        // fail with an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Noise does not compress: far more than 2 KiB.
        std::vector<uint8_t> pixels(200 * 200 * 3);
        // A fixed seed gives the same noise on each run. The unsigned product wraps by definition,
        // and the byte is taken from bits 16 to 23 because the low bits of such a generator repeat
        // quickly.
        uint32_t seed = 1;
        for (uint8_t& p : pixels) {
            seed = seed * 1103515245u + 12345u;
            p = static_cast<uint8_t>(seed >> 16);
        }
        int result = WriteRgbJpeg(path.c_str(), pixels.data(), 200, 200, 95);
        bool clean = std::distance(fs::directory_iterator(dir), {}) == 0;
        // Exit code 0 needs both a result of 0 and an empty folder; a leftover file gives 1 and a
        // result of 1 gives 2. _exit skips the exit handlers and keeps the child from running on
        // into TearDown and the remaining tests.
        _exit(result == 0 && clean ? 0 : 1 + result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by a signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FilesInDir(), 0u);
}

}  // namespace
