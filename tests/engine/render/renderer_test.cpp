/*
 * Draws small scenes into in-memory surfaces and compares pixels, return values and view figures
 * with expected ones. A test sets up the target and renderer, puts generated images on entities,
 * adds those to layers and renders; Render gives 0 when it drew a frame and -1 when nothing was
 * due. Several tests fill the target with a sentinel between frames, so an untouched pixel can be
 * told from a drawn one. Boxes follow from centre and size: centre 20 with size 10 covers 15 to
 * 24.
 */
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/visual_kinds.h"
#include "engine/render/plane.h"
#include "tests/engine/scene_test_util.h"

namespace {

using scene_test::Fill32;
using scene_test::RegisterImage;

// Blue sits in the lowest byte, so on a little-endian machine memory holds blue, green, red,
// alpha. Px(0, 0, 255) gives 0xFFFF0000.
constexpr uint32_t Px(uint32_t b, uint32_t g, uint32_t r, uint32_t a = 255) {
    return b | g << 8 | r << 16 | a << 24;
}
constexpr uint32_t kRed = Px(0, 0, 255);
constexpr uint32_t kBlue = Px(255, 0, 0);
constexpr uint32_t kGreenPx = Px(0, 255, 0);
constexpr uint32_t kBlack = Px(0, 0, 0);
// The top byte, 0x12, is neither 0 nor 255, the two alpha values the expected pixels have, so none
// of them can equal it.
constexpr uint32_t kSentinel = 0x12345678;

// An opaque image of one colour, without a colour key (drawn by the straight copy).
int32_t Solid(uint16_t w, uint16_t h, uint32_t pixel) {
    return RegisterImage(w, h, 1, 0, Fill32(static_cast<size_t>(w) * h, pixel));
}

// An image whose every pixel tells where it is.
int32_t Gradient(uint16_t w, uint16_t h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Blue holds the column and green the row, both modulo 256, so pixels stay distinct in
            // images up to 256 x 256.
            px[static_cast<size_t>(y) * w + x] = Px(x & 0xFF, y & 0xFF, (x + y) & 0xFF);
        }
    }
    std::vector<uint8_t> bytes(px.size() * 4);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    return RegisterImage(w, h, 1, 0, bytes);
}

// Holds the renderer, its target and what is put on them. Members are destroyed in reverse order
// of declaration, so the entities go before the surface and the renderer.
class RendererTest : public testing::Test {
protected:
    // The body runs while the renderer still exists, so entities are destroyed first and against a
    // live renderer. The nodes follow because entities may play them until then; their frames are
    // freed before the node holding the pointer.
    ~RendererTest() override {
        for (auto& e : entities_) {
            e->Destroy();
        }
        for (SequenceNode* node : nodes_) {
            ResourceManager::Instance().FreeMemRes(node->frames);
            delete node;
        }
    }

    void Init(int32_t w, int32_t h, int depth = 32) {
        ASSERT_TRUE(target_.Create(w, h, depth));
        renderer_.Init(&target_, w, h);
    }

    Entity* Make(int32_t kind, ReleaseFunction release) {
        entities_.push_back(std::make_unique<Entity>(kind, release));
        Entity* e = entities_.back().get();
        // The id is the count after the push, so ids start at 1 and 0 is left for HitTest to mean
        // nothing was hit.
        e->id = static_cast<int32_t>(entities_.size());
        return e;
    }

    // An image entity of the image's size at centre (x, y), shown.
    Entity* Sprite(int32_t layer, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                   int32_t depth = 1, double alpha = 1.0) {
        Entity* e = Make(BIT_SINGLE, ReleaseKindRecord);
        e->Init("", x, y, w, h, 0, depth, 1, alpha);
        e->SetImage(image, 0, 0, w, h, 0xff00ff);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_NE(e->AddToLayer(&renderer_, layer), 0);
        return e;
    }

    uint32_t At(int32_t x, int32_t y) const {
        uint32_t v;
        // Four bytes a pixel, so this reads 32-bit targets only.
        std::memcpy(&v, target_.row(y) + x * 4, 4);
        return v;
    }
    uint32_t CanvasAt(int32_t x, int32_t y) const {
        const Canvas& c = renderer_.canvas();
        uint32_t v;
        // The canvas has 32-bit pixels even when the target has 16 or 24 bits, and its rows follow
        // each other without padding.
        std::memcpy(&v, c.pixels + (static_cast<size_t>(y) * c.width + x) * 4, 4);
        return v;
    }
    void FillTarget(uint32_t v) {
        for (int32_t y = 0; y < target_.height(); ++y) {
            for (int32_t x = 0; x < target_.width(); ++x) {
                std::memcpy(target_.row(y) + x * 4, &v, 4);
            }
        }
    }
    bool All(uint32_t v) const {
        for (int32_t y = 0; y < target_.height(); ++y) {
            for (int32_t x = 0; x < target_.width(); ++x) {
                if (At(x, y) != v) {
                    return false;
                }
            }
        }
        return true;
    }
    // The clock moves on before the call, so the first frame is drawn at 1001.
    int32_t Frame() { return renderer_.Render(++time_, &target_); }

    Renderer renderer_;
    platform::Surface target_;
    std::vector<std::unique_ptr<Entity>> entities_;
    std::vector<SequenceNode*> nodes_;  // outlive the entities that play them
    uint32_t time_ = 1000;
};

TEST_F(RendererTest, FramesAreDrawnOnlyWhenSomethingChanged) {
    Init(40, 30);
    FillTarget(kSentinel);
    EXPECT_EQ(Frame(), -1);
    EXPECT_TRUE(All(kSentinel));
    renderer_.InvalidateAll();
    EXPECT_EQ(renderer_.changed(), 1);
    // Cleared by hand, so the 1 seen after the frame was set by Render itself and is not left over
    // from InvalidateAll.
    renderer_.set_changed(0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(renderer_.changed(), 1);
    EXPECT_TRUE(All(kBlack));  // background mode 4, black
    FillTarget(kSentinel);
    renderer_.set_changed(0);
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(renderer_.changed(), 0);
    EXPECT_TRUE(All(kSentinel));
}

TEST_F(RendererTest, LayersDrawInOrderAndDepthsWithinALayer) {
    Init(60, 40);
    // On row 20 the green box covers columns 10 to 29, the red one 15 to 24 and the blue one 20 to
    // 29. The camera starts at the screen's centre, which lines world layer 1 up with the screen
    // layers.
    Sprite(1, Solid(20, 20, kGreenPx), 20, 20, 20, 20, 50);
    Sprite(3, Solid(10, 10, kRed), 20, 20, 10, 10, 100);
    Entity* top = Sprite(4, Solid(10, 10, kBlue), 25, 20, 10, 10, 1);
    // Depth 2 is added before depth 1, so the result has to come from the depths and not from the
    // order of adding.
    Sprite(3, Solid(4, 4, kGreenPx), 40, 20, 4, 4, 2);
    Entity* under = Sprite(3, Solid(4, 4, kBlue), 41, 20, 4, 4, 1);
    Entity* hidden_world = Sprite(0, Solid(8, 8, kRed), 50, 35, 8, 8, 1);
    renderer_.InvalidateAll();
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(12, 20), kGreenPx);  // layer 1 where nothing covers it
    EXPECT_EQ(At(17, 20), kRed);      // layer 3 over layer 1
    EXPECT_EQ(At(22, 20), kBlue);     // layer 4 over layer 3, whatever the depths
    EXPECT_EQ(At(39, 20), kGreenPx);  // depth 2 over depth 1
    EXPECT_EQ(At(42, 20), kBlue);     // only the lower one is there
    EXPECT_EQ(At(50, 35), kBlack);    // layer 0 is never drawn
    top->SetActive(1);
    under->SetActive(1);
    // Made active like the others, so the 0 expected from HitTest has to come from layer 0 and not
    // from an unset flag.
    hidden_world->SetActive(1);
    EXPECT_EQ(renderer_.HitTest(25, 20), top->id);
    EXPECT_EQ(renderer_.HitTest(42, 20), under->id);
    EXPECT_EQ(renderer_.HitTest(50, 35), 0);  // nor hit
}

TEST_F(RendererTest, SetBackgroundImage) {
    Init(40, 30);
    int32_t image = Gradient(30, 20);
    renderer_.SetWorldSize(200, 200);
    renderer_.SetViewOrigin(150, 150, 0);
    ViewInfo v;
    renderer_.GetViewInfo(&v);
    ASSERT_EQ(v.camera_x, 150);
    // The cases run in order on one renderer, so a refused call, which returns 0, shows the tile
    // that the last accepted one left. The first asks for 100 x 100 from (10, 5) of a 30 x 20
    // image and gets 30 - 10 = 20 by 20 - 5 = 15. A corner at x = 30, exactly the width, is
    // accepted and gives width 0, while 31 is refused.
    struct Case {
        int32_t id, x, y, w, h;
        int32_t result;
        int32_t tile_w, tile_h;  // of tile 0 afterwards
    } cases[] = {
        {image, 10, 5, 100, 100, 999999, 20, 15},  // cut to what the image has
        {image, 31, 0, 10, 10, 0, 20, 15},         // beyond the image: kept
        {image, 0, 21, 10, 10, 0, 20, 15},
        {image, -1, 0, 10, 10, 0, 20, 15},  // a corner before the image: kept
        {image, 0, -3, 10, 10, 0, 20, 15},
        {123456789, 0, 0, 10, 10, 0, 20, 15},  // unknown image: kept
        {image, 30, 0, 10, 10, 999999, 0, 10},
        {image, 0, 0, 30, 20, 999999, 30, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer_.SetBackgroundImage(c.id, c.x, c.y, c.w, c.h, 0), c.result) << c.x;
        EXPECT_EQ(renderer_.tile(0).width, c.tile_w) << c.x;
        EXPECT_EQ(renderer_.tile(0).height, c.tile_h) << c.x;
        EXPECT_EQ(renderer_.background_mode(), 2);
    }
    renderer_.GetViewInfo(&v);
    EXPECT_EQ(v.world_width, 40);  // the world shrinks to the screen
    EXPECT_EQ(v.world_height, 30);
    EXPECT_EQ(v.camera_x, 20);
    EXPECT_EQ(v.camera_y, 15);
}

TEST_F(RendererTest, ScrollingStopsAtTheWorldsEdges) {
    Init(40, 30);
    renderer_.SetWorldSize(100, 80);
    ViewInfo v;
    // The camera is the view's centre and keeps half a screen from each edge: x stays within 20
    // and 100 - 20 = 80, y within 15 and 80 - 15 = 65. The later -7 fits, so 65 becomes 58.
    renderer_.ScrollView(1000, 1000);
    renderer_.GetViewInfo(&v);
    EXPECT_EQ(v.camera_x, 80);
    EXPECT_EQ(v.camera_y, 65);
    renderer_.ScrollView(-1000, -7);
    renderer_.GetViewInfo(&v);
    EXPECT_EQ(v.camera_x, 20);
    EXPECT_EQ(v.camera_y, 58);
    renderer_.SetWorldSize(10, 10);  // narrower than the screen: the half size wins
    renderer_.ScrollView(5, 5);
    renderer_.GetViewInfo(&v);
    EXPECT_EQ(v.camera_x, 20);
    EXPECT_EQ(v.camera_y, 15);
    // World layers follow the camera, screen layers do not.
    renderer_.SetWorldSize(100, 80);
    renderer_.SetViewOrigin(50, 40, 1);
    POINT p;
    // A world layer adds the camera less half the screen: 50 - 20 = 30 and 40 - 15 = 25.
    renderer_.ScreenToLayer(&p, 2, 0, 0);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 25);
    renderer_.ScreenToLayer(&p, 3, 0, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST_F(RendererTest, OddScreensStartCentredAndInvalidateExactly) {
    Init(21, 15);
    ViewInfo v;
    renderer_.GetViewInfo(&v);
    EXPECT_EQ(v.half_width, 10);
    EXPECT_EQ(v.camera_x, 10);  // the half width, like the screen layers
    EXPECT_EQ(v.camera_y, 7);
    renderer_.InvalidateAll();
    Frame();
    FillTarget(kSentinel);
    renderer_.Invalidate(0, 0, 5, 4);
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(renderer_.dirty_rects().size(), 1u);
    const RECT& r = renderer_.dirty_rects()[0];
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 4);
    for (int32_t y = 0; y < 15; ++y) {
        for (int32_t x = 0; x < 21; ++x) {
            ASSERT_EQ(At(x, y), x < 5 && y < 4 ? kBlack : kSentinel) << x << "," << y;
        }
    }
}

TEST_F(RendererTest, BackgroundModesCoverOddScreens) {
    // Both sides are odd and no multiple of the 64 x 48 picture's, so a last row or column lost to
    // rounding would keep the sentinel.
    Init(1023, 767);
    const uint32_t colour = Px(10, 20, 30);
    int32_t picture = Solid(64, 48, colour);
    // An expected 0 includes alpha 0: without its picture a mode clears the screen and does not
    // fall back to the fill colour, whose alpha is 255.
    struct Case {
        const char* name;
        int32_t mode;
        bool set_picture, overlay;
        uint32_t expected;
    } cases[] = {
        {"mode 4", 4, false, false, Px(1, 2, 3)},
        {"mode 2 without picture", 2, false, false, 0},
        {"mode 5 without overlay", 5, false, false, 0},
        {"mode 2", 2, true, false, colour},
        {"mode 5", 5, true, true, colour},
    };
    renderer_.SetFillColor(0x010203);
    for (const Case& c : cases) {
        Renderer fresh;
        fresh.Init(&target_, 1023, 767);
        // The low byte is red: 0x010203 means red 3, green 2, blue 1, which is Px(1, 2, 3).
        fresh.SetFillColor(0x010203);
        if (c.set_picture) {
            ASSERT_EQ(fresh.SetBackgroundImage(picture, 0, 0, 64, 48, 0), 999999);
        }
        if (c.overlay) {
            // An overlay of the same colour, in the middle.
            ASSERT_EQ(fresh.SetBackgroundOverlay(picture, 0, 0, 64, 48, 101, 77), 999999);
        }
        // Set after the picture, because SetBackgroundImage itself switches to mode 2.
        fresh.SetBackgroundMode(c.mode);
        FillTarget(kSentinel);
        fresh.InvalidateAll();
        ASSERT_EQ(fresh.Render(1, &target_), 0);
        EXPECT_TRUE(All(c.expected)) << c.name;
    }
}

TEST_F(RendererTest, TiledBackgroundCopiesTheViewWindow) {
    Init(8, 6);
    int32_t image = Gradient(4, 4);
    ASSERT_EQ(renderer_.SetBackgroundImage(image, 0, 0, 4, 4, 0), 999999);
    renderer_.SetBackgroundMode(0);
    renderer_.InvalidateAll();
    ASSERT_EQ(Frame(), 0);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // Outside the 4 x 4 tile the pixels are 0, alpha included; the picture is not
            // repeated.
            uint32_t want = x < 4 && y < 4 ? Px(x, y, x + y) : 0u;
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(RendererTest, LowDepthDisplaysConvertAndReadBack) {
    Init(4, 2, 16);
    renderer_.SetFillColor(0xFFFFFF);
    renderer_.InvalidateAll();
    ASSERT_EQ(Frame(), 0);
    for (int32_t x = 0; x < 4; ++x) {
        uint16_t w;
        std::memcpy(&w, target_.row(1) + x * 2, 2);
        EXPECT_EQ(w, 0xFFFF);
    }
    // Mode 1 reads the target back: 0xFFFF becomes (248, 252, 248), alpha 0.
    renderer_.SetBackgroundMode(1);
    renderer_.InvalidateAll();
    ASSERT_EQ(Frame(), 0);
    // Five bits of 31 widen to 31 x 8 = 248 and six bits of 63 to 63 x 4 = 252, with the low bits
    // left 0. The canvas is read because 16-bit target pixels could not show this.
    EXPECT_EQ(CanvasAt(2, 1), Px(248, 252, 248, 0));

    platform::Surface packed(3, 2, 24);
    Renderer deep;
    deep.Init(&packed, 3, 2);
    deep.SetFillColor(0x332211);
    deep.InvalidateAll();
    ASSERT_EQ(deep.Render(1, &packed), 0);
    EXPECT_EQ(packed.row(1)[3], 0x33);  // blue, green, red
    EXPECT_EQ(packed.row(1)[4], 0x22);
    EXPECT_EQ(packed.row(1)[5], 0x11);
    deep.SetBackgroundMode(1);
    // Only the surface is changed, so the canvas can hold 7 here only if mode 1 read the target.
    // 0x22 and 0x11 remain from the frame before.
    packed.row(0)[0] = 7;
    deep.InvalidateAll();
    ASSERT_EQ(deep.Render(2, &packed), 0);
    uint32_t p;
    std::memcpy(&p, deep.canvas().pixels, 4);
    EXPECT_EQ(p, Px(7, 0x22, 0x11, 0));
}

TEST_F(RendererTest, ParticlesTurnFromOneDegree) {
    Init(300, 100);
    int32_t line = Solid(200, 1, Px(255, 255, 255));
    // Both signs on either side of the limit. Turned by 0.9 degrees, a 200-pixel line would climb
    // about 200 x 0.0157 = 3.1 rows, so an unwanted turn cannot hide in one row.
    for (double angle : {0.9, 1.0, -0.9, -1.0}) {
        Entity* e = Make(BIT_PARTICLE, ReleaseParticleSource);
        e->Init("", 150, 50, 300, 100, 0, 1, 1, 1.0);
        e->SetParticleSource(line, 0, 0, 200, 1);
        auto* source = static_cast<ParticleSource*>(e->VisualRecord(BIT_PARTICLE));
        ASSERT_NE(source, nullptr);
        Particle* p = NewParticle();
        p->origin_x = 150;
        p->origin_y = 50;
        p->angle = angle;
        p->alpha = 1.0;
        // Linked by hand, so both ends of the list and the live count must agree.
        source->first = source->last = p;
        source->live = 1;
        source->layer = 3;
        ASSERT_NE(e->AddToLayer(&renderer_, 3), 0);
        renderer_.InvalidateAll();
        ASSERT_EQ(Frame(), 0);
        std::set<int32_t> rows;
        for (int32_t y = 0; y < 100; ++y) {
            for (int32_t x = 0; x < 300; ++x) {
                if (At(x, y) != kBlack) {
                    rows.insert(y);
                }
            }
        }
        bool turned = std::fabs(angle) >= 1.0;
        EXPECT_EQ(rows.size() > 1, turned) << angle;
        if (!turned) {
            EXPECT_EQ(*rows.begin(), 49);  // the corner of the unrotated box: 50 - (1 + 1) / 2
            EXPECT_EQ(At(50, 49), Px(255, 255, 255));
            EXPECT_EQ(At(249, 49), Px(255, 255, 255));
            EXPECT_EQ(At(250, 49), kBlack);
        }
        // Taken off the layer before the next angle, or this line would add its rows to the next
        // frame.
        e->RemoveFromLayer();
    }
}

// A sentinel in the target after a full frame shows which pixels a frame writes.
TEST_F(RendererTest, MovingOneSpriteRewritesOnlyItsOldAndNewBoxes) {
    Init(120, 90);
    ASSERT_EQ(renderer_.SetBackgroundImage(Gradient(120, 90), 0, 0, 120, 90, 1), 999999);
    Entity* mover = Sprite(2, Solid(10, 8, kRed), 30, 30, 10, 8, 5);
    Sprite(3, Solid(12, 12, kBlue), 33, 33, 12, 12, 1);
    Sprite(1, Solid(30, 30, kGreenPx), 90, 60, 30, 30, 1);
    ASSERT_EQ(Frame(), 0);
    FillTarget(kSentinel);
    // Centre (30, 30) with 10 x 8 covers 25 to 34 and 26 to 33. RECT holds right and bottom one
    // past that, and PtInRect excludes them.
    RECT old_box{25, 26, 35, 34};
    mover->MoveTo(37, 33);
    mover->Commit();
    RECT new_box{32, 29, 42, 37};
    ASSERT_EQ(Frame(), 0);
    std::vector<uint8_t> written(target_.bits(), target_.bits() + target_.byteSize());
    // What a full frame gives.
    renderer_.InvalidateAll();
    // A second surface takes the full frame, so the target still holds the partial one for the
    // last checks.
    platform::Surface full(120, 90, 32);
    ASSERT_EQ(renderer_.Render(++time_, &full), 0);
    for (int32_t y = 0; y < 90; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            bool inside = PtInRect(old_box, POINT{x, y}) || PtInRect(new_box, POINT{x, y});
            uint32_t got, want;
            std::memcpy(&got, written.data() + (static_cast<size_t>(y) * 120 + x) * 4, 4);
            std::memcpy(&want, full.row(y) + x * 4, 4);
            ASSERT_EQ(got, inside ? want : kSentinel) << x << "," << y;
        }
    }
    // The layer-3 sprite covers 27 to 38 both ways, so (37, 33) and (30, 30) lie under it and (40,
    // 36) does not.
    EXPECT_EQ(At(37, 33), kBlue);  // the layer-3 sprite covers the moved one
    EXPECT_EQ(At(40, 36), kRed);
    EXPECT_EQ(At(30, 30), kBlue);  // the old place shows what is under it
}

TEST_F(RendererTest, FullRedrawModeSpendsItsRecordsEachFrame) {
    Init(30, 20);
    renderer_.SetFullRedraw(1);
    Entity* e = Sprite(3, Solid(4, 4, kRed), 5, 5, 4, 4);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(Frame(), -1);  // nothing new: no frame
    FillTarget(kSentinel);
    e->MoveTo(20, 10);
    e->Commit();
    ASSERT_EQ(Frame(), 0);
    // This corner is outside the old box and the new one, so redrawing only dirty boxes would have
    // left the sentinel here.
    EXPECT_EQ(At(0, 19), kBlack);  // the whole target is drawn
    EXPECT_EQ(At(20, 10), kRed);
    EXPECT_EQ(At(5, 5), kBlack);
    EXPECT_EQ(Frame(), -1);
}

TEST_F(RendererTest, ANewTargetSizeIsDrawnWhole) {
    Init(40, 30);
    renderer_.SetFillColor(0x0000FF);
    platform::Surface larger(61, 45, 32);
    std::memset(larger.bits(), 0x55, larger.byteSize());
    // Only 2 x 2 pixels are marked; the rest must be drawn because the target differs from the 40
    // x 30 the renderer was set up with.
    renderer_.Invalidate(0, 0, 2, 2);
    ASSERT_EQ(renderer_.Render(1, &larger), 0);
    ViewInfo v;
    renderer_.GetViewInfo(&v);
    EXPECT_EQ(v.screen_width, 61);
    EXPECT_EQ(v.screen_height, 45);
    for (int32_t y = 0; y < 45; ++y) {
        for (int32_t x = 0; x < 61; ++x) {
            uint32_t p;
            std::memcpy(&p, larger.row(y) + x * 4, 4);
            ASSERT_EQ(p, kRed) << x << "," << y;
        }
    }
}

TEST_F(RendererTest, ReferencesShowAnotherItemOneLevelDeep) {
    Init(60, 20);
    Entity* shown = Sprite(3, Solid(8, 8, kRed), 10, 10, 8, 8);
    Entity* ref = Make(BIT_REFERENCE, ReleaseKindRecord);
    ref->Init("", 30, 10, 8, 8, 0, 1, 1, 1.0);
    ref->BindReference(shown, 0);
    ASSERT_NE(ref->AddToLayer(&renderer_, 3), 0);
    // A reference to that reference, and one to itself: neither draws.
    Entity* chain = Make(BIT_REFERENCE, ReleaseKindRecord);
    chain->Init("", 45, 10, 8, 8, 0, 1, 1, 1.0);
    chain->BindReference(shown, 0);
    ASSERT_NE(chain->AddToLayer(&renderer_, 3), 0);
    static_cast<ReferenceRecord*>(chain->VisualRecord(BIT_REFERENCE))->draw_item = ref->draw_item;
    Entity* self = Make(BIT_REFERENCE, ReleaseKindRecord);
    self->Init("", 55, 10, 8, 8, 0, 1, 1, 1.0);
    self->BindReference(shown, 0);
    ASSERT_NE(self->AddToLayer(&renderer_, 3), 0);
    // Followed without limit, this reference would never end; the frame must return and leave (55,
    // 10) black.
    static_cast<ReferenceRecord*>(self->VisualRecord(BIT_REFERENCE))->draw_item = self->draw_item;
    renderer_.InvalidateAll();
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(30, 10), kRed);
    EXPECT_EQ(At(45, 10), kBlack);
    EXPECT_EQ(At(55, 10), kBlack);
}

TEST_F(RendererTest, PlanesAndSequencesDraw) {
    Init(60, 20);
    Entity* e = Make(kEntityPlane, ReleasePlaneSurface);
    e->Init("", 10, 10, 8, 8, 0, 1, 1, 1.0);
    Plane plane(*e);
    ASSERT_EQ(plane.Init(8, 8, 0, 0xff00ff), 1);
    // The plane's box starts at (6, 6), so surface pixel (2, 3) lands on screen (8, 9). Blended at
    // 255 its green becomes 255 x 255 >> 8 = 254.
    plane.SetPixel(2, 3, 0x00FF00);
    ASSERT_NE(e->AddToLayer(&renderer_, 3), 0);

    // Two frames side by side, red then blue, 100 ms each, stepped by the renderer.
    std::vector<uint32_t> strip(16 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            strip[y * 16 + x] = x < 8 ? kRed : kBlue;
        }
    }
    std::vector<uint8_t> bytes(strip.size() * 4);
    std::memcpy(bytes.data(), strip.data(), bytes.size());
    int32_t sheet = RegisterImage(16, 8, 1, 0, bytes);
    auto* node = new SequenceNode{};
    BuildStripSequence(node, 2, sheet, 8, 8, 100);
    Entity* seq = Make(BIT_SEQUENCE, ReleaseSequenceState);
    seq->Init("", 40, 10, 8, 8, 0, 1, 1, 1.0);
    seq->AttachSequence(node, 1.0, kSequencePlaying | kSequenceRendererSteps | kSequenceLoop);
    ASSERT_NE(seq->AddToLayer(&renderer_, 3), 0);

    renderer_.InvalidateAll();
    ASSERT_EQ(renderer_.Render(5000, &target_), 0);
    EXPECT_EQ(At(8, 9), Px(0, 254, 0));  // surface pixel (2, 3), blended: the >> 8 rule
    EXPECT_EQ(At(9, 9), kBlack);         // the key colour is transparent
    EXPECT_EQ(At(40, 10), kRed);
    renderer_.InvalidateAll();
    // 150 ms after the first frame falls within the second picture's 100 to 200 ms, before the
    // loop brings red back.
    ASSERT_EQ(renderer_.Render(5150, &target_), 0);
    EXPECT_EQ(At(40, 10), kBlue);
    nodes_.push_back(node);
}

}  // namespace
