// TIFF through libtiff on a memory stream: the first directory only, read through libtiff's
// RGBA interface with the top row first. libtiff's errors and warnings go to handlers of this
// handle; the first error becomes the reason, nothing is printed. The alpha plane follows
// ExtraSamples (as libtiff's RGBA interface reads it); libtiff hands alpha premultiplied, so
// the colours are divided back.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

struct Stream {
    const uint8_t* data;
    size_t length;
    toff_t position;
    char message[200];
};

tmsize_t OnRead(thandle_t handle, void* target, tmsize_t count) {
    auto* s = static_cast<Stream*>(handle);
    if (count <= 0 || s->position >= s->length)
        return 0;
    const size_t n =
        std::min(static_cast<size_t>(count), static_cast<size_t>(s->length - s->position));
    memcpy(target, s->data + s->position, n);
    s->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t OnWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t OnSeek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Stream*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = s->position;
    else if (whence == SEEK_END)
        base = s->length;
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    s->position = base + offset;  // past the end reads nothing
    return s->position;
}

int OnClose(thandle_t) {
    return 0;
}
toff_t OnSize(thandle_t handle) {
    return static_cast<Stream*>(handle)->length;
}
int OnMap(thandle_t, void**, toff_t*) {
    return 0;
}
void OnUnmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* s = static_cast<Stream*>(user);
    if (s->message[0] == 0) {
        char text[160];
        vsnprintf(text, sizeof text, format, args);
        snprintf(s->message, sizeof s->message, "%s%s%s", module ? module : "", module ? ": " : "",
                 text);
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
        return Fail(error, "not a TIFF file");
    }
    Stream stream{data, length, 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return Fail(error, "out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &stream);
    // "m": never map the file; the first directory is read on opening.
    TIFF* tif = TIFFClientOpenExt("memory", "rm", &stream, OnRead, OnWrite, OnSeek, OnClose, OnSize,
                                  OnMap, OnUnmap, options);
    TIFFOpenOptionsFree(options);
    auto reason = [&](const char* fallback) {
        return std::string(stream.message[0] ? stream.message : fallback);
    };
    if (tif == nullptr)
        return Fail(error, reason("cannot open"));

    bool ok = false;
    char message[1024] = {};
    TIFFRGBAImage image{};
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (!CheckSize(width, height, 1, 4, error)) {
        TIFFClose(tif);
        return false;
    }
    if (!TIFFRGBAImageOK(tif, message)) {
        *error = message[0] ? message : "unsupported layout";
    } else if (!TIFFRGBAImageBegin(&image, tif, 1, message)) {
        *error = reason(message[0] ? message : "unsupported layout");
    } else {
        image.req_orientation = ORIENTATION_TOPLEFT;
        std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
        if (image.width != width || image.height != height) {
            *error = "unexpected size";
        } else if (!TIFFRGBAImageGet(&image, raster.data(), width, height)) {
            *error = reason("decode failed");
        } else {
            const bool alpha = image.alpha != 0;
            StartPicture(out, width, height, 32, alpha);
            uint8_t* pixels = out->frames[0].pixels.data();
            for (size_t i = 0; i < raster.size(); ++i) {
                const uint32_t v = raster[i];
                const uint8_t a = alpha ? static_cast<uint8_t>(TIFFGetA(v)) : 255;
                uint8_t r = static_cast<uint8_t>(TIFFGetR(v)),
                        g = static_cast<uint8_t>(TIFFGetG(v)),
                        b = static_cast<uint8_t>(TIFFGetB(v));
                if (alpha) {
                    r = Unpremultiply(r, a);
                    g = Unpremultiply(g, a);
                    b = Unpremultiply(b, a);
                }
                PutBgra(pixels + i * 4, r, g, b, a);
            }
            ok = stream.message[0] == 0;
            if (!ok)
                *error = stream.message;
        }
        TIFFRGBAImageEnd(&image);
    }
    TIFFClose(tif);
    if (!ok)
        *out = Picture();
    return ok;
}

}  // namespace platform::image_internal
