// TIFF through libtiff on a memory stream: the first directory only, read through libtiff's
// RGBA interface with the top row first. libtiff's errors and warnings go to handlers of this
// handle; the first error becomes the reason, nothing is printed. The alpha plane follows
// ExtraSamples (as libtiff's RGBA interface reads it). What libtiff hands depends on the kind
// of alpha: associated (premultiplied) colours come as stored and are divided back here;
// grey with unassociated alpha comes as stored, straight; RGB with unassociated alpha libtiff
// would premultiply, losing the exact colour where 0 < alpha < 255, so for that layout (8 or
// 16 bits) our own put routines take the samples straight, 16 bits to 8 as libtiff does.
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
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

// libtiff's own rounding of 16-bit samples to 8 bits.
inline uint32_t To8(const unsigned char* p) {
    uint16_t v;
    memcpy(&v, p, 2);  // native order: libtiff has swapped the bytes already
    return (v + 128u) / 257u;
}

inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Put routines for RGB with unassociated alpha, straight, in libtiff's calling convention:
// w x h pixels into cp (rows toskew apart beyond w), samples from pp (fromskew pixels beyond w
// a row).
void PutStraightContig(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h,
                       int32_t fromskew, int32_t toskew, unsigned char* pp) {
    const size_t samples = img->samplesperpixel;
    const bool wide = img->bitspersample == 16;
    const size_t step = samples * (wide ? 2 : 1);
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; ++x, pp += step) {
            *cp++ = wide ? Pack(To8(pp), To8(pp + 2), To8(pp + 4), To8(pp + 6))
                         : Pack(pp[0], pp[1], pp[2], pp[3]);
        }
        cp += toskew;
        pp += static_cast<ptrdiff_t>(fromskew) * static_cast<ptrdiff_t>(step);
    }
}

void PutStraightSeparate(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w,
                         uint32_t h, int32_t fromskew, int32_t toskew, unsigned char* r,
                         unsigned char* g, unsigned char* b, unsigned char* a) {
    const bool wide = img->bitspersample == 16;
    const size_t step = wide ? 2 : 1;
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; ++x, r += step, g += step, b += step, a += step) {
            *cp++ = wide ? Pack(To8(r), To8(g), To8(b), To8(a)) : Pack(*r, *g, *b, *a);
        }
        const ptrdiff_t skip = static_cast<ptrdiff_t>(fromskew) * static_cast<ptrdiff_t>(step);
        r += skip;
        g += skip;
        b += skip;
        a += skip;
        cp += toskew;
    }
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
        const bool straight_rgb =
            image.alpha == EXTRASAMPLE_UNASSALPHA && image.photometric == PHOTOMETRIC_RGB &&
            (image.bitspersample == 8 || image.bitspersample == 16) && image.samplesperpixel >= 4;
        if (straight_rgb) {
            if (image.isContig)
                image.put.contig = PutStraightContig;
            else
                image.put.separate = PutStraightSeparate;
        }
        // Only colours stored premultiplied (associated alpha) reach us premultiplied.
        const bool premultiplied = image.alpha == EXTRASAMPLE_ASSOCALPHA;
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
                if (premultiplied) {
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
