/*
 * Turns images and sound samples held in memory into complete file contents as byte vectors, and
 * separately puts such a vector on disk. Each encoder appends its fields in file order to one
 * Bytes, through the little-endian Put16 and Put32 or, for PNG, the big-endian PutBig32. Images
 * pass through Argb first, so the pixel loops can read every row as QRgb. The PNG and pps encoders
 * pack their pixel data with Deflate. The encoders keep no state between calls.
 */
#include "assets/gen/writers.h"

#include <zlib.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace assetgen {

namespace {

// Low byte first; bits above the sixteenth are dropped, so 0x12345 is stored as 45 23.
void Put16(Bytes* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// High byte first, the order PNG demands for lengths, dimensions and checksums.
void PutBig32(Bytes* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v >> 24));
    out->push_back(static_cast<uint8_t>(v >> 16));
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

Bytes Deflate(const Bytes& raw) {
    // compressBound gives the worst-case size; compress2 then overwrites length with the size
    // really used, and the resize cuts the vector down to it.
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        std::fprintf(stderr, "pelo-assetgen: zlib failed\n");
        std::abort();
    }
    out.resize(length);
    return out;
}

// Format_ARGB32 holds colour not multiplied by alpha, which the encoders rely on when they store
// the channels separately.
QImage Argb(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 ? image
                                                    : image.convertToFormat(QImage::Format_ARGB32);
}

// The length field counts the data alone, while the CRC covers the four type letters and the data,
// hence the joined body. IEND has length 0 but still a CRC over its type.
void PngChunk(Bytes* png, const char* type, const Bytes& data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png->insert(png->end(), body.begin(), body.end());
    PutBig32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. Ties go to a, then b,
// and decoders depend on that order. With a = 10, b = 20, c = 15, p is 15, the distances are 5, 5
// and 0, and c wins.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

}  // namespace

Bytes EncodeBmp24(const QImage& source) {
    QImage image = Argb(source);
    const uint32_t w = static_cast<uint32_t>(image.width());
    const uint32_t h = static_cast<uint32_t>(image.height());
    // Rows are padded to a multiple of four bytes: 5 pixels make 15 bytes, (15 + 3) & ~3 gives 16,
    // so one zero byte follows each row.
    const uint32_t stride = (w * 3 + 3) & ~3u;
    const uint32_t pixels = stride * h;
    Bytes out;
    out.reserve(54 + pixels);
    out.push_back('B');
    out.push_back('M');
    Put32(&out, 54 + pixels);
    Put32(&out, 0);
    Put32(&out, 54);
    Put32(&out, 40);
    Put32(&out, w);
    // A positive height marks the rows as bottom-up, so it has to agree with the reversed row loop
    // below.
    Put32(&out, h);
    Put16(&out, 1);
    Put16(&out, 24);
    Put32(&out, 0);  // BI_RGB
    Put32(&out, pixels);
    Put32(&out, 2835);  // 72 dpi
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    // The test comes before the decrement, so row runs from h - 1 down to 0 and the unsigned
    // counter never indexes a wrapped value.
    for (uint32_t row = h; row-- > 0;) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(row)));
        for (uint32_t x = 0; x < w; ++x) {
            out.push_back(static_cast<uint8_t>(qBlue(line[x])));
            out.push_back(static_cast<uint8_t>(qGreen(line[x])));
            out.push_back(static_cast<uint8_t>(qRed(line[x])));
        }
        for (uint32_t pad = w * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return out;
}

Bytes EncodePng(const QImage& source, bool alpha) {
    QImage image = Argb(source);
    const int w = image.width();
    const int h = image.height();
    const int unit = alpha ? 4 : 3;
    const size_t row_bytes = static_cast<size_t>(w) * unit;
    // Each row takes the filter with the least sum of absolute bytes, the usual heuristic.
    Bytes raw;
    raw.reserve((row_bytes + 1) * h);
    // previous starts as zeros because PNG predicts the first row from an imaginary zero row above
    // it.
    Bytes previous(row_bytes, 0), current(row_bytes), trial(row_bytes), best(row_bytes);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            uint8_t* p = current.data() + static_cast<size_t>(x) * unit;
            p[0] = static_cast<uint8_t>(qRed(line[x]));
            p[1] = static_cast<uint8_t>(qGreen(line[x]));
            p[2] = static_cast<uint8_t>(qBlue(line[x]));
            if (alpha) {
                p[3] = static_cast<uint8_t>(qAlpha(line[x]));
            }
        }
        uint64_t best_cost = UINT64_MAX;
        uint8_t best_filter = 0;
        for (uint8_t filter = 0; filter < 5; ++filter) {
            uint64_t cost = 0;
            for (size_t i = 0; i < row_bytes; ++i) {
                // The left neighbour is the same channel one pixel back, hence unit bytes; it
                // counts as 0 for the first pixel.
                int a = i >= static_cast<size_t>(unit) ? current[i - unit] : 0;
                int b = previous[i];
                int c = i >= static_cast<size_t>(unit) ? previous[i - unit] : 0;
                int predictor = 0;
                switch (filter) {
                    case 1: predictor = a; break;
                    case 2: predictor = b; break;
                    case 3: predictor = (a + b) / 2; break;
                    case 4: predictor = Paeth(a, b, c); break;
                    default: break;
                }
                trial[i] = static_cast<uint8_t>(current[i] - predictor);
                // The difference wraps modulo 256 and is weighed as a signed byte: 0xff costs 1,
                // not 255, so small steps down are as cheap as small steps up.
                cost += static_cast<uint64_t>(std::abs(static_cast<int8_t>(trial[i])));
            }
            // Strictly less, so on a tie the lower filter number stays.
            if (cost < best_cost) {
                best_cost = cost;
                best_filter = filter;
                best.swap(trial);
            }
        }
        raw.push_back(best_filter);
        raw.insert(raw.end(), best.begin(), best.end());
        // The next row is predicted from the unfiltered bytes of this one, so current is kept, not
        // best.
        previous.swap(current);
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    PutBig32(&header, static_cast<uint32_t>(w));
    PutBig32(&header, static_cast<uint32_t>(h));
    header.push_back(8);
    header.push_back(alpha ? 6 : 2);
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    PngChunk(&png, "IHDR", header);
    PngChunk(&png, "IDAT", Deflate(raw));
    PngChunk(&png, "IEND", {});
    return png;
}

// The first frame sets w and h for all, so the others must match it; an empty list makes at(0)
// throw std::out_of_range.
Bytes EncodePps(const std::vector<QImage>& frames, uint32_t duration) {
    const int w = frames.at(0).width();
    const int h = frames.at(0).height();
    const uint32_t pixels = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    Bytes out;
    out.insert(out.end(), {'p', 'p', 's', 5});
    Put32(&out, 0x1 | 0x8 | 0x10);  // key valid, alpha, frames
    Put16(&out, static_cast<uint32_t>(frames.size()));
    Put16(&out, static_cast<uint32_t>(w));
    Put16(&out, static_cast<uint32_t>(h));
    Put16(&out, 0);
    Put32(&out, 0xff00ff);  // magenta, a COLORREF
    // Size of all frames once unpacked, at four bytes a pixel: 2 frames of 10 x 10 give 800.
    Put32(&out, static_cast<uint32_t>(frames.size()) * pixels * 4);
    Put32(&out, 0);
    Put16(&out, 0);
    Put16(&out, 0);
    for (const QImage& frame : frames) {
        QImage image = Argb(frame);
        Bytes colour, alpha;
        colour.reserve(pixels * 3);
        alpha.reserve(pixels);
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                colour.push_back(static_cast<uint8_t>(qBlue(line[x])));
                colour.push_back(static_cast<uint8_t>(qGreen(line[x])));
                colour.push_back(static_cast<uint8_t>(qRed(line[x])));
                alpha.push_back(static_cast<uint8_t>(qAlpha(line[x])));
            }
        }
        Bytes packed_colour = Deflate(colour);
        Bytes packed_alpha = Deflate(alpha);
        Put16(&out, 0x4);  // an alpha plane follows
        Put16(&out, 0);
        Put32(&out, duration);
        Put32(&out, static_cast<uint32_t>(packed_colour.size()));
        Put32(&out, static_cast<uint32_t>(packed_alpha.size()));
        Put32(&out, pixels * 4);
        out.insert(out.end(), packed_colour.begin(), packed_colour.end());
        out.insert(out.end(), packed_alpha.begin(), packed_alpha.end());
    }
    return out;
}

Bytes EncodeWav(const std::vector<int16_t>& samples, int rate) {
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first eight bytes: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's head make 36. Three samples give data = 6 and a size of 42.
    Put32(&out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(&out, 16);
    Put16(&out, 1);  // PCM
    Put16(&out, 1);  // mono
    Put32(&out, static_cast<uint32_t>(rate));
    Put32(&out, static_cast<uint32_t>(rate) * 2);
    Put16(&out, 2);
    Put16(&out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(&out, data);
    for (int16_t s : samples) {
        Put16(&out, static_cast<uint16_t>(s));
    }
    return out;
}

bool WriteFileAtomic(const std::string& path, const Bytes& bytes, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::create_directories(fs::path(path).parent_path(), code);
    if (code) {
        *error = "cannot make the folder of " + path + ": " + code.message();
        return false;
    }
    // Placed beside the target, so the rename stays within one folder.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // opening, writing and flushing.
        if (!out.flush()) {
            *error = "cannot write " + temporary;
            fs::remove(temporary, code);
            return false;
        }
    }
    fs::rename(temporary, path, code);
    if (code) {
        *error = "cannot rename " + temporary + ": " + code.message();
        // The message is built before this call because remove overwrites code.
        fs::remove(temporary, code);
        return false;
    }
    return true;
}

}  // namespace assetgen
