/*
 * Converts a claim request between its struct and a flat record of ten 32-bit words; reader and
 * writer list the fields in the same order, so a change to one needs the same change in the other.
 */
#include "rules/claim_request.h"

#include "rules/record_io.h"

// Longer input is accepted and its tail ignored; on failure out stays untouched and reason, if
// given, says why.
int32_t ReadClaimRequest(const void* data, size_t size, CLAIM_REQUEST* out, std::string* reason) {
    if (!data || size < CLAIM_REQUEST_SIZE) {
        if (reason) {
            *reason = "claim request of " + std::to_string(data ? size : 0) + " bytes, needs " +
                      std::to_string(CLAIM_REQUEST_SIZE);
        }
        return 0;
    }
    if (!out) {
        if (reason)
            *reason = "no output";
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    int32_t words[10];
    for (int i = 0; i < 10; ++i)
        words[i] = table_record::Get32(p + 4 * i);
    out->nUserId = words[0];
    out->nRoom = words[1];
    out->nTable = words[2];
    out->nChair = words[3];
    out->nFrom = words[4];
    out->nTile = words[5];
    out->nHand[0] = words[6];
    out->nHand[1] = words[7];
    out->nHand[2] = words[8];
    out->nKind = words[9];
    return 1;
}

size_t WriteClaimRequest(const CLAIM_REQUEST& request, void* out, size_t size) {
    if (!out || size < CLAIM_REQUEST_SIZE)
        return 0;
    auto* p = static_cast<uint8_t*>(out);
    const int32_t words[10] = {request.nUserId,  request.nRoom, request.nTable,   request.nChair,
                               request.nFrom,    request.nTile, request.nHand[0], request.nHand[1],
                               request.nHand[2], request.nKind};
    for (int i = 0; i < 10; ++i)
        table_record::Put32(p + 4 * i, words[i]);
    return CLAIM_REQUEST_SIZE;
}

// User, room and table stay 0 for the caller to fill in. The hand slots get -1 because 0 is a
// valid tile id.
CLAIM_REQUEST MakeClaimRequest(int32_t chair, int32_t from, int32_t tile) {
    CLAIM_REQUEST r{};
    r.nChair = chair;
    r.nFrom = from;
    r.nTile = tile;
    r.nHand[0] = r.nHand[1] = r.nHand[2] = -1;
    r.nKind = 0;
    return r;
}
