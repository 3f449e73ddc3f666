/*
 * Drives DecodeImage with small images built in memory and compares the resulting Picture with
 * values worked out by hand. Good input goes through Decode, and the pixels are then read back as
 * BGRA quadruples or as palette indexes, depending on the depth the decoder chose. The same kind
 * of input is passed to ExpectRobust, which cuts it at successive lengths and damages single
 * bytes, so one set of builders serves both the correctness and the robustness tests. Formats such
 * as BMP, ICO, TGA and PCX get their headers assembled byte by byte, which makes padding, row
 * order and run lengths part of what is tested.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <set>

#include "tests/platform/image/fixtures.h"

namespace platform {
namespace {

using fixtures::Bytes;
using fixtures::Put16;
using fixtures::Put32;
using fixtures::Rgb;
using Bgra = std::array<int, 4>;

// A failed decode is recorded without stopping the test, and the picture is returned as it stands.
// Pixel and Index then use at(), so reading from a picture with no frames throws instead of
// touching invalid memory.
Picture Decode(ImageFormat format, const Bytes& bytes) {
    Picture picture;
    std::string error;
    EXPECT_TRUE(DecodeImage(format, bytes.data(), bytes.size(), &picture, &error)) << error;
    return picture;
}

// For 32-bit pictures, where a pixel takes four bytes and rows carry no padding. With width 2,
// pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. The cast comes first so that the product is
// computed in size_t. The channels widen to int, so a failed comparison prints numbers rather than
// characters.
Bgra Pixel(const Picture& p, int x, int y, size_t frame = 0) {
    const uint8_t* q = &p.frames.at(frame).pixels.at((static_cast<size_t>(y) * p.width + x) * 4);
    return {q[0], q[1], q[2], q[3]};
}

// The counterpart of Pixel for 8-bit pictures, with one byte per pixel holding a palette index. On
// a 32-bit picture it would return a single stray channel, so check bits first when that is in
// doubt.
int Index(const Picture& p, int x, int y, size_t frame = 0) {
    return p.frames.at(frame).pixels.at(static_cast<size_t>(y) * p.width + x);
}

// Snaps the channels of got that are close enough to want and leaves the others as they are, so a
// plain EXPECT_EQ against want still prints the real value of a channel that is off. For got {52,
// 100, 190, 255}, want {50, 100, 200, 255} and tolerance 3, the result is {50, 100, 190, 255} and
// 190 stands out.
Bgra Near(const Bgra& got, const Bgra& want, int tolerance) {
    Bgra out = got;
    for (int i = 0; i < 4; ++i) {
        if (std::abs(got[i] - want[i]) <= tolerance)
            out[i] = want[i];
    }
    return out;
}

// Every prefix of a good file fails cleanly, and no single damaged byte crashes the decoder
// or yields a malformed picture. `whole` lists prefixes that are files of their own (a GIF
// that ends after a frame, without its trailer): those decode.
void ExpectRobust(ImageFormat format, const Bytes& good, const std::set<size_t>& whole = {}) {
    SCOPED_TRACE(ImageFormatName(format));
    // One picture and one error string serve all the calls below. A cut that fails right after one
    // that decoded therefore also shows that a failure empties the frames left from the earlier
    // success.
    Picture picture;
    std::string error;
    // Starts at 0, so empty input is covered, and stops before the full size, because the intact
    // file is not a cut one.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + n);
        // A length listed here must decode. Tolerating it silently would hide a decoder that
        // stopped accepting such files.
        if (whole.count(n)) {
            EXPECT_TRUE(DecodeImage(format, cut.data(), cut.size(), &picture, &error))
                << "prefix of " << n << ": " << error;
            continue;
        }
        EXPECT_FALSE(DecodeImage(format, cut.data(), cut.size(), &picture, &error))
            << "prefix of " << n << " of " << good.size() << " bytes decoded";
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(picture.frames.empty());
    }
    for (size_t i = 0; i < good.size(); ++i) {
        // XOR with a non-zero mask guarantees that the byte really changes: 0xFF inverts it, 0x80
        // toggles its top bit and 0x01 its lowest. Together with the cuts this makes about four
        // decodes per byte of input, so the files passed in should stay small.
        for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
            Bytes bad = good;
            bad[i] ^= flip;
            // Either outcome is acceptable, since a changed colour byte can still give a valid
            // file. What is checked is that a reported success comes with a consistent picture.
            if (DecodeImage(format, bad.data(), bad.size(), &picture, &error)) {
                ASSERT_FALSE(picture.frames.empty());
                const size_t count = static_cast<size_t>(picture.width) * picture.height;
                for (const ImageFrame& f : picture.frames) {
                    // The buffer size has to follow from width, height and depth: a 2 x 2 frame
                    // holds 4 bytes at 8 bits and 16 bytes otherwise. Code that indexes pixels by
                    // coordinates relies on this.
                    ASSERT_EQ(f.pixels.size(), picture.bits == 8 ? count : count * 4);
                }
            }
        }
    }
}

// ---- PNG ----

struct PngCase {
    const char* name;
    fixtures::PngInput input;
    // Runs after the common checks on frame count and size. An ASSERT inside it leaves just this
    // function, so the loop goes on to the next case.
    std::function<void(const Picture&)> check;
};

// The inputs are filled by position: width, height, colour type, bit depth, interlacing, rows,
// palette, tRNS alphas, grey key and RGB key. A field inserted in the middle of PngInput would
// shift these values.
TEST(PngDecoder, ColourTypesAndTransparency) {
    const std::vector<Rgb> palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    std::vector<PngCase> cases = {
        {"palette, no tRNS",
         {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}, {2, 1}}, palette},
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 8);
             ASSERT_EQ(p.palette.size(), 3u);
             // Palette entries are in RGB order, unlike 32-bit pixels, which are BGRA.
             EXPECT_EQ(p.palette[2], (ImageColor{70, 80, 90}));
             EXPECT_EQ(p.transparent_index, -1);
             EXPECT_FALSE(p.has_alpha);
             EXPECT_EQ(Index(p, 0, 1), 2);
             EXPECT_EQ(Index(p, 1, 1), 1);
         }},
        {"palette, tRNS one zero",
         {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}, {2, 1}}, palette, {255, 0, 255}},
         [](const Picture& p) {
             // A single fully transparent entry among opaque ones is reported as an index, and no
             // alpha is stored for the frame.
             EXPECT_EQ(p.transparent_index, 1);
             EXPECT_FALSE(p.has_alpha);
         }},
        {"palette, tRNS short with the zero last",
         {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}, {2, 1}}, palette, {255, 0}},
         [](const Picture& p) { EXPECT_EQ(p.transparent_index, 1); }},
        {"palette, tRNS partial alpha",
         {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}, {2, 1}}, palette, {128, 0}},
         [](const Picture& p) {
             // An alpha of 128 cannot be expressed by a transparent index, so the frame carries
             // one alpha byte per pixel. The pixels are 0, 1, 2, 1 and the tRNS list is {128, 0};
             // entry 2 is past its end and counts as opaque, which gives 128, 0, 255, 0.
             EXPECT_EQ(p.transparent_index, -1);
             ASSERT_TRUE(p.has_alpha);
             EXPECT_EQ(p.frames[0].alpha, (Bytes{128, 0, 255, 0}));
             EXPECT_EQ(Index(p, 0, 1), 2);
         }},
        {"palette, tRNS two zeros",
         {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}, {2, 1}}, palette, {0, 0, 255}},
         [](const Picture& p) {
             // One index cannot name two transparent entries, so this too falls back to alpha per
             // pixel, although both alphas are plain zeros.
             EXPECT_EQ(p.transparent_index, -1);
             EXPECT_TRUE(p.has_alpha);
         }},
        {"palette, 2-bit packed",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {{0b00011000}}, palette},
         [](const Picture& p) {
             // Pixels are packed from the high bits down: 00, 01, 10 give 0, 1, 2, and the last
             // two bits are padding because the row is three pixels wide.
             EXPECT_EQ(Index(p, 0, 0), 0);
             EXPECT_EQ(Index(p, 1, 0), 1);
             EXPECT_EQ(Index(p, 2, 0), 2);
         }},
        {"RGB with tRNS colour",
         {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3, 255, 0, 255}}, {}, {}, -1, {255, 0, 255}},
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 32);
             EXPECT_FALSE(p.has_alpha);
             ASSERT_TRUE(p.has_transparent_color);
             // The key stays a separate colour in RGB order and the pixels remain opaque. Applying
             // it is left to whoever uses the picture.
             EXPECT_EQ(p.transparent_color, (ImageColor{255, 0, 255}));
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{3, 2, 1, 255}));
         }},
        {"RGB without tRNS",
         {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3}}},
         [](const Picture& p) {
             EXPECT_FALSE(p.has_transparent_color);
             EXPECT_EQ(p.transparent_index, -1);
         }},
        {"RGBA",
         {2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {{1, 2, 3, 4, 5, 6, 7, 0}}},
         [](const Picture& p) {
             EXPECT_TRUE(p.has_alpha);
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{3, 2, 1, 4}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{7, 6, 5, 0}));
         }},
        {"grey + alpha",
         {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{90, 33}}},
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 32);
             EXPECT_TRUE(p.has_alpha);
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{90, 90, 90, 33}));
         }},
        {"grey to 32-bit",
         {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0, 200}}},
         [](const Picture& p) {
             // Grey images without a palette become 32-bit, with the sample copied into the three
             // colour channels.
             EXPECT_EQ(p.bits, 32);
             EXPECT_FALSE(p.has_alpha);
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{200, 200, 200, 255}));
         }},
        {"1-bit grey with tRNS",
         {2, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0b01000000}}, {}, {}, 1},
         [](const Picture& p) {
             // A 1-bit sample of 1 is stretched to 255. The tRNS key is given as the raw sample 1
             // and must be stretched in the same way, or it would no longer match the pixels it
             // stands for.
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{255, 255, 255, 255}));
             ASSERT_TRUE(p.has_transparent_color);
             EXPECT_EQ(p.transparent_color, (ImageColor{255, 255, 255}));
         }},
        {"16-bit RGB stripped",
         {1,
          1,
          PNG_COLOR_TYPE_RGB,
          16,
          false,
          {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
          {},
          {},
          -1,
          {0x1234, 0x5678, 0x9ABC}},
         [](const Picture& p) {
             // The key matches on all 16 bits, so the pixel is see-through by its alpha.
             ASSERT_TRUE(p.has_alpha);
             // Each sample keeps its high byte, so 0x1234, 0x5678, 0x9ABC become 0x12, 0x56, 0x9A
             // and are then swapped to BGR. A key shortened to 8 bits would also match colours
             // that differ from it in the low bytes, which is why transparency goes into the alpha
             // here.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{0x9A, 0x56, 0x12, 0}));
         }},
        {"interlaced",
         {3, 3, PNG_COLOR_TYPE_GRAY, 8, true, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
         [](const Picture& p) {
             // The nine values all differ, so a pixel put in the wrong place by one of the
             // interlace passes cannot go unnoticed.
             for (int y = 0; y < 3; ++y)
                 for (int x = 0; x < 3; ++x)
                     EXPECT_EQ(Pixel(p, x, y)[0], y * 3 + x + 1);
         }},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = Decode(ImageFormat::kPng, fixtures::EncodePng(c.input));
        // Fatal on purpose, since the checks below read frames[0] directly.
        ASSERT_EQ(p.frames.size(), 1u);
        EXPECT_EQ(p.width, c.input.width);
        EXPECT_EQ(p.height, c.input.height);
        c.check(p);
    }
}

TEST(PngDecoder, TruncatedAndDamaged) {
    // A palette image with transparency and, below, an RGBA one take the damage through both the
    // 8-bit and the 32-bit output.
    ExpectRobust(ImageFormat::kPng, fixtures::EncodePng({2,
                                                         2,
                                                         PNG_COLOR_TYPE_PALETTE,
                                                         8,
                                                         false,
                                                         {{0, 1}, {1, 0}},
                                                         {{1, 2, 3}, {4, 5, 6}},
                                                         {0}}));
    ExpectRobust(
        ImageFormat::kPng,
        fixtures::EncodePng({2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {{1, 2, 3, 4, 5, 6, 7, 8}}}));
}

TEST(PngDecoder, RefusesOversizedSides) {
    // A header claiming 70000 x 1: refused before any pixel is read.
    Bytes png = fixtures::EncodePng({1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0}}});
    // The width is a big-endian number at offset 16, after the 8-byte signature and the length and
    // type of the first chunk. 0x00011170 is 65536 + 4464 = 70000.
    png[16] = 0x00, png[17] = 0x01, png[18] = 0x11, png[19] = 0x70;  // width 70000
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodeImage(ImageFormat::kPng, png.data(), png.size(), &p, &error));
    EXPECT_FALSE(error.empty());
}

// ---- JPEG ----

TEST(JpegDecoder, ColourGreyAndCmykToBgrx) {
    // Flat colours over the whole image keep the loss from JPEG compression to a few units, so
    // small tolerances are enough below.
    const uint32_t w = 16, h = 8;
    Bytes rgb, grey, cmyk;
    for (uint32_t i = 0; i < w * h; ++i) {
        rgb.insert(rgb.end(), {200, 100, 50});
        grey.push_back(77);
        // Inverted, these samples mean no cyan, full magenta, no yellow and no black, so the
        // decoded colour should be red 255, green 0, blue 255. Reading them as ordinary CMYK would
        // give a very different colour.
        cmyk.insert(cmyk.end(), {255, 0, 255, 255});  // stored inverted, as Adobe writes
    }
    Picture p = Decode(ImageFormat::kJpeg, fixtures::EncodeJpeg(w, h, 3, rgb));
    EXPECT_EQ(p.bits, 32);
    EXPECT_EQ(p.width, w);
    EXPECT_FALSE(p.has_alpha);
    EXPECT_EQ(Near(Pixel(p, 5, 5), {50, 100, 200, 255}, 3), (Bgra{50, 100, 200, 255}));
    p = Decode(ImageFormat::kJpeg, fixtures::EncodeJpeg(w, h, 1, grey));
    EXPECT_EQ(Near(Pixel(p, 15, 7), {77, 77, 77, 255}, 1), (Bgra{77, 77, 77, 255}));
    p = Decode(ImageFormat::kJpeg, fixtures::EncodeJpeg(w, h, 4, cmyk));
    EXPECT_EQ(Near(Pixel(p, 0, 0), {255, 0, 255, 255}, 3), (Bgra{255, 0, 255, 255}));
}

TEST(JpegDecoder, TruncatedAndDamaged) {
    // A single 8 x 8 block of one component keeps the file short, which matters because
    // ExpectRobust decodes it several times per byte.
    Bytes grey(8 * 8, 128);
    ExpectRobust(ImageFormat::kJpeg, fixtures::EncodeJpeg(8, 8, 1, grey));
}

// ---- GIF ----

TEST(GifDecoder, FramesComposedWithDisposalDelaysAndTransparency) {
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {9, 9, 9}};
    // The fields are x, y, width, height, indexes, local colour table, transparent index,
    // disposal, delay and, optionally, interlacing. Disposal 1 leaves the frame in place for the
    // next one to draw on.
    fixtures::GifFrame full{0, 0, 3, 3, Bytes(9, 1), {}, 3, 1, 10};
    fixtures::GifFrame inner{1, 1, 2, 2, {2, 3, 2, 2}, {}, 3, 2, 20};  // restore to background
    fixtures::GifFrame dot{0, 0, 1, 1, {0}, {}, 3, 0, 30};
    const Picture p =
        Decode(ImageFormat::kGif, fixtures::EncodeGif(3, 3, global, 0, {full, inner, dot}));
    ASSERT_EQ(p.frames.size(), 3u);
    EXPECT_EQ(p.bits, 8);
    EXPECT_EQ(p.palette.size(), 4u);
    EXPECT_EQ(p.transparent_index, 3);
    EXPECT_FALSE(p.has_alpha);
    // Frames are complete canvases after composition, but the delays stay those of the individual
    // frames.
    EXPECT_EQ(p.frames[0].delay, 10u);
    EXPECT_EQ(p.frames[1].delay, 20u);
    EXPECT_EQ(p.frames[2].delay, 30u);
    EXPECT_EQ(p.frames[0].pixels, Bytes(9, 1));
    // The inner frame covers columns and rows 1 to 2. Its second value is the transparent index,
    // so (2, 1) keeps the 1 of the full frame while the other three pixels become 2.
    EXPECT_EQ(p.frames[1].pixels,
              (Bytes{1, 1, 1, 1, 2, 1, 1, 2, 2}));  // index 3 kept what was below
    // Disposal applies after a frame has been shown, so its effect first appears here. The whole 2
    // x 2 rectangle turns to index 3, including (2, 1), which the inner frame never drew; then the
    // dot sets (0, 0) to 0.
    EXPECT_EQ(p.frames[2].pixels,
              (Bytes{0, 1, 1, 1, 3, 3, 1, 3, 3}));  // the inner frame was cleared
}

TEST(GifDecoder, RestorePreviousAndInterlace) {
    const std::vector<Rgb> global = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    // Ten rows are enough for all four GIF interlace passes to hold something: rows 0 and 8, then
    // 4, then 2 and 6, then the odd ones. After decoding, row y must again hold y % 3.
    Bytes rows(2 * 10);
    for (int y = 0; y < 10; ++y)
        rows[y * 2] = rows[y * 2 + 1] = static_cast<uint8_t>(y % 3);
    fixtures::GifFrame base{0, 0, 2, 10, rows, {}, -1, 1, 0, true};
    fixtures::GifFrame over{0, 0, 1, 1, {2}, {}, -1, 3, 0};  // restore previous
    fixtures::GifFrame last{1, 0, 1, 1, {1}, {}, -1, 0, 0};
    const Picture p =
        Decode(ImageFormat::kGif, fixtures::EncodeGif(2, 10, global, 0, {base, over, last}));
    ASSERT_EQ(p.frames.size(), 3u);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(Index(p, 1, y, 0), y % 3);
    // The overlay must be visible in its own frame before it is undone in the next, so both states
    // of pixel (0, 0) are checked.
    EXPECT_EQ(Index(p, 0, 0, 1), 2);
    EXPECT_EQ(Index(p, 0, 0, 2), 0);  // back to the base frame
    EXPECT_EQ(Index(p, 1, 0, 2), 1);
    EXPECT_EQ(p.transparent_index, -1);
}

TEST(GifDecoder, LocalColourTableGivesBgraWithAlpha) {
    // The frame fills just the left pixel of a 2 x 1 canvas, and the file has no global table.
    // Index 1 of the local table is RGB 10, 20, 30, hence BGRA 30, 20, 10 below.
    fixtures::GifFrame f{0, 0, 1, 1, {1}, {{0, 0, 0}, {10, 20, 30}}, -1, 0, 0};
    const Picture p = Decode(ImageFormat::kGif, fixtures::EncodeGif(2, 1, {}, 0, {f}));
    EXPECT_EQ(p.bits, 32);
    EXPECT_TRUE(p.has_alpha);
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{30, 20, 10, 255}));
    EXPECT_EQ(Pixel(p, 1, 0)[3], 0);  // never drawn
}

TEST(GifDecoder, TruncatedAndDamaged) {
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 255, 255}};
    fixtures::GifFrame a{0, 0, 2, 2, {0, 1, 1, 0}, {}, 1, 2, 5};
    // The second frame brings its own colour table, so the damage also reaches the handling of
    // local tables.
    fixtures::GifFrame b{0, 0, 1, 1, {0}, {{1, 2, 3}, {4, 5, 6}}, -1, 0, 5};
    // Cut right after a frame, the file reads as one without its trailer.
    const size_t one = fixtures::EncodeGif(2, 2, global, 0, {a}).size() - 1;
    const Bytes both = fixtures::EncodeGif(2, 2, global, 0, {a, b});
    // Two lengths are files of their own: the end of the first frame, and the end of the second
    // without the one-byte trailer. The first is found by encoding frame a alone with the same
    // canvas and global table, which gives the same leading bytes.
    ExpectRobust(ImageFormat::kGif, both, {one, both.size() - 1});
}

TEST(GifDecoder, TransparentIndexOfOneFrameDrawnByAnotherStaysOpaqueThere) {
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 255, 255}};
    fixtures::GifFrame a{0, 0, 2, 1, {1, 0}, {}, -1, 1, 5};
    fixtures::GifFrame b{0, 0, 2, 1, {0, 1}, {}, 1, 1, 5};
    const Picture p = Decode(ImageFormat::kGif, fixtures::EncodeGif(2, 1, global, 0, {a, b}));
    // Frame a paints index 1 as white and frame b declares the same index transparent. A single
    // transparent index for the picture would make a's white pixel see-through, so the frames have
    // to be 32-bit.
    ASSERT_EQ(p.bits, 32);
    EXPECT_EQ(Pixel(p, 0, 0, 0), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(p, 0, 0, 1), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(p, 1, 0, 1), (Bgra{0, 0, 0, 255}));  // index 1 left the frame below
}

TEST(GifDecoder, OnlyAMissingTrailerIsForgiven) {
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 255, 255}};
    fixtures::GifFrame a{0, 0, 2, 2, {0, 1, 1, 0}, {}, -1, 0, 5};
    Bytes file = fixtures::EncodeGif(2, 2, global, 0, {a});
    // Makes sure that the pop_back below removes exactly the trailer and no image data.
    ASSERT_EQ(file.back(), 0x3B);
    const Picture whole = Decode(ImageFormat::kGif, file);
    file.pop_back();
    const Picture cut = Decode(ImageFormat::kGif, file);
    ASSERT_EQ(cut.frames.size(), 1u);
    EXPECT_EQ(cut.frames[0].pixels, whole.frames[0].pixels);
    EXPECT_EQ(cut.palette, whole.palette);

    // A control block whose image never comes is not a missing trailer.
    Bytes dangling = file;
    // A complete graphic control extension: introducer and label, a block size of 4, no flags, a
    // delay of 5, transparent index 0 and the terminator. It is well formed, so the refusal has to
    // come from the image that should follow it.
    dangling.insert(dangling.end(), {0x21, 0xF9, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00});
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodeImage(ImageFormat::kGif, dangling.data(), dangling.size(), &p, &error));
    // rfind with position 0 matches at the start of the string and nowhere else, so this checks
    // that the message begins with the format's name.
    EXPECT_EQ(error.rfind("GIF: ", 0), 0u) << error;
}

// ---- TIFF ----

TEST(TiffDecoder, RgbAndUnassociatedAlpha) {
    Picture p = Decode(ImageFormat::kTiff,
                       fixtures::EncodeTiff(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(p.bits, 32);
    EXPECT_FALSE(p.has_alpha);
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{3, 2, 1, 255}));
    EXPECT_EQ(Pixel(p, 1, 1), (Bgra{12, 11, 10, 255}));  // top row first
    p = Decode(ImageFormat::kTiff,
               fixtures::EncodeTiff(3, 1, 4, {200, 100, 50, 255, 200, 100, 50, 128, 9, 9, 9, 0}));
    EXPECT_TRUE(p.has_alpha);
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{50, 100, 200, 255}));
    // The tolerance leaves room for rounding at half transparency. For the fully transparent pixel
    // below just the alpha is checked, and its colour is left open.
    EXPECT_EQ(Near(Pixel(p, 1, 0), {50, 100, 200, 128}, 2), (Bgra{50, 100, 200, 128}));
    EXPECT_EQ(Pixel(p, 2, 0)[3], 0);
}

TEST(TiffDecoder, TruncatedAndDamaged) {
    ExpectRobust(ImageFormat::kTiff, fixtures::EncodeTiff(2, 1, 3, {1, 2, 3, 4, 5, 6}));
}

// Builds a 2 x 1 image, so samples must hold 2 * per_pixel values. The other numbers are TIFF tag
// values: photometric 2 is RGB and 1 is grey with 0 as black; extra 2 is straight alpha and 1 is
// alpha already multiplied into the colours.
fixtures::TiffInput TiffWithAlpha(int per_pixel, int photometric, int extra,
                                  std::vector<uint16_t> samples) {
    fixtures::TiffInput in;
    in.width = 2;
    in.height = 1;
    in.per_pixel = per_pixel;
    in.photometric = photometric;
    in.extra = extra;
    in.samples = std::move(samples);
    return in;
}

// Straight alpha stays straight whatever libtiff does with it on the way.
TEST(TiffDecoder, AlphaKindsKeepTheirColours) {
    Picture p =
        Decode(ImageFormat::kTiff,
               fixtures::EncodeTiff(TiffWithAlpha(4, 2, 2, {201, 7, 99, 3, 10, 20, 30, 128})));
    // An alpha of 3 exposes a round trip through premultiplied values: 201 * 3 / 255 rounds to 2,
    // and 2 * 255 / 3 gives 170, not 201. The exact match therefore requires the original samples.
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{99, 7, 201, 3}));
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{30, 20, 10, 128}));
    p = Decode(ImageFormat::kTiff,
               fixtures::EncodeTiff(TiffWithAlpha(2, 1, 2, {200, 10, 60, 255})));
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{200, 200, 200, 10}));
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{60, 60, 60, 255}));
    p = Decode(ImageFormat::kTiff,
               fixtures::EncodeTiff(TiffWithAlpha(2, 1, 1, {50, 100, 60, 255})));
    // Undoing the multiplication gives 50 * 255 / 100 = 127.5, expected to round up to 128. The
    // second pixel has alpha 255 and stays as it was.
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{128, 128, 128, 100}));  // 50 premultiplied by 100/255
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{60, 60, 60, 255}));
}

TEST(TiffDecoder, AlphaLayoutsTruncatedAndDamaged) {
    ExpectRobust(ImageFormat::kTiff,
                 fixtures::EncodeTiff(TiffWithAlpha(4, 2, 2, {201, 7, 99, 3, 10, 20, 30, 128})));
    // Here the directory comes last; libtiff reads it without the link to a next one (its
    // last four bytes), and the picture is whole.
    const Bytes grey = fixtures::EncodeTiff(TiffWithAlpha(2, 1, 2, {200, 10, 60, 255}));
    const size_t n = grey.size();
    ExpectRobust(ImageFormat::kTiff, grey, {n - 4, n - 3, n - 2, n - 1});
}

// ---- BMP ----

using fixtures::CoreHeader;
using fixtures::InfoHeader;
using fixtures::MakeBmp;

const Bytes kTwoColours = {0, 0, 0, 0, 255, 255, 255, 0};  // BGRX: black, white
const Bytes kFourColours = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};  // BGRX

// A name for the trace, a finished file and its checks. The TGA and PCX tables reuse this type, so
// nothing in it is specific to BMP.
struct BmpCase {
    const char* name;
    Bytes file;
    std::function<void(const Picture&)> check;
};

// Returned from a function so that the decoding test and the damage test work on the same files; a
// case added here gets both.
std::vector<BmpCase> BmpCases() {
    Bytes bitfields;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
        Put32(&bitfields, m);
    // With the 40-byte header the three 565 masks follow it as separate data, while the larger
    // headers further down carry theirs inside, through the last argument of InfoHeader.
    // Compression 3 is what announces the masks.
    Bytes info_bitfields = InfoHeader(40, 2, 1, 16, 3);
    info_bitfields.insert(info_bitfields.end(), bitfields.begin(), bitfields.end());
    return {
        {"CORE 24-bit bottom-up",
         MakeBmp(CoreHeader(2, 2, 24), {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 32);
             EXPECT_EQ(Pixel(p, 0, 1), (Bgra{1, 2, 3, 255}));  // first stored row is the bottom one
             // Two 3-byte pixels make 6 bytes, padded to 8, so the second stored row begins at
             // byte 8 with 7, 8, 9. Skipping the padding wrongly would shift this pixel.
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{10, 11, 12, 255}));
         }},
        {"CORE 1-bit with triples",
         MakeBmp(CoreHeader(3, 1, 1), {0, 0, 0, 9, 8, 7}, {0b01000000, 0, 0, 0}),
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 8);
             ASSERT_EQ(p.palette.size(), 2u);
             // The CORE header is followed by 3-byte entries without a filler byte, so 9, 8, 7 is
             // blue, green, red.
             EXPECT_EQ(p.palette[1], (ImageColor{7, 8, 9}));
             EXPECT_EQ(p.frames[0].pixels, (Bytes{0, 1, 0}));
         }},
        {"INFO 4-bit, two colours used",
         MakeBmp(InfoHeader(40, 3, 1, 4, 0, 2), kTwoColours, {0x10, 0x10, 0, 0}),
         [](const Picture& p) {
             // The header says that two colours are used, so the table has 2 entries rather than
             // the 16 that 4 bits allow. Reading 16 would run into the pixel data.
             EXPECT_EQ(p.palette.size(), 2u);
             EXPECT_EQ(p.frames[0].pixels, (Bytes{1, 0, 1}));
         }},
        {"INFO 8-bit top-down",
         MakeBmp(InfoHeader(40, 2, -2, 8, 0, 4), kFourColours, {3, 2, 0, 0, 1, 0, 0, 0}),
         [](const Picture& p) {
             // The negative height means that the top row is stored first, so the rows keep their
             // order. Each has two bytes of padding.
             EXPECT_EQ(p.frames[0].pixels, (Bytes{3, 2, 1, 0}));
             EXPECT_EQ(p.palette[3], (ImageColor{12, 11, 10}));
         }},
        {"INFO 16-bit 555", MakeBmp(InfoHeader(40, 2, 1, 16, 0), {}, {0x00, 0x7C, 0x1F, 0x00}),
         [](const Picture& p) {
             // The little-endian word 0x7C00 has its five red bits set and 0x001F its five blue
             // bits. A full 31 must stretch to 255, not to 31 * 8 = 248.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{0, 0, 255, 255}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{255, 0, 0, 255}));
         }},
        {"INFO 16-bit bit fields 565", MakeBmp(info_bitfields, {}, {0xE0, 0x07, 0x00, 0xF8}),
         [](const Picture& p) {
             // Here the words are 0x07E0 and 0xF800. Green has six bits in this layout, so its
             // full value is 63, which also has to reach 255.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{0, 255, 0, 255}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{0, 0, 255, 255}));
         }},
        {"INFO 32-bit, fourth byte ignored", MakeBmp(InfoHeader(40, 1, 1, 32, 0), {}, {1, 2, 3, 0}),
         [](const Picture& p) {
             EXPECT_FALSE(p.has_alpha);
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{1, 2, 3, 255}));
         }},
        {"V5 32-bit bit fields",
         MakeBmp(InfoHeader(124, 1, 1, 32, 3, 0, {0x000000FF, 0x0000FF00, 0x00FF0000}), {},
                 {1, 2, 3, 4}),
         [](const Picture& p) {
             // The red mask selects the lowest byte, so the stored order is R, G, B and comes out
             // swapped. There is no alpha mask, so the fourth byte, 4, is ignored and the pixel is
             // opaque.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{3, 2, 1, 255}));
         }},
        {"V4 24-bit", MakeBmp(InfoHeader(108, 1, 1, 24, 0), {}, {7, 8, 9, 0}),
         [](const Picture& p) {
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{7, 8, 9, 255}));
         }},
        // Bottom row: run of 3 x index 2, run of 1 x index 1, end of line; top row: delta
        // right 1, absolute 3, 1, 3 (padded), end of bitmap.
        {"RLE8",
         MakeBmp(InfoHeader(40, 4, 2, 8, 1, 4), kFourColours,
                 {3, 2, 1, 1, 0, 0, 0, 2, 1, 0, 0, 3, 3, 1, 3, 0, 0, 1}),
         [](const Picture& p) {
             // The output is top row first. The pixel skipped by the delta is never written and
             // must read as index 0.
             EXPECT_EQ(p.frames[0].pixels, (Bytes{0, 3, 1, 3, 2, 2, 2, 1}));
         }},
        {"RLE4",
         MakeBmp(InfoHeader(40, 4, 1, 4, 2, 4), kFourColours, {3, 0x12, 0, 3, 0x30, 0, 0, 1}),
         [](const Picture& p) {
             // The run of 3 alternates the two halves of 0x12 and gives 1, 2, 1. The absolute
             // block then holds 3, 0, 0, but the row is four pixels wide, so the 3 fits and the
             // two zeros are dropped.
             EXPECT_EQ(p.frames[0].pixels, (Bytes{1, 2, 1, 3}));
         }},
    };
}

TEST(BmpDecoder, HeaderKindsDepthsAndCompression) {
    for (const BmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.name);
        const Picture p = Decode(ImageFormat::kBmp, c.file);
        EXPECT_EQ(p.frames.size(), 1u);
        EXPECT_EQ(p.transparent_index, -1);
        EXPECT_FALSE(p.has_transparent_color);
        c.check(p);
    }
}

TEST(BmpDecoder, TruncatedAndDamaged) {
    for (const BmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.name);
        ExpectRobust(ImageFormat::kBmp, c.file);
    }
}

TEST(BmpDecoder, AlphaMaskOfBitFields) {
    const Bytes pixels = {10, 20, 30, 40, 1, 2, 3, 0};  // BGRA as the masks below read it
    Picture p = Decode(
        ImageFormat::kBmp,
        MakeBmp(InfoHeader(56, 2, 1, 32, 3, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
                {}, pixels));
    // The fourth mask gives the alpha its own bits, so the 40 and the 0 of the fourth bytes are
    // kept as they are.
    EXPECT_TRUE(p.has_alpha);
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{10, 20, 30, 40}));
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{1, 2, 3, 0}));
    // Without BI_BITFIELDS the masks mean nothing.
    p = Decode(
        ImageFormat::kBmp,
        MakeBmp(InfoHeader(124, 2, 1, 32, 0, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
                {}, pixels));
    EXPECT_FALSE(p.has_alpha);
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{1, 2, 3, 255}));
    ExpectRobust(
        ImageFormat::kBmp,
        MakeBmp(InfoHeader(124, 2, 1, 32, 3, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
                {}, pixels));
}

TEST(BmpDecoder, RefusesBadHeaders) {
    // The entries differ in what the decoder must notice. In the 256 MiB case each side is within
    // 65535 and only the total is too big, about 17 GB at 4 bytes per pixel. In the last case a
    // delta moves 5 rows down in an image of one row, and the run after it must not be written.
    const std::vector<std::pair<const char*, Bytes>> bad = {
        {"zero width", MakeBmp(InfoHeader(40, 0, 1, 24, 0), {}, {0, 0, 0, 0})},
        {"JPEG inside", MakeBmp(InfoHeader(40, 1, 1, 24, 4), {}, {0, 0, 0, 0})},
        {"RLE8 with 4 bits", MakeBmp(InfoHeader(40, 1, 1, 4, 1), kTwoColours, {0, 1})},
        {"top-down RLE", MakeBmp(InfoHeader(40, 1, -1, 8, 1, 2), kTwoColours, {0, 1})},
        {"side over 65535", MakeBmp(InfoHeader(40, 70000, 1, 8, 1, 2), kTwoColours, {0, 1})},
        {"over 256 MiB", MakeBmp(InfoHeader(40, 65535, 65535, 32, 0), {}, {0, 0, 0, 0})},
        {"2 bits", MakeBmp(InfoHeader(40, 1, 1, 2, 0), kFourColours, {0, 0, 0, 0})},
        {"RLE past the last row",
         MakeBmp(InfoHeader(40, 1, 1, 8, 1, 2), kTwoColours, {0, 2, 0, 5, 1, 1, 0, 1})},
    };
    for (const auto& [name, file] : bad) {
        SCOPED_TRACE(name);
        Picture p;
        std::string error;
        EXPECT_FALSE(DecodeImage(ImageFormat::kBmp, file.data(), file.size(), &p, &error));
        EXPECT_EQ(error.rfind("BMP: ", 0), 0u) << error;
    }
}

// ---- ICO ----

Bytes MakeIco(const Bytes& image) {
    Bytes out;
    // The 6-byte directory header holds a reserved zero, type 1 for icons and a count of one
    // image.
    Put16(&out, 0);
    Put16(&out, 1);
    Put16(&out, 1);
    out.insert(out.end(), {2, 2, 0, 0});
    Put16(&out, 1);
    // The entry claims 32 bits whatever the image inside holds. The 4-bit case still expects an
    // 8-bit picture, so the depth has to be taken from the image itself.
    Put16(&out, 32);
    Put32(&out, static_cast<uint32_t>(image.size()));
    // The image starts right after the 6-byte header and the single 16-byte entry: 6 + 16 = 22.
    Put32(&out, 22);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes IconDib(uint16_t bits, const Bytes& palette, const Bytes& colour_rows,
              const Bytes& mask_rows) {
    // The height is 4 for a 2-pixel icon because a DIB in an icon counts the colour rows and the
    // mask rows together. The palette has 4 bytes per entry, hence the division.
    Bytes dib = InfoHeader(40, 2, 4, bits, 0, static_cast<uint32_t>(palette.size() / 4));
    dib.insert(dib.end(), palette.begin(), palette.end());
    dib.insert(dib.end(), colour_rows.begin(), colour_rows.end());
    dib.insert(dib.end(), mask_rows.begin(), mask_rows.end());
    return dib;
}

// The order matters: FirstImageWithMaskOrPng picks the files by position, so new ones belong at
// the end.
std::vector<std::pair<const char*, Bytes>> IcoFiles() {
    // Mask rows bottom-up: the bottom-left pixel is see-through.
    const Bytes mask = {0x80, 0, 0, 0, 0x00, 0, 0, 0};
    return {
        {"24-bit with mask",
         MakeIco(IconDib(24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, mask))},
        {"4-bit with mask", MakeIco(IconDib(4, kTwoColours, {0x01, 0, 0, 0, 0x10, 0, 0, 0}, mask))},
        {"32-bit own alpha",
         MakeIco(
             IconDib(32, {}, {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 1, 1, 1, 40}, Bytes(8, 0)))},
        {"PNG inside",
         MakeIco(fixtures::EncodePng({2,
                                      2,
                                      PNG_COLOR_TYPE_RGBA,
                                      8,
                                      false,
                                      {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 0, 0, 0, 0}}}))},
    };
}

TEST(IcoDecoder, FirstImageWithMaskOrPng) {
    auto files = IcoFiles();
    Picture p = Decode(ImageFormat::kIco, files[0].second);
    EXPECT_EQ(p.bits, 32);
    EXPECT_TRUE(p.has_alpha);
    EXPECT_EQ(p.height, 2u);
    // The first mask row has its top bit set and belongs to the bottom row, so pixel (0, 1) gets
    // alpha 0 while its colour is kept.
    EXPECT_EQ(Pixel(p, 0, 1), (Bgra{1, 2, 3, 0}));
    EXPECT_EQ(Pixel(p, 1, 1), (Bgra{4, 5, 6, 255}));
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{7, 8, 9, 255}));

    p = Decode(ImageFormat::kIco, files[1].second);
    EXPECT_EQ(p.bits, 8);
    ASSERT_TRUE(p.has_alpha);
    // The first stored row, 0x01, is the bottom one and gives 0, 1; the second, 0x10, gives 1, 0
    // on top. The mask clears the bottom-left pixel, which is the third alpha byte.
    EXPECT_EQ(p.frames[0].pixels, (Bytes{1, 0, 0, 1}));
    EXPECT_EQ(p.frames[0].alpha, (Bytes{255, 255, 0, 255}));

    p = Decode(ImageFormat::kIco, files[2].second);
    // The mask is all zeros, so alphas of 10 and 40 can come only from the fourth byte of the
    // pixels.
    EXPECT_EQ(Pixel(p, 0, 1), (Bgra{1, 2, 3, 10}));
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{1, 1, 1, 40}));

    p = Decode(ImageFormat::kIco, files[3].second);
    EXPECT_EQ(Pixel(p, 0, 0), (Bgra{3, 2, 1, 4}));
    EXPECT_EQ(Pixel(p, 1, 1), (Bgra{0, 0, 0, 0}));
}

TEST(IcoDecoder, TruncatedAndDamaged) {
    for (const auto& [name, file] : IcoFiles()) {
        SCOPED_TRACE(name);
        ExpectRobust(ImageFormat::kIco, file);
    }
}

// 32-bit images say their transparency in their alpha bytes, so their mask may be left out;
// any other image short of its mask, or a mask cut short, stays refused.
TEST(IcoDecoder, OnlyA32BitImageMayLeaveOutItsMask) {
    const Bytes colours = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 1, 1, 1, 40};
    Picture p = Decode(ImageFormat::kIco, MakeIco(IconDib(32, {}, colours, {})));
    EXPECT_EQ(Pixel(p, 0, 1), (Bgra{1, 2, 3, 10}));
    EXPECT_EQ(Pixel(p, 1, 0), (Bgra{1, 1, 1, 40}));
    p = Decode(ImageFormat::kIco, MakeIco(IconDib(32, {}, Bytes(16, 0), {})));
    EXPECT_EQ(Pixel(p, 1, 1), (Bgra{0, 0, 0, 255}));  // no alpha and no mask: opaque
    ExpectRobust(ImageFormat::kIco, MakeIco(IconDib(32, {}, colours, {})));

    // The first entry has 4 of its 8 mask bytes, and the second 12 of its 16 colour bytes. A
    // missing mask is allowed at 32 bits, but a partial one is not.
    const std::vector<std::pair<const char*, Bytes>> short_ones = {
        {"32 bits, half a mask", MakeIco(IconDib(32, {}, colours, Bytes(4, 0)))},
        {"32 bits, colour rows cut", MakeIco(IconDib(32, {}, Bytes(12, 0), {}))},
        {"24 bits without mask",
         MakeIco(IconDib(24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, {}))},
        {"4 bits without mask",
         MakeIco(IconDib(4, kTwoColours, {0x01, 0, 0, 0, 0x10, 0, 0, 0}, {}))},
    };
    for (const auto& [name, file] : short_ones) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(DecodeImage(ImageFormat::kIco, file.data(), file.size(), &p, &error));
        // Compares the whole message, so a refusal for some other reason does not pass for the
        // truncation expected here.
        EXPECT_EQ(error, "ICO: truncated icon data");
    }
}

// ---- TGA ----

Bytes TgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor,
                uint8_t map_type = 0, uint16_t map_first = 0, uint16_t map_count = 0,
                uint8_t map_bits = 0) {
    // The id length is 1, so in each case the decoder must skip the id before it reaches the
    // colour map or the pixels; without that, the data would be off by one byte.
    Bytes h = {1, map_type, type};  // one id byte follows the header
    Put16(&h, map_first);
    Put16(&h, map_count);
    h.push_back(map_bits);
    Put16(&h, 0);
    Put16(&h, 0);
    Put16(&h, width);
    Put16(&h, height);
    h.push_back(bits);
    h.push_back(descriptor);
    h.push_back('x');  // the id
    return h;
}

// Takes a by value and appends to that copy, so calls can be nested and the arguments of the
// caller stay unchanged.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<BmpCase> TgaCases() {
    return {
        {"type 2, 24-bit, bottom-left",
         Cat(TgaHeader(2, 2, 2, 24, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 32);
             EXPECT_FALSE(p.has_alpha);
             // Descriptor 0 puts the origin at the bottom left, so the first stored pixel appears
             // in the lower row. Unlike BMP, the 6-byte rows have no padding.
             EXPECT_EQ(Pixel(p, 0, 1), (Bgra{1, 2, 3, 255}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{10, 11, 12, 255}));
         }},
        {"type 2, 32-bit, top-left, alpha",
         Cat(TgaHeader(2, 2, 1, 32, 0x28), {1, 2, 3, 4, 5, 6, 7, 0}),
         [](const Picture& p) {
             // In 0x28 the bit 0x20 means top row first and the low four bits announce 8 alpha
             // bits. The next case has 0x20 alone, so its fourth byte must not be taken for alpha.
             EXPECT_TRUE(p.has_alpha);
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{1, 2, 3, 4}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{5, 6, 7, 0}));
         }},
        {"type 2, 32-bit, no alpha bits, zero alpha",
         Cat(TgaHeader(2, 1, 1, 32, 0x20), {1, 2, 3, 0}),
         [](const Picture& p) {
             EXPECT_FALSE(p.has_alpha);
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{1, 2, 3, 255}));
         }},
        {"type 2, 16-bit", Cat(TgaHeader(2, 1, 1, 16, 0x20), {0x1F, 0x7C}),
         [](const Picture& p) {
             // The word 0x7C1F has full red and full blue. Its top bit is clear, and the pixel
             // must be opaque all the same.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{255, 0, 255, 255}));
         }},
        {"type 1, map from entry 1",
         Cat(TgaHeader(1, 3, 1, 8, 0x20, 1, 1, 2, 24), {1, 2, 3, 4, 5, 6, 2, 1, 0}),
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 8);
             // The map holds 2 entries and begins at index 1, so the palette needs 3 for the
             // stored indexes to be used unchanged. Entry 0 is just a filler.
             ASSERT_EQ(p.palette.size(), 3u);
             EXPECT_EQ(p.palette[1], (ImageColor{3, 2, 1}));
             EXPECT_EQ(p.palette[2], (ImageColor{6, 5, 4}));
             EXPECT_EQ(p.frames[0].pixels, (Bytes{2, 1, 0}));
         }},
        {"type 3, grey, right-to-left", Cat(TgaHeader(3, 2, 1, 8, 0x30), {10, 20}),
         [](const Picture& p) {
             // Descriptor 0x30 adds the right-to-left bit 0x10, so the first stored value, 10,
             // lands in the right-hand column.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{20, 20, 20, 255}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{10, 10, 10, 255}));
         }},
        {"type 10, RLE 24-bit",
         Cat(TgaHeader(10, 3, 2, 24, 0x20),
             {0x81, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 1, 1, 1, 2, 2, 2}),
         [](const Picture& p) {
             // The packet 0x81 repeats one pixel twice: the low seven bits are the count minus
             // one. 0x03 then brings four separate pixels, one to finish the first row and three
             // for the second.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{1, 2, 3, 255}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{1, 2, 3, 255}));
             EXPECT_EQ(Pixel(p, 2, 0), (Bgra{4, 5, 6, 255}));  // packets cross rows
             EXPECT_EQ(Pixel(p, 0, 1), (Bgra{7, 8, 9, 255}));
             EXPECT_EQ(Pixel(p, 2, 1), (Bgra{2, 2, 2, 255}));
         }},
        {"type 9, RLE mapped",
         Cat(TgaHeader(9, 4, 1, 8, 0x20, 1, 0, 2, 24), {0, 0, 0, 9, 9, 9, 0x83, 1}),
         [](const Picture& p) {
             EXPECT_EQ(p.frames[0].pixels, (Bytes{1, 1, 1, 1}));
         }},
        {"type 11, RLE grey", Cat(TgaHeader(11, 2, 1, 8, 0x20), {0x01, 5, 6}),
         [](const Picture& p) {
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{6, 6, 6, 255}));
         }},
    };
}

TEST(TgaDecoder, TypesOriginAndAlpha) {
    for (const BmpCase& c : TgaCases()) {
        SCOPED_TRACE(c.name);
        c.check(Decode(ImageFormat::kTga, c.file));
    }
}

TEST(TgaDecoder, TruncatedAndDamaged) {
    for (const BmpCase& c : TgaCases()) {
        SCOPED_TRACE(c.name);
        ExpectRobust(ImageFormat::kTga, c.file);
    }
}

// ---- PCX ----

Bytes PcxHeader(uint8_t bits, uint8_t planes, uint16_t width, uint16_t height, uint16_t line_bytes,
                const Bytes& palette16 = {}) {
    Bytes h = {0x0A, 5, 1, bits};
    Put16(&h, 0);
    Put16(&h, 0);
    // PCX stores the last column and row instead of the size, so width and height must be at least
    // 1; a 0 would wrap to 65535.
    Put16(&h, width - 1);
    Put16(&h, height - 1);
    Put16(&h, 72);
    Put16(&h, 72);
    Bytes pal = palette16;
    // The 16-colour palette always takes 48 bytes in the header. A shorter list is filled with
    // zeros, so the fields after it keep their offsets.
    pal.resize(48, 0);
    h.insert(h.end(), pal.begin(), pal.end());
    h.push_back(0);
    h.push_back(planes);
    Put16(&h, line_bytes);
    Put16(&h, 1);
    h.resize(128, 0);
    return h;
}

std::vector<BmpCase> PcxCases() {
    // The 256-colour palette comes after the pixels, introduced by the byte 0x0C. Entry i is {i,
    // 7, 255 - i}, so entry 9 is {9, 7, 246} and swapped channels would show.
    Bytes palette256 = {0x0C};
    for (int i = 0; i < 256; ++i)
        palette256.insert(palette256.end(),
                          {static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i)});
    return {
        {"8-bit with palette",
         Cat(Cat(PcxHeader(8, 1, 3, 2, 4), {0xC3, 9, 0, 1, 2, 3, 4}), palette256),
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 8);
             EXPECT_EQ(p.palette.size(), 256u);
             EXPECT_EQ(p.palette[9], (ImageColor{9, 7, 246}));
             // A line is stored as 4 bytes for 3 pixels. 0xC3 repeats the 9 three times, and the
             // following 0 and the final 4 are line padding that must not reach the picture.
             EXPECT_EQ(p.frames[0].pixels, (Bytes{9, 9, 9, 1, 2, 3}));
         }},
        {"24-bit planes", Cat(PcxHeader(8, 3, 2, 1, 2), {10, 11, 20, 21, 0xC2, 30}),
         [](const Picture& p) {
             EXPECT_EQ(p.bits, 32);
             // A row holds its red bytes, then green, then blue. 0xC2 repeats 30 for both blue
             // samples, so the pixels are RGB 10, 20, 30 and 11, 21, 30.
             EXPECT_EQ(Pixel(p, 0, 0), (Bgra{30, 20, 10, 255}));
             EXPECT_EQ(Pixel(p, 1, 0), (Bgra{30, 21, 11, 255}));
         }},
        {"1-bit mono", Cat(PcxHeader(1, 1, 3, 1, 2), {0xA0, 0}),
         [](const Picture& p) {
             // The header palette is all zeros here, yet the picture must be black and white, so
             // mono images do not take their colours from it.
             EXPECT_EQ(p.palette, (std::vector<ImageColor>{{0, 0, 0}, {255, 255, 255}}));
             EXPECT_EQ(p.frames[0].pixels, (Bytes{1, 0, 1}));
         }},
        {"4 planes of 1 bit",
         Cat(PcxHeader(1, 4, 2, 1, 2, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}),
             {0x80, 0, 0x40, 0, 0xC1, 0xC0, 0, 0, 0}),
         [](const Picture& p) {
             // The first plane supplies the lowest bit. The left pixel is set in planes 0 and 2,
             // giving 1 + 4 = 5, and the right one in planes 1 and 2, giving 2 + 4 = 6. A literal
             // 0xC0 would look like a run marker, so it is written as a run of one, 0xC1 0xC0.
             EXPECT_EQ(p.frames[0].pixels, (Bytes{5, 6}));
             EXPECT_EQ(p.palette[5], (ImageColor{5, 5, 5}));
         }},
    };
}

TEST(PcxDecoder, DepthsAndPlanes) {
    for (const BmpCase& c : PcxCases()) {
        SCOPED_TRACE(c.name);
        c.check(Decode(ImageFormat::kPcx, c.file));
    }
}

TEST(PcxDecoder, TruncatedAndDamaged) {
    for (const BmpCase& c : PcxCases()) {
        SCOPED_TRACE(c.name);
        ExpectRobust(ImageFormat::kPcx, c.file);
    }
}

// ---- WBMP ----

TEST(WbmpDecoder, BlackAndWhiteRows) {
    // After two zero bytes come the width 10 and the height 2. A row takes two bytes, and the
    // second byte 0b01000000 sets pixel 8 + 1 = 9.
    const Bytes file = {0, 0, 10, 2, 0b10000000, 0b01000000, 0xFF, 0xFF};
    const Picture p = Decode(ImageFormat::kWbmp, file);
    EXPECT_EQ(p.width, 10u);
    EXPECT_EQ(p.height, 2u);
    EXPECT_EQ(p.palette, (std::vector<ImageColor>{{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(Index(p, 0, 0), 1);
    EXPECT_EQ(Index(p, 1, 0), 0);
    EXPECT_EQ(Index(p, 9, 0), 1);
    EXPECT_EQ(Index(p, 5, 1), 1);
    ExpectRobust(ImageFormat::kWbmp, file);
    const Bytes multibyte = {0, 0, 0x81, 0x00, 1, 0, 0, 0, 0, 0, 0,
                             0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0};
    // Sizes are stored seven bits per byte, with the top bit meaning that more follows: 0x81, 0x00
    // is 1 * 128 + 0 = 128.
    EXPECT_EQ(Decode(ImageFormat::kWbmp, multibyte).width, 128u);
    const Bytes type1 = {1, 0, 1, 1, 0};
    Picture q;
    std::string error;
    EXPECT_FALSE(DecodeImage(ImageFormat::kWbmp, type1.data(), type1.size(), &q, &error));
}

// ---- JPEG 2000 ----

TEST(Jpeg2000Decoder, CodeStreamAndBoxFormat) {
    Bytes rgb, rgba;
    for (int i = 0; i < 16; ++i) {
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i * 10), 100, static_cast<uint8_t>(255 - i)});
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i), 2, 3, static_cast<uint8_t>(i * 16)});
    }
    Picture p = Decode(ImageFormat::kJpeg2000, fixtures::EncodeJpeg2000(false, 4, 4, 3, rgb));
    EXPECT_EQ(p.width, 4u);
    EXPECT_FALSE(p.has_alpha);
    // Pixel (1, 2) is number 2 * 4 + 1 = 9, so red is 90 and blue 255 - 9 = 246. There is no
    // tolerance, so the fixture has to encode without loss.
    EXPECT_EQ(Pixel(p, 1, 2), (Bgra{255 - 9, 100, 90, 255}));
    p = Decode(ImageFormat::kJpeg2000, fixtures::EncodeJpeg2000(true, 4, 4, 4, rgba));
    EXPECT_TRUE(p.has_alpha);
    // The last pixel is number 15, with red 15 and alpha 15 * 16 = 240.
    EXPECT_EQ(Pixel(p, 3, 3), (Bgra{3, 2, 15, 240}));
}

TEST(Jpeg2000Decoder, TruncatedAndDamaged) {
    ExpectRobust(ImageFormat::kJpeg2000, fixtures::EncodeJpeg2000(false, 2, 2, 1, {1, 2, 3, 4}));
    ExpectRobust(ImageFormat::kJpeg2000,
                 fixtures::EncodeJpeg2000(true, 2, 1, 3, {1, 2, 3, 4, 5, 6}));
}

// ---- MNG ----

TEST(MngDecoder, FramesWithDelays) {
    const Bytes red = {255, 0, 0, 255, 0, 0}, blue = {0, 0, 255, 0, 0, 255};
    const Picture p = Decode(ImageFormat::kMng, fixtures::MakeMng(2, 1, {red, blue}, 50));
    ASSERT_EQ(p.frames.size(), 2u);
    EXPECT_EQ(p.bits, 32);
    // Each frame is a single flat colour, so reading it by frame number shows both that the frames
    // stay apart and that RGB is turned into BGR.
    EXPECT_EQ(Pixel(p, 0, 0, 0), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(p, 1, 0, 1), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(p.frames[0].delay, 50u);
}

TEST(MngDecoder, TruncatedAndDamaged) {
    ExpectRobust(ImageFormat::kMng, fixtures::MakeMng(1, 1, {{1, 2, 3}}, 10));
}

// A FRAM chunk whose optional fields claim more than the chunk holds once made libmng size
// its sync-id list from a negative rest (a 4 GiB allocation); such layouts are refused.
TEST(MngDecoder, FramLayoutThatDoesNotAddUpIsRefused) {
    const Bytes file = {
        0x8a, 0x4d, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x1c, 0x4d, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xe5,
        0x83, 0x93, 0xa3, 0x00, 0x00, 0x00, 0x0a, 0x46, 0x52, 0x41, 0x4d, 0x41, 0x60, 0x64, 0x62,
        0x06, 0x00, 0x00, 0x0e, 0x00, 0x07, 0xd7, 0x6f, 0xe4, 0x78, 0x00, 0x00, 0x00, 0x00, 0x49,
        0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77,
        0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x61,
        0x65, 0x03, 0x00, 0x00, 0x20, 0x00, 0x10, 0xbb, 0xe5, 0xab, 0x0c, 0x00, 0x00, 0x00, 0x00,
        0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82, 0x00, 0x00, 0x00, 0x00, 0x4d, 0x45, 0x4e,
        0x44, 0x21, 0x20, 0xf7, 0xd5};
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodeImage(ImageFormat::kMng, file.data(), file.size(), &p, &error));
    // The message has to name the chunk, which shows that the file was refused for its FRAM layout
    // and not for something else in it.
    EXPECT_NE(error.find("FRAM"), std::string::npos) << error;
}

// ---- WMF ----

TEST(WmfDecoder, RendersAtItsOwnSize) {
    const Picture p =
        Decode(ImageFormat::kWmf, fixtures::MakeWmf(20, 10, {200, 10, 20}, 5, 2, 15, 8));
    EXPECT_EQ(p.bits, 32);
    EXPECT_EQ(p.width, 20u);
    EXPECT_EQ(p.height, 10u);
    EXPECT_EQ(Pixel(p, 10, 5), (Bgra{20, 10, 200, 255}));
    // The point lies outside the rectangle from (5, 2) to (15, 8). Only its difference from the
    // fill is checked; the background colour is left open.
    EXPECT_NE(Pixel(p, 1, 1), (Bgra{20, 10, 200, 255}));
}

// Playing a metafile costs more than its canvas, so a tiny file with a huge frame is refused
// rather than drawn for seconds.
TEST(WmfDecoder, HugeFrameIsRefused) {
    // Two shapes, because one bound would not cover both: 8 x 23304 is only 186432 pixels, far
    // fewer than 1024 x 1024, while the square has a much shorter longest side.
    for (auto [w, h] : {std::pair{8, 23304}, std::pair{1024, 1024}}) {
        const Bytes file = fixtures::MakeWmf(w, h, {1, 2, 3}, 0, 0, 4, 4);
        Picture p;
        std::string error;
        EXPECT_FALSE(DecodeImage(ImageFormat::kWmf, file.data(), file.size(), &p, &error));
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
}

TEST(WmfDecoder, TruncatedAndDamaged) {
    ExpectRobust(ImageFormat::kWmf, fixtures::MakeWmf(8, 8, {1, 2, 3}, 1, 1, 6, 6));
}

// ---- All formats ----

TEST(DecodeImage, EmptyInputAndWrongFormatFailWithAReason) {
    const Bytes png = fixtures::EncodePng({1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0}}});
    // Relies on the formats being numbered from 0 without gaps up to kJpeg2000. One added after it
    // would not be visited until this bound is moved.
    for (int f = 0; f <= static_cast<int>(ImageFormat::kJpeg2000); ++f) {
        const auto format = static_cast<ImageFormat>(f);
        SCOPED_TRACE(ImageFormatName(format));
        Picture p;
        // A leftover value, so that the check for 0 below proves that a failed decode resets the
        // picture.
        p.width = 5;
        std::string error;
        EXPECT_FALSE(DecodeImage(format, nullptr, 0, &p, &error));
        EXPECT_EQ(p.width, 0u);
        EXPECT_FALSE(error.empty());
        // A valid PNG must be refused under the other formats, so the decoder has to follow the
        // format it is given and not detect the real one from the data.
        if (format != ImageFormat::kPng) {
            EXPECT_FALSE(DecodeImage(format, png.data(), png.size(), &p, &error));
        }
    }
}

}  // namespace
}  // namespace platform
