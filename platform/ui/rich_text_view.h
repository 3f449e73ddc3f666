// A read-only rich-text control on QTextBrowser: text appended in runs of one format, pictures
// held by the document, links that report a click and are never followed.
//
// Text never passes through Qt's HTML or Markdown readers: every run goes in as plain text with
// a character format of its own, so a text holding mark-up of any kind shows as it is. Pictures
// are image resources of the document under names of this control; loadResource serves those
// and nothing else (no file, no network address). A link is an anchor whose href the caller
// chooses; a left-button press on it reports the href and the character position under the
// pointer, and nothing opens. No undo history is kept.
#pragma once

#include <QFont>
#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/ui/ui_types.h"

namespace platform {

struct RichTextFormat {
    std::string face;    // empty: the default font's family
    int twips = 0;       // character height; 0 or less: the default font's size
    COLORREF colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string href;    // not empty: the run is a link with this href
};

class RichTextView : public QTextBrowser {
public:
    // The scheme of the names under which pictures are held.
    static constexpr char kImageScheme[] = "pelo-image";

    explicit RichTextView(QWidget* parent = nullptr);

    // The default font (also the document's), by face and pixel height.
    void SetDefaultFont(const std::string& face, int pixel_height);
    const QFont& DefaultFont() const { return default_font_; }
    // The default font's height in twips at this widget's resolution.
    int DefaultTwips() const;

    void SetBackgroundColour(COLORREF colour);

    // Appends a run at the end: '\r' is dropped and '\n' starts a new paragraph.
    void AppendText(std::string_view utf8, const RichTextFormat& format);
    // Adds the picture as a document image at the end (AppendImage) or in place of the
    // selection at the caret (InsertImage); false, and nothing added, for a null picture.
    bool AppendImage(const QImage& picture);
    bool InsertImage(const QImage& picture);
    // Shows the last line.
    void ScrollToEnd();
    // Empties the text and the pictures.
    void ClearText();

    // Called on a left-button press on a link with its href and the character position.
    void SetLinkHandler(std::function<void(const std::string& href, int position)> handler) {
        link_handler_ = std::move(handler);
    }

    // Only pictures of this control; anything else is refused (an invalid value).
    QVariant loadResource(int type, const QUrl& name) override;
    // How many names loadResource refused.
    int RefusedResources() const { return refused_; }
    // How many pictures the control holds.
    int ImageCount() const { return static_cast<int>(images_.size()); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Nothing is pasted or dropped in: mime data would take Qt's HTML reader.
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData*) override {}

private:
    QString AddImage(const QImage& picture);
    bool PutImage(QTextCursor& cursor, const QImage& picture);

    QFont default_font_;
    std::map<QString, QImage> images_;
    int next_image_ = 1;
    int refused_ = 0;
    std::function<void(const std::string&, int)> link_handler_;
};

}  // namespace platform
