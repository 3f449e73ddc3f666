/*
 * Paints the whole button from a few members: the hover flag, the check flag, six colours and two
 * images. Setters and event handlers change that state and request a repaint with update(), so
 * drawing happens later, when Qt delivers the paint event. paintEvent then runs background,
 * border, icon and text in turn, each asking IsDrawnPressed() and the hover flag which look
 * applies. Hover begins in enterEvent and ends through EndHover, which leaving, focus loss,
 * disabling and window deactivation share.
 */
#include "client/ui/icon_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/ui/resources.h"

using platform::COLORREF;

namespace {

// The accessors keep COLORREF's byte order out of this code; the QColor comes out fully opaque.
QColor ToQColor(COLORREF c) {
    return QColor(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c));
}

COLORREF FromQColor(const QColor& c) {
    return platform::RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                         static_cast<uint8_t>(c.blue()));
}

}  // namespace

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setAttribute(Qt::WA_Hover, true);
    SetDefaultColors(false);
    // Connected in the constructor, so it runs ahead of slots that owners connect directly later:
    // they already read the toggled state from GetCheck().
    connect(this, &QPushButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        if (check_box_) {
            checked_ = !checked_;
            update();
        }
    });
}

QImage CIconButton::GreyCopy(const QImage& icon) {
    // This format is not premultiplied, so the weights below apply to the true colour values, and
    // each pixel is one QRgb. Writing through scanLine() detaches the copy, which leaves the
    // caller's image alone.
    QImage grey = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = row[x];
            if ((p & 0xFFFFFFu) == 0) {
                continue;  // black stays black
            }
            // Pure red (255, 0, 0) gives 76.245, stored as 76.
            const int g = static_cast<int>(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p));
            row[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return grey;
}

COLORREF CIconButton::OffsetColorValue(COLORREF colour, int offset) {
    const int channels[3] = {platform::GetRValue(colour), platform::GetGValue(colour),
                             platform::GetBValue(colour)};
    // The offset is cut to the tightest limit of the three channels, then added to all of them.
    // (200, 100, 50) with +80 may move by 55 at most, giving (255, 155, 105); with -80 it stops at
    // -50, giving (150, 50, 0).
    int applied = offset;
    for (int c : channels) {
        if (offset > 0 && c + offset > 255) {
            applied = std::min(applied, 255 - c);
        } else if (offset <= 0 && c + offset < 0) {
            applied = std::max(applied, -c);
        }
    }
    return platform::RGB(static_cast<uint8_t>(channels[0] + applied),
                         static_cast<uint8_t>(channels[1] + applied),
                         static_cast<uint8_t>(channels[2] + applied));
}

int CIconButton::SetIconById(int in_id, int out_id) {
    QImage in, out;
    if (in_id != 0) {
        in = platform::LoadProgramImage("icon", in_id);
        if (in.isNull()) {
            SetIcon(QImage());
            return kBadIcon;
        }
    }
    // kGreyCopy is a marker and not a resource id, so it must not reach the loader; SetIcon makes
    // the copy from the loaded "in" image.
    if (out_id != 0 && out_id != kGreyCopy) {
        out = platform::LoadProgramImage("icon", out_id);
        if (out.isNull()) {
            SetIcon(QImage());
            return kBadIcon;
        }
    }
    return SetIcon(in, out, out_id == kGreyCopy);
}

int CIconButton::SetIcon(const QImage& in, const QImage& out, bool grey_out) {
    icon_in_ = in;
    // With `grey_out` set, the `out` argument is ignored.
    icon_out_ = grey_out ? (in.isNull() ? QImage() : GreyCopy(in)) : out;
    update();
    return kOk;
}

int CIconButton::SetColor(int index, COLORREF colour, bool repaint) {
    if (index < 0 || index >= kColours) {
        return kBadIndex;
    }
    colours_[index] = colour;
    if (repaint) {
        update();
    }
    return kOk;
}

COLORREF CIconButton::GetColor(int index) const {
    // A bad index yields 0, which is also a valid colour value, so callers cannot tell the two
    // apart.
    return index >= 0 && index < kColours ? colours_[index] : 0;
}

int CIconButton::OffsetColor(int index, int offset, bool repaint) {
    if (index < 0 || index >= kColours) {
        return kBadIndex;
    }
    if (offset < -255 || offset > 255) {
        return kBadOffset;
    }
    colours_[index] = OffsetColorValue(colours_[index], offset);
    if (repaint) {
        update();
    }
    return kOk;
}

void CIconButton::SetDefaultColors(bool repaint) {
    const QPalette& system = QApplication::palette();
    const COLORREF face = FromQColor(system.color(QPalette::Button));
    const COLORREF text = FromQColor(system.color(QPalette::ButtonText));
    for (int i = 0; i < kColours; ++i) {
        // Even indexes are backgrounds and odd ones are texts, so the order of the kColour
        // constants matters here.
        colours_[i] = i % 2 == 0 ? face : text;
    }
    if (repaint) {
        update();
    }
}

void CIconButton::SetTooltipText(const QString* text, bool activate) {
    if (!text) {
        return;
    }
    tooltip_ = *text;
    tooltip_active_ = activate;
    setToolTip(activate ? tooltip_ : QString());
}

void CIconButton::SetCheck(int check, bool repaint) {
    if (!check_box_) {
        return;
    }
    // Any nonzero value counts as checked.
    checked_ = check != 0;
    if (repaint) {
        update();
    }
}

void CIconButton::SetCheckState(int state) {
    if (check_box_) {
        checked_ = state == 1 || state == 2;
    }
    update();
}

bool CIconButton::IsDrawnPressed() const {
    // SetCheckBoxMode leaves checked_ as it is, so the mode has to be tested too: a flag left from
    // check-box mode must not make an ordinary button look pressed.
    return isDown() || (check_box_ && checked_);
}

void CIconButton::EndHover() {
    if (hover_) {
        hover_ = false;
        update();
    }
}

void CIconButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // Entered while the left button is held elsewhere: no highlight.
    if (!hover_ && !(QApplication::mouseButtons() & Qt::LeftButton)) {
        // If the button was held on entry, releasing it inside does not start the hover; the next
        // enter event does.
        hover_ = true;
        update();
    }
}

void CIconButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    EndHover();
}

void CIconButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    // The pointer may still be over the button; the highlight then returns with the next enter
    // event.
    EndHover();
}

void CIconButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    switch (event->type()) {
        case QEvent::EnabledChange:
            if (!isEnabled()) {
                // The focus goes on to the next tab item, else to the parent.
                if (hasFocus() && !focusNextPrevChild(true) && parentWidget()) {
                    parentWidget()->setFocus(Qt::OtherFocusReason);
                }
                EndHover();
            }
            break;
        case QEvent::ActivationChange:
            // This event comes for activation as well as deactivation, so the window has to be
            // asked which it was.
            if (!isActiveWindow()) {
                EndHover();
            }
            break;
        case QEvent::PaletteChange:
            // This replaces all six colours, including those set through SetColor or OffsetColor.
            SetDefaultColors(true);
            break;
        default:
            break;
    }
}

void CIconButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A fast second click is a click of its own.
    mousePressEvent(event);
}

void CIconButton::OnDrawBackground(QPainter& painter, const QRect& rect) {
    COLORREF colour = colours_[kColourBackOut];
    // Hover and pressed take precedence over focus.
    if (hover_ || IsDrawnPressed()) {
        colour = colours_[kColourBackIn];
    } else if (hasFocus()) {
        colour = colours_[kColourBackFocus];
    }
    painter.fillRect(rect, ToQColor(colour));
}

int CIconButton::OnDrawBorder(QPainter& painter, const QRect& rect) {
    (void)painter;
    (void)rect;
    return 0;
}

QRect CIconButton::ImageRect(const QRect& rect, QRect* text_rect) const {
    const QImage& icon = icon_in_;
    const int iw = icon.width(), ih = icon.height();
    int x;
    if (!text().isEmpty()) {
        x = rect.left() + margin_x_;
        // The text area starts where the icon ends: a 16 pixel icon with margin 3 covers 3 to 18
        // and the text begins at 19.
        text_rect->setLeft(text_rect->left() + iw + margin_x_);
    } else {
        x = rect.left() + (rect.width() - iw) / 2;
    }
    const int y = rect.top() + (rect.height() - ih) / 2;
    QRect image(x, y, iw, ih);
    if (isDown() && !check_box_) {
        image.translate(pressed_dx_, pressed_dy_);
    }
    return image;
}

void CIconButton::DrawIcon(QPainter& painter, const QRect& rect, const QRect& text_rect) {
    (void)text_rect;
    const bool pressed = IsDrawnPressed();
    // In check-box mode hovering does not change the icon; it shows the check or pressed state
    // alone.
    const bool use_in = check_box_ ? pressed : (pressed || hover_);
    // Without an "out" icon the "in" icon serves every state. Both are drawn from the same top
    // left corner, computed from the size of the "in" icon.
    const QImage& icon = use_in || icon_out_.isNull() ? icon_in_ : icon_out_;
    if (isEnabled()) {
        painter.drawImage(rect.topLeft(), icon);
    } else {
        QPixmap disabled =
            QIcon(QPixmap::fromImage(icon)).pixmap(icon.size(), QIcon::Disabled);
        painter.drawPixmap(rect.topLeft(), disabled);
    }
}

void CIconButton::DrawText(QPainter& painter, const QRect& text_rect) {
    QRect box = text_rect;
    if (isDown() && !check_box_) {
        box.translate(pressed_dx_, pressed_dy_);
    }
    const int flags = Qt::TextWordWrap | Qt::AlignCenter;
    if (!isEnabled()) {
        const QPalette& system = QApplication::palette();
        painter.setPen(system.color(QPalette::Light));
        // The light copy, one pixel down and right, must come first so that the dark text lies
        // over it.
        painter.drawText(box.translated(1, 1), flags, text());
        painter.setPen(system.color(QPalette::Dark));
        painter.drawText(box, flags, text());
        return;
    }
    const bool in = hover_ || IsDrawnPressed();
    painter.setPen(ToQColor(colours_[in ? kColourTextIn : kColourTextOut]));
    painter.drawText(box, flags, text());
}

void CIconButton::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    const QRect item = rect();
    OnDrawBackground(painter, item);
    if (IsDrawnPressed() || hover_) {
        OnDrawBorder(painter, item);
    }
    QRect text_rect = item;
    // The "in" icon decides whether an icon is drawn; an "out" icon alone is not shown. ImageRect
    // must run before DrawText because it narrows `text_rect`.
    if (!icon_in_.isNull()) {
        const QRect image = ImageRect(item, &text_rect);
        DrawIcon(painter, image, text_rect);
    }
    if (!text().isEmpty()) {
        DrawText(painter, text_rect);
    }
}
