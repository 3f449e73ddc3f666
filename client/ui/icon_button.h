// The bitmap button: a flat push button that paints itself, with an "in" icon (hovered or
// pressed) and an "out" icon (otherwise), six state colours, a hover highlight, an optional
// check-box mode and a tooltip. The chat pane, its face picker and the claim buttons use it.
//
// States: hovered from enter to leave (not when entered with the left button held; ended by
// focus loss, deactivation and disabling), pressed while down or, in check-box mode, while
// checked, focused, disabled. While pressed (not in check-box mode) image and text move by
// the pressed offset (1, 1). A disabled button passes the focus on and draws its text
// engraved and its icon greyed.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>

#include "platform/ui/ui_types.h"

class CIconButton : public QPushButton {
public:
    // Setter results.
    static constexpr int kOk = 0;
    static constexpr int kBadIcon = 1;     // an icon's information cannot be read
    static constexpr int kBadIndex = 3;    // colour index above 5
    static constexpr int kBadOffset = 5;   // offset outside -255..255
    // SetIconById's "out" id for a grey copy of the "in" icon.
    static constexpr int kGreyCopy = -2;

    // Colour indexes.
    static constexpr int kColourBackIn = 0;    // hovered or pressed
    static constexpr int kColourTextIn = 1;
    static constexpr int kColourBackOut = 2;   // normal
    static constexpr int kColourTextOut = 3;
    static constexpr int kColourBackFocus = 4;
    static constexpr int kColourTextFocus = 5; // kept, not drawn with
    static constexpr int kColours = 6;

    explicit CIconButton(QWidget* parent = nullptr);

    // Icons from the program's resources: "in" id, "out" id (0 none, kGreyCopy grey copy of
    // "in"). kBadIcon (no icons kept) when an id names no readable icon.
    int SetIconById(int in_id, int out_id);
    // Replaces the icons: "in" (null none) and "out" (null none), or with `grey_out` a grey
    // copy of "in" as "out"; repaints.
    int SetIcon(const QImage& in, const QImage& out = QImage(), bool grey_out = false);
    const QImage& IconIn() const { return icon_in_; }
    const QImage& IconOut() const { return icon_out_; }

    int SetColor(int index, platform::COLORREF colour, bool repaint = true);
    platform::COLORREF GetColor(int index) const;
    int OffsetColor(int index, int offset, bool repaint = true);
    void SetDefaultColors(bool repaint = true);

    // Null `text` does nothing; else the tooltip's text, shown when `activate`.
    void SetTooltipText(const QString* text, bool activate = true);
    bool IsTooltipActive() const { return tooltip_active_; }

    // Check-box mode (a check-box button type when made from a template).
    void SetCheckBoxMode(bool on) { check_box_ = on; }
    bool IsCheckBoxMode() const { return check_box_; }
    // Check-box mode only.
    void SetCheck(int check, bool repaint = true);
    int GetCheck() const { return checked_ ? 1 : 0; }
    // BM_SETCHECK: checked for states 1 and 2, unchecked otherwise (check-box mode only).
    void SetCheckState(int state);

    // The dialog's default push button (BM_SETSTYLE types 1 and 0).
    void SetDefaultFlag(bool on) { default_ = on; }
    bool IsDefaultFlag() const { return default_; }

    bool IsHovered() const { return hover_; }
    // Whether the button is drawn pressed now.
    bool IsDrawnPressed() const;

    // The grey copy: every pixel that is not black becomes grey
    // truncate(0.299 r + 0.587 g + 0.114 b); black pixels and the mask (alpha) are kept.
    static QImage GreyCopy(const QImage& icon);
    // The colour moved by `offset` on all three channels alike, cut so that no channel
    // leaves 0..255 (the hue is kept).
    static platform::COLORREF OffsetColorValue(platform::COLORREF colour, int offset);

protected:
    // The drawing steps, in order: background, border (nothing: the button is flat), icon,
    // text.
    virtual void OnDrawBackground(QPainter& painter, const QRect& rect);
    virtual int OnDrawBorder(QPainter& painter, const QRect& rect);
    virtual void DrawIcon(QPainter& painter, const QRect& rect, const QRect& text_rect);
    // No bitmap images are ever set: never reached.
    virtual void DrawBitmap(QPainter& painter, const QRect& rect) {
        (void)painter;
        (void)rect;
    }
    virtual void DrawText(QPainter& painter, const QRect& text_rect);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void EndHover();
    // The image's rectangle inside `rect`; `text_rect` loses the image's column when there
    // is a caption.
    QRect ImageRect(const QRect& rect, QRect* text_rect) const;

    bool hover_ = false;
    bool default_ = false;
    bool check_box_ = false;
    bool checked_ = false;
    int margin_x_ = 3;
    int margin_y_ = 3;
    int pressed_dx_ = 1;
    int pressed_dy_ = 1;
    platform::COLORREF colours_[kColours] = {};
    QImage icon_in_;
    QImage icon_out_;
    QString tooltip_;
    bool tooltip_active_ = false;
};
