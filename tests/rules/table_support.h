// Test helpers for the table-rules chain: a manual clock, a scripted chance source, a private
// ini folder, tile ids by kind, a wall laid out from the hands a test wants, and a product
// table whose state a test may set up directly.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/main_table.h"
#include "rules/table_records.h"

namespace table_test {

inline constexpr uint32_t kGameRule = 0xa0002209;
inline constexpr uint32_t kGameMask = 0x1010b086;

struct ManualClock {
    uint32_t now = 1000000;
    TableTickSource Source() {
        return [this] { return now; };
    }
};

// Dice, chairs and walls in the order the test queues them; the hand id stays random.
class ScriptedRandom : public CTableRandom {
public:
    std::deque<std::pair<int32_t, int32_t>> dice;
    std::deque<int32_t> below;
    std::deque<std::vector<int32_t>> walls;

    int32_t Below(int32_t n) override {
        if (below.empty())
            return 0;
        const int32_t v = below.front();
        below.pop_front();
        return n > 0 ? v % n : 0;
    }
    void Dice(int32_t* d1, int32_t* d2, int32_t) override {
        std::pair<int32_t, int32_t> d{1, 1};
        if (!dice.empty()) {
            d = dice.front();
            dice.pop_front();
        }
        *d1 = d.first;
        *d2 = d.second;
    }
    void Permutation(std::vector<int32_t>* out, int32_t n, int32_t) override {
        if (walls.empty()) {
            for (int32_t i = 0; i < n; ++i)
                out->push_back(i);
            return;
        }
        out->insert(out->end(), walls.front().begin(), walls.front().end());
        walls.pop_front();
    }
};

// A private folder for the table's ini files, removed with the object.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/pelo_table_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
        path_ += '/';
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ + name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Tile ids by kind: characters, bamboo, dots (face 1..9, copy 0..3); honours 1 east .. 7 white.
inline int32_t M(int32_t face, int32_t copy = 0) {
    return face - 1 + 9 * copy;
}
inline int32_t S(int32_t face, int32_t copy = 0) {
    return 36 + face - 1 + 9 * copy;
}
inline int32_t P(int32_t face, int32_t copy = 0) {
    return 72 + face - 1 + 9 * copy;
}
inline int32_t H(int32_t honour, int32_t copy = 0) {
    return 108 + honour - 1 + 7 * copy;
}
inline constexpr int32_t kWhite = 114;  // the jokers of TestTable unless a test picks others

// Lays out a 136-tile wall so that a 13-tile deal of four chairs from `start`, beginning
// with `first`, gives each chair its tiles, then the head draws, the tail replacements and
// the indicator come where the table takes them. Unnamed positions get the unused ids.
class WallBuilder {
public:
    WallBuilder(int32_t start, int32_t first, int32_t indicator)
        : start_(start), first_(first), indicator_(indicator), wall_(136, -1) {}

    std::vector<std::pair<int32_t, int32_t>> DealOrder() const {
        std::vector<std::pair<int32_t, int32_t>> order;
        int32_t p = start_;
        auto next = [](int32_t c) { return (c + 3) % 4; };
        for (int pass = 0; pass < 3; ++pass) {
            int32_t chair = first_;
            for (int i = 0; i < 4; ++i) {
                for (int k = 0; k < 4; ++k)
                    order.push_back({p++ % 136, chair});
                chair = next(chair);
            }
        }
        order.push_back({p++ % 136, first_});
        order.push_back({p++ % 136, first_});
        int32_t chair = next(first_);
        for (int i = 1; i < 4; ++i) {
            order.push_back({p++ % 136, chair});
            chair = next(chair);
        }
        return order;
    }
    void Hands(const std::vector<std::vector<int32_t>>& hands) {
        std::vector<size_t> used(4, 0);
        for (const auto& [position, chair] : DealOrder()) {
            ASSERT_LT(used[chair], hands[chair].size()) << "chair " << chair;
            Put(position, hands[chair][used[chair]++]);
        }
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(used[c], hands[c].size()) << "chair " << c;
    }
    void Heads(const std::vector<int32_t>& tiles) {
        int32_t p = (start_ + 53) % 136;
        for (int32_t t : tiles)
            Put(p++ % 136, t);
    }
    void Tails(const std::vector<int32_t>& tiles) {
        for (size_t k = 0; k < tiles.size(); ++k) {
            const int32_t i = static_cast<int32_t>(k);
            const int32_t p = ((start_ + i % 2 - 2 * (i / 2) - 2) % 136 + 136) % 136;
            ASSERT_NE(p, indicator_);
            Put(p, tiles[k]);
        }
    }
    void Indicator(int32_t tile) { Put(indicator_, tile); }
    std::vector<int32_t> Build() {
        std::vector<bool> taken(152, false);
        for (int32_t t : wall_) {
            if (t >= 0)
                taken[static_cast<size_t>(t)] = true;
        }
        int32_t next = 0;
        for (int32_t& t : wall_) {
            if (t >= 0)
                continue;
            while (taken[static_cast<size_t>(next)])
                ++next;
            t = next;
            taken[static_cast<size_t>(next)] = true;
        }
        return wall_;
    }

private:
    void Put(int32_t position, int32_t tile) {
        ASSERT_EQ(wall_[static_cast<size_t>(position)], -1) << "position " << position;
        ASSERT_TRUE(std::find(wall_.begin(), wall_.end(), tile) == wall_.end()) << tile;
        wall_[static_cast<size_t>(position)] = tile;
    }

    int32_t start_;
    int32_t first_;
    int32_t indicator_;
    std::vector<int32_t> wall_;
};

inline STAKE_PARAMS ScoreStake() {
    STAKE_PARAMS p;
    p.nBaseScoreRequest = 1;
    p.nMinScore = INT32_MIN;
    p.nMaxScore = INT32_MAX;
    p.nMostStarts = 1000;
    p.nMostHands = 1000;
    return p;
}

inline std::unique_ptr<CTableUser> NewUser(int32_t id, int32_t score = 1000, int32_t silver = 0) {
    auto u = std::make_unique<CTableUser>();
    u->nUserId = id;
    u->nScore = score;
    u->nSilver = silver;
    return u;
}

inline CLAIM_REQUEST Req(int32_t chair, int32_t from, int32_t tile, std::vector<int32_t> hand = {},
                         int32_t kind = 0) {
    CLAIM_REQUEST r = MakeClaimRequest(chair, from, tile);
    for (size_t i = 0; i < hand.size() && i < 3; ++i)
        r.nHand[i] = hand[i];
    r.nKind = kind;
    return r;
}

inline CLAIM_REQUEST WinReq(int32_t chair, int32_t from, int32_t tile, int32_t mode,
                            int32_t robKind = 0) {
    CLAIM_REQUEST r = MakeClaimRequest(chair, from, tile);
    r.nHand[0] = mode;
    r.nHand[1] = robKind;
    return r;
}

// A mahjong or product table with its state open to the test. DealHands() lays the wall out as
// ids 0..135 in order and gives each chair the tiles named, so a tile's wall position is its
// id.
template <class Base>
class Opened : public Base {
public:
    template <class... Args>
    explicit Opened(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->SetTickSource(clock.Source());
        for (int32_t c = 0; c < 4; ++c) {
            this->AddUser(NewUser(100 + c));
            this->SeatUser(c, 100 + c);
        }
    }

    // Each chair holds its tiles; the banker's own turn of hand 1 begins. Head draws come from
    // `drawFrom` on; the jokers are the kind of `joker` (-1: none), whose position ends the
    // head draws.
    void DealHands(const std::vector<std::vector<int32_t>>& hands, int32_t banker = 2,
                   int32_t joker = kWhite, int32_t drawFrom = -1) {
        std::vector<int32_t> ids(136);
        for (int32_t i = 0; i < 136; ++i)
            ids[static_cast<size_t>(i)] = i;
        this->LayOutWall(ids);
        for (int32_t c = 0; c < 4 && c < static_cast<int32_t>(hands.size()); ++c) {
            for (int32_t t : hands[static_cast<size_t>(c)])
                this->GiveTileAt(this->FindCard(t), c);
        }
        this->jokerTile_ = joker;
        this->indicatorPos_ = joker;
        this->handNumber_ = 1;
        this->banker_ = banker;
        this->firstDrawer_ = this->firstDiscarder_ = banker;
        this->headDrawn_ = 53;
        if (drawFrom < 0) {
            drawFrom = 0;
            while (this->cards_[static_cast<size_t>(drawFrom)].nStatus != 0 || drawFrom == joker) {
                ++drawFrom;
            }
        }
        this->drawPos_ = drawFrom;
        this->InitSides();
        this->SetStatus(kStatusRunning | kStatusOwnTurn);
        this->SetTurnChair(banker);
    }
    // The chair discards in its own turn; the claim phase opens and the turn moves on.
    int32_t Throw(int32_t chair, int32_t tile) {
        this->SetTurnChair(chair);
        this->DrawPhase();
        if (!this->Discard(chair, tile))
            return 0;
        this->OpenClaimPhase();
        this->NextTurn();
        return 1;
    }
    std::vector<int32_t> Hand(int32_t chair) {
        int32_t out[64];
        const int32_t n = this->GetHandTiles(chair, out, 64);
        return std::vector<int32_t>(out, out + n);
    }
    ManualClock clock;

    using Base::addedKongs_;
    using Base::banker_;
    using Base::bankerRun_;
    using Base::baseScore_;
    using Base::baseSilver_;
    using Base::cards_;
    using Base::chows_;
    using Base::concealedKongs_;
    using Base::counts_;
    using Base::dice_;
    using Base::discards_;
    using Base::drawPos_;
    using Base::endType_;
    using Base::exposedKongs_;
    using Base::flowers_;
    using Base::handNumber_;
    using Base::headDrawn_;
    using Base::huDetails_;
    using Base::indicatorPos_;
    using Base::jokersDiscarded_;
    using Base::jokerTile_;
    using Base::kongDraw_;
    using Base::pungs_;
    using Base::tailDrawn_;
    using Base::wallStart_;
    using Base::winner_;
    using Base::winValue_;
};

inline constexpr uint32_t kGameMask2 = 0x611000;

class TestTable : public Opened<CMainTable> {
public:
    explicit TestTable(uint32_t rule = kGameRule, uint32_t mask = kGameMask,
                       int32_t tableNumber = -1)
        : Opened<CMainTable>(tableNumber, -1, 1, 4, rule, 0, 3, 136, 4, 32, 0, 38, 10, 38, nullptr,
                             20, 0x7fffffff, 2, 400, 0, 100, 10, 100, mask, kGameMask2,
                             static_cast<MJ_SuitFn>(CMainTable::GetTileSuit),
                             static_cast<MJ_SuitFn>(CMainTable::GetTileFace), MJ_IsFlower,
                             MJ_IsHonour, MJ_IsJoker, MJ_SubstituteDefault) {}

    void DealHands(const std::vector<std::vector<int32_t>>& hands, int32_t banker = 2,
                   int32_t joker = kWhite, int32_t drawFrom = -1) {
        Opened<CMainTable>::DealHands(hands, banker, joker, drawFrom);
        endMarker_ = joker;
    }

    using CMainTable::chowMade_;
    using CMainTable::endMarker_;
    using CMainTable::jokerPung_;
    using CMainTable::jokersHeld_;
    using CMainTable::payAll_;
    using CMainTable::payAllChair_;
};

// The mahjong level alone, with the product's tile callbacks.
class TestMJ : public Opened<CMJTable> {
public:
    explicit TestMJ(uint32_t rule = kGameRule, uint32_t mask = kGameMask)
        : Opened<CMJTable>(-1, -1, 1, 4, rule, 0, 3, 136, 4, 32, 0, 38, 10, 38, nullptr, 20,
                           0x7fffffff, 2, 400, 0, 100, 10, 100, mask, kGameMask2,
                           static_cast<MJ_SuitFn>(CMainTable::GetTileSuit),
                           static_cast<MJ_SuitFn>(CMainTable::GetTileFace), MJ_IsFlower,
                           MJ_IsHonour, MJ_IsJoker, MJ_SubstituteDefault) {}
};

}  // namespace table_test
