// Byte offsets of the records the table-rules chain writes, and the layouts that only the
// chain uses (the three start records and the score record). Every record is little-endian
// 32-bit ints; the writer zeroes the whole buffer first, so unlisted bytes are zero. A writer
// never writes past the size it is given.
//
// The chain's Fill* operations and size getters live in table_record_writers.cpp.
#pragma once

#include <cstdint>

namespace table_layout {

// ---- Start record of the table base (444 bytes) ----
inline constexpr int32_t kBaseStartSize = 444;
inline constexpr int32_t kStRoomValue = 0;
inline constexpr int32_t kStLevelUnit = 4;
inline constexpr int32_t kStChairCount = 8;
inline constexpr int32_t kStRuleWord = 12;
inline constexpr int32_t kStRequestLimit = 16;
// Per-chair arrays at this level have eight slots of 4 bytes, so chair i is at the offset plus 4 *
// i, and the next field starts 32 bytes later.
inline constexpr int32_t kStChairWordsP = 20;  // 8 ints
inline constexpr int32_t kStOptions = 52;      // 8 ints
inline constexpr int32_t kStAllBit2 = 84;
inline constexpr int32_t kStSilverMode = 88;
inline constexpr int32_t kStNoQuit = 92;
// Five ints end at 116, while the next field starts at 120; the word between them stays zero.
inline constexpr int32_t kStStake = 96;  // stake parameters 1..5
inline constexpr int32_t kStRoundWord = 120;
inline constexpr int32_t kStHandNumber = 124;
inline constexpr int32_t kStBanker = 128;
inline constexpr int32_t kStSides = 132;  // 8 ints
inline constexpr int32_t kStDice = 164;   // 4 ints
inline constexpr int32_t kStStatus = 180;
inline constexpr int32_t kStTurnChair = 184;
inline constexpr int32_t kStTurnTimes = 188;    // 8 ints
inline constexpr int32_t kStChairWordsQ = 220;  // 8 ints
inline constexpr int32_t kStChairWordsR = 252;  // 8 ints
inline constexpr int32_t kStChairState = 284;   // 8 ints
inline constexpr int32_t kStBaseScore = 316;
inline constexpr int32_t kStBaseSilver = 320;
inline constexpr int32_t kStEndType = 324;
inline constexpr int32_t kStChairWordsA = 328;  // 8 ints
inline constexpr int32_t kStChairWordsB = 360;  // 8 ints
inline constexpr int32_t kStRequests = 392;     // 8 ints
inline constexpr int32_t kStTurnMeasured = 424;
inline constexpr int32_t kStLastHandEndUser = 428;
// The last field ends at 436. The remaining 8 bytes up to 444 stay zero.
inline constexpr int32_t kStAnyFlag1 = 432;

// ---- Start record of the card level (5764 bytes) ----
inline constexpr int32_t kCardStartSize = 5764;
// Starts exactly at kBaseStartSize: each level's start record extends that of the level below, so
// growing one shifts the offsets of all levels above it.
inline constexpr int32_t kStCardParams = 444;  // 7 ints
inline constexpr int32_t kStCardWords = 472;   // 16 ints
inline constexpr int32_t kStDiscardSeconds = 536;
inline constexpr int32_t kStCardWordA = 540;
inline constexpr int32_t kStCardWordB = 544;
inline constexpr int32_t kStTopBid = 548;
inline constexpr int32_t kStBottomBid = 552;
inline constexpr int32_t kStDefaultStake = 556;
inline constexpr int32_t kStFirstDrawer = 560;
inline constexpr int32_t kStFirstDiscarder = 564;
inline constexpr int32_t kStReserve = 568;  // 32 ints
// 256 bytes per chair: chair 5 starts at 696 + 1280 = 1976, and the array ends at 2744, where the
// bid count begins.
inline constexpr int32_t kStHands = 696;    // 8 x 64 ints
inline constexpr int32_t kStBidCount = 2744;
// 28 bytes per bid, so the 32 slots end at 2748 + 896 = 3644.
inline constexpr int32_t kStBids = 2748;  // 32 x 7 ints
inline constexpr int32_t kStStake2 = 3644;
inline constexpr int32_t kStWallStart = 3648;
inline constexpr int32_t kStIndicatorPos = 3652;
inline constexpr int32_t kStJokerTile = 3656;
inline constexpr int32_t kStPoints = 3660;
inline constexpr int32_t kStSecondCounts = 3664;  // 8 x 64 ints
inline constexpr int32_t kStDerivedWords = 5712;  // 8 ints
// Ends at 5748, which leaves 16 zero bytes before the mahjong part.
inline constexpr int32_t kStDerivedWord = 5744;

// ---- Start record of the mahjong level (10716 bytes) ----
inline constexpr int32_t kMjStartSize = 10716;
// The order of these ints is set by the words array in CMJTable::FillStartRecord, so the two must
// be changed together.
inline constexpr int32_t kStMjWords = 5764;    // 30 ints, nClaimSeconds .. nKongDraw
inline constexpr int32_t kStPungFrom = 5884;   // int[4][4]
inline constexpr int32_t kStChowFrom = 5948;   // int[4][4]
inline constexpr int32_t kStKongFrom = 6012;   // int[4][4]
// The block ends at 10700, 16 bytes before the end of the record. Its inner offsets are the kMb
// constants, counted from here.
inline constexpr int32_t kStMeldBlock = 6076;  // 4624 bytes

// ---- Score record of the product (1680 bytes) ----
inline constexpr int32_t kScoreRecordSize = 1680;
// The 16 bytes before this are not filled by FillScoreRecord and stay zero.
inline constexpr int32_t kScLastScore = 16;
inline constexpr int32_t kScTotalScore = 32;
inline constexpr int32_t kScLastSilver = 48;
inline constexpr int32_t kScTotalSilver = 64;
// Row by chair, column by hand number: chair 2, hand 7 is at 80 + 4 * 207 = 908. The array ends
// exactly at 1680.
inline constexpr int32_t kScHistory = 80;  // 4 x 100 ints

// ---- Result sizes by level ----
inline constexpr int32_t kBaseResultSize = 560;
// Each size is also where the fields of the next level begin: 560 for kResCardRound, 580 for
// kResExposedKongs, 832 for kResHandCount.
inline constexpr int32_t kCardResultSize = 580;
inline constexpr int32_t kMjResultSize = 832;
inline constexpr int32_t kProductResultHead = 2104;
// The last field of an entry ends at 156; the other 16 bytes are zeroed by FillResultEntry.
inline constexpr int32_t kResultEntrySize = 172;

// ---- HAND_RESULT_RECORD ----
inline constexpr int32_t kResEndType = 0;
// Written by merging bits into the existing word, so the content before the call matters.
inline constexpr int32_t kResResultFlags = 4;
inline constexpr int32_t kResChairs = 8;
inline constexpr int32_t kResHandNo = 12;
inline constexpr int32_t kResBanker = 16;
inline constexpr int32_t kResSide = 20;  // 8 ints
inline constexpr int32_t kResBankerStays = 52;
// Four ints end at 72. The bytes from there to 88 have no constant and are not written by the
// result writers.
inline constexpr int32_t kResSettleUnits = 56;  // 4 ints
inline constexpr int32_t kResChairWordsA = 88;
inline constexpr int32_t kResChairWordsB = 120;
inline constexpr int32_t kResBaseScore = 152;
inline constexpr int32_t kResBaseSilver = 156;
inline constexpr int32_t kResScoreBefore = 160;
// The amounts from kResScoreBefore to kResLevel are eight-slot arrays, hence the steps of 32.
inline constexpr int32_t kResSilverBefore = 192;
inline constexpr int32_t kResFixedScore = 224;
inline constexpr int32_t kResFixedSilver = 256;
inline constexpr int32_t kResScoreDelta = 288;
inline constexpr int32_t kResSilverDelta = 320;
inline constexpr int32_t kResFee = 352;
inline constexpr int32_t kResLevel = 384;
inline constexpr int32_t kResLevelName = 416;  // 8 x 16 bytes
inline constexpr int32_t kLevelNameSize = 16;
inline constexpr int32_t kResNextBaseSilver = 544;
inline constexpr int32_t kResCardRound = 560;  // the card level's round increment
// From here on the per-chair arrays have four slots, not eight, so the steps are 16 bytes.
inline constexpr int32_t kResExposedKongs = 580;
inline constexpr int32_t kResConcealedKongs = 596;
inline constexpr int32_t kResAddedKongs = 612;
inline constexpr int32_t kResFlowerCount = 628;
inline constexpr int32_t kResWinValue = 644;
inline constexpr int32_t kResWon = 660;
inline constexpr int32_t kResGivingChair = 676;
inline constexpr int32_t kResWinner = 680;
inline constexpr int32_t kResWinTile = 684;
inline constexpr int32_t kResBankerRun = 688;
inline constexpr int32_t kResNextBanker = 692;
inline constexpr int32_t kResPayAllUser = 696;
inline constexpr int32_t kResWinnerCount = 700;
// Ends at 720; the word there has no constant, and kResEntries follows at 724.
inline constexpr int32_t kResProductZero = 704;  // 4 ints
inline constexpr int32_t kResEntries = 724;
inline constexpr int32_t kResHandCount = 832;
inline constexpr int32_t kResHands = 848;   // 4 x 32 ints
// One chair takes 4 * 28 = 112 bytes, so the melds of chair 3 start at 1360 + 336 = 1696.
inline constexpr int32_t kResMelds = 1360;  // 4 x 4 melds of 28 bytes
// The text ends at 2064, and 40 bytes lie between it and the first entry.
inline constexpr int32_t kResFanNames = 1808;
inline constexpr int32_t kFanNamesSize = 256;
// Must stay equal to kProductResultHead, because the buffer size is computed from that one and the
// entry positions from this one.
inline constexpr int32_t kResEntryBase = 2104;
// RESULT_ENTRY
inline constexpr int32_t kEnChair = 0;
inline constexpr int32_t kEnHuFlags = 4;
inline constexpr int32_t kEnHuForm = 8;
inline constexpr int32_t kEnFan = 12;  // 32 ints
// Follows the 32 fan ints: 12 + 128 = 140.
inline constexpr int32_t kEnMultiplier = 140;
inline constexpr int32_t kEnExposedKongs = 144;
inline constexpr int32_t kEnAddedKongs = 148;
// Holds four times the number of concealed kongs, unlike the two plain counts before it.
inline constexpr int32_t kEnConcealedKongs4 = 152;

// ---- MJ_MELD (28 bytes) and the meld block (4624 bytes) ----
inline constexpr int32_t kMeldSize = 28;
inline constexpr int32_t kMeldFrom = 16;
inline constexpr int32_t kMeldConcealed = 20;
inline constexpr int32_t kMeldBlockSize = 4624;
inline constexpr int32_t kMbPungs = 0;
// A list takes 4 chairs * 6 slots * 28 bytes = 672, then four counts of 4 bytes, so the next list
// begins at 688. The five meld lists repeat this step.
inline constexpr int32_t kMbPungCount = 672;
inline constexpr int32_t kMbChows = 688;
inline constexpr int32_t kMbChowCount = 1360;
inline constexpr int32_t kMbExposed = 1376;
inline constexpr int32_t kMbExposedCount = 2048;
inline constexpr int32_t kMbConcealed = 2064;
inline constexpr int32_t kMbConcealedCount = 2736;
inline constexpr int32_t kMbAdded = 2752;
inline constexpr int32_t kMbAddedCount = 3424;
// Tile lists take 4 * 36 * 4 = 576 bytes, followed by their four counts at 4016.
inline constexpr int32_t kMbDiscards = 3440;  // 4 x 36 ints
inline constexpr int32_t kMbDiscardCount = 4016;
inline constexpr int32_t kMbFlowers = 4032;  // 4 x 36 ints
inline constexpr int32_t kMbFlowerCount = 4608;
// Changing either slot number moves the offsets above, which are written out as plain numbers and
// do not follow by themselves.
inline constexpr int32_t kMbMeldSlots = 6;
inline constexpr int32_t kMbListSlots = 36;

// ---- TABLE_HEADER (196 bytes) ----
inline constexpr int32_t kHeaderSize = 196;
inline constexpr int32_t kHdHandId = 0;
inline constexpr int32_t kHdHandNo = 32;
inline constexpr int32_t kHdBaseSilver = 36;
inline constexpr int32_t kHdBaseScore = 40;
inline constexpr int32_t kHdBanker = 44;
inline constexpr int32_t kHdBankerRun = 48;
inline constexpr int32_t kHdTurnChair = 52;
inline constexpr int32_t kHdStatus = 56;
inline constexpr int32_t kHdBankerHu = 60;
inline constexpr int32_t kHdFirstDrawer = 64;
inline constexpr int32_t kHdFirstDiscarder = 68;
inline constexpr int32_t kHdDiscardSeconds = 72;
inline constexpr int32_t kHdCardParamA = 76;
inline constexpr int32_t kHdCardParamB = 80;
inline constexpr int32_t kHdSilverMode = 84;
inline constexpr int32_t kHdNoQuit = 88;
inline constexpr int32_t kHdDice = 92;
inline constexpr int32_t kHdChairFlagged = 108;
// 1 means chows are allowed, the opposite sense of the rule bit it is made from.
inline constexpr int32_t kHdChowAllowed = 112;
inline constexpr int32_t kHdRuleBit29 = 116;
inline constexpr int32_t kHdRuleBit30 = 120;
inline constexpr int32_t kHdRuleBit31 = 124;
inline constexpr int32_t kHdWallStart = 128;
inline constexpr int32_t kHdIndicatorPos = 132;
inline constexpr int32_t kHdJoker1 = 136;
inline constexpr int32_t kHdJoker2 = 140;
inline constexpr int32_t kHdIndicatorTile = 144;
inline constexpr int32_t kHdTailDrawn = 148;
inline constexpr int32_t kHdDrawPos = 152;
inline constexpr int32_t kHdClaimSeconds = 156;
// The last field ends at 164; the remaining 32 bytes of the header stay zero.
inline constexpr int32_t kHdGraceSeconds = 160;

// ---- TABLE_STATE_RECORD (6712 bytes) ----
inline constexpr int32_t kTableStateSize = 6712;
// Equals kHeaderSize, as the block follows the header directly. It ends at 4820, leaving 32 zero
// bytes before the hand counts.
inline constexpr int32_t kTsMeldBlock = 196;
inline constexpr int32_t kTsHandCount = 4852;
inline constexpr int32_t kTsOwnHand = 4868;  // 32 ints
inline constexpr int32_t kTsLastScore = 4996;
inline constexpr int32_t kTsTotalScore = 5012;
inline constexpr int32_t kTsLastSilver = 5028;
inline constexpr int32_t kTsTotalSilver = 5044;
inline constexpr int32_t kTsZeroWords = 5060;
// Same arrangement as kScHistory: 100 ints per chair, 1600 bytes in all, ending at 6676.
inline constexpr int32_t kTsScoreHistory = 5076;  // 4 x 100 ints
inline constexpr int32_t kTsChairState = 6676;
inline constexpr int32_t kTsIndicatorPos2 = 6692;

// ---- HAND_START_RECORD (952 bytes) ----
inline constexpr int32_t kHandStartSize = 952;
inline constexpr int32_t kHsHandCount = 196;
inline constexpr int32_t kHsOwnHand = 212;      // 32 ints
// 144 bytes per chair, so chair 1 starts at 484 and the array ends at 916, where the counts begin.
inline constexpr int32_t kHsFlowers = 340;      // 4 x 36 ints
inline constexpr int32_t kHsFlowerCount = 916;  // 4 ints
// Ends at 936; the last 16 bytes of the record stay zero.
inline constexpr int32_t kHsIndicatorPos2 = 932;

}  // namespace table_layout
