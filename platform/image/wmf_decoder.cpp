// Windows metafiles through libwmf's GD device, rendered into a 32-bit picture at the size
// the file gives (96 dots per inch for placeable files).
//
// libwmf trusts the record framing, so it is checked here first: an optional placeable header
// (key 0x9AC6CDD7, 22 bytes), the 18-byte metafile header (type 1 or 2, header size 9 words,
// version 0x0100 or 0x0300), then records of (size in 16-bit words u32, function u16,
// parameters), each at least 3 words and inside the data, up to the end record (size 3,
// function 0). Anything else is refused before libwmf sees it, and libwmf reads a copy whose
// header gives the true size and largest record.
#include <libwmf/api.h>
#include <libwmf/gd.h>
// The GD copy inside libwmf; its image type, for freeing what the device hands over.
#include <libwmf/gd/gd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

// Checks the framing and returns in `out` a copy whose header states the real file size and
// largest record (libwmf allocates by them).
bool CheckFraming(const uint8_t* data, size_t length, std::vector<uint8_t>* out,
                  std::string* error) {
    size_t at = 0;
    if (length >= 4 && Le32(data) == 0x9AC6CDD7u) {
        if (length < 22)
            return Fail(error, "truncated placeable header");
        at = 22;
    }
    const size_t header = at;
    if (length - at < 18)
        return Fail(error, "truncated header");
    const uint16_t type = Le16(data + at), header_words = Le16(data + at + 2),
                   version = Le16(data + at + 4);
    if ((type != 1 && type != 2) || header_words != 9 || (version != 0x0100 && version != 0x0300)) {
        return Fail(error, "not a metafile");
    }
    at += 18;
    uint64_t largest = 0;
    for (;;) {
        if (length - at < 6)
            return Fail(error, "truncated record");
        const uint64_t words = Le32(data + at);
        const uint16_t function = Le16(data + at + 4);
        if (words < 3 || words * 2 > length - at)
            return Fail(error, "record out of the file");
        largest = std::max(largest, words);
        at += static_cast<size_t>(words * 2);
        if (function == 0)
            break;
    }
    out->assign(data, data + at);
    auto put32 = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            (*out)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(header + 6, static_cast<uint32_t>((at - header) / 2));
    put32(header + 12, static_cast<uint32_t>(largest));
    return true;
}

// The GD device leaves its image to the caller, and libwmf exports no way to free it: free
// the blocks the image record holds, then the record.
void FreeGdImage(void* image) {
    auto* im = static_cast<gdImagePtr>(image);
    if (im == nullptr)
        return;
    if (im->pixels) {
        for (int y = 0; y < im->sy; ++y)
            free(im->pixels[y]);
        free(im->pixels);
    }
    if (im->_tpixels) {
        free(im->_tpixels);  // one block for all rows
    } else if (im->tpixels) {
        for (int y = 0; y < im->sy; ++y)
            free(im->tpixels[y]);
    }
    free(im->tpixels);
    free(im->polyInts);
    free(im->style);
    if (im->clip) {
        free(im->clip->list);
        free(im->clip);
    }
    free(im);
}

}  // namespace

// libwmf's drawing cost grows faster than the canvas: a 127-byte file claiming a 2048 x 2048
// frame takes seconds to play. Metafiles here are small line art, so the frame is capped.
constexpr unsigned kMaxWmfSide = 2048;
constexpr uint64_t kMaxWmfPixels = 512ull * 512ull;

bool DecodeWmf(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    std::vector<uint8_t> file;
    if (!CheckFraming(data, length, &file, error))
        return false;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* api = nullptr;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None || api == nullptr) {
        if (api)
            wmf_api_destroy(api);
        return Fail(error, "renderer set-up failed");
    }
    bool ok = false;
    wmfD_Rect box{};
    unsigned int width = 0, height = 0;
    if (wmf_mem_open(api, file.data(), static_cast<long>(file.size())) != wmf_E_None) {
        *error = "cannot open";
    } else if (wmf_scan(api, 0, &box) != wmf_E_None) {
        *error = "bad metafile";
    } else if (wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None) {
        *error = "no picture size";
    } else if (width > kMaxWmfSide || height > kMaxWmfSide ||
               static_cast<uint64_t>(width) * height > kMaxWmfPixels) {
        *error = "picture too large to render";
    } else if (CheckSize(width, height, 1, 4, error)) {
        wmf_gd_t* device = WMF_GD_GetData(api);
        device->type = wmf_gd_image;
        device->width = width;
        device->height = height;
        device->bbox = box;
        if (wmf_play(api, 0, &box) != wmf_E_None || device->gd_image == nullptr) {
            *error = "render failed";
        } else if (const int* pixels = wmf_gd_image_pixels(device->gd_image); pixels == nullptr) {
            *error = "render failed";
        } else {
            // GD true colour: 0xAARRGGBB with a 7-bit alpha, 0 opaque, 127 clear.
            StartPicture(out, width, height, 32, false);
            uint8_t* target = out->frames[0].pixels.data();
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                const uint32_t v = static_cast<uint32_t>(pixels[i]);
                const unsigned a = 127 - ((v >> 24) & 0x7F);
                PutBgra(target + i * 4, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF,
                        static_cast<uint8_t>(a * 255 / 127));
            }
            ok = true;
        }
    }
    wmf_mem_close(api);
    FreeGdImage(WMF_GD_GetData(api)->gd_image);
    WMF_GD_GetData(api)->gd_image = nullptr;
    wmf_api_destroy(api);
    if (!ok)
        *out = Picture();
    return ok;
}

}  // namespace platform::image_internal
