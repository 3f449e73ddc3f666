// The decoders held to a reference. Every row is a picture that the test writes itself with a
// writer that is not ours (Qt's QImageWriter where it writes the layout; libpng, libtiff and
// giflib directly for the layouts it cannot write; BMP layouts Qt cannot write byte by byte),
// decoded by platform/image and by a reference decoder: Qt's own readers, or for TIFF
// libtiff's TIFFReadRGBAImage. Both sides are compared pixel by pixel as RGBA; where the
// reference has no exact reading the row also (or only) holds the writer's input.
//
// Choices a format leaves open, and how the rows allow for them:
// - the colour of a see-through pixel (alpha 0) means nothing and is not compared;
// - a reference that gives premultiplied colours is compared with our colours premultiplied
//   its way (Qt's ICO reader; libtiff's RGBA read of RGB with alpha);
// - n-bit samples widened to 8 bits: we scale (31 -> 255), Qt shifts (31 -> 248), so 5- and
//   6-bit BMP rows allow 7; 16-bit samples cut to 8 bits (we) or rounded (Qt) allow 1;
// - JPEG: both sides run libjpeg, but the inverse transform and upsampling are the decoder's
//   choice, so JPEG rows allow a few levels.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include "platform/image/image.h"
#include "tests/platform/image/fixtures.h"

namespace platform {
namespace {

using fixtures::Bytes;
using fixtures::Put16;
using fixtures::Put32;
using fixtures::Rgb;

// One pixel with 8 bits a channel. Whether the colours are multiplied by alpha is not recorded
// here but in the Space of the Reference.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Pictures as shown: frames of width x height pixels, rows top-down.
struct Shown {
    uint32_t width = 0, height = 0;
    // Each frame is a whole picture of width * height pixels, so pixel (x, y) is at y * width + x.
    std::vector<std::vector<Rgba>> frames;
};

// How the reference's colours relate to alpha. The two premultiplied kinds are kept apart because
// each library's arithmetic has to be followed by its own formula in InSpace.
enum class Space { kStraight, kQtPremultiplied, kTiffPremultiplied };

// What a reference decoder gave, and the space in which our pixels must be compared with it.
struct Reference {
    Shown shown;
    Space space = Space::kStraight;
};

// ---- the two sides ----

std::optional<Shown> Ours(ImageFormat format, const Bytes& file, std::string* error) {
    // Turns both picture layouts of the decoder, palette indexes and 32-bit pixels, into plain
    // RGBA. When decoding fails the result is empty and `error` is left to explain it.
    Picture p;
    if (!DecodeImage(format, file.data(), file.size(), &p, error))
        return std::nullopt;
    Shown shown{p.width, p.height, {}};
    for (const ImageFrame& frame : p.frames) {
        std::vector<Rgba> pixels(static_cast<size_t>(p.width) * p.height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            Rgba& px = pixels[i];
            if (p.bits == 8) {
                const uint8_t index = frame.pixels[i];
                // An index outside the palette throws here instead of reading a wrong colour.
                const ImageColor c = p.palette.at(index);
                px = {c.red, c.green, c.blue, 255};
                // When the picture has an alpha plane it decides alone, and the transparent index
                // is not looked at. Without either, the pixel stays opaque.
                if (p.has_alpha)
                    px.a = frame.alpha[i];
                else if (index == p.transparent_index)
                    px.a = 0;
            } else {
                // The bytes lie in memory as blue, green, red, alpha, so red is taken from q[2].
                const uint8_t* q = &frame.pixels[i * 4];
                px = {q[2], q[1], q[0], q[3]};
                // A pixel that equals the transparent colour becomes see-through whatever alpha
                // byte it carries. All three channels must match.
                if (p.has_transparent_color && px.r == p.transparent_color.red &&
                    px.g == p.transparent_color.green && px.b == p.transparent_color.blue) {
                    px.a = 0;
                }
            }
        }
        shown.frames.push_back(std::move(pixels));
    }
    return shown;
}

// Copies the bytes, so the result does not depend on the life of `b`.
QByteArray ToQt(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

Bytes FromQt(const QByteArray& q) {
    return Bytes(q.begin(), q.end());
}

// Qt's reader of `format`; every frame of an animation (Qt composes GIF frames too).
std::optional<Reference> QtRead(const Bytes& file, const char* format) {
    // The reader works on the buffer and the buffer on this array, so both are declared before the
    // reader and outlive it.
    QByteArray data = ToQt(file);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    Reference ref;
    QImage image;
    // Reads frames until the reader has no more. The limit of 64 keeps an animation that goes on
    // giving frames from running forever.
    while (ref.shown.frames.size() < 64 && reader.read(&image)) {
        const bool premultiplied =
            image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
        // The first frame sets the size and the colour space for the whole reference; later frames
        // are converted to that space.
        if (ref.shown.frames.empty()) {
            ref.shown.width = static_cast<uint32_t>(image.width());
            ref.shown.height = static_cast<uint32_t>(image.height());
            ref.space = premultiplied ? Space::kQtPremultiplied : Space::kStraight;
        }
        // Keeps premultiplied colours premultiplied. Dividing by alpha and multiplying again would
        // add rounding errors that are not the reader's.
        const QImage argb = image.convertToFormat(ref.space == Space::kQtPremultiplied
                                                      ? QImage::Format_ARGB32_Premultiplied
                                                      : QImage::Format_ARGB32);
        std::vector<Rgba> pixels;
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb v = argb.pixel(x, y);
                pixels.push_back({static_cast<uint8_t>(qRed(v)), static_cast<uint8_t>(qGreen(v)),
                                  static_cast<uint8_t>(qBlue(v)), static_cast<uint8_t>(qAlpha(v))});
            }
        }
        ref.shown.frames.push_back(std::move(pixels));
        // A still format is done after one picture, so the reader is not asked for another.
        if (!reader.supportsAnimation())
            break;
    }
    // No frame at all means Qt could not read the file, which CheckRow reports as a failure.
    if (ref.shown.frames.empty())
        return std::nullopt;
    return ref;
}

// Makes the reference function for a table row. The lambda keeps only the pointer, so `format`
// must outlive it, as a string literal does. The function shares its name with the Qt namespace;
// Qt::Name still works because lookup before :: ignores functions.
std::function<std::optional<Reference>(const Bytes&)> Qt(const char* format) {
    return [format](const Bytes& file) { return QtRead(file, format); };
}

// libtiff's high-level read. Its colours with alpha are premultiplied for RGB (it
// premultiplies unassociated alpha, keeps associated as stored) and as stored for grey + alpha
// (it premultiplies neither): the row is compared in that space.
std::optional<Reference> TiffRead(const Bytes& file) {
    // libtiff is given a file name here, so the bytes go into a temporary file first.
    char name[] = "/tmp/pelo_tiff_ref_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        return std::nullopt;
    }
    close(fd);
    TIFF* tif = TIFFOpen(name, "r");
    // The name is removed as soon as the file is open. The open handle still reads the data, and
    // no later return can leave the file behind.
    unlink(name);
    if (tif == nullptr)
        return std::nullopt;
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0, extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // The defaulted getter gives a count of 0 when the tag is absent.
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    // `extra` points into memory owned by the TIFF handle, so its value is taken before TIFFClose.
    // The number -1 stands for no extra sample.
    const int alpha = extra_count > 0 ? extra[0] : -1;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // Asks for the top-left pixel first, however the file stores its rows; the plain call would
    // start at the bottom left. The last argument 0 means libtiff does not stop at the first
    // error.
    const int ok =
        TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok)
        return std::nullopt;
    Reference ref;
    // The inner braces make one empty frame, which the loop fills.
    ref.shown = {width, height, {{}}};
    for (uint32_t v : raster) {
        ref.shown.frames[0].push_back(
            {static_cast<uint8_t>(TIFFGetR(v)), static_cast<uint8_t>(TIFFGetG(v)),
             static_cast<uint8_t>(TIFFGetB(v)), static_cast<uint8_t>(TIFFGetA(v))});
    }
    // RGB with an extra sample and grey with associated alpha count as premultiplied. Grey with
    // unassociated alpha, and pictures without an extra sample, are compared straight.
    const bool premultiplied =
        alpha >= 0 && (photometric == PHOTOMETRIC_RGB || alpha == EXTRASAMPLE_ASSOCALPHA);
    ref.space = premultiplied ? Space::kTiffPremultiplied : Space::kStraight;
    return ref;
}

// Converts one of our straight pixels to the reference's space. The conversion goes this way
// because premultiplying loses detail: at alpha 0 all colours become 0 and could not be brought
// back.
Rgba InSpace(Rgba p, Space space) {
    if (space == Space::kQtPremultiplied) {
        // Uses Qt's own function so that the rounding is Qt's. Alpha passes through unchanged.
        const QRgb v = qPremultiply(qRgba(p.r, p.g, p.b, p.a));
        return {static_cast<uint8_t>(qRed(v)), static_cast<uint8_t>(qGreen(v)),
                static_cast<uint8_t>(qBlue(v)), p.a};
    }
    if (space == Space::kTiffPremultiplied) {
        // Divides by 255 with rounding to nearest. For 200 at alpha 128 it is (25600 + 127) / 255
        // = 100; at alpha 255 the colour stays as it is, and at alpha 0 it becomes 0.
        auto mul = [&](uint8_t c) { return static_cast<uint8_t>((c * p.a + 127) / 255); };
        return {mul(p.r), mul(p.g), mul(p.b), p.a};
    }
    return p;
}

// Every frame and pixel within `tolerance`, see-through pixels by their alpha alone.
void ExpectSame(const Shown& ours, const Shown& want, Space space, int tolerance,
                const char* what) {
    // Names the comparison in failure messages, since a row can be compared twice.
    SCOPED_TRACE(what);
    // These are assertions, not expectations: with different sizes or frame counts the loops below
    // would index past the end of our pixels.
    ASSERT_EQ(ours.width, want.width);
    ASSERT_EQ(ours.height, want.height);
    ASSERT_EQ(ours.frames.size(), want.frames.size());
    int wrong = 0;
    std::string first;
    for (size_t f = 0; f < want.frames.size(); ++f) {
        for (size_t i = 0; i < want.frames[f].size(); ++i) {
            // Only our side is converted; the reference is already in `space`.
            const Rgba a = InSpace(ours.frames[f][i], space), b = want.frames[f][i];
            // Both alphas must be exactly 0 for the colours to be ignored. A pair of 0 and 1 may
            // pass the alpha test under a tolerance of 1, but its colours are still compared.
            const bool both_clear = a.a == 0 && b.a == 0;
            // Works on int, so the difference of two bytes can be negative and does not wrap.
            auto off = [&](int x, int y) { return std::abs(x - y) > tolerance; };
            if (off(a.a, b.a) ||
                (!both_clear && (off(a.r, b.r) || off(a.g, b.g) || off(a.b, b.b)))) {
                // Counts every differing pixel but describes just the first four, which keeps the
                // message of a badly wrong picture short.
                if (wrong++ < 4) {
                    char line[120];
                    snprintf(line, sizeof line,
                             " frame %zu (%zu,%zu) ours %d,%d,%d,%d want %d,%d,%d,%d;", f,
                             i % want.width, i / want.width, a.r, a.g, a.b, a.a, b.r, b.g, b.b,
                             b.a);
                    first += line;
                }
            }
        }
    }
    // One expectation for the whole picture, so a bad decode gives one failure and not one for
    // each pixel.
    EXPECT_EQ(wrong, 0) << "pixels differ:" << first;
}

// ---- the pictures ----

// A sample of colours and alpha values (0, 255 and between) that no two neighbours share.
Rgba Sample(uint32_t x, uint32_t y) {
    // The alpha index moves by 1 to the right and by 2 downwards, modulo 7, so direct neighbours
    // get different values. Sample(0, 0) is 11, 5, 90, 255 and Sample(1, 0) is 64, 5, 127, 0.
    // Larger coordinates wrap at 256.
    static const uint8_t kAlpha[] = {255, 0, 128, 1, 254, 77, 200};
    return {static_cast<uint8_t>(x * 53 + 11), static_cast<uint8_t>(y * 71 + 5),
            static_cast<uint8_t>((x + y) * 37 + 90), kAlpha[(x + 2 * y) % 7]};
}

Shown SampleShown(uint32_t width, uint32_t height, bool alpha,
                  const std::function<Rgba(uint32_t, uint32_t)>& at = Sample) {
    // Builds the writer's input as the expected picture, in one frame. With `alpha` false every
    // pixel is made opaque, whatever `at` returns.
    Shown s{width, height, {{}}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            Rgba p = at(x, y);
            if (!alpha)
                p.a = 255;
            s.frames[0].push_back(p);
        }
    }
    return s;
}

QImage QtSample(QImage::Format format, uint32_t width = 5, uint32_t height = 4) {
    // Starts from straight ARGB so that the exact sample values are set before Qt converts them to
    // the wanted format.
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba p = Sample(x, y);
            image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgba(p.r, p.g, p.b, p.a));
        }
    }
    // The flags ask for the closest colour and no error diffusion when the target has few colours,
    // so the picture has no dither pattern.
    return image.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
}

Bytes QtWrite(const QImage& image, const char* format, int quality = -1) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The default of -1 leaves the writer's own quality setting in place.
    if (quality >= 0)
        writer.setQuality(quality);
    // A failed write is recorded but does not stop the function; it returns whatever was written,
    // and CheckRow stops at an empty file.
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return FromQt(data);
}

// PNG rows of samples, `channels` a pixel at `depth` bits (8 or 16), from `at`.
std::vector<Bytes> PngRows(uint32_t width, uint32_t height, int channels, int depth,
                           const std::function<std::vector<uint16_t>(uint32_t, uint32_t)>& at) {
    // `at` must return at least `channels` values for a pixel; further ones are ignored.
    std::vector<Bytes> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::vector<uint16_t> v = at(x, y);
            for (int c = 0; c < channels; ++c) {
                // PNG stores 16-bit samples high byte first, so 0x8041 becomes 80 41. At 8 bits
                // only the low byte is written.
                if (depth == 16)
                    rows[y].push_back(static_cast<uint8_t>(v[c] >> 8));
                rows[y].push_back(static_cast<uint8_t>(v[c]));
            }
        }
    }
    return rows;
}

// Packed rows of palette indexes at 1, 2 or 4 bits.
std::vector<Bytes> PackedRows(uint32_t width, uint32_t height, int depth,
                              const std::function<int(uint32_t, uint32_t)>& index) {
    // Rounds the row up to whole bytes: 5 pixels take 1 byte at 1 bit, 2 bytes at 2 bits and 3
    // bytes at 4 bits. The bytes start at zero because the loop ORs into them.
    std::vector<Bytes> rows(height, Bytes((width * depth + 7) / 8, 0));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const int bit = static_cast<int>(x) * depth;
            // The leftmost pixel takes the highest bits. At 2 bits, pixel 1 is shifted by 8 - 2 -
            // 2 = 4 and pixel 4 starts the second byte with a shift of 6. An index too large for
            // the depth would spill into its neighbour.
            rows[y][bit / 8] |= static_cast<uint8_t>(index(x, y) << (8 - depth - bit % 8));
        }
    }
    return rows;
}

// Fills in what every PNG row needs. Palette, transparency and interlacing keep their defaults
// until the caller sets them.
fixtures::PngInput Png(uint32_t width, uint32_t height, int color_type, int depth,
                       std::vector<Bytes> rows) {
    fixtures::PngInput in;
    in.width = width;
    in.height = height;
    in.color_type = color_type;
    in.depth = depth;
    in.rows = std::move(rows);
    return in;
}

std::vector<Rgb> Palette(int count) {
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i) {
        // The values wrap at 256. Since 41 is odd, red differs for each index up to 255, so a
        // wrong index always shows as a wrong colour. Entry 1 is 44, 237, 7.
        colours.push_back({static_cast<uint8_t>(i * 41 + 3), static_cast<uint8_t>(250 - i * 13),
                           static_cast<uint8_t>(i * i * 7)});
    }
    return colours;
}

// Gives the four-byte palette entries that go with an INFO header: blue, green, red and an unused
// byte. The 12-byte header takes three-byte entries instead.
Bytes Bgrx(const std::vector<Rgb>& colours) {
    Bytes out;
    for (const Rgb& c : colours)
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    return out;
}

// BMP pixel rows, bottom-up unless top_down, each pixel's bytes from `put`, padded to 4.
Bytes BmpRows(uint32_t width, uint32_t height, bool top_down,
              const std::function<void(Bytes*, uint32_t, uint32_t)>& put) {
    // `put` is called `width` times a row and may append any number of bytes, so a packed layout
    // can pass its number of bytes as the width.
    Bytes out;
    for (uint32_t row = 0; row < height; ++row) {
        // For four rows stored bottom-up, the first one written is y = 3. `put` gets the position
        // as shown in either case.
        const uint32_t y = top_down ? row : height - 1 - row;
        const size_t start = out.size();
        for (uint32_t x = 0; x < width; ++x)
            put(&out, x, y);
        // The padding is counted from the start of the row. Five 24-bit pixels make 15 bytes and
        // get 1 more; five 16-bit pixels make 10 and get 2.
        while ((out.size() - start) % 4)
            out.push_back(0);
    }
    return out;
}

int SampleIndex(uint32_t x, uint32_t y, int count) {
    // Gives indexes from 0 to count - 1, so `count` must be positive and fit the palette and bit
    // depth. With 4 colours, (2, 1) gives (6 + 5 + 2) % 4 = 1.
    return static_cast<int>((x * 3 + y * 5 + x * y) % static_cast<uint32_t>(count));
}

// RLE8 (or RLE4 with one index a pixel in each run), bottom-up, runs of equal indexes
// encoded and the rest in absolute runs.
Bytes RleRows(uint32_t width, uint32_t height, bool four,
              const std::function<int(uint32_t, uint32_t)>& index) {
    // Works through each row from the left, choosing an encoded or an absolute run at each step.
    // The run length is stored in one byte, so `width` must not be above 255.
    Bytes out;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = height - 1 - row;
        uint32_t x = 0;
        while (x < width) {
            uint32_t run = 1;
            while (x + run < width && index(x + run, y) == index(x, y))
                ++run;
            // An absolute run needs at least three pixels, because 0 followed by 0, 1 or 2 means
            // end of line, end of bitmap or a jump. One or two unequal pixels at the end of a row
            // are therefore written as runs of one.
            if (run >= 2 || width - x < 3) {
                out.push_back(static_cast<uint8_t>(run));
                const int v = index(x, y);
                // An RLE4 run alternates between the two nibbles of its value. Both hold the same
                // index, so 3 is written as 0x33.
                out.push_back(static_cast<uint8_t>(four ? (v << 4) | v : v));
                x += run;
                continue;
            }
            // At least three pixels are left here, so the count cannot turn into one of the escape
            // codes. Short blocks also put several absolute runs into a row.
            const uint32_t count = std::min<uint32_t>(width - x, four ? 4 : 3);
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(count));
            Bytes body;
            for (uint32_t i = 0; i < count; ++i) {
                const int v = index(x + i, y);
                // Two indexes share a byte, the first in the high nibble: 1, 2, 3, 4 become 12 34.
                // With three indexes the last low nibble stays 0.
                if (four && i % 2)
                    body.back() |= static_cast<uint8_t>(v);
                else
                    body.push_back(static_cast<uint8_t>(four ? v << 4 : v));
            }
            // Absolute runs are padded to an even number of bytes. Three RLE8 indexes get a zero
            // byte, which the count does not include.
            if (body.size() % 2)
                body.push_back(0);
            out.insert(out.end(), body.begin(), body.end());
            x += count;
        }
        // Marks the end of the line, which is written even when the row is full.
        out.insert(out.end(), {0, 0});
    }
    // Marks the end of the bitmap after the last row.
    out.insert(out.end(), {0, 1});
    return out;
}

Bytes Bmp32BitFields(uint32_t header, std::array<uint32_t, 4> masks) {
    // Finds the position of the mask's lowest set bit, 16 for 0x00FF0000. The test for a zero mask
    // is needed because the search would otherwise never find a bit.
    auto shift = [](uint32_t mask) {
        int s = 0;
        while (mask && !((mask >> s) & 1))
            ++s;
        return s;
    };
    // Compression 3 says that the masks give the layout. They lie inside the header, so it must
    // have at least 56 bytes to hold all four.
    return fixtures::MakeBmp(
        fixtures::InfoHeader(header, 5, 4, 32, 3, 0, masks), {},
        BmpRows(5, 4, false, [&](Bytes* out, uint32_t x, uint32_t y) {
            const Rgba p = Sample(x, y);
            Put32(out, (uint32_t{p.r} << shift(masks[0])) | (uint32_t{p.g} << shift(masks[1])) |
                           (uint32_t{p.b} << shift(masks[2])) | (uint32_t{p.a} << shift(masks[3])));
        }));
}

// The file of a Qt-written icon without its AND mask: header and colour rows only.
Bytes WithoutMask(Bytes ico) {
    // Bytes 18 to 21 of the file hold the offset of the first image, stored low byte first. The
    // function expects an icon with one image, stored as a bitmap and not as a PNG.
    const uint32_t offset = ico[18] | (ico[19] << 8) | (ico[20] << 16) | (ico[21] << 24);
    const uint8_t* dib = &ico[offset];
    const uint32_t header = dib[0] | (dib[1] << 8), width = dib[4] | (dib[5] << 8);
    // An icon's bitmap header counts the colour rows and the mask rows together, so the picture
    // has half that height: 8 means 4.
    const uint32_t height = (dib[8] | (dib[9] << 8)) / 2;
    // Rows of 32-bit pixels need no padding. For 5 x 4 pixels and a 40-byte header the image is 40
    // + 80 = 120 bytes.
    const uint32_t size = header + width * 4 * height;
    ico.resize(offset + size);
    // The directory entry must give the new size, or it would point past the end of the file. The
    // upper two bytes are set to 0, so the image must be smaller than 65536 bytes.
    ico[14] = size & 0xFF;
    ico[15] = (size >> 8) & 0xFF;
    ico[16] = ico[17] = 0;
    return ico;
}

std::vector<uint16_t> TiffSamples(uint32_t width, uint32_t height,
                                  const std::function<std::vector<uint16_t>(Rgba)>& of) {
    // Joins the values that `of` makes from each sample pixel, interleaved and top-down. It must
    // return exactly as many values as the picture has samples a pixel, or later pixels would
    // shift.
    std::vector<uint16_t> out;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::vector<uint16_t> v = of(Sample(x, y));
            out.insert(out.end(), v.begin(), v.end());
        }
    }
    return out;
}

// Describes a 5 x 4 picture, the size that the SampleShown expectations of the TIFF rows use. Bit
// depth, compression, planes and row order stay at their defaults for the caller to change.
fixtures::TiffInput Tiff(int per_pixel, int photometric, int extra,
                         const std::function<std::vector<uint16_t>(Rgba)>& of) {
    fixtures::TiffInput in;
    in.width = 5;
    in.height = 4;
    in.per_pixel = per_pixel;
    in.photometric = photometric;
    in.extra = extra;
    in.samples = TiffSamples(5, 4, of);
    return in;
}

uint16_t Premultiply(uint8_t c, uint8_t a) {
    // The same rounding as the TIFF branch of InSpace, so what is stored matches what is compared.
    // For 91 at alpha 128 it gives 11775 / 255 = 46, where cutting off would give 45.
    return static_cast<uint16_t>((c * a + 127) / 255);
}

// A GIF of four frames over a 6 x 5 screen, as giflib writes it: a frame with a transparent
// index restored to the previous picture, then one cleared to the background and drawn over.
// The cleared area is never shown: browsers and we make it see-through, Qt paints it opaque
// white (the unit tests hold ours).
Bytes Animation() {
    const std::vector<Rgb> global = Palette(8);
    // Covers the whole screen and stays in place (disposal 1), so the later frames have a full
    // picture beneath them. The delays differ from frame to frame, but Shown does not hold them
    // and they are not compared.
    fixtures::GifFrame a{0, 0, 6, 5, {}, {}, -1, 1, 10};
    for (uint32_t i = 0; i < 30; ++i)
        a.indexes.push_back(static_cast<uint8_t>(SampleIndex(i % 6, i / 6, 8)));
    // Index 7 is transparent, so three of the six pixels show the first frame. Disposal 3 takes
    // the frame away again before the next one is drawn.
    fixtures::GifFrame b{1, 1, 3, 2, {7, 7, 2, 3, 7, 4}, {}, 7, 3, 20};
    // Disposal 2 clears columns 2 to 3 of rows 2 to 3 after this frame.
    fixtures::GifFrame c{2, 2, 2, 2, {5, 6, 6, 5}, {}, -1, 2, 30};
    // Covers columns 2 to 4 of rows 1 to 3 without transparency, so it hides the whole cleared
    // area. Moving or shrinking it would let the two decoders differ there.
    fixtures::GifFrame d{2, 1, 3, 3, {1, 2, 3, 4, 5, 6, 0, 1, 2}, {}, -1, 1, 40};
    return fixtures::EncodeGif(6, 5, global, 0, {a, b, c, d});
}

// ---- the table ----

struct Row {
    // Shown with each failure of the row. The table fills the members by position, so their order
    // here must match the entries in Rows.
    const char* name;
    ImageFormat format;
    std::function<Bytes()> file;
    // The reference decoder, given the row's file (or reference_file when the row has one);
    // null where no reference reads the layout.
    std::function<std::optional<Reference>(const Bytes&)> reference;
    // Largest difference allowed in a channel against the reference. The comparison with
    // `expected` does not use it.
    int tolerance = 0;
    // Another file that shows the same picture, for a layout that our decoder reads but the
    // reference is not given. When null, both sides get the same file.
    std::function<Bytes()> reference_file;
    // The writer's input where the reference cannot give the exact pixels: compared straight
    // and exactly.
    std::function<Shown()> expected;
};

// Lists the layouts. An entry stops after the last member it needs; the rest are then null or 0,
// which means an exact comparison with the reference alone. The files are made only when CheckRow
// calls the lambdas.
std::vector<Row> Rows() {
    using fixtures::EncodePng;
    // As constants with known values, these can be used in the lambdas below without a capture. A
    // size known only at run time would have to be captured.
    const uint32_t w = 5, h = 4;
    // Captured by value where it is used, because the lambdas run after this function has
    // returned.
    auto rgba8 = [](uint32_t x, uint32_t y) {
        const Rgba p = Sample(x, y);
        return std::vector<uint16_t>{p.r, p.g, p.b, p.a};
    };
    auto wide = [](uint32_t x, uint32_t y) {  // 16-bit samples with low bytes of their own
        const Rgba p = Sample(x, y);
        // Multiplying by 257 repeats the byte in both halves. At (1, 0) red is 64 * 257 + 1 =
        // 0x4041, so the high byte is still 64 but the low byte differs.
        return std::vector<uint16_t>{
            static_cast<uint16_t>(p.r * 257 + x), static_cast<uint16_t>(p.g * 250 + y * 3),
            static_cast<uint16_t>(p.b << 8), static_cast<uint16_t>(p.a * 257)};
    };
    return {
        // PNG: Qt's writer for its own formats, libpng for the rest.
        {"PNG Qt ARGB32", ImageFormat::kPng,
         [] { return QtWrite(QtSample(QImage::Format_ARGB32), "png"); }, Qt("png")},
        {"PNG Qt RGB32", ImageFormat::kPng,
         [] { return QtWrite(QtSample(QImage::Format_RGB32), "png"); }, Qt("png")},
        {"PNG Qt indexed with alpha", ImageFormat::kPng,
         [] { return QtWrite(QtSample(QImage::Format_Indexed8), "png"); }, Qt("png")},
        {"PNG Qt grey 8", ImageFormat::kPng,
         [] { return QtWrite(QtSample(QImage::Format_Grayscale8), "png"); }, Qt("png")},
        // 16 bits: cut (we) or rounded (Qt).
        {"PNG Qt grey 16", ImageFormat::kPng,
         [] { return QtWrite(QtSample(QImage::Format_Grayscale16), "png"); }, Qt("png"), 1},
        {"PNG Qt RGBA 16", ImageFormat::kPng,
         [] { return QtWrite(QtSample(QImage::Format_RGBA64), "png"); }, Qt("png"), 1},
        {"PNG palette 1 bit", ImageFormat::kPng,
         [] {
             // Five pixels use five bits of the single byte in each row, so a reader must stop at
             // the width and not at the end of the byte.
             fixtures::PngInput in = Png(
                 w, h, PNG_COLOR_TYPE_PALETTE, 1,
                 PackedRows(w, h, 1, [](uint32_t x, uint32_t y) { return SampleIndex(x, y, 2); }));
             in.palette = Palette(2);
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG palette 2 bits", ImageFormat::kPng,
         [] {
             // Five pixels cross into a second byte, of which six bits are unused.
             fixtures::PngInput in = Png(
                 w, h, PNG_COLOR_TYPE_PALETTE, 2,
                 PackedRows(w, h, 2, [](uint32_t x, uint32_t y) { return SampleIndex(x, y, 4); }));
             in.palette = Palette(4);
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG palette 4 bits with tRNS", ImageFormat::kPng,
         [] {
             // Eleven colours are fewer than the sixteen that 4 bits allow; the indexes stay below
             // 11 to match.
             fixtures::PngInput in = Png(
                 w, h, PNG_COLOR_TYPE_PALETTE, 4,
                 PackedRows(w, h, 4, [](uint32_t x, uint32_t y) { return SampleIndex(x, y, 11); }));
             in.palette = Palette(11);
             // Covers the first four entries with clear, partial and full alpha. PNG takes the
             // entries past the end of the list as opaque.
             in.trns_alpha = {255, 0, 128, 7};
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG palette 8 bits, one clear entry", ImageFormat::kPng,
         [] {
             fixtures::PngInput in = Png(
                 w, h, PNG_COLOR_TYPE_PALETTE, 8, PngRows(w, h, 1, 8, [](uint32_t x, uint32_t y) {
                     return std::vector<uint16_t>{static_cast<uint16_t>(SampleIndex(x, y, 20))};
                 }));
             in.palette = Palette(20);
             // Only entry 2 is see-through and none is partly so. Ours accepts this as an alpha
             // plane or as a transparent index.
             in.trns_alpha = {255, 255, 0};
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG grey 2 bits", ImageFormat::kPng,
         [] {
             // The four levels widen to 0, 85, 170 and 255.
             return EncodePng(Png(
                 w, h, PNG_COLOR_TYPE_GRAY, 2,
                 PackedRows(w, h, 2, [](uint32_t x, uint32_t y) { return SampleIndex(x, y, 4); })));
         },
         Qt("png")},
        {"PNG grey 4 bits with key", ImageFormat::kPng,
         [] {
             fixtures::PngInput in = Png(
                 w, h, PNG_COLOR_TYPE_GRAY, 4,
                 PackedRows(w, h, 4, [](uint32_t x, uint32_t y) { return SampleIndex(x, y, 16); }));
             // The key is compared with the 4-bit sample, not with the widened grey of 5 * 17 =
             // 85.
             in.trns_gray = 5;
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG grey 8 with key", ImageFormat::kPng,
         [] {
             fixtures::PngInput in = Png(
                 w, h, PNG_COLOR_TYPE_GRAY, 8, PngRows(w, h, 1, 8, [](uint32_t x, uint32_t y) {
                     // The samples are 0, 60, 120 and 180, so the key of 120 matches exactly one
                     // of the levels.
                     return std::vector<uint16_t>{static_cast<uint16_t>(SampleIndex(x, y, 4) * 60)};
                 }));
             in.trns_gray = 120;
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG grey + alpha 8", ImageFormat::kPng,
         [] {
             return EncodePng(Png(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8,
                                  PngRows(w, h, 2, 8, [](uint32_t x, uint32_t y) {
                                      const Rgba p = Sample(x, y);
                                      // Red serves as the grey value, and alpha takes its full
                                      // range of samples.
                                      return std::vector<uint16_t>{p.r, p.a};
                                  })));
         },
         Qt("png")},
        {"PNG grey + alpha 16", ImageFormat::kPng,
         [wide] {
             return EncodePng(Png(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 16,
                                  PngRows(w, h, 2, 16, [wide](uint32_t x, uint32_t y) {
                                      const auto v = wide(x, y);
                                      // Takes the red and alpha samples, whose low bytes are not
                                      // zero, so reducing to 8 bits has something to drop.
                                      return std::vector<uint16_t>{v[0], v[3]};
                                  })));
         },
         Qt("png"), 1},
        {"PNG RGB 8 with key", ImageFormat::kPng,
         [] {
             fixtures::PngInput in =
                 Png(w, h, PNG_COLOR_TYPE_RGB, 8, PngRows(w, h, 3, 8, [](uint32_t x, uint32_t y) {
                         // Repeats four colours over the picture so that the key matches several
                         // pixels: columns 1 and 3 of rows 0 and 2.
                         const Rgba p = Sample(x % 2, y % 2);
                         return std::vector<uint16_t>{p.r, p.g, p.b};
                     }));
             // The key is the colour at (1, 0), which is 64, 5, 127. Its alpha is not used.
             const Rgba key = Sample(1, 0);
             in.trns_rgb[0] = key.r;
             in.trns_rgb[1] = key.g;
             in.trns_rgb[2] = key.b;
             return EncodePng(in);
         },
         Qt("png")},
        {"PNG RGBA 16", ImageFormat::kPng,
         [wide] {
             return EncodePng(Png(w, h, PNG_COLOR_TYPE_RGBA, 16, PngRows(w, h, 4, 16, wide)));
         },
         Qt("png"), 1},
        {"PNG RGBA interlaced", ImageFormat::kPng,
         [rgba8] {
             // Adam7 works in blocks of 8 x 8, and one pass starts at row 4, so the usual height
             // of 4 would leave it empty. At 11 x 9 all seven passes have pixels, and the blocks
             // at the right and bottom are incomplete.
             fixtures::PngInput in =
                 Png(11, 9, PNG_COLOR_TYPE_RGBA, 8, PngRows(11, 9, 4, 8, rgba8));
             in.interlace = true;
             return EncodePng(in);
         },
         Qt("png")},
        // A 16-bit key matches on all 16 bits; pixels that share only its high bytes stay
        // opaque. Qt has no reading of it: the expected pixels are the writer's.
        {"PNG grey 16 with 16-bit key", ImageFormat::kPng,
         [] {
             fixtures::PngInput in =
                 Png(4, 1, PNG_COLOR_TYPE_GRAY, 16, PngRows(4, 1, 1, 16, [](uint32_t x, uint32_t) {
                         // The key itself, its nearest neighbour, another value with the same high
                         // byte, and one unrelated value.
                         return std::vector<uint16_t>{static_cast<uint16_t>(
                             std::vector<int>{0x8040, 0x8041, 0x80FF, 0x1234}[x])};
                     }));
             in.trns_gray = 0x8040;
             return EncodePng(in);
         },
         nullptr, 0, nullptr,
         [] {
             // The grey is the high byte of the sample. The first three pixels look alike, and
             // only the exact match has alpha 0.
             return Shown{4,
                          1,
                          {{{0x80, 0x80, 0x80, 0},
                            {0x80, 0x80, 0x80, 255},
                            {0x80, 0x80, 0x80, 255},
                            {0x12, 0x12, 0x12, 255}}}};
         }},
        {"PNG RGB 16 with 16-bit key", ImageFormat::kPng,
         [] {
             fixtures::PngInput in =
                 Png(3, 1, PNG_COLOR_TYPE_RGB, 16, PngRows(3, 1, 3, 16, [](uint32_t x, uint32_t) {
                         // Only blue changes, from 0x3000 to 0x3002, and only in its low byte.
                         // Comparing after the cut to 8 bits would make all three pixels
                         // see-through.
                         return std::vector<uint16_t>{0x1000, 0x2000,
                                                      static_cast<uint16_t>(0x3000 + x)};
                     }));
             in.trns_rgb[0] = 0x1000;
             in.trns_rgb[1] = 0x2000;
             in.trns_rgb[2] = 0x3001;
             return EncodePng(in);
         },
         nullptr, 0, nullptr,
         [] {
             // The middle pixel alone matches the key in all three channels.
             return Shown{
                 3, 1, {{{0x10, 0x20, 0x30, 255}, {0x10, 0x20, 0x30, 0}, {0x10, 0x20, 0x30, 255}}}};
         }},

        // JPEG: Qt's writer; decoders may differ by a few levels (see the top).
        {"JPEG Qt RGB", ImageFormat::kJpeg,
         [] { return QtWrite(QtSample(QImage::Format_RGB32, 19, 13), "jpeg", 90); }, Qt("jpeg"), 3},
        {"JPEG Qt grey", ImageFormat::kJpeg,
         [] { return QtWrite(QtSample(QImage::Format_Grayscale8, 19, 13), "jpeg", 90); },
         Qt("jpeg"), 3},

        // BMP: Qt writes 1, 8 and 24 bits; the other layouts are written byte by byte.
        {"BMP Qt 24 bits", ImageFormat::kBmp,
         [] { return QtWrite(QtSample(QImage::Format_RGB32), "bmp"); }, Qt("bmp")},
        {"BMP Qt 8 bits", ImageFormat::kBmp,
         [] { return QtWrite(QtSample(QImage::Format_Indexed8), "bmp"); }, Qt("bmp")},
        {"BMP Qt 1 bit", ImageFormat::kBmp,
         [] { return QtWrite(QtSample(QImage::Format_Mono), "bmp"); }, Qt("bmp")},
        {"BMP V5 32-bit bit fields with alpha", ImageFormat::kBmp,
         [] {
             // Alpha is in the top byte of each value, so the file holds blue, green, red, alpha.
             return Bmp32BitFields(124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
         },
         Qt("bmp")},
        {"BMP V4 32-bit bit fields with alpha, RGBA order", ImageFormat::kBmp,
         [] {
             // Red is in the top byte, so the file holds alpha, blue, green, red. A reader that
             // assumes the usual order instead of using the masks gets this wrong.
             return Bmp32BitFields(108, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF});
         },
         Qt("bmp")},
        {"BMP V4 32-bit bit fields without alpha", ImageFormat::kBmp,
         [] {
             // An alpha mask of 0 declares that the file has no alpha channel.
             return Bmp32BitFields(108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0});
         },
         Qt("bmp")},
        {"BMP INFO 32-bit masks after the header", ImageFormat::kBmp,
         [] {
             // A 40-byte header has no room for masks, so they follow it. Appending them to `dib`
             // lets MakeBmp count them, and the pixels start at 14 + 40 + 12 = 66.
             Bytes dib = fixtures::InfoHeader(40, w, h, 32, 3);
             for (uint32_t m : {0x000000FFu, 0x0000FF00u, 0x00FF0000u})
                 Put32(&dib, m);
             return fixtures::MakeBmp(dib, {},
                                      BmpRows(w, h, false, [](Bytes* out, uint32_t x, uint32_t y) {
                                          const Rgba p = Sample(x, y);
                                          // The masks put red in the lowest byte, so it comes
                                          // first in the file, the reverse of the usual BMP order.
                                          out->insert(out->end(), {p.r, p.g, p.b, 0});
                                      }));
         },
         Qt("bmp")},
        // 5 and 6 bits: widened by scaling (we) or shifting (Qt).
        {"BMP V4 16-bit 565", ImageFormat::kBmp,
         [] {
             return fixtures::MakeBmp(
                 fixtures::InfoHeader(108, w, h, 16, 3, 0, {0xF800, 0x07E0, 0x001F, 0}), {},
                 BmpRows(w, h, false, [](Bytes* out, uint32_t x, uint32_t y) {
                     const Rgba p = Sample(x, y);
                     // Red takes the top 5 bits, green the middle 6 and blue the low 5. The colour
                     // 64, 5, 127 becomes 8, 1, 15 and is written as 0x402F.
                     Put16(out, ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
                 }));
         },
         Qt("bmp"), 7},
        {"BMP INFO 16-bit 555", ImageFormat::kBmp,
         [] {
             // Compression 0 at 16 bits has no masks and means five bits a channel with the top
             // bit unused.
             return fixtures::MakeBmp(
                 fixtures::InfoHeader(40, w, h, 16, 0), {},
                 BmpRows(w, h, false, [](Bytes* out, uint32_t x, uint32_t y) {
                     const Rgba p = Sample(x, y);
                     // The colour 64, 5, 127 becomes 8, 0, 15 and is written as 0x200F.
                     Put16(out, ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3));
                 }));
         },
         Qt("bmp"), 7},
        // One alpha bit: Qt shifts it to 128, so the expected pixels are the writer's.
        {"BMP V5 16-bit 1555 with alpha", ImageFormat::kBmp,
         [] {
             return fixtures::MakeBmp(
                 fixtures::InfoHeader(124, 2, 2, 16, 3, 0, {0x7C00, 0x03E0, 0x001F, 0x8000}), {},
                 BmpRows(2, 2, false, [](Bytes* out, uint32_t x, uint32_t y) {
                     // Listed as shown, top row first; BmpRows asks for the bottom row first. The
                     // values are opaque blue, clear green, opaque red and clear white, with alpha
                     // in the top bit.
                     Put16(out, std::array<uint32_t, 4>{0x801F, 0x03E0, 0xFC00, 0x7FFF}[y * 2 + x]);
                 }));
         },
         nullptr, 0, nullptr,
         [] {
             // A set alpha bit must widen to the full 255. The two clear pixels are compared by
             // alpha alone.
             return Shown{
                 2, 2, {{{0, 0, 255, 255}, {0, 255, 0, 0}, {255, 0, 0, 255}, {255, 255, 255, 0}}}};
         }},
        {"BMP top-down 24 bits", ImageFormat::kBmp,
         [] {
             // The negative height and the `true` given to BmpRows belong together; changing one
             // alone would turn the picture upside down.
             return fixtures::MakeBmp(fixtures::InfoHeader(40, w, -static_cast<int32_t>(h), 24, 0),
                                      {},
                                      BmpRows(w, h, true, [](Bytes* out, uint32_t x, uint32_t y) {
                                          const Rgba p = Sample(x, y);
                                          out->insert(out->end(), {p.b, p.g, p.r});
                                      }));
         },
         Qt("bmp")},
        {"BMP 12-byte header, 24 bits", ImageFormat::kBmp,
         [] {
             // The short header is followed directly by the pixels, at byte 14 + 12 = 26.
             return fixtures::MakeBmp(fixtures::CoreHeader(w, h, 24), {},
                                      BmpRows(w, h, false, [](Bytes* out, uint32_t x, uint32_t y) {
                                          const Rgba p = Sample(x, y);
                                          out->insert(out->end(), {p.b, p.g, p.r});
                                      }));
         },
         Qt("bmp")},
        {"BMP 12-byte header, 8 bits", ImageFormat::kBmp,
         [] {
             // This header has no colour count, so all 256 entries must be present, at three bytes
             // each. The pixels then start at 14 + 12 + 768 = 794.
             Bytes palette;
             for (const Rgb& c : Palette(256))
                 palette.insert(palette.end(), {c.b, c.g, c.r});
             return fixtures::MakeBmp(
                 fixtures::CoreHeader(w, h, 8), palette,
                 BmpRows(w, h, false, [](Bytes* out, uint32_t x, uint32_t y) {
                     out->push_back(static_cast<uint8_t>(SampleIndex(x, y, 256)));
                 }));
         },
         Qt("bmp")},
        {"BMP 4 bits, short palette", ImageFormat::kBmp,
         [] {
             // The header's count of 6 says that fewer than sixteen entries follow. A reader that
             // skipped a full palette would miss the start of the pixels.
             return fixtures::MakeBmp(
                 fixtures::InfoHeader(40, w, h, 4, 0, 6), Bgrx(Palette(6)),
                 BmpRows((w + 1) / 2, h, false, [](Bytes* out, uint32_t x, uint32_t y) {
                     // Here x counts bytes, three for five pixels, and each holds two indexes with
                     // the left one on top. The last byte has pixel 4 in its high nibble and 0 in
                     // the low one, as there is no pixel 5.
                     out->push_back(
                         static_cast<uint8_t>((SampleIndex(2 * x, y, 6) << 4) |
                                              (2 * x + 1 < w ? SampleIndex(2 * x + 1, y, 6) : 0)));
                 }));
         },
         Qt("bmp")},
        {"BMP RLE8", ImageFormat::kBmp,
         [] {
             // The four equal columns at the right make runs, and the varied ones at the left make
             // absolute blocks. The top row is 0, 3, 6, 9, 0, 3, 3, 3, 3 and is written as 00 03
             // 00 03 06 00, then 00 03 09 00 03 00, then 03 03 and the end of line.
             return fixtures::MakeBmp(fixtures::InfoHeader(40, 9, h, 8, 1, 12), Bgrx(Palette(12)),
                                      RleRows(9, h, false, [](uint32_t x, uint32_t y) {
                                          return x >= 5 ? 3 : SampleIndex(x, y, 12);
                                      }));
         },
         Qt("bmp")},
        {"BMP RLE4", ImageFormat::kBmp,
         [] {
             // The same picture in nibbles. Its top row becomes 00 04 03 69, then 00 04 03 33,
             // then a run of one, 01 33, and the end of line.
             return fixtures::MakeBmp(fixtures::InfoHeader(40, 9, h, 4, 2, 12), Bgrx(Palette(12)),
                                      RleRows(9, h, true, [](uint32_t x, uint32_t y) {
                                          return x >= 5 ? 3 : SampleIndex(x, y, 12);
                                      }));
         },
         Qt("bmp")},

        // GIF through giflib.
        {"GIF one frame", ImageFormat::kGif,
         [] {
             // One opaque frame that fills the screen and uses the global table of 16 colours.
             fixtures::GifFrame f{0, 0, 5, 4, {}, {}, -1, 0, 0};
             for (uint32_t i = 0; i < 20; ++i)
                 f.indexes.push_back(static_cast<uint8_t>(SampleIndex(i % 5, i / 5, 16)));
             return fixtures::EncodeGif(5, 4, Palette(16), 0, {f});
         },
         Qt("gif")},
        {"GIF interlaced, transparent index", ImageFormat::kGif,
         [] {
             fixtures::GifFrame f{0, 0, 5, 11, {}, {}, 2, 0, 0};
             // The indexes below are still given top-down; EncodeGif puts them in pass order. With
             // 11 rows each of the four passes has at least one.
             f.interlace = true;
             for (uint32_t i = 0; i < 55; ++i)
                 f.indexes.push_back(static_cast<uint8_t>(SampleIndex(i % 5, i / 5, 4)));
             return fixtures::EncodeGif(5, 11, Palette(4), 0, {f});
         },
         Qt("gif")},
        {"GIF local colour table", ImageFormat::kGif,
         [] {
             fixtures::GifFrame f{0, 0, 5, 4, {}, Palette(8), -1, 0, 0};
             for (uint32_t i = 0; i < 20; ++i)
                 f.indexes.push_back(static_cast<uint8_t>(SampleIndex(i % 5, i / 5, 8)));
             // The global table is left empty, so the frame's own colours are the only ones in the
             // file.
             return fixtures::EncodeGif(5, 4, {}, 0, {f});
         },
         Qt("gif")},
        {"GIF frames with disposal", ImageFormat::kGif, Animation, Qt("gif")},
        // The picture data is whole; only the trailer byte is missing.
        {"GIF without its trailer", ImageFormat::kGif,
         [] {
             // The trailer is the last byte that EncodeGif writes. The row gives Qt the complete
             // animation, so our reading of the cut file must still yield all four frames.
             Bytes b = Animation();
             b.pop_back();
             return b;
         },
         Qt("gif"), 0, Animation},

        // ICO: Qt writes 32-bit images with an AND mask.
        {"ICO Qt 32 bits", ImageFormat::kIco,
         [] { return QtWrite(QtSample(QImage::Format_ARGB32), "ico"); }, Qt("ico")},
        {"ICO Qt opaque", ImageFormat::kIco,
         [] { return QtWrite(QtSample(QImage::Format_RGB32), "ico"); }, Qt("ico")},
        // 32 bits take their transparency from the alpha channel: the mask may be left out.
        {"ICO 32 bits without AND mask", ImageFormat::kIco,
         [] { return WithoutMask(QtWrite(QtSample(QImage::Format_ARGB32), "ico")); }, Qt("ico"), 0,
         [] { return QtWrite(QtSample(QImage::Format_ARGB32), "ico"); }},

        // TIFF through libtiff, held to TIFFReadRGBAImage in the space it gives (see TiffRead).
        {"TIFF RGB", ImageFormat::kTiff,
         [] {
             // The plain case: interleaved, uncompressed RGB, stored in strips of two rows.
             return fixtures::EncodeTiff(Tiff(3, PHOTOMETRIC_RGB, -1, [](Rgba p) {
                 return std::vector<uint16_t>{p.r, p.g, p.b};
             }));
         },
         TiffRead},
        {"TIFF RGB LZW, bottom-up rows", ImageFormat::kTiff,
         [] {
             fixtures::TiffInput in = Tiff(3, PHOTOMETRIC_RGB, -1, [](Rgba p) {
                 return std::vector<uint16_t>{p.r, p.g, p.b};
             });
             in.compression = COMPRESSION_LZW;
             // The rows are stored from the bottom with a matching orientation tag. Both decoders
             // must turn them round for the pictures to agree.
             in.rows_bottom_up = true;
             return fixtures::EncodeTiff(in);
         },
         TiffRead},
        {"TIFF grey", ImageFormat::kTiff,
         [] {
             // Green serves as the grey value, with 0 as black.
             return fixtures::EncodeTiff(Tiff(1, PHOTOMETRIC_MINISBLACK, -1,
                                              [](Rgba p) { return std::vector<uint16_t>{p.g}; }));
         },
         TiffRead},
        // Unassociated alpha: libtiff's read premultiplies, so the exact colours are the
        // writer's.
        {"TIFF RGBA unassociated", ImageFormat::kTiff,
         [] {
             return fixtures::EncodeTiff(
                 Tiff(4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, [](Rgba p) {
                     // Stores the colours as they are, even where alpha is 0. The row is compared
                     // twice, premultiplied against libtiff and straight against the samples.
                     return std::vector<uint16_t>{p.r, p.g, p.b, p.a};
                 }));
         },
         TiffRead, 0, nullptr, [] { return SampleShown(5, 4, true); }},
        {"TIFF RGBA unassociated, planes, deflate", ImageFormat::kTiff,
         [] {
             fixtures::TiffInput in = Tiff(4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, [](Rgba p) {
                 return std::vector<uint16_t>{p.r, p.g, p.b, p.a};
             });
             // Each of the four channels is stored on its own, in two strips of two rows, so a
             // reader has to gather a pixel from four places.
             in.separate = true;
             in.compression = COMPRESSION_ADOBE_DEFLATE;
             return fixtures::EncodeTiff(in);
         },
         TiffRead, 0, nullptr, [] { return SampleShown(5, 4, true); }},
        {"TIFF RGBA unassociated 16", ImageFormat::kTiff,
         [] {
             fixtures::TiffInput in = Tiff(4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, [](Rgba p) {
                 // Both bytes of each sample are equal, so 200 becomes 0xC8C8. Its high byte is
                 // exactly 200, which allows an exact comparison with the 8-bit samples.
                 return std::vector<uint16_t>{
                     static_cast<uint16_t>(p.r * 257), static_cast<uint16_t>(p.g * 257),
                     static_cast<uint16_t>(p.b * 257), static_cast<uint16_t>(p.a * 257)};
             });
             in.bits = 16;
             return fixtures::EncodeTiff(in);
         },
         TiffRead, 0, nullptr, [] { return SampleShown(5, 4, true); }},
        {"TIFF RGBA associated", ImageFormat::kTiff,
         [] {
             return fixtures::EncodeTiff(
                 Tiff(4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, [](Rgba p) {
                     // The colours are multiplied before they are stored. There is no comparison
                     // with the original samples, because low alphas cannot keep them: at alpha 1
                     // a colour is stored as 0 or 1.
                     return std::vector<uint16_t>{Premultiply(p.r, p.a), Premultiply(p.g, p.a),
                                                  Premultiply(p.b, p.a), p.a};
                 }));
         },
         TiffRead},
        {"TIFF grey + alpha unassociated", ImageFormat::kTiff,
         [] {
             return fixtures::EncodeTiff(
                 Tiff(2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, [](Rgba p) {
                     // TiffRead marks this combination as straight, so the grey values are
                     // compared without multiplying ours.
                     return std::vector<uint16_t>{p.g, p.a};
                 }));
         },
         TiffRead},
        {"TIFF grey + alpha associated", ImageFormat::kTiff,
         [] {
             return fixtures::EncodeTiff(
                 Tiff(2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_ASSOCALPHA, [](Rgba p) {
                     // Unlike the row before, the grey is stored multiplied, and TiffRead has our
                     // side multiplied before comparing.
                     return std::vector<uint16_t>{Premultiply(p.g, p.a), p.a};
                 }));
         },
         TiffRead},
    };
}

// Makes the file, decodes it with our decoder and compares the result with whatever the row
// supplies: the reference, the writer's input or both. A failed assertion leaves this function
// only, so the remaining rows still run.
void CheckRow(const Row& row) {
    SCOPED_TRACE(row.name);
    const Bytes file = row.file();
    // An empty file means the writer failed, which is reported as such and not as a decoding
    // error.
    ASSERT_FALSE(file.empty());
    std::string error;
    const std::optional<Shown> ours = Ours(row.format, file, &error);
    ASSERT_TRUE(ours) << error;
    if (row.reference) {
        const std::optional<Reference> ref =
            row.reference(row.reference_file ? row.reference_file() : file);
        // A reference that fails is a failure of the row. A layout it cannot read must have a null
        // reference or a file of its own for it.
        ASSERT_TRUE(ref) << "the reference cannot read it";
        ExpectSame(*ours, ref->shown, ref->space, row.tolerance, "against the reference");
    }
    // Runs after the reference comparison and not instead of it, with no tolerance. A row with
    // neither would check only that decoding succeeds.
    if (row.expected)
        ExpectSame(*ours, row.expected(), Space::kStraight, 0, "against the writer's input");
}

// A single test covers the whole table; the trace set in CheckRow tells which row a failure
// belongs to. An exception thrown by an encoder would end the loop.
TEST(ImageReference, EveryLayoutDecodesAsTheReferenceDoes) {
    for (const Row& row : Rows())
        CheckRow(row);
}

}  // namespace
}  // namespace platform
