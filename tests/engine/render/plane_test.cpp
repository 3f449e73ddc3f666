/*
 * Checks a 32-bit pixel surface that hangs on an entity and is reached through a thin Plane
 * wrapper. The surface stays with the entity, so each temporary Plane(*e) sees what earlier ones
 * drew. The fixture builds an entity, gives it a surface and puts it on a layer of a recording
 * renderer. Tests then draw, read the raw pixels back, and count the renderer's update and refresh
 * calls to tell whether a drawing call was committed.
 */
#include "engine/render/plane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/scene_test_util.h"

namespace {

using scene_test::Fill32;
using scene_test::RecordingRenderer;
using scene_test::RegisterImage;

// Colours are given as 0xBBGGRR, so 0x0000ff is red. This key reads the same with red and blue
// swapped.
constexpr uint32_t kKey = 0xff00ff;

class PlaneTest : public testing::Test {
protected:
    // The body runs before any member is destroyed, so the renderer and all entities still exist
    // during each Destroy call.
    ~PlaneTest() override {
        for (auto& e : entities_) {
            e->Destroy();
        }
    }

    // A plane entity of w x h on layer 3 (not on a layer when Init refuses).
    Entity* MakePlane(int32_t w, int32_t h, uint32_t back = kKey) {
        // Held by pointer so that the Entity* handed to a test stays valid when a later MakePlane
        // grows the vector.
        entities_.push_back(std::make_unique<Entity>(kEntityPlane, ReleasePlaneSurface));
        Entity* e = entities_.back().get();
        e->Init("", 50, 50, 1, 1, 0, 1, 0, 1.0);
        // The entity is already in the vector, so ids start at 1.
        e->id = static_cast<int32_t>(entities_.size());
        // The surface must exist before AddToLayer, as an entity without a visual gets no draw
        // item. The result is not checked because some tests pass sizes that Init refuses.
        Plane(*e).Init(w, h, 0, back);
        e->AddToLayer(&renderer_, 3);
        return e;
    }

    // Returns a copy, so a snapshot stays comparable after the surface is drawn on or resized.
    static std::vector<uint8_t> Bytes(Entity* e) {
        PlaneSurface* s = Plane(*e).Surface();
        return std::vector<uint8_t>(s->pixels, s->pixels + s->byte_size);
    }

    // Rows are packed without padding, 4 bytes a pixel in the order blue, green, red, alpha, which
    // reads as 0xAARRGGBB on a little-endian machine. Coordinates are not checked and must lie
    // inside the surface.
    static uint32_t PixelAt(Entity* e, int32_t x, int32_t y) {
        PlaneSurface* s = Plane(*e).Surface();
        uint32_t v;
        std::memcpy(&v, s->pixels + (y * s->width + x) * 4, 4);
        return v;
    }

    // A commit may reach the renderer as either call, so both are summed. Tests compare against a
    // count taken just before the drawing call.
    size_t Commits() const {
        return renderer_.Of("update").size() + renderer_.Of("refresh").size();
    }

    RecordingRenderer renderer_;
    std::vector<std::unique_ptr<Entity>> entities_;
};

TEST_F(PlaneTest, InitBuildsASurfaceClearedToTheBackColour) {
    Entity* keyed = MakePlane(3, 2);
    PlaneSurface* s = Plane(*keyed).Surface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->byte_size, 3 * 2 * 4);
    EXPECT_EQ(s->key_color, kKey);
    EXPECT_EQ(s->aux_color, kKey);
    EXPECT_EQ(keyed->GetWidth(), 3);
    EXPECT_EQ(keyed->GetHeight(), 2);
    EXPECT_EQ(keyed->visual->width, 3);
    EXPECT_NE(keyed->draw_item, 0);
    for (uint8_t b : Bytes(keyed)) {
        EXPECT_EQ(b, 0);  // the key as background is fully transparent black
    }
    Entity* red = MakePlane(2, 2, 0x0000ff);
    std::vector<uint8_t> bytes = Bytes(red);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i], 0x00);
        EXPECT_EQ(bytes[i + 1], 0x00);
        EXPECT_EQ(bytes[i + 2], 0xFF);
        EXPECT_EQ(bytes[i + 3], 0xFF);
    }
}

// The halving is an integer division: 25 / 2 gives 12.
TEST_F(PlaneTest, InitStyleTakesHalfTheHeightAsFontSize) {
    Entity* e = MakePlane(40, 25);
    const TextStyle& style = Plane(*e).Surface()->style;
    EXPECT_EQ(style.size, 12);
    EXPECT_EQ(style.weight, 400);
    EXPECT_EQ(style.color, 0u);
    EXPECT_NE(style.wrap, 0);
    EXPECT_STREQ(style.face, kDefaultFace);
}

TEST_F(PlaneTest, ZeroOrNegativeSidesBuildNothing) {
    // The last pair has positive sides, but 70000 x 70000 x 4 is 19.6 billion bytes, beyond what
    // an int32_t size can hold.
    for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-4, 5}, std::pair{5, -1},
                      std::pair{70000, 70000}}) {
        Entity* e = MakePlane(size.first, size.second);
        EXPECT_EQ(e->has_visual, 0) << size.first << " x " << size.second;
        EXPECT_EQ(e->draw_item, 0);  // so it cannot go on a render plane
    }
}

TEST_F(PlaneTest, InitAgainKeepsTheHeaderOfTheDrawItem) {
    Entity* e = MakePlane(4, 4, 0x00ff00);
    VisualHeader* header = e->visual;
    Plane(*e).Init(6, 2, 0, kKey);
    // The draw item refers to the visual by this pointer, so a second Init has to refill the
    // header in place; a new header would leave the item pointing at the old one.
    EXPECT_EQ(e->visual, header);
    EXPECT_EQ(renderer_.ItemVisual(e->draw_item), header);
    EXPECT_EQ(Plane(*e).Surface()->width, 6);
    EXPECT_EQ(header->height, 2);
}

// Red and blue trade places and alpha becomes FF, or 00 when the colour equals the key: 0x123456
// turns into 0xff563412, or 0x00563412 as its own key. The colour bits of a key pixel survive
// here, whereas Init with the key as background writes zeros throughout.
TEST_F(PlaneTest, ColorToPixel) {
    struct Case {
        uint32_t color, key, pixel;
    } cases[] = {
        {0xff00ff, 0xff00ff, 0x00ff00ffu},  // bytes FF 00 FF 00
        {0x0000ff, 0xff00ff, 0xffff0000u},  // red: bytes 00 00 FF FF
        {0x123456, 0xff00ff, 0xff563412u},
        {0x123456, 0x123456, 0x00563412u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorToPixel(c.color, c.key), c.pixel) << std::hex << c.color;
    }
}

TEST_F(PlaneTest, BordersOnTinyPlanes) {
    // All four edges fall on the same pixel.
    Entity* one = MakePlane(1, 1);
    Plane(*one).DrawBorder(0x0000ff);
    EXPECT_EQ(PixelAt(one, 0, 0), ColorToPixel(0x0000ff, kKey));

    Entity* three = MakePlane(3, 3);
    Plane(*three).DrawBorder(0x00ff00);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint32_t expected = (x == 1 && y == 1) ? 0u : ColorToPixel(0x00ff00, kKey);
            EXPECT_EQ(PixelAt(three, x, y), expected) << x << "," << y;
        }
    }
    // Pixels outside the surface are ignored.
    Plane(*three).SetPixel(3, 0, 0x0000ff);
    Plane(*three).SetPixel(-1, 1, 0x0000ff);
    EXPECT_EQ(PixelAt(three, 1, 1), 0u);
}

TEST_F(PlaneTest, SetSizeRescalesOnlyWhenTheSizeChanges) {
    Entity* e = MakePlane(2, 2);
    Plane(*e).SetPixel(0, 0, 0x0000ff);
    Plane(*e).SetPixel(1, 1, 0x00ff00);
    std::vector<uint8_t> before = Bytes(e);
    // An unchanged pointer shows that setting the same size does not reallocate the pixels.
    uint8_t* pixels = Plane(*e).GetPixels();
    Plane(*e).SetSize(2, 2);
    EXPECT_EQ(Plane(*e).GetPixels(), pixels);
    EXPECT_EQ(Bytes(e), before);
    Plane(*e).SetSize(0, 5);
    Plane(*e).SetSize(5, -2);
    EXPECT_EQ(Bytes(e), before);

    // Doubling repeats each source pixel as a 2 x 2 block, so (x, y) shows the old (x / 2, y / 2):
    // (1, 1) comes from (0, 0), (2, 3) from (1, 1), and (2, 0) from the untouched (1, 0).
    Plane(*e).SetSize(4, 4);
    PlaneSurface* s = Plane(*e).Surface();
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->byte_size, 64);
    EXPECT_EQ(e->visual->width, 4);
    EXPECT_EQ(e->GetWidth(), 2);  // the entity's own size is the caller's
    EXPECT_EQ(PixelAt(e, 1, 1), ColorToPixel(0x0000ff, kKey));
    EXPECT_EQ(PixelAt(e, 2, 3), ColorToPixel(0x00ff00, kKey));
    EXPECT_EQ(PixelAt(e, 2, 0), 0u);
}

TEST_F(PlaneTest, ReplaceColorMissesBlendedPixels) {
    Entity* e = MakePlane(3, 1, 0x000000);
    Plane(*e).SetPixel(0, 0, 0x0000ff);
    Plane(*e).SetPixel(1, 0, 0x0000ff);
    // A pixel blended by drawing is no longer the colour it was painted with.
    PlaneSurface* s = Plane(*e).Surface();
    // Byte 2 of pixel 1 is its red channel. One step from FF to FE is enough to make the pixel
    // differ, since ReplaceColor matches exactly.
    s->pixels[4 + 2] = 0xFE;
    EXPECT_EQ(Plane(*e).ReplaceColor(0x0000ff, 0x00ff00), ColorToPixel(0x00ff00, kKey));
    EXPECT_EQ(PixelAt(e, 0, 0), ColorToPixel(0x00ff00, kKey));
    EXPECT_EQ(PixelAt(e, 1, 0), 0xfffe0000u);
    EXPECT_EQ(PixelAt(e, 2, 0), ColorToPixel(0x000000, kKey));
}

TEST_F(PlaneTest, ApplyKeyColorClearsAlphaOfKeyPixelsAndCommits) {
    // A black background differs from the key, so both pixels start opaque and only the colour
    // bytes of pixel 0 need changing.
    Entity* e = MakePlane(2, 1, 0x000000);
    PlaneSurface* s = Plane(*e).Surface();
    s->pixels[0] = 0xFF;  // blue 255, green 0, red 255: the key colour, opaque
    s->pixels[2] = 0xFF;
    size_t commits = Commits();
    Plane(*e).ApplyKeyColor();
    EXPECT_EQ(PixelAt(e, 0, 0), 0x00ff00ffu);
    EXPECT_EQ(PixelAt(e, 1, 0), 0xff000000u);
    EXPECT_EQ(Commits(), commits + 1);
}

TEST_F(PlaneTest, FontFaceIsCutAtAWholeCharacter) {
    Entity* e = MakePlane(10, 10);
    Plane plane(*e);
    plane.SetFont(16, 700, "\xBF\xAC\xCC\xE5");  // 楷体
    plane.SetTextColor(0x00ff00);
    // The reference is kept across the later SetFont calls, which rewrite the style in place.
    const TextStyle& style = plane.Surface()->style;
    EXPECT_EQ(style.size, 16);
    EXPECT_EQ(style.weight, 700);
    EXPECT_EQ(style.color, 0x00ff00u);
    EXPECT_STREQ(style.face, "\xBF\xAC\xCC\xE5");
    // 30 ASCII bytes then a two-byte character: the character does not fit in 31.
    std::string long_face(30, 'a');
    // The face holds 31 bytes and a terminator. With 32 bytes given, a plain cut would keep half
    // of the last character, so the whole character goes and 30 remain.
    long_face += "\xCB\xCE";
    plane.SetFont(16, 400, long_face.c_str());
    EXPECT_EQ(std::string(style.face), std::string(30, 'a'));
    // 15 two-byte characters and one more byte fit exactly.
    std::string gbk;
    // Sixteen characters make 32 bytes; byte 31 would be a lone lead byte, so 15 characters are
    // kept.
    for (int i = 0; i < 16; ++i) {
        gbk += "\xCB\xCE";
    }
    plane.SetFont(16, 400, gbk.c_str());
    EXPECT_EQ(std::strlen(style.face), 30u);
    plane.SetFont(16, 400, nullptr);
    EXPECT_STREQ(style.face, "");
}

TEST_F(PlaneTest, DrawImageOfAResourceImage) {
    std::vector<uint32_t> px(4, 0xFF0000FFu);  // blue, opaque
    px[3] = 0x80FF0000u;                       // red, half transparent
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), px.data(), 16);
    int32_t id = RegisterImage(2, 2, 1, kImageAlpha, bytes);

    Entity* e = MakePlane(4, 4);
    size_t commits = Commits();
    Plane(*e).DrawImage(1, 1, ImageRect{id, 0, 0, 2, 2, nullptr}, 2, 2, 0, 1.0, kKey);
    EXPECT_EQ(Commits(), commits + 1);
    EXPECT_EQ(PixelAt(e, 0, 0), 0u);
    EXPECT_EQ(PixelAt(e, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(e, 2, 2), 0x80FF0000u);  // copied with its alpha onto transparent pixels
    EXPECT_EQ(PixelAt(e, 3, 3), 0u);

    // Width and height 0 mean the plane's: the image is stretched over all of it.
    Entity* full = MakePlane(4, 4);
    // Each source pixel covers a 2 x 2 block: (1, 0) shows source (0, 0) and (3, 3) shows source
    // (1, 1).
    Plane(*full).DrawImage(0, 0, ImageRect{id, 0, 0, 2, 2, nullptr}, 0, 0, 0, 1.0, kKey);
    EXPECT_EQ(PixelAt(full, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(full, 3, 3), 0x80FF0000u);
}

TEST_F(PlaneTest, ImagesOutsideTheSurfaceAreSkippedWithoutCommit) {
    int32_t id = RegisterImage(2, 2, 1, kImageAlpha, Fill32(4, 0xFFFFFFFF));
    Entity* e = MakePlane(4, 4);
    std::vector<uint8_t> before = Bytes(e);
    size_t commits = Commits();
    struct Case {
        int32_t x, y;
        // The image is 2 wide, so at -3 it ends before column 0, and at 4 it starts just past the
        // last column. At 6 even corners swung out by 45 degrees stay right of the surface.
        double angle;
    } cases[] = {{4, 0, 0}, {0, 4, 0}, {-3, 0, 0}, {0, -3, 0}, {6, 0, 45}};
    for (const Case& c : cases) {
        Plane(*e).DrawImage(c.x, c.y, ImageRect{id, 0, 0, 2, 2, nullptr}, 2, 2, c.angle, 1.0, kKey);
    }
    // Neither this id nor the next was returned by RegisterImage here; an image that cannot be
    // found is skipped like one that lies outside.
    Plane(*e).DrawImage(0, 0, ImageRect{0, 0, 0, 2, 2, nullptr}, 2, 2, 0, 1.0, kKey);
    Plane(*e).DrawImage(0, 0, ImageRect{123456789, 0, 0, 2, 2, nullptr}, 2, 2, 0, 1.0, kKey);
    EXPECT_EQ(Commits(), commits);
    EXPECT_EQ(Bytes(e), before);
    // One pixel inside is enough to draw.
    Plane(*e).DrawImage(3, 3, ImageRect{id, 0, 0, 2, 2, nullptr}, 2, 2, 0, 1.0, kKey);
    EXPECT_EQ(Commits(), commits + 1);
    EXPECT_EQ(PixelAt(e, 3, 3), 0xFFFFFFFFu);
}

}  // namespace
