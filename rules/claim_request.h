// The claim request as the table receives it: the request body of a pung, chow, kong (and
// its announcement), win or flower declaration. Ten little-endian 32-bit ints, 40 bytes:
//
//   off  field     pung, chow, kongs         win claim                flower declaration
//   0    nUserId
//   4    nRoom
//   8    nTable
//   12   nChair    requesting chair          requesting chair         declaring chair
//   16   nFrom     chair the tile comes      chair the tile comes     flower tile
//                  from (own chair for       from
//                  concealed/added kongs)
//   20   nTile     claimed tile (fourth      winning tile
//                  tile of a concealed or
//                  added kong)
//   24   nHand[0]  first hand tile           win mode: 1 discard,
//                                            2 self-drawn, 4 robbing
//   28   nHand[1]  second hand tile          robbing: 1 an exposed kong,
//                                            2 an added kong
//   32   nHand[2]  third hand tile (kongs)
//   36   nKind     kong kind: 1 on a discard, 2 from the own hand
//
// ReadClaimRequest is the only way in from bytes: it refuses a body shorter than 40 bytes
// (bytes after the 40th are ignored) and reads field by field. The values themselves are
// checked by the table's request checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CLAIM_REQUEST {
    int32_t nUserId;
    int32_t nRoom;
    int32_t nTable;
    int32_t nChair;
    int32_t nFrom;
    int32_t nTile;
    int32_t nHand[3];
    int32_t nKind;

    int32_t WinMode() const { return nHand[0]; }
    int32_t RobKind() const { return nHand[1]; }
    int32_t FlowerTile() const { return nFrom; }
};

inline constexpr size_t CLAIM_REQUEST_SIZE = 40;
static_assert(sizeof(CLAIM_REQUEST) == CLAIM_REQUEST_SIZE);
static_assert(offsetof(CLAIM_REQUEST, nUserId) == 0);
static_assert(offsetof(CLAIM_REQUEST, nRoom) == 4);
static_assert(offsetof(CLAIM_REQUEST, nTable) == 8);
static_assert(offsetof(CLAIM_REQUEST, nChair) == 12);
static_assert(offsetof(CLAIM_REQUEST, nFrom) == 16);
static_assert(offsetof(CLAIM_REQUEST, nTile) == 20);
static_assert(offsetof(CLAIM_REQUEST, nHand) == 24);
static_assert(offsetof(CLAIM_REQUEST, nKind) == 36);

// Win modes and the two kinds of robbing / kong requests.
inline constexpr int32_t kWinOnDiscard = 1;
inline constexpr int32_t kWinSelfDrawn = 2;
inline constexpr int32_t kWinRobKong = 4;
inline constexpr int32_t kKongOnDiscard = 1;
inline constexpr int32_t kKongFromHand = 2;

// 1 and the request, or 0 with a reason (may be null) and the output untouched.
int32_t ReadClaimRequest(const void* data, size_t size, CLAIM_REQUEST* out, std::string* reason);
// The 40 wire bytes; 0 when size is below 40, else 40.
size_t WriteClaimRequest(const CLAIM_REQUEST& request, void* out, size_t size);

// A request with every tile field -1 and the ids given.
CLAIM_REQUEST MakeClaimRequest(int32_t chair, int32_t from, int32_t tile);
