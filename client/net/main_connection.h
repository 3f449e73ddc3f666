// The game connection, product level: the quit request and its answer, and two requests of
// a looker-on or a returning player. This is the class the application builds.
#pragma once

#include "client/net/mj_game_connection.h"

constexpr int kReqQuitRequest = 400006;
constexpr int kReqQuitReply = 400007;
constexpr int kReq400008 = 400008;
constexpr int kReqScoreHistory = 400010;

constexpr int kQuitReasonOffset = 16;
constexpr int kQuitReasonSize = 64;
constexpr int kQuitRequestBodySize = 80;
constexpr int kScoreHistoryBodySize = 1692;

class CMainConnection : public CMJGameConnection {
public:
    CMainConnection();
    ~CMainConnection() override;

    int GetRequestTimeout(int id) override;
    void GetErrorText(std::string& text, int code) override;
    void StoreEnterReply(const uint8_t* data, int length) override;

    // The reason is UTF-8; it goes out as GBK, cut at a whole character within 63 bytes.
    int SendQuitRequest(const std::string& reason);
    int SendQuitReply(int requester_user_id, int agree);
    // Not sent while the player looks on.
    int SendRequest400008();
    // Sent only while the player looks on; the answer comes as a notification.
    int RequestScoreHistory();
};
