// The hall's copy-data records as the client folds them in: the first byte picks the type,
// the rest is the payload, deciphered (when whole blocks) and also taken as plain bytes.
// Whatever comes, every table stays inside its bounds and the counts add up.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/hall/hall_records.h"

namespace {

// Runs a payload through Fold up to twice: first as it came, then, if DecipherHallPayload accepts
// it, as the deciphered bytes under the same type byte. Fold builds its tables afresh on each
// call, so nothing passes from the plain run to the deciphered one or from one input to the next.
// Where a reader has a limit that can be tested, a breach aborts; the other cases only run the
// code, and a crash is their sole signal.
const uint8_t kKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                          0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// The remainder picks the case, so type bytes wrap round: 13 lands in case 5, as 5 does.
void Fold(uint8_t type, const std::vector<uint8_t>& payload) {
    HallTables tables;
    switch (type % 8) {
        case 0: {
            EnterRecordSummary summary;
            int result = ApplyEnterRecord(payload.data(), payload.size(), &tables, &summary);
            // A zero result is accepted only for a payload shorter than the two structures
            // together; from that size on it aborts.
            if (result == 0 && payload.size() >= sizeof(ENTER_DATA) + sizeof(TABLE_DATA)) {
                std::abort();
            }
            if (summary.lookers_taken > kLookerRecords || summary.chairs_taken < 0 ||
                tables.level_names.size() > static_cast<size_t>(kLevelNamesMax)) {
                std::abort();
            }
            for (const auto& [index, name] : tables.level_names) {
                if (index < 0 || index >= kLevelNamesMax || name.empty() ||
                    name.size() > kLevelListSize) {
                    std::abort();
                }
            }
            OwnRecordAgrees(tables, 1, 0, 0);
            break;
        }
        case 1: {
            PLAYER_INFO looker;
            if (ParseRecord(payload.data(), payload.size(), &looker)) {
                // The same record goes in kLookerRecords + 1 times, which tries both a repeated
                // looker and one add beyond the record limit.
                for (int i = 0; i < kLookerRecords + 1; ++i) {
                    AddLooker(&tables, looker);
                }
            }
            break;
        }
        case 2: {
            PLAYER_LEFT_RECORD left;
            if (ParseRecord(payload.data(), payload.size(), &left)) {
                PlayerLeftApplies(left, true, 1, 1);
            }
            break;
        }
        case 3: {
            SIGN_REQUEST answer;
            std::string signature;
            // The answer is compared with its own token and user id, so arbitrary bytes can get
            // past that match to the signature.
            if (ParseRecord(payload.data(), payload.size(), &answer) &&
                ReadSignAnswer(answer, answer.token, answer.user_id, &signature) == 1 &&
                signature.size() > 255) {
                std::abort();
            }
            break;
        }
        case 4: {
            TablePlayers record;
            if (ParseTablePlayers(payload.data(), payload.size(), &record)) {
                // The two lists run in parallel, one user id to a player, so their lengths must
                // match.
                if (record.players.size() > kChairRecords ||
                    record.user_ids.size() != record.players.size()) {
                    std::abort();
                }
                int32_t chair = -1;
                int32_t table = -1;
                ApplyTablePlayers(record, 1, &tables, &chair, &table);
            }
            break;
        }
        case 5: {
            std::map<int, std::string> names;
            ReadLevelList(payload.data(), payload.size(), &names);
            break;
        }
        case 6: {
            HALL_PLAYER hall;
            PLAYER_INFO info{};
            if (ParseRecord(payload.data(), payload.size(), &hall)) {
                // The level map holds just this record's own level, so a lookup by that level
                // finds a name.
                HallToPlayerInfo(&info, hall, {{hall.level, "x"}});
                PlayerInfoToHall(&hall, info);
            }
            break;
        }
        default: {
            HALL_EXIT_NOTICE notice;
            // Only the first sizeof notice bytes must come back; a longer tail is ignored. The
            // parse has to stay first, since the slice of the payload relies on it having refused
            // short ones.
            if (ParseRecord(payload.data(), payload.size(), &notice) &&
                RecordBytes(notice) !=
                    std::vector<uint8_t>(payload.begin(), payload.begin() + sizeof notice)) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 200000) {
        return 0;
    }
    std::vector<uint8_t> payload(data + 1, data + size);
    Fold(data[0], payload);
    std::vector<uint8_t> plain;
    std::string why;
    // Refusal is fine for an empty payload or one such as 40 bytes, but 48 bytes are three whole
    // blocks and must decipher, to exactly 48 bytes.
    if (DecipherHallPayload(kKey, payload.data(), payload.size(), &plain, &why)) {
        if (plain.size() != payload.size()) {
            std::abort();
        }
        Fold(data[0], plain);
    } else if (!payload.empty() && payload.size() % 16 == 0) {
        std::abort();  // whole blocks always decipher
    }
    return 0;
}
