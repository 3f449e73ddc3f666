// GlobalPalette::LoadQuad on arbitrary bytes, then a nearest-colour search over what loaded.
#include <cstdint>
#include <cstdlib>

#include "engine/resource/global_palette.h"

// A refused load must leave the palette with no colours and an empty name. An accepted one is held
// to its size limits: 256 colours, for instance, need at least 34 + 768 = 802 input bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GlobalPalette palette;
    if (!palette.LoadQuad(data, size)) {
        if (palette.Count() != 0 || !palette.Name().empty()) {
            std::abort();
        }
        return 0;
    }
    if (palette.Count() < 0 || palette.Count() > 256 || palette.Name().size() > 32 ||
        size < 34 + static_cast<size_t>(palette.Count()) * 3) {
        std::abort();
    }
    uint32_t colour =
        size >= 3 ? data[size - 1] | (data[size - 2] << 8) | (data[size - 3] << 16) : 0;
    int index = palette.NearestIndex(colour);
    // An empty palette has no upper bound to test, so there any index that is not negative passes.
    if (index < 0 || (palette.Count() > 0 && index >= palette.Count())) {
        std::abort();
    }
    return 0;
}
