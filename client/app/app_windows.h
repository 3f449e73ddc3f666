// The windows the application levels drive, as far as they drive them. The window side
// (client/ui) implements them; the application reaches them only through these and makes
// them through the window factory (window_factory.h).
#pragma once

#include <string>

#include "platform/msg/types.h"

// The main frame.
class IGameMainWindow {
public:
    virtual ~IGameMainWindow() = default;
    virtual platform::HWND GetSafeHwnd() const = 0;
    // Destroys the window; the frame deletes itself afterwards.
    virtual bool DestroyWindow() = 0;
    // Brought to the front (top-most and at once not), shown maximised, painted, given the
    // focus and the title. Whether it is maximised now.
    virtual bool ShowInFront(const std::string& title) = 0;
    // The server closed the table (0): the hall's player-left record no longer closes it.
    virtual void SetTableOpen(int open) = 0;
    // Where the player details go: the player pane's left edge and the table pane's top, in
    // screen pixels. False while the frame has no such panes (the details stay where they
    // are).
    virtual bool GetPaneEdges(int* player_pane_left, int* table_pane_top) const {
        (void)player_pane_left;
        (void)table_pane_top;
        return false;
    }
    // The table pane's size as the pane last recorded it (0 before it was sized).
    virtual int GetTablePaneWidth() const { return 0; }
    virtual int GetTablePaneHeight() const { return 0; }
    // The chat pane, which takes chat lines (0x85B5, the UTF-8 text in wParam, sent); 0
    // when there is none.
    virtual platform::HWND GetChatPaneHwnd() const { return 0; }
};

// The chat pane's chat line: wParam a NUL-terminated UTF-8 text, valid during the send.
constexpr uint32_t kMsgChatAddLine = 0x85B5;

// The communication thread's status window (it lives on the UI thread).
class ICommStatusWindow {
public:
    virtual ~ICommStatusWindow() = default;
    // The window that takes 0x8550 and 0x85B4.
    virtual platform::HWND GetStatusHwnd() const = 0;
    // Destroys the window; again without effect.
    virtual void DestroyStatusWindow() = 0;
};

// The two portrait lists (32 and 16 pixels): the same index in both names one portrait.
class IPortraitImages {
public:
    virtual ~IPortraitImages() = default;
    // Adds the picture at `picture_path` (empty: none), or when it cannot be read the
    // program icon `fallback_icon`, to both lists; its index, or -1 when neither could be
    // added.
    virtual int AddPortrait(const std::string& picture_path, int fallback_icon) = 0;
};

struct PLAYER_INFO;

// The player details window: made once, then shown for one record after another and hidden.
class IPlayerInfoWindow {
public:
    virtual ~IPlayerInfoWindow() = default;
    // Moves the window, keeping its size, so that its right edge is at `right` and its top
    // at `top` (screen pixels).
    virtual void PlaceTopRight(int right, int top) = 0;
    // Fills it from the record, repaints it and shows it.
    virtual void ShowPlayer(const PLAYER_INFO& record) = 0;
};

// The four game settings ([GAMESET] of the game's ini) as the settings dialog edits them.
struct GameSettings {
    int silence = 0;
    int reject_kan_pai_ask = 0;
    int quick_catch = 0;
    int language = 0;
};

// The status window's message for a new skin path (wParam a status text block).
constexpr uint32_t kMsgStatusSkinPath = 0x85B4;
