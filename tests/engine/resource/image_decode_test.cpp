// Pictures decoded through the platform decoders into the engine's image records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/resource/pps.h"
#include "engine/resource/resource_manager.h"
#include "tests/engine/resource/image_fixtures.h"
#include "tests/engine/test_files.h"

namespace {

using engine_test::Bytes;
using engine_test::Rgb;

// Decodes in the constructor and frees the image in the destructor, so a test can use it as a
// local or a temporary. Don't copy it: both copies would free the same buffers.
struct Decoded {
    int result = 0;
    ImageData image{};
    Decoded(const Bytes& bytes, const std::string& extension, uint32_t key = kDefaultColorKey) {
        image.id = 9;
        image.key = key;
        // The flag is set beforehand as a request to apply the key; the decoder clears it when
        // nothing in the picture turns out to be keyed.
        image.flags = kImageKeyValid;
        result = ResourceManager::DecodeImage(bytes.data(), bytes.size(), extension, &image);
    }
    // Also runs after a refused decode, when the record may hold no pixels.
    ~Decoded() { FreeImageData(&image); }
    // Needs a successful decode, as it reads `size` bytes from `pixels`.
    Bytes Pixels() const { return Bytes(image.pixels, image.pixels + image.size); }
};

TEST(DecodeImageTest, ThreeFrameGif) {
    Decoded d(engine_test::Gif1x1({{0, 5}, {1, 7}, {0, 9}}), ".gif");
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.image.id, 9);
    EXPECT_EQ(d.image.frames, 3);
    EXPECT_TRUE(d.image.flags & kImageFrames);
    EXPECT_TRUE(d.image.flags & kImageOwnPalette);
    ASSERT_NE(d.image.delays, nullptr);
    // The first frame keeps 100 ms; the others the file's hundredths x 10.
    EXPECT_EQ(std::vector<uint32_t>(d.image.delays, d.image.delays + 3),
              (std::vector<uint32_t>{100, 70, 90}));
    // One index byte per pixel with the frames one after another, so three frames of a single
    // pixel make three bytes.
    EXPECT_EQ(d.Pixels(), (Bytes{0, 1, 0}));
    EXPECT_EQ(d.image.palette_count, 2);
    // Palette entries stay in red, green, blue order, unlike the 32-bit pixels of the other tests.
    EXPECT_EQ(Bytes(d.image.palette, d.image.palette + 6), (Bytes{255, 0, 0, 0, 0, 255}));
    // No transparent index in the file: nothing is keyed.
    EXPECT_FALSE(d.image.flags & kImageKeyValid);
}

TEST(DecodeImageTest, SinglePicturePng) {
    Decoded d(engine_test::PngRgba(2, 1, {10, 20, 30, 255, 40, 50, 60, 128}), ".png");
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.image.frames, 1);
    EXPECT_EQ(d.image.delays, nullptr);
    EXPECT_FALSE(d.image.flags & kImageFrames);
    EXPECT_TRUE(d.image.flags & kImageAlpha);
    EXPECT_TRUE(d.image.flags & kImageKeyValid);
    EXPECT_EQ(d.image.palette, nullptr);
    // Red and blue change places and alpha is kept as it is. The colours are not scaled by it: 40,
    // 50, 60 at alpha 128 becomes 60, 50, 40, 128.
    EXPECT_EQ(d.Pixels(), (Bytes{30, 20, 10, 255, 60, 50, 40, 128}));
}

TEST(DecodeImageTest, BmpColourKey) {
    struct Case {
        const char* what;
        std::vector<Rgb> pixels;
        uint32_t key;
        bool keyed;
        Bytes out;
    } cases[] = {
        {"with 0xff00ff",
         {{255, 0, 255}, {1, 2, 3}},
         kDefaultColorKey,
         true,
         {255, 0, 255, 0, 3, 2, 1, 255}},
        {"without it",
         {{255, 0, 254}, {1, 2, 3}},
         kDefaultColorKey,
         false,
         {254, 0, 255, 255, 3, 2, 1, 255}},
        {"another key colour",
         {{255, 0, 255}, {1, 2, 3}},
         0x030201,
         true,
         {255, 0, 255, 255, 3, 2, 1, 0}},
    };
    // The key holds red in its low byte, so 0x030201 matches the pixel {1, 2, 3}. A match only
    // sets alpha to 0 and leaves the colour bytes; a colour one step off, such as blue 254, does
    // not match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d(engine_test::Bmp24(2, 1, c.pixels), ".bmp", c.key);
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.image.width, 2);
        EXPECT_EQ(d.image.height, 1);
        EXPECT_EQ(d.image.frames, 1);
        EXPECT_EQ(d.image.key, c.key);
        EXPECT_EQ((d.image.flags & kImageKeyValid) != 0, c.keyed);
        EXPECT_EQ(d.Pixels(), c.out);
    }
}

TEST(DecodeImageTest, PalettisedKeys) {
    // GIF: the file's transparent index is the key.
    Decoded gif(engine_test::Gif1x1({{1, 0}, {0, 0}}, 1), ".gif");
    ASSERT_EQ(gif.result, 1);
    // For a palettised image the key is an index and no longer a colour.
    EXPECT_EQ(gif.image.key, 1u);
    EXPECT_TRUE(gif.image.flags & kImageKeyValid);

    // Other formats: the entry that equals the key colour exactly becomes the key; without
    // one the key is the key colour with its lowest bit cleared, which no index equals.
    const std::vector<Rgb> with_key = {{1, 2, 3}, {255, 0, 255}};
    // Differs from the key colour only in blue, by one, to show that near matches don't count.
    const std::vector<Rgb> without = {{1, 2, 3}, {255, 0, 254}};
    Decoded keyed(engine_test::Bmp8(2, 1, with_key, {0, 1}), ".bmp");
    ASSERT_EQ(keyed.result, 1);
    EXPECT_TRUE(keyed.image.flags & kImageOwnPalette);
    EXPECT_EQ(keyed.image.palette_count, 2);
    EXPECT_EQ(keyed.image.key, 1u);
    EXPECT_TRUE(keyed.image.flags & kImageKeyValid);
    EXPECT_EQ(keyed.Pixels(), (Bytes{0, 1}));
    Decoded unused(engine_test::Bmp8(2, 1, with_key, {0, 0}), ".bmp");
    EXPECT_EQ(unused.image.key, 1u);
    EXPECT_FALSE(unused.image.flags & kImageKeyValid);  // no pixel uses it
    Decoded plain(engine_test::Bmp8(2, 1, without, {0, 1}), ".bmp");
    // 0xff00ff with its lowest bit cleared; far above 255, so no 8-bit index can equal it.
    EXPECT_EQ(plain.image.key, 0xff00feu);
    EXPECT_FALSE(plain.image.flags & kImageKeyValid);
}

TEST(DecodeImageTest, RefusedInput) {
    Bytes png = engine_test::PngRgba(1, 1, {1, 2, 3, 4});
    EXPECT_EQ(Decoded(png, ".jpeg").result, 0);  // not an extension of the kit
    EXPECT_EQ(Decoded(png, ".PNG").result, 0);   // exact lower-case match only
    // 20 bytes hold the signature, the first chunk's length and type and the width, so the header
    // itself is cut short.
    EXPECT_EQ(Decoded(Bytes(png.begin(), png.begin() + 20), ".png").result, 0);
    EXPECT_EQ(Decoded(Bytes{}, ".bmp").result, 0);
}

TEST(DecodeImageTest, ManagerLoadsFilesByExtension) {
    engine_test::ScratchFolder folder;
    folder.Write("anim.gif", engine_test::Gif1x1({{1, 3}, {0, 4}}));
    folder.Write("Back.BMP", engine_test::Bmp24(1, 1, {{255, 0, 255}}));
    ResourceManager manager;
    manager.SetBaseDir(folder.path());
    // The names on disk and in the registration differ in case for the second file: "Back.BMP" is
    // found as "back.bmp".
    int32_t anim = manager.RegisterFile("anim.gif", nullptr, ".imge", 1, 1);
    int32_t back = manager.RegisterFile("back.bmp", "back", ".imge", 0, 1);
    auto* a = static_cast<ImageData*>(manager.GetDataById(anim));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, anim);
    EXPECT_EQ(a->frames, 2);
    // The second frame's 4 hundredths become 40 ms.
    EXPECT_EQ(a->delays[1], 40u);
    ImageData* b = manager.GetImage("back");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, back);
    // The manager applies the default key by itself: the magenta pixel comes out with alpha 0.
    EXPECT_EQ(Bytes(b->pixels, b->pixels + 4), (Bytes{255, 0, 255, 0}));
    // Unloading drops the picture but not its registration. `b` must not be used from here on; ask
    // the manager again instead.
    manager.Unload(back);
    EXPECT_NE(manager.GetImage("back"), nullptr);  // loaded again on the next use
}

}  // namespace
