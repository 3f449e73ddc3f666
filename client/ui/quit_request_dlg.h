// The quit-request dialog: a seated player who closes the window while a hand runs may ask
// the others for leave with a typed reason (at most twice a game), leave by force or stay.
// IDOK means leave by force, IDCANCEL stay (also after a request: the answers come later).
//
// The count of requests is the word at +5060 + 4 x own chair of the table state, so it
// survives a reconnection; it is read and raised only for chairs 0 to 7 (any other reads as 2,
// which disables the request, and nothing is written).
#pragma once

#include <string>

#include "client/app/game_data.h"
#include "platform/ui/dialog.h"

// The connection's quit request (400006); the reason is UTF-8.
class IQuitRequestSender {
public:
    virtual ~IQuitRequestSender() = default;
    virtual int SendQuitRequest(const std::string& reason) = 0;
};

// Where the framework's chat lines go (the application's AddChatLine).
class IChatLineSink {
public:
    virtual ~IChatLineSink() = default;
    virtual void AddChatLine(const std::string& text) = 0;
};

class CQuitRequestDlg : public platform::UiDialog {
public:
    static constexpr int kMaxRequests = 2;
    static constexpr int kReasonBytes = 60;
    static constexpr size_t kCountOffset = 5060;
    static constexpr int kChatColour = 2906200;

    // own_name: the own player's name (UTF-8), for the chat line.
    CQuitRequestDlg(CMJGameData& store, IQuitRequestSender& connection, IChatLineSink& chat,
                    int own_chair, std::string own_name);

    // The own chair's request count (2 for a chair outside 0..7 or without a table state).
    int RequestCount() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;
    bool OnKeyDown(uint32_t virtual_key) override;

private:
    void PlaceButtons();
    void SendRequest();

    CMJGameData& store_;
    IQuitRequestSender& connection_;
    IChatLineSink& chat_;
    int own_chair_;
    std::string own_name_;
};
