// The table pane's demo scene: a system object for the engine-drawn pane with a background,
// 200 tile-sized sprites, an engine button and a sprite that an apply moves while a key is
// held. The demo program, the pane's tests and the idle benchmark host it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/morvane_system.h"

class ButtonWidget;
class CGameTableView;
class CMJGameTableView2;
class QWidget;

class DemoTableSystem : public MorvaneSystem {
public:
    static constexpr int32_t kButtonCode = 210777;
    static constexpr int32_t kMoveKey = 0x27;  // the right arrow
    static constexpr int32_t kTileCount = 200;
    static constexpr int32_t kTileWidth = 30;
    static constexpr int32_t kTileHeight = 42;
    static constexpr int32_t kStep = 6;  // pixels per frame while the key is held

    void OnLoadResources() override;
    void OnGameStart() override;
    int OnLayout() override;
    int OnGameCallback(int32_t code, void* data, int32_t target) override;
    void OnKeyDown(int32_t key, int32_t repeat, int32_t flags) override;
    void OnKeyUp(int32_t key, int32_t repeat, int32_t flags) override;
    void BeforeRender() override { ++frames; }
    void OnTimer(int32_t id) override { timers.push_back(id); }

    // Whether the scene has been built (the start).
    bool built() const { return mover_ != nullptr; }
    Entity* mover() const { return mover_; }
    ButtonWidget* button() const { return button_; }
    // The button's centre in client coordinates.
    int32_t button_x() const { return button_x_; }
    int32_t button_y() const { return button_y_; }
    bool moving() const { return move_apply_ != 0; }

    std::vector<int32_t> codes;
    std::vector<int32_t> timers;
    std::vector<int32_t> keys_down;
    int frames = 0;

private:
    void Build();
    void StopMoving();

    int32_t tile_image_ = 0;
    int32_t mover_image_ = 0;
    Entity* background_ = nullptr;
    Entity* mover_ = nullptr;
    ButtonWidget* button_ = nullptr;
    std::vector<Entity*> tiles_;
    int32_t move_apply_ = 0;
    int32_t button_x_ = 0;
    int32_t button_y_ = 0;
};

// A top-level window holding the pane (the main frame's left cell in small), made on the UI
// thread after the QApplication and the UI loop.
class DemoPaneWindow {
public:
    DemoPaneWindow(int width, int height);
    ~DemoPaneWindow();
    bool ok() const { return pane_ != nullptr; }
    QWidget* window() const;
    CMJGameTableView2* pane() const;
    DemoTableSystem& system() { return system_; }
    // Shows the window (the pane gets its real size) and then sends the start, when asked.
    void Show(bool start);

private:
    DemoTableSystem system_;
    uint32_t parent_ = 0;
    std::unique_ptr<CGameTableView> pane_;
    class Holder;
    std::unique_ptr<Holder> holder_;
};
