/*
 * Builds a document by adding text runs and pictures through text cursors, and answers Qt's
 * resource requests and link presses itself. default_font_ fills in what a run's format leaves out
 * and has to match the document's font, so the constructor, SetDefaultFont and ClearText keep the
 * two together. Both ways to add a picture end in PutImage, which registers it in images_ under a
 * fresh name; loadResource looks names up in that same map.
 */
#include "platform/ui/rich_text_view.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include "platform/ui/draw.h"

namespace platform {

RichTextView::RichTextView(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(false);
    // No keyboard activation of links: the one way to a link is the press reported below.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    default_font_ = document()->defaultFont();
}

void RichTextView::SetDefaultFont(const std::string& face, int pixel_height) {
    QFont font(QString::fromUtf8(face.c_str()));
    if (pixel_height > 0) {
        font.setPixelSize(pixel_height);
    }
    font.setWeight(QFont::Normal);
    default_font_ = font;
    document()->setDefaultFont(font);
    setFont(font);
}

// A twip is 1/1440 inch, so a pixel size goes through the resolution, with half of dpi added to
// round: 12 pixels at 96 dpi give (17280 + 48) / 96 = 180. A font sized in points has a pixelSize
// of -1 and takes the last line, where 9 points also give 180.
int RichTextView::DefaultTwips() const {
    if (default_font_.pixelSize() > 0) {
        const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
        return (default_font_.pixelSize() * 1440 + dpi / 2) / dpi;
    }
    return static_cast<int>(default_font_.pointSizeF() * 20 + 0.5);
}

void RichTextView::SetBackgroundColour(COLORREF colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, ToQColor(colour));
    setPalette(colours);
}

void RichTextView::AppendText(std::string_view utf8, const RichTextFormat& format) {
    std::string kept;
    kept.reserve(utf8.size());
    // Bytes can be dropped before decoding because no byte of a multi-byte UTF-8 character equals
    // '\r'. A run of nothing but '\r' ends up empty and adds nothing.
    for (char c : utf8) {
        if (c != '\r') {
            kept.push_back(c);
        }
    }
    if (kept.empty()) {
        return;
    }
    QString text = QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
    // Only the control places objects; a stray replacement character stays a character.
    text.replace(QChar::ObjectReplacementCharacter, QChar::ReplacementCharacter);

    QTextCharFormat chars;
    chars.setFontFamilies(QStringList{format.face.empty() ? default_font_.family()
                                                          : QString::fromUtf8(format.face.c_str())});
    // Qt takes points, at 20 twips each: 180 twips become 9.0.
    chars.setFontPointSize((format.twips > 0 ? format.twips : DefaultTwips()) / 20.0);
    chars.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    chars.setFontItalic(format.italic);
    chars.setFontUnderline(format.underline);
    chars.setForeground(QBrush(ToQColor(format.colour)));
    if (!format.href.empty()) {
        chars.setAnchor(true);
        chars.setAnchorHref(QString::fromUtf8(format.href.c_str()));
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, chars);
}

QString RichTextView::AddImage(const QImage& picture) {
    // ClearText does not reset the counter, so a later picture does not get the name of an earlier
    // one.
    const QString name = QString::fromLatin1(kImageScheme) + ':' + QString::number(next_image_++);
    images_[name] = picture;
    document()->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(picture));
    return name;
}

bool RichTextView::PutImage(QTextCursor& cursor, const QImage& picture) {
    if (picture.isNull()) {
        return false;
    }
    QTextImageFormat image;
    image.setName(AddImage(picture));
    image.setWidth(picture.width());
    image.setHeight(picture.height());
    cursor.insertImage(image);
    return true;
}

bool RichTextView::AppendImage(const QImage& picture) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    return PutImage(cursor, picture);
}

bool RichTextView::InsertImage(const QImage& picture) {
    // textCursor() returns a copy, so it has to be set back below for the caret to follow the
    // insertion.
    QTextCursor cursor = textCursor();
    if (!PutImage(cursor, picture)) {
        return false;
    }
    setTextCursor(cursor);
    return true;
}

void RichTextView::ScrollToEnd() {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    ensureCursorVisible();
    // A visible caret does not ensure that the scroll range is at its end, so the bar is moved
    // there as well.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void RichTextView::ClearText() {
    document()->clear();
    document()->setDefaultFont(default_font_);
    images_.clear();
}

QVariant RichTextView::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        auto found = images_.find(name.toString());
        if (found != images_.end()) {
            return QVariant(found->second);
        }
    }
    // Reached by unknown names, by names that ClearText dropped and by other resource types such
    // as style sheets.
    ++refused_;
    return QVariant();
}

void RichTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const QString href = anchorAt(at);
        if (!href.isEmpty()) {
            event->accept();
            // The call goes through a copy, so a handler may replace itself with SetLinkHandler
            // while it runs.
            auto handler = link_handler_;
            if (handler) {
                handler(href.toStdString(), cursorForPosition(at).position());
            }
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

}  // namespace platform
