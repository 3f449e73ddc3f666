// Shared pieces of the registry, dispatcher and system tests: a scene renderer that records
// what the registry asks of it (focus stack, hit test by rectangles), owners that record the
// events they receive, a log capture, and a scratch current folder per test binary.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_log.h"
#include "engine/core/morvane_core.h"
#include "tests/engine/scene_test_util.h"

namespace core_test {

// A scene renderer whose hit test finds the topmost active item whose box holds the point
// (layers 4 down to 1, later items first within a layer).
class FakeSceneRenderer : public SceneRenderer {
public:
    int32_t AddItem(int32_t layer, const char* name, int32_t entity_id, int32_t reserved,
                    EntityProperties* properties, double alpha, int32_t shown,
                    VisualHeader* visual) override {
        int32_t handle =
            inner.AddItem(layer, name, entity_id, reserved, properties, alpha, shown, visual);
        items.push_back(Item{handle, layer, entity_id, properties, 0});
        return handle;
    }
    void UpdateItem(int32_t layer, int32_t handle, int32_t shown, int32_t reserved, double alpha,
                    EntityProperties* properties) override {
        inner.UpdateItem(layer, handle, shown, reserved, alpha, properties);
    }
    void RefreshItem(int32_t layer, int32_t handle, int32_t shown, int32_t reserved,
                     double alpha) override {
        inner.RefreshItem(layer, handle, shown, reserved, alpha);
    }
    void RemoveItem(int32_t layer, int32_t handle) override {
        inner.RemoveItem(layer, handle);
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->handle == handle) {
                items.erase(it);
                break;
            }
        }
        std::erase(focus, handle);
    }
    int SetItemActive(int32_t layer, int32_t handle, int32_t active) override {
        for (Item& item : items) {
            if (item.handle == handle) {
                item.active = active;
            }
        }
        return inner.SetItemActive(layer, handle, active);
    }
    int32_t GetItemEntity(int32_t layer, int32_t handle) override {
        return inner.GetItemEntity(layer, handle);
    }
    void ScreenToLayer(POINT* out, int32_t layer, int32_t x, int32_t y) override {
        inner.ScreenToLayer(out, layer, x, y);
    }
    int LayerRectToScreen(int32_t layer, RECT* rect) override {
        return inner.LayerRectToScreen(layer, rect);
    }
    void Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        inner.Invalidate(left, top, right, bottom);
    }
    void ForceRedrawItem(int32_t layer, int32_t handle) override {
        inner.ForceRedrawItem(layer, handle);
    }
    uint32_t GetFrameTime() const override { return inner.GetFrameTime(); }

    void SetFocusItem(int32_t handle) override {
        std::erase(focus, handle);
        focus.push_back(handle);
    }
    void DropFocusItem(int32_t handle) override { std::erase(focus, handle); }
    int32_t GetFocusItem() override { return focus.empty() ? 0 : focus.back(); }
    int32_t HitTest(int32_t x, int32_t y) override {
        for (int32_t layer = 4; layer >= 1; --layer) {
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                const EntityProperties& p = *it->properties;
                int32_t hw = (p.width + 1) / 2;
                int32_t hh = (p.height + 1) / 2;
                if (it->layer == layer && it->active && x >= p.x - hw && x < p.x + hw &&
                    y >= p.y - hh && y < p.y + hh) {
                    return it->entity;
                }
            }
        }
        return 0;
    }

    struct Item {
        int32_t handle;
        int32_t layer;
        int32_t entity;
        EntityProperties* properties;
        int32_t active;
    };
    scene_test::RecordingRenderer inner;
    std::vector<Item> items;
    std::vector<int32_t> focus;
};

// One received event record.
struct Heard {
    int32_t owner;
    int32_t code;
    int32_t target;
    bool had_data;
};

// An owner object that records what it hears into a shared log and answers `answer`; counts
// its deletions in `deleted`. `on_event` runs after recording (may delete the object).
class RecordingOwner : public InteractiveObject {
public:
    RecordingOwner(int32_t tag, std::vector<Heard>* log, int* deleted)
        : tag_(tag), log_(log), deleted_(deleted) {}
    ~RecordingOwner() override {
        if (deleted_) {
            ++*deleted_;
        }
    }
    int OnEvent(const CallbackCommand& record) override {
        if (log_) {
            log_->push_back(Heard{tag_, record.code, record.target, record.data != nullptr});
        }
        if (on_event) {
            return on_event(record);
        }
        return answer;
    }

    int answer = 1;
    std::function<int(const CallbackCommand&)> on_event;

private:
    int32_t tag_;
    std::vector<Heard>* log_;
    int* deleted_;
};

// Collects the engine's log lines while alive.
class LogCapture {
public:
    LogCapture() {
        Lines().clear();
        SetLogSink([](const std::string& line) { Lines().push_back(line); });
    }
    ~LogCapture() { SetLogSink(nullptr); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : Lines()) {
            if (line.find(text) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }
};

// Makes a fresh folder the current one, so the registry's file deletion stays in it.
inline std::string EnterScratchFolder() {
    std::string pattern = "/tmp/pelo_core_test_XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made && chdir(made) == 0) {
        return made;
    }
    return {};
}

}  // namespace core_test
