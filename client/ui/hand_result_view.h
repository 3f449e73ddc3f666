// What the hand-result dialog shows, made from the kept hand result without any widget: the
// row of each chair and the fan view of one chair.
//
// Input is bytes and a length: the hand-result record (HAND_RESULT_RECORD layout) and, for
// the fan view, the chair's result entry (RESULT_ENTRY layout) as the store found it, or
// null. Nothing is read past either length; a field outside the bytes reads as 0, or as -1
// for the chair fields (giving chair, winner, pay-all). Texts are UTF-8.
//
// Fields read: +0 end type (2 a drawn hand), +16 banker chair, +156 base silver, +288 + 4c
// score change, +320 + 4c silver change, +544 next hand's base silver, +660 + 4c won value,
// +676 giving chair (-1 self-drawn), +680 winner (-1 none), +696 pay-all player (-1 none),
// +1808 the fan names joined by '|' (a GBK field of 256 bytes); entry +12 the 32 fan values,
// +140 the multiplier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kResultChairs = 4;

// The application's chair record as the dialog shows it.
struct ResultChair {
    std::string name;
    int portrait = -1;  // index in the portrait lists, -1 none
};

struct ResultRow {
    std::string name;
    int portrait = -1;
    std::string silver;
    std::string score;
    std::string status;
};

struct FanRow {
    std::string name;
    std::string value;
};

struct FanView {
    bool show_player = false;  // icon and name of the chair shown
    std::string name;
    int portrait = -1;
    std::string summary;
    std::vector<FanRow> rows;
};

struct HandResultBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    int32_t Word(size_t offset, int32_t missing = 0) const;
    int Winner() const { return Word(680, -1); }
    int GivingChair() const { return Word(676, -1); }
    int PayAllPlayer() const { return Word(696, -1); }
    bool IsDrawnHand() const { return Word(0) == 2; }
    int NextBaseSilver() const { return Word(544); }
};

// At most 32 names, split after conversion (a GBK trail byte may be '|').
std::vector<std::string> SplitFanNames(const HandResultBytes& record);
// One row per chair 0 to 3.
std::vector<ResultRow> BuildResultRows(const HandResultBytes& record,
                                       const ResultChair (&chairs)[kResultChairs]);
// The fan view of a chair; chairs outside 0..3 have no name or portrait.
FanView BuildFanView(const HandResultBytes& record, const uint8_t* entry, size_t entry_size,
                     int chair, const ResultChair (&chairs)[kResultChairs]);
