/*
 * Checks entities as nodes of a link tree that push their state to a renderer, here one that
 * records its calls, and then the geometry helpers. A setter changes the entity's own fields and
 * passes the change to children whose link flags ask for it. Geometry changes set dirty; the next
 * Commit sends an update and clears it, while a Commit on a clean entity sends a refresh. Commits
 * reach the renderer only while the entity is on a plane, where AddToLayer puts it.
 */
#include "engine/core/entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/engine/scene_test_util.h"

namespace {

using scene_test::RecordingRenderer;

// Entities with ids, destroyed at the end of each test.
class EntityTest : public testing::Test {
protected:
    // Destroy unlinks relatives and removes the draw item, so it runs while the other entities and
    // the renderer still exist. It must bear a second call, because one test has already destroyed
    // an entity itself.
    ~EntityTest() override {
        for (auto& e : entities_) {
            e->Destroy();
        }
    }

    // The unique_ptr keeps returned pointers valid when the vector grows. Ids count from 1;
    // DetachChild and the recorded calls tell entities apart by them.
    Entity* Make(int32_t x = 0, int32_t y = 0, int32_t w = 10, int32_t h = 10,
                 bool on_plane = true) {
        entities_.push_back(std::make_unique<Entity>(kEntityPlain, ReleaseKindRecord));
        Entity* e = entities_.back().get();
        e->Init("", x, y, w, h, 0, 1, 0, 1.0);
        e->id = static_cast<int32_t>(entities_.size());
        if (on_plane) {
            e->AddToLayer(&renderer_, 3);
        }
        return e;
    }

    RecordingRenderer renderer_;
    std::vector<std::unique_ptr<Entity>> entities_;
};

TEST_F(EntityTest, InitSetsTheBlockAndAddToLayerHandsItToTheRenderer) {
    Entity* e = Make(100, 50, 11, 11, false);
    EXPECT_EQ(e->layer, -1);
    // Halves of an odd size round up, so 11 gives 6: the block runs from 94 to 106 around 100, and
    // the radius sqrt(36 + 36) + 0.5 = 8.98 is cut to 8.
    EXPECT_EQ(e->properties.radius, 8);
    EXPECT_EQ(e->GetTopLeft().x, 94);
    EXPECT_EQ(e->GetTopLeft().y, 44);
    EXPECT_EQ(e->GetRight(), 106);
    int32_t handle = e->AddToLayer(&renderer_, 2);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(e->draw_item, handle);
    EXPECT_EQ(e->layer, 2);
    ASSERT_EQ(renderer_.Of("add").size(), 1u);
    EXPECT_EQ(renderer_.Of("add")[0].geometry.x, 100);

    // A kind entity cannot go on a plane before its visual is built.
    Entity image(BIT_SINGLE, ReleaseKindRecord);
    image.Init("", 0, 0, 4, 4, 0, 1, 0, 1.0);
    EXPECT_EQ(image.AddToLayer(&renderer_, 3), 0);
    EXPECT_EQ(image.layer, -1);

    e->RemoveFromLayer();
    EXPECT_EQ(e->layer, -1);
    EXPECT_EQ(renderer_.Of("remove").size(), 1u);
    // Nothing is pushed for an entity that has left its plane, nor asked of a layer of -1.
    e->MoveBy(1, 1);
    e->Commit();
    e->SetActive(1);
    EXPECT_EQ(e->active, 1);
    EXPECT_TRUE(renderer_.Of("update").empty());
    EXPECT_TRUE(renderer_.Of("active").empty());
}

TEST_F(EntityTest, AddingToASecondPlaneLeavesTheFirst) {
    Entity* e = Make();
    // Saved before the second AddToLayer can overwrite it; an entity has one draw item at a time.
    int32_t first = e->draw_item;
    e->AddToLayer(&renderer_, 4);
    ASSERT_EQ(renderer_.Of("remove").size(), 1u);
    EXPECT_EQ(renderer_.Of("remove")[0].handle, first);
    EXPECT_EQ(e->layer, 4);
}

// The child is dirty and on a plane, so it could push by itself; the parent, being off a plane,
// stops before it walks its links.
TEST_F(EntityTest, CommitOffAPlaneDoesNothingNotEvenForCommitLinkedChildren) {
    Entity* parent = Make(0, 0, 10, 10, false);
    Entity* child = Make();
    parent->AttachChild(child, kLinkCommit);
    child->MoveBy(1, 0);
    parent->Commit();
    EXPECT_TRUE(renderer_.Of("update").empty());
    EXPECT_TRUE(renderer_.Of("refresh").empty());
}

TEST_F(EntityTest, CommitPushesGeometryOnlyWhenDirtyAndRecomputesTheRadius) {
    Entity* e = Make(0, 0, 10, 10);
    e->SetSize(11, 11);
    e->Commit();
    ASSERT_EQ(renderer_.Of("update").size(), 1u);
    EXPECT_EQ(renderer_.Of("update")[0].geometry.radius, 8);
    EXPECT_EQ(e->dirty, 0);
    e->Commit();
    EXPECT_EQ(renderer_.Of("update").size(), 1u);
    EXPECT_EQ(renderer_.Of("refresh").size(), 1u);
}

// Visibility and alpha travel with a refresh, so they need no dirty flag, which would send
// geometry that has not changed.
TEST_F(EntityTest, ShowHideAndAlphaStayCleanYetReachTheNextCommit) {
    Entity* e = Make();
    e->Show();
    EXPECT_EQ(e->dirty, 0);
    e->SetAlpha(0.25);
    EXPECT_EQ(e->dirty, 0);
    e->Commit();
    ASSERT_EQ(renderer_.Of("refresh").size(), 1u);
    EXPECT_EQ(renderer_.Of("refresh")[0].shown, 1);
    EXPECT_DOUBLE_EQ(renderer_.Of("refresh")[0].alpha, 0.25);
    e->Hide();
    EXPECT_EQ(e->dirty, 0);
    e->Commit();
    EXPECT_EQ(renderer_.Of("refresh")[1].shown, 0);
}

TEST_F(EntityTest, ScaleTruncatesAndOnlyAFactorOtherThanOneMarksDirty) {
    Entity* e = Make(0, 0, 5, 5);
    e->Scale(1.0, 1.0);
    EXPECT_EQ(e->dirty, 0);
    e->Scale(0.5, 0.5);
    EXPECT_EQ(e->GetWidth(), 2);
    EXPECT_EQ(e->GetHeight(), 2);
    EXPECT_EQ(e->dirty, 1);
}

TEST_F(EntityTest, ChangesReachLinkedChildrenByTheirFlags) {
    Entity* parent = Make(0, 0, 10, 10);
    Entity* follows = Make(5, 5, 4, 4);
    Entity* ignores = Make(5, 5, 4, 4);
    Entity* grandchild = Make(6, 6, 2, 2);
    parent->AttachChild(follows,
                        kLinkMove | kLinkDepth | kLinkSize | kLinkAlpha | kLinkClip | kLinkActive);
    parent->AttachChild(ignores, kLinkCommit);
    follows->AttachChild(grandchild, kLinkMove);

    // Children get the difference, not the position: (10, 20) is added to (5, 5), and the
    // grandchild gets the same move.
    parent->MoveTo(10, 20);
    EXPECT_EQ(follows->GetX(), 15);
    EXPECT_EQ(follows->GetY(), 25);
    EXPECT_EQ(grandchild->GetX(), 16);
    EXPECT_EQ(ignores->GetX(), 5);

    // SetDepth passes the change on, not the value.
    parent->properties.depth = 3;
    follows->properties.depth = 7;
    parent->SetDepth(5);
    EXPECT_EQ(follows->GetDepth(), 9);

    // Size also passes as a difference, +10 and +2 on 4 by 4. Scale passes its factor: 14 * 0.5 =
    // 7, where the parent's loss of 10 would have left 4.
    parent->SetSize(20, 12);
    EXPECT_EQ(follows->GetWidth(), 14);
    EXPECT_EQ(follows->GetHeight(), 6);
    parent->Scale(0.5, 0.5);
    EXPECT_EQ(follows->GetWidth(), 7);

    parent->SetAlpha(0.5);
    EXPECT_DOUBLE_EQ(follows->GetAlpha(), 0.5);
    EXPECT_DOUBLE_EQ(ignores->GetAlpha(), 1.0);

    parent->SetClipRect(RECT{1, 2, 3, 4});
    EXPECT_EQ(follows->properties.clip.bottom, 4);
    EXPECT_TRUE(follows->properties.draw_flags & kDrawClip);
    EXPECT_FALSE(ignores->properties.draw_flags & kDrawClip);

    parent->SetActive(1);
    EXPECT_EQ(follows->active, 1);
    EXPECT_EQ(ignores->active, 0);
    EXPECT_EQ(renderer_.Of("active").size(), 2u);

    renderer_.calls.clear();
    // The clean child with the commit link gets a refresh. The other child is dirty but has no
    // commit link, so its changes wait for a Commit of its own.
    parent->Commit();
    EXPECT_EQ(renderer_.EntitiesOf("update"), (std::vector<int32_t>{parent->id}));
    EXPECT_EQ(renderer_.EntitiesOf("refresh"), (std::vector<int32_t>{ignores->id}));
}

TEST_F(EntityTest, RotateAboutTurnsTheCentreCounterClockwise) {
    const int32_t px = 100;
    const int32_t py = 200;
    Entity* e = Make(px + 10, py);
    // Screen y grows downward, so a point right of the pivot turned by 90 ends above it, at y -
    // 10.
    e->RotateAbout(px, py, 90);
    EXPECT_EQ(e->GetX(), px);
    EXPECT_EQ(e->GetY(), py - 10);
    EXPECT_DOUBLE_EQ(e->properties.angle, 90);
    EXPECT_EQ(e->dirty, 1);

    Entity* still = Make(5, 5);
    still->RotateAbout(0, 0, 0);
    EXPECT_EQ(still->dirty, 0);
    EXPECT_EQ(still->GetX(), 5);
}

TEST_F(EntityTest, RotateLinkedChildrenTurnAboutTheParentsCentre) {
    Entity* parent = Make(0, 0);
    Entity* child = Make(10, 0);
    Entity* moved_only = Make(10, 0);
    parent->AttachChild(child, kLinkRotate);
    parent->AttachChild(moved_only, kLinkMove);
    // The child circles the parent's centre and turns itself as well. The parent's centre stays in
    // place, so a move link has nothing to pass on.
    parent->SetAngle(90);
    EXPECT_EQ(child->GetX(), 0);
    EXPECT_EQ(child->GetY(), -10);
    EXPECT_DOUBLE_EQ(child->properties.angle, 90);
    EXPECT_DOUBLE_EQ(moved_only->properties.angle, 0);
    parent->RotateBy(-90);
    EXPECT_EQ(child->GetX(), 10);
    EXPECT_EQ(child->GetY(), 0);
    EXPECT_DOUBLE_EQ(child->properties.angle, 0);
}

TEST_F(EntityTest, HideWithParentMarksOnlyChildrenItHides) {
    Entity* parent = Make();
    Entity* shown = Make();
    Entity* hidden = Make();
    shown->Show();
    parent->AttachChild(shown, kLinkHideWithParent);
    parent->AttachChild(hidden, kLinkHideWithParent);
    parent->Show();
    // Hide marks the links of children it turned invisible, and Show brings back only those.
    // Without the mark, a child hidden beforehand would appear with the parent.
    parent->Hide();
    EXPECT_EQ(shown->visible, 0);
    EXPECT_TRUE(parent->links[0].flags & kLinkHiddenMark);
    EXPECT_FALSE(parent->links[1].flags & kLinkHiddenMark);
    parent->Show();
    EXPECT_EQ(shown->visible, 1);
    EXPECT_EQ(hidden->visible, 0);
    EXPECT_FALSE(parent->links[0].flags & kLinkHiddenMark);
}

TEST_F(EntityTest, ShowLinksPassBothWays) {
    Entity* parent = Make();
    Entity* child = Make();
    parent->AttachChild(child, kLinkShow);
    parent->Show();
    EXPECT_EQ(child->visible, 1);
    parent->Hide();
    EXPECT_EQ(child->visible, 0);
}

TEST_F(EntityTest, WeakLinksAreSkippedOnceTheDrawItemChangedHands) {
    Entity* parent = Make();
    Entity* child = Make();
    ASSERT_NE(parent->AttachChild(child, kLinkWeak | kLinkMove | kLinkHideWithParent), 0u);
    child->Show();
    parent->Hide();
    ASSERT_TRUE(parent->links[0].flags & kLinkHiddenMark);

    // Giving the draw item to owner 999 stands for its reuse by another entity; the weak link then
    // no longer acts on the child.
    renderer_.Reassign(child->draw_item, 999);
    parent->MoveBy(5, 0);
    EXPECT_EQ(child->GetX(), 0);
    // Show clears the mark although the weak check then skips the child.
    parent->Show();
    EXPECT_FALSE(parent->links[0].flags & kLinkHiddenMark);
    EXPECT_EQ(child->visible, 0);

    // A weak link is not made to a child that does not own its draw item.
    Entity* stranger = Make();
    renderer_.Reassign(stranger->draw_item, 998);
    EXPECT_EQ(parent->AttachChild(stranger, kLinkWeak), 0u);
    EXPECT_EQ(stranger->parent, nullptr);
}

TEST_F(EntityTest, LinkArrayGrowsTenAtATimeKeepingTheOrder) {
    Entity* parent = Make();
    std::vector<Entity*> children;
    for (int i = 0; i < 11; ++i) {
        children.push_back(Make());
        // AttachChild returns the new number of links, so 0 can mean refused. The 11th link
        // outgrows the first 10 places.
        EXPECT_EQ(parent->AttachChild(children.back(), kLinkMove), static_cast<uint32_t>(i + 1));
        if (i == 0) {
            EXPECT_EQ(parent->link_capacity, 10u);
        }
    }
    EXPECT_EQ(parent->link_capacity, 20u);
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(parent->GetChild(i), children[i]);
    }
    EXPECT_EQ(parent->GetChild(11), nullptr);

    // Detaching closes the gap and keeps the order of the rest.
    EXPECT_EQ(parent->DetachChild(children[3]->id), 10u);
    EXPECT_EQ(children[3]->parent, nullptr);
    EXPECT_EQ(parent->GetChild(3), children[4]);
    EXPECT_EQ(parent->GetChild(9), children[10]);
    EXPECT_EQ(parent->DetachChild(12345), 0u);
}

TEST_F(EntityTest, ReparentingRemovesTheOldLink) {
    Entity* first = Make();
    Entity* second = Make();
    Entity* child = Make();
    first->AttachChild(child, kLinkMove);
    // A child has one parent pointer, so the old link must go, or both parents would move it.
    second->AttachChild(child, kLinkMove);
    EXPECT_EQ(first->child_count, 0u);
    EXPECT_EQ(second->child_count, 1u);
    EXPECT_EQ(child->parent, second);
    first->MoveBy(3, 0);
    EXPECT_EQ(child->GetX(), 0);
}

TEST_F(EntityTest, AttachRefusesNullSelfAndAncestors) {
    Entity* root = Make();
    Entity* middle = Make();
    Entity* leaf = Make();
    root->AttachChild(middle, kLinkMove);
    middle->AttachChild(leaf, kLinkMove);
    EXPECT_EQ(root->AttachChild(nullptr, kLinkMove), 0u);
    EXPECT_EQ(root->AttachChild(root, kLinkMove), 0u);
    // The check has to climb past the direct parent: root is two levels above leaf, and linking it
    // below would close a loop.
    EXPECT_EQ(leaf->AttachChild(root, kLinkMove), 0u);
    EXPECT_EQ(leaf->AttachChild(middle, kLinkMove), 0u);
    // Nothing was changed: the tree still moves as one, and no change recurses for ever.
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(middle->parent, root);
    root->MoveBy(1, 0);
    EXPECT_EQ(leaf->GetX(), 1);
}

TEST_F(EntityTest, DestroyUnlinksParentAndChildren) {
    Entity* parent = Make();
    Entity* middle = Make();
    Entity* child = Make();
    parent->AttachChild(middle, kLinkMove);
    middle->AttachChild(child, kLinkMove);
    // Read before Destroy takes the entity off its plane. The child is only unlinked and lives on
    // without a parent.
    int32_t handle = middle->draw_item;
    middle->Destroy();
    EXPECT_EQ(parent->child_count, 0u);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(middle->layer, -1);
    ASSERT_EQ(renderer_.Of("remove").size(), 1u);
    EXPECT_EQ(renderer_.Of("remove")[0].handle, handle);
}

TEST(GeometryTest, RadiusOfTheBlock) {
    // The radius is half the diagonal plus 0.5, cut to a whole number, with odd halves rounded up
    // first: 10 by 10 gives 7.57, so 7, and 1 by 1 gives 1.91, so 1. A side of zero or less gives
    // 0.
    struct Case {
        int32_t w, h, radius;
    } cases[] = {{10, 10, 7}, {11, 11, 8}, {0, 10, 0}, {10, 0, 0}, {-3, 5, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeRadius(c.w, c.h), c.radius) << c.w << " x " << c.h;
    }
    EXPECT_DOUBLE_EQ(BoundingRadius(10, 10), std::sqrt(50.0) + 0.5);
}

TEST(GeometryTest, SegmentIntersectCrossesTouchesAndMisses) {
    // The result is 1 for a crossing inside both segments, 2 for a touch or overlap and 0 for
    // neither. On one line, a shared stretch from 5 to 10 gives 2, a gap from 10 to 20 gives 0.
    PointF p{};
    EXPECT_EQ(SegmentIntersect(0, 0, 10, 10, 0, 10, 10, 0, &p), 1);
    EXPECT_DOUBLE_EQ(p.x, 5);
    EXPECT_DOUBLE_EQ(p.y, 5);
    EXPECT_EQ(SegmentIntersect(0, 0, 10, 0, 5, 0, 15, 0, nullptr), 2);
    EXPECT_EQ(SegmentIntersect(0, 0, 10, 0, 20, 0, 30, 0, nullptr), 0);
    // An end point on the other segment touches; a T meeting at an end too.
    EXPECT_EQ(SegmentIntersect(0, 0, 10, 0, 5, 0, 5, 5, nullptr), 2);
    EXPECT_EQ(SegmentIntersect(0, 0, 10, 0, 5, 1, 5, 5, nullptr), 0);
}

TEST(GeometryTest, RotatePointBothSensesAndRounding) {
    // The last argument picks the sense: 1 is counter-clockwise on screen, and 0 turns the point
    // back.
    POINT forward = RotatePoint(110, 200, 100, 200, 90, 1);
    EXPECT_EQ(forward.x, 100);
    EXPECT_EQ(forward.y, 190);
    POINT back = RotatePoint(forward.x, forward.y, 100, 200, 90, 0);
    EXPECT_EQ(back.x, 110);
    EXPECT_EQ(back.y, 200);
    POINT same = RotatePoint(7, -3, 0, 0, 0, 1);
    EXPECT_EQ(same.x, 7);
    EXPECT_EQ(same.y, -3);
    // Halves round away from zero: (1, 0) turned by 60 degrees is (0.5, -0.866).
    PointF f = RotatePointF(1, 0, 0, 0, 60, 1);
    EXPECT_DOUBLE_EQ(f.x, 1);
    EXPECT_DOUBLE_EQ(f.y, -1);
    PointF g = RotatePointF(-1, 0, 0, 0, 60, 1);
    EXPECT_DOUBLE_EQ(g.x, -1);
    EXPECT_DOUBLE_EQ(g.y, 1);
}

TEST(GeometryTest, BoundingRectIsTheBoxOrTheRadiusSquare) {
    EntityProperties p{};
    p.screen_x = 50;
    p.screen_y = 40;
    p.width = 11;
    p.height = 6;
    // Unturned, the box keeps its exact size: left is 50 - 6 = 44 and right is 44 + 11 = 55, not
    // 50 + 6.
    RECT box = BoundingRect(&p);
    EXPECT_EQ(box.left, 44);
    EXPECT_EQ(box.top, 37);
    EXPECT_EQ(box.right, 55);
    EXPECT_EQ(box.bottom, 43);
    p.angle = 30;
    // Once turned, the box is the square of the radius: sqrt(36 + 9) + 0.5 = 7.2 gives 7, hence 50
    // - 7 = 43 and 40 + 7 = 47.
    RECT square = BoundingRect(&p);
    EXPECT_EQ(p.radius, 7);  // computed and kept
    EXPECT_EQ(square.left, 43);
    EXPECT_EQ(square.bottom, 47);
}

}  // namespace
