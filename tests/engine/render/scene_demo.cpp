// scene_demo OUTDIR: builds a small scene on an 800 x 600 renderer with the real fonts, checks
// its pixels against the drawing rules, writes OUTDIR/scene.png and OUTDIR/scene_device.png
// (the frame stretched to 1000 x 750 as the device buffer is), then checks that a frame after
// one sprite moved writes only that sprite's old and new boxes and that a frame with nothing
// to do writes nothing. Prints one line per check; exits 1 when any fails. Headless.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/entity.h"
#include "engine/core/resource_hashes.h"
#include "engine/core/visual_kinds.h"
#include "engine/render/plane.h"
#include "engine/render/renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/resource/resource_manager.h"
#include "platform/gdi/surface.h"
#include "platform/sys/codepage.h"
#include "tests/engine/surface_png.h"

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr uint32_t kSentinel = 0x12345678;

uint32_t Px(uint32_t b, uint32_t g, uint32_t r, uint32_t a = 255) {
    return b | g << 8 | r << 16 | a << 24;
}
// Channel 0 is blue, 1 green, 2 red and 3 alpha.
uint32_t Ch(uint32_t p, int c) {
    return (p >> (8 * c)) & 0xFF;
}

int failures = 0;
// A failed check is only counted, so the later ones still run and print; main turns the count into
// the exit code.
void Check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) {
        ++failures;
    }
}

// A 32-bit image made of a pixel function, registered with the resource manager.
template <class F>
int32_t MakeImage(const char* name, int w, int h, uint32_t flags, F pixel) {
    auto* image = new ImageData{};
    image->width = static_cast<uint16_t>(w);
    image->height = static_cast<uint16_t>(h);
    image->frames = 1;
    image->flags = flags;
    image->key = 0xff00ff;
    image->size = static_cast<uint32_t>(w * h * 4);
    // The memory starts unset and the loop below fills each pixel. This program frees neither the
    // buffer nor the ImageData; both are handed over with the registration.
    image->pixels = static_cast<uint8_t*>(std::malloc(image->size));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(x, y);
            std::memcpy(image->pixels + (y * w + x) * 4, &p, 4);
        }
    }
    return ResourceManager::Instance().RegisterGenerated(std::string(name) + ".imge",
                                                         kRecordKeepLoaded, CategoryKeys::kImage,
                                                         HashRS(".png"), image);
}

// Reads the source back by id, so expected values come from the registered bytes and not from a
// second copy of the formula. The id must be a registered one, since the pointer is used untested.
uint32_t ImagePixel(int32_t id, int x, int y) {
    ImageData* image = GetImageById(id);
    uint32_t p;
    std::memcpy(&p, image->pixels + (y * image->width + x) * 4, 4);
    return p;
}

uint32_t At(const platform::Surface& s, int x, int y) {
    uint32_t p;
    std::memcpy(&p, s.row(y) + x * 4, 4);
    return p;
}

// Keeps the renderer together with the entities shown on it. The destructor's body destroys the
// entities while the renderer still exists, and the vector, declared later, is released before it.
struct Scene {
    Renderer renderer;
    std::vector<std::unique_ptr<Entity>> entities;

    ~Scene() {
        for (auto& e : entities) {
            e->Destroy();
        }
    }

    Entity* Sprite(int32_t layer, int32_t image, int32_t x, int32_t y, int32_t depth,
                   double alpha = 1.0, double angle = 0) {
        // Box and source rectangle both take the image's own size, so an unturned sprite is drawn
        // pixel for pixel.
        ImageData* data = GetImageById(image);
        entities.push_back(std::make_unique<Entity>(BIT_SINGLE, ReleaseKindRecord));
        Entity* e = entities.back().get();
        e->id = static_cast<int32_t>(entities.size());
        e->Init("", x, y, data->width, data->height, angle, depth, 1, alpha);
        e->SetImage(image, 0, 0, data->width, data->height, 0xff00ff);
        e->AddToLayer(&renderer, layer);
        return e;
    }
};

// Where a plane's text left ink (alpha not 0).
std::vector<uint8_t> InkOf(const PlaneSurface& s) {
    std::vector<uint8_t> ink(static_cast<size_t>(s.width) * s.height);
    for (int i = 0; i < s.width * s.height; ++i) {
        // The fourth byte of a pixel is its alpha. The value is kept whole, since the text check
        // later uses it as a blend weight, and copied, since the plane is cleared between two
        // drawings.
        ink[i] = s.pixels[i * 4 + 3];
    }
    return ink;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_demo OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    std::error_code error;
    // This overload reports through the error code and does not throw; an unusable directory shows
    // up in the PNG checks.
    std::filesystem::create_directories(out, error);

    // Declared before the scene, so it outlives the renderer that is set up with it.
    platform::Surface target(kWidth, kHeight, 32);
    Scene scene;
    Renderer& renderer = scene.renderer;
    renderer.Init(&target, kWidth, kHeight);

    // Background: a 400 x 300 picture stretched over the screen (mode 2), kept rendered.
    const int32_t picture = MakeImage("demo_background", 400, 300, 0, [](int x, int y) {
        // Blue runs from 0 at x = 0 to 255 at x = 399 and green likewise down the rows, so a
        // shifted background gives different colours.
        return Px(x * 255 / 399, y * 255 / 299, 96);
    });
    Check(renderer.SetBackgroundImage(picture, 0, 0, 400, 300, 1) == 999999,
          "background picture set");

    const uint32_t opaque_colour = Px(220, 160, 40);
    const int32_t opaque =
        MakeImage("demo_opaque", 64, 64, 0, [&](int, int) { return opaque_colour; });
    const int32_t keyed = MakeImage("demo_keyed", 48, 48, kImageKeyValid, [](int x, int y) {
        // A checkerboard of 8 x 8 squares: the one at (0, 0) is visible, the one at (8, 0) has
        // alpha 0. The later check tells them apart by that alpha.
        return ((x / 8 + y / 8) % 2) ? Px(0, 0, 0, 0) : Px(30, 200, 90);
    });
    const int32_t alpha = MakeImage("demo_alpha", 48, 48, kImageAlpha, [](int x, int) {
        return Px(50, 50, 200, static_cast<uint32_t>(x * 255 / 47));
    });
    // Only the bottom four rows are red, which makes the direction of the quarter turn visible.
    const int32_t bar = MakeImage(
        "demo_bar", 40, 20, 0, [](int, int y) { return y >= 16 ? Px(0, 0, 255) : Px(255, 0, 0); });
    const uint32_t under_colour = Px(0, 200, 0);
    const uint32_t over_colour = Px(200, 0, 200);
    const int32_t under =
        MakeImage("demo_under", 60, 60, 0, [&](int, int) { return under_colour; });
    const int32_t over = MakeImage("demo_over", 40, 40, 0, [&](int, int) { return over_colour; });

    Entity* mover = scene.Sprite(3, opaque, 100, 100, 1);
    scene.Sprite(3, keyed, 250, 100, 1);
    scene.Sprite(3, alpha, 400, 100, 1, 0.5);
    scene.Sprite(3, bar, 100, 300, 1, 1.0, 90);
    // This covers 570 to 629 by 120 to 179 and the next one 610 to 649 by 150 to 189. The lower
    // sprite has the greater depth, so the overlap shows that the layer decides first.
    scene.Sprite(3, under, 600, 150, 50);
    scene.Sprite(4, over, 630, 170, 1);

    // A plane with a transparent (key) background and marked-up text in GBK.
    scene.entities.push_back(std::make_unique<Entity>(kEntityPlane, ReleasePlaneSurface));
    Entity* text = scene.entities.back().get();
    text->id = static_cast<int32_t>(scene.entities.size());
    text->Init("", 400, 400, 240, 80, 0, 1, 1, 1.0);
    Plane plane(*text);
    // A temporary Plane creates the surface and the one above draws on it: both reach the same
    // surface through the entity.
    Plane(*text).Init(240, 80, 0, 0xff00ff);
    text->AddToLayer(&renderer, 3);
    plane.SetFontRenderer(SystemTextRenderer(), 0);
    plane.SetFont(20, 400, kDefaultFace);
    plane.SetTextColor(0);
    const std::string first_line = platform::Utf8ToGbk("<color=255>红色<size=30>大字");
    plane.DrawText(0, 0, first_line.c_str());
    // The first line is drawn alone and its ink saved, so that after Clear and the full text the
    // difference between the two leaves the second line.
    std::vector<uint8_t> first_ink = InkOf(*plane.Surface());
    plane.Clear();
    const std::string marked = platform::Utf8ToGbk("<color=255>红色<size=30>大字<break>第二行");
    plane.DrawText(0, 0, marked.c_str());
    const PlaneSurface& surface = *plane.Surface();
    std::vector<uint8_t> ink = InkOf(surface);

    Check(renderer.Render(1000, &target) == 0, "first frame drawn");

    // The picture is stretched to exactly twice its size, so screen pixel (519, 439) shows picture
    // pixel (259, 219).
    auto background = [&](int x, int y) { return ImagePixel(picture, x / 2, y / 2); };
    // Interior pixels of the opaque and colour-keyed sprites are their source pixels; keyed
    // pixels show the background.
    {
        bool ok = true;
        for (int y = 70; y < 130; ++y) {
            for (int x = 70; x < 130; ++x) {
                ok = ok && At(target, x, y) == opaque_colour;
            }
        }
        Check(ok, "opaque sprite equals its source");
        ok = true;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                uint32_t src = ImagePixel(keyed, x, y);
                // The sprite's corner is its centre less half its size: 250 - 24 = 226 and 100 -
                // 24 = 76.
                uint32_t want = (src >> 24) ? src : background(226 + x, 76 + y);
                ok = ok && At(target, 226 + x, 76 + y) == want;
            }
        }
        Check(ok, "colour-keyed sprite: source where visible, background where keyed");
    }
    // Per-pixel alpha at factor 0.5: a = alpha x trunc(0.5 x 255) >> 8, then the blend.
    {
        bool ok = true;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                uint32_t s = ImagePixel(alpha, x, y);
                uint32_t d = background(376 + x, 76 + y);
                // At the last column alpha is 255, and 255 x 127 >> 8 = 126 is the strongest
                // weight this sprite reaches.
                uint32_t a = (s >> 24) * 127 >> 8;
                uint32_t want = d;
                // With weight 0 the background must stay exactly as it is. The blend would darken
                // it: 96 x 255 >> 8 = 95.
                if (a) {
                    want = 0xFF000000u;
                    for (int c = 0; c < 3; ++c) {
                        want |= ((Ch(s, c) * a + Ch(d, c) * (255 - a)) >> 8) << (8 * c);
                    }
                }
                ok = ok && At(target, 376 + x, 76 + y) == want;
            }
        }
        Check(ok, "alpha sprite at 0.5 follows the blend formula");
    }
    // Turned, the 40 x 20 bar covers 90 to 109 across. Its red rows, 6 to 9 below the centre, come
    // to lie 6 to 9 right of it, at 106 to 109, so 108 is red and 92 blue.
    Check(At(target, 108, 300) == Px(0, 0, 255) && At(target, 92, 300) == Px(255, 0, 0),
          "the sprite turned 90 degrees has its bottom edge on the right");
    Check(At(target, 620, 160) == over_colour && At(target, 580, 130) == under_colour,
          "the layer-4 sprite covers the layer-3 one where they overlap");
    // Text: full coverage is the colour on the plane, which the plane blit blends at 255:
    // red 255 becomes 254 over the opaque background.
    {
        int full = 0, partial = 0;
        bool ok = true;
        for (int y = 0; y < surface.height; ++y) {
            for (int x = 0; x < surface.width; ++x) {
                uint32_t a = ink[y * surface.width + x];
                if (a == 0) {
                    continue;
                }
                uint32_t d = background(280 + x, 360 + y);
                // Only red gets a share from the text; green and blue keep the background's share.
                // At coverage 128 over red 96 the result is (255 x 128 + 96 x 127) >> 8 = 175.
                uint32_t want = 0xFF000000u | ((255 * a + Ch(d, 2) * (255 - a)) >> 8) << 16 |
                                ((Ch(d, 1) * (255 - a)) >> 8) << 8 | ((Ch(d, 0) * (255 - a)) >> 8);
                ok = ok && At(target, 280 + x, 360 + y) == want;
                (a == 255 ? full : partial) += 1;
            }
        }
        Check(full > 100 && partial > 0, "the text has full and partial coverage");
        Check(ok, "text pixels are the glyph blend and the plane blit (full coverage: 0, 0, 254)");
        Check(At(target, 280 + 239, 360 + 79) == background(519, 439),
              "the plane's key background is transparent");
        // The second line: what the full text inked beyond the first line alone.
        int top = surface.height, count = 0;
        for (int y = 0; y < surface.height; ++y) {
            for (int x = 0; x < surface.width; ++x) {
                size_t i = static_cast<size_t>(y) * surface.width + x;
                // Places inked by both drawings are left out, so only the second line counts.
                // Without such pixels top would stay at the surface's height, which is why count
                // is checked too.
                if (ink[i] && !first_ink[i]) {
                    top = std::min(top, y);
                    ++count;
                }
            }
        }
        Check(count > 100 && top >= 30,
              "the second line lies below the first line's baseline (30)");
    }

    Check(scene_test::WriteSurfacePng(out + "/scene.png", target), "scene.png written");
    platform::Surface device(1000, 750, 32);
    Check(platform::StretchHalftone(device, 0, 0, 1000, 750, target, 0, 0, kWidth, kHeight),
          "device image stretched");
    {
        bool ok = true;
        // The opaque sprite (68..131 on the screen) is 85..164 on the device; its inside stays.
        for (int y = 88; y < 162; ++y) {
            for (int x = 88; x < 162; ++x) {
                ok = ok && At(device, x, y) == opaque_colour;
            }
        }
        // The scale is 1.25, so the sprite spans 762.5 to 812.5 by 187.5 to 237.5. The loops stay
        // about three pixels inside, away from edges that mix with their neighbours.
        for (int y = 190; y < 235; ++y) {  // the layer-4 sprite: 610..649 x 150..189
            for (int x = 766; x < 808; ++x) {
                ok = ok && At(device, x, y) == over_colour;
            }
        }
        Check(ok, "uniform areas keep their colour in the device image");
    }
    Check(scene_test::WriteSurfacePng(out + "/scene_device.png", device),
          "scene_device.png written");

    // Dirty frames: one sprite moves; only its old and new boxes are written.
    std::memset(target.bits(), 0, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::memcpy(target.row(y) + x * 4, &kSentinel, 4);
        }
    }
    mover->MoveTo(112, 109);
    mover->Commit();
    Check(renderer.Render(1030, &target) == 0, "frame after one move drawn");
    platform::Surface full(kWidth, kHeight, 32);
    // The full frame goes to another surface, so the target keeps the partial one to compare. It
    // also uses up the invalidation, so the frame at 1090 has nothing left to draw.
    renderer.InvalidateAll();
    renderer.Render(1060, &full);
    {
        // Centre (100, 100) less 32 gives 68, and 68 + 64 = 132 is the excluded edge; the second
        // box is moved by (12, 9).
        RECT old_box{68, 68, 132, 132}, new_box{80, 77, 144, 141};
        bool ok = true;
        for (int y = 0; y < kHeight && ok; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                bool inside = PtInRect(old_box, POINT{x, y}) || PtInRect(new_box, POINT{x, y});
                if (At(target, x, y) != (inside ? At(full, x, y) : kSentinel)) {
                    ok = false;
                    break;
                }
            }
        }
        Check(ok, "only the union of the old and new boxes is rewritten");
    }
    std::vector<uint8_t> before(target.bits(), target.bits() + target.byteSize());
    Check(renderer.Render(1090, &target) == -1, "a frame with nothing dirty returns -1");
    Check(std::memcmp(before.data(), target.bits(), before.size()) == 0, "and writes nothing");

    std::printf("%s\n", failures ? "scene_demo: FAILED" : "scene_demo: all checks passed");
    return failures ? 1 : 0;
}
