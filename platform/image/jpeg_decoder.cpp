// JPEG through libjpeg-turbo, read from memory. The library's fatal errors longjmp back to
// RunJpeg instead of ending the process; its messages are kept, never printed. A file that
// ends early (the library would pad it with grey) is refused like any other damage.
// Output is always 32-bit: colour and grey straight to blue, green, red, 255; CMYK (and YCCK)
// converted here, with the inverted samples Adobe writes.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

// manager must stay the first member: the callbacks get a pointer to it from the library and cast
// it back to the whole JpegError.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool ended_early;
};

// The library expects this hook not to return. The message is formatted before the jump, while
// info still describes the error.
void OnErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // Negative levels are warnings. Only the early end of data is recorded; other warnings let
    // decoding go on.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        error->ended_early = true;
}

void OnOutput(j_common_ptr) {}

// Holds what RunJpeg works with, row included, because a longjmp back into RunJpeg would not
// reliably run the destructors of objects created after setjmp.
struct JpegJob {
    const uint8_t* data;
    size_t length;
    Picture* out;
    std::string* error;
    std::vector<uint8_t> row;  // one CMYK row
    bool size_refused;
};

bool RunJpeg(jpeg_decompress_struct* info, JpegError* error, JpegJob* job) {
    // A fatal library error lands here a second time with a nonzero value. Nothing is released at
    // this point; DecodeJpeg owns info, the job and the picture, and cleans up after the return.
    if (setjmp(error->jump))
        return false;
    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = static_cast<long>(kMaxImageBytes);
    jpeg_mem_src(info, job->data, static_cast<unsigned long>(job->length));
    jpeg_read_header(info, TRUE);
    // Known only after the header is read, and the output space must be chosen before
    // decompression starts. libjpeg turns YCCK into CMYK but not CMYK into RGB, so both take the
    // CMYK path.
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (!CheckSize(info->image_width, info->image_height, 1, 4, job->error)) {
        // CheckSize has written the reason already; this flag stops DecodeJpeg from replacing it.
        job->size_refused = true;
        return false;
    }
    jpeg_start_decompress(info);
    const uint32_t width = info->output_width, height = info->output_height;
    // Rows are written straight into the picture, so four bytes per pixel and unchanged dimensions
    // are what keeps them inside the buffer.
    if (info->output_components != 4 || width != info->image_width ||
        height != info->image_height) {
        snprintf(error->message, sizeof error->message, "unexpected output layout");
        return false;
    }
    StartPicture(job->out, width, height, 32, false);
    uint8_t* pixels = job->out->frames[0].pixels.data();
    const bool inverted = info->saw_Adobe_marker;
    if (cmyk)
        job->row.resize(static_cast<size_t>(width) * 4);
    while (info->output_scanline < height) {
        uint8_t* target = pixels + static_cast<size_t>(info->output_scanline) * width * 4;
        JSAMPROW row = cmyk ? job->row.data() : target;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            break;
        if (cmyk) {
            for (uint32_t x = 0; x < width; ++x) {
                unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
                // The formula below wants 255 to mean no ink. Samples with the Adobe marker are
                // already that way round; others are flipped. For example c 200 and k 128 then
                // give red 200 * 128 / 255 = 100.
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                PutBgra(target + x * 4, static_cast<uint8_t>(c * k / 255),
                        static_cast<uint8_t>(m * k / 255), static_cast<uint8_t>(y * k / 255), 255);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x)
                target[x * 4 + 3] = 255;
        }
        if (error->ended_early)
            break;
    }
    // Finishing is legal only once all rows are read. It reads on to the end marker and may itself
    // raise the early-end warning, hence the second test of ended_early below.
    if (!error->ended_early && info->output_scanline == height)
        jpeg_finish_decompress(info);
    if (error->ended_early || info->output_scanline != height) {
        snprintf(error->message, sizeof error->message, "truncated data");
        return false;
    }
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return Fail(error, "not a JPEG file");
    // Zeroed so that jpeg_destroy_decompress finds a null memory manager and does nothing if
    // creation failed.
    jpeg_decompress_struct info{};
    JpegError jerr{};
    // Fills in the default handlers, so the three replacements must come after it.
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = OnErrorExit;
    jerr.manager.emit_message = OnMessage;
    jerr.manager.output_message = OnOutput;
    JpegJob job{data, length, out, error, {}, false};
    const bool ok = RunJpeg(&info, &jerr, &job);
    jpeg_destroy_decompress(&info);
    // RunJpeg may have failed halfway through the rows, so a partly filled picture is discarded.
    if (!ok) {
        *out = Picture();
        if (!job.size_refused)
            *error = jerr.message[0] ? jerr.message : "decode failed";
        return false;
    }
    return true;
}

}  // namespace platform::image_internal
