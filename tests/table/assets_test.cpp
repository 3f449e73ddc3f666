// The generated table assets, as the build put them beside pelo: every file of the manifest
// loads through the engine's resource manager with the table's flags and keys and has its
// size, cells and frames; the sounds decode; the waiting caption is in the program store; the
// window skins hand out the window-drawn table's pictures; and a second run of the generator
// writes the same bytes.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/gen/manifest.h"
#include "engine/core/morvane_system.h"
#include "engine/resource/image_data.h"
#include "engine/resource/pps.h"
#include "engine/resource/resource_manager.h"
#include "platform/sound/sound.h"
#include "platform/sys/program_resources.h"
#include "platform/ui/skin_library.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using assetgen::Key;
using assetgen::Row;

// Both folders are build definitions, so the tests read what the build wrote.
const std::string kBin = PELO_BIN_DIR;
const std::string kRes = PELO_GENERATED_RESOURCES;

std::string PathOf(const Row& row, const std::string& bin = kBin, const std::string& res = kRes) {
    // Program resources are listed with a leading "res/", which is cut off: res/png_276.png is
    // looked up as png_276.png in the resource folder. Other rows keep their whole path below the
    // bin folder. The last test passes other roots to find the same row in a second tree.
    return row.IsProgramResource() ? res + "/" + row.file.substr(4) : bin + "/" + row.file;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that can't be opened gives an empty string and no error, so a caller that compares
    // contents has to rule out empty ones itself.
    bytes << in.rdbuf();
    return bytes.str();
}

const std::vector<Row>& Rows() {
    // The manifest is parsed once, on first use. A parse error counts as a failure of the test
    // that happens to call first, and later tests get whatever rows were read.
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        std::string error;
        EXPECT_TRUE(assetgen::ReadManifest(PELO_ASSET_MANIFEST, &out, &error)) << error;
        return out;
    }();
    return rows;
}

const Row* Find(const std::string& file) {
    for (const Row& row : Rows()) {
        if (row.file == file) {
            // The pointer stays valid for the whole run, since the rows are static and never
            // change after loading.
            return &row;
        }
    }
    return nullptr;
}

// Pixels of an engine image: blue, green, red, alpha.
struct Pixels {
    // A view only: it neither owns nor frees the image, and its accessors check no bounds.
    const ImageData* image;
    const uint8_t* At(int x, int y, int frame = 0) const {
        // Frames lie below one another, each image->height rows tall. In a 36 by 24 picture, pixel
        // (5, 3) of frame 2 is in row 51, at index 51 * 36 + 5 = 1841, so at byte 7364.
        return image->pixels +
               (static_cast<size_t>(frame * image->height + y) * image->width + x) * 4;
    }
    bool Clear(int x, int y, int frame = 0) const { return At(x, y, frame)[3] == 0; }
    bool ColumnClear(int x, int frame = 0) const {
        for (int y = 0; y < image->height; ++y) {
            if (!Clear(x, y, frame)) {
                return false;
            }
        }
        return true;
    }
    int Ink(int left, int right, int frame = 0) const {  // opaque pixels in columns [left, right)
        int count = 0;
        for (int y = 0; y < image->height; ++y) {
            for (int x = left; x < right; ++x) {
                count += !Clear(x, y, frame);
            }
        }
        return count;
    }
    // Copies a block of full image height row by row into one string, so two cells can be compared
    // or put into a set. Colour and alpha both count.
    std::string Cut(int left, int width, int frame = 0) const {
        std::string bytes;
        for (int y = 0; y < image->height; ++y) {
            bytes.append(reinterpret_cast<const char*>(At(left, y, frame)),
                         static_cast<size_t>(width) * 4);
        }
        return bytes;
    }
};

// The key as the table passes it (a COLORREF, 0x00BBGGRR).
uint32_t ColorRef(Key key) {
    // Blue sits in the high byte here, hence 0xff0000 for it. Pictures with alpha, without a key
    // or opaque fall to the default and are loaded with magenta too.
    switch (key) {
        case Key::kBlue:
            return 0xff0000;
        case Key::kGreen:
            return 0x00ff00;
        default:
            return 0xff00ff;
    }
}

// Loads as the table does: the file's folder is the resource folder, load now, relative to it.
ImageData* LoadAsTheTable(MorvaneSystem* system, const Row& row) {
    const fs::path path = PathOf(row);
    // The base folder is state of the shared resource manager, so every load sets it again for its
    // own file.
    ResourceManager::Instance().SetBaseDir(path.parent_path().string());
    int32_t id = system->LoadImage(path.filename().c_str(), 1, row.name.c_str(),
                                   ColorRef(row.key), 0);
    // An id of 0 means the load failed and becomes null, which the tests assert against before
    // they read pixels.
    return id ? system->GetImageDataById(id) : nullptr;
}

class TableAssetsTest : public ui_test::UiTest {
protected:
    MorvaneSystem system_;
};

TEST_F(TableAssetsTest, TheTreeHoldsExactlyTheManifestsFiles) {
    // With no rows the first loop would check nothing, so an empty manifest ends the test here.
    ASSERT_FALSE(Rows().empty());
    std::set<std::string> listed;
    for (const Row& row : Rows()) {
        EXPECT_TRUE(fs::is_regular_file(PathOf(row))) << row.file;
        EXPECT_GT(fs::file_size(PathOf(row)), 0u) << row.file;
        // Paths are normalised here and in the lookup below, because the set compares them as text
        // and "a/./b" would not match "a/b".
        listed.insert(fs::path(PathOf(row)).lexically_normal().string());
    }
    // The generator's folders hold nothing else (the window skins' own files are not its).
    std::vector<fs::path> folders = {kBin + "/sound", kBin + "/skins/Common",
                                     kBin + "/skins/Classic", kBin + "/skins/Jade",
                                     kBin + "/skins/skin1/table", kBin + "/skins/skin2/table"};
    for (const fs::path& folder : folders) {
        // The walk includes subfolders, and a folder that doesn't exist throws, so it can't pass
        // as one without stray files.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                EXPECT_TRUE(listed.count(entry.path().lexically_normal().string()))
                    << entry.path() << " is in no manifest row";
            }
        }
    }
}

// The figures the table relies on, stated here apart from the manifest so that a changed row
// shows: file, width, height, cells, frames.
TEST_F(TableAssetsTest, TheManifestKeepsTheTablesSizes) {
    // pitch is the distance from one cell's left edge to the next. It is stated apart from width
    // and cells because the width is not always their product.
    struct Figure {
        std::string file;
        int width, height, cells, pitch, frames;
        Key key;
    };
    std::vector<Figure> figures = {
        {"skins/Common/dice1.bmp", 954, 99, 9, 106, 1, Key::kBlue},
        {"skins/Common/dice12.bmp", 954, 99, 9, 106, 1, Key::kBlue},
        {"skins/Common/start.bmp", 80, 30, 1, 80, 1, Key::kNoKey},
        {"skins/Common/AskKanPai.bmp", 80, 30, 1, 80, 1, Key::kNoKey},
        {"skins/Common/clock_digit.bmp", 80, 17, 10, 8, 1, Key::kGreen},
        {"skins/Common/dnxb.png", 236, 61, 4, 59, 1, Key::kAlpha},
        {"skins/Common/buff.bmp", 180, 30, 6, 30, 1, Key::kMagenta},
        {"skins/Common/partical.png", 100, 20, 5, 20, 1, Key::kAlpha},
        {"skins/Common/Autoplay.bmp", 120, 40, 1, 120, 1, Key::kMagenta},
        {"skins/Common/hu.bmp", 120, 120, 1, 120, 1, Key::kMagenta},
        {"skins/Common/hand.png", 64, 64, 1, 64, 1, Key::kAlpha},
        {"skins/Common/arrowhead.bmp", 16, 16, 1, 16, 1, Key::kMagenta},
        {"skins/Common/note.bmp", 100, 40, 1, 100, 1, Key::kMagenta},
        {"skins/Common/music.pps", 36, 24, 1, 36, 4, Key::kAlpha},
        {"skins/Common/printscreen.pps", 36, 24, 1, 36, 4, Key::kAlpha},
        {"skins/Common/ready.pps", 76, 32, 1, 76, 1, Key::kAlpha},
        {"skins/Common/joker_slot.pps", 102, 87, 1, 102, 1, Key::kAlpha},
        {"skins/Common/background.pps", 95, 115, 1, 95, 1, Key::kAlpha},
        {"skins/Common/chi_select_info.png", 212, 33, 1, 212, 1, Key::kAlpha},
        {"skins/Common/left_count.png", 110, 25, 1, 110, 1, Key::kAlpha},
        {"res/png_276.png", 300, 28, 1, 300, 1, Key::kAlpha},
    };
    // Every leaf is listed once and expected in both styles with equal figures, so changing the
    // style leaves the table's geometry alone.
    for (const char* style : {"Classic", "Jade"}) {
        auto add = [&](const char* leaf, int w, int h, int cells, int pitch, int frames,
                       Key key) {
            figures.push_back({std::string("skins/") + style + "/" + leaf, w, h, cells, pitch,
                               frames, key});
        };
        add("TableCloth0.png", 744, 710, 1, 744, 1, Key::kOpaque);
        add("mj_large1024.bmp", 2538, 88, 47, 54, 1, Key::kMagenta);
        add("mj_large800.bmp", 1974, 71, 47, 42, 1, Key::kMagenta);
        add("mj_middle0.bmp", 1551, 32, 47, 33, 1, Key::kMagenta);
        add("mj_middle1.bmp", 1222, 36, 47, 26, 1, Key::kMagenta);
        add("mj_middle2.bmp", 1551, 32, 47, 33, 1, Key::kMagenta);
        add("mj_middle3.bmp", 1222, 36, 47, 26, 1, Key::kMagenta);
        // The width is one more than 47 * 22 = 1034: cuts are 23 wide but 22 apart, so the last
        // one starts at 1012 and ends at 1035.
        add("mj_small0.bmp", 1035, 22, 47, 22, 1, Key::kMagenta);
        add("mj_small1.bmp", 799, 27, 47, 17, 1, Key::kMagenta);
        add("mj_smallback0.bmp", 23, 22, 1, 23, 1, Key::kMagenta);
        add("mj_smallback1.bmp", 16, 27, 1, 16, 1, Key::kMagenta);
        add("mj_back0.bmp", 33, 32, 1, 33, 1, Key::kMagenta);
        add("mj_back1.bmp", 26, 36, 1, 26, 1, Key::kMagenta);
        add("mj_side0.bmp", 19, 49, 1, 19, 1, Key::kMagenta);
        add("mj_side1.bmp", 26, 37, 1, 26, 1, Key::kMagenta);
        add("mj_side2.bmp", 19, 49, 1, 19, 1, Key::kMagenta);
        add("clock.bmp", 65, 65, 1, 65, 1, Key::kMagenta);
        add("clock_hand.bmp", 448, 56, 8, 56, 1, Key::kMagenta);
        add("mj_joker.bmp", 54, 77, 1, 54, 1, Key::kMagenta);
        add("PGCHG.png", 240, 40, 6, 40, 1, Key::kAlpha);
        add("frame0_left.png", 10, 48, 1, 10, 1, Key::kAlpha);
        add("frame0_main.png", 44, 48, 1, 44, 1, Key::kAlpha);
        add("frame0_right.png", 10, 48, 1, 10, 1, Key::kAlpha);
        add("frame1_left.bmp", 8, 34, 1, 8, 1, Key::kMagenta);
        add("frame1_main.bmp", 34, 34, 1, 34, 1, Key::kMagenta);
        add("frame1_right.bmp", 8, 34, 1, 8, 1, Key::kMagenta);
        add("liang.png", 25, 20, 1, 25, 1, Key::kAlpha);
        add("number.png", 140, 20, 10, 14, 1, Key::kAlpha);
        add("dice1.png", 240, 40, 6, 40, 1, Key::kAlpha);
        add("dice2.png", 240, 40, 6, 40, 1, Key::kAlpha);
    }
    for (const Figure& f : figures) {
        SCOPED_TRACE(f.file);
        const Row* row = Find(f.file);
        // A missing row ends the test, since the lines below read through the pointer; a wrong
        // figure is only noted and the loop goes on.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->width, f.width);
        EXPECT_EQ(row->height, f.height);
        EXPECT_EQ(row->cells, f.cells);
        EXPECT_EQ(row->pitch, f.pitch);
        EXPECT_EQ(row->frames, f.frames);
        EXPECT_EQ(row->key, f.key);
    }
}

TEST_F(TableAssetsTest, EveryPictureLoadsWithItsSizeFramesAndKey) {
    int loaded = 0;
    for (const Row& row : Rows()) {
        // Program resources and the window skins' table pictures don't load through this path;
        // other tests here cover them.
        if (!row.IsImage() || row.IsProgramResource() || row.file.find("/table/") != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(fs::is_regular_file(PathOf(row)));  // a missing file would end the process
        ImageData* image = LoadAsTheTable(&system_, row);
        ASSERT_NE(image, nullptr);
        ++loaded;
        EXPECT_EQ(image->width, row.width);
        EXPECT_EQ(image->height, row.height);
        // A picture without frames may report 0, which counts as one.
        EXPECT_EQ(std::max<int>(image->frames, 1), row.frames);
        // This has to stop the test before any pixel is read, because Pixels assumes four bytes
        // for each one.
        ASSERT_EQ(image->flags & (kImageGlobalPalette | kImageOwnPalette), 0u) << "32-bit";
        const Pixels px{image};
        // Clear pixels: what the key or the alpha plane leaves see-through.
        int clear = 0, black = 0;
        for (int f = 0; f < row.frames; ++f) {
            for (int y = 0; y < row.height; ++y) {
                for (int x = 0; x < row.width; ++x) {
                    const uint8_t* p = px.At(x, y, f);
                    clear += p[3] == 0;
                    black += p[0] == 0 && p[1] == 0 && p[2] == 0;
                    // Puts the bytes in the order ColorRef uses: a blue pixel is stored as ff 00
                    // 00 and becomes 0xff0000.
                    const uint32_t rgb = p[2] | (p[1] << 8) | (uint32_t{p[0]} << 16);
                    // Pictures without a key and opaque ones are left out because ColorRef gives
                    // magenta for them as well, though they have no see-through colour.
                    if (rgb == ColorRef(row.key) && row.key != Key::kNoKey &&
                        row.key != Key::kOpaque) {
                        ASSERT_EQ(p[3], 0) << "key pixel at " << x << "," << y;
                    }
                }
            }
        }
        // These pictures were loaded with magenta as the key, so a single magenta pixel in them
        // would have turned clear and be counted here.
        if (row.key == Key::kOpaque || row.key == Key::kNoKey) {
            EXPECT_EQ(clear, 0) << "an opaque picture lost pixels to the key";
        } else if (row.Leaf().find("_main.") == std::string::npos) {
            // Every cell has a clear corner: the drawing leaves the key (or alpha 0) around
            // it. (The bars' middle pieces repeat edge to edge.)
            EXPECT_GT(clear, 0);
            // One clear corner out of four is enough, and only the first frame is looked at. The
            // minimum keeps the last cell's right edge inside the picture.
            for (int c = 0; c < row.cells; ++c) {
                const int left = c * row.pitch;
                const int right = std::min(row.width, left + row.pitch) - 1;
                EXPECT_TRUE(px.Clear(left, 0) || px.Clear(right, 0) ||
                            px.Clear(left, row.height - 1) || px.Clear(right, row.height - 1))
                    << "cell " << c;
            }
        }
        if (row.key == Key::kNoKey) {
            EXPECT_EQ(black, 0) << "black is the icon button's key";
        }
        // No cell, cut or frame is empty.
        for (int f = 0; f < row.frames; ++f) {
            for (int c = 0; c < row.cells; ++c) {
                EXPECT_GT(px.Ink(c * row.pitch, std::min(row.width, (c + 1) * row.pitch), f), 0)
                    << "cell " << c << " frame " << f;
            }
        }
    }
    // The fixed count shows when the filter above skips more than it should. A picture added to
    // the manifest for this path changes the number.
    EXPECT_EQ(loaded, 93);
}

TEST_F(TableAssetsTest, EveryTileStripHoldsFortySevenDifferentFaces) {
    // file within a style, cut width, pitch, first and last column a drawing may use
    struct Strip {
        // cut is the width taken out of the strip for one face and pitch the step to the next, so
        // the two differ where cuts overlap or leave a gap.
        const char* leaf;
        int cut, pitch, first, last;
    };
    // In mj_small0 column 22 of one cut is column 0 of the next, so drawings keep to columns 1 to
    // 21 and the shared column stays clear. In mj_small1 cuts of 16 stand 17 apart, which leaves
    // one spare column after each.
    const Strip strips[] = {
        {"mj_large1024.bmp", 54, 54, 0, 53}, {"mj_large800.bmp", 42, 42, 0, 41},
        {"mj_middle0.bmp", 33, 33, 0, 32},   {"mj_middle1.bmp", 26, 26, 0, 25},
        {"mj_middle2.bmp", 33, 33, 0, 32},   {"mj_middle3.bmp", 26, 26, 0, 25},
        {"mj_small0.bmp", 23, 22, 1, 21},    {"mj_small1.bmp", 16, 17, 0, 15},
    };
    for (const char* style : {"Classic", "Jade"}) {
        for (const Strip& strip : strips) {
            const Row* row = Find(std::string("skins/") + style + "/" + strip.leaf);
            ASSERT_NE(row, nullptr) << strip.leaf;
            SCOPED_TRACE(row->file);
            EXPECT_EQ(row->cells, 47);
            ImageData* image = LoadAsTheTable(&system_, *row);
            ASSERT_NE(image, nullptr);
            const Pixels px{image};
            std::set<std::string> faces;
            for (int c = 0; c < 47; ++c) {
                const int left = c * strip.pitch;
                // Cut reads without a bounds check, so this comes first. For mj_small0 the last
                // cut ends exactly at the width: 46 * 22 + 23 = 1035.
                ASSERT_LE(left + strip.cut, image->width) << "cut " << c;
                // Equal faces collapse into one entry, so a set of 47 proves that no two are
                // alike.
                faces.insert(px.Cut(left, strip.cut));
                // Outside its drawing a cut shows the key, never a neighbour.
                for (int x = 0; x < strip.cut; ++x) {
                    if (x < strip.first || x > strip.last) {
                        EXPECT_TRUE(px.ColumnClear(left + x)) << "cut " << c << " column " << x;
                    }
                }
                // Applies only where the pitch exceeds the cut. In mj_small1 the last gap is
                // column 46 * 17 + 16 = 798, still inside the width of 799.
                if (strip.pitch > strip.cut && left + strip.cut < image->width) {
                    EXPECT_TRUE(px.ColumnClear(left + strip.cut)) << "gap after cut " << c;
                }
            }
            EXPECT_EQ(faces.size(), 47u) << "two columns look alike";
        }
    }
}

TEST_F(TableAssetsTest, PicturesShowWhatTheTableReadsFromThem) {
    // The clock hand of frame p points at position p: 0 left, 2 up, 4 right, 6 down.
    for (const char* style : {"Classic", "Jade"}) {
        const Row* row = Find(std::string("skins/") + style + "/clock_hand.bmp");
        ASSERT_NE(row, nullptr);
        ImageData* hands = LoadAsTheTable(&system_, *row);
        ASSERT_NE(hands, nullptr);
        const Pixels px{hands};
        for (int p = 0; p < 8; ++p) {
            double sx = 0, sy = 0;
            int n = 0;
            for (int y = 0; y < 56; ++y) {
                for (int x = 0; x < 56; ++x) {
                    if (!px.Clear(p * 56 + x, y)) {
                        // 27.5 is the middle of pixels 0 to 55. The offsets of the opaque pixels
                        // are summed, and the longer side of the hand pulls the sum towards its
                        // tip. No division by n is needed, since atan2 depends only on the ratio
                        // and the signs.
                        sx += x - 27.5;
                        sy += y - 27.5;
                        ++n;
                    }
                }
            }
            ASSERT_GT(n, 0);
            // Position 0 is pi, which is left. Position 2 is 3 * pi / 2, where y is negative and
            // so up on the screen, and position 4 is 2 * pi, which is right.
            const double want = M_PI + p * M_PI / 4;  // y downwards
            const double got = std::atan2(sy, sx);
            // The remainder brings the difference into -pi to pi, so an angle near 0 matches a
            // wanted 2 * pi. The limit of 0.2 is about 11 degrees, while neighbouring positions
            // are 45 degrees apart.
            EXPECT_LT(std::fabs(std::remainder(got - want, 2 * M_PI)), 0.2)
                << style << " frame " << p;
        }
    }
    // The automatic-play figure is pure red, the recolour effect's first mark.
    ImageData* autoplay = LoadAsTheTable(&system_, *Find("skins/Common/Autoplay.bmp"));
    ASSERT_NE(autoplay, nullptr);
    int red = 0;
    const Pixels px{autoplay};
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            const uint8_t* p = px.At(x, y);
            // The bytes run blue, green, red, alpha, so pure red has 255 in the third and must be
            // opaque as well.
            red += p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255;
        }
    }
    EXPECT_GT(red, 200);
    // The last frame of dice v shows v: the six rests differ, and the left and right dice of
    // a value come to the same face.
    std::set<std::string> rests;
    for (int v = 1; v <= 6; ++v) {
        ImageData* left =
            LoadAsTheTable(&system_, *Find("skins/Common/dice" + std::to_string(v) + ".bmp"));
        ASSERT_NE(left, nullptr);
        // The dice animation runs sideways in nine cells of 106, so the last starts at 848 and
        // ends at the width of 954.
        std::string rest = Pixels{left}.Cut(8 * 106, 106);
        rests.insert(rest);
        ImageData* right =
            LoadAsTheTable(&system_, *Find("skins/Common/dice" + std::to_string(v + 6) + ".bmp"));
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(Pixels{right}.Cut(8 * 106, 106), rest) << v;
    }
    EXPECT_EQ(rests.size(), 6u);
    // The tool-bar buttons' four frames differ (normal, hover, pressed, disabled).
    for (const char* name : {"music", "change_skin", "sort", "auto_play", "printscreen"}) {
        ImageData* button =
            LoadAsTheTable(&system_, *Find(std::string("skins/Common/") + name + ".pps"));
        ASSERT_NE(button, nullptr);
        std::set<std::string> frames;
        for (int f = 0; f < 4; ++f) {
            // Unlike the dice, these buttons keep their states as engine frames, so the full width
            // of 36 is cut from each frame.
            frames.insert(Pixels{button}.Cut(0, 36, f));
        }
        EXPECT_EQ(frames.size(), 4u) << name;
    }
}

TEST_F(TableAssetsTest, TheWaitingCaptionIsInTheProgramStore) {
    std::span<const uint8_t> bytes = platform::FindProgramResource("PNG", 276);
    ASSERT_FALSE(bytes.empty());
    ImageData image{};
    // The bytes are decoded directly and not through a load by name, so the test sets the key
    // beforehand and frees the pixels itself at the end.
    image.key = kDefaultColorKey;
    ASSERT_EQ(ResourceManager::DecodeImage(bytes.data(), bytes.size(), ".png", &image), 1);
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 28);
    const Pixels px{&image};
    // Frames 260, 272, 284, 295 wide show the caption with 0 to 3 dots: each ends on a clear
    // column, and each adds ink.
    int left = 0;
    // The bounds grow and left follows them, so each ink check covers just the added strip: 0 to
    // 259, then 260 to 271, 272 to 283 and 284 to 294.
    for (int bound : {260, 272, 284, 295}) {
        EXPECT_TRUE(px.ColumnClear(bound - 1)) << bound;
        EXPECT_GT(px.Ink(left, bound), 0) << bound;
        left = bound;
    }
    EXPECT_EQ(px.Ink(295, 300), 0);
    FreeImageData(&image);
}

TEST_F(TableAssetsTest, EverySoundDecodes) {
    ResourceManager& manager = ResourceManager::Instance();
    ASSERT_EQ(manager.LoadBass(), 1u) << "the dummy audio driver opens";
    std::map<std::string, std::set<std::string>> voices;  // word -> the bytes of each folder
    for (const Row& row : Rows()) {
        if (row.IsImage()) {
            continue;
        }
        SCOPED_TRACE(row.file);
        if (row.IsProgramResource()) {
            // The resource id is the number behind the colon in the row's name, so a name ending
            // in ":29000" gives 29000.
            const int id = std::atoi(row.name.c_str() + row.name.find(':') + 1);
            EXPECT_NE(manager.LoadSampleResource(id, "table effect " + row.name, "sound"), 0u);
        } else if (row.key == Key::kMp3) {
            // Music is opened through the platform's player and not as a sample, and each piece is
            // closed before the next row is handled.
            ASSERT_TRUE(platform::OpenMusic(PathOf(row)));
            EXPECT_GT(platform::MusicLengthMs(), 15000u) << "a piece, not a jingle";
            platform::CloseMusic();
        } else {
            EXPECT_NE(manager.LoadSampleFile(PathOf(row)), 0u);
            // The key is the bare file name, so one word from several folders shares an entry, and
            // the set drops identical recordings.
            voices[row.Leaf()].insert(ReadFile(PathOf(row)));
        }
    }
    // 13 action voices and 34 tile voices, each spoken four different ways.
    EXPECT_EQ(voices.size(), 47u);
    for (const auto& [leaf, spoken] : voices) {
        // Four entries mean that no two folders hold the same bytes for the word; a copied file
        // would leave fewer.
        EXPECT_EQ(spoken.size(), 4u) << leaf;
    }
    // The loop above sees only what the manifest lists. These ids are looked up directly, so a
    // sound dropped from the manifest still shows.
    for (int id : {29000, 29001, 29002, 29003, 29004, 29005, 29011, 29100, 29101, 29102, 29103,
                   29104, 29105, 29106, 29107, 29108}) {
        EXPECT_FALSE(platform::FindProgramResource("sound", id).empty()) << id;
    }
    // The manager releases its side before the platform's sound layer is shut down under it.
    manager.UnloadBass();
    platform::ShutdownSound();
}

TEST_F(TableAssetsTest, TheWindowSkinsHandOutTheWindowDrawnTablesPictures) {
    for (const char* skin : {"skin1", "skin2"}) {
        SCOPED_TRACE(skin);
        ASSERT_EQ(platform::SkinLoad(kBin + "/skins/" + skin + "/skin.ini", 1), 1);
        int found = 0;
        for (const Row& row : Rows()) {
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // keeps the rows of the skin now loaded.
            if (row.file.rfind(std::string("skins/") + skin + "/table/", 0) != 0) {
                continue;
            }
            const QImage* picture = platform::skinppGetBitmapRes(row.name.c_str());
            ASSERT_NE(picture, nullptr) << row.name;
            EXPECT_EQ(picture->width(), row.width) << row.name;
            EXPECT_EQ(picture->height(), row.height) << row.name;
            // Drawn on pure blue, the window-drawn table's key.
            EXPECT_EQ(picture->pixel(0, 0) & 0xffffff, 0x0000ffu) << row.name;
            ++found;
        }
        EXPECT_EQ(found, 33);
        // Unloading before the next pass keeps the second skin's lookups from being answered by
        // the first.
        platform::SkinUnload();
    }
}

TEST_F(TableAssetsTest, TwoRunsWriteTheSameBytes) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    const fs::path scratch =
        fs::temp_directory_path() / ("pelo_assets_" + std::to_string(::getpid()));
    // An earlier process with the same id may have left files behind, and those could stand in for
    // ones the generator failed to write.
    fs::remove_all(scratch);
    // The time limit turns a hung generator into a non-zero exit, and the quotes keep paths with
    // spaces whole. Four jobs are asked for, so the bytes must not depend on which job finishes
    // first.
    const std::string command = "timeout 150 '" + std::string(PELO_ASSETGEN) +
                                "' --manifest '" + PELO_ASSET_MANIFEST + "' --font '" +
                                PELO_ASSET_FONT + "' --out '" + (scratch / "bin").string() +
                                "' --res '" + (scratch / "res").string() + "' --jobs 4 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Row& row : Rows()) {
        const std::string again = PathOf(row, (scratch / "bin").string(), (scratch / "res").string());
        const std::string first = ReadFile(PathOf(row));
        // ReadFile gives an empty string for a missing file, so without this two missing files
        // would count as equal.
        ASSERT_FALSE(first.empty()) << row.file;
        // The comparison is made inside EXPECT_TRUE, so a difference prints the file's name and
        // not its binary contents.
        EXPECT_TRUE(first == ReadFile(again)) << row.file << " differs between runs";
    }
    EXPECT_EQ(ReadFile(kRes + "/resources.txt"), ReadFile((scratch / "res/resources.txt").string()));
    fs::remove_all(scratch);
}

}  // namespace
