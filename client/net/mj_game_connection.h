// The game connection, mahjong level: the table game's claim and play requests. The table
// game builds these bodies whole (head included); the connection sends them under their id
// and size. A waited request that failed asks the host to check the line (the application
// refreshes the table) while the socket still counts as connected; once the socket is down
// the failure is reported as success, because the loss handling resets the table anyway.
// Answered claim and play requests are handed to the table game's action log.
#pragma once

#include "client/net/game_connection.h"

// Request ids of the mahjong level.
constexpr int kReqAskLookAtHand = 221050;
constexpr int kReqAnswerLookAtHand = 221052;
constexpr int kReqDiscard = 221080;
constexpr int kReqDraw = 229000;
constexpr int kReqPass = 229005;
constexpr int kReqAnnouncePung = 229010;
constexpr int kReqKong = 229015;
constexpr int kReqAnnounceChow = 229020;
constexpr int kReqPung = 229025;
constexpr int kReqChow = 229030;
constexpr int kReqExposedKong = 229045;
constexpr int kReqConcealedKong = 229047;
constexpr int kReqAddedKong = 229049;
constexpr int kReqFlower = 229060;
constexpr int kReqHu = 229080;
constexpr int kReqIdleReminder = 229405;
constexpr int kReqOnlineState = 229500;
constexpr int kReq229505 = 229505;

// Ids under which the action log records an answered request.
constexpr int kActionDiscard = 221170;
constexpr int kActionHu = 229080;
constexpr int kActionPung = 229185;
constexpr int kActionChow = 229190;
constexpr int kActionDraw = 229160;
constexpr int kActionFlower = 229210;

// Body sizes of the table game's requests.
constexpr int kPassBodySize = 40;
constexpr int kHuBodySize = 48;
constexpr int kClaimBodySize = 64;  // pung, chow, their announcements, kongs, table requests
constexpr int kDiscardHeadSize = 104;
constexpr int kDiscardCountOffset = 100;
constexpr int kDiscardTilesMax = 32;
constexpr int kDrawBodySize = 96;
constexpr int kFlowerBodySize = 44;
constexpr int kReplyBlockSize = 32;
constexpr int kKongReplyBlockSize = 48;

// The table game's record of its answered requests (implemented by the table game).
class CGameActionLog {
public:
    virtual ~CGameActionLog() = default;
    virtual void RecordAction(int id, const uint8_t* body, int length) = 0;
};

class CMJGameConnection : public CGameConnection {
public:
    CMJGameConnection();
    ~CMJGameConnection() override;

    int SendRequest(std::string& error, int id, int& length, const void* body, int& reply_code,
                    std::vector<uint8_t>& reply_data, int wait) override;
    int GetRequestTimeout(int id) override;

    virtual int AskLookAtHand();
    virtual int AnswerLookAtHand(int asker_user_id, int allow);
    virtual int SendPass(std::string& error, const uint8_t* body);
    virtual int SendHu(std::string& error, const uint8_t* body);
    // The table game's kong requests (229045, 229047, 229049); reply_out takes 32 bytes.
    virtual int SendTableRequest(std::string& error, int id, const uint8_t* body,
                                 uint8_t* reply_out, int* reply_code);
    virtual int SendPung(std::string& error, int* reply_code, const uint8_t* body);
    virtual int SendChow(std::string& error, const uint8_t* body, int* reply_code);
    virtual int AnnounceChow(std::string& error, const uint8_t* body);
    virtual int AnnouncePung(std::string& error, const uint8_t* body);
    // reply_out takes 48 bytes.
    virtual int SendKong(std::string& error, const uint8_t* body, uint8_t* reply_out);
    // The body is 104 + 4 n bytes, n the word at +100 (0 to 32; others are refused).
    virtual int SendDiscard(std::string& error, const uint8_t* body);
    virtual int SendDiscardCode(std::string& error, const uint8_t* body);
    virtual int SendDiscardNoWait(std::string& error, const uint8_t* body);
    // reply_out takes 32 bytes.
    virtual int SendDraw(std::string& error, const uint8_t* body, uint8_t* reply_out);
    virtual int SendDrawNoWait(std::string& error, const uint8_t* body);
    virtual int SendFlower(std::string& error, const uint8_t* body, uint8_t* reply_out);
    virtual int SendIdleReminder();
    virtual int SendOnlineState(int state);
    virtual int SendRequest229505();

    // The table game attaches its action log here (null: nothing is recorded).
    void SetActionLog(CGameActionLog* log) { action_log_ = log; }
    virtual CGameActionLog* GetActionLog() { return action_log_; }

protected:
    // The waited table-game requests: sends `size` bytes of `body`, records the action under
    // `action` (0: none) after a completed exchange, copies `block_size` reply bytes into
    // `reply_out` when given. 1 when the exchange completed; *reply_code its code (1031 when
    // the socket was gone).
    int SendGameBody(std::string& error, int id, const uint8_t* body, int size, int action,
                     int* reply_code, uint8_t* reply_out, int block_size);
    int SendUnwaited(std::string& error, int id, const uint8_t* body, int size);
    // 104 + 4 n, or 0 for a count outside 0..32 (logged).
    int DiscardBodySize(const uint8_t* body);

    CGameActionLog* action_log_ = nullptr;
};
