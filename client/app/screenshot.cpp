/*
 * Turns a grabbed screen into a JPEG that appears under its final name only once it is fully
 * written. SaveScreenToJpeg takes the pixels from the host, checks their layout and converts each
 * row to RGB, and WriteRgbJpeg has Compress fill a temporary file that it then renames. The host
 * pointer is the only state shared between calls, and a grab fails until one is set. Errors inside
 * libjpeg come back to Compress by longjmp and leave it as false.
 */
#include "client/app/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "base/log.h"

namespace {

// Not owned: the host must outlive every call that may still be using it. Users load it once into
// a local, so the null test and the call see the same pointer.
std::atomic<IScreenshotHost*> g_host{nullptr};

// libjpeg's standard error manager ends the process; a full disk must not.
struct JpegError {
    // Must stay the first member, because JpegErrorExit casts libjpeg's pointer to it back to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg expects error_exit not to return. The jump is valid only while Compress, which called
// setjmp, is still running.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    LogPrintf("screenshot: %s", text);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Used for messages that do not stop the work, so it returns and compression goes on.
void JpegOutputMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    LogPrintf("screenshot: %s", text);
}

void ShowOpenError(const char* file_name) {
    char text[512];
    std::snprintf(text, sizeof text, "JpegFile :\nCan't open %s\n", file_name);
    LogPrintf("screenshot: cannot create %s", file_name);
    if (IScreenshotHost* host = g_host.load()) {
        host->ShowErrorBox(text);
    }
}

// Compresses into `out`; false on any error of libjpeg or of the file. No local that
// changes after setjmp is read after the jump.
bool Compress(FILE* out, const uint8_t* pixels, int width, int height, int quality) {
    jpeg_compress_struct info;
    JpegError error;
    // With the struct zeroed, jpeg_destroy_compress finds nothing to free if jpeg_create_compress
    // itself fails.
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegOutputMessage;
    // Built before setjmp, so a jump skips no destructor and the vector is freed on either return.
    std::vector<JSAMPROW> rows(static_cast<size_t>(height));
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);  // libjpeg's own 4096-byte buffer
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that is set first; it also resets the tables, so the quality has to
    // follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        // The input is bottom-up: picture row r is input row height - 1 - r.
        rows[static_cast<size_t>(r)] =
            const_cast<JSAMPROW>(pixels + static_cast<size_t>(height - 1 - r) * row_bytes);
    }
    // A call may take fewer rows than offered, so each pass resumes at next_scanline.
    while (info.next_scanline < info.image_height) {
        jpeg_write_scanlines(&info, rows.data() + info.next_scanline,
                             info.image_height - info.next_scanline);
    }
    jpeg_finish_compress(&info);  // flushes, and fails on a short write
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

void SetScreenshotHost(IScreenshotHost* host) {
    g_host.store(host);
}

// The mask lets callers pass a shifted word with higher bits still set. 1 gives 16 and 30 gives
// 248, but 31 would give 256, which does not fit a byte, hence its own case.
uint8_t Expand5Bits(unsigned value) {
    value &= 31;
    if (value == 0) {
        return 0;
    }
    return value == 31 ? 255 : static_cast<uint8_t>(8 * value + 8);
}

void ConvertRow32ToRgb(const uint8_t* row, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

// Bit 15 is masked away. Bytes 00 7C form the word 0x7C00, which gives 255, 0, 0.
void ConvertRow555ToRgb(const uint8_t* row, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x, row += 2, out += 3) {
        const unsigned word = row[0] | static_cast<unsigned>(row[1]) << 8;
        out[0] = Expand5Bits(word >> 10);
        out[1] = Expand5Bits(word >> 5);
        out[2] = Expand5Bits(word);
    }
}

int WriteRgbJpeg(const char* file_name, const uint8_t* pixels, int width, int height,
                 int quality) {
    if (!pixels || !file_name || width <= 0 || height <= 0) {
        return 0;
    }
    // Beside the target, so the rename stays on one file system.
    std::string temp = std::string(file_name) + ".XXXXXX";
    // mkstemp writes the chosen name over the six X's, so temp holds the real path afterwards.
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        ShowOpenError(file_name);
        return 0;
    }
    // mkstemp creates the file readable by its owner alone.
    fchmod(fd, 0644);
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(temp.c_str());
        ShowOpenError(file_name);
        return 0;
    }
    bool good = Compress(out, pixels, width, height, quality);
    // A write that fails only when the last bytes leave counts as a failed write.
    good = std::fflush(out) == 0 && !std::ferror(out) && good;
    // fclose stands first so that it runs even after a failure; it also closes fd.
    good = std::fclose(out) == 0 && good;
    if (good && std::rename(temp.c_str(), file_name) != 0) {
        LogPrintf("screenshot: cannot rename %s to %s", temp.c_str(), file_name);
        good = false;
    }
    if (!good) {
        unlink(temp.c_str());
        LogPrintf("screenshot: writing %s failed", file_name);
        return 0;
    }
    return 1;
}

int SaveScreenToJpeg(const char* file_name, int quality) {
    IScreenshotHost* host = g_host.load();
    ScreenPixels grab;
    if (!host || !host->GrabScreen(&grab) || grab.width <= 0 || grab.height <= 0) {
        LogPrintf("screenshot: the screen could not be grabbed");
        return 0;
    }
    const int bytes_per_pixel = grab.bits == 32 ? 4 : grab.bits == 16 ? 2 : 0;
    // The stride may exceed the row: 3 pixels of 16 bits need 6 bytes, and a stride of 8 passes.
    // The size test keeps the loop below inside the buffer.
    if (bytes_per_pixel == 0 ||
        grab.stride < grab.width * bytes_per_pixel ||
        grab.pixels.size() < static_cast<size_t>(grab.stride) * static_cast<size_t>(grab.height)) {
        LogPrintf("screenshot: a grab of %d bits is not written", grab.bits);
        return 0;
    }
    const size_t row_bytes = static_cast<size_t>(grab.width) * 3;
    std::vector<uint8_t> rgb(row_bytes * static_cast<size_t>(grab.height));
    for (int y = 0; y < grab.height; ++y) {
        const uint8_t* row = grab.pixels.data() + static_cast<size_t>(y) * grab.stride;
        // WriteRgbJpeg takes the rows bottom-up.
        uint8_t* out = rgb.data() + static_cast<size_t>(grab.height - 1 - y) * row_bytes;
        if (grab.bits == 32) {
            ConvertRow32ToRgb(row, grab.width, out);
        } else {
            ConvertRow555ToRgb(row, grab.width, out);
        }
    }
    return WriteRgbJpeg(file_name, rgb.data(), grab.width, grab.height, quality);
}
