/*
 * Answers a message box from the first source that has an answer: the installed answerer, then the
 * PELO_BOX_ANSWER environment variable, then the user through a modal QMessageBox. An answer of 0
 * means none and passes the question on, so with neither source set the call blocks until the user
 * responds. Each box is also written to stderr, with the answer when no dialog was needed.
 */
#include "platform/ui/system_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"

namespace platform {

namespace {

BoxAnswerer g_answerer;  // UI thread

// Returns 0 only when the variable is unset or empty. An answer that does not fit the buttons
// falls through to the first one: "cancel" gives IDYES for a yes/no box, and "no" gives IDOK for
// an OK/Cancel box.
int AnswerFromEnvironment(uint32_t type) {
    const char* value = std::getenv("PELO_BOX_ANSWER");
    if (!value || !*value) {
        return 0;
    }
    const uint32_t buttons = type & 0x0F;
    std::string answer(value);
    if (answer == "yes" && buttons == MB_YESNO) {
        return IDYES;
    }
    if (answer == "no" && buttons == MB_YESNO) {
        return IDNO;
    }
    if (answer == "cancel" && buttons == MB_OKCANCEL) {
        return IDCANCEL;
    }
    // Anything else takes the box's first button.
    return buttons == MB_YESNO ? IDYES : IDOK;
}

const char* AnswerName(int answer) {
    switch (answer) {
        case IDOK:
            return "ok";
        case IDCANCEL:
            return "cancel";
        case IDYES:
            return "yes";
        case IDNO:
            return "no";
        // An answerer may return a value outside the four known ones; it is logged this way and
        // still returned unchanged.
        default:
            return "?";
    }
}

}  // namespace

void SetBoxAnswerer(BoxAnswerer answerer) {
    g_answerer = std::move(answerer);
}

int SystemMessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t type) {
    int answer = g_answerer ? g_answerer(text, caption, type) : 0;
    if (answer == 0) {
        answer = AnswerFromEnvironment(type);
    }
    std::string line = "pelo: box: " + std::string(caption) + ": " + std::string(text);
    if (answer != 0) {
        std::fprintf(stderr, "%s -> %s\n", line.c_str(), AnswerName(answer));
        return answer;
    }
    // Written before the dialog opens, so the text is on stderr while the box still waits.
    std::fprintf(stderr, "%s\n", line.c_str());

    // An owner without a window gives the box no parent.
    UiWindow* owner_window = UiWindow::FromHandle(owner);
    QMessageBox box(owner_window ? owner_window->widget() : nullptr);
    box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
    box.setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    // The icon sits in the second hex digit of type and the button set in the lowest, so each is
    // masked out separately.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    const uint32_t buttons = type & 0x0F;
    QPushButton* yes = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    if (buttons == MB_YESNO) {
        yes = box.addButton(QString::fromUtf8("是(&Y)"), QMessageBox::YesRole);
        box.addButton(QString::fromUtf8("否(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
    } else {
        // Button sets other than yes/no and OK/Cancel get a single OK button.
        ok = box.addButton(QString::fromUtf8("确定"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        if (buttons == MB_OKCANCEL) {
            cancel = box.addButton(QString::fromUtf8("取消"), QMessageBox::RejectRole);
            // Makes Escape and closing the window count as a click on cancel.
            box.setEscapeButton(cancel);
        }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // yes is set only for a yes/no box, so it also tells which kind was shown. Whatever is not a
    // click on yes counts as no there; in the other boxes whatever is not cancel counts as OK.
    if (yes) {
        return clicked == yes ? IDYES : IDNO;
    }
    return cancel && clicked == cancel ? IDCANCEL : IDOK;
}

}  // namespace platform
