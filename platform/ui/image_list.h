// Image lists: images of one size, added one by one and drawn by index.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform {

constexpr uint32_t ILC_MASK = 0x0001;
constexpr uint32_t ILC_COLORDDB = 0x00FE;

class ImageList {
public:
    // cx x cy images; flags, initial count and growth are kept for callers that ask.
    bool Create(int cx, int cy, uint32_t flags, int initial, int grow);
    bool IsCreated() const { return cx_ > 0 && cy_ > 0; }

    // Cuts the bitmap into as many images as its width holds (at least one image's width);
    // with ILC_MASK, pixels of the mask colour become transparent. Index of the first image
    // added, -1 when none could be (no list, an empty or too narrow bitmap).
    int Add(const QImage& bitmap, COLORREF mask);
    // The icon at the list's size; -1 for a null icon.
    int AddIcon(const QIcon& icon);
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    int ImageWidth() const { return cx_; }
    int ImageHeight() const { return cy_; }
    // Null for an index outside the list.
    QPixmap GetImage(int index) const;
    QIcon ExtractIcon(int index) const;
    bool Draw(QPainter& painter, int index, int x, int y) const;

private:
    int cx_ = 0;
    int cy_ = 0;
    uint32_t flags_ = 0;
    std::vector<QPixmap> images_;
};

}  // namespace platform
