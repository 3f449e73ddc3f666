// The text operations of planes: they draw through the surface's text renderer (the shared
// one, whose style is saved and restored around each use) or a temporary one.
#include "engine/render/plane.h"
#include "engine/render/text_renderer.h"

namespace {

// Runs `work` on the plane's renderer with the plane's style applied.
template <class Work>
void WithRenderer(PlaneSurface* surface, Work work) {
    if (TextRenderer* shared = surface->text_renderer) {
        TextStyle saved;
        shared->SaveStyle(&saved);
        shared->ApplyStyle(surface->style);
        work(*shared);
        shared->ApplyStyle(saved);
        return;
    }
    TextRenderer temporary;
    temporary.Init();
    temporary.ApplyStyle(surface->style);
    work(temporary);
    temporary.Release();
}

}  // namespace

void Plane::SetFontRenderer(TextRenderer* renderer, int32_t copy_style) {
    PlaneSurface* s = Surface();
    if (!s) {
        return;
    }
    s->text_renderer = renderer;
    if (copy_style && renderer) {
        renderer->SaveStyle(&s->style);
    }
}

void Plane::DrawText(int32_t x, int32_t y, const char* text) {
    PlaneSurface* s = Surface();
    if (!s || !text) {
        return;
    }
    WithRenderer(s, [&](TextRenderer& renderer) {
        renderer.DrawText(s->pixels, s->width, s->height, x, y, text);
    });
    ApplyKeyColor();
}

void Plane::SetTextFit(const char* text) {
    PlaneSurface* s = Surface();
    if (!s || !text) {
        return;
    }
    int32_t width = 0, height = 0;
    WithRenderer(
        s, [&](TextRenderer& renderer) { renderer.MeasureText(0, 0, text, &width, &height); });
    SetSize(width, height);
    ApplyKeyColor();
}
