// The player list's rows and menu texts, apart from the pane: what goes into the column list
// for a player record, which rows a score update and a hand result change, and the texts and
// states of the player menu (menu 130).
//
// Rows stand in arrival order (chairs first at a refresh, then whoever comes), each with the
// player's user id as item data; every change finds its row by that id, so figures always
// land on their own user's row. Records from the server are read only within their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/hall/hall_records.h"
#include "client/ui/column_list.h"

class CIconMenu;

// Room option bit 2 puts silver first.
const char* PlayerColumnSpec(bool silver_first);

// Column titles.
extern const char kColumnName[];
extern const char kColumnSilver[];
extern const char kColumnLevel[];
extern const char kColumnScore[];
extern const char kColumnWatched[];

// The row's cell under that column title; empty when the column or row is missing.
std::string PlayerRowCell(const CColumnListCtrl& list, int row, const char* title);

// Adds the row of a record: nothing (false) for user id 0 or an empty name; a row the user
// already has goes, and the new one is appended. `image` is the portrait's index (-1 none, as
// for a looker); `watched` the name of the watched player for a looker (UTF-8).
bool AddPlayerRow(CColumnListCtrl& list, const PLAYER_INFO& record, int image,
                  const std::string& watched);
// Removes the row of that user; false when there is none.
bool RemovePlayerRow(CColumnListCtrl& list, int32_t user_id);
// The record's level text, score and silver on its user's row; false when the user has none.
bool UpdatePlayerRowFigures(CColumnListCtrl& list, const PLAYER_INFO& record);

// Notification 211030: the user ids of the entries that lie wholly inside the record (the
// count at +0 may claim more), in order.
std::vector<int32_t> ScoreEntryUsers(const uint8_t* record, size_t size);

// A hand result's figures for one chair.
struct HandChairScore {
    int chair = 0;
    int32_t level = 0;
    std::string level_text;  // GBK, up to its 16-byte field's first NUL
    int32_t score = 0;       // the two score words added
    int32_t silver = 0;      // the two silver words added
};
// The chairs below the count at +8, cut to 0..8 and to the chairs the record holds. The sums
// are taken in 64 bits and held to the 32-bit range.
std::vector<HandChairScore> ReadHandScores(const uint8_t* record, size_t size);
// Writes them into the chair records.
void ApplyHandChairScores(const std::vector<HandChairScore>& scores, PLAYER_INFO (&chairs)[8]);

// What the player menu needs to know of the row it opens on.
struct PlayerMenuFacts {
    std::string display_name;  // name [second name], UTF-8
    std::string name_cell;     // the row's cells
    std::string level_cell;
    std::string score_cell;
    std::string silver_cell;
    bool silver_first = false;   // room option bit 2
    bool is_own = false;         // the row is the own user
    bool own_looks_on = false;   // the own user only looks on
    bool is_looker = false;      // the row's user looks on
    bool watches_own_chair = false;
    bool permitted = false;      // in the hand permissions
    bool mahjong_level = true;   // the menu handles 1906
};

// Builds the menu's texts and states on the pop-up of menu 130: 1900 the display name,
// 1902-1904 "级别：%s", "积分：%s分", "银子：%s两" (silver moved in front of level with bit 2),
// 1905 grey for the own row, a looker and while looking on, 1901 the default, and at the
// mahjong level 1906 "允许%s看牌" / "禁止%s看牌", enabled only for a looker watching the own
// chair.
void PreparePlayerMenu(CIconMenu& popup, const PlayerMenuFacts& facts);
