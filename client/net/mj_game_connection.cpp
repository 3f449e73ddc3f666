/*
 * Sends the table game's ready-made bodies and reduces each outcome to a small result. Waited
 * requests go through SendGameBody and unwaited ones through SendUnwaited; both use SendRequest,
 * which settles what a failed exchange means. Two things can go wrong separately, the exchange and
 * the reply code, and the methods differ in which of them they return. Bodies are read at their
 * full size, so a caller must supply that many bytes.
 */
#include "client/net/mj_game_connection.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"

namespace {

constexpr int kMahjongIdsAbove = 220000;

void PutWord(uint8_t* body, int offset, int32_t value) {
    StoreU32Le(body + offset, static_cast<uint32_t>(value));
}

// What the server sent, at most the block's size; the rest zero.
void CopyReplyBlock(uint8_t* out, int size, const std::vector<uint8_t>& data) {
    if (!out) {
        return;
    }
    // A 20-byte reply in a 32-byte block leaves 12 zero bytes; a 40-byte reply loses its last 8.
    const size_t n = std::min(data.size(), static_cast<size_t>(size));
    if (n > 0) {
        std::memcpy(out, data.data(), n);
    }
    std::memset(out + n, 0, static_cast<size_t>(size) - n);
}

}  // namespace

CMJGameConnection::CMJGameConnection() = default;

CMJGameConnection::~CMJGameConnection() {
    Disconnect();
}

int CMJGameConnection::SendRequest(std::string& error, int id, int& length, const void* body,
                                   int& reply_code, std::vector<uint8_t>& reply_data, int wait) {
    const int result =
        CGameConnection::SendRequest(error, id, length, body, reply_code, reply_data, wait);
    // Ids up to 220000 keep the generic result. Above that, an unwaited request reports 1 even if
    // sending failed, so only a waited one that failed goes on to the connection check.
    if (id <= kMahjongIdsAbove || !wait || result) {
        return id <= kMahjongIdsAbove ? result : 1;
    }
    if (IsConnected()) {
        // Still connected but no answer: the application checks the line (table refreshes,
        // else the loss handling).
        if (host_) {
            host_->OnRequestUnanswered();
        }
        return 0;
    }
    // Gone: the loss handling resets the table, so the caller goes on as after an answer
    // that was no success.
    reply_code = kReplyNotConnected;
    // Data and length are emptied together with the code, so nobody can read a partial reply as an
    // answer.
    reply_data.clear();
    length = 0;
    return 1;
}

int CMJGameConnection::GetRequestTimeout(int id) {
    // The id alone decides, whichever of the discard or draw methods sent the request.
    if (id == kReqDiscard || id == kReqDraw) {
        return 10;
    }
    return CGameConnection::GetRequestTimeout(id);
}

int CMJGameConnection::SendGameBody(std::string& error, int id, const uint8_t* body, int size,
                                    int action, int* reply_code, uint8_t* reply_out,
                                    int block_size) {
    int length = size;
    int code = 0;
    std::vector<uint8_t> data;
    const int result = SendRequest(error, id, length, body, code, data, 1);
    // Stored before the result is tested, so the caller gets the code of a failed exchange too.
    if (reply_code) {
        *reply_code = code;
    }
    if (!result) {
        return 0;
    }
    // Recording depends on a completed exchange, not on success: a refused draw (229101) is
    // recorded, and so is a request that ended with 1031.
    if (action != 0) {
        if (CGameActionLog* log = GetActionLog()) {
            log->RecordAction(action, body, size);
        }
    }
    // With any code but 10 the block keeps what the caller had in it; it is not zeroed.
    if (reply_out && code == kReplySuccess) {
        CopyReplyBlock(reply_out, block_size, data);
    }
    return 1;
}

// The constant 1 means only that the call was made; a failure can show in error alone.
int CMJGameConnection::SendUnwaited(std::string& error, int id, const uint8_t* body, int size) {
    int length = size;
    int code = 0;
    std::vector<uint8_t> data;
    SendRequest(error, id, length, body, code, data, 0);
    return 1;
}

int CMJGameConnection::AskLookAtHand() {
    std::string error;
    SendHeadBody(error, kReqAskLookAtHand, 32, nullptr, 0, 0, nullptr, nullptr);
    return 1;
}

int CMJGameConnection::AnswerLookAtHand(int asker_user_id, int allow) {
    // Two words after the 16-byte head use 24 of the 40 bytes; SendHeadBody zeroes the rest.
    uint8_t extra[8];
    PutWord(extra, 0, asker_user_id);
    PutWord(extra, 4, allow);
    std::string error;
    SendHeadBody(error, kReqAnswerLookAtHand, 40, extra, sizeof extra, 0, nullptr, nullptr);
    return 1;
}

int CMJGameConnection::SendPass(std::string& error, const uint8_t* body) {
    return SendUnwaited(error, kReqPass, body, kPassBodySize);
}

// Returns the reply code itself, not 1: 10 for success, 1031 when the socket was gone, and 0 only
// when a still connected server gave no answer. Testing for non-zero is therefore not a test for
// success.
int CMJGameConnection::SendHu(std::string& error, const uint8_t* body) {
    int code = 0;
    if (!SendGameBody(error, kReqHu, body, kHuBodySize, kActionHu, &code, nullptr, 0)) {
        return 0;
    }
    return code;
}

// Passes action 0, so these requests stay out of the action log. The reply code is written even
// when the exchange failed.
int CMJGameConnection::SendTableRequest(std::string& error, int id, const uint8_t* body,
                                        uint8_t* reply_out, int* reply_code) {
    int code = 0;
    const int completed =
        SendGameBody(error, id, body, kClaimBodySize, 0, &code, reply_out, kReplyBlockSize);
    if (reply_code) {
        *reply_code = code;
    }
    return completed && code == kReplySuccess ? 1 : 0;
}

int CMJGameConnection::SendPung(std::string& error, int* reply_code, const uint8_t* body) {
    int code = 0;
    if (!SendGameBody(error, kReqPung, body, kClaimBodySize, kActionPung, &code, nullptr, 0)) {
        // Leaves *reply_code untouched on this path, unlike SendChow, so the caller should set it
        // beforehand.
        return 0;
    }
    if (reply_code) {
        *reply_code = code;
    }
    return code == kReplySuccess ? 1 : 0;
}

int CMJGameConnection::SendChow(std::string& error, const uint8_t* body, int* reply_code) {
    int code = 0;
    const int completed =
        SendGameBody(error, kReqChow, body, kClaimBodySize, kActionChow, &code, nullptr, 0);
    if (reply_code) {
        *reply_code = code;
    }
    return completed && code == kReplySuccess ? 1 : 0;
}

int CMJGameConnection::AnnounceChow(std::string& error, const uint8_t* body) {
    return SendUnwaited(error, kReqAnnounceChow, body, kClaimBodySize);
}

int CMJGameConnection::AnnouncePung(std::string& error, const uint8_t* body) {
    return SendUnwaited(error, kReqAnnouncePung, body, kClaimBodySize);
}

int CMJGameConnection::SendKong(std::string& error, const uint8_t* body, uint8_t* reply_out) {
    int code = 0;
    // The kong block is 48 bytes where the other replies use 32; a 32-byte buffer here would be
    // overrun, since the rest of the block is zeroed too.
    if (!SendGameBody(error, kReqKong, body, kClaimBodySize, 0, &code, reply_out,
                      kKongReplyBlockSize)) {
        return 0;
    }
    return code == kReplySuccess ? 1 : 0;
}

int CMJGameConnection::DiscardBodySize(const uint8_t* body) {
    if (!body) {
        return 0;
    }
    // Read as signed, so a word such as 0xFFFFFFFF becomes -1 and is refused instead of producing
    // a huge size. The body must hold at least 104 bytes before this read.
    const int32_t n = static_cast<int32_t>(LoadU32Le(body + kDiscardCountOffset));
    if (n < 0 || n > kDiscardTilesMax) {
        LogPrintf("connection: discard with %d tiles refused", n);
        return 0;
    }
    // 14 tiles give 104 + 56 = 160 bytes and 32 give 232. The smallest valid size is 104, which
    // leaves 0 free to mean refusal.
    return kDiscardHeadSize + 4 * n;
}

int CMJGameConnection::SendDiscard(std::string& error, const uint8_t* body) {
    const int size = DiscardBodySize(body);
    if (size == 0) {
        error = kTextSendFailed;
        return 0;
    }
    // Returns 1 for any completed exchange, even one the server refused, and the code is dropped;
    // SendDiscardCode is the variant that reports it.
    return SendGameBody(error, kReqDiscard, body, size, kActionDiscard, nullptr, nullptr, 0);
}

// Folds a bad count and a missing answer into 10100, and otherwise returns the server's code.
// Action 0 keeps the discard out of the log, unlike SendDiscard.
int CMJGameConnection::SendDiscardCode(std::string& error, const uint8_t* body) {
    const int size = DiscardBodySize(body);
    if (size == 0) {
        error = kTextSendFailed;
        return kReplyDiscardFailed;
    }
    int code = 0;
    if (!SendGameBody(error, kReqDiscard, body, size, 0, &code, nullptr, 0)) {
        return kReplyDiscardFailed;
    }
    return code;
}

int CMJGameConnection::SendDiscardNoWait(std::string& error, const uint8_t* body) {
    const int size = DiscardBodySize(body);
    if (size == 0) {
        error = kTextSendFailed;
        // Nothing was sent, yet the result is 1 as for every unwaited send; the text in error is
        // the only sign.
        return 1;
    }
    return SendUnwaited(error, kReqDiscard, body, size);
}

int CMJGameConnection::SendDraw(std::string& error, const uint8_t* body, uint8_t* reply_out) {
    int code = 0;
    if (!SendGameBody(error, kReqDraw, body, kDrawBodySize, kActionDraw, &code, reply_out,
                      kReplyBlockSize)) {
        return 0;
    }
    // A refusal carries no success code, so SendGameBody has not touched the block. Setting the
    // word at +4 to -1 stops an old value there from passing for a reply; the other words stay as
    // the caller left them.
    if (code == kReplyDrawRefused && reply_out) {
        PutWord(reply_out, 4, -1);
    }
    return code == kReplySuccess ? 1 : 0;
}

int CMJGameConnection::SendDrawNoWait(std::string& error, const uint8_t* body) {
    return SendUnwaited(error, kReqDraw, body, kDrawBodySize);
}

int CMJGameConnection::SendFlower(std::string& error, const uint8_t* body, uint8_t* reply_out) {
    int code = 0;
    if (!SendGameBody(error, kReqFlower, body, kFlowerBodySize, kActionFlower, &code, reply_out,
                      kReplyBlockSize)) {
        return 0;
    }
    // Same marking as in SendDraw, under the same refusal code 229101.
    if (code == kReplyDrawRefused && reply_out) {
        PutWord(reply_out, 4, -1);
    }
    return code == kReplySuccess ? 1 : 0;
}

int CMJGameConnection::SendIdleReminder() {
    std::string error;
    SendHeadBody(error, kReqIdleReminder, 32, nullptr, 0, 0, nullptr, nullptr);
    return 1;
}

int CMJGameConnection::SendOnlineState(int state) {
    uint8_t extra[4];
    // One word after the head: 20 of the 32 bytes are set, the rest are zero.
    PutWord(extra, 0, state);
    std::string error;
    SendHeadBody(error, kReqOnlineState, 32, extra, sizeof extra, 0, nullptr, nullptr);
    return 1;
}

int CMJGameConnection::SendRequest229505() {
    std::string error;
    SendHeadBody(error, kReq229505, 32, nullptr, 0, 0, nullptr, nullptr);
    return 1;
}
