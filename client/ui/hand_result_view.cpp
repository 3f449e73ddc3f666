/*
 * Turns the raw bytes of a hand result into the texts of the result dialog. All numeric fields
 * pass through LoadWord, which checks the bounds and supplies a default, so short or absent
 * records need no special handling in the builders. BuildResultRows works from the record alone,
 * while BuildFanView also takes one chair's entry and pairs its values by index with the names
 * from SplitFanNames.
 */
#include "client/ui/hand_result_view.h"

#include <algorithm>

#include "base/helpers.h"
#include "platform/sys/codepage.h"

namespace {

constexpr size_t kFanNamesOffset = 1808;
constexpr size_t kFanNamesSize = 256;
constexpr int kFanCount = 32;
constexpr size_t kEntryFans = 12;
constexpr size_t kEntryMultiplier = 140;

// Subtracting after the first test avoids the overflow that offset + 4 could have. The bytes are
// joined lowest first, so neither alignment nor the host's byte order matters: 10 27 00 00 (hex)
// reads as 10000.
int32_t LoadWord(const uint8_t* data, size_t size, size_t offset, int32_t missing) {
    if (!data || offset > size || size - offset < 4) {
        return missing;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(data[offset]) |
                                static_cast<uint32_t>(data[offset + 1]) << 8 |
                                static_cast<uint32_t>(data[offset + 2]) << 16 |
                                static_cast<uint32_t>(data[offset + 3]) << 24);
}

std::string Number(int64_t value) {
    return std::to_string(value);
}

}  // namespace

int32_t HandResultBytes::Word(size_t offset, int32_t missing) const {
    return LoadWord(data, size, offset, missing);
}

std::vector<std::string> SplitFanNames(const HandResultBytes& record) {
    std::vector<std::string> names;
    if (!record.data || record.size <= kFanNamesOffset) {
        return names;
    }
    // A record cut off inside the field gives only what is there: 1900 bytes leave 92 for the
    // names.
    const size_t length = std::min(kFanNamesSize, record.size - kFanNamesOffset);
    std::string text = platform::GbkFieldToUtf8(
        reinterpret_cast<const char*>(record.data + kFanNamesOffset), length);
    char* fields[kFanCount];
    int count = SplitFields(text.data(), fields, kFanCount, nullptr);
    for (int i = 0; i < count; ++i) {
        // Each name is copied into its own string, since the text being split is local to this
        // function.
        names.emplace_back(fields[i]);
    }
    return names;
}

std::vector<ResultRow> BuildResultRows(const HandResultBytes& record,
                                       const ResultChair (&chairs)[kResultChairs]) {
    std::vector<ResultRow> rows;
    // A missing banker reads as -1, which matches no chair, so no name gets the mark.
    const int banker = record.Word(16, -1);
    const int giving = record.GivingChair();
    const bool drawn = record.IsDrawnHand();
    const bool pay_all = record.PayAllPlayer() != -1;
    for (int chair = 0; chair < kResultChairs; ++chair) {
        const size_t c = static_cast<size_t>(chair);
        ResultRow row;
        row.name = chair == banker ? chairs[c].name + "(庄)" : chairs[c].name;
        row.portrait = chairs[c].portrait;
        row.silver = Number(record.Word(320 + 4 * c)) + "两";
        row.score = Number(record.Word(288 + 4 * c)) + "分";
        if (record.Word(660 + 4 * c) > 0) {
            row.status = giving == -1 ? "自摸" : "抢杠胡";
        }
        // Tested after the won value, so for the giving chair this text replaces whatever was set
        // above.
        if (giving != -1 && !drawn && chair == giving) {
            row.status = pay_all ? "包牌" : "放冲";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

FanView BuildFanView(const HandResultBytes& record, const uint8_t* entry, size_t entry_size,
                     int chair, const ResultChair (&chairs)[kResultChairs]) {
    FanView view;
    // Whether a player is shown depends on the hand having a winner, not on the chair asked for
    // being that winner.
    const int winner = record.Winner();
    if (winner == -1) {
        view.summary = "流局\n";
    } else {
        view.show_player = true;
        if (chair >= 0 && chair < kResultChairs) {
            view.name = chairs[static_cast<size_t>(chair)].name;
            view.portrait = chairs[static_cast<size_t>(chair)].portrait;
        }
    }
    if (entry) {
        const std::vector<std::string> names = SplitFanNames(record);
        const int32_t multiplier = LoadWord(entry, entry_size, kEntryMultiplier, 0);
        for (int i = 0; i < kFanCount; ++i) {
            const int32_t value = LoadWord(entry, entry_size, kEntryFans + 4 * static_cast<size_t>(i), 0);
            // The sign picks the use: a negative value becomes a row, so -3 at index 5 shows the
            // sixth name with ×3, while a positive one adds to the summary and zero is skipped.
            if (value < 0) {
                const size_t at = static_cast<size_t>(i);
                // Widening before the negation keeps the lowest 32-bit value from overflowing; an
                // index past the names gets an empty name.
                view.rows.push_back({at < names.size() ? names[at] : std::string(),
                                     "×" + Number(-static_cast<int64_t>(value))});
            } else if (value > 0) {
                view.summary += "基础银：" + Number(record.Word(156)) + "两\n\n";
                std::string total;
                // 64 and above show a fixed word, 1 to 63 the number itself, and zero or less
                // leaves the total blank.
                if (multiplier >= 64) {
                    total = "辣板";
                } else if (multiplier > 0) {
                    total = Number(multiplier) + "倍";
                }
                view.summary += "总计：" + total + "\n";
            }
        }
    }
    // Added outside the entry check, so the winner gets this row even when no entry was found.
    if (winner != -1 && chair == winner) {
        view.rows.push_back({"黄番", "×2"});
    }
    return view;
}
