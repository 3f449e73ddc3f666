// What the engine needs from the window that hosts it. The engine never talks to a window
// system itself: the window that hosts it installs a host that forwards to its widgets
// (HeadlessHost records the calls instead); tests and tools keep the default one.
#pragma once

#include <cstdint>
#include <string>

enum class BoxIcon { kNone, kError, kWarning, kInformation };

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // A modal box with an OK button; returns when the user has closed it.
    virtual void showMessageBox(const std::string& text, const std::string& title,
                                BoxIcon icon) = 0;
    // Whether the program's main window is shown; the engine draws nothing while it is not.
    virtual bool isMainWindowVisible() = 0;
    // Ends the host's message loop (the engine's WM_QUIT to the main window).
    virtual void requestQuit() = 0;
    // Kills the frame timer and then the mouse timer the host started for the engine.
    virtual void stopTimers() {}
    // Shows a system cursor by its number (32512 arrow, 32649 hand, 32646 size-all, 32514
    // wait); the host applies it at once.
    virtual void setCursor(int32_t cursor) { (void)cursor; }
    // Moves the mouse pointer to a screen point.
    virtual void warpCursor(int32_t x, int32_t y) {
        (void)x;
        (void)y;
    }
    // A line in the chat mark-up for the host's chat window (command 82 reports the mouse point
    // and the hovered object this way); the text stays the caller's.
    virtual void addChatLine(const std::string& line) { (void)line; }
};

// Headless host: boxes go to stderr as "title: text" lines, the window counts as visible and
// a quit request is only recorded.
class DefaultEngineHost : public EngineHost {
public:
    void showMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
    bool isMainWindowVisible() override { return true; }
    void requestQuit() override { ++quit_requests_; }

    int quitRequests() const { return quit_requests_; }

private:
    int quit_requests_ = 0;
};

// The host in use: the one last installed, else a process-wide DefaultEngineHost.
EngineHost& GetEngineHost();
// Installs `host` (not owned; it must outlive its use); null goes back to the default host.
void SetEngineHost(EngineHost* host);

// Whether the host's main window is shown (the render step does nothing while it is not).
bool IsMainWindowVisible();
