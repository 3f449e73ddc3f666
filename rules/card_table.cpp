/*
 * Holds the deck as a list in wall order, where status and owner say where a card is, next to
 * per-chair counts by kind. PrepareHand shuffles, deals and fixes the joker and first discarder;
 * bids and plays then change that state until Reset empties it. List and counts describe the same
 * hands, so a change to one needs the matching change to the other: MoveCard and RemoveCards do
 * both, while SetCardStatus and SetCardOwner change the list alone.
 */
#include "rules/card_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/helpers.h"
#include "base/log.h"
#include "platform/sys/profile.h"
#include "rules/record_io.h"
#include "rules/table_record_writers.h"

using namespace table_layout;

namespace {

constexpr const char* kTestIni = "test.ini";
constexpr const char* kCardSection = "Card";
constexpr int kTotalChars = 4096;
constexpr int kTotalFields = 514;

// A whole field of decimal digits with an optional sign; nothing else.
bool ParseField(const char* text, int32_t* value) {
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    // The end test refuses "12x", where parsing stops at the x; the range test matters where long
    // has 64 bits and 3000000000 parses without an error.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Limits the sizes used as divisor or array bound: at least one card, because Deal takes positions
// modulo cardCount_, at most 32 reserve slots and 64 kinds. A reserve of 40 becomes 32 and is
// logged.
CCardTable::CCardTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit,
                       int32_t chairCount, uint32_t ruleWord, int32_t extraWord,
                       int32_t requestLimit, int32_t cardCount, int32_t copiesPerKind,
                       int32_t cardWordC, int32_t reserveCount, int32_t kindCount, int32_t suitUnit,
                       int32_t secondKindCount, const int32_t* cardTableWords,
                       int32_t discardSeconds, int32_t cardWordA, int32_t cardWordB, int32_t topBid,
                       int32_t bottomBid, int32_t defaultStake)
    : CGameTable(tableNumber, roomValue, levelUnit, chairCount, ruleWord, extraWord, requestLimit),
      cardCount_(std::max(cardCount, 1)),
      copiesPerKind_(copiesPerKind),
      cardWordC_(cardWordC),
      reserveCount_(std::clamp(reserveCount, 0, kReserveSlots)),
      kindCount_(std::clamp(kindCount, 0, kCardKinds)),
      suitUnit_(suitUnit),
      secondKindCount_(std::clamp(secondKindCount, 0, kCardKinds)),
      discardSeconds_(discardSeconds),
      cardWordA_(cardWordA),
      cardWordB_(cardWordB),
      topBid_(topBid),
      bottomBid_(bottomBid),
      defaultStake_(defaultStake) {
    if (cardCount_ != cardCount || reserveCount_ != reserveCount || kindCount_ != kindCount ||
        secondKindCount_ != secondKindCount) {
        LogPrintf("table %d: card parameters out of range (cards %d, reserve %d, kinds %d/%d)",
                  tableNumber, cardCount, reserveCount, kindCount, secondKindCount);
    }
    if (cardTableWords)
        std::copy(cardTableWords, cardTableWords + 16, cardTableWords_);
    CCardTable::Reset(1);
}

CCardTable::~CCardTable() {
    CCardTable::Reset(1);
    cards_.clear();
}

// With full at 0, firstDrawer_ and firstDiscarder_ survive, so the choices stored by EndHand can
// still be read.
void CCardTable::Reset(int32_t full) {
    CGameTable::Reset(full);
    if (full)
        firstDrawer_ = firstDiscarder_ = -1;
    cards_.clear();
    cards_.shrink_to_fit();
    memset(counts_, 0, sizeof(counts_));
    std::fill(std::begin(reserve_), std::end(reserve_), 0);
    bidCount_ = 0;
    memset(bids_, 0, sizeof(bids_));
    stakeValue_ = defaultStake_;
    wallStart_ = 0;
    indicatorPos_ = jokerTile_ = -1;
    points_ = 0;
    memset(secondCounts_, 0, sizeof(secondCounts_));
    std::fill(std::begin(derivedWords_), std::end(derivedWords_), 0);
    derivedWord_ = 0;
    lastRemovalTick_ = 0;
}

// The order matters: the deck must exist before anything reads it, Deal needs wallStart_ and
// firstDrawer_, GetJokerTile reads indicatorPos_, and ChooseFirstDiscarder returns the banker_
// drawn here.
int32_t CCardTable::PrepareHand() {
    Shuffle();
    banker_ = RandomChair();
    wallStart_ = GetWallStart();
    firstDrawer_ = ChooseFirstDrawer();
    Deal();
    indicatorPos_ = GetIndicatorPos();
    jokerTile_ = GetJokerTile();
    firstDiscarder_ = ChooseFirstDiscarder();
    return 1;
}

// Chooses the next openers first, so NextFirstDiscarder sees banker_ as it was before the base
// class ends the hand.
int32_t CCardTable::EndHand(uint8_t* result, int32_t x) {
    firstDrawer_ = NextFirstDrawer(result, x);
    firstDiscarder_ = NextFirstDiscarder(result, x);
    return CGameTable::EndHand(result, x);
}

int32_t CCardTable::GetStartRecordSize() {
    return kCardStartSize;
}
int32_t CCardTable::GetHandResultSize() {
    return kCardResultSize;
}
int32_t CCardTable::FillResultRecord(uint8_t* result, int32_t a, int32_t b) {
    return CGameTable::FillResultRecord(result, a, b);
}

// Adds the record's word to a running total, so pass each result once: a total of 3 and a record
// with 2 give 5, and the same record again gives 7. Null only reads the total.
int32_t CCardTable::GetRoundWord(const uint8_t* result, int32_t) {
    if (result) {
        const int32_t add = table_record::Get32(result + kResCardRound);
        if (add != 0)
            roundWord_ += add;
    }
    return roundWord_;
}

int32_t CCardTable::AllowsCard(int32_t) {
    return 1;
}

int32_t CCardTable::InitSidesVsBanker() {
    for (int32_t i = 0; i < chairCount_; ++i)
        side_[i] = (i == banker_) ? 0 : 1;
    return 2;
}

int32_t CCardTable::GetWallStart() {
    return 0;
}
// Integer half of the deck, 54 for 108 cards. The deal runs earlier and does not avoid this
// position, so the indicator may lie in a hand.
int32_t CCardTable::GetIndicatorPos() {
    return cardCount_ / 2;
}
int32_t CCardTable::GetJokerTile() {
    return CardAt(indicatorPos_);
}
int32_t CCardTable::ChooseFirstDrawer() {
    return RandomChair();
}
int32_t CCardTable::ChooseFirstDiscarder() {
    return banker_;
}
int32_t CCardTable::NextFirstDrawer(const uint8_t*, int32_t) {
    return RandomChair();
}
int32_t CCardTable::NextFirstDiscarder(const uint8_t*, int32_t) {
    return banker_;
}
int32_t CCardTable::IsStatus200Clear() {
    return (status_ & 0x200) ? 0 : 1;
}

// The starting chair is tested last, so it is returned when it alone still has cards; -1 means
// that nobody has any.
int32_t CCardTable::NextChairWithCards(int32_t chair) {
    if (!ValidIndex(chair))
        return -1;
    int32_t c = chair;
    for (int32_t step = 0; step < chairCount_; ++step) {
        c = NextChair(c);
        if (HandCount(c) != 0)
            return c;
    }
    return -1;
}

void CCardTable::Shuffle() {
    int32_t seed = 0;
    if (seat_[0])
        seed = seat_[0]->nWordA + 10 * seat_[0]->nWordB;
    std::vector<int32_t> ids;
    Random().Permutation(&ids, cardCount_, seed);
    // The return value can be ignored because ids holds a full order either way, the shuffled one
    // or the recorded one.
    LoadTestDeal(&ids);
    // BuildCards appends, so without this a second shuffle would double the deck.
    cards_.clear();
    BuildCards(ids);
}

void CCardTable::BuildCards(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
        cards_.push_back(CARD_RECORD{id, SuitOf(id), FaceOf(id), 0, -1, -1, 0});
    }
}

int32_t CCardTable::LoadTestDeal(std::vector<int32_t>* ids) {
    const std::string path = ConfigFolder() + kTestIni;
    if (platform::GetPrivateProfileInt(kCardSection, "Made", 0, path) != 0) {
        std::vector<char> total(kTotalChars + 1, '\0');
        platform::GetPrivateProfileString(kCardSection, "Total", "", total.data(),
                                          static_cast<uint32_t>(total.size()), path);
        std::vector<char*> fields(kTotalFields, nullptr);
        const int count = SplitFields(total.data(), fields.data(), kTotalFields, nullptr);
        // Only a whole deal replays: every id 0..n-1 exactly once.
        std::vector<int32_t> deal;
        std::vector<bool> seen(static_cast<size_t>(cardCount_), false);
        bool sound = count >= cardCount_;
        // For 3 cards "2|0|1|" passes, while "2|0|0|" fails at the third field. Fields after the
        // first cardCount_ are not looked at.
        for (int32_t i = 0; sound && i < cardCount_; ++i) {
            int32_t id = 0;
            // The range test must come before seen is indexed with id.
            sound = ParseField(fields[static_cast<size_t>(i)], &id) && id >= 0 && id < cardCount_ &&
                    !seen[static_cast<size_t>(id)];
            if (sound) {
                seen[static_cast<size_t>(id)] = true;
                deal.push_back(id);
            }
        }
        if (sound) {
            *ids = std::move(deal);
            return 1;
        }
        LogPrintf("test deal in %s is not a deal of %d cards; shuffling", path.c_str(), cardCount_);
        return 0;
    }
    std::string text;
    for (int32_t i = 0; i < cardCount_ && static_cast<size_t>(i) < ids->size(); ++i) {
        char field[16];
        snprintf(field, sizeof(field), "%d|", (*ids)[static_cast<size_t>(i)]);
        text += field;
    }
    if (!platform::WritePrivateProfileString(kCardSection, "Total", text.c_str(), path)) {
        LogPrintf("cannot record the deal in %s", path.c_str());
    }
    return 0;
}

// With "Made" set, the stored number replaces *value, and a missing key gives 0; otherwise the
// current number is written for a later replay.
int32_t CCardTable::TestValue(const char* key, int32_t* value) {
    const std::string path = ConfigFolder() + kTestIni;
    if (platform::GetPrivateProfileInt(kCardSection, "Made", 0, path) != 0) {
        *value = platform::GetPrivateProfileInt(kCardSection, key, 0, path);
        return *value;
    }
    char text[16];
    snprintf(text, sizeof(text), "%d", *value);
    platform::WritePrivateProfileString(kCardSection, key, text, path);
    return *value;
}

// Rounds down: 108 cards less 6 in reserve give 4 chairs 25 each, and the 2 left over stay in the
// wall.
int32_t CCardTable::CardsPerChair() {
    return (cardCount_ - reserveCount_) / chairCount_;
}

void CCardTable::GiveCard(int32_t position, int32_t chair) {
    if (!ValidPosition(position) || !ValidIndex(chair))
        return;
    CARD_RECORD& card = cards_[static_cast<size_t>(position)];
    card.nStatus = 1;
    card.nOwner = chair;
    const int32_t kind = KindOfCard(card);
    if (ValidKind(kind))
        ++counts_[chair][kind];
}

// Hands out one card per chair per round, beginning with firstDrawer_. Positions wrap: with 108
// cards and wallStart_ at 106 the third card comes from position 0.
void CCardTable::Deal() {
    int32_t p = wallStart_;
    const int32_t k = CardsPerChair();
    for (int32_t round = 0; round < k; ++round) {
        int32_t chair = firstDrawer_;
        for (int32_t i = 0; i < chairCount_; ++i) {
            GiveCard(p % cardCount_, chair);
            ++p;
            chair = NextChair(chair);
        }
    }
    // The reserve takes the ids right after the last dealt card. Those cards keep status 0 and no
    // owner, so no hand counts them.
    for (int32_t i = 0; i < reserveCount_; ++i) {
        reserve_[i] = CardAt(p % cardCount_);
        ++p;
    }
}

int32_t CCardTable::CheckDeck() {
    for (int32_t kind = 0; kind < kindCount_; ++kind) {
        // Skips face 0 of each suit, kinds 0, 10 and 20 with a unit of 10. A unit of 0 must not
        // reach the modulo.
        if (suitUnit_ != 0 && kind % suitUnit_ == 0)
            continue;
        int32_t held = 0;
        for (const CARD_RECORD& card : cards_) {
            if (KindOfCard(card) == kind)
                ++held;
        }
        if (held != copiesPerKind_)
            return 0;
    }
    return 1;
}

int32_t CCardTable::FindCard(int32_t id) {
    for (size_t i = 0; i < cards_.size(); ++i) {
        if (cards_[i].nId == id)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CCardTable::CardAt(int32_t position) {
    return ValidPosition(position) ? cards_[static_cast<size_t>(position)].nId : -1;
}

// Sums the counts instead of walking the list, so it is right only while status and owner changes
// are matched in counts_.
int32_t CCardTable::HandCount(int32_t chair) {
    if (!ValidIndex(chair))
        return 0;
    int32_t sum = 0;
    for (int32_t v : counts_[chair])
        sum += v;
    return sum;
}

int32_t CCardTable::IsInHandOf(int32_t chair, int32_t id) {
    if (id == -1)
        return 0;
    const int32_t p = FindCard(id);
    if (p < 0)
        return 0;
    const CARD_RECORD& card = cards_[static_cast<size_t>(p)];
    return (card.nStatus == 1 && card.nOwner == chair) ? 1 : 0;
}

int32_t CCardTable::HoldsAll64(int32_t chair, const int32_t* ids) {
    return HoldsAll(chair, ids, 64);
}

// A list without a single id gives 0, not 1. Gaps are allowed: {5, -1, 7} asks for cards 5 and 7.
int32_t CCardTable::HoldsAll(int32_t chair, const int32_t* ids, int32_t n) {
    if (!ids || n <= 0)
        return 0;
    int32_t valid = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ids[i] >= 0)
            ++valid;
    }
    // Without the duplicate test, a single held card listed twice would pass as two.
    if (valid < 1 || !HasNoDuplicates(ids, n))
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ids[i] != -1 && !IsInHandOf(chair, ids[i]))
            return 0;
    }
    return 1;
}

int32_t CCardTable::GetHandTiles(int32_t chair, int32_t* out, int32_t n) {
    if (!out || n <= 0)
        return 0;
    std::fill(out, out + n, -1);
    int32_t count = 0;
    for (const CARD_RECORD& card : cards_) {
        if (count >= n)
            break;
        if (card.nStatus == 1 && card.nOwner == chair)
            out[count++] = card.nId;
    }
    return count;
}

int32_t CCardTable::FirstCardOf(int32_t chair) {
    for (const CARD_RECORD& card : cards_) {
        if (card.nStatus == 1 && card.nOwner == chair)
            return card.nId;
    }
    return -1;
}

int32_t CCardTable::OwnerOf(int32_t id) {
    const int32_t p = FindCard(id);
    return p < 0 ? -1 : cards_[static_cast<size_t>(p)].nOwner;
}

// An unknown id needs a value of its own because -1 already means played.
int32_t CCardTable::StatusOf(int32_t id) {
    const int32_t p = FindCard(id);
    return p < 0 ? kCardStatusAbsent : cards_[static_cast<size_t>(p)].nStatus;
}

// Returns the previous status, or 0 for an unknown id, which looks the same as a wall card. Leaves
// counts_ to the caller.
int32_t CCardTable::SetCardStatus(int32_t id, int32_t status) {
    int32_t old = 0;
    for (CARD_RECORD& card : cards_) {
        if (card.nId != id)
            continue;
        old = card.nStatus;
        card.nStatus = status;
    }
    return old;
}

int32_t CCardTable::SetCardOwner(int32_t id, int32_t chair) {
    int32_t old = 0;
    for (CARD_RECORD& card : cards_) {
        if (card.nId != id)
            continue;
        old = card.nOwner;
        card.nOwner = chair;
    }
    return old;
}

int32_t CCardTable::MoveCard(int32_t id, int32_t chair) {
    const int32_t p = FindCard(id);
    if (p < 0 || !ValidIndex(chair))
        return 0;
    CARD_RECORD& card = cards_[static_cast<size_t>(p)];
    // The old owner is checked too because it indexes counts_ below.
    if (card.nStatus != 1 || card.nOwner == chair || !ValidIndex(card.nOwner))
        return 0;
    const int32_t from = card.nOwner;
    card.nOwner = chair;
    const int32_t kind = KindOfCard(card);
    if (ValidKind(kind)) {
        if (counts_[from][kind] > 0)
            --counts_[from][kind];
        ++counts_[chair][kind];
    }
    return 1;
}

// Reads 64 entries and does not ask whether chair holds the cards; HoldsAll64 can answer that
// beforehand. The owner stays set, so a played card still names its last holder.
void CCardTable::RemoveCards(int32_t chair, const int32_t* ids) {
    if (!ids)
        return;
    for (int32_t i = 0; i < 64; ++i) {
        if (ids[i] == -1)
            continue;
        SetCardStatus(ids[i], -1);
        DecCountOfCard(chair, ids[i]);
    }
    lastRemovalTick_ = Now();
}

int32_t CCardTable::DecCountOfCard(int32_t chair, int32_t id) {
    return DecCount(chair, FindCard(id));
}

int32_t CCardTable::IncCountOfCard(int32_t chair, int32_t id) {
    return IncCount(chair, FindCard(id));
}

int32_t CCardTable::DecCount(int32_t chair, int32_t position) {
    if (!ValidIndex(chair) || !ValidPosition(position))
        return 0;
    const int32_t kind = KindOfCard(cards_[static_cast<size_t>(position)]);
    if (!ValidKind(kind) || counts_[chair][kind] <= 0)
        return 0;
    --counts_[chair][kind];
    return 1;
}

int32_t CCardTable::IncCount(int32_t chair, int32_t position) {
    if (!ValidIndex(chair) || !ValidPosition(position))
        return 0;
    const int32_t kind = KindOfCard(cards_[static_cast<size_t>(position)]);
    if (!ValidKind(kind))
        return 0;
    ++counts_[chair][kind];
    return 1;
}

// Compares suit and face instead of ids, so every copy of the joker tile matches.
int32_t CCardTable::IsJokerKind(int32_t id) {
    if (jokerTile_ < 0 || id < 0)
        return 0;
    return (SuitOf(id) == SuitOf(jokerTile_) && FaceOf(id) == FaceOf(jokerTile_)) ? 1 : 0;
}

// Adds to counts without clearing it, so several lists can be summed. Suit 1 and face 3 with a
// unit of 10 go to entry 13.
int32_t CCardTable::CountCards(const int32_t* ids, int32_t n, int32_t* counts) {
    int32_t added = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ids[i] < 0)
            continue;
        const int32_t kind = SuitOf(ids[i]) * suitUnit_ + FaceOf(ids[i]);
        if (!ValidKind(kind))
            continue;
        ++counts[kind];
        ++added;
    }
    return added;
}

// Collects ids in rising kind order, taking only kinds marked nonzero. If ids 7, 2, 5 have kinds
// 8, 3, 6 and only 3 and 8 are marked, out becomes 2, 7, -1. out is cleared first, so it must not
// be the ids array.
int32_t CCardTable::GroupByKind(const int32_t* kinds, const int32_t* ids, int32_t n, int32_t* out) {
    if (n <= 0)
        return 0;
    std::fill(out, out + n, -1);
    int32_t count = 0;
    for (int32_t kind = 0; kind < kindCount_; ++kind) {
        if (kinds[kind] == 0)
            continue;
        for (int32_t i = 0; i < n && count < n; ++i) {
            if (ids[i] >= 0 && IndexOf(ids[i]) == kind)
                out[count++] = ids[i];
        }
    }
    return count;
}

int32_t CCardTable::PickCards(const int32_t* need, int32_t* out, int32_t chair) {
    std::fill(out, out + 64, -1);
    // A copy is needed because TakeCardOfKind marks what it takes: asking twice for a kind yields
    // two different cards, and the real hand is unchanged.
    std::vector<CARD_RECORD> work = cards_;
    int32_t count = 0;
    for (int32_t kind = 0; kind < kCardKinds; ++kind) {
        for (int32_t k = 0; k < need[kind] && count < 64; ++k) {
            const int32_t id = TakeCardOfKind(&work, chair, kind);
            // A shortage ends this kind only, so callers must compare the returned count with the
            // number asked for.
            if (id < 0)
                break;
            out[count++] = id;
        }
    }
    return count;
}

// Reverses the kind index: 23 with a unit of 10 is suit 2, face 3. The -2 hides the card from the
// next search, so pass a working copy.
int32_t CCardTable::TakeCardOfKind(std::vector<CARD_RECORD>* cards, int32_t chair, int32_t index) {
    if (suitUnit_ == 0)
        return -1;
    const int32_t suit = index / suitUnit_;
    const int32_t face = index % suitUnit_;
    for (CARD_RECORD& card : *cards) {
        if (card.nId >= 0 && card.nOwner == chair && card.nSuit == suit && card.nFace == face &&
            card.nStatus == 1) {
            card.nStatus = -2;
            return card.nId;
        }
    }
    return -1;
}

int32_t CCardTable::AnyCardOfKind(int32_t index) {
    if (suitUnit_ == 0)
        return -1;
    for (const CARD_RECORD& card : cards_) {
        if (card.nSuit == index / suitUnit_ && card.nFace == index % suitUnit_)
            return card.nId;
    }
    return -1;
}

int32_t CCardTable::IndexOf(int32_t id) {
    return SuitOf(id) * suitUnit_ + FaceOf(id);
}

int32_t CCardTable::CountKinds(const int32_t* values) {
    return static_cast<int32_t>(
        std::count_if(values, values + kindCount_, [](int32_t v) { return v != 0; }));
}

int32_t CCardTable::CountKinds2(const int32_t* values) {
    return static_cast<int32_t>(
        std::count_if(values, values + secondKindCount_, [](int32_t v) { return v != 0; }));
}

int32_t CCardTable::SumKinds(const int32_t* values) {
    int32_t sum = 0;
    for (int32_t i = 0; i < kindCount_; ++i)
        sum += values[i];
    return sum;
}

int32_t CCardTable::SumKinds2(const int32_t* values) {
    int32_t sum = 0;
    for (int32_t i = 0; i < secondKindCount_; ++i)
        sum += values[i];
    return sum;
}

// Returns the first nonzero value, not its index: 0, 0, 3 gives 3 and not 2.
int32_t CCardTable::FirstKind(const int32_t* values) {
    for (int32_t i = 0; i < kindCount_; ++i) {
        if (values[i] != 0)
            return values[i];
    }
    return -1;
}

int32_t CCardTable::FirstKind2(const int32_t* values) {
    for (int32_t i = 0; i < secondKindCount_; ++i) {
        if (values[i] != 0)
            return values[i];
    }
    return -1;
}

int32_t CCardTable::SuitOf(int32_t) {
    return 0;
}
// With the single suit 0 above, id 0 becomes kind 1 and kind 0 stays empty, as CheckDeck expects.
int32_t CCardTable::FaceOf(int32_t id) {
    return id + 1;
}
int32_t CCardTable::CompareCards(int32_t, int32_t) {
    return -1;
}
// Bits set in mask are ignored: 0x12 and 0x15 with mask 0x0F match, as they differ only by 0x07.
int32_t CCardTable::SameMasked(int32_t a, int32_t b, int32_t mask) {
    return ((a ^ b) & ~mask) == 0 ? 1 : 0;
}
int32_t CCardTable::AllowsPlay(int32_t, int32_t, int32_t) {
    return 1;
}
void CCardTable::SetStatus100() {
    SetStatusBits(0x100);
}

int32_t CCardTable::AdvanceToChairWithCards() {
    // One full round at most: with no cards anywhere the turn comes back where it began.
    for (int32_t step = 0; step < chairCount_; ++step) {
        // A negative turn chair counts as chair 0, so the search then begins with the chair after
        // it.
        SetTurnChair(NextChair(turnChair_ < 0 ? 0 : turnChair_));
        if (HandCount(turnChair_) != 0)
            break;
    }
    return turnChair_;
}

int32_t CCardTable::AllowsPlay2(int32_t, int32_t, int32_t) {
    return 1;
}
int32_t CCardTable::AllowsD() {
    return 1;
}

int32_t CCardTable::PointsOf(int32_t, const int32_t* ids, int32_t) {
    if (!ids)
        return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < 64; ++i) {
        if (ids[i] >= 0)
            sum += CardPoints(ids[i]);
    }
    return sum;
}

int32_t CCardTable::PlayHookA(int32_t, const int32_t*, int32_t) {
    return 0;
}

// The sum goes to points_ alone; the 0 returned is not the score.
int32_t CCardTable::AddPoints(int32_t a, const int32_t* b, int32_t c) {
    points_ += PointsOf(a, b, c);
    return 0;
}

int32_t CCardTable::PlayHookB(int32_t, const int32_t*, int32_t) {
    return 0;
}

// With the FaceOf above, id 3 is worth 5, ids 8 and 11 are worth 10 and the rest nothing.
int32_t CCardTable::CardPoints(int32_t id) {
    const int32_t face = FaceOf(id);
    if (face == 4)
        return 5;
    if (face == 9 || face == 12)
        return 10;
    return 0;
}

void CCardTable::ClearEndType(int32_t, int32_t, int32_t) {
    endType_ = 0;
}

// Records a bid and settles bank and stake once bidding is over. A bid of topBid_ or more ends it
// at once, or one of bottomBid_ or less when bit 0x200000 makes low bids win. Bit 0x100000 also
// ends it when there are as many bids as chairs.
int32_t CCardTable::Bid(const int32_t* bid, int32_t* done) {
    int32_t scratch = 0;
    if (!done)
        done = &scratch;
    *done = 0;
    if (!bid || bidCount_ >= kBidSlots)
        return 0;
    // bidCount_ rises here, so the test further down already includes this bid.
    int32_t* record = bids_[bidCount_++];
    std::fill(record, record + 7, 0);
    record[0] = bid[0];
    record[1] = bid[1];
    record[2] = bid[2];
    const bool pass = bid[1] != 0;
    const bool low = (ruleWord_ & 0x200000) != 0;
    bool finished = false;
    if (!pass && (low ? bid[2] <= bottomBid_ : bid[2] >= topBid_)) {
        stakeValue_ = bid[2];
        banker_ = bid[0];
        finished = true;
    } else if ((ruleWord_ & 0x100000) && bidCount_ >= chairCount_) {
        finished = true;
        bool any = false;
        for (int32_t i = 0; i < chairCount_; ++i) {
            const int32_t* b = bids_[i];
            if (b[1] != 0)
                continue;
            any = true;
            // Equal amounts go to the later bid. The comparison starts from stakeValue_, so with a
            // default of 1 and bids 1, 2, pass, 2 the fourth bidder becomes banker at 2; a bid
            // worse than the default wins nothing.
            if (low ? b[2] <= stakeValue_ : b[2] >= stakeValue_) {
                stakeValue_ = b[2];
                banker_ = b[0];
            }
        }
        // When everyone passes, banker_ stays as PrepareHand drew it.
        if (!any)
            stakeValue_ = defaultStake_;
    }
    if (!finished)
        SetTurnChair(NextChair(turnChair_ < 0 ? 0 : turnChair_));
    *done = finished ? 1 : 0;
    return 1;
}

// Call it after Bid reports done, since the turn and the sides both follow from the final banker_.
void CCardTable::EndBidding() {
    ClearStatusBits(0x2);
    SetTurnChair(banker_);
    InitSidesVsBanker();
}

int32_t CCardTable::AllowsE(int32_t) {
    return 1;
}

int32_t CCardTable::IsTurnOverdue(int32_t) {
    // Allows 2 seconds beyond the limit: 15 seconds give 17000 ms, and only a longer wait is
    // overdue.
    const int64_t limit = static_cast<int64_t>(discardSeconds_) * 1000 + 2000;
    return static_cast<int64_t>(Since(turnStartTick_)) > limit ? 1 : 0;
}

// Both arrays need 64 entries; the other arguments have no effect.
int32_t CCardTable::CopyCounts(int32_t, const int32_t* source, int32_t, int32_t, int32_t* target) {
    if (!source || !target)
        return 0;
    std::copy(source, source + 64, target);
    return 1;
}
