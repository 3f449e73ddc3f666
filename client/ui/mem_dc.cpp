/*
 * Decides once, in the constructor, between drawing in memory and drawing straight on the target;
 * each early return leaves memory_ false, so painter() gives the target and the destructor copies
 * nothing.
 */
#include "client/ui/mem_dc.h"

#include <QPaintDevice>

CMemDC::CMemDC(QPainter* target, const QRect& rect) : target_(target), rect_(rect) {
    if (!target_ || !target_->device()) {
        return;
    }
    bool printer = target_->device()->devType() == QInternal::Printer;
    if (printer || rect_.width() < 1 || rect_.height() < 1 ||
        !bitmap_.Create(rect_.width(), rect_.height(), 32)) {
        return;
    }
    // The image borrows bitmap_'s pixels instead of copying them, so bitmap_ must outlive it; the
    // member order sees to that, as destruction runs in reverse.
    image_ = std::make_unique<QImage>(bitmap_.bits(), bitmap_.width(), bitmap_.height(),
                                      bitmap_.stride(), QImage::Format_RGB32);
    painter_ = std::make_unique<QPainter>(image_.get());
    // The caller draws with the target's coordinates.
    painter_->translate(-rect_.topLeft());
    painter_->setFont(target_->font());
    painter_->setPen(target_->pen());
    painter_->setBrush(target_->brush());
    memory_ = true;
}

CMemDC::~CMemDC() {
    if (!memory_) {
        return;
    }
    // Painting must end before the image is read.
    painter_->end();
    // A straight copy of the source, as the rectangle was drawn.
    QPainter::CompositionMode mode = target_->compositionMode();
    target_->setCompositionMode(QPainter::CompositionMode_Source);
    target_->drawImage(rect_.topLeft(), *image_);
    target_->setCompositionMode(mode);
}
