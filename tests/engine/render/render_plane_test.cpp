#include "engine/render/render_plane.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "engine/core/visual_kinds.h"
#include "engine/render/plane.h"
#include "tests/engine/scene_test_util.h"

namespace {

constexpr ViewInfo kView{50, 50, 100, 100, 50, 50, 100, 100};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// A dirty record whose area is exactly `r` (even sizes).
EntityProperties Area(const RECT& r) {
    EntityProperties p{};
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    p.screen_x = r.left + (p.width + 1) / 2;
    p.screen_y = r.top + (p.height + 1) / 2;
    return p;
}

class RenderPlaneTest : public testing::Test {
protected:
    void SetUp() override { plane_.SetView(kView); }

    // An item with its own property block and an (empty) image-view visual.
    uint32_t Add(uint32_t entity, int32_t x, int32_t y, int32_t w, int32_t h, int32_t depth = 1,
                 double angle = 0, int32_t shown = 1, double alpha = 1.0, bool visual = true) {
        blocks_.emplace_back();
        EntityProperties& p = blocks_.back();
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.depth = depth;
        p.angle = angle;
        p.radius = ComputeRadius(w, h);
        return plane_.AddItem(entity, &p, alpha, shown, visual ? &visual_ : nullptr);
    }
    EntityProperties& Block(uint32_t handle) { return *plane_.FindItem(handle)->properties; }

    std::vector<uint32_t> DrawOrder() const {
        std::vector<uint32_t> out;
        for (const DrawItem& d : plane_.draw_order()) {
            out.push_back(d.entity_id);
        }
        return out;
    }

    RenderPlane plane_;
    std::deque<EntityProperties> blocks_;
    ImageViewRecord view_record_{};
    VisualHeader visual_{BIT_SINGLE, 0, 1, 0, 0, &view_record_, 0};
};

TEST(RectTest, WindowsRules) {
    RECT out;
    EXPECT_TRUE(IsRectEmpty(RECT{0, 0, 0, 5}));
    EXPECT_TRUE(IsRectEmpty(RECT{0, 5, 3, 5}));
    EXPECT_FALSE(IntersectRect(&out, RECT{0, 0, 5, 5}, RECT{5, 0, 9, 5}));  // touching only
    EXPECT_TRUE(Same(out, RECT{0, 0, 0, 0}));
    EXPECT_TRUE(IntersectRect(&out, RECT{0, 0, 5, 5}, RECT{4, 2, 9, 9}));
    EXPECT_TRUE(Same(out, RECT{4, 2, 5, 5}));
    EXPECT_TRUE(UnionRect(&out, RECT{0, 0, 0, 0}, RECT{1, 1, 2, 2}));
    EXPECT_TRUE(Same(out, RECT{1, 1, 2, 2}));
    EXPECT_TRUE(UnionRect(&out, RECT{0, 0, 2, 2}, RECT{5, 6, 7, 8}));
    EXPECT_TRUE(Same(out, RECT{0, 0, 7, 8}));
    EXPECT_FALSE(UnionRect(&out, RECT{3, 3, 3, 3}, RECT{1, 1, 0, 0}));
    EXPECT_TRUE(PtInRect(RECT{0, 0, 2, 2}, POINT{0, 0}));
    EXPECT_FALSE(PtInRect(RECT{0, 0, 2, 2}, POINT{2, 1}));
    EXPECT_FALSE(PtInRect(RECT{0, 0, 2, 2}, POINT{1, 2}));
}

TEST_F(RenderPlaneTest, HandlesCountFromOnePerLayer) {
    EXPECT_EQ(Add(1, 10, 10, 4, 4), 1u);
    EXPECT_EQ(Add(2, 10, 10, 4, 4), 2u);
    plane_.RemoveItem(2);
    EXPECT_EQ(Add(3, 10, 10, 4, 4), 3u);  // never reused
    RenderPlane other;
    other.SetView(kView);
    EntityProperties p{};
    EXPECT_EQ(other.AddItem(9, &p, 1.0, 1, &visual_), 1u);
    EXPECT_EQ(plane_.GetItemEntity(3), 3u);
    EXPECT_EQ(plane_.GetItemEntity(2), 0u);
    EXPECT_EQ(plane_.GetItemEntity(0), 0u);
}

TEST_F(RenderPlaneTest, DrawOrderIsByDepthThenEntityId) {
    Add(5, 10, 10, 4, 4, 2);
    Add(3, 10, 10, 4, 4, 2);
    Add(9, 10, 10, 4, 4, -1);  // depths compare signed
    Add(4, 10, 10, 4, 4, 7);
    uint32_t later = Add(1, 10, 10, 4, 4, 2);
    EXPECT_EQ(DrawOrder(), (std::vector<uint32_t>{9, 1, 3, 5, 4}));
    // A depth change moves the item only when it is updated or refreshed.
    Block(later).depth = 100;
    EXPECT_EQ(DrawOrder(), (std::vector<uint32_t>{9, 1, 3, 5, 4}));
    plane_.RefreshItem(later, 1, 1.0);
    EXPECT_EQ(DrawOrder(), (std::vector<uint32_t>{9, 3, 5, 4, 1}));
    // Hidden, without a visual or with alpha 0: not in the draw order.
    Add(20, 10, 10, 4, 4, 1, 0, 0);
    Add(21, 10, 10, 4, 4, 1, 0, 1, 1.0, false);
    uint32_t clear = Add(22, 10, 10, 4, 4, 1, 0, 1, 0.0);
    EXPECT_EQ(DrawOrder().size(), 5u);
    // An item of alpha 0 stays in the layer and can be hit.
    plane_.SetItemActive(clear, 1);
    EXPECT_EQ(plane_.HitTest(10, 10), 22u);
}

TEST_F(RenderPlaneTest, RotatedItemsAreCulledByCircles) {
    struct Case {
        int32_t x, y;
        double angle;
        bool in_view;
    } cases[] = {
        {-20, 50, 0, false},  // the box lies left of the screen
        {-20, 50, 30, true},  // its circle still meets the view's circle
        {-80, 50, 30, false}, {-9, 50, 0, true}, {110, 110, 0, false}, {109, 109, 0, true},
    };
    for (const Case& c : cases) {
        uint32_t h = Add(1, c.x, c.y, 20, 20, 1, c.angle);
        EXPECT_EQ(plane_.FindItem(h)->in_view, c.in_view ? 1 : 0) << c.x << "," << c.angle;
        uint32_t flags = Block(h).draw_flags & (kDrawInView | kDrawInViewMark);
        EXPECT_EQ(flags, c.in_view ? (kDrawInView | kDrawInViewMark) : 0u);
    }
}

TEST_F(RenderPlaneTest, MergingDirtyAreas) {
    struct Case {
        const char* name;
        std::vector<RECT> areas;
        std::vector<RECT> merged;
    } cases[] = {
        {"same left and right", {{0, 0, 10, 10}, {0, 20, 10, 30}}, {{0, 0, 10, 30}}},
        {"overlapping kept apart",
         {{0, 0, 10, 10}, {5, 5, 15, 15}},
         {{0, 0, 10, 10}, {5, 5, 15, 15}}},
        {"same top and bottom", {{0, 0, 10, 10}, {30, 0, 40, 10}}, {{0, 0, 40, 10}}},
        {"a cover replaces", {{2, 2, 4, 4}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"a covered one is dropped", {{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}},
        // Compared with the list only, never with one another: overlaps may remain.
        {"entries stay apart",
         {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 30, 10}},
         {{0, 0, 30, 10}, {20, 20, 30, 30}}},
    };
    for (const Case& c : cases) {
        for (const RECT& r : c.areas) {
            plane_.AddDirty(Area(r));
        }
        std::vector<RECT> list;
        plane_.MergeDirtyRects(list);
        EXPECT_FALSE(plane_.HasDirty());
        ASSERT_EQ(list.size(), c.merged.size()) << c.name;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(Same(list[i], c.merged[i])) << c.name << ": " << Str(list[i]);
        }
    }
}

TEST_F(RenderPlaneTest, ItemAreasFollowTheBoxRuleAndTheClip) {
    EntityProperties r{};
    r.screen_x = 10;
    r.screen_y = 10;
    r.width = 5;
    r.height = 4;
    EXPECT_TRUE(Same(plane_.ItemRect(r), RECT{7, 8, 12, 12}));
    r.angle = 30;
    r.radius = 0;
    EXPECT_TRUE(Same(plane_.ItemRect(r), RECT{6, 6, 14, 14}));  // radius 4, computed
    EXPECT_EQ(r.radius, 4);
    r.angle = 0;
    r.draw_flags = kDrawClip;
    r.clip = RECT{9, 0, 50, 50};
    EXPECT_TRUE(Same(plane_.ItemRect(r), RECT{9, 8, 12, 12}));
    r.clip = RECT{40, 40, 50, 50};
    EXPECT_TRUE(Same(plane_.ItemRect(r), RECT{0, 0, 0, 0}));
}

TEST_F(RenderPlaneTest, ChangesRecordOldAndNewAreas) {
    uint32_t h = Add(1, 20, 20, 4, 4);
    std::vector<RECT> list;
    plane_.MergeDirtyRects(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(Same(list[0], RECT{18, 18, 22, 22}));
    Block(h).x = 60;
    plane_.UpdateItem(h, 1, 1.0, &Block(h));
    list.clear();
    plane_.MergeDirtyRects(list);
    ASSERT_EQ(list.size(), 1u);  // same top and bottom: one rectangle
    EXPECT_TRUE(Same(list[0], RECT{18, 18, 62, 22}));
    // Updating with shown = 2 keeps the state, also for refresh.
    plane_.UpdateItem(h, 2, 1.0, &Block(h));
    EXPECT_EQ(plane_.FindItem(h)->shown, 1);
    plane_.RefreshItem(h, 0, 1.0);
    plane_.RefreshItem(h, 2, 1.0);
    EXPECT_EQ(plane_.FindItem(h)->shown, 0);
    EXPECT_TRUE(plane_.draw_order().empty());
    // A hidden item that stays hidden records nothing.
    list.clear();
    plane_.MergeDirtyRects(list);
    plane_.RefreshItem(h, 0, 0.5);
    EXPECT_FALSE(plane_.HasDirty());
}

TEST_F(RenderPlaneTest, DrawListTakesItemsMeetingADirtyRectangle) {
    Add(1, 10, 10, 10, 10);
    Add(2, 50, 50, 10, 10);
    uint32_t turned = Add(3, 80, 20, 20, 4, 1, 45);
    Add(4, 80, 80, 10, 10);
    // Item 2 covers 45..54; its test box is one pixel larger and meets (55, 55, ...).
    std::vector<RECT> rects{{0, 0, 6, 6}, {55, 55, 70, 70}};
    plane_.BuildDrawList(rects);
    std::vector<uint32_t> got;
    for (const DrawItem& d : plane_.draw_list()) {
        got.push_back(d.entity_id);
    }
    // The box is one pixel larger than the item: (55, 55) to (66, 66) meets (56, 56, ...).
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
    plane_.BuildDrawList({{0, 0, 5, 5}, {56, 56, 70, 70}});
    EXPECT_TRUE(plane_.draw_list().empty());
    // The turned bar (45 degrees) crosses (86, 10, 90, 14) but not its corner box's far edge.
    plane_.BuildDrawList({{86, 12, 90, 16}});
    ASSERT_EQ(plane_.draw_list().size(), 1u);
    EXPECT_EQ(plane_.draw_list()[0].entity_id, 3u);
    plane_.BuildDrawList({{88, 26, 92, 30}});  // inside its box, away from the bar
    EXPECT_TRUE(plane_.draw_list().empty());
    // Forced items join once, whatever the rectangles.
    plane_.ForceRedraw(turned);
    plane_.BuildDrawList({});
    ASSERT_EQ(plane_.draw_list().size(), 1u);
    plane_.BuildDrawList({});
    EXPECT_TRUE(plane_.draw_list().empty());
    plane_.BuildFullDrawList();
    EXPECT_EQ(plane_.draw_list().size(), 4u);
}

TEST_F(RenderPlaneTest, HitTests) {
    uint32_t a = Add(1, 30, 30, 20, 20, 3);
    uint32_t b = Add(2, 30, 30, 20, 20, 3);  // same depth, added later
    uint32_t hidden = Add(3, 70, 70, 20, 20, 9, 0, 0);
    uint32_t away = Add(4, -50, 30, 20, 20, 9);
    uint32_t bare = Add(5, 70, 30, 20, 20, 1, 0, 1, 1.0, false);
    for (uint32_t h : {a, b, hidden, away, bare}) {
        plane_.SetItemActive(h, 1);
    }
    EXPECT_EQ(plane_.HitTest(30, 30), 1u);  // equal depths: the first added
    EXPECT_EQ(plane_.HitTest(70, 70), 0u);  // hidden
    EXPECT_EQ(plane_.HitTest(70, 30), 5u);  // no visual, still hittable
    EXPECT_EQ(plane_.HitTest(20, 30), 0u);  // the edges are outside (strict)
    EXPECT_EQ(plane_.HitTest(21, 30), 1u);
    Block(b).depth = 4;
    plane_.UpdateItem(b, 1, 1.0, &Block(b));
    EXPECT_EQ(plane_.HitTest(30, 30), 2u);
    plane_.SetItemActive(b, 0);
    EXPECT_EQ(plane_.HitTest(30, 30), 1u);
    EXPECT_EQ(plane_.SetItemActive(99, 1), 0);
    // A rotated item is hit in its own frame: a 40 x 4 bar turned 90 degrees stands upright.
    uint32_t bar = Add(6, 50, 80, 40, 4, 20, 90);
    plane_.SetItemActive(bar, 1);
    EXPECT_EQ(plane_.HitTest(50, 65), 6u);
    EXPECT_EQ(plane_.HitTest(65, 80), 0u);
}

TEST_F(RenderPlaneTest, FocusSetsTheHitThreshold) {
    uint32_t low = Add(1, 20, 20, 10, 10, 2);
    uint32_t mid = Add(2, 50, 50, 10, 10, 5);
    uint32_t high = Add(3, 80, 80, 10, 10, 8);
    for (uint32_t h : {low, mid, high}) {
        plane_.SetItemActive(h, 1);
    }
    plane_.SetFocus(mid);
    EXPECT_EQ(plane_.GetFocusEntity(), 2u);
    EXPECT_EQ(plane_.hit_threshold(), 4u);
    EXPECT_EQ(plane_.HitTest(20, 20), 0u);  // below the focus depth
    EXPECT_EQ(plane_.HitTest(50, 50), 2u);
    EXPECT_EQ(plane_.HitTest(80, 80), 3u);
    plane_.SetFocus(high);
    plane_.DropFocus(high);  // back to the one below
    EXPECT_EQ(plane_.focus_handle(), mid);
    plane_.SetItemActive(mid, 0);  // deactivating the focus clears it
    EXPECT_EQ(plane_.focus_handle(), 0u);
    EXPECT_EQ(plane_.HitTest(20, 20), 1u);
    // A focus of depth 0 leaves nothing of its layer hittable (the comparison is unsigned).
    uint32_t zero = Add(4, 50, 20, 10, 10, 0);
    plane_.SetFocus(zero);
    EXPECT_EQ(plane_.hit_threshold(), 0xFFFFFFFFu);
    EXPECT_EQ(plane_.HitTest(80, 80), 0u);
    plane_.SetFocus(0);
    EXPECT_EQ(plane_.HitTest(80, 80), 3u);
    // Hiding the focus item through an update drops it.
    plane_.SetFocus(high);
    plane_.UpdateItem(high, 0, 1.0, &Block(high));
    EXPECT_EQ(plane_.focus_handle(), 0u);
}

TEST_F(RenderPlaneTest, PixelHitsReadTheShownPixels) {
    using scene_test::RegisterImage;
    // A 4 x 2 image of two frames: frame 0 opaque on the left half, frame 1 on the right.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            bool opaque = y < 2 ? x < 2 : x >= 2;
            pixels[(y * 4 + x) * 4 + 3] = opaque ? 255 : 0;
        }
    }
    int32_t image = RegisterImage(4, 2, 2, kImageFrames, pixels);
    ImageViewRecord view{image, 0, 0, 4, 2, 0xff00ff, 0, nullptr};
    VisualHeader visual{BIT_SINGLE, image, 1, 4, 2, &view, 0};
    blocks_.emplace_back();
    EntityProperties& p = blocks_.back();
    p.x = 12;  // box 10..13 x 9..10
    p.y = 10;
    p.width = 4;
    p.height = 2;
    p.depth = 1;
    p.draw_flags = kDrawPixelHit;
    uint32_t h = plane_.AddItem(1, &p, 1.0, 1, &visual);
    plane_.SetItemActive(h, 1);
    EXPECT_EQ(plane_.HitTest(11, 10), 1u);
    EXPECT_EQ(plane_.HitTest(13, 10), 0u);
    view.source_y = 2;  // frame 1
    view.frame = 1;
    EXPECT_EQ(plane_.HitTest(11, 10), 0u);
    EXPECT_EQ(plane_.HitTest(13, 10), 1u);

    // Palettised, 4 x 2 at (52, 50): the strict inside test lets points 51..53 of row 50 in,
    // which are local pixels 1..3 of row 1. The key index is no hit, nor, with alpha, alpha 0.
    int32_t indexed =
        RegisterImage(4, 2, 1, kImageOwnPalette, {0, 0, 0, 0, 3, 3, 7, 3}, {}, {0, 0, 0}, 7);
    ImageViewRecord iview{indexed, 0, 0, 4, 2, 0xff00ff, 0, nullptr};
    VisualHeader ivisual{BIT_SINGLE, indexed, 1, 4, 2, &iview, 0};
    blocks_.emplace_back();
    EntityProperties& q = blocks_.back();
    q.x = 52;
    q.y = 50;
    q.width = 4;
    q.height = 2;
    q.depth = 1;
    q.draw_flags = kDrawPixelHit;
    uint32_t ih = plane_.AddItem(2, &q, 1.0, 1, &ivisual);
    plane_.SetItemActive(ih, 1);
    EXPECT_EQ(plane_.HitTest(51, 50), 2u);
    EXPECT_EQ(plane_.HitTest(52, 50), 0u);  // the key
    EXPECT_EQ(plane_.HitTest(53, 50), 2u);
    EXPECT_EQ(plane_.HitTest(50, 50), 0u);  // on the box edge
    int32_t paired =
        RegisterImage(4, 2, 1, kImageOwnPalette | kImageAlpha,
                      {0, 0, 0, 0, 0, 0, 0, 0, 3, 255, 3, 255, 3, 0, 7, 255}, {}, {0, 0, 0}, 7);
    iview.image_id = paired;
    EXPECT_EQ(plane_.HitTest(51, 50), 2u);
    EXPECT_EQ(plane_.HitTest(52, 50), 0u);  // alpha 0
    EXPECT_EQ(plane_.HitTest(53, 50), 0u);  // the key
    // A cut of a sheet is hit by the pixels it shows: pixels 1 and 2 stretched over 4 columns,
    // local 1 shows pixel 1, local 3 shows pixel 2.
    iview.source_x = 1;
    iview.width = 2;
    EXPECT_EQ(plane_.HitTest(51, 50), 2u);
    EXPECT_EQ(plane_.HitTest(53, 50), 0u);  // alpha 0

    // A plane answers by its surface's alpha.
    Entity entity(kEntityPlane, ReleasePlaneSurface);
    entity.Init("", 80, 80, 4, 4, 0, 1, 1, 1.0);
    Plane plane(entity);
    ASSERT_EQ(plane.Init(4, 4, 0, 0xff00ff), 1);
    plane.SetPixel(1, 2, 0x0000FF);
    entity.properties.draw_flags = kDrawPixelHit;
    entity.properties.depth = 1;
    uint32_t ph = plane_.AddItem(3, &entity.properties, 1.0, 1, entity.visual);
    plane_.SetItemActive(ph, 1);
    EXPECT_EQ(plane_.HitTest(79, 80), 3u);  // local (1, 2)
    EXPECT_EQ(plane_.HitTest(80, 80), 0u);
    plane_.RemoveItem(ph);
    entity.Destroy();
}

TEST_F(RenderPlaneTest, LayerRectangleMapsClampToTheScreen) {
    ViewInfo scrolled{50, 50, 100, 100, 150, 60, 400, 400};
    plane_.SetView(scrolled);
    RECT r{90, 0, 120, 30};
    EXPECT_EQ(plane_.LayerRectToScreen(&r), 1);
    EXPECT_TRUE(Same(r, RECT{0, 0, 20, 20}));
    RECT off{300, 0, 320, 10};
    EXPECT_EQ(plane_.LayerRectToScreen(&off), 0);
    POINT s = plane_.LayerToScreen(150, 60);
    EXPECT_EQ(s.x, 50);
    EXPECT_EQ(s.y, 50);
    POINT l = plane_.ScreenToLayer(0, 0);
    EXPECT_EQ(l.x, 100);
    EXPECT_EQ(l.y, 10);
}

}  // namespace
