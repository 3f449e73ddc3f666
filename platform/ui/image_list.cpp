/*
 * Keeps equally sized pixmaps in a vector whose positions are the image indexes. Create fixes the
 * size and must succeed before Add or AddIcon accept anything; both append at the end, so indexes
 * already handed out stay valid until the next Create. Drawing and icon extraction go through
 * GetImage, whose null pixmap marks a bad index.
 */
#include "platform/ui/image_list.h"

namespace platform {

// A refused size leaves the present list as it was; an accepted one drops its images.
bool ImageList::Create(int cx, int cy, uint32_t flags, int initial, int grow) {
    if (cx <= 0 || cy <= 0) {
        return false;
    }
    cx_ = cx;
    cy_ = cy;
    flags_ = flags;
    images_.clear();
    images_.reserve(static_cast<size_t>(std::max(initial, 0) + std::max(grow, 0)));
    return true;
}

// A strip 50 pixels wide with cx_ = 16 gives three images, and the last 2 columns are dropped.
int ImageList::Add(const QImage& bitmap, COLORREF mask) {
    if (!IsCreated() || bitmap.isNull() || bitmap.width() < cx_) {
        return -1;
    }
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (flags_ & ILC_MASK) {
        const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask)) & 0xFFFFFF;
        for (int row = 0; row < image.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < image.width(); ++col) {
                if ((line[col] & 0xFFFFFF) == key) {
                    line[col] = 0;
                }
            }
        }
    }
    const int first = GetImageCount();
    for (int left = 0; left + cx_ <= image.width(); left += cx_) {
        QImage part(cx_, cy_, QImage::Format_ARGB32);
        // A strip lower than cy_ leaves the rows below it transparent; a higher one is cut at cy_.
        part.fill(Qt::transparent);
        QPainter painter(&part);
        painter.drawImage(0, 0, image, left, 0, cx_, std::min(cy_, image.height()));
        painter.end();
        images_.push_back(QPixmap::fromImage(part));
    }
    return first;
}

int ImageList::AddIcon(const QIcon& icon) {
    if (!IsCreated() || icon.isNull()) {
        return -1;
    }
    QPixmap pixmap = icon.pixmap(cx_, cy_);
    if (pixmap.isNull()) {
        return -1;
    }
    // An icon may supply a pixmap of another size, so it is stretched to keep the one-size rule.
    if (pixmap.width() != cx_ || pixmap.height() != cy_) {
        pixmap = pixmap.scaled(cx_, cy_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    images_.push_back(pixmap);
    return GetImageCount() - 1;
}

QPixmap ImageList::GetImage(int index) const {
    if (index < 0 || index >= GetImageCount()) {
        return QPixmap();
    }
    return images_[static_cast<size_t>(index)];
}

QIcon ImageList::ExtractIcon(int index) const {
    QPixmap pixmap = GetImage(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

bool ImageList::Draw(QPainter& painter, int index, int x, int y) const {
    QPixmap pixmap = GetImage(index);
    if (pixmap.isNull()) {
        return false;
    }
    painter.drawPixmap(x, y, pixmap);
    return true;
}

}  // namespace platform
