// A static control that behaves as a link: link, visited and hover colours, an optional
// underline, sizing to its text, a tool tip with its text and, by default, the hand cursor.
// A click reaches the dialog as the control's command (WM_COMMAND with its id, STN_CLICKED).
//
// Attach it to a static item of a dialog after the dialog's controls exist; it lives as long
// as the dialog object (the control may go first: every call then does nothing).
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

class QLabel;

class CHyperLink : public QObject {
public:
    static constexpr platform::COLORREF kDefaultLinkColour = 0xee0000;
    static constexpr platform::COLORREF kDefaultVisitedColour = 9116245;
    // As a hover colour: the system's highlight colour.
    static constexpr platform::COLORREF kSystemHighlight = 0xFFFFFFFFu;

    CHyperLink() = default;
    ~CHyperLink() override;

    // False when the dialog has no static control of that id.
    bool Attach(platform::UiDialog& dialog, int id);
    bool IsAttached() const { return !label_.isNull(); }

    void SetColours(platform::COLORREF link, platform::COLORREF visited,
                    platform::COLORREF hover = kSystemHighlight);
    platform::COLORREF LinkColour() const { return link_; }
    platform::COLORREF VisitedColour() const { return visited_; }
    platform::COLORREF HoverColour() const;
    // The colour the text is drawn in now.
    platform::COLORREF CurrentColour() const;

    void SetVisited(bool visited);
    bool IsVisited() const { return visited_flag_; }
    void SetUnderline(bool underline);
    void SetAutoSize(bool auto_size);
    // The text, also the tool tip's; an empty one before Attach takes the control's text.
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    // The cursor over the control; none shows the default.
    void SetCursor(std::optional<QCursor> cursor);
    bool HasCursor() const { return cursor_.has_value(); }
    bool IsHovering() const { return hovering_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();
    void SizeToText();

    QPointer<QLabel> label_;
    platform::HWND dialog_ = 0;
    platform::HWND control_ = 0;
    int id_ = 0;
    platform::COLORREF link_ = kDefaultLinkColour;
    platform::COLORREF visited_ = kDefaultVisitedColour;
    platform::COLORREF hover_ = kSystemHighlight;
    bool hovering_ = false;
    bool visited_flag_ = false;
    bool underline_ = false;
    bool auto_size_ = false;
    bool cursor_set_ = false;
    std::string text_;
    std::optional<QCursor> cursor_;
};
