// Empty stand-ins for the main frame's cells until their panes are built (table pane,
// operations bar, score board, player list, chat). Each is a plain child window that records
// its size and the frame's messages it got (ids from WM_USER on, with a process-wide order
// number so that the order across cells can be checked) and answers every message with 0.
// They implement none of the notification interfaces, so the frame's targets give null for
// them and the handler skips their steps.
//
// Two of them take what their message carries: the score board frees the advert address of
// the welcome broadcast (a heap copy, posted), and the chat keeps its chat lines (0x85B5)
// and the notice's system lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/ui/frame_panes.h"
#include "platform/ui/ui_window.h"

class CPaneStandIn : public platform::UiWindow {
public:
    struct Received {
        uint32_t message = 0;
        uint64_t order = 0;  // process-wide, rising
    };

    explicit CPaneStandIn(std::string name);

    // A visible child of `parent`.
    bool Create(platform::HWND parent);
    const std::string& Name() const { return name_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Received>& Messages() const { return messages_; }
    // Called with the new size at every WM_SIZE.
    void SetSizeListener(std::function<void(int, int)> listener) {
        on_size_ = std::move(listener);
    }

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    // A message of the frame's range, after it was recorded.
    virtual void OnFrameMessage(uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);

private:
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    std::vector<Received> messages_;
    std::function<void(int, int)> on_size_;
};

// Row 1: frees the heap copy of the advert address that the welcome broadcast posts.
class CScoreBoardStandIn : public CPaneStandIn {
public:
    CScoreBoardStandIn() : CPaneStandIn("score board") {}
    // The advert addresses it was given, in order.
    const std::vector<std::string>& AdvertAddresses() const { return adverts_; }

protected:
    void OnFrameMessage(uint32_t message, platform::WPARAM wParam,
                        platform::LPARAM lParam) override;

private:
    std::vector<std::string> adverts_;
};

// Row 3: keeps the chat lines and the system lines it is given.
class CChatPaneStandIn : public CPaneStandIn, public IChatNoticePane {
public:
    explicit CChatPaneStandIn(std::string name = "chat") : CPaneStandIn(std::move(name)) {}
    void AddSystemLine(const std::string& text) override;
    const std::vector<std::string>& SystemLines() const { return system_lines_; }
    const std::vector<std::string>& ChatLines() const { return chat_lines_; }

protected:
    void OnFrameMessage(uint32_t message, platform::WPARAM wParam,
                        platform::LPARAM lParam) override;

private:
    std::vector<std::string> system_lines_;
    std::vector<std::string> chat_lines_;
};
