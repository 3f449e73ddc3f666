// Double-buffered drawing over a target painter: the caller draws into a memory surface of
// the rectangle's size, with the target's coordinates; on destruction the rectangle is copied
// to the target at the same place. A printer target (or a rectangle without area) is drawn
// into directly.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <memory>

#include "platform/gdi/surface.h"

class CMemDC {
public:
    CMemDC(QPainter* target, const QRect& rect);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // Where to draw: the memory surface, or the target itself.
    QPainter* painter() { return memory_ ? painter_.get() : target_; }
    QPainter* operator->() { return painter(); }
    bool IsMemory() const { return memory_; }
    const QRect& rect() const { return rect_; }

private:
    QPainter* target_;
    QRect rect_;
    bool memory_ = false;
    platform::Surface bitmap_;  // 32-bit, blue-green-red-alpha: what QImage's RGB32 holds
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QPainter> painter_;
};
