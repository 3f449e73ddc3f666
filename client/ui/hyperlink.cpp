/*
 * Makes a plain label look and act like a link by watching its events instead of replacing the
 * widget. Attach finds the label, remembers the handles for later messages and installs this
 * object as event filter. The setters and the hover events change stored state and then call
 * Apply, which writes all of it to the label again. Setters may therefore run before Attach; their
 * values are kept and take effect once a label is there.
 */
#include "client/ui/hyperlink.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

#include "platform/msg/message_queue.h"
#include "platform/ui/draw.h"

using platform::COLORREF;

CHyperLink::~CHyperLink() {
    // The guarded pointer turns null when the label is destroyed first, so only a living label is
    // touched.
    if (label_) {
        label_->removeEventFilter(this);
    }
}

bool CHyperLink::Attach(platform::UiDialog& dialog, int id) {
    platform::HWND control = dialog.GetDlgItem(id);
    platform::UiWindow* window = platform::UiWindow::FromHandle(control);
    auto* label = window ? qobject_cast<QLabel*>(window->widget()) : nullptr;
    if (!label) {
        return false;
    }
    label_ = label;
    dialog_ = dialog.GetSafeHwnd();
    control_ = control;
    id_ = id;
    // A text set before Attach wins over the one in the dialog's template; otherwise the control's
    // own text is taken over.
    if (text_.empty()) {
        text_ = platform::GetWindowText(control);
    } else {
        platform::SetWindowText(control, text_);
    }
    // The platform's pointing hand stands in for the system hand cursor.
    if (!cursor_set_) {
        cursor_ = QCursor(Qt::PointingHandCursor);
    }
    label->setAutoFillBackground(false);
    // Hover and mouse tracking are requested on the label itself; eventFilter then follows the
    // pointer by Enter and Leave.
    label->setAttribute(Qt::WA_Hover, true);
    label->setMouseTracking(true);
    label->installEventFilter(this);
    if (auto_size_) {
        SizeToText();
    }
    Apply();
    return true;
}

void CHyperLink::SetColours(COLORREF link, COLORREF visited, COLORREF hover) {
    link_ = link;
    visited_ = visited;
    hover_ = hover;
    Apply();
}

COLORREF CHyperLink::HoverColour() const {
    // The marker value is resolved at each call, so a changed application palette shows at the
    // next Apply.
    if (hover_ == kSystemHighlight) {
        return platform::ToColorRef(QApplication::palette().color(QPalette::Highlight));
    }
    return hover_;
}

COLORREF CHyperLink::CurrentColour() const {
    // Hovering outranks the visited state, so a visited link also lights up under the pointer.
    if (hovering_) {
        return HoverColour();
    }
    return visited_flag_ ? visited_ : link_;
}

void CHyperLink::SetVisited(bool visited) {
    visited_flag_ = visited;
    Apply();
}

void CHyperLink::SetUnderline(bool underline) {
    underline_ = underline;
    Apply();
}

void CHyperLink::SetAutoSize(bool auto_size) {
    auto_size_ = auto_size;
    if (auto_size_ && label_) {
        SizeToText();
    }
}

void CHyperLink::SetText(const std::string& text) {
    text_ = text;
    if (label_) {
        platform::SetWindowText(control_, text);
        if (auto_size_) {
            SizeToText();
        }
        Apply();
    }
}

void CHyperLink::SetCursor(std::optional<QCursor> cursor) {
    cursor_set_ = true;
    cursor_ = std::move(cursor);
    Apply();
}

// Without a label it returns at once, which is what lets the setters call it at any time.
void CHyperLink::Apply() {
    QLabel* label = label_.data();
    if (!label) {
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::ToQColor(CurrentColour()));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(underline_);
    label->setFont(font);
    label->setToolTip(QString::fromStdString(text_));
    if (cursor_) {
        label->setCursor(*cursor_);
    } else {
        label->unsetCursor();
    }
    label->update();
}

// Needs a living label; the callers check that first. The text keeps the edge or centre it was
// aligned to while the label shrinks or grows around it.
void CHyperLink::SizeToText() {
    QLabel* label = label_.data();
    QFontMetrics metrics(label->font());
    QSize text = metrics.size(0, label->text());
    QRect place = label->geometry();
    Qt::Alignment align = label->alignment();
    int left = place.left();
    if (align & Qt::AlignHCenter) {
        left = place.center().x() - text.width() / 2;
    } else if (align & Qt::AlignRight) {
        // QRect::right() is left + width - 1, hence the + 1: a label at 10 with width 100 has
        // right() 109, and a text 40 wide starts at 70 and still ends at 109.
        left = place.right() + 1 - text.width();
    }
    // Only vertical centring moves the top; with other alignments the top edge stays in place.
    int top = place.top();
    if (align & Qt::AlignVCenter) {
        top = place.center().y() - text.height() / 2;
    }
    label->setGeometry(left, top, text.width(), text.height());
}

bool CHyperLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched != label_.data()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
            // The flag keeps a repeated event from restyling the label for nothing.
            if (!hovering_) {
                hovering_ = true;
                Apply();
            }
            break;
        case QEvent::Leave:
            if (hovering_) {
                hovering_ = false;
                Apply();
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A click counts on release, and only if the pointer is still inside the label, so
            // dragging off cancels it. The visited state is not changed here; that is left to
            // SetVisited.
            if (mouse->button() == Qt::LeftButton &&
                label_->rect().contains(mouse->position().toPoint()) && dialog_ != 0) {
                platform::SendMessage(
                    dialog_, platform::WM_COMMAND,
                    platform::MakeWParam(static_cast<uint16_t>(id_), platform::STN_CLICKED),
                    static_cast<platform::LPARAM>(control_));
                // Returning true keeps this release from the label; other events pass through to
                // it.
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}
