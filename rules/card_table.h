// CCardTable: the second level of the table-rules chain. It adds a deck of numbered cards to
// the table: the card list (wall order), a shuffle (random, or replayed from "test.ini"), the
// deal round the chairs, per-chair counts by card kind, moves of cards between the wall, the
// hands and the played state, a bidding round for the bank, card points and its start record.
//
// Kind index = suit * suit unit + face. Count arrays have 64 entries; an index outside 0..63
// is never counted.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/game_table.h"

// One card of the list.
struct CARD_RECORD {
    int32_t nId;      // the tile id in mahjong
    int32_t nSuit;    // SuitOf
    int32_t nFace;    // FaceOf
    int32_t nStatus;  // 0 wall, 1 hand, -1 played, -2 taken in a working copy; melds above
    int32_t nOwner;   // chair, -1 none
    int32_t nSpare1;  // -1
    int32_t nSpare2;  // 0
};

inline constexpr int32_t kCardKinds = 64;
inline constexpr int32_t kReserveSlots = 32;
inline constexpr int32_t kBidSlots = 32;
inline constexpr int32_t kCardStatusAbsent = -999999;

class CCardTable : public CGameTable {
public:
    CCardTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit, int32_t chairCount,
               uint32_t ruleWord, int32_t extraWord, int32_t requestLimit, int32_t cardCount,
               int32_t copiesPerKind, int32_t cardWordC, int32_t reserveCount, int32_t kindCount,
               int32_t suitUnit, int32_t secondKindCount, const int32_t* cardTableWords,
               int32_t discardSeconds, int32_t cardWordA, int32_t cardWordB, int32_t topBid,
               int32_t bottomBid, int32_t defaultStake);
    ~CCardTable() override;

    // ---- Base operations answered here ----
    void Reset(int32_t full) override;
    int32_t PrepareHand() override;
    int32_t EndHand(uint8_t* result, int32_t x) override;
    int32_t GetStartRecordSize() override;
    void FillStartRecord(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) override;
    int32_t GetHandResultSize() override;
    int32_t FillResultRecord(uint8_t* result, int32_t a, int32_t b) override;
    int32_t GetRoundWord(const uint8_t* result, int32_t x) override;

    // ---- Operations of this level, in slot order ----
    virtual int32_t AllowsCard(int32_t x);
    virtual int32_t InitSidesVsBanker();
    virtual int32_t GetWallStart();
    virtual int32_t GetIndicatorPos();
    virtual int32_t GetJokerTile();
    virtual int32_t ChooseFirstDrawer();
    virtual int32_t ChooseFirstDiscarder();
    virtual int32_t NextFirstDrawer(const uint8_t* result, int32_t x);
    virtual int32_t NextFirstDiscarder(const uint8_t* result, int32_t x);
    virtual int32_t IsStatus200Clear();
    virtual int32_t NextChairWithCards(int32_t chair);
    virtual void Shuffle();
    virtual void BuildCards(const std::vector<int32_t>& ids);
    // Replays the recorded deal into ids when "Made" is set and the record is sound (1);
    // otherwise records ids as "Total" (0). A bad record is logged and ids stay as they are.
    virtual int32_t LoadTestDeal(std::vector<int32_t>* ids);
    virtual int32_t TestValue(const char* key, int32_t* value);
    virtual int32_t CardsPerChair();
    virtual void Deal();
    virtual int32_t CheckDeck();
    virtual int32_t FindCard(int32_t id);
    virtual int32_t CardAt(int32_t position);
    virtual int32_t HandCount(int32_t chair);
    virtual int32_t IsInHandOf(int32_t chair, int32_t id);
    virtual int32_t HoldsAll64(int32_t chair, const int32_t* ids);
    virtual int32_t HoldsAll(int32_t chair, const int32_t* ids, int32_t n);
    virtual int32_t GetHandTiles(int32_t chair, int32_t* out, int32_t n);
    virtual int32_t FirstCardOf(int32_t chair);
    virtual int32_t OwnerOf(int32_t id);
    virtual int32_t StatusOf(int32_t id);
    virtual int32_t SetCardStatus(int32_t id, int32_t status);
    virtual int32_t SetCardOwner(int32_t id, int32_t chair);
    virtual int32_t MoveCard(int32_t id, int32_t chair);
    virtual void RemoveCards(int32_t chair, const int32_t* ids);  // 64 ids
    virtual int32_t DecCountOfCard(int32_t chair, int32_t id);
    virtual int32_t IncCountOfCard(int32_t chair, int32_t id);
    virtual int32_t DecCount(int32_t chair, int32_t position);
    virtual int32_t IncCount(int32_t chair, int32_t position);
    virtual int32_t IsJokerKind(int32_t id);
    virtual int32_t CountCards(const int32_t* ids, int32_t n, int32_t* counts);
    virtual int32_t GroupByKind(const int32_t* kinds, const int32_t* ids, int32_t n, int32_t* out);
    virtual int32_t PickCards(const int32_t* need, int32_t* out, int32_t chair);
    virtual int32_t TakeCardOfKind(std::vector<CARD_RECORD>* cards, int32_t chair, int32_t index);
    virtual int32_t AnyCardOfKind(int32_t index);
    virtual int32_t IndexOf(int32_t id);
    virtual int32_t CountKinds(const int32_t* values);
    virtual int32_t CountKinds2(const int32_t* values);
    virtual int32_t SumKinds(const int32_t* values);
    virtual int32_t SumKinds2(const int32_t* values);
    virtual int32_t FirstKind(const int32_t* values);
    virtual int32_t FirstKind2(const int32_t* values);
    virtual int32_t SuitOf(int32_t id);
    virtual int32_t FaceOf(int32_t id);
    virtual int32_t CompareCards(int32_t a, int32_t b);
    virtual int32_t SameMasked(int32_t a, int32_t b, int32_t mask);
    virtual int32_t AllowsPlay(int32_t a, int32_t b, int32_t c);
    virtual void SetStatus100();
    virtual int32_t AdvanceToChairWithCards();
    virtual int32_t AllowsPlay2(int32_t a, int32_t b, int32_t c);
    virtual int32_t AllowsD();
    virtual int32_t PointsOf(int32_t x, const int32_t* ids, int32_t y);
    virtual int32_t PlayHookA(int32_t a, const int32_t* b, int32_t c);
    virtual int32_t AddPoints(int32_t a, const int32_t* b, int32_t c);
    virtual int32_t PlayHookB(int32_t a, const int32_t* b, int32_t c);
    virtual int32_t CardPoints(int32_t id);
    virtual void ClearEndType(int32_t a, int32_t b, int32_t c);
    // bid: chair, pass flag, amount. 0 (nothing recorded) once 32 bids are held.
    virtual int32_t Bid(const int32_t* bid, int32_t* done);
    virtual void EndBidding();
    virtual int32_t AllowsE(int32_t x);
    virtual int32_t IsTurnOverdue(int32_t x);
    virtual int32_t CopyCounts(int32_t x, const int32_t* source, int32_t y, int32_t z,
                               int32_t* target);

    // ---- Owner access ----
    const std::vector<CARD_RECORD>& Cards() const { return cards_; }
    int32_t CardCount() const { return cardCount_; }
    int32_t WallStart() const { return wallStart_; }
    int32_t IndicatorPos() const { return indicatorPos_; }
    int32_t JokerTile() const { return jokerTile_; }
    int32_t FirstDrawer() const { return firstDrawer_; }
    int32_t FirstDiscarder() const { return firstDiscarder_; }
    int32_t Stake2() const { return stakeValue_; }
    int32_t BidCount() const { return bidCount_; }
    int32_t Points() const { return points_; }
    int32_t DiscardSeconds() const { return discardSeconds_; }
    const int32_t* Counts(int32_t chair) const {
        return ValidIndex(chair) ? counts_[chair] : nullptr;
    }
    int32_t Reserve(int32_t i) const { return (i >= 0 && i < kReserveSlots) ? reserve_[i] : -1; }
    uint32_t LastRemovalTick() const { return lastRemovalTick_; }

protected:
    bool ValidPosition(int32_t position) const {
        return position >= 0 && static_cast<size_t>(position) < cards_.size();
    }
    static bool ValidKind(int32_t index) { return index >= 0 && index < kCardKinds; }
    int32_t KindOfCard(const CARD_RECORD& card) const {
        return card.nSuit * suitUnit_ + card.nFace;
    }
    // Gives the card at a list position to a chair: status 1, owner, one more count.
    void GiveCard(int32_t position, int32_t chair);

    int32_t cardCount_;
    int32_t copiesPerKind_;
    int32_t cardWordC_;
    int32_t reserveCount_;
    int32_t kindCount_;
    int32_t suitUnit_;
    int32_t secondKindCount_;
    int32_t cardTableWords_[16] = {};
    int32_t discardSeconds_;
    int32_t cardWordA_;
    int32_t cardWordB_;
    int32_t topBid_;
    int32_t bottomBid_;
    int32_t defaultStake_;

    int32_t firstDrawer_ = -1;
    int32_t firstDiscarder_ = -1;
    std::vector<CARD_RECORD> cards_;
    int32_t counts_[kMaxChairs][kCardKinds] = {};
    int32_t reserve_[kReserveSlots] = {};
    int32_t bidCount_ = 0;
    int32_t bids_[kBidSlots][7] = {};
    int32_t stakeValue_ = 0;
    int32_t wallStart_ = 0;
    int32_t indicatorPos_ = -1;
    int32_t jokerTile_ = -1;
    int32_t points_ = 0;
    int32_t secondCounts_[kMaxChairs][kCardKinds] = {};
    int32_t derivedWords_[kMaxChairs] = {};
    uint32_t lastRemovalTick_ = 0;
    int32_t derivedWord_ = 0;
};
