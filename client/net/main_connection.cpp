/*
 * Puts a few request-specific words behind the common request head and sends each body without
 * waiting, so a return value never carries the server's answer. The quit request and reply return
 * 1 even when sending failed, while the two guarded requests return 0 unsent in the wrong
 * looker-on state and otherwise pass on the send result.
 */
#include "client/net/main_connection.h"

#include <cstring>

#include "platform/sys/codepage.h"

CMainConnection::CMainConnection() = default;

CMainConnection::~CMainConnection() {
    // The base destructor calls Disconnect again, so it must tolerate a connection already closed.
    Disconnect();
}

int CMainConnection::GetRequestTimeout(int id) {
    return CMJGameConnection::GetRequestTimeout(id);
}

void CMainConnection::GetErrorText(std::string& text, int code) {
    CMJGameConnection::GetErrorText(text, code);
}

void CMainConnection::StoreEnterReply(const uint8_t* data, int length) {
    CMJGameConnection::StoreEnterReply(data, length);
}

int CMainConnection::SendQuitRequest(const std::string& reason) {
    uint8_t extra[kQuitReasonSize] = {};
    platform::Utf8ToGbkField(reason, reinterpret_cast<char*>(extra), sizeof extra);
    std::string error;
    // The 16-byte head plus the 64-byte reason fill the 80-byte body exactly.
    SendHeadBody(error, kReqQuitRequest, kQuitRequestBodySize, extra, sizeof extra, 0, nullptr,
                 nullptr);
    return 1;
}

int CMainConnection::SendQuitReply(int requester_user_id, int agree) {
    uint8_t extra[8];
    StoreU32Le(extra, static_cast<uint32_t>(requester_user_id));
    StoreU32Le(extra + 4, static_cast<uint32_t>(agree));
    std::string error;
    SendHeadBody(error, kReqQuitReply, 40, extra, sizeof extra, 0, nullptr, nullptr);
    return 1;
}

int CMainConnection::SendRequest400008() {
    if (session_.look_on) {
        return 0;
    }
    std::string error;
    return SendHeadBody(error, kReq400008, 28, nullptr, 0, 0, nullptr, nullptr);
}

int CMainConnection::RequestScoreHistory() {
    if (!session_.look_on) {
        return 0;
    }
    std::string error;
    return SendHeadBody(error, kReqScoreHistory, kScoreHistoryBodySize, nullptr, 0, 0, nullptr,
                        nullptr);
}
