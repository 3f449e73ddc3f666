// What the table views (the engine-drawn pane and the window-drawn view) reach of the seat
// panels and of the table game object. The table game implements both; the views are given
// them when made and skip every step whose part is null. The defaults do nothing, so an
// implementation fills in only what it has.
//
// Names in seat records are GBK bytes, as the player records hold them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class Surface;
}

// The seat panels as the table views use them.
class ITableViewSeats {
public:
    virtual ~ITableViewSeats() = default;
    // The view side of a chair (0 left, 1 top, 2 right, 3 the own seat); -1 for none.
    virtual int ChairToSide(int chair) = 0;
    // The side's name field and its size in bytes; null for a side without a seat record.
    virtual char* SeatNameField(int side, size_t* size) = 0;
    virtual void RedrawSeat(int side) = 0;
    // The table's players from the application's chair records.
    virtual void LoadPlayers() = 0;
    // The banker's marker picture "MJ_ZHUANG" from the skin library.
    virtual void LoadBankerMarker() {}
    // Window-drawn view: every name plate into the back buffer.
    virtual void DrawAllSeats(platform::Surface& dc) { (void)dc; }
    // Window-drawn view: the banker and ready marks cleared after a hand; the hand start
    // marked again after a restore.
    virtual void ClearHandMarks() {}
    virtual void MarkHandStart() {}
};

// The table game object as the table views use it.
class ITableViewGame {
public:
    virtual ~ITableViewGame() = default;

    // Both views ---------------------------------------------------------------------------
    // After a hand result: prepare the next hand.
    virtual void PrepareNextHand() {}
    // The pane's table skin step.
    virtual void LoadTableSkin() {}
    // The view goes.
    virtual void OnTableViewDestroy() {}
    // Lays out the tool bar (engine-drawn view).
    virtual void LayoutToolBar() {}

    // Window-drawn view ---------------------------------------------------------------------
    // The whole table into the back buffer of width x height.
    virtual void PaintTable(platform::Surface& dc, int width, int height) {
        (void)dc;
        (void)width;
        (void)height;
    }
    // Mouse operations; those with a result give the view's cursor state (0 arrow, 1 hand,
    // 2 four-way arrow).
    virtual int OnTableMouseMove(int flags, int x, int y) {
        (void)flags;
        (void)x;
        (void)y;
        return 0;
    }
    virtual void OnTableLButtonDown(int flags, int x, int y) {
        (void)flags;
        (void)x;
        (void)y;
    }
    virtual int OnTableRButtonDown(int flags, int x, int y) {
        (void)flags;
        (void)x;
        (void)y;
        return 0;
    }
    virtual int OnTableRButtonUp(int flags, int x, int y) {
        (void)flags;
        (void)x;
        (void)y;
        return 0;
    }
    // Nonzero while a claim waits for the other players.
    virtual int GetPendingClaim() { return 0; }
    // Every timer of the window-drawn view.
    virtual void OnTableTimer(uintptr_t id) { (void)id; }
    virtual void OnStartButton() {}
    virtual void OnPung() {}
    virtual void OnKong() {}
    virtual void OnChow() {}
    virtual void OnWin() {}
    virtual void OnPass() {}
    // The five extra claim blocks (none in this game).
    virtual int HasExtraBlock(int index) {
        (void)index;
        return 0;
    }
    virtual void OnExtraBlock(int index) { (void)index; }
    // Places and sizes the claim buttons for a view of width x height.
    virtual void PlaceClaimButtons(int width, int height) {
        (void)width;
        (void)height;
    }
    virtual void HideClaimButtons() {}
    virtual void LoadExtraResources() {}
    virtual void ResetTable() {}
    virtual void RestoreTable() {}
    // The base layer's skin bitmaps and table resources.
    virtual void InitBase() {}
    // Whether the watched player's hand is already shown face up.
    virtual int IsWatchedHandShown() { return 0; }
};
