// JPEG 2000 through libopenjp2 on a memory stream: the JP2 box format (signature box first)
// and raw J2K code streams (SOC, SIZ markers first). The decoder runs in strict mode, so a
// truncated stream is an error rather than a partial picture. Output is 32-bit: one component
// grey, two grey + alpha, three RGB (or YCC, converted), four RGB + alpha. Samples of other
// precisions are scaled to 8 bits; subsampled components are stretched.
#include <openjpeg.h>

#include <algorithm>
#include <cstdio>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

// Read state shared by the callbacks below. The bytes are borrowed, position stays between 0 and
// length, and message holds the first error text, an empty string meaning none yet.
struct Stream {
    const uint8_t* data;
    size_t length;
    size_t position;
    char message[200];
};

OPJ_SIZE_T OnRead(void* target, OPJ_SIZE_T count, void* user) {
    auto* s = static_cast<Stream*>(user);
    // The library takes -1 as the end of the stream; returning 0 would not say that. Near the end
    // a shorter count is returned: with 10 bytes left, a request for 64 yields 10.
    if (s->position >= s->length)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min(static_cast<size_t>(count), s->length - s->position);
    memcpy(target, s->data + s->position, n);
    s->position += n;
    return n;
}

OPJ_OFF_T OnSkip(OPJ_OFF_T count, void* user) {
    auto* s = static_cast<Stream*>(user);
    // Going back past the start fails and leaves position alone. Going forward stops at the end:
    // at position 90 of 100, a skip of 20 leaves position at 100, and the next OnRead reports the
    // end.
    if (count < 0) {
        if (static_cast<uint64_t>(-count) > s->position)
            return -1;
        s->position -= static_cast<size_t>(-count);
    } else {
        s->position = std::min(s->length, s->position + static_cast<size_t>(count));
    }
    return count;
}

OPJ_BOOL OnSeek(OPJ_OFF_T offset, void* user) {
    auto* s = static_cast<Stream*>(user);
    // An offset equal to length is accepted, as it is a valid position with nothing left to read.
    if (offset < 0 || static_cast<uint64_t>(offset) > s->length)
        return OPJ_FALSE;
    s->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

void OnError(const char* message, void* user) {
    auto* s = static_cast<Stream*>(user);
    // Keeps the first message, since later ones tend to be consequences of it. The text passes
    // through "%s" so that percent signs in it are not taken as formats, and it is cut to fit the
    // buffer.
    if (s->message[0] == 0) {
        snprintf(s->message, sizeof s->message, "%s", message);
        // The library's messages end in a newline.
        size_t n = strlen(s->message);
        while (n > 0 && (s->message[n - 1] == '\n' || s->message[n - 1] == '\r'))
            s->message[--n] = 0;
    }
}

void OnQuiet(const char*, void*) {}

// Returns one component's value at an output pixel as 0 to 255. It divides by dx and dy and shifts
// by prec, so it relies on the component checks in DecodeJpeg2000 having passed.
uint8_t Sample(const opj_image_comp_t& c, uint32_t x, uint32_t y) {
    // Stretches by repeating samples: with dx 2, output columns 4 and 5 both read column 2. The
    // minimum keeps the index on the last column or row.
    const uint32_t cx = std::min<uint32_t>(x / c.dx, c.w - 1),
                   cy = std::min<uint32_t>(y / c.dy, c.h - 1);
    int64_t v = c.data[static_cast<size_t>(cy) * c.w + cx];
    // Moves signed samples to start at zero: at 8 bits, -128 becomes 0 and 127 becomes 255.
    if (c.sgnd)
        v += int64_t{1} << (c.prec - 1);
    const int64_t max = (int64_t{1} << c.prec) - 1;
    v = std::clamp<int64_t>(v, 0, max);
    // Scales with rounding: at 12 bits max is 4095, and 2048 gives (2048 * 255 + 2047) / 4095 =
    // 128. The 64-bit type matters because v * 255 can pass 32 bits at high precisions.
    return static_cast<uint8_t>(c.prec == 8 ? v : (v * 255 + max / 2) / max);
}

// Adding 0.5 before the cast rounds to nearest; clamping before the cast matters because
// converting an out-of-range double to uint8_t is undefined.
uint8_t Clamp(double v) {
    return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

}  // namespace

bool DecodeJpeg2000(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    static const uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    static const uint8_t kJ2k[4] = {0xFF, 0x4F, 0xFF, 0x51};
    OPJ_CODEC_FORMAT format;
    if (length >= 12 && memcmp(data, kJp2, 12) == 0)
        format = OPJ_CODEC_JP2;
    else if (length >= 4 && memcmp(data, kJ2k, 4) == 0)
        format = OPJ_CODEC_J2K;
    else
        return Fail(error, "not a JPEG 2000 file");

    // The library keeps a pointer to this local through the user data and the handlers, so it must
    // outlive s and codec, which are destroyed before the return. The null free function below
    // fits that: there is nothing for the library to release.
    Stream stream{data, length, 0, {}};
    opj_stream_t* s = opj_stream_create(64 * 1024, OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(format);
    opj_image_t* image = nullptr;
    bool ok = false;
    if (s == nullptr || codec == nullptr) {
        *error = "out of memory";
    } else {
        opj_stream_set_user_data(s, &stream, nullptr);
        opj_stream_set_user_data_length(s, length);
        opj_stream_set_read_function(s, OnRead);
        opj_stream_set_skip_function(s, OnSkip);
        opj_stream_set_seek_function(s, OnSeek);
        opj_set_error_handler(codec, OnError, &stream);
        opj_set_warning_handler(codec, OnQuiet, &stream);
        opj_set_info_handler(codec, OnQuiet, &stream);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // Prefers the text caught by OnError and falls back to the given one when the library
        // failed without a message.
        auto reason = [&](const char* fallback) {
            return std::string(stream.message[0] ? stream.message : fallback);
        };
        if (!opj_setup_decoder(codec, &parameters) ||
            !opj_decoder_set_strict_mode(codec, OPJ_TRUE)) {
            *error = "decoder set-up failed";
        } else if (!opj_read_header(s, codec, &image) || image == nullptr) {
            *error = reason("bad header");
        } else {
            // The coordinates are unsigned, so a reversed pair would wrap to a huge size; it
            // becomes 0 instead, which CheckSize refuses as empty.
            const uint64_t width = image->x1 > image->x0 ? image->x1 - image->x0 : 0;
            const uint64_t height = image->y1 > image->y0 ? image->y1 - image->y0 : 0;
            const uint32_t count = image->numcomps;
            // The empty branch is deliberate: CheckSize has already written the reason and ok is
            // still false. The sample limit further down is separate because the library holds 4
            // bytes per component: 8192 x 8192 with three components passes CheckSize but needs
            // 768 MiB of samples. Both tests come before opj_decode.
            if (!CheckSize(width, height, 1, 4, error)) {
            } else if (count < 1 || count > 4) {
                *error = "unsupported component count " + std::to_string(count);
            } else if (width * height * count * sizeof(OPJ_INT32) > kMaxImageBytes) {
                *error = "decoded picture over 256 MiB";
            } else if (!opj_decode(codec, s, image) || !opj_end_decompress(codec, s)) {
                *error = reason("decode failed");
            } else {
                ok = true;
                for (uint32_t c = 0; c < count; ++c) {
                    const opj_image_comp_t& comp = image->comps[c];
                    // These are the conditions Sample needs: no zero divisor, no empty plane,
                    // shifts within range. Each component must also cover the picture: for width
                    // 101 and dx 2, 51 columns are enough and 50 are not.
                    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 ||
                        comp.dy == 0 || comp.prec < 1 || comp.prec > 31 ||
                        static_cast<uint64_t>(comp.w) * comp.dx < width ||
                        static_cast<uint64_t>(comp.h) * comp.dy < height) {
                        ok = false;
                        *error = "malformed component";
                        break;
                    }
                }
            }
            if (ok) {
                const bool alpha = count == 2 || count == 4;
                const bool ycc = count >= 3 && image->color_space == OPJ_CLRSPC_SYCC;
                StartPicture(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 32,
                             alpha);
                uint8_t* pixels = out->frames[0].pixels.data();
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < width; ++x) {
                        uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
                        // With two or four components the last one is alpha.
                        const uint8_t a = alpha ? Sample(image->comps[count - 1], x, y) : 255;
                        if (count <= 2) {
                            const uint8_t g = Sample(image->comps[0], x, y);
                            PutBgra(p, g, g, g, a);
                        } else if (ycc) {
                            // Chroma is centred on 128. For samples 100, 128, 178 cb is 0 and cr
                            // is 50, giving red 170, green 64 and blue 100.
                            const double yy = Sample(image->comps[0], x, y);
                            const double cb = Sample(image->comps[1], x, y) - 128.0;
                            const double cr = Sample(image->comps[2], x, y) - 128.0;
                            PutBgra(p, Clamp(yy + 1.402 * cr),
                                    Clamp(yy - 0.344136 * cb - 0.714136 * cr),
                                    Clamp(yy + 1.772 * cb), a);
                        } else {
                            PutBgra(p, Sample(image->comps[0], x, y), Sample(image->comps[1], x, y),
                                    Sample(image->comps[2], x, y), a);
                        }
                    }
                }
            }
        }
    }
    // Reached on success and failure alike, with any of the three pointers possibly null.
    if (image)
        opj_image_destroy(image);
    if (codec)
        opj_destroy_codec(codec);
    if (s)
        opj_stream_destroy(s);
    if (!ok)
        *out = Picture();
    return ok;
}

}  // namespace platform::image_internal
