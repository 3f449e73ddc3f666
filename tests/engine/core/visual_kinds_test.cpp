/*
 * Drives entities through their visual kinds (image views, frame sequences, point and record
 * lists, references and particles) and checks the records they build and the calls that reach a
 * recording renderer. A test usually makes an entity, attaches its visual, adds it to a layer
 * where drawing matters, then steps it with explicit times. The engine clock, the random source
 * and the resource manager are shared by the process, so the fixture fixes the first two and tests
 * compare resource bytes with a starting value. Entities are destroyed by the fixture while the
 * renderer still exists.
 */
#include "engine/core/visual_kinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/engine_clock.h"
#include "tests/engine/scene_test_util.h"

namespace {

using scene_test::Fill32;
using scene_test::RecordingRenderer;
using scene_test::RegisterImage;

class VisualKindsTest : public testing::Test {
protected:
    void SetUp() override {
        // Code that reads the engine clock sees 5000, which the particle tests later expect as the
        // first spawn time. The fixed seed makes a failure in the random range checks repeatable.
        SetEngineTimeForTesting(5000);
        SeedEngineRand(7);
    }
    // The destructor body runs before the members go, so Destroy can still reach renderer_. It
    // also runs after a derived TearDown, which means sequence frames freed there are already gone
    // when the entities are destroyed.
    ~VisualKindsTest() override {
        for (auto& e : entities_) {
            e->Destroy();
        }
        UseTickCountForEngineTime();
    }

    // The release function has to match the kind, since it frees the record which that kind
    // attaches. The returned pointer stays owned by entities_ and remains valid as the vector
    // grows, because only the unique_ptr moves.
    Entity* Make(int32_t kind, ReleaseFunction release, int32_t x = 0, int32_t y = 0, int32_t w = 8,
                 int32_t h = 8) {
        entities_.push_back(std::make_unique<Entity>(kind, release));
        Entity* e = entities_.back().get();
        e->Init("", x, y, w, h, 0, 1, 0, 1.0);
        // The entity is already in the vector, so ids start at 1.
        e->id = static_cast<int32_t>(entities_.size());
        return e;
    }

    // An image view on a plane showing a 4 x 5 image of `frames` frames.
    Entity* ImageEntity(uint16_t frames, const std::vector<uint32_t>& delays) {
        // The frames lie below one another in a single image, 5 rows each, so frame 2 begins at
        // row 10. An empty delays list registers an image without a duration table.
        int32_t id =
            RegisterImage(4, 5, frames, kImageFrames, Fill32(4 * 5 * frames, 0xFF112233), delays);
        Entity* e = Make(BIT_SINGLE, ReleaseKindRecord);
        // The visual is attached before the entity joins the layer, so that the draw item gets its
        // header.
        e->SetImage(id, 0, 0, 4, 5, 0xff00ff);
        e->AddToLayer(&renderer_, 3);
        return e;
    }

    const ImageViewRecord* View(Entity* e) {
        return static_cast<const ImageViewRecord*>(e->VisualRecord(BIT_SINGLE));
    }

    // Declared before entities_ and therefore destroyed after it.
    RecordingRenderer renderer_;
    std::vector<std::unique_ptr<Entity>> entities_;
};

// Image view -----------------------------------------------------------------------------------

TEST_F(VisualKindsTest, SetImageBuildsTheHeaderAndLooksTheImageUp) {
    int32_t id = RegisterImage(4, 5, 1, 0, Fill32(20, 0xFF000000));
    Entity* e = Make(BIT_SINGLE, ReleaseKindRecord);
    e->SetImageSource(id, 1, 2, 3, 4, 77, 0x123456);
    ASSERT_EQ(e->has_visual, 1);
    EXPECT_EQ(e->visual->kind, BIT_SINGLE);
    EXPECT_EQ(e->visual->source_id, id);
    EXPECT_EQ(e->visual->width, 3);
    EXPECT_EQ(e->visual->extra, 0x123456);
    // The record holds the manager's own pointer, looked up once when the image is set, beside the
    // id.
    EXPECT_EQ(View(e)->image, ResourceManager::Instance().GetDataById(id));
    EXPECT_EQ(View(e)->source_y, 2);
    e->SetBackColor(0x10);
    EXPECT_EQ(e->GetBackColor(), 0x10u);
    EXPECT_EQ(e->visual->extra, 0x123456);  // the header keeps the colour given at attach time
    EXPECT_NE(e->AddToLayer(&renderer_, 3), 0);

    // Frame operations without an image change nothing.
    Entity* blank = Make(BIT_SINGLE, ReleaseKindRecord);
    // Image id 0 attaches a view without an image, so the calls below have a record to work on but
    // no frames.
    blank->SetImage(0, 0, 0, 4, 4, 0xff00ff);
    EXPECT_EQ(blank->GetFrameCount(), 0u);
    EXPECT_EQ(blank->SetFrame(2), 0u);
    EXPECT_EQ(blank->NextFrame(), 0u);
    EXPECT_EQ(blank->GetFrameDuration(), 0u);
    EXPECT_EQ(blank->SetFrameAtTime(10), 0u);
    // Nor on an entity of another kind.
    Entity* plain = Make(kEntityPlain, ReleaseKindRecord);
    EXPECT_EQ(plain->SetFrame(1), 0u);
}

TEST_F(VisualKindsTest, SetFrameWrapsAsASixteenBitNumber) {
    Entity* e = ImageEntity(4, {10, 20, 30, 40});
    // A source x of 3 is set first to show that choosing a frame replaces the cut's position: x
    // returns to 0 and y becomes frame number times 5.
    e->SetImage(View(e)->image_id, 3, 0, 4, 5, 0xff00ff);
    EXPECT_EQ(e->SetFrame(5), 20u);
    EXPECT_EQ(e->GetFrame(), 1u);
    EXPECT_EQ(View(e)->source_x, 0);
    EXPECT_EQ(View(e)->source_y, 5);
    // As a 16-bit number -1 is 65535, and 65535 mod 4 is 3. The return value is the duration of
    // the frame now shown, here 40; for 5 it was frame 1 with 20.
    EXPECT_EQ(e->SetFrame(-1), 40u);
    EXPECT_EQ(e->GetFrame(), 3u);
    // Both changes reached the renderer although the entity was never shown. SetFrame commits
    // regardless, unlike NextFrame.
    EXPECT_EQ(renderer_.Of("refresh").size() + renderer_.Of("update").size(), 2u);
}

TEST_F(VisualKindsTest, NextFrameWrapsAndCommitsOnlyWhenShownInView) {
    Entity* e = ImageEntity(3, {});
    e->SetFrame(2);
    // SetFrame has just recorded a call of its own, which must not count against NextFrame.
    renderer_.calls.clear();
    EXPECT_EQ(e->NextFrame(), 0u);  // no duration table
    EXPECT_EQ(e->GetFrame(), 0u);
    EXPECT_TRUE(renderer_.calls.empty());
    e->Show();
    // No drawing runs here that could mark the entity as in view, so the flags are set by hand.
    // The single call expected below covers Show and NextFrame together.
    e->properties.draw_flags |= kDrawInView | kDrawInViewMark;
    e->NextFrame();
    EXPECT_EQ(e->GetFrame(), 1u);
    EXPECT_EQ(renderer_.calls.size(), 1u);
}

TEST_F(VisualKindsTest, DurationsWithAndWithoutATable) {
    Entity* timed = ImageEntity(4, {50, 60, 70, 80});
    EXPECT_EQ(timed->GetTotalDuration(), 260u);
    // The last index is left out of the sum: frames 1 and 2 give 60 + 70. As it must also lie
    // below the frame count, no range can include the final frame.
    EXPECT_EQ(timed->GetRangeDuration(1, 3), 130u);
    EXPECT_EQ(timed->GetRangeDuration(1, 4), 0u);  // last not below the count
    EXPECT_EQ(timed->GetRangeDuration(2, 2), 0u);
    EXPECT_EQ(timed->GetRangeDuration(-1, 2), 0u);
    EXPECT_EQ(timed->GetFrameDuration(), 50u);

    Entity* untimed = ImageEntity(3, {});
    // Without a table a frame counts as 100 ms here, although NextFrame returns 0 for such an
    // image. A single frame has no total at all, since it never changes.
    EXPECT_EQ(untimed->GetFrameDuration(), 100u);
    EXPECT_EQ(untimed->GetTotalDuration(), 300u);
    Entity* single = ImageEntity(1, {});
    EXPECT_EQ(single->GetTotalDuration(), 0u);
    EXPECT_EQ(single->GetRangeDuration(0, 0), 0u);
}

TEST_F(VisualKindsTest, SetFrameAtTimeWrapsAndSkipsTheCurrentFrame) {
    Entity* e = ImageEntity(3, {100, 100, 100});
    // With 300 ms in total, 250 falls into the third frame, which covers 200 to 299. The result is
    // that frame's duration, or 0 when nothing changed.
    EXPECT_EQ(e->SetFrameAtTime(250), 100u);
    EXPECT_EQ(e->GetFrame(), 2u);
    renderer_.calls.clear();
    EXPECT_EQ(e->SetFrameAtTime(550), 0u);  // 550 mod 300 = 250: frame 2, already current
    EXPECT_EQ(e->GetFrame(), 2u);
    EXPECT_TRUE(renderer_.calls.empty());
    // Time 0 leaves the frame alone: the next call, with 99, still finds frame 2 and has to change
    // to frame 0.
    EXPECT_EQ(e->SetFrameAtTime(0), 0u);
    EXPECT_EQ(e->SetFrameAtTime(99), 100u);
    EXPECT_EQ(e->GetFrame(), 0u);
}

// The draw item stores the header's address, not a copy. A setup that allocated a new header would
// leave it pointing at freed memory, so the header is refilled in place while the kind changes.
TEST_F(VisualKindsTest, ASetupRunAgainKeepsTheHeaderTheDrawItemHolds) {
    Entity* e = ImageEntity(1, {});
    VisualHeader* header = e->visual;
    ASSERT_EQ(renderer_.ItemVisual(e->draw_item), header);
    SequenceNode node{};
    BuildStripSequence(&node, 2, View(e)->image_id, 2, 5, 10);
    e->AttachSequence(&node, 1.0, 0);
    EXPECT_EQ(e->visual, header);
    EXPECT_EQ(header->kind, BIT_SEQUENCE);
    e->SetPointList();
    EXPECT_EQ(e->visual, header);
    EXPECT_EQ(header->kind, kEntityPointList);
    // The node was attached without the owning flag, so its frame array stays with this test. It
    // is freed only after the point list has replaced the sequence.
    ResourceManager::Instance().FreeMemRes(node.frames);
}

// Frame sequences ---------------------------------------------------------------------------------

class SequenceTest : public VisualKindsTest {
protected:
    // A sequence entity over the dice strip: n frames of `ms`, 106 wide, 99 high.
    Entity* Sequence(SequenceNode* node, int n, int ms, double speed, uint32_t flags) {
        // Frames already in the node are freed first, so one fixture node can serve several
        // entities in turn, as the tests that loop over flags do.
        BuildStripSequence(node, n, 42, 106, 99, ms);
        Entity* e = Make(BIT_SEQUENCE, ReleaseSequenceState);
        EXPECT_EQ(e->AttachSequence(node, speed, flags), 999999);
        return e;
    }
    const SequenceState* State(Entity* e) {
        return static_cast<const SequenceState*>(e->VisualRecord(BIT_SEQUENCE));
    }
    // These nodes are members of the fixture and their frames are freed here. An entity must not
    // be given one with kSequenceOwnsNode, or it would try to free the same memory itself.
    void TearDown() override {
        for (SequenceNode* node : {&a_, &b_}) {
            if (node->frames) {
                ResourceManager::Instance().FreeMemRes(node->frames);
            }
        }
    }
    // Zeroed because BuildStripSequence frees the array a node already holds; an uninitialised
    // pointer there would be passed to the manager.
    SequenceNode a_{};
    SequenceNode b_{};
};

TEST_F(SequenceTest, BuildStripSequenceCutsFramesSideBySide) {
    uint64_t before = ResourceManager::Instance().GetMemResBytes();
    BuildStripSequence(&a_, 9, 42, 106, 99, 60);
    EXPECT_EQ(ResourceManager::Instance().GetMemResBytes(), before + 9 * sizeof(SequenceFrame));
    ASSERT_EQ(a_.frame_count, 9u);
    // The ninth frame starts at 8 * 106 = 848.
    EXPECT_EQ(a_.frames[8].source_x, 848);
    EXPECT_EQ(a_.frames[8].source_y, 0);
    EXPECT_EQ(a_.frame_height, 99);
    // Building leaves the total at 0. SequenceTotal adds the durations up later, 2 * 5 = 10 for
    // the second strip.
    EXPECT_EQ(a_.total, 0u);
    // Building again frees the first array.
    BuildStripSequence(&a_, 2, 42, 10, 10, 5);
    EXPECT_EQ(ResourceManager::Instance().GetMemResBytes(), before + 2 * sizeof(SequenceFrame));
    SequenceTotal(&a_);
    EXPECT_EQ(a_.total, 10u);
}

TEST_F(SequenceTest, NineFramesOfSixtyMsEndAt540) {
    Entity* e = Sequence(&a_, 9, 60, 1.0, 0);
    EXPECT_EQ(e->visual->source_id, 42);
    EXPECT_EQ(e->visual->width, 106);
    EXPECT_EQ(e->IsSequencePlaying(), 0u);
    EXPECT_EQ(e->StepSequence(1000), 2);  // not playing: paused
    e->PlaySequence();
    // The rows are one timeline, not separate cases, so their times must rise. The first step
    // after PlaySequence sets the start at 1000: 59 ms in is still frame 0, 60 ms is frame 1, and
    // 539 / 60 gives frame 8. At 540 the sequence ends with result 0 and keeps the last frame.
    struct Step {
        uint32_t at;
        int result;
        int32_t source_x;
    } steps[] = {{1000, 1, 0}, {1059, 1, 0}, {1060, 1, 106}, {1539, 1, 848}, {1540, 0, 848}};
    for (const Step& s : steps) {
        EXPECT_EQ(e->StepSequence(s.at), s.result) << s.at;
        EXPECT_EQ(State(e)->source_x, s.source_x) << s.at;
    }
    EXPECT_EQ(State(e)->active, 0);
    EXPECT_EQ(e->IsSequencePlaying(), 0u);
}

TEST_F(SequenceTest, LoopFlagStartsAgainAtTheFirstFrame) {
    Entity* e = Sequence(&a_, 9, 60, 1.0, kSequencePlaying | kSequenceLoop);
    EXPECT_EQ(e->StepSequence(1000), 1);
    // The full 540 ms have passed, so the base moves from 1000 to 1540 and 1600 is 60 ms into the
    // second round.
    EXPECT_EQ(e->StepSequence(1540), 1);
    EXPECT_EQ(State(e)->frame_index, 0u);
    EXPECT_EQ(e->StepSequence(1600), 1);
    EXPECT_EQ(State(e)->source_x, 106);
    // Several loops in one step.
    EXPECT_EQ(e->StepSequence(1540 + 3 * 540 + 130), 1);
    EXPECT_EQ(State(e)->source_x, 212);
}

TEST_F(SequenceTest, EndReportsWithResetFlags) {
    struct Case {
        uint32_t flags;
        int result;
    } cases[] = {{kSequenceResetAtEnd, 1},
                 {kSequenceResetAtEnd | kSequenceReport4096, 4096},
                 {kSequenceReport4096, 0}};
    for (const Case& c : cases) {
        // Two frames of 50 ms starting at 100 end exactly at 200. The report flag changes the
        // result only together with the reset flag. A reset also puts the base back to 0, while a
        // plain end leaves it moved on by the sequence's length, 100 + 100.
        Entity* e = Sequence(&a_, 2, 50, 1.0, kSequencePlaying | c.flags);
        e->StepSequence(100);
        EXPECT_EQ(e->StepSequence(200), c.result) << c.flags;
        EXPECT_EQ(State(e)->base_time, (c.flags & kSequenceResetAtEnd) ? 0u : 200u) << c.flags;
    }
}

TEST_F(SequenceTest, SpeedTwoPlaysTwiceAsFast) {
    Entity* e = Sequence(&a_, 9, 60, 2.0, kSequencePlaying);
    e->StepSequence(1000);
    // 135 ms at double speed are 270 ms of the timeline, and 270 / 60 gives frame 4. The whole 540
    // ms therefore take 270 ms of real time.
    EXPECT_EQ(e->StepSequence(1135), 1);  // 270 ms of the timeline
    EXPECT_EQ(State(e)->source_x, 4 * 106);
    EXPECT_EQ(e->StepSequence(1270), 0);
}

TEST_F(SequenceTest, PauseHoldsThePositionAndPlayResumesThere) {
    Entity* e = Sequence(&a_, 9, 60, 1.0, kSequencePlaying);
    e->StepSequence(1000);
    e->StepSequence(1130);
    EXPECT_EQ(State(e)->source_x, 212);
    // Paused for a long while.
    static_cast<SequenceState*>(e->visual->record)->flags &= ~kSequencePlaying;
    EXPECT_EQ(e->StepSequence(1140), 2);
    EXPECT_EQ(e->StepSequence(5000), 2);
    e->PlaySequence();
    // The first step after resuming sets the base anew, so the wait up to 5005 counts for nothing.
    // Sixty more ms then reach frame 3 from whatever point of frame 2 was held.
    EXPECT_EQ(e->StepSequence(5005), 1);
    EXPECT_EQ(State(e)->source_x, 212);
    EXPECT_EQ(e->StepSequence(5005 + 60), 1);
    EXPECT_EQ(State(e)->source_x, 318);
}

TEST_F(SequenceTest, FramesOfZeroMsEndTheAdvance) {
    // A node of length 0 would never use up the elapsed time. The loop flag makes no difference:
    // both runs report the end and stay inactive on the next step.
    for (uint32_t flags : {kSequencePlaying, kSequencePlaying | kSequenceLoop}) {
        Entity* e = Sequence(&a_, 3, 0, 1.0, flags);
        // Returns at once instead of passing the empty node for ever.
        EXPECT_EQ(e->StepSequence(1000), 0) << flags;
        EXPECT_EQ(e->StepSequence(1001), 0) << flags;
        EXPECT_EQ(State(e)->active, 0) << flags;
    }
}

TEST_F(SequenceTest, EachPassedNodeMovesTheBaseByItsOwnLength) {
    BuildStripSequence(&b_, 2, 43, 10, 10, 100);  // 200 ms
    Entity* e = Sequence(&a_, 1, 100, 1.0, kSequencePlaying | kSequenceLoop);
    a_.next = &b_;
    // The helper attached a_ while it stood alone, so the sequence is set again once b_ is linked
    // behind it.
    e->SetSequence(&a_, 1.0, kSequencePlaying | kSequenceLoop);
    // A freshly built node has a total of 0. This gives b_ its 200 ms before the steps have to
    // pass it.
    SequenceTotal(&b_);
    EXPECT_EQ(e->StepSequence(1000), 1);
    // Past node a (100) and node b (200) at once: b plays again from 50 ms.
    EXPECT_EQ(e->StepSequence(1350), 1);
    EXPECT_EQ(State(e)->node, &b_);
    // The base moves 1000 + 100 + 200 = 1300. At the end of the chain the loop flag repeats the
    // last node and does not go back to a_, so 1350 is 50 ms into b_.
    EXPECT_EQ(State(e)->base_time, 1300u);
    EXPECT_EQ(State(e)->image_id, 43);
    EXPECT_EQ(State(e)->source_x, 0);
    EXPECT_EQ(e->StepSequence(1410), 1);
    EXPECT_EQ(State(e)->source_x, 10);  // 110 ms into b
}

TEST_F(SequenceTest, OwnedNodeIsFreedAsMemoryResources) {
    ResourceManager& manager = ResourceManager::Instance();
    uint64_t before = manager.GetMemResBytes();
    // Ownership covers the node as well as its frames, so the node too must come from the manager
    // and not from the stack or the fixture.
    auto* node = static_cast<SequenceNode*>(manager.NewMemRes(sizeof(SequenceNode), nullptr));
    *node = SequenceNode{};
    BuildStripSequence(node, 4, 42, 10, 10, 10);
    Entity* e = Make(BIT_SEQUENCE, ReleaseSequenceState);
    e->AttachSequence(node, 1.0, kSequenceOwnsNode);
    EXPECT_GT(manager.GetMemResBytes(), before);
    // The fixture's destructor calls Destroy on this entity once more, so a second call must do no
    // harm.
    e->Destroy();
    EXPECT_EQ(manager.GetMemResBytes(), before);
    // A null node changes nothing.
    Entity* f = Sequence(&a_, 2, 10, 1.0, 0);
    // The speed and flags passed with a null node are ignored too. The usual 999999 comes back, so
    // the result does not tell whether the sequence was taken.
    EXPECT_EQ(f->SetSequence(nullptr, 3.0, 1), 999999);
    EXPECT_EQ(State(f)->node, &a_);
    EXPECT_DOUBLE_EQ(State(f)->speed, 1.0);
}

// Point list, record list, reference ------------------------------------------------------------

TEST_F(VisualKindsTest, PointAndRecordListsCopyAndOwnTheirData) {
    Entity* points = Make(kEntityPointList, ReleasePointList);
    points->SetPointList();
    auto* list = static_cast<PointList*>(points->VisualRecord(kEntityPointList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(points->visual->extra, 2);
    // The pool is set up for 32 points a block, each with its chunk header.
    EXPECT_EQ(list->pool.blockSize(), 32u * (sizeof(ColorPoint) + sizeof(PoolChunk)));
    EXPECT_EQ(list->first, nullptr);

    // Allocated with malloc because the list frees it; records must not be touched after the call.
    auto* records = static_cast<ListRecord*>(std::malloc(2 * sizeof(ListRecord)));
    for (int i = 0; i < 32; ++i) {
        reinterpret_cast<uint8_t*>(records)[i] = static_cast<uint8_t>(i);
    }
    Entity* copied = Make(kEntityRecordList, ReleaseRecordList);
    copied->SetRecordList(records, 2, 1);  // takes and frees the caller's array
    auto* rl = static_cast<RecordList*>(copied->VisualRecord(kEntityRecordList));
    ASSERT_EQ(rl->count, 2);
    // Two records of 16 bytes were filled with 0 to 31, so the last byte of the second one proves
    // that both were copied in full.
    EXPECT_EQ(rl->records[1].bytes[15], 31);
}

TEST_F(VisualKindsTest, BindReferenceCopiesTheLookButNotAnotherReference) {
    Entity* target = Make(kEntityPlain, ReleaseKindRecord, 0, 0, 30, 20);
    // The target needs its draw item before the binding, since the reference stores the item's
    // handle and layer.
    target->AddToLayer(&renderer_, 2);
    target->SetAngle(45);
    target->SetAlpha(0.5);
    Entity* ref = Make(BIT_REFERENCE, ReleaseKindRecord);
    ref->BindReference(target, 1);
    auto* record = static_cast<ReferenceRecord*>(ref->VisualRecord(BIT_REFERENCE));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->draw_item, target->draw_item);
    EXPECT_EQ(record->layer, 2);
    EXPECT_EQ(ref->GetWidth(), 30);
    EXPECT_DOUBLE_EQ(ref->properties.angle, 45);
    EXPECT_DOUBLE_EQ(ref->GetAlpha(), 0.5);

    Entity* second = Make(BIT_REFERENCE, ReleaseKindRecord);
    // A reference to a reference is refused before anything is changed: no visual is attached and
    // the width keeps its default of 8.
    second->BindReference(ref, 1);
    EXPECT_EQ(second->has_visual, 0);
    EXPECT_EQ(second->GetWidth(), 8);
    second->BindReference(nullptr, 1);
    EXPECT_EQ(second->has_visual, 0);
}

TEST_F(VisualKindsTest, ReleaseMemBlockUsesTheEntrysOwnFunction) {
    // Static because a lambda that captures nothing is needed to convert to the plain function
    // pointer in the entry.
    static int freed = 0;
    MemoryResource own{std::malloc(8), 8, [](void* p) {
                           ++freed;
                           std::free(p);
                       }};
    ReleaseMemBlock(&own);
    EXPECT_EQ(freed, 1);
    // The size set to 0 marks the entry as empty, which is what lets a repeated release do
    // nothing.
    EXPECT_EQ(own.size, 0u);
    MemoryResource plain{std::malloc(4), 4, nullptr};
    ReleaseMemBlock(&plain);
    EXPECT_EQ(plain.size, 0u);
    ReleaseMemBlock(&plain);  // empty now: nothing happens
}

// Particles ---------------------------------------------------------------------------------------

class ParticleTest : public VisualKindsTest {
protected:
    ParticleSource* Source(Entity* e) {
        return static_cast<ParticleSource*>(e->VisualRecord(BIT_PARTICLE));
    }
};

TEST_F(ParticleTest, DefaultPairDriftsAndFadesOverAHundredSteps) {
    for (int i = 0; i < 500; ++i) {
        // Particles are held by unique_ptr, so the spawn functions must create them with new.
        std::unique_ptr<Particle> p(DefaultParticle(nullptr));
        EXPECT_DOUBLE_EQ(p->alpha, 1.0);
        EXPECT_EQ(p->life, 100);
        EXPECT_GE(p->motion_a, -5);
        EXPECT_LE(p->motion_a, 4);
        EXPECT_GE(p->motion_b, -5);
        EXPECT_LE(p->motion_b, 4);
    }
    std::unique_ptr<Particle> p(DefaultParticle(nullptr));
    p->motion_a = 2;
    p->motion_b = -1;
    // The fade is taken from the life before it is counted down: 100 / 100 on the first step, 1 /
    // 100 on the hundredth. A result of 0 says that the particle has ended.
    EXPECT_NE(UpdateParticle(p.get(), nullptr), 0);
    EXPECT_DOUBLE_EQ(p->alpha, 1.0);
    EXPECT_EQ(p->offset_x, 2);
    EXPECT_EQ(p->offset_y, -1);
    for (int step = 2; step < 100; ++step) {
        EXPECT_NE(UpdateParticle(p.get(), nullptr), 0);
    }
    EXPECT_EQ(UpdateParticle(p.get(), nullptr), 0);  // the hundredth step
    EXPECT_DOUBLE_EQ(p->alpha, 0.01);
}

TEST_F(ParticleTest, SpawnerRangesWithAndWithoutABlock) {
    struct Case {
        ParticleParams params;
        bool with_block;
        int life_max, origin_lo, origin_hi, speed_max, accel_max;
    } cases[] = {
        {{}, false, 100, -5, 4, 10, 1},
        {{4, 6, 20, 3, 2}, true, 20, -2, 1, 3, 2},
        // A life of 0 or less counts as 100 instead of dividing by zero.
        {{0, 0, 0, 0, 0}, true, 100, 0, 0, 0, 0},
        {{10, 10, -7, 10, 1}, true, 100, -5, 4, 10, 1},
    };
    for (Case& c : cases) {
        // The first case passes no block and has to give the built-in ranges, whatever its zeroed
        // params say.
        ParticleParams* block = c.with_block ? &c.params : nullptr;
        for (int i = 0; i < 300; ++i) {
            std::unique_ptr<Particle> p(ParticleSpawner(block));
            EXPECT_GE(p->life, 1);
            EXPECT_LE(p->life, c.life_max);
            EXPECT_GE(p->origin_x, c.origin_lo);
            EXPECT_LE(p->origin_x, c.origin_hi);
            // Speed and acceleration are drawn from 1 up to their limit, but a limit of 0 gives 0
            // and must not end up as a divisor. The origin is centred instead: a width of 4 gives
            // -2 to 1.
            EXPECT_GE(p->motion_a, c.speed_max ? 1 : 0);
            EXPECT_LE(p->motion_a, c.speed_max);
            EXPECT_GE(p->motion_b, c.accel_max ? 1 : 0);
            EXPECT_LE(p->motion_b, c.accel_max);
        }
    }
    // The updater rises faster each step and fades by the block's life.
    ParticleParams zero_life{0, 0, 0, 0, 0};
    Particle p{};
    p.life = 50;
    p.motion_a = 1;
    p.motion_b = 2;
    EXPECT_NE(ParticleUpdater(&p, &zero_life), 0);
    EXPECT_DOUBLE_EQ(p.alpha, 0.5);
    // The speed grows before it is applied: 1 + 2 = 3 moves the particle to -3, then 3 + 2 = 5
    // moves it to -8. A block life of 0 counts as 100 here as well, so a life of 50 gives an alpha
    // of 0.5.
    EXPECT_EQ(p.offset_y, -3);
    EXPECT_NE(ParticleUpdater(&p, &zero_life), 0);
    EXPECT_EQ(p.offset_y, -8);
}

TEST_F(ParticleTest, SourceCutIsClampedIntoThe32BitImage) {
    std::vector<uint8_t> bytes(6 * 4 * 4);
    // The image has 96 bytes, so each one can hold its own offset. A byte of the cut then tells
    // where it was taken from: pixel (1, 1) is (1 * 6 + 1) * 4 = 28.
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    int32_t id = RegisterImage(6, 4, 1, kImageAlpha, bytes);
    struct Case {
        int32_t x, y, w, h, cut_w, cut_h, first_byte;
    } cases[] = {
        {1, 1, 2, 2, 2, 2, (1 * 6 + 1) * 4},
        {4, 2, 10, 10, 2, 2, (2 * 6 + 4) * 4},  // right and bottom edges
        {-2, -1, 4, 3, 2, 2, 0},                // left and top edges
        {6, 0, 3, 3, 0, 0, -1},                 // wholly outside
        {-5, 0, 3, 3, 0, 0, -1},
    };
    for (const Case& c : cases) {
        Entity* e = Make(BIT_PARTICLE, ReleaseParticleSource);
        e->SetParticleSource(id, c.x, c.y, c.w, c.h);
        ParticleSource* src = Source(e);
        ASSERT_NE(src, nullptr);
        // Clamping at the left and top shortens the cut as well as moving it: x -2 with width 4
        // leaves 2 columns from 0. Rows are packed to the cut's own width, so the second starts at
        // cut_w * 4, while in the image it lies 24 bytes on.
        EXPECT_EQ(src->width, c.cut_w) << c.x << "," << c.y;
        EXPECT_EQ(src->height, c.cut_h) << c.x << "," << c.y;
        EXPECT_EQ(e->visual->width, c.cut_w);
        if (c.first_byte >= 0) {
            EXPECT_EQ(src->pixels[0], c.first_byte);
            // Second row of the cut.
            EXPECT_EQ(src->pixels[c.cut_w * 4], c.first_byte + 6 * 4);
        }
        EXPECT_EQ(src->image_flags, kImageAlpha);
        EXPECT_EQ(src->interval, 10000u);
        EXPECT_EQ(src->last_spawn, 5000u);
    }
    // Palettised pixels cannot be cut.
    int32_t indexed = RegisterImage(4, 4, 1, kImageOwnPalette, std::vector<uint8_t>(16, 1), {},
                                    std::vector<uint8_t>(768, 9));
    Entity* e = Make(BIT_PARTICLE, ReleaseParticleSource);
    e->SetParticleSource(indexed, 0, 0, 4, 4);
    // The source record still exists after the refusal, just without size or pixels, so users of
    // the source must allow for a null pointer.
    EXPECT_EQ(Source(e)->width, 0);
    EXPECT_EQ(Source(e)->pixels, nullptr);
}

// Particles that live three steps and rise one pixel a step.
Particle* ThreeStepParticle(ParticleParams*) {
    // The source takes over the particle returned here and releases it when the updater returns 0.
    Particle* p = NewParticle();
    p->life = 3;
    p->alpha = 1.0;
    return p;
}

int RiseOneStep(Particle* p, ParticleParams*) {
    p->offset_y -= 1;
    return --p->life != 0;
}

TEST_F(ParticleTest, UpdateSpawnsByIntervalAndInvalidatesTheBox) {
    int32_t id = RegisterImage(4, 4, 1, kImageAlpha, Fill32(16, 0xFFFFFFFF));
    Entity* e = Make(BIT_PARTICLE, ReleaseParticleSource, 100, 50, 4, 4);
    e->SetParticleSource(id, 0, 0, 4, 4);
    e->AddToLayer(&renderer_, 3);
    e->SetParticleCallbacks(ThreeStepParticle, RiseOneStep);
    e->ResetParticles(5, 100, nullptr);
    // StartParticles takes its start from the renderer's frame time, not from the engine clock,
    // which still stands at 5000.
    renderer_.frame_time = 6000;
    e->StartParticles(1);
    EXPECT_EQ(Source(e)->last_spawn, 6000u);

    e->UpdateParticles(6100);  // not above the interval yet
    EXPECT_EQ(Source(e)->live, 0);
    EXPECT_TRUE(renderer_.Of("invalidate").empty());
    // 301 ms hold three full intervals of 100, so three of the five particles are born and two
    // remain. They are also moved in the same update, which is why offset_y is already -1.
    e->UpdateParticles(6301);  // three intervals: three born at the centre
    EXPECT_EQ(Source(e)->live, 3);
    EXPECT_EQ(Source(e)->to_spawn, 2);
    EXPECT_EQ(Source(e)->first->origin_x, 100);
    EXPECT_EQ(Source(e)->first->offset_y, -1);
    ASSERT_EQ(renderer_.Of("invalidate").size(), 1u);
    // The box is the 4 x 4 image centred on (100, 50), so 98 to 102 and 48 to 52. The rise of 1
    // from this update is not in it.
    RECT r = renderer_.Of("invalidate")[0].rect;
    EXPECT_EQ(r.left, 98);
    EXPECT_EQ(r.top, 48);
    EXPECT_EQ(r.right, 102);
    EXPECT_EQ(r.bottom, 52);
    ASSERT_EQ(renderer_.Of("redraw").size(), 1u);
    EXPECT_EQ(renderer_.Of("redraw")[0].handle, e->draw_item);

    // Wholly outside the view: nothing to invalidate.
    renderer_.view_width = 10;
    // With a view 10 wide the box from 98 on lies outside it. The particles still take their step.
    e->UpdateParticles(6302);
    EXPECT_EQ(renderer_.Of("invalidate").size(), 1u);
    renderer_.view_width = 800;

    // Run them out; the step that ends the last ones still invalidates their box.
    size_t before_last = 0;
    for (uint32_t t = 6400; Source(e)->live > 0 || Source(e)->to_spawn > 0; t += 101) {
        // Keeps a particle that never ends from hanging the test.
        ASSERT_LT(t, 20000u);
        before_last = renderer_.Of("invalidate").size();
        e->UpdateParticles(t);
    }
    // before_last is the count ahead of the final update, the one that emptied the list. That
    // update must still report the box, or the last particles would stay on the screen.
    EXPECT_EQ(renderer_.Of("invalidate").size(), before_last + 1);
    EXPECT_EQ(Source(e)->first, nullptr);
    EXPECT_EQ(Source(e)->last, nullptr);
    size_t invalidated = renderer_.Of("invalidate").size();
    e->UpdateParticles(30000);
    EXPECT_EQ(renderer_.Of("invalidate").size(), invalidated);
}

TEST_F(ParticleTest, ResetWithoutIntervalWaitsAMillionMs) {
    int32_t id = RegisterImage(2, 2, 1, kImageAlpha, Fill32(4, 0xFFFFFFFF));
    Entity* e = Make(BIT_PARTICLE, ReleaseParticleSource);
    e->SetParticleSource(id, 0, 0, 2, 2);
    e->ResetParticles(3, 0, nullptr);
    EXPECT_EQ(Source(e)->interval, 1000000u);
    // The 20000 ms passed are more than the 10000 a new source waits, so a birth here would mean
    // the reset had kept the old interval.
    e->UpdateParticles(5000 + 20000);  // the first interval of 10 s is long gone
    EXPECT_EQ(Source(e)->live, 0);
    // Exactly one interval is not enough; the elapsed time must exceed it, as the next update with
    // one ms more shows.
    e->UpdateParticles(5000 + 1000000);
    EXPECT_EQ(Source(e)->live, 0);
    e->UpdateParticles(5000 + 1000001);
    EXPECT_EQ(Source(e)->live, 1);
    // A reset empties the list; the parameter block is replaced and owned.
    e->ResetParticles(1, 50, new ParticleParams{1, 1, 1, 1, 1});
    EXPECT_EQ(Source(e)->live, 0);
    EXPECT_EQ(Source(e)->first, nullptr);
    EXPECT_EQ(Source(e)->params->life, 1);
    // The source owns the block it was given and has to delete it when another arrives, so a
    // caller must pass one made with new and keep no pointer to it.
    e->ResetParticles(1, 50, new ParticleParams{2, 2, 2, 2, 2});
    EXPECT_EQ(Source(e)->params->life, 2);
}

TEST(EngineClockTest, TestTimeAndSeededRandomSource) {
    SetEngineTimeForTesting(1234);
    EXPECT_EQ(GetEngineTime(), 1234u);
    EXPECT_EQ(GetLastEngineTime(), 1234u);
    UseTickCountForEngineTime();
    uint32_t now = GetEngineTime();
    // GetLastEngineTime repeats the value of the latest GetEngineTime call without reading the
    // clock again, so this holds even if a tick passes in between.
    EXPECT_EQ(GetLastEngineTime(), now);
    SeedEngineRand(99);
    int first = EngineRand();
    SeedEngineRand(99);
    EXPECT_EQ(EngineRand(), first);
    for (int i = 0; i < 1000; ++i) {
        int v = EngineRand();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, kEngineRandMax);
    }
}

}  // namespace
