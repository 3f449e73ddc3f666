// Engine text mark-up on arbitrary bytes: DrawText into a small buffer sized exactly (so ASan
// sees any write past it), MeasureText and FitCaptionLayout, with a glyph source that needs no
// fonts. Layout must end and stay inside the buffer whatever the tags say.
//
// Input: six bytes of set-up (buffer width and height, pen x and y, font size, flags), then
// the text. The flags' bits: 0 wrap, 1 underline, 2..3 margin x, 4..5 margin y, 6..7 size of
// the caption fit. The text is cut at 1 KiB, many lines of mark-up more than a caption or a
// chat line holds: a longer one only lays out the same tags again, each glyph at its cost.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_log.h"
#include "engine/render/glyph_source.h"
#include "engine/render/text_renderer.h"

namespace {

constexpr size_t kMaxText = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size < 6) {
        return 0;
    }
    const int32_t width = 1 + data[0] % 64;
    const int32_t height = 1 + data[1] % 48;
    const int32_t x = static_cast<int8_t>(data[2]);
    const int32_t y = static_cast<int8_t>(data[3]);
    const int32_t font_size = data[4] % 48;
    const uint8_t flags = data[5];
    const std::string_view text(reinterpret_cast<const char*>(data + 6),
                                std::min(size - 6, kMaxText));

    TextRenderer renderer;
    renderer.Init(std::make_unique<CellGlyphSource>(200));
    TextStyle style = renderer.style();
    SetStyleFace(&style, kDefaultFace);
    style.size = font_size;
    style.advance = font_size;
    style.weight = 400;
    style.wrap = flags & 1;
    style.underline = (flags >> 1) & 1;
    renderer.ApplyStyle(style);

    std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 4, 0x40);
    renderer.DrawText(buffer.data(), width, height, x, y, text);
    renderer.ApplyStyle(style);
    int32_t w = 0, h = 0;
    renderer.MeasureText(x, y, text, &w, &h);

    std::string caption(text.substr(0, 64));
    TextStyle fitted = style;
    FitCaptionLayout(width * 4, height * 2, caption, &fitted, (flags >> 2) & 3, (flags >> 4) & 3,
                     ((flags >> 6) & 3) * 8);
    if (caption.size() > 64) {
        std::abort();  // shortening never lengthens
    }
    return 0;
}
