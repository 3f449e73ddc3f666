/*
 * Moves player figures from records into list rows, chair records and menu texts. Rows are found
 * by user id and cells by column title, so the same code serves either column order. A hand result
 * takes two steps: ReadHandScores decodes the raw bytes into one entry per chair, and
 * ApplyHandChairScores copies those into the chair records. Neither step touches the list; rows
 * change only through the row functions.
 */
#include "client/ui/player_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "client/ui/icon_menu.h"
#include "platform/sys/codepage.h"

const char kColumnName[] = "用户名";
const char kColumnSilver[] = "银子";
const char kColumnLevel[] = "级别";
const char kColumnScore[] = "积分";
const char kColumnWatched[] = "旁观对象";

namespace {

// Layout: a 4-byte count, then 52-byte entries with the user id 16 bytes in. The id of entry 1 is
// therefore at 4 + 52 + 16 = 72.
constexpr size_t kScoreEntriesAt = 4;
constexpr size_t kScoreEntrySize = 52;
constexpr size_t kScoreEntryUser = 16;

// A hand result holds one array per field, not one block per chair. Chair 2 has its score total at
// 160 + 4 * 2 = 168 and its score change at 296.
constexpr size_t kResultChairCount = 8;
constexpr size_t kResultScoreTotal = 160;
constexpr size_t kResultSilverTotal = 192;
constexpr size_t kResultScoreChange = 288;
constexpr size_t kResultSilverChange = 320;
constexpr size_t kResultLevel = 384;
constexpr size_t kResultLevelText = 416;
constexpr size_t kResultLevelTextSize = 16;
constexpr int kChairs = 8;

// Reads a little-endian word byte by byte, so the offset needs no alignment: 2C 01 00 00 gives
// 300. The caller must have checked that four bytes lie at that offset.
int32_t WordAt(const uint8_t* record, size_t at) {
    uint32_t v = static_cast<uint32_t>(record[at]) | static_cast<uint32_t>(record[at + 1]) << 8 |
                 static_cast<uint32_t>(record[at + 2]) << 16 |
                 static_cast<uint32_t>(record[at + 3]) << 24;
    return static_cast<int32_t>(v);
}

// Holds a sum at the 32-bit limits instead of letting it wrap: 2147483647 + 1 stays 2147483647.
int32_t Held(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void SetCell(CColumnListCtrl& list, int row, const char* title, const std::string& text) {
    const int column = list.FindColumn(title);
    if (column >= 0) {
        list.SetItemText(row, column, text);
    }
}

void SetFigures(CColumnListCtrl& list, int row, const PLAYER_INFO& record) {
    SetCell(list, row, kColumnLevel, platform::GbkToUtf8(FieldText(record.level_name)));
    SetCell(list, row, kColumnScore, std::to_string(record.score));
    SetCell(list, row, kColumnSilver, std::to_string(record.silver));
}

// Replaces the first "%s" only and inserts the value as plain text, so a percent sign in a
// player's name is not read as a format.
std::string Fill(const char* pattern, const std::string& value) {
    std::string text = pattern;
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

}  // namespace

std::string PlayerRowCell(const CColumnListCtrl& list, int row, const char* title) {
    const int column = list.FindColumn(title);
    return column >= 0 ? list.GetItemText(row, column) : std::string();
}

const char* PlayerColumnSpec(bool silver_first) {
    return silver_first ? "用户名|140|0|银子|80|0|级别|60|0|积分|60|0|旁观对象|100|0|"
                        : "用户名|140|0|级别|60|0|积分|80|0|银子|60|0|旁观对象|100|0|";
}

bool AddPlayerRow(CColumnListCtrl& list, const PLAYER_INFO& record, int image,
                  const std::string& watched) {
    // Checked before the removal below, so a refused record leaves the user's present row alone.
    if (record.user_id == 0 || record.name[0] == '\0') {
        return false;
    }
    // Comes before the count is taken, so the new row lands at the end, and keeps a user from
    // having two rows with the same id.
    RemovePlayerRow(list, record.user_id);
    const int row = list.InsertItem(list.GetItemCount(),
                                    platform::GbkToUtf8(FieldText(record.name)),
                                    record.look_on ? -1 : image);
    if (row < 0) {
        return false;
    }
    SetFigures(list, row, record);
    list.SetItemData(row, record.user_id);
    if (record.look_on) {
        SetCell(list, row, kColumnWatched, watched);
    }
    return true;
}

bool RemovePlayerRow(CColumnListCtrl& list, int32_t user_id) {
    const int row = list.FindItemByData(user_id);
    return row >= 0 && list.DeleteItem(row);
}

bool UpdatePlayerRowFigures(CColumnListCtrl& list, const PLAYER_INFO& record) {
    // Id 0 is never searched for, as no row is added under it.
    const int row = record.user_id != 0 ? list.FindItemByData(record.user_id) : -1;
    if (row < 0) {
        return false;
    }
    SetFigures(list, row, record);
    return true;
}

std::vector<int32_t> ScoreEntryUsers(const uint8_t* record, size_t size) {
    std::vector<int32_t> users;
    if (!record || size < kScoreEntriesAt) {
        return users;
    }
    const int32_t announced = WordAt(record, 0);
    // Whole entries only: 120 bytes hold (120 - 4) / 52 = 2, and the 12 bytes left over are
    // ignored. An announced count of 5 is then cut to 2.
    const size_t held = (size - kScoreEntriesAt) / kScoreEntrySize;
    // The sign is tested before the cast, since a negative count would become a huge size_t.
    const size_t n = announced <= 0 ? 0 : std::min(held, static_cast<size_t>(announced));
    for (size_t i = 0; i < n; ++i) {
        users.push_back(WordAt(record, kScoreEntriesAt + kScoreEntrySize * i + kScoreEntryUser));
    }
    return users;
}

std::vector<HandChairScore> ReadHandScores(const uint8_t* record, size_t size) {
    std::vector<HandChairScore> scores;
    // The count word ends at byte 12, so a shorter record cannot even be asked for its count.
    if (!record || size < kResultChairCount + 4) {
        return scores;
    }
    const int32_t announced = WordAt(record, kResultChairCount);
    const int count = std::clamp(announced, 0, kChairs);
    for (int i = 0; i < count; ++i) {
        const size_t c = static_cast<size_t>(i);
        // The level text is the furthest field of a chair.
        if (kResultLevelText + kResultLevelTextSize * (c + 1) > size) {
            // With 448 bytes, chairs 0 and 1 fit (their texts end at 432 and 448), while chair 2
            // would need 464 and ends the loop.
            break;
        }
        HandChairScore one;
        one.chair = i;
        one.level = WordAt(record, kResultLevel + 4 * c);
        const char* text = reinterpret_cast<const char*>(record + kResultLevelText + kResultLevelTextSize * c);
        // A text that fills all 16 bytes has no NUL, so the length is bounded by the field.
        one.level_text.assign(text, strnlen(text, kResultLevelTextSize));
        // The first word is widened before the addition, so the sum itself cannot overflow. A
        // total of 1000 and a change of -50 give 950.
        one.score = Held(int64_t{WordAt(record, kResultScoreTotal + 4 * c)} +
                         WordAt(record, kResultScoreChange + 4 * c));
        one.silver = Held(int64_t{WordAt(record, kResultSilverTotal + 4 * c)} +
                          WordAt(record, kResultSilverChange + 4 * c));
        scores.push_back(one);
    }
    return scores;
}

void ApplyHandChairScores(const std::vector<HandChairScore>& scores, PLAYER_INFO (&chairs)[8]) {
    for (const HandChairScore& one : scores) {
        // Entries may come from any caller, so the chair is checked before it is used as an index.
        // The fields not set below keep their values.
        if (one.chair < 0 || one.chair >= kChairs) {
            continue;
        }
        PLAYER_INFO& chair = chairs[one.chair];
        chair.level = one.level;
        SetFieldText(chair.level_name, one.level_text);
        chair.score = one.score;
        chair.silver = one.silver;
    }
}

void PreparePlayerMenu(CIconMenu& popup, const PlayerMenuFacts& facts) {
    popup.SetItemText(1900, facts.display_name, false);
    // Reordering comes before the texts are set: the silver item is put back empty in front of
    // 1902 and gets its text further down.
    if (facts.silver_first) {
        popup.RemoveItem(1904, MF_BYCOMMAND);
        popup.InsertItem(1902, MF_BYCOMMAND, 1904, "");
    }
    popup.SetItemText(1902, Fill("级别：%s", facts.level_cell), false);
    popup.SetItemText(1903, Fill("积分：%s分", facts.score_cell), false);
    popup.SetItemText(1904, Fill("银子：%s两", facts.silver_cell), false);
    if (facts.is_own || facts.own_looks_on || facts.is_looker) {
        popup.EnableMenuItem(1905, MF_DISABLED | MF_GRAYED);
    }
    popup.SetDefaultItem(1901);
    // Outside the mahjong level item 1906 is left just as the menu came.
    if (!facts.mahjong_level) {
        return;
    }
    if (!facts.is_looker || facts.own_looks_on) {
        popup.EnableMenuItem(1906, MF_DISABLED | MF_GRAYED);
        return;
    }
    // The text offers the opposite of the present state: a permitted looker gets the wording that
    // forbids, another the one that allows.
    popup.SetItemText(1906, Fill(facts.permitted ? "禁止%s看牌" : "允许%s看牌", facts.name_cell),
                      false);
    popup.EnableMenuItem(1906, facts.watches_own_chair ? 0 : MF_DISABLED | MF_GRAYED);
}
