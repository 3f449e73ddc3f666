/*
 * Builds a small engine scene and hosts it in a top-level window. The window object creates the
 * native window first, then a pane inside it that receives a pointer to the scene object, and
 * showing the window can also send the start message. In the scene, the resource step generates
 * two pictures and keeps their ids, and the build step turns those ids into sprites, so the
 * resource step has to run first. A key press registers a function that moves one sprite and the
 * release stops it, with the apply's id as the shared state. Callback codes and pressed keys are
 * recorded for the host before the base class sees them.
 */
#include "tests/support/tablepane_demo_scene.h"

#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "client/ui/table_pane.h"
#include "engine/core/apply.h"
#include "engine/core/entity.h"
#include "engine/core/resource_hashes.h"
#include "engine/core/widget.h"
#include "engine/resource/image_data.h"
#include "engine/resource/resource_manager.h"
#include "platform/msg/message_queue.h"
#include "platform/ui/ui_window.h"

namespace {

constexpr uint32_t kMsgStart = 0x85B1;

// A generated 32-bit image (blue, green, red, alpha) owned by the resource manager.
int32_t RegisterPicture(const char* name, int width, int height,
                        uint32_t (*pixel)(int x, int y, int w, int h)) {
    auto* image = new ImageData{};
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->frames = 1;
    image->key = 0xff00ff;
    // Four bytes per pixel with no row padding: a 30 by 42 tile takes 5040 bytes, and the offset
    // in the loop relies on the same packing.
    image->size = static_cast<uint32_t>(width * height * 4);
    image->pixels = static_cast<uint8_t*>(std::malloc(image->size));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The value is copied as it lies in memory, so on a little-endian machine 0xFFE02020
            // becomes the bytes 20 20 E0 FF.
            uint32_t p = pixel(x, y, width, height);
            std::memcpy(image->pixels + (y * width + x) * 4, &p, 4);
        }
    }
    return ResourceManager::Instance().RegisterGenerated(name, kRecordKeepLoaded,
                                                         CategoryKeys::kImage, HashRS(".png"),
                                                         image);
}

// A tile face: ivory with a dark rim and a green mark.
uint32_t TilePixel(int x, int y, int w, int h) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        return 0xFF303030;
    }
    // The comparisons are strict: at 30 by 42 the mark covers x 11 to 19 and y 11 to 30.
    if (x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < 3 * h / 4) {
        return 0xFF208040;
    }
    return 0xFFE8F0F4;
}

uint32_t MoverPixel(int x, int y, int w, int h) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        return 0xFF000000;
    }
    return 0xFFE02020;  // red (blue, green, red, alpha bytes)
}

int32_t MoveRight(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    if (entity) {
        // With target_x 770 and a start at 30, the steps of 6 reach 768; the next would be 774,
        // past the limit, so x returns to effect[0].
        int32_t x = entity->GetX() + DemoTableSystem::kStep;
        if (x > params->target_x) {
            x = params->effect[0];  // back to the left edge
        }
        entity->MoveTo(x, entity->GetY());
        entity->Commit();
    }
    return 0;  // runs until the key is released
}

}  // namespace

void DemoTableSystem::OnLoadResources() {
    // Counts calls across all scene objects, so a second scene in the same process registers
    // demo_tile_2.imge and not the first scene's name again.
    static int serial = 0;
    ++serial;
    std::string suffix = std::to_string(serial);
    tile_image_ = RegisterPicture(("demo_tile_" + suffix + ".imge").c_str(), kTileWidth,
                                  kTileHeight, TilePixel);
    mover_image_ = RegisterPicture(("demo_mover_" + suffix + ".imge").c_str(), kTileWidth,
                                   kTileHeight, MoverPixel);
}

void DemoTableSystem::OnGameStart() {
    Build();
}

void DemoTableSystem::Build() {
    const int32_t w = logical_width();
    const int32_t h = logical_height();
    // Objects are placed by their centre, so half the view size as position with the full size
    // covers the view.
    background_ = CreatePlaneEntity(1, w / 2, h / 2, w, h, 0x306020, "demo background");
    if (background_) {
        background_->SetDepth(1);
        ShowObject(background_, 1);
    }
    // 200 tiles in rows of 20, from the top left.
    for (int i = 0; i < kTileCount; ++i) {
        // Tile 0 is centred at (35, 41), tile 21 at (67, 85) and the last, 199, at (643, 437).
        int32_t x = 20 + (i % 20) * (kTileWidth + 2) + kTileWidth / 2;
        int32_t y = 20 + (i / 20) * (kTileHeight + 2) + kTileHeight / 2;
        Entity* tile =
            CreateImageEntity(2, x, y, tile_image_, 0, 0, 0, 0, "demo tile", 0xff00ff);
        if (tile) {
            // Tiles take depths 10 to 209, each its own, which keeps them between the background's
            // 1 and the mover's 500.
            tile->SetDepth(10 + i);
            ShowObject(tile, 1);
            tiles_.push_back(tile);
        }
    }
    mover_ = CreateImageEntity(2, kTileWidth, h - 60, mover_image_, 0, 0, 0, 0, "demo mover",
                               0xff00ff);
    if (mover_) {
        mover_->SetDepth(500);
        ShowObject(mover_, 1);
    }
    auto* button = new ButtonWidget;
    registry().RegisterInteractive(button);
    button_x_ = w - 90;
    button_y_ = h - 60;
    // A failed Create leaves button_ null, although the button is already registered and its
    // coordinates are set.
    if (button->Create(kButtonCode, button_x_, button_y_, 120, 36, 1)) {
        button->SetBackColor(0xD0D0D0, 1);
        button->SetTextColor(0x000000, 1);
        button->SetCaption("点我", 0, 0, 1, 0);
        button_ = button;
    }
}

int DemoTableSystem::OnLayout() {
    // A layout can come before the scene is built, when there is no background yet. Only the
    // position changes here, not the size.
    if (background_) {
        MoveObject(background_, logical_width() / 2, logical_height() / 2);
    }
    return 0;
}

int DemoTableSystem::OnGameCallback(int32_t code, void* data, int32_t target) {
    codes.push_back(code);
    return MorvaneSystem::OnGameCallback(code, data, target);
}

void DemoTableSystem::OnKeyDown(int32_t key, int32_t repeat, int32_t flags) {
    keys_down.push_back(key);
    // A held key can repeat its key-down; the check on move_apply_ keeps a repeat from adding a
    // second apply and doubling the speed.
    if (key == kMoveKey && move_apply_ == 0 && mover_) {
        ApplyParams params;
        InitApplyParams(&params, 0, 0, nullptr, 0);
        params.target_x = logical_width() - kTileWidth;
        params.effect[0] = kTileWidth;
        move_apply_ = AddApplyArgs(mover_->id, params, MoveRight, 0, 0, 0, 2);
    }
    MorvaneSystem::OnKeyDown(key, repeat, flags);
}

void DemoTableSystem::OnKeyUp(int32_t key, int32_t repeat, int32_t flags) {
    if (key == kMoveKey) {
        StopMoving();
    }
    MorvaneSystem::OnKeyUp(key, repeat, flags);
}

void DemoTableSystem::StopMoving() {
    // Clearing the id lets the next press start a new apply; a release with nothing running does
    // nothing.
    if (move_apply_ != 0) {
        registry().StopApply(move_apply_, 2, 1);
        move_apply_ = 0;
    }
}

// The window -------------------------------------------------------------------------------------

// Closing the window ends the loop; the pane goes with the demo window object.
class DemoPaneWindow::Holder : public platform::UiWindow {
protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override {
        if (message == platform::WM_CLOSE) {
            platform::PostQuitMessage(0);
            return 0;
        }
        return UiWindow::WindowProc(message, wParam, lParam);
    }
};

DemoPaneWindow::DemoPaneWindow(int width, int height) : holder_(std::make_unique<Holder>()) {
    auto* face = new QWidget;
    face->setWindowTitle(QStringLiteral("tablepane_demo"));
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    face->resize(width, height);
    // On failure pane_ stays null, which ok() reports and Show checks.
    if (!holder_->CreateUi(face, "tablepane_demo", 0, 0)) {
        return;
    }
    parent_ = holder_->GetSafeHwnd();
    TablePaneParts parts;
    parts.system = &system_;
    // The callback captures this and reads holder_, so the pane must not outlive this object.
    parts.is_main_window_visible = [this] { return window() && window()->isVisible(); };
    pane_ = CreateTablePane(2, parent_, std::move(parts));
    if (pane_) {
        layout->addWidget(pane_->widget());
    }
}

DemoPaneWindow::~DemoPaneWindow() {
    // Left to themselves, the members would go in reverse order of declaration, the holder before
    // the pane; the explicit resets take the pane down first.
    pane_.reset();  // the engine shuts down with the pane's window
    holder_.reset();
}

QWidget* DemoPaneWindow::window() const {
    return holder_ ? holder_->widget() : nullptr;
}

CMJGameTableView2* DemoPaneWindow::pane() const {
    return dynamic_cast<CMJGameTableView2*>(pane_.get());
}

void DemoPaneWindow::Show(bool start) {
    if (!pane_) {
        return;
    }
    pane_->widget()->show();
    holder_->widget()->show();
    if (start) {
        platform::SendMessage(pane_->GetSafeHwnd(), kMsgStart, 0, 0);
    }
}
