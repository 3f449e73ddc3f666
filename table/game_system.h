// The table game object: the whole mahjong table of the client. One object is at the same time
// the sprite engine's system object (MorvaneSystem) and the keeper of the table model, the
// scene, the sprite pools, the hand flow and the player's operations.
//
// Class chain, each level derived from the one before; only the last is ever built:
//   CMJGameSystemBase  the player count and seat words, the seat mapping, the table model's
//                      records, the clock block and the base operations the product keeps
//   CMJGameSystem      view kind 2 (the engine-drawn table): the command routing, the metrics
//                      and rectangles, the reset and the loaders of the table model
//   CMainGameSystem    the game constants, the hand-result dialog, the per-chair timer states
//                      and the aborted flag, and the notification entries
// An operation that a level above replaces is declared pure where the lower level needs it and
// built only in the version that runs. Operations of later parts of the table (the scene, the
// pools, the hands, the hand flow) are virtuals that do nothing here, each in one place.
//
// The application reaches the object through ITableGame (client/app/table_game.h); the object
// reads the application through ITableApp. The table pane attaches it to the engine and drives
// it through the engine's hooks: attach; screen, OnLoadResources; on the welcome broadcast
// OnInitGameData, OnGameStart (and OnLayout when the screen was made early); then OnTimer,
// OnGameCallback and OnLayout after each resize; OnShutdown when the pane goes.
//
// UI thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/app/table_game.h"
#include "engine/core/morvane_system.h"
#include "engine/core/rect.h"
#include "rules/table_records.h"
#include "table/geometry.h"
#include "table/table_app.h"
#include "table/table_model.h"

// The game's command codes (routed by OnGameCallback).
enum : int32_t {
    kCmdFirst = 210000,
    kCmdDiceThrown = 210002,
    kCmdDealSeat = 210003,
    kCmdDealDone = 210004,
    kCmdFlowerSeat = 210005,
    kCmdFlowersDone = 210006,
    kCmdKongReplaced = 210007,
    kCmdFlowerReplaced = 210008,
    kCmdLookerTileEnter = 210011,
    kCmdLookerTileLeave = 210012,
    kCmdOwnTileEnter = 210013,
    kCmdOwnTileLeave = 210014,
    kCmdTileClickPung = 210015,
    kCmdTileClickKong = 210016,
    kCmdTileClickChow = 210017,
    kCmdTileClickDiscard = 210018,
    kCmdTileDragStart = 210019,
    kCmdTileDragMove = 210020,
    kCmdTileDragDrop = 210021,
    kCmdStartButton = 210023,
    kCmdAskToSeeButton = 210024,
    kCmdChiButton = 210025,
    kCmdPengButton = 210026,
    kCmdGangButton = 210027,
    kCmdHuButton = 210028,
    kCmdPassButton = 210029,
    kCmdMusicButton = 210030,
    kCmdSkinButton = 210031,
    kCmdSortButton = 210032,
    kCmdAutoPlayButton = 210033,
    kCmdAutoPlayClick = 210034,
    kCmdAutoPlayRightPress = 210035,
    kCmdButtonEnter = 210036,
    kCmdScreenshotButton = 210037,
    kCmdClockStep = 210040,
    kCmdPointerLeft = 210052,
    kCmdFlyingTileArrived = 210056,
    kCmdOwnDiscardShown = 210057,
    kCmdSortFinished = 210058,
    kCmdRebindOwnHand = 210059,
    kCmdJokerMarkDone = 210060,
    kCmdQuitTable = 210062,
    kCmdWaitingFrame = 210063,
};

class CMainGameSystem;

// The hand-result dialog as the table game holds it, and what makes it (the wiring): it is
// made while the object is built and may keep a reference to it.
using ResultDialogPtr = std::unique_ptr<INotifyResultDialog>;
using ResultDialogFactory = std::function<ResultDialogPtr(CMainGameSystem& game)>;

class CMJGameSystemBase : public MorvaneSystem, public ITableGame {
public:
    // The application as the table reads it; shared with the seat panels.
    explicit CMJGameSystemBase(std::shared_ptr<ITableApp> app);
    ~CMJGameSystemBase() override;

    // ---- ITableGame: the playing flag and the three words ----
    int IsPlaying() override { return playing_; }
    void SetPlaying(int playing) { playing_ = playing; }
    // 3 or 4; anything else is refused with a log line and leaves the count as it was.
    void SetPlayerCount(int count) override;
    void SetChairValue2(int value) override { seat_word_2_ = value; }
    void SetChairValue3(int value) override { seat_word_3_ = value; }
    int GetPlayerCount() const { return player_count_; }
    int GetSeatWord2() const { return seat_word_2_; }
    int GetSeatWord3() const { return seat_word_3_; }
    int GetViewKind() const { return view_kind_; }

    // ---- seat mapping (chairs of the server, view seats of the screen) ----
    // 3 the own chair, 0 the next, 2 the previous, 1 the opposite, else -1; in that order.
    virtual int ChairToView(int chair);
    virtual int ViewToChair(int seat);
    virtual int NextChair(int chair);
    virtual int PrevChair(int chair);
    // (n + 2) mod 4, for chairs and seats alike, 0..3 also for negative n.
    virtual int Opposite(int n);
    virtual int NextSide(int seat);
    virtual int PrevSide(int seat);
    virtual void GetFlankSides(int seat, int* first, int* second);
    virtual void GetOtherSides(int seat, int* first, int* second);

    // ---- game constants (the product's values) ----
    virtual uint32_t GetRuleFlags() = 0;
    virtual int GetWallSize() = 0;
    virtual int GetFlowerSlots() = 0;
    virtual int GetHandSlots() = 0;
    virtual int GetHandSize() = 0;
    virtual int GetCentreBoxShift() = 0;
    virtual int GetCentreBoxWidth() = 0;
    virtual int GetCentreBoxHeight() = 0;

    // ---- the table model ----
    // The record of an area at a seat and slot: the wall ignores the seat, the current-discard
    // place the slot. Null outside the area (callers skip then).
    virtual MJ_TILE* GetTileRecord(int area, int seat, int slot);
    virtual int HasDrawnTile(int seat);
    virtual int IsHandKnown(int seat);
    // Tile-id rules of the table (the hand analysis keeps its own).
    virtual int TileSuit(int id);
    virtual int TileFace(int id);
    virtual int TileImageColumn(int id);
    virtual int TileOrderKey(int id);
    virtual void TileKindIds(int id, int out[4]);
    virtual int IsFlowerTile(int id);
    virtual int IsJokerTile(int id);
    virtual int IsSubstituteTile(int id);
    // 32-entry lists, -1 empty.
    virtual int CountListTiles(const int list[kTileListSize]);
    virtual int ClearTileList(int list[kTileListSize]);
    virtual void RemoveFromList(int list[kTileListSize], int id);

    // ---- base operations the product keeps ----
    virtual void ResetClockLayout();
    virtual int IsCurrentDiscardShown(int seat);
    virtual void SetCurrentDiscardsShown(int shown);
    virtual RECT GetBankerTextRect();
    virtual int ListConcealedTiles(int seat, int out[kTileListSize]);
    virtual void OtherTileCopies(int id, int out[3]);
    virtual void HideHand(int seat);
    virtual void AddFlower(int seat, int id);
    virtual int TileOrderKeyOf(int id) { return TileOrderKey(id); }
    // 229505 for a seated player; nothing calls it.
    virtual int SendIdleState();

    // ---- rectangles the base operations read (the versions that run are above) ----
    virtual RECT GetCentreRect() = 0;
    virtual RECT GetClockRect() = 0;

    TABLE_TILES& Tiles() { return tiles_; }
    MJ_CLOCK& Clock() { return clock_; }
    ITableApp& App() { return app_; }

protected:
    int OwnChair() { return app_.GetChairNo(); }
    // The kept table state of the store, null without a store.
    const TABLE_STATE_RECORD* KeptState();

    std::shared_ptr<ITableApp> app_holder_;
    ITableApp& app_;
    int player_count_ = 4;
    int seat_word_2_ = 4;
    int seat_word_3_ = 1;
    int view_kind_ = 1;
    int playing_ = 0;
    TABLE_TILES tiles_{};
    MJ_CLOCK clock_{};
};

class CMJGameSystem : public CMJGameSystemBase {
public:
    explicit CMJGameSystem(std::shared_ptr<ITableApp> app);

    // ---- engine hooks ----
    void OnLoadResources() override {}
    // The game's codes: 210039..210061 animations, 210023..210038 buttons, 210001..210009
    // the deal, 210010..210022 tiles, every other code the rest. Nonzero frees the data.
    int OnGameCallback(int32_t code, void* data, int32_t target) override;
    // Frees the dice frame lists and writes [SKIN] Default and [GAMESET] Music.
    void OnShutdown() override;
    // Camera to the bottom of the world, bars laid out, every tile bound again, full redraw.
    int OnLayout() override;

    // ---- command families (1 for a code they do not handle) ----
    virtual int OnDealEvent(int32_t code, void* data, int32_t target);
    virtual int OnTileEvent(int32_t code, void* data, int32_t target);
    virtual int OnButtonEvent(int32_t code, void* data, int32_t target);
    virtual int OnAnimationEvent(int32_t code, void* data, int32_t target);
    virtual int OnOtherEvent(int32_t code, void* data, int32_t target);

    // ---- metrics and rectangles ----
    // The metrics of the screen size (the skin's loading calls it).
    virtual void SetTileMetrics(bool small_screen);
    const TileMetrics& Metrics() const { return metrics_; }
    virtual int GetHandLength(int seat);
    virtual int GetHandDepth(int seat);
    virtual int GetLyingOffsetX(int seat);
    virtual int GetLyingOffsetY(int seat);
    RECT GetCentreRect() override;
    RECT GetClockRect() override;
    virtual RECT GetDiceRect();
    virtual RECT GetHandRect(int seat) = 0;
    virtual RECT GetCurrentDiscardRect(int seat);
    virtual RECT GetDiscardPoolRect(int seat);
    virtual RECT GetFlowerAreaRect(int seat);
    virtual RECT GetFlowerRowRect(int seat);
    virtual RECT GetWallSideRect(int side);
    virtual RECT GetWallTileRect(int position);
    virtual RECT GetIndicatorRect();
    virtual RECT GetIndicatorZoomRect();
    // The wall's segments: stacks per chair, stacks and first position per view side.
    virtual void GetWallStackCounts(int out[4]);
    virtual int GetWallSideStacks(int side);
    virtual int GetWallSideStart(int side);
    virtual int CountFlowers(int seat);
    // The world size (the pane's size) and the edge margins of the screen size.
    int WorldW() { return GetWorldWidth(); }
    int WorldH() { return GetWorldHeight(); }
    int SmallScreen() { return app_.IsSmallScreen() ? 1 : 0; }

    // ---- the table model's reset and loaders ----
    virtual void ResetTable();
    virtual void LoadOwnHandFromState();
    virtual void LoadFlowersFromState();
    virtual void LoadDiscardsFromState();
    virtual void RebuildMeldsFromState() {}

    // ---- operations of later parts of the table (nothing here) ----
    // Scene and pools.
    virtual void ClearTransientSprites() { ClearTransients(); }
    virtual void UnbindAllTiles() {}
    virtual void LayoutBars() {}
    virtual void Refresh(int kind) { (void)kind; }
    virtual void FreeDiceFrames() {}
    virtual void ClearSeatMarkers() {}
    virtual void DrawNamePlate(int seat) { (void)seat; }
    // Areas.
    virtual void LayOutWall() {}
    virtual void SetWallUsed(int used) { (void)used; }
    virtual void ResetHands() {}
    virtual void LayOutDiscardPools() {}
    virtual void ResetCurrentDiscards() {}
    virtual void LayOutFlowerRows() {}
    virtual void BindHandTiles(int seat) { (void)seat; }
    // Deal, flowers and replacements.
    virtual void OnDiceThrown() {}
    virtual void DealSeat(int seat) { (void)seat; }
    virtual void StartFlowerSequence() {}
    virtual void ShowSeatFlowers(int seat) { (void)seat; }
    virtual void AfterDeal() {}
    virtual void FinishKongReplacement(void* record) { (void)record; }
    virtual void FinishFlowerReplacement(void* record) { (void)record; }
    // Tile controls.
    virtual void OnLookerTileEnter(int32_t target) { (void)target; }
    virtual void OnLookerTileLeave(int32_t target) { (void)target; }
    virtual void RaiseOwnTile(int32_t target) { (void)target; }
    virtual void LowerOwnTile(int32_t target) { (void)target; }
    virtual void ChooseKongTile(int32_t target) { (void)target; }
    virtual void ChooseChowTile(int32_t target) { (void)target; }
    virtual void DiscardOrDeclare(int32_t target) { (void)target; }
    virtual void StartTileDrag(int32_t target) { (void)target; }
    virtual void MoveTileDrag(int32_t target) { (void)target; }
    virtual void DropTileDrag(int32_t target) { (void)target; }
    // Buttons.
    virtual void OnStartButton() {}
    virtual void OnAskToSeeButton() {}
    virtual void OnChiButton() {}
    virtual void OnPengButton() {}
    virtual void OnGangButton() {}
    virtual void OnHuButton() {}
    virtual void OnPassButton() {}
    virtual void OnMusicButton() {}
    virtual void OnSkinButton() {}
    virtual void OnSortButton() {}
    virtual void ToggleAutoPlay() {}
    virtual void OnOperationButtonEnter(int32_t target) { (void)target; }
    virtual void OnScreenshotButton() {}
    // Animations.
    virtual void Kv_Moveing(void* list) { (void)list; }
    virtual void OnFlyingTileArrived() {}
    virtual void OnOwnDiscardShown() {}
    virtual void OnSortFinished() {}
    virtual void ReleaseJokerMark(void* entry) { (void)entry; }
    virtual void NextWaitingFrame() {}

    // The dice-thrown flag (set when the throw ends, cleared at each hand start).
    int IsDiceThrown() const { return dice_thrown_; }
    void SetDiceThrown(int thrown) { dice_thrown_ = thrown; }

    // The settings OnShutdown writes (the scene keeps them).
    int GetStyleIndex() const { return style_index_; }
    void SetStyleIndex(int index) { style_index_ = index; }
    int GetMusicOn() const { return music_on_; }
    void SetMusicOn(int on) { music_on_ = on; }

protected:
    TileMetrics metrics_;
    int style_index_ = 0;
    int music_on_ = 1;
    int multi_discard_ = 0;
    int dice_thrown_ = 0;
};

class CMainGameSystem : public CMJGameSystem {
public:
    // `make_dialog` makes the hand-result dialog (template 274, no parent yet); without it
    // the object has none.
    explicit CMainGameSystem(std::shared_ptr<ITableApp> app,
                             const ResultDialogFactory& make_dialog = {});
    ~CMainGameSystem() override;

    // ---- game constants ----
    uint32_t GetRuleFlags() override { return 0xa0002209u; }
    int GetWallSize() override { return 136; }
    int GetFlowerSlots() override { return 8; }
    int GetHandSlots() override { return 18; }
    int GetHandSize() override { return 14; }
    int GetCentreBoxShift() override { return app_.IsSmallScreen() ? 10 : 30; }
    int GetCentreBoxWidth() override { return 212; }
    int GetCentreBoxHeight() override { return 120; }

    RECT GetHandRect(int seat) override;

    // ---- engine hooks of the product ----
    void OnInitGameData() override {}
    void OnGameStart() override {}
    void OnTimer(int32_t timer_id) override { (void)timer_id; }

    // ---- INotifyTableGame (the hand flow fills them) ----
    void SetChairStates(const uint8_t*, size_t) override {}
    void OnPlayerReady(int chair) override { (void)chair; }
    void OnHandStart() override {}
    void OnHandResult(const uint8_t*, size_t) override {}
    void OnWaitForSeat() override {}
    void OnLookAtHandAnswer(const uint8_t*, size_t) override {}
    void OnTileDiscarded(const uint8_t*, size_t) override {}
    void OnHandDealt(const uint8_t*, size_t) override {}
    void OnTileDrawn(const uint8_t*, size_t) override {}
    void OnClaimWindowClosed(const uint8_t*, size_t) override {}
    void OnPungAnnounced(const uint8_t*, size_t) override {}
    void OnChowAnnounced(const uint8_t*, size_t) override {}
    void OnKongAnnounced(const uint8_t*, size_t) override {}
    void OnPung(const uint8_t*, size_t) override {}
    void OnChow(const uint8_t*, size_t) override {}
    void OnKong(uint32_t, const uint8_t*, size_t) override {}
    void OnFlower(const uint8_t*, size_t) override {}
    void OnPlayerOnline(const uint8_t*, size_t) override {}
    void ShowStartButton(int show) override { (void)show; }
    void SetAborted(int aborted) override { aborted_ = aborted; }
    virtual int IsAborted() { return aborted_; }
    virtual void OnResultClosed() {}
    virtual int IsReadyIconShown(int chair) {
        (void)chair;
        return 0;
    }

    INotifyResultDialog* ResultDialog() { return result_dialog_.get(); }
    int GetChairTimerState(int chair) const {
        return chair >= 0 && chair < 4 ? chair_timer_states_[chair] : -1;
    }

protected:
    ResultDialogPtr result_dialog_;
    int chair_timer_states_[4] = {-1, -1, -1, -1};
    int wall_empty_ = 0;
    int aborted_ = 0;
    int timer30_id_ = 0;
    void* ready_icons_[4] = {};
};
