// What the connection asks of whoever owns the table while a request runs, beyond the
// session value: the players as the table knows them now, the hall's enter data, the quick
// catch setting, and where a reply's results go (the room options, the kept table state, the
// resumed flag). The application implements it; a connection without a host sends heads
// from its session alone and keeps nothing of a reply.
#pragma once

#include <cstddef>
#include <cstdint>

struct PLAYER_INFO;
struct ENTER_DATA;

class IConnectionHost {
public:
    virtual ~IConnectionHost() = default;
    // The record of a user (chairs first, then lookers); null when unknown.
    virtual const PLAYER_INFO* GetPlayerRecord(int user_id) const = 0;
    virtual const ENTER_DATA& GetEnterData() const = 0;
    virtual int IsQuickCatch() = 0;
    virtual void SetRoomOptions(int value) = 0;
    // A table state reply's bytes; 1 when kept.
    virtual int StoreTableState(const uint8_t* data, size_t size) = 0;
    virtual void SetGameResumed(int value) = 0;
    // A waited game request found no answer while the socket still counts as connected.
    virtual void OnRequestUnanswered() = 0;
    // The wait cursor, shown while a request or a connect runs on the UI thread.
    virtual void SetWaitCursor(bool shown) = 0;
};
