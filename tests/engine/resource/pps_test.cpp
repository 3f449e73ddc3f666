/*
 * Checks the run-length decoders, the ".pps" parser, the release of images, the interleaving of
 * planes and the global palette. Most parse tests take a well-formed 2 x 2 file from Encoded,
 * change a few fields, turn it into bytes with Build and hand these to ParsePps through a Parsed,
 * whose destructor releases the image. Expected holds the pixels for a frame kind, so one set of
 * answers serves the different encodings. Two tests redirect the log into a local vector and must
 * reset the sink before that vector is destroyed.
 */
#include "engine/resource/pps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_log.h"
#include "engine/resource/global_palette.h"
#include "tests/engine/resource/pps_builder.h"

namespace {

using engine_test::Bytes;
using engine_test::PpsFile;
using engine_test::PpsFrame;
using engine_test::Zlib;

// The buffer is filled with 0xEE and then cut to the length the decoder returns. A decoder that
// counts bytes it did not write therefore shows up as 0xEE in the comparison.
Bytes Rle8(const Bytes& in, size_t capacity) {
    Bytes out(capacity, 0xEE);
    out.resize(DecodeRle8(in.data(), out.data(), in.size(), capacity));
    return out;
}

// Works like Rle8. The capacity is still in bytes here, although the commands count pixels of
// three bytes.
Bytes Rle24(const Bytes& in, size_t capacity) {
    Bytes out(capacity, 0xEE);
    out.resize(DecodeRle24(in.data(), out.data(), in.size(), capacity));
    return out;
}

Bytes Repeat(uint8_t v, size_t n) {
    return Bytes(n, v);
}

// Yields 1, 2, 3 and so on, so a byte that is skipped, doubled or moved breaks the comparison.
// Values wrap after 255, which the lengths used here do not reach.
Bytes Count(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(i + 1);
    }
    return out;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The low two bits of a command byte are the op and the upper six are n. Ops 0 and 2 repeat one
// value, ops 1 and 3 copy literals. Ops 2 and 3 read a further byte h and make the count h * 64 +
// n: 06 02 09 has op 2 and n 1, so it gives 2 * 64 + 1 = 129 nines. Input that ends early or a
// full buffer stops the decoder, which returns what it has written so far.
TEST(PpsRunLength, EightBitStreams) {
    struct Case {
        const char* what;
        Bytes in;
        size_t capacity;
        Bytes out;
    } cases[] = {
        {"op 0, n 3", {0x0c, 0x07}, 16, Repeat(7, 3)},
        {"op 2, h 2, n 1", {0x06, 0x02, 0x09}, 200, Repeat(9, 129)},
        {"op 3, h 1, n 1", Join({0x07, 0x01}, Count(65)), 100, Count(65)},
        {"op 1, n 2", {0x09, 0xa1, 0xa2}, 16, {0xa1, 0xa2}},
        {"two commands", {0x08, 0x05, 0x05, 0x33}, 16, {0x05, 0x05, 0x33}},
        {"run cut at capacity", {0x0c, 0x07}, 2, Repeat(7, 2)},
        {"literal cut at capacity", {0x0d, 1, 2, 3}, 2, {1, 2}},
        {"run without its value", {0x0c}, 16, {}},
        {"long run without its count", {0x06}, 16, {}},
        {"literal past the plane", {0x11, 1, 2}, 16, {1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rle8(c.in, c.capacity), c.out) << c.what;
    }
}

// The commands are those of the 8-bit decoder, but the counts are in pixels of three bytes: 07 01
// announces 65 pixels, which is 195 bytes. A pixel is not split. A capacity of 8 takes two pixels
// and leaves two bytes unused, and a literal of three pixels with 7 bytes behind it gives two
// pixels.
TEST(PpsRunLength, TwentyFourBitStreams) {
    struct Case {
        const char* what;
        Bytes in;
        size_t capacity;
        Bytes out;
    } cases[] = {
        {"op 0, n 2", {0x08, 0x11, 0x22, 0x33}, 16, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33}},
        {"op 1, n 2", Join({0x09}, Count(6)), 16, Count(6)},
        {"op 2, h 1, n 0",
         {0x02, 0x01, 1, 2, 3},
         64 * 3,
         [] {
             Bytes b;
             for (int i = 0; i < 64; ++i)
                 b.insert(b.end(), {1, 2, 3});
             return b;
         }()},
        {"op 3, h 1, n 1", Join({0x07, 0x01}, Count(195)), 195, Count(195)},
        {"whole pixels only", {0x0c, 4, 5, 6}, 8, {4, 5, 6, 4, 5, 6}},
        {"run with a short pixel", {0x08, 1, 2}, 16, {}},
        {"literal past the plane", Join({0x0d}, Count(7)), 16, Count(6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rle24(c.in, c.capacity), c.out) << c.what;
    }
}

// The four frame kinds of a 2 x 2 image and what they decode to.
enum class Kind { kIndex, kIndexAlpha, kColour, kColourAlpha };

// These three planes are the source of the stored data in Encoded. Expected spells out the decoded
// result by hand, so a change here needs the same change there.
const Bytes kIndexes = {0, 1, 2, 3};
const Bytes kAlphas = {10, 20, 30, 40};
const Bytes kColours = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Indexed pixels come out as one byte, or as index and alpha in turn. Colour pixels come out as
// four bytes in either case, with 255 as the alpha when the file has none. The four kinds
// therefore decode to 4, 8, 16 and 16 bytes.
Bytes Expected(Kind kind) {
    switch (kind) {
        case Kind::kIndex:
            return kIndexes;
        case Kind::kIndexAlpha:
            return {0, 10, 1, 20, 2, 30, 3, 40};
        case Kind::kColour:
            return {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
        case Kind::kColourAlpha:
            return {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 10, 11, 12, 40};
    }
    return {};
}

// Encoding 7 stands for 6 with a zlib colour plane.
PpsFile Encoded(Kind kind, int encoding) {
    bool indexed = kind == Kind::kIndex || kind == Kind::kIndexAlpha;
    bool alpha = kind == Kind::kIndexAlpha || kind == Kind::kColourAlpha;
    PpsFile file;
    file.encoding = static_cast<uint8_t>(encoding == 7 ? 6 : encoding);
    file.width = 2;
    file.height = 2;
    // 0x4 announces a palette inside the file, 0x8 an alpha channel and 0x1 a valid key. Without
    // 0x1 the key set below would not survive the parse of an indexed image.
    file.flags = (indexed ? 0x4 : 0) | (alpha ? 0x8 : 0) | 0x1;
    if (indexed) {
        file.palette_count = 4;
        file.palette = Count(12);
    }
    file.key = 3;
    PpsFrame frame;
    // The frame has flags of its own, with other values than the file's: 0x1 for indexes, 0x4 for
    // alpha and 0x20 for the zlib colour plane under encoding 6.
    frame.flags =
        static_cast<uint16_t>((indexed ? 0x1 : 0) | (alpha ? 0x4 : 0) | (encoding == 7 ? 0x20 : 0));
    frame.decoded_length = static_cast<uint32_t>(Expected(kind).size());
    file.decoded_size = frame.decoded_length;
    const Bytes& colour = indexed ? kIndexes : kColours;
    // The command byte is 0x11: op 1, n 4. A unit is one byte for indexes and three for colours,
    // so the same command covers 4 or 12 bytes.
    Bytes rle = Join({static_cast<uint8_t>((4 << 2) | 1)}, colour);  // one literal of 4 units
    Bytes alpha_rle = Join({static_cast<uint8_t>((4 << 2) | 1)}, kAlphas);
    // An encoding without a case, such as 2 or 9, leaves both planes empty. The tests for those
    // encodings rely on that or fill the plane themselves.
    switch (encoding) {
        case 1:
            // Encoding 1 stores the pixels as they will be decoded, alpha already mixed in, so the
            // alpha plane stays empty.
            frame.colour = Expected(kind);
            break;
        case 3:
            frame.colour = rle;
            frame.alpha = alpha ? alpha_rle : Bytes{};
            break;
        case 4:
        case 6:
            frame.colour = rle;
            frame.alpha = alpha ? Zlib(kAlphas) : Bytes{};
            break;
        case 5:
        case 7:
            frame.colour = Zlib(colour);
            frame.alpha = alpha ? Zlib(kAlphas) : Bytes{};
            break;
    }
    file.frames.push_back(frame);
    return file;
}

// Runs one parse and owns the image for the length of a test. The id and key are set beforehand to
// values that no test file holds, which shows whether the parser kept or replaced them.
struct Parsed {
    uint32_t result = 0;
    ImageData image{};
    Parsed(const Bytes& bytes) : Parsed(bytes.data(), bytes.size()) {}
    Parsed(const uint8_t* data, size_t length) {
        image.id = 77;
        image.key = 0xff00ff;
        result = ParsePps(data, length, &image);
    }
    ~Parsed() { FreeImageData(&image); }
    // Copies size bytes out of the image, so the result can be compared as a whole and a wrong
    // size fails too.
    Bytes Pixels() const { return Bytes(image.pixels, image.pixels + image.size); }
};

TEST(PpsParse, EveryEncodingOfEveryFrameKind) {
    const Kind kinds[] = {Kind::kIndex, Kind::kIndexAlpha, Kind::kColour, Kind::kColourAlpha};
    for (Kind kind : kinds) {
        for (int encoding : {1, 3, 4, 5, 6, 7}) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << static_cast<int>(kind) << " encoding " << encoding);
            Parsed p(Encoded(kind, encoding).Build());
            // An ASSERT, because the pixel and palette checks below make no sense after a failed
            // parse. The result of a good parse is the size of the decoded pixels in bytes.
            ASSERT_EQ(p.result, Expected(kind).size());
            EXPECT_EQ(p.Pixels(), Expected(kind));
            EXPECT_EQ(p.image.id, 77);
            EXPECT_EQ(p.image.width, 2);
            EXPECT_EQ(p.image.height, 2);
            EXPECT_EQ(p.image.frames, 1);
            // The key 0xff00ff set by Parsed has been replaced by the file's 3, while the id above
            // is still the caller's 77.
            EXPECT_EQ(p.image.key, 3u);
            if (kind == Kind::kIndex || kind == Kind::kIndexAlpha) {
                EXPECT_EQ(p.image.palette_count, 4);
                EXPECT_EQ(Bytes(p.image.palette, p.image.palette + 12), Count(12));
                // The rest of the 256-entry table is zero, so any index byte stays inside it.
                EXPECT_EQ(Bytes(p.image.palette + 12, p.image.palette + kPaletteBytes),
                          Bytes(kPaletteBytes - 12, 0));
            } else {
                EXPECT_EQ(p.image.palette, nullptr);
            }
        }
    }
}

TEST(PpsParse, HeaderFieldsKeyDelaysHotSpot) {
    PpsFile file = Encoded(Kind::kIndex, 3);
    // This drops 0x4, so Build writes the 32-byte name in place of the twelve colour bytes that
    // Encoded put in.
    file.flags = 0x2 | 0x10 | 0x20;  // global palette, no valid key
    file.palette_name = "table";
    file.palette_count = 16;
    file.hot_spot = 0x00100020;
    file.frames[0].duration = 120;
    PpsFrame second = file.frames[0];
    second.duration = 80;
    file.frames.push_back(second);
    // Two frames of four index bytes.
    file.decoded_size = 8;
    Parsed p(file.Build());
    ASSERT_EQ(p.result, 8u);
    EXPECT_EQ(p.image.key, 256u);  // no palette index can match
    EXPECT_EQ(p.image.frames, 2);
    EXPECT_EQ(p.image.flags, 0x32u);
    ASSERT_NE(p.image.delays, nullptr);
    EXPECT_EQ(p.image.delays[0], 120u);
    EXPECT_EQ(p.image.delays[1], 80u);
    // The upper half of the stored 32-bit value comes first: 0x00100020 gives 0x10 and then 0x20.
    EXPECT_EQ(p.image.hot_spot[0], 0x0010);
    EXPECT_EQ(p.image.hot_spot[1], 0x0020);
    // With a global palette the image carries the palette's name in the palette field, not
    // colours. The count is still the 16 from the header.
    EXPECT_STREQ(reinterpret_cast<const char*>(p.image.palette), "table");
    EXPECT_EQ(p.image.palette_count, 16);
    EXPECT_EQ(p.Pixels(), Join(kIndexes, kIndexes));

    file.flags |= 0x1;  // a valid key stays
    Parsed keyed(file.Build());
    EXPECT_EQ(keyed.image.key, 3u);
}

// Three refusals run on the same image: a wrong first letter, no data, and a length of 2 that
// cannot hold the magic. The checks after them prove that none of the three touched it.
TEST(PpsParse, NoMagicLeavesTheImageAlone) {
    Bytes bytes = Encoded(Kind::kColour, 1).Build();
    bytes[0] = 'P';
    ImageData image{};
    image.id = 5;
    image.key = 0xff00ff;
    EXPECT_EQ(ParsePps(bytes.data(), bytes.size(), &image), 0u);
    EXPECT_EQ(ParsePps(nullptr, 10, &image), 0u);
    EXPECT_EQ(ParsePps(bytes.data(), 2, &image), 0u);
    EXPECT_EQ(image.id, 5);
    EXPECT_EQ(image.key, 0xff00ffu);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.delays, nullptr);
    EXPECT_EQ(image.size, 0u);
}

// Every prefix of a well-formed file is a failed parse that allocates nothing it keeps and
// reads nothing past the prefix (ASan watches a heap copy of exactly that length).
TEST(PpsParse, EveryTruncationFails) {
    std::vector<Bytes> files;
    for (Kind kind : {Kind::kIndex, Kind::kIndexAlpha, Kind::kColour, Kind::kColourAlpha}) {
        for (int encoding : {1, 3, 4, 5, 6, 7}) {
            files.push_back(Encoded(kind, encoding).Build());
        }
    }
    // The loops above cover files with their own palette or none. This one adds a palette name,
    // delays and the hot spot after the last frame, so cuts inside those parts are tried too.
    PpsFile named = Encoded(Kind::kIndex, 3);
    named.flags = 0x2 | 0x10 | 0x20;
    named.palette_name = "p";
    named.palette_count = 4;
    files.push_back(named.Build());

    std::vector<std::string> lines;
    // Static, so that the lambda can reach it without a capture.
    static std::vector<std::string>* sink_lines = nullptr;
    sink_lines = &lines;
    SetLogSink([](const std::string& line) { sink_lines->push_back(line); });
    for (const Bytes& bytes : files) {
        // The loop stops one byte short of the full file, since the complete file must parse.
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::vector<uint8_t>* copy = new std::vector<uint8_t>(bytes.begin(), bytes.begin() + n);
            Parsed p(copy->data(), copy->size());
            EXPECT_EQ(p.result, 0u) << "prefix " << n << " of " << bytes.size();
            EXPECT_EQ(p.image.pixels, nullptr);
            EXPECT_EQ(p.image.palette, nullptr);
            EXPECT_EQ(p.image.delays, nullptr);
            EXPECT_EQ(p.image.id, 77);
            // The input goes before p does. A failed parse leaves no pointer into it, as the three
            // null checks have just shown.
            delete copy;
        }
        Parsed whole(bytes);
        // Shows that the failures above come from the cut and not from a file that was bad to
        // begin with.
        EXPECT_NE(whole.result, 0u);
    }
    // Reset before lines goes out of scope, because the sink writes through sink_lines.
    SetLogSink(nullptr);
    // Cut files are reported; a prefix shorter than the magic is no .pps at all.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("pps:结构加载错误"), std::string::npos) << line;
    }
}

TEST(PpsParse, SizesFromTheFileCannotOverrunTheBuffer) {
    struct Case {
        const char* what;
        PpsFile file;
        uint32_t size;  // the buffer the image must get
        Bytes pixels;   // its expected start
    };
    PpsFile small_size = Encoded(Kind::kColour, 3);
    // A 2 x 2 colour image needs 2 * 2 * 4 = 16 bytes, whatever the header says.
    small_size.decoded_size = 1;  // smaller than the image: the buffer still holds it
    PpsFile long_frame = Encoded(Kind::kIndex, 3);
    long_frame.frames[0].decoded_length = 1000;        // more than the buffer
    long_frame.frames[0].colour = {0x02, 0x7f, 0x09};  // a run of 8128 bytes
    PpsFile short_frame = Encoded(Kind::kIndex, 3);
    short_frame.frames[0].decoded_length = 2;  // the run is cut at the frame's length
    // The command asks for 64 nines. Two fit the decoded length, and the other two bytes of the
    // image stay zero.
    short_frame.frames[0].colour = {0x02, 0x01, 0x09};
    PpsFile raw_short = Encoded(Kind::kColour, 1);
    raw_short.frames[0].colour = {1, 2, 3};         // stored bytes fewer than the decoded length
    PpsFile none = Encoded(Kind::kColourAlpha, 2);  // encoding 2 leaves zeros
    PpsFile unknown = Encoded(Kind::kIndex, 9);
    // A valid run of three fives, so zeros in the result mean that the plane was not decoded under
    // an encoding the parser does not know.
    unknown.frames[0].colour = {0x0c, 0x05};
    PpsFile alpha_short = Encoded(Kind::kColourAlpha, 3);
    // Six bytes hold one whole pixel of four, so the first pixel is complete with its alpha and
    // the other twelve bytes stay zero.
    alpha_short.frames[0].decoded_length = 6;  // not even two whole pixels
    PpsFile extra_frames = Encoded(Kind::kIndex, 3);
    extra_frames.frames.push_back(extra_frames.frames[0]);
    extra_frames.frames.push_back(extra_frames.frames[0]);
    // Three frames of four bytes need 12, so here too the image's own dimensions win over the
    // announced size.
    extra_frames.decoded_size = 4;  // three frames announced in the count, one in the size
    PpsFile no_frames = Encoded(Kind::kIndex, 3);
    no_frames.frames.clear();
    // Even without a frame the image gets room for one, 2 * 2 index bytes, all zero.
    no_frames.decoded_size = 0;
    const Case cases[] = {
        {"decoded size too small",
         small_size,
         16,
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
        {"frame longer than the buffer", long_frame, 4, {9, 9, 9, 9}},
        {"frame shorter than its run", short_frame, 4, {9, 9, 0, 0}},
        {"raw frame stored short", raw_short, 16, Join({1, 2, 3}, Bytes(13, 0))},
        {"encoding 2", none, 16, Bytes(16, 0)},
        {"unknown encoding", unknown, 4, Bytes(4, 0)},
        {"decoded length below a pixel pair", alpha_short, 16, Join({1, 2, 3, 10}, Bytes(12, 0))},
        {"more frames than the size says", extra_frames, 12,
         Join(kIndexes, Join(kIndexes, kIndexes))},
        {"no frames", no_frames, 4, Bytes(4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(c.file.Build());
        ASSERT_EQ(p.result, c.size);
        EXPECT_EQ(p.image.size, c.size);
        EXPECT_EQ(p.Pixels(), c.pixels);
    }
}

TEST(PpsParse, RefusesWhatCannotBeRight) {
    std::vector<std::string> lines;
    static std::vector<std::string>* sink_lines = nullptr;
    sink_lines = &lines;
    SetLogSink([](const std::string& line) { sink_lines->push_back(line); });

    PpsFile huge = Encoded(Kind::kColour, 2);
    // One byte above 256 MiB. Nothing else in this file is wrong, so the refusal must come from
    // the size.
    huge.decoded_size = (256u << 20) + 1;
    EXPECT_EQ(Parsed(huge.Build()).result, 0u);
    PpsFile wide = Encoded(Kind::kColour, 2);
    wide.width = 65535;
    wide.height = 65535;  // 16 GiB of pixels
    EXPECT_EQ(Parsed(wide.Build()).result, 0u);
    PpsFile empty = Encoded(Kind::kColour, 2);
    empty.width = 0;
    // With both set to 0, neither the dimensions nor the header give the buffer a size.
    empty.decoded_size = 0;
    EXPECT_EQ(Parsed(empty.Build()).result, 0u);
    PpsFile missing_palette = Encoded(Kind::kIndex, 3);
    missing_palette.palette_count = 300;  // 900 bytes that are not there
    EXPECT_EQ(Parsed(missing_palette.Build()).result, 0u);

    // A broken zlib plane is logged and leaves zeros where it could not inflate.
    PpsFile broken = Encoded(Kind::kIndex, 5);
    // 78 9c is a correct zlib header, and ff ff starts a block of an invalid type, so the error
    // appears while inflating.
    broken.frames[0].colour = {0x78, 0x9c, 0xff, 0xff};
    // The refusals above may have logged lines of their own. Clearing them lets the count of 1
    // below stand for the broken plane.
    lines.clear();
    Parsed p(broken.Build());
    // A plane that does not inflate is no reason to refuse the file: the image keeps its full
    // size.
    EXPECT_EQ(p.result, 4u);
    EXPECT_EQ(p.Pixels(), Bytes(4, 0));
    // Reset before the ASSERT, which would leave the function at once and destroy lines with the
    // sink still pointing at it.
    SetLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("pps:帧数据解压错误"), std::string::npos);
}

TEST(PpsParse, OwnPaletteAboveTheTableIsCut) {
    PpsFile file = Encoded(Kind::kIndex, 3);
    file.palette_count = 300;
    // The file really holds 300 * 3 = 900 bytes. The frame starts behind all of them, not behind
    // the 256 entries that are kept.
    file.palette = Bytes(900, 0x44);
    Parsed p(file.Build());
    ASSERT_EQ(p.result, 4u);
    EXPECT_EQ(p.image.palette_count, 256);
    EXPECT_EQ(p.image.palette[kPaletteBytes - 1], 0x44);
}

TEST(PpsFree, BorrowedPaletteIsLeftAlone) {
    GlobalPalette global;
    uint8_t colours[6] = {1, 2, 3, 4, 5, 6};
    global.Set(colours, 2, "g");
    ImageData image{};
    // Both palette flags are set on purpose: the global one must win. The colours belong to the
    // GlobalPalette, so releasing them with the image would break it for later users.
    image.flags = kImageGlobalPalette | kImageOwnPalette;
    image.palette = const_cast<uint8_t*>(global.Colors());
    image.pixels = static_cast<uint8_t*>(std::malloc(4));
    image.delays = static_cast<uint32_t*>(std::malloc(8));
    image.size = 4;
    FreeImageData(&image);
    // Still readable and unchanged after the image has been released.
    EXPECT_EQ(global.Colors()[5], 6);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.flags, 0u);

    ImageData own{};
    own.flags = kImageOwnPalette;
    own.palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
    FreeImageData(&own);  // LSan reports it if it stays
    EXPECT_EQ(own.palette, nullptr);
    FreeImageData(nullptr);
}

// The fourth argument counts pixels. With 8, a pixel is one colour byte and its alpha, so two
// pixels fill 4 bytes. With 32 it is three colour bytes and the alpha, which fills 8.
TEST(PpsInterleave, Kinds) {
    const uint8_t colour[] = {1, 2, 3, 4, 5, 6};
    const uint8_t alpha[] = {7, 8};
    uint8_t out[8] = {};
    InterleavePlanes(colour, alpha, out, 2, 8);
    // The extra brackets keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 7, 2, 8}));
    InterleavePlanes(colour, alpha, out, 2, 32);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 2, 3, 7, 4, 5, 6, 8}));
}

TEST(GlobalPaletteTest, NearestIndex) {
    Bytes colours(8 * 3, 200);
    // The entries not set here stay at (200, 200, 200), far from the three that are. Entries 3 and
    // 7 differ in the first component alone, 10 and 14.
    colours[3 * 3] = 10, colours[3 * 3 + 1] = 20, colours[3 * 3 + 2] = 30;
    colours[7 * 3] = 14, colours[7 * 3 + 1] = 20, colours[7 * 3 + 2] = 30;
    colours[5 * 3] = 50, colours[5 * 3 + 1] = 60, colours[5 * 3 + 2] = 70;
    GlobalPalette palette;
    palette.Set(colours.data(), 8, "p");
    struct Case {
        uint32_t colour;
        int index;
    } cases[] = {
        {0x1e1400 | 12, 3},  // (12, 20, 30): entries 3 and 7 equally near, the lower wins
        {0x463c32, 5},       // exact match
        {0xc8c8c8, 0},       // exact match of the first of several equal entries
        {0x1e140e, 7},
    };
    // The colour holds its first component in the low byte: 0x463c32 is (50, 60, 70), which is
    // entry 5.
    for (const Case& c : cases) {
        EXPECT_EQ(palette.NearestIndex(c.colour), c.index) << std::hex << c.colour;
    }
    // Nothing nearer than 1,000,000: index 0, although entry 1 is nearer than entry 0.
    const uint8_t far[] = {255, 255, 255, 0, 0, 255};
    palette.Set(far, 2, "far");
    EXPECT_EQ(palette.NearestIndex(0x000000), 0);
    GlobalPalette empty;
    // An empty palette also answers 0, so the result alone does not tell a caller that an entry
    // exists.
    EXPECT_EQ(empty.NearestIndex(0x123456), 0);
}

TEST(GlobalPaletteTest, SetAndLoadQuad) {
    GlobalPalette palette;
    Bytes many(300 * 3, 9);
    // Set cuts the count to 256 and the name to 31 characters.
    palette.Set(many.data(), 300, "a-name-that-is-longer-than-31-bytes");
    EXPECT_EQ(palette.Count(), 256);
    EXPECT_EQ(palette.Name(), "a-name-that-is-longer-than-31-b");
    // A negative count ends up as 0, and a null name as an empty one.
    palette.Set(many.data(), -4, nullptr);
    EXPECT_EQ(palette.Count(), 0);
    EXPECT_EQ(palette.Name(), "");

    Bytes quad = engine_test::Quad("desk", 300, Bytes(900, 0x21));
    ASSERT_TRUE(palette.LoadQuad(quad.data(), quad.size()));
    EXPECT_EQ(palette.Count(), 256);
    EXPECT_EQ(palette.Name(), "desk");
    EXPECT_EQ(palette.Colors()[kPaletteBytes - 1], 0x21);

    // LoadQuad keeps a name that fills all 32 bytes without a closing zero, one character more
    // than Set allows.
    Bytes full_name = engine_test::Quad(std::string(32, 'n'), 1, {1, 2, 3});
    ASSERT_TRUE(palette.LoadQuad(full_name.data(), full_name.size()));
    EXPECT_EQ(palette.Name(), std::string(32, 'n'));
    // Byte 3 is the first of entry 1, which the "desk" palette before had set to 0x21.
    EXPECT_EQ(palette.Colors()[3], 0);  // entries past the count are cleared

    Bytes cut = engine_test::Quad("cut", 3, Bytes(8, 1));  // 9 colour bytes needed
    EXPECT_FALSE(palette.LoadQuad(cut.data(), cut.size()));
    // One byte short of the name and count, which take 32 + 2 = 34.
    EXPECT_FALSE(palette.LoadQuad(cut.data(), 33));
    EXPECT_FALSE(palette.LoadQuad(nullptr, 100));
    EXPECT_EQ(palette.Name(), std::string(32, 'n'));  // unchanged by the refusals
}

}  // namespace
