// GIF through giflib, read from memory record by record (never slurped whole, so a frame is
// sized and checked before anything is allocated for it).
//
// Every frame is composed on the logical screen with the disposal, delay and transparent index
// of its graphic control block, so each output frame is the full screen as shown at that time.
// The screen starts see-through. When every frame uses the global colour table and all frames
// agree on one transparent index (or none), the picture stays palettised on that table, with
// the screen background (or the transparent index) where nothing was drawn. A local colour
// table, differing transparent indexes, or a frame that draws another frame's transparent
// index as a colour give 32-bit frames with alpha instead.
// A file whose data ends right after a complete frame, without the trailer byte (0x3B), is
// taken as ended there (as with the trailer, a file cut between two frames cannot be told
// from it); a file cut anywhere else, a control block without its image too, is refused.
#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

struct Reader {
    const uint8_t* data;
    size_t length;
    size_t position;
};

int OnRead(GifFileType* gif, GifByteType* target, int count) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    if (count <= 0)
        return 0;
    const size_t n = std::min(static_cast<size_t>(count), reader->length - reader->position);
    memcpy(target, reader->data + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

struct RawFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indexes;
    std::vector<ImageColor> local;  // empty: the global table
    int transparent = -1;
    int disposal = 0;
    uint32_t delay = 0;
};

std::vector<ImageColor> ToColors(const ColorMapObject* map) {
    std::vector<ImageColor> colors;
    if (map == nullptr || map->Colors == nullptr)
        return colors;
    const int count = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < count; ++i) {
        colors.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    return colors;
}

std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "decode failed";
}

// Reads every frame's indexes and control data.
bool ReadFrames(GifFileType* gif, const Reader& reader, std::vector<RawFrame>* frames,
                std::string* error) {
    const uint64_t screen = static_cast<uint64_t>(gif->SWidth) * gif->SHeight;
    uint64_t raw_bytes = 0;
    GraphicsControlBlock pending{};
    bool have_control = false;
    for (;;) {
        // Only the trailer missing: every record before it was whole, and no control block
        // waits for the image it belongs to.
        if (reader.position == reader.length && !frames->empty() && !have_control)
            return true;
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return Fail(error, GifError(gif->Error));
        if (type == TERMINATE_RECORD_TYPE)
            return true;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                return Fail(error, GifError(gif->Error));
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                if (DGifExtensionToGCB(block[0], block + 1, &pending) == GIF_OK) {
                    have_control = true;
                }
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return Fail(error, GifError(gif->Error));
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return Fail(error, "unknown record");
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return Fail(error, GifError(gif->Error));
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0)
            return Fail(error, "empty frame");
        if (!CheckSize(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height), 1, 1,
                       error)) {
            return false;
        }
        // Composed frames take 4 bytes a screen pixel at most; raw indexes one a frame pixel.
        raw_bytes += static_cast<uint64_t>(desc.Width) * desc.Height;
        if (!CheckSize(gif->SWidth, gif->SHeight, frames->size() + 1, 4, error))
            return false;
        if (raw_bytes + screen * 4 * (frames->size() + 1) > kMaxImageBytes) {
            return Fail(error, "decoded picture over 256 MiB");
        }
        RawFrame frame;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = desc.Width;
        frame.height = desc.Height;
        frame.local = ToColors(desc.ColorMap);
        if (desc.ColorMap != nullptr && frame.local.empty())
            return Fail(error, "empty colour table");
        if (have_control) {
            frame.transparent = pending.TransparentColor;
            frame.disposal = pending.DisposalMode;
            frame.delay = static_cast<uint32_t>(std::max(pending.DelayTime, 0));
        }
        have_control = false;
        frame.indexes.resize(static_cast<size_t>(desc.Width) * desc.Height);
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kStart[pass] : 0;
            const int step = desc.Interlace ? kStep[pass] : 1;
            for (int y = start; y < desc.Height; y += step) {
                uint8_t* line = frame.indexes.data() + static_cast<size_t>(y) * desc.Width;
                if (DGifGetLine(gif, line, desc.Width) == GIF_ERROR) {
                    return Fail(error, GifError(gif->Error));
                }
            }
        }
        frames->push_back(std::move(frame));
    }
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    if (length < 6 || memcmp(data, "GIF", 3) != 0)
        return Fail(error, "not a GIF file");
    Reader reader{data, length, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&reader, OnRead, &code);
    if (gif == nullptr)
        return Fail(error, GifError(code));
    const uint32_t width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
    const uint32_t height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
    std::vector<RawFrame> raw;
    bool ok = CheckSize(width, height, 1, 4, error) && ReadFrames(gif, reader, &raw, error);
    const std::vector<ImageColor> global = ToColors(gif->SColorMap);
    const int background = gif->SBackGroundColor;
    DGifCloseFile(gif, &code);
    if (!ok)
        return false;
    if (raw.empty())
        return Fail(error, "no image in file");

    // Palettised only on the global table, with one transparent index at most.
    int transparent = -1;
    bool palettised = !global.empty();
    for (const RawFrame& frame : raw) {
        if (!frame.local.empty())
            palettised = false;
        if (frame.local.empty() && global.empty())
            return Fail(error, "frame without colours");
        if (frame.transparent >= 0) {
            if (transparent >= 0 && transparent != frame.transparent)
                palettised = false;
            transparent = frame.transparent;
        }
    }
    // A frame without transparency that draws the transparent index shows it opaque, which one
    // index for all frames cannot say.
    for (const RawFrame& frame : raw) {
        if (palettised && transparent >= 0 && frame.transparent < 0 &&
            std::find(frame.indexes.begin(), frame.indexes.end(), transparent) !=
                frame.indexes.end()) {
            palettised = false;
        }
    }

    StartPicture(out, width, height, palettised ? 8 : 32, !palettised);
    out->frames.clear();
    const size_t bpp = palettised ? 1 : 4;
    std::vector<uint8_t> clear(bpp, 0);  // the see-through screen pixel
    if (palettised) {
        out->palette = global;
        out->transparent_index = transparent;
        clear[0] = static_cast<uint8_t>(
            transparent >= 0 ? transparent
                             : (background >= 0 && background < 256 ? background : 0));
    }
    std::vector<uint8_t> screen(static_cast<size_t>(width) * height * bpp);
    for (size_t i = 0; i < screen.size(); i += bpp)
        memcpy(&screen[i], clear.data(), bpp);
    std::vector<uint8_t> saved;

    for (const RawFrame& frame : raw) {
        const std::vector<ImageColor>& colors = frame.local.empty() ? global : frame.local;
        if (frame.disposal == DISPOSE_PREVIOUS)
            saved = screen;
        const int x0 = std::max(frame.left, 0), y0 = std::max(frame.top, 0);
        const int x1 = std::min<int64_t>(static_cast<int64_t>(frame.left) + frame.width, width);
        const int y1 = std::min<int64_t>(static_cast<int64_t>(frame.top) + frame.height, height);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* source =
                frame.indexes.data() + static_cast<size_t>(y - frame.top) * frame.width;
            for (int x = x0; x < x1; ++x) {
                const uint8_t index = source[x - frame.left];
                if (index == frame.transparent)
                    continue;
                uint8_t* target = &screen[(static_cast<size_t>(y) * width + x) * bpp];
                if (palettised) {
                    *target = index;
                } else {
                    const ImageColor c = index < colors.size() ? colors[index] : ImageColor{};
                    PutBgra(target, c.red, c.green, c.blue, 255);
                }
            }
        }
        ImageFrame shown;
        shown.pixels = screen;
        shown.delay = frame.delay;
        out->frames.push_back(std::move(shown));
        if (frame.disposal == DISPOSE_BACKGROUND) {
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    memcpy(&screen[(static_cast<size_t>(y) * width + x) * bpp], clear.data(), bpp);
                }
            }
        } else if (frame.disposal == DISPOSE_PREVIOUS) {
            screen = saved;
        }
    }
    if (!palettised)
        out->has_alpha = true;
    return true;
}

}  // namespace platform::image_internal
