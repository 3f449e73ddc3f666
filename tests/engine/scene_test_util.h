// Shared pieces of the scene tests: a renderer that records what entities ask of it, and
// images registered with the resource manager under fresh keys.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/entity.h"
#include "engine/core/entity_renderer.h"
#include "engine/core/resource_hashes.h"
#include "engine/resource/image_data.h"
#include "engine/resource/resource_manager.h"

namespace scene_test {

struct Call {
    std::string op;  // "add", "update", "refresh", "remove", "active", "invalidate", "redraw"
    int32_t layer = 0;
    int32_t handle = 0;
    int32_t entity = 0;  // the owner of the item at the time of the call
    int32_t shown = 0;
    double alpha = 0;
    EntityProperties geometry{};  // copied on add and update
    RECT rect{};                  // invalidate
};

class RecordingRenderer : public EntityRenderer {
public:
    int32_t AddItem(int32_t layer, const char*, int32_t entity_id, int32_t,
                    EntityProperties* properties, double alpha, int32_t shown,
                    VisualHeader* visual) override {
        int32_t handle = next_handle_++;
        items_[handle] = Item{layer, entity_id, visual};
        Record("add", layer, handle, shown, alpha, properties);
        return handle;
    }
    void UpdateItem(int32_t layer, int32_t handle, int32_t shown, int32_t, double alpha,
                    EntityProperties* properties) override {
        Record("update", layer, handle, shown, alpha, properties);
    }
    void RefreshItem(int32_t layer, int32_t handle, int32_t shown, int32_t, double alpha) override {
        Record("refresh", layer, handle, shown, alpha, nullptr);
    }
    void RemoveItem(int32_t layer, int32_t handle) override {
        Record("remove", layer, handle, 0, 0, nullptr);
        items_.erase(handle);
    }
    int SetItemActive(int32_t layer, int32_t handle, int32_t active) override {
        Record("active", layer, handle, active, 0, nullptr);
        return items_.count(handle) ? 1 : 0;
    }
    int32_t GetItemEntity(int32_t layer, int32_t handle) override {
        auto it = items_.find(handle);
        return it != items_.end() && it->second.layer == layer ? it->second.entity : 0;
    }
    void ScreenToLayer(POINT* out, int32_t, int32_t x, int32_t y) override {
        *out = POINT{x + camera_dx, y + camera_dy};
    }
    int LayerRectToScreen(int32_t, RECT* rect) override {
        if (rect->right < 0 || rect->left > view_width || rect->bottom < 0 ||
            rect->top > view_height) {
            return 0;
        }
        return 1;
    }
    void Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        Call c;
        c.op = "invalidate";
        c.rect = RECT{left, top, right, bottom};
        calls.push_back(c);
    }
    void ForceRedrawItem(int32_t layer, int32_t handle) override {
        Record("redraw", layer, handle, 0, 0, nullptr);
    }
    uint32_t GetFrameTime() const override { return frame_time; }

    // Hands an item over to another entity id, as when a handle is reused.
    void Reassign(int32_t handle, int32_t entity_id) { items_[handle].entity = entity_id; }
    VisualHeader* ItemVisual(int32_t handle) { return items_[handle].visual; }
    // Calls of one kind, in order.
    std::vector<Call> Of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.op == op) {
                out.push_back(c);
            }
        }
        return out;
    }
    // Entity ids of the calls of one kind, in order.
    std::vector<int32_t> EntitiesOf(const std::string& op) const {
        std::vector<int32_t> out;
        for (const Call& c : Of(op)) {
            out.push_back(c.entity);
        }
        return out;
    }

    std::vector<Call> calls;
    uint32_t frame_time = 0;
    int32_t camera_dx = 0;
    int32_t camera_dy = 0;
    int32_t view_width = 800;
    int32_t view_height = 600;

private:
    struct Item {
        int32_t layer;
        int32_t entity;
        VisualHeader* visual;
    };

    void Record(const char* op, int32_t layer, int32_t handle, int32_t shown, double alpha,
                const EntityProperties* properties) {
        Call c;
        c.op = op;
        c.layer = layer;
        c.handle = handle;
        auto it = items_.find(handle);
        c.entity = it != items_.end() ? it->second.entity : 0;
        c.shown = shown;
        c.alpha = alpha;
        if (properties) {
            c.geometry = *properties;
        }
        calls.push_back(c);
    }

    int32_t next_handle_ = 1;
    std::map<int32_t, Item> items_;
};

// Registers an image with the process-wide resource manager under a key not used before;
// the manager owns it. `bytes` is the whole pixel buffer in the layout the flags give.
inline int32_t RegisterImage(uint16_t width, uint16_t height, uint16_t frames, uint32_t flags,
                             const std::vector<uint8_t>& bytes,
                             const std::vector<uint32_t>& delays = {},
                             const std::vector<uint8_t>& palette = {}, uint32_t key = 0xff00ff) {
    static int serial = 0;
    auto* image = new ImageData{};
    image->width = width;
    image->height = height;
    image->frames = frames;
    image->flags = flags;
    image->key = key;
    image->size = static_cast<uint32_t>(bytes.size());
    image->pixels = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) {
        std::memcpy(image->pixels, bytes.data(), bytes.size());
    }
    if (!delays.empty()) {
        image->delays = static_cast<uint32_t*>(std::malloc(delays.size() * sizeof(uint32_t)));
        std::memcpy(image->delays, delays.data(), delays.size() * sizeof(uint32_t));
    }
    if (!palette.empty()) {
        image->palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
        std::memcpy(image->palette, palette.data(),
                    std::min<size_t>(palette.size(), kPaletteBytes));
        image->palette_count = static_cast<uint16_t>(palette.size() / 3);
    }
    std::string key_name = "scene_test_" + std::to_string(++serial) + ".imge";
    return ResourceManager::Instance().RegisterGenerated(
        key_name, kRecordKeepLoaded, CategoryKeys::kImage, HashRS(".png"), image);
}

// A 32-bit image whose every pixel is the given value.
inline std::vector<uint8_t> Fill32(size_t count, uint32_t pixel) {
    std::vector<uint8_t> out(count * 4);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(out.data() + i * 4, &pixel, 4);
    }
    return out;
}

}  // namespace scene_test
