/*
 * Answers questions about tile ids and tile indexes, and keeps the callback record those answers
 * are read through. The record in force is a pointer that readers load without a lock; a writer
 * finds or adds an interned record under the lock and then publishes its address. Public routines
 * load the record and pass it to the inline helpers or to the shared ones at the end, which work
 * on the caller's arrays. Taking jokers out first finds where the extra tile joins, then plans the
 * removal from the joker ids, then changes the counts.
 */
#include "rules/tiles.h"

#include <atomic>
#include <mutex>

#include "rules/tile_internal.h"

namespace {

// A compile-time constant, so g_current can point at it before any constructor runs. The
// initialisers are positional and must keep the field order of MJ_TILE_CALLBACKS.
constexpr MJ_TILE_CALLBACKS kDefaults{&MJ_IsFlower,          &MJ_IsHonour, &MJ_IsJoker,
                                      &MJ_SubstituteDefault, &MJ_GetSuit,  &MJ_GetFace};

// The record in force. Records are immutable once published and never freed, so a reader that
// loaded the pointer can use it for as long as it likes while a table on another thread
// publishes a new one. Published records are interned: there are only as many as distinct
// callback sets exist in the program, however many tables are built.
struct InternedCallbacks {
    // The address of this member is what gets published, so a node must never move or change once
    // it is linked.
    MJ_TILE_CALLBACKS callbacks;
    InternedCallbacks* next;
};
// Holds the address of kDefaults or of a record inside an interned node, never null.
constinit std::atomic<const MJ_TILE_CALLBACKS*> g_current{&kDefaults};
constinit std::mutex g_internLock;
InternedCallbacks* g_interned = nullptr;  // guarded by g_internLock

// Compares routine addresses only. Null fields must be replaced by defaults first, or a null and
// its default would count as two different sets.
bool SameCallbacks(const MJ_TILE_CALLBACKS& a, const MJ_TILE_CALLBACKS& b) {
    return a.isFlower == b.isFlower && a.isHonour == b.isHonour && a.isJoker == b.isJoker &&
           a.substitute == b.substitute && a.suit == b.suit && a.face == b.face;
}

}  // namespace

// The reference stays valid and unchanged after a later rewrite. A caller that needs consistent
// answers keeps it instead of calling again.
const MJ_TILE_CALLBACKS& MJ_GetTileCallbacks() {
    return *g_current.load(std::memory_order_acquire);
}

const MJ_TILE_CALLBACKS& MJ_DefaultTileCallbacks() {
    return kDefaults;
}

// Turns the request into a complete record, looks for an equal one already known, and adds a node
// only when there is none. Passing six nulls therefore puts kDefaults back in force.
void MJ_SetTileCallbacks(const MJ_TILE_CALLBACKS& callbacks) {
    MJ_TILE_CALLBACKS wanted = callbacks;
    if (!wanted.isFlower)
        wanted.isFlower = kDefaults.isFlower;
    if (!wanted.isHonour)
        wanted.isHonour = kDefaults.isHonour;
    if (!wanted.isJoker)
        wanted.isJoker = kDefaults.isJoker;
    if (!wanted.substitute)
        wanted.substitute = kDefaults.substitute;
    if (!wanted.suit)
        wanted.suit = kDefaults.suit;
    if (!wanted.face)
        wanted.face = kDefaults.face;

    // Held over both the search and the insertion, so two threads asking for the same new set can
    // not each add a node.
    std::lock_guard<std::mutex> guard(g_internLock);
    // Relaxed order is enough here because g_current is stored only under this lock.
    if (SameCallbacks(*g_current.load(std::memory_order_relaxed), wanted)) {
        return;
    }
    const MJ_TILE_CALLBACKS* found = nullptr;
    // The defaults are not in the interned list, so they need their own comparison.
    if (SameCallbacks(kDefaults, wanted)) {
        found = &kDefaults;
    }
    for (InternedCallbacks* p = g_interned; !found && p; p = p->next) {
        if (SameCallbacks(p->callbacks, wanted)) {
            found = &p->callbacks;
        }
    }
    if (!found) {
        // The new node links to the old head and is complete before its address is published
        // below.
        g_interned = new InternedCallbacks{wanted, g_interned};
        found = &g_interned->callbacks;
    }
    // Pairs with the acquire load in MJ_GetTileCallbacks: a reader that sees the new address also
    // sees the six fields behind it.
    g_current.store(found, std::memory_order_release);
}

// SuitOf recognises this routine by its address and then reads a table built from the same
// DefaultSuit, so a change of the suit rule belongs there. Id 40 gives 40 / 36 = 1.
int32_t MJ_GetSuit(int32_t id, MJ_RULE_FLAGS) {
    return mj::DefaultSuit(id);
}

// Id 40 gives 40 % 9 + 1 = 5, and honour id 110 gives 2 % 7 + 1 = 3.
int32_t MJ_GetFace(int32_t id, MJ_RULE_FLAGS) {
    return mj::DefaultFace(id);
}

// Follows the record in force, unlike the two default routines above. With the default codes id 40
// gives 15 and id 110 gives 33.
int32_t MJ_GetIndex(int32_t id, MJ_RULE_FLAGS rule) {
    return mj::IndexOf(MJ_GetTileCallbacks(), id, rule);
}

// There is no upper limit on the face: suit 4 with face 16 gives 56, but suit 1 with face 12 gives
// 22, which is suit 2 face 2.
int32_t MJ_MakeIndex(int32_t suit, int32_t face) {
    if (suit < 0 || face <= 0)
        return 0;
    return suit * 10 + face;
}

// Searches upwards, so the first copy of a kind is the answer: index 15 gives id 40, not 49, with
// the default codes.
int32_t MJ_IndexToTile(int32_t index, MJ_RULE_FLAGS rule) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    for (int32_t id = 0; id < 168; ++id) {
        if (mj::IndexOf(cb, id, rule) == index)
            return id;
    }
    return -1;
}

// Compares kinds, not copies: ids 4 and 13 both have index 5. Two ids that are no tile also
// compare equal under the default codes, since both give -10.
int32_t MJ_IsSameTile(int32_t a, int32_t b, MJ_RULE_FLAGS rule) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    return mj::IndexOf(cb, a, rule) == mj::IndexOf(cb, b, rule) ? 1 : 0;
}

// Adds to what counts already holds, so the caller clears the array before the first list.
int32_t MJ_CountTiles(const int32_t* ids, int32_t n, int32_t* counts, MJ_RULE_FLAGS rule) {
    return mj::CountTiles(MJ_GetTileCallbacks(), ids, n, counts, rule);
}

int32_t MJ_CopyIndexTiles(const int32_t* ids, int32_t n, int32_t index, int32_t* out, int32_t outN,
                          MJ_RULE_FLAGS rule) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    int32_t copied = 0;
    for (int32_t i = 0; i < n && copied < outN; ++i) {
        // Empty slots are dropped before the lookup, because their default index -10 would match a
        // request for -10.
        if (ids[i] >= 0 && mj::IndexOf(cb, ids[i], rule) == index) {
            out[copied++] = ids[i];
        }
    }
    return copied;
}

int32_t MJ_CopySameTiles(const int32_t* ids, int32_t n, int32_t id, int32_t* out, int32_t outN,
                         MJ_RULE_FLAGS rule) {
    return MJ_CopyIndexTiles(ids, n, MJ_GetIndex(id, rule), out, outN, rule);
}

// Tests through DefaultIsJoker and not through the record's isJoker field, so a replacement
// callback may call this routine without recursing.
int32_t MJ_IsJoker(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return mj::DefaultIsJoker(MJ_GetTileCallbacks(), index, j1, j2, rule);
}

int32_t MJ_IsJokerTile(int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    if (id < 0)
        return 0;
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    return mj::IsJokerAt(cb, mj::IndexOf(cb, id, rule), j1, j2, rule);
}

// Leaves the output of an absent joker untouched. A result of 1 does not tell which one was
// written: with j1 at -1 and j2 at 4 only *index2 is set.
int32_t MJ_GetJokerIndexes(int32_t j1, int32_t j2, MJ_RULE_FLAGS rule, int32_t* index1,
                           int32_t* index2) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    int32_t written = 0;
    if (j1 >= 0) {
        *index1 = mj::IndexOf(cb, j1, rule);
        ++written;
    }
    if (j2 >= 0) {
        *index2 = mj::IndexOf(cb, j2, rule);
        ++written;
    }
    return written;
}

// Adds joker 2's count to *count2 instead of setting it, so the caller starts it at 0. The early
// return leaves it as it was.
int32_t MJ_CountJokers(const int32_t* counts, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                       int32_t* count2) {
    if (!(rule & MJ_RULE_JOKERS) || j1 == -1)
        return 0;
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    const int32_t i1 = j1 >= 0 ? mj::IndexOf(cb, j1, rule) : 0;
    const int32_t i2 = j2 >= 0 ? mj::IndexOf(cb, j2, rule) : 0;
    if (mj::ValidIndex(i2) && count2) {
        *count2 += counts[i2];
    }
    return mj::ValidIndex(i1) ? counts[i1] : 0;
}

int32_t MJ_IsFlower(int32_t index, int32_t, int32_t, MJ_RULE_FLAGS) {
    return index / 10 > 3 ? 1 : 0;
}

// IsHonourAt answers for this routine with the range 31..37 inline, so the wind and dragon ranges
// together must keep covering exactly that.
int32_t MJ_IsHonour(int32_t index, int32_t, int32_t, MJ_RULE_FLAGS rule) {
    return MJ_IsWindIndex(index, rule) || MJ_IsDragonIndex(index, rule) ? 1 : 0;
}

int32_t MJ_IsFlowerTile(int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    return mj::IsFlowerAt(cb, mj::IndexOf(cb, id, rule), j1, j2, rule);
}

int32_t MJ_IsWindIndex(int32_t index, MJ_RULE_FLAGS) {
    return index >= 31 && index <= 34 ? index : 0;
}

int32_t MJ_IsDragonIndex(int32_t index, MJ_RULE_FLAGS) {
    return index >= 35 && index <= 37 ? index : 0;
}

int32_t MJ_GetSubstituteIndex(int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return mj::SubstituteIndex(MJ_GetTileCallbacks(), j1, j2, rule);
}

// Answers with the index itself as the true value, like the wind and dragon tests.
int32_t MJ_IsSubstituteIndex(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return index == MJ_GetSubstituteIndex(j1, j2, rule) ? index : 0;
}

int32_t MJ_IsSubstitute(int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return MJ_IsSubstituteIndex(MJ_GetIndex(id, rule), j1, j2, rule);
}

int32_t MJ_SubstituteDefault(int32_t, int32_t, MJ_RULE_FLAGS) {
    return MJ_SUBSTITUTE_DEFAULT_INDEX;
}

// The helper writes joker 2's count unconditionally, so a local takes it and the caller may pass
// null. With rule 0x1, joker id 4, two tiles at index 5 and tile id 13, the count at 5 rises to 3,
// is cleared, and 3 is returned.
int32_t MJ_RemoveJokers(int32_t* counts, int32_t id, int32_t j1, int32_t j2, int32_t* index,
                        MJ_RULE_FLAGS rule, int32_t keepJokers, int32_t* joker2Count) {
    int32_t j2Count = 0;
    const int32_t j1Count = mj::RemoveJokers(MJ_GetTileCallbacks(), counts, id, j1, j2, index, rule,
                                             keepJokers != 0, &j2Count);
    if (joker2Count)
        *joker2Count = j2Count;
    return j1Count;
}

void MJ_ClearQuad(int32_t* slot4) {
    FillMinusOne(slot4, 4);
}

void FillMinusOne(int32_t* ints, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        ints[i] = -1;
}

// Zero counts as valid because 0 is a real tile id.
int32_t CountValidInts(const int32_t* ints, int32_t n) {
    int32_t valid = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ints[i] >= 0)
            ++valid;
    }
    return valid;
}

int32_t SumInts(const int32_t* ints, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += ints[i];
    return sum;
}

// Shared helpers of the library (rules/tile_internal.h).
namespace mj {

int32_t CountTiles(const MJ_TILE_CALLBACKS& cb, const int32_t* ids, int32_t n, int32_t* counts,
                   MJ_RULE_FLAGS rule) {
    int32_t added = 0;
    // The default indexes of ids 0..151 all lie in 1..56, so this loop needs no ValidIndex test.
    if (DefaultCodes(cb)) {
        for (int32_t i = 0; i < n; ++i) {
            // As an unsigned number -1 becomes 4294967295, so one comparison rejects both negative
            // and too large ids.
            const uint32_t id = static_cast<uint32_t>(ids[i]);
            if (id < 152u) {
                ++counts[kDefaultIndex[id]];
                ++added;
            }
        }
        return added;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = ids[i];
        if (id < 0 || id > 151)
            continue;
        const int32_t index = IndexOf(cb, id, rule);
        if (!ValidIndex(index))
            continue;  // only a foreign callback can get here
        ++counts[index];
        ++added;
    }
    return added;
}

// An absent joker, or one without a face, reaches the callback as 0 and never as the default -10.
int32_t SubstituteIndex(const MJ_TILE_CALLBACKS& cb, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    const int32_t i1 = (j1 >= 0 && FaceOf(cb, j1, rule) != 0) ? IndexOf(cb, j1, rule) : 0;
    const int32_t i2 = (j2 >= 0 && FaceOf(cb, j2, rule) != 0) ? IndexOf(cb, j2, rule) : 0;
    return cb.substitute(i1, i2, rule);
}

int32_t RemoveJokers(const MJ_TILE_CALLBACKS& cb, int32_t* counts, int32_t id, int32_t j1,
                     int32_t j2, int32_t* index, MJ_RULE_FLAGS rule, bool keepJokers,
                     int32_t* joker2Count) {
    // The tile joins the counts before the jokers leave, so a joker that arrives as this tile is
    // included in the returned count.
    const int32_t tileIndex = JoiningIndex(cb, id, rule);
    if (index)
        *index = tileIndex;
    return RemoveJokersAt(counts, tileIndex, PlanJokers(cb, j1, j2, rule), rule, keepJokers,
                          joker2Count);
}

}  // namespace mj
