/*
 * Turns a dialog template into Qt widgets and runs it modally or modeless behind a window handle.
 * Build measures the font, creates the widgets and keeps their controls in items_ by id, then
 * sends WM_INITDIALOG. From then on clicks and filtered keys become messages to the dialog's
 * handle, and WindowProc hands them to the On... methods. EndDialog records the result; DoModal's
 * event loop stops on it, while a modeless dialog is destroyed at once. The item methods look
 * controls up in items_, so they find nothing before Build has run.
 */
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include "platform/msg/message_queue.h"
#include "platform/sys/codepage.h"
#include "platform/ui/report_list.h"
#include "platform/ui/screen.h"

namespace platform {

namespace {

// A control of a dialog: a handle and its widget; it talks to the dialog by WM_COMMAND.
class DialogControl : public UiWindow {};

// Rounds to nearest with halves away from zero: 7 * 6 / 4 is 10.5 and gives (42 + 2) / 4 = 11, and
// -7 gives -11. Division truncates towards zero, so a negative product needs the half subtracted.
// The 64-bit product cannot overflow; the denominator must be positive.
int MulDivRound(int value, int numerator, int denominator) {
    int64_t product = static_cast<int64_t>(value) * numerator;
    int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// GBK bytes of an edit's text as the window system keeps it: a line end is "\r\n".
int GbkBytes(const QString& text) {
    // Qt keeps a line end as a single '\n', so each one adds the byte of the missing '\r': "a\nb"
    // counts 4.
    return static_cast<int>(Utf8ToGbk(text.toStdString()).size()) +
           static_cast<int>(text.count(QLatin1Char('\n')));
}

// The longest start of `text` of whole characters that fits `room` GBK bytes.
QString FitGbk(const QString& text, int room) {
    QString fitted;
    int used = 0;
    // Stops at the first character that does not fit instead of trying later, shorter ones. With
    // room 2, an 'A' followed by a two-byte character gives just "A"; room of zero or less gives
    // nothing for ordinary text.
    for (int i = 0; i < text.size();) {
        // A surrogate pair is taken as one unit, so the cut cannot leave half a character behind.
        int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QString one = text.mid(i, length);
        int bytes = GbkBytes(one);
        if (used + bytes > room) {
            break;
        }
        used += bytes;
        fitted += one;
        i += length;
    }
    return fitted;
}

// The multi-line edit: a byte limit counted in GBK, as the server's fields are.
class DialogEdit : public QPlainTextEdit {
public:
    explicit DialogEdit(uint32_t style) : style_(style) {
        setReadOnly((style & ES_READONLY) != 0);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    bool WantsReturn() const { return (style_ & ES_WANTRETURN) != 0; }
    // Zero or a negative number means no limit, which is how Room reads it. Text already in the
    // edit is not shortened; it only leaves no room for more.
    void SetLimit(int bytes) { limit_ = std::max(0, bytes); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Stays empty for keys that insert nothing, such as arrows and Backspace, so they still
        // work in a full edit. Return is counted as "\n", which takes 2 bytes: with 1 byte left it
        // is refused.
        QString typed;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            typed = QStringLiteral("\n");
        } else if (!event->text().isEmpty() && event->text().at(0).unicode() >= 0x20 &&
                   event->text().at(0).unicode() != 0x7F) {
            typed = event->text();
        }
        if (!typed.isEmpty() && Room() < GbkBytes(typed)) {
            event->accept();  // refused, as a full edit refuses input
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        // A commit from an input method can hold many characters at once, so it is shortened to
        // what fits instead of being refused whole. The preedit string and its attributes are
        // passed on unchanged.
        if (limit_ > 0 && !event->commitString().isEmpty() &&
            Room() < GbkBytes(event->commitString())) {
            QInputMethodEvent cut(event->preeditString(), event->attributes());
            cut.setCommitString(FitGbk(event->commitString(), Room()));
            QPlainTextEdit::inputMethodEvent(&cut);
            return;
        }
        QPlainTextEdit::inputMethodEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (limit_ <= 0 || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QString text = source->text();
        // Without this a pasted "\r\n" would count as 3 bytes, since GbkBytes adds one for the
        // '\n' on top of the '\r' already there.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Room leaves the selection out of its count because insertPlainText replaces it.
        insertPlainText(FitGbk(text, Room()));
    }

private:
    // Bytes left once the selection (which typing replaces) is gone.
    int Room() const {
        if (limit_ <= 0) {
            return INT32_MAX;
        }
        QString selected = textCursor().selectedText();
        // QTextCursor gives paragraph breaks as U+2029; as '\n' they count the same 2 bytes as in
        // toPlainText, so the subtraction is exact.
        selected.replace(QChar(0x2029), QLatin1Char('\n'));
        // With a limit of 10, 8 bytes of text and 3 of them selected, 5 are left. The result is
        // negative when the text is already over the limit, and callers then refuse or cut
        // everything.
        return limit_ - (GbkBytes(toPlainText()) - GbkBytes(selected));
    }

    uint32_t style_;
    int limit_ = 0;
};

}  // namespace

// The dialog's own widget: no key or close handling of its own, the handle decides; it
// paints the background the dialog asks for and tells it of clicks on its face.
class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* parent, UiDialog* dialog) : QDialog(parent), dialog_(dialog) {}

protected:
    // QDialog itself would reject on Escape and click the default button on Return; ignoring the
    // event keeps those decisions with UiDialog::OnKeyDown.
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        if (!dialog_->PaintBackground(painter)) {
            // Two painters must not be active on one widget, so this one ends before QDialog
            // starts its own.
            painter.end();
            QDialog::paintEvent(event);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && dialog_->GetSafeHwnd() != 0) {
            QPoint at = event->position().toPoint();
            SendMessage(dialog_->GetSafeHwnd(), WM_LBUTTONDOWN, 0,
                        MakeLParam(static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y())));
        }
        QDialog::mousePressEvent(event);
    }

private:
    UiDialog* dialog_;
};

namespace {

QStyle::StandardPixmap PixmapOf(StandardIcon icon) {
    switch (icon) {
        case StandardIcon::kError:
            return QStyle::SP_MessageBoxCritical;
        case StandardIcon::kQuestion:
            return QStyle::SP_MessageBoxQuestion;
        case StandardIcon::kWarning:
            return QStyle::SP_MessageBoxWarning;
        // Covers every remaining value; SetDlgItemIcon deals with kNone before it calls this.
        default:
            return QStyle::SP_MessageBoxInformation;
    }
}

}  // namespace

// Keys pressed anywhere in the dialog go to the dialog's handle first.
class DialogKeyFilter : public QObject {
public:
    explicit DialogKeyFilter(UiDialog* dialog) : dialog_(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once the handle is gone there is nobody to ask, so the key takes Qt's normal path.
        if (event->type() != QEvent::KeyPress || dialog_->GetSafeHwnd() == 0) {
            return false;
        }
        uint32_t key = 0;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // DialogEdit has no Q_OBJECT macro, so qobject_cast cannot name it and
                // dynamic_cast is needed.
                if (auto* edit = dynamic_cast<DialogEdit*>(watched); edit && edit->WantsReturn()) {
                    return false;  // a new line in the edit
                }
                key = VK_RETURN;
                break;
            case Qt::Key_Escape:
                key = VK_ESCAPE;
                break;
            case Qt::Key_Space:
                key = VK_SPACE;
                break;
            default:
                return false;
        }
        // SendMessage returns WindowProc's answer: 1 means the dialog used the key and the widget
        // does not see it. Space gets 0 from UiDialog::OnKeyDown, so it still presses a focused
        // button.
        return SendMessage(dialog_->GetSafeHwnd(), WM_KEYDOWN, key, 0) == 1;
    }

private:
    UiDialog* dialog_;
};

UiDialog::UiDialog(DialogTemplate dialog_template) : template_(std::move(dialog_template)) {}

UiDialog::~UiDialog() {
    items_.clear();
    // The filter is created without a QObject parent, so the dialog has to delete it. Qt drops a
    // deleted filter from objects that still list it.
    delete key_filter_;
}

int UiDialog::UnitsToPixelsX(int units) const {
    // A horizontal unit is a quarter of base_x_: with a base of 6, 50 units are 300 / 4 = 75
    // pixels.
    return MulDivRound(units, base_x_, 4);
}

int UiDialog::UnitsToPixelsY(int units) const {
    // A vertical unit is an eighth of base_y_: with a base of 13, 14 units are 182 / 8 = 22.75,
    // rounded to 23 pixels.
    return MulDivRound(units, base_y_, 8);
}

bool UiDialog::Build(HWND owner, bool modal) {
    // All state of an earlier run is reset first, so one object can be opened again. ended_ must
    // be cleared before WM_INITDIALOG goes out, because that handler may already call EndDialog.
    modal_ = modal;
    ended_ = false;
    result_ = -1;
    items_.clear();

    font_ = QFont(QString::fromUtf8(template_.face.c_str()));
    // A point is 1/72 inch: 9 points at 96 DPI become 12 pixels.
    font_.setPixelSize(std::max(1, MulDivRound(template_.points, GetScreenDpiY(), 72)));
    QFontMetrics metrics(font_);
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average letter width over 52 letters, rounded: a width of 338 gives 338 / 26 = 13, then (13
    // + 1) / 2 = 7. The lower bound of 1 keeps units from collapsing to zero pixels.
    base_x_ = std::max(1, (letters / 26 + 1) / 2);
    base_y_ = std::max(1, metrics.height());

    UiWindow* owner_window = UiWindow::FromHandle(owner);
    // WS_CHILD (modeless only): a control bar inside the owner's face, not a window of its
    // own.
    const bool child = !modal && (template_.style & WS_CHILD) && owner_window &&
                       owner_window->widget();
    auto* widget = new DialogWidget(owner_window ? owner_window->widget() : nullptr, this);
    if (child) {
        // A QDialog is a window even with a parent; Qt::Widget embeds it. This call replaces the
        // whole set of flags, so it has to come before the single-flag changes below.
        widget->setWindowFlags(Qt::Widget);
    }
    widget->setFont(font_);
    widget->setSizeGripEnabled(false);
    widget->resize(UnitsToPixelsX(template_.cx), UnitsToPixelsY(template_.cy));
    if (!system_close_) {
        widget->setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    const uint32_t ex_style = template_.ex_style;
    if (ex_style & WS_EX_TOOLWINDOW) {
        widget->setWindowFlag(Qt::Tool, true);
    }
    if (!(template_.style & WS_CAPTION)) {
        widget->setWindowFlag(Qt::FramelessWindowHint, true);
    }
    if (ex_style & WS_EX_TOPMOST) {
        widget->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    if (ex_style & WS_EX_NOACTIVATE) {
        widget->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (!CreateUi(widget, template_.caption, child ? WS_CHILD : WS_POPUP, owner)) {
        return false;
    }
    // A reopened dialog still holds the filter of its previous Build.
    delete key_filter_;
    key_filter_ = new DialogKeyFilter(this);
    widget->installEventFilter(key_filter_);

    for (const DialogItem& item : template_.items) {
        QWidget* face = nullptr;
        switch (item.kind) {
            case DialogItemKind::kStatic: {
                auto* label = new QLabel;
                label->setWordWrap(true);
                Qt::Alignment horizontal = Qt::AlignLeft;
                // Only the low two bits select the alignment, so other flags in the style do not
                // disturb the comparison; anything but right or centre means left.
                if ((item.style & 0x3) == SS_RIGHT) {
                    horizontal = Qt::AlignRight;
                } else if ((item.style & 0x3) == SS_CENTER) {
                    horizontal = Qt::AlignHCenter;
                }
                label->setAlignment(horizontal | Qt::AlignTop);
                face = label;
                break;
            }
            case DialogItemKind::kIcon: {
                auto* label = new QLabel;
                label->setAlignment(Qt::AlignCenter);
                face = label;
                break;
            }
            case DialogItemKind::kButton:
            case DialogItemKind::kDefaultButton: {
                auto* button = new QPushButton;
                // Qt makes buttons in a QDialog auto-default, which would move the default mark
                // with the focus. Here the mark stays on the template's default button, and Return
                // reaches the dialog as IDOK.
                button->setAutoDefault(false);
                button->setDefault(item.kind == DialogItemKind::kDefaultButton);
                face = button;
                break;
            }
            case DialogItemKind::kBitmap: {
                auto* label = new QLabel;
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                face = label;
                break;
            }
            case DialogItemKind::kEdit:
                face = new DialogEdit(item.style);
                break;
            case DialogItemKind::kCheckBox:
                face = new QCheckBox;
                break;
            case DialogItemKind::kGroupBox:
                face = new QGroupBox(QString::fromUtf8(item.text.c_str()));
                break;
            case DialogItemKind::kReportList: {
                auto* tree = new QTreeWidget;
                tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
                // Clears the "1" that a new QTreeWidget shows as its header.
                tree->headerItem()->setText(0, QString());
                ReportList shape;  // shapes it as a report list without columns
                shape.Attach(tree);
                face = tree;
                break;
            }
        }
        face->setFont(font_);
        auto control = std::make_unique<DialogControl>();
        const bool texted = item.kind != DialogItemKind::kIcon &&
                            item.kind != DialogItemKind::kBitmap &&
                            item.kind != DialogItemKind::kReportList;
        if (!control->CreateUi(face, texted ? item.text : "", WS_CHILD | WS_VISIBLE,
                               GetSafeHwnd())) {
            // An item that could not be created is left out of items_, so lookups of its id report
            // it as absent and the rest of the dialog is still built.
            continue;
        }
        if (item.kind == DialogItemKind::kEdit) {
            SetWindowText(control->GetSafeHwnd(), item.text);
        }
        if (item.style & WS_DISABLED) {
            face->setEnabled(false);
        }
        face->setGeometry(UnitsToPixelsX(item.x), UnitsToPixelsY(item.y), UnitsToPixelsX(item.cx),
                          UnitsToPixelsY(item.cy));
        // Qt delivers a key to the focused widget first, so the filter on the dialog's widget
        // alone would come too late for keys a control uses up.
        face->installEventFilter(key_filter_);
        // Matches push buttons and check boxes alike. The slot captures handles and the id by
        // value, so it holds no pointer to the dialog or control, which a handler may destroy. The
        // control's handle in lParam sets a click apart from the 0 that OnKeyDown sends.
        if (auto* button = qobject_cast<QAbstractButton*>(face)) {
            HWND dialog = GetSafeHwnd();
            HWND self = control->GetSafeHwnd();
            const int id = item.id;
            QObject::connect(button, &QPushButton::clicked, [dialog, self, id] {
                SendMessage(dialog, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED),
                            static_cast<LPARAM>(self));
            });
        }
        if (auto* tree = qobject_cast<QTreeWidget*>(face)) {
            HWND dialog = GetSafeHwnd();
            const int id = item.id;
            QObject::connect(tree, &QTreeWidget::itemClicked, [dialog, id] {
                // The notification code itself travels in lParam, not a pointer to a structure as
                // on Windows; WindowProc reads it back as an int.
                SendMessage(dialog, WM_NOTIFY, static_cast<WPARAM>(id), NM_CLICK);
            });
            QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [dialog, id] {
                SendMessage(dialog, WM_NOTIFY, static_cast<WPARAM>(id), NM_DBLCLK);
            });
        }
        // Ids should be unique within a template: a later item with the same id takes over the
        // entry and the earlier control is destroyed.
        items_[item.id] = std::move(control);
    }

    // Sent only when all controls exist, so the handler can fill them in. A nonzero answer asks
    // for the default focus; the handle is tested again because the handler may have ended a
    // modeless dialog. A dialog that must not activate gets no focus.
    if (SendMessage(GetSafeHwnd(), WM_INITDIALOG, 0, 0) != 0 && GetSafeHwnd() != 0 &&
        !(template_.ex_style & WS_EX_NOACTIVATE)) {
        for (auto& [id, control] : items_) {
            // The first usable button in the map's order, not the template's. isVisible would not
            // do here, since it is false for children of a dialog not shown yet.
            if (qobject_cast<QPushButton*>(control->widget()) && control->widget()->isEnabled() &&
                !control->widget()->isHidden()) {
                control->widget()->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // False also when a modeless dialog ended itself during WM_INITDIALOG.
    return GetSafeHwnd() != 0;
}

int UiDialog::DoModal(HWND owner) {
    if (GetSafeHwnd() != 0 || !Build(owner, true)) {
        return -1;
    }
    // When WM_INITDIALOG already ended the dialog, it is never shown and its result is returned
    // directly.
    if (!ended_) {
        QWidget* face = widget();
        face->setWindowModality(Qt::ApplicationModal);
        face->show();
        QEventLoop loop;
        loop_ = &loop;
        // Showing can run handlers that call EndDialog. An exit requested before exec starts has
        // no effect, so without this second test the loop would wait for an end that has already
        // happened.
        if (!ended_) {
            loop.exec();  // the queue is drained from here as from the main loop
        }
        // The loop lives on this stack frame, so the pointer is cleared before it goes.
        loop_ = nullptr;
    }
    DestroyWindow();
    items_.clear();
    // Still -1 if the loop stopped without EndDialog, as when the application quits.
    return result_;
}

bool UiDialog::Create(HWND owner) {
    if (GetSafeHwnd() != 0 || !Build(owner, false)) {
        return false;
    }
    // Without WS_VISIBLE in the template the dialog is built but stays hidden until the caller
    // shows it.
    if (GetSafeHwnd() != 0 && (template_.style & WS_VISIBLE)) {
        widget()->show();
    }
    return true;
}

void UiDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    // A modal dialog is only told to stop; DoModal destroys the window after the loop returns.
    // loop_ is null while Build or show runs, and there ended_ alone carries the news.
    if (modal_) {
        if (loop_) {
            loop_->exit(0);
        }
    } else {
        DestroyWindow();
    }
}

HWND UiDialog::GetDlgItem(int id) const {
    auto it = items_.find(id);
    // 0 stands for an unknown id, and the text methods below turn it into false or an empty
    // string.
    return it == items_.end() ? 0 : it->second->GetSafeHwnd();
}

bool UiDialog::SetDlgItemText(int id, std::string_view text) {
    HWND item = GetDlgItem(id);
    return item != 0 && SetWindowText(item, text);
}

std::string UiDialog::GetDlgItemText(int id) const {
    HWND item = GetDlgItem(id);
    return item ? GetWindowText(item) : std::string();
}

bool UiDialog::SetDlgItemIcon(int id, StandardIcon icon) {
    auto it = items_.find(id);
    if (it == items_.end()) {
        return false;
    }
    auto* label = qobject_cast<QLabel*>(it->second->widget());
    if (!label) {
        return false;
    }
    if (icon == StandardIcon::kNone) {
        label->clear();
        return true;
    }
    QIcon face = QApplication::style()->standardIcon(PixmapOf(icon));
    int side = std::min(label->width(), label->height());
    // The icon is fitted to the shorter side, so a 40 by 24 label gets 24 pixels; a label without
    // a size gets 32.
    label->setPixmap(face.pixmap(side > 0 ? side : 32, side > 0 ? side : 32));
    return true;
}

bool UiDialog::SetDlgItemImage(int id, const QPixmap& picture) {
    auto it = items_.find(id);
    if (it == items_.end()) {
        return false;
    }
    auto* label = qobject_cast<QLabel*>(it->second->widget());
    if (!label) {
        return false;
    }
    if (picture.isNull()) {
        label->clear();
        return true;
    }
    label->setPixmap(picture);
    const DialogItem* item = nullptr;
    // The control does not record its kind, so it is looked up in the template. Only a bitmap item
    // takes the picture's size; other labels keep the size the template gave them.
    for (const DialogItem& one : template_.items) {
        if (one.id == id) {
            item = &one;
        }
    }
    if (item && item->kind == DialogItemKind::kBitmap) {
        label->resize(picture.size());
    }
    return true;
}

bool UiDialog::LimitDlgItemText(int id, int gbk_bytes) {
    auto it = items_.find(id);
    if (it == items_.end()) {
        return false;
    }
    auto* edit = dynamic_cast<DialogEdit*>(it->second->widget());
    if (!edit) {
        return false;
    }
    edit->SetLimit(gbk_bytes);
    return true;
}

bool UiDialog::CheckDlgButton(int id, int check) {
    auto it = items_.find(id);
    auto* box = it == items_.end() ? nullptr : qobject_cast<QCheckBox*>(it->second->widget());
    if (!box) {
        return false;
    }
    // setChecked does not emit clicked, so setting the box from code sends no WM_COMMAND.
    box->setChecked(check != 0);
    return true;
}

int UiDialog::IsDlgButtonChecked(int id) const {
    auto it = items_.find(id);
    auto* box = it == items_.end() ? nullptr : qobject_cast<QCheckBox*>(it->second->widget());
    return box && box->isChecked() ? 1 : 0;
}

bool UiDialog::SetDlgItemColor(int id, uint32_t colour_ref) {
    auto it = items_.find(id);
    if (it == items_.end() || !it->second->widget()) {
        return false;
    }
    QWidget* face = it->second->widget();
    QPalette palette = face->palette();
    // WindowText is the role labels draw their text with. The colour has red in its low byte, so
    // 0x000000FF is pure red.
    palette.setColor(QPalette::WindowText,
                     QColor(GetRValue(colour_ref), GetGValue(colour_ref), GetBValue(colour_ref)));
    face->setPalette(palette);
    return true;
}

void UiDialog::EnableSystemClose(bool enable) {
    // Remembered for Build, so it may be called before the window exists; WM_CLOSE consults it as
    // well.
    system_close_ = enable;
    if (QWidget* face = widget()) {
        bool visible = face->isVisible();
        face->setWindowFlag(Qt::WindowCloseButtonHint, enable);
        if (visible) {
            face->show();  // changing the flags hides a shown window
        }
    }
}

void UiDialog::CenterWindow(HWND over) {
    QWidget* face = widget();
    if (!face) {
        return;
    }
    QRect area;
    RECT rect;
    // The area to centre in is the given window if its rectangle can be had, else the available
    // part of the dialog's screen, else that of the primary screen.
    if (over != 0 && GetWindowRect(over, &rect)) {
        area = QRect(rect.left, rect.top, rect.Width(), rect.Height());
    } else if (QScreen* screen = face->screen() ? face->screen() : QApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    QRect frame = face->frameGeometry();
    // The frame is included in the size: an area from 100 with width 800 and a frame 300 wide
    // gives 100 + 250 = 350. A dialog larger than the area sticks out on both sides.
    int x = area.left() + (area.width() - frame.width()) / 2;
    int y = area.top() + (area.height() - frame.height()) / 2;
    face->move(x, y);
}

bool UiDialog::OnKeyDown(uint32_t virtual_key) {
    if (virtual_key == VK_RETURN) {
        SendMessage(GetSafeHwnd(), WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0);
        return true;
    }
    if (virtual_key == VK_ESCAPE) {
        HWND cancel = GetDlgItem(IDCANCEL);
        // Escape cancels even when the dialog has no cancel button, but a disabled one blocks it.
        // The key counts as used either way.
        if (cancel == 0 || IsWindowEnabled(cancel)) {
            SendMessage(GetSafeHwnd(), WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
        }
        return true;
    }
    return false;
}

LRESULT UiDialog::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog() ? 1 : 0;
        case WM_NOTIFY:
            return OnNotify(static_cast<int>(wParam), static_cast<int>(lParam)) ? 1 : 0;
        case WM_KEYDOWN:
            return OnKeyDown(static_cast<uint32_t>(wParam)) ? 1 : 0;
        // The low word carries the id and the high word the notification code, as MakeWParam
        // packed them. Button clicks, Return, Escape and the close request all meet here, so OnOK
        // and OnCancel are reached the same way from each.
        case WM_COMMAND: {
            int id = LoWord(wParam);
            if (id == IDOK) {
                OnOK();
            } else if (id == IDCANCEL) {
                OnCancel();
            } else {
                OnCommand(id, HiWord(wParam));
            }
            return 0;
        }
        case WM_CLOSE:
            // A close request is treated as a cancel and does not destroy the window here; whether
            // the dialog ends is up to OnCancel. With system close off it is swallowed.
            if (system_close_) {
                SendMessage(GetSafeHwnd(), WM_COMMAND, MakeWParam(IDCANCEL, 0), 0);
            }
            return 0;
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace platform
