// PNG through libpng, read from memory. libpng reports errors by longjmp; the jump lands in
// RunPng, whose frame and libpng's hold nothing that needs a destructor, and every C++ object
// lives in the PngJob the caller owns.
//
// Mapping: palette images keep their indexes; a tRNS chunk that is 255 everywhere but a single
// 0 becomes the transparent index, any other tRNS an alpha plane. RGB and grey with tRNS get a
// transparent colour; RGBA and grey+alpha an alpha plane. 16-bit samples are cut to 8 bits and
// grey becomes 32-bit colour.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

// Decodes a PNG held in memory into a Picture, as 8-bit palette indexes or 32-bit BGRA. DecodePng
// checks the signature, creates the libpng structures and hands them with a PngJob to RunPng,
// which reads the header, picks the transforms, reads the rows and fills in palette and
// transparency. The same PngJob is libpng's error pointer and its read pointer, so OnError and
// OnRead both reach it. A failure inside libpng leaves its text in the job and jumps back into
// RunPng; DecodePng then frees libpng's memory, clears the picture and reports the reason.
struct PngJob {
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t position = 0;
    char message[160] = {};
    Picture* out = nullptr;
    std::string* error = nullptr;
    std::vector<uint8_t> rows;  // decoded rows before they are split into pixels and alpha
    std::vector<png_bytep> row_pointers;
    bool size_refused = false;
};

// The text is copied into the job because DecodePng reads it only after libpng's structures are
// destroyed; anything over 159 characters is cut. libpng requires that an error handler never
// returns, hence the jump.
void OnError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    snprintf(job->message, sizeof job->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep target, size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // position never passes length, so the subtraction cannot wrap. A short read is an error,
    // since libpng expects exactly count bytes.
    if (count > job->length - job->position)
        png_error(png, "truncated data");
    memcpy(target, job->data + job->position, count);
    job->position += count;
}

// Brings a tRNS key sample to the same 8-bit scale as the decoded pixels, so that the two compare
// equal. With 4 bits, 5 becomes 5 * 255 / 15 = 85; with 2 bits, 2 becomes 170.
uint8_t ScaleSample(unsigned value, int depth) {
    if (depth >= 16)
        return static_cast<uint8_t>(value >> 8);
    if (depth == 8)
        return static_cast<uint8_t>(value);
    const unsigned max = (1u << depth) - 1u;
    return static_cast<uint8_t>((value & max) * 255u / max);
}

bool RunPng(png_structp png, png_infop info, PngJob* job) {
    // Every png_error below lands here. Locals changed since setjmp may be indeterminate after the
    // jump, so this branch reads none of them.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, job, OnRead);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxImageBytes);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color_type, &interlace, nullptr, nullptr);

    Picture* out = job->out;
    const bool palette = color_type == PNG_COLOR_TYPE_PALETTE;
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_bytep trans_alpha = nullptr;
    int trans_count = 0;
    png_color_16p trans_color = nullptr;
    // For palette images libpng supplies an alpha value per palette entry, for the others a single
    // key colour in trans_color.
    if (has_trns)
        png_get_tRNS(png, info, &trans_alpha, &trans_count, &trans_color);

    int transparent_index = -1;
    bool palette_alpha = false;
    if (palette && has_trns) {
        int zeros = 0, opaque = 0;
        for (int i = 0; i < trans_count; ++i) {
            if (trans_alpha[i] == 0) {
                ++zeros;
                transparent_index = i;
            } else if (trans_alpha[i] == 255) {
                ++opaque;
            }
        }
        // {255, 0, 255} gives zeros 1 and opaque 2, so index 1 is kept as transparent. {0, 0} or
        // {128, 0} fails the test and needs an alpha plane.
        if (!(zeros == 1 && opaque == trans_count - 1)) {
            transparent_index = -1;
            palette_alpha = true;
        }
    }
    // At 16 bits, 0x1234 and 0x12FF both cut to 0x12, so a key compared afterwards would also hit
    // its neighbours. Such images therefore get an alpha channel instead of a transparent colour.
    const bool keyed_16 = !palette && depth == 16 && has_trns && trans_color != nullptr &&
                          (color_type & PNG_COLOR_MASK_ALPHA) == 0;
    const bool alpha_channel = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || keyed_16;
    const bool has_alpha = palette_alpha || alpha_channel;
    const unsigned bytes_per_pixel = palette ? (has_alpha ? 2 : 1) : 4;
    if (!CheckSize(width, height, 1, bytes_per_pixel, job->error)) {
        // CheckSize was given the caller's error string, so DecodePng must not replace it with the
        // job's message.
        job->size_refused = true;
        return false;
    }

    // The key is matched before the samples are cut.
    if (keyed_16)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (palette) {
        // Gives each 1, 2 or 4-bit index a byte of its own.
        if (depth < 8)
            png_set_packing(png);
    } else {
        if (!(color_type & PNG_COLOR_MASK_COLOR)) {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        // Pixels without alpha get an opaque fourth byte, so every non-palette row has four bytes
        // per pixel.
        if (!alpha_channel)
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    // Must follow all the transforms: only then does png_get_rowbytes report the transformed row
    // size.
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    const size_t want = palette ? width : static_cast<size_t>(width) * 4;
    // The buffers are sized from width alone, so a longer row would overrun them. Ten pixels must
    // give 10 bytes with a palette, 40 otherwise.
    if (row_bytes != want)
        png_error(png, "unexpected row layout");

    StartPicture(out, width, height, palette ? 8 : 32, has_alpha);
    uint8_t* target = nullptr;
    if (palette) {
        job->rows.resize(static_cast<size_t>(width) * height);
        target = job->rows.data();
    } else {
        target = out->frames[0].pixels.data();
    }
    job->row_pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        job->row_pointers[y] = target + y * row_bytes;
    png_read_image(png, job->row_pointers.data());
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);

    if (palette) {
        png_colorp colors = nullptr;
        int color_count = 0;
        if (!png_get_PLTE(png, info, &colors, &color_count) || color_count <= 0) {
            png_error(png, "palette image without palette");
        }
        out->palette.resize(static_cast<size_t>(color_count));
        for (int i = 0; i < color_count; ++i) {
            out->palette[i] = {colors[i].red, colors[i].green, colors[i].blue};
        }
        ImageFrame& frame = out->frames[0];
        frame.pixels = job->rows;
        if (palette_alpha) {
            for (size_t i = 0; i < frame.pixels.size(); ++i) {
                const uint8_t index = frame.pixels[i];
                // tRNS may be shorter than the palette; entries beyond it are opaque. With three
                // values, index 5 gets 255.
                frame.alpha[i] = index < trans_count ? trans_alpha[index] : 255;
            }
        }
        // Stays -1 without tRNS or when the alpha plane carries the transparency.
        out->transparent_index = transparent_index;
    } else if (has_trns && trans_color != nullptr && !alpha_channel) {
        out->has_transparent_color = true;
        if (color_type & PNG_COLOR_MASK_COLOR) {
            out->transparent_color = {ScaleSample(trans_color->red, depth),
                                      ScaleSample(trans_color->green, depth),
                                      ScaleSample(trans_color->blue, depth)};
        } else {
            const uint8_t grey = ScaleSample(trans_color->gray, depth);
            out->transparent_color = {grey, grey, grey};
        }
    }
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    // The length test comes first because png_sig_cmp reads eight bytes.
    if (length < 8 || png_sig_cmp(data, 0, 8) != 0)
        return Fail(error, "not a PNG file");
    PngJob job;
    job.data = data;
    job.length = length;
    job.out = out;
    job.error = error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
    if (png == nullptr)
        return Fail(error, "out of memory");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Fail(error, "out of memory");
    }
    const bool ok = RunPng(png, info, &job);
    // Runs after success and failure alike, as RunPng frees nothing itself.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        *out = Picture();
        if (!job.size_refused)
            *error = job.message[0] ? job.message : "decode failed";
        return false;
    }
    return true;
}

}  // namespace platform::image_internal
