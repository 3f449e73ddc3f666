/*
 * Records what a frame cell receives. WindowProc splits the traffic: a size change updates the
 * stored size and calls the listener, an id from WM_USER up is noted in messages_ and then handed
 * to the virtual OnFrameMessage, and the rest goes to UiWindow. Both overrides run the base
 * version first, then take what wParam carries.
 */
#include "client/ui/pane_stand_ins.h"

#include <QWidget>
#include <atomic>

#include "base/log.h"
#include "client/app/app_windows.h"
#include "client/ui/game_frame_wnd.h"

using namespace platform;

namespace {

std::atomic<uint64_t> g_order{0};

}  // namespace

CPaneStandIn::CPaneStandIn(std::string name) : name_(std::move(name)) {}

bool CPaneStandIn::Create(HWND parent) {
    auto* face = new QWidget;
    face->setAutoFillBackground(true);
    return CreateUi(face, name_, WS_CHILD | WS_VISIBLE, parent);
}

LRESULT CPaneStandIn::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        // The low 16 bits are the width and the next 16 the height: 0x012C0190 gives 400 by 300.
        width_ = static_cast<int>(lParam & 0xFFFF);
        height_ = static_cast<int>((lParam >> 16) & 0xFFFF);
        if (on_size_) {
            on_size_(width_, height_);
        }
        return 0;
    }
    if (message >= WM_USER) {
        // Noted before the handler runs, so a message the handler sets off gets a higher number.
        messages_.push_back({message, ++g_order});
        OnFrameMessage(message, wParam, lParam);
        return 0;
    }
    return UiWindow::WindowProc(message, wParam, lParam);
}

void CPaneStandIn::OnFrameMessage(uint32_t message, WPARAM, LPARAM) {
    if (message == kMsgFrameWelcome) {
        LogPrintf("%s stand-in: welcome broadcast", name_.c_str());
    }
}

void CScoreBoardStandIn::OnFrameMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    CPaneStandIn::OnFrameMessage(message, wParam, lParam);
    if (message == kMsgFrameWelcome && wParam != 0) {
        // The frame's heap copy is ours to free.
        char* copy = reinterpret_cast<char*>(wParam);
        // The string takes its own copy, so this must come before the delete[].
        adverts_.emplace_back(copy);
        LogPrintf("score board stand-in: advert address %s freed", copy);
        delete[] copy;
    }
}

void CChatPaneStandIn::AddSystemLine(const std::string& text) {
    system_lines_.push_back(text);
}

void CChatPaneStandIn::OnFrameMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    CPaneStandIn::OnFrameMessage(message, wParam, lParam);
    if (message == kMsgChatAddLine && wParam != 0) {
        chat_lines_.emplace_back(reinterpret_cast<const char*>(wParam));
    }
}
