/*
 * Routes numeric table events to the methods that carry them out, and sets up, lays out and shuts
 * down the table object in three class levels. OnGameCallback picks a handler by code range, and
 * that handler's switch picks the action, taking its argument from either the data word or the
 * target. Handlers return 1, even for a code they do not know, except for two animation codes that
 * return 0. The constructors run from base to product level, so each level can rely on the fields
 * set by the one before it.
 */
#include "table/game_system.h"

#include <string>

#include "base/log.h"
#include "client/app/game_data.h"
#include "engine/core/engine_host.h"
#include "engine/render/render_plane.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/profile.h"
#include "rules/main_table.h"
#include "rules/tiles.h"

namespace {

constexpr int32_t kArrowCursor = 32512;

// A range of codes, compared as unsigned numbers as the pump's codes are.
bool InRange(int32_t code, uint32_t first, uint32_t last) {
    // A negative code turns into a large unsigned value, -1 into 4294967295, and so falls outside
    // the ranges tested here.
    const uint32_t value = static_cast<uint32_t>(code);
    return value >= first && value <= last;
}

}  // namespace

// ---- base level ----

CMJGameSystemBase::CMJGameSystemBase(std::shared_ptr<ITableApp> app)
    : app_holder_(std::move(app)), app_(*app_holder_) {}

// app_ is a plain reference to the object that app_holder_ shares, so the app lives at least as
// long as this share is held. The constructor dereferences the pointer at once, which means it
// must not be null.
CMJGameSystemBase::~CMJGameSystemBase() = default;

// Accepts 3 or 4; any other count is logged and leaves the current one in place.
void CMJGameSystemBase::SetPlayerCount(int count) {
    if (count != 3 && count != 4) {
        LogPrintf("table: player count %d refused, it stays %d", count, player_count_);
        return;
    }
    player_count_ = count;
}

// The record is reached through the app's game data on each call, and the result is null while
// there is no game data, so callers have to test it.
const TABLE_STATE_RECORD* CMJGameSystemBase::KeptState() {
    CMainGameData* data = app_.GetGameData();
    return data ? data->GetTableState() : nullptr;
}

// ---- mahjong level ----

CMJGameSystem::CMJGameSystem(std::shared_ptr<ITableApp> app)
    : CMJGameSystemBase(std::move(app)) {
    view_kind_ = 2;
    tiles_ = TABLE_TILES{};
    multi_discard_ = 0;
}

// The four ranges do not overlap and together cover 210001 to 210061 without a gap, so the order
// of the tests does not affect the result. For example, 210022 goes to the tile handler and 210023
// to the button handler. Everything outside them reaches OnOtherEvent. The handler's return value
// is passed back unchanged.
int CMJGameSystem::OnGameCallback(int32_t code, void* data, int32_t target) {
    if (InRange(code, 210039, 210061)) {
        return OnAnimationEvent(code, data, target);
    }
    if (InRange(code, 210023, 210038)) {
        return OnButtonEvent(code, data, target);
    }
    if (InRange(code, 210001, 210009)) {
        return OnDealEvent(code, data, target);
    }
    if (InRange(code, 210010, 210022)) {
        return OnTileEvent(code, data, target);
    }
    return OnOtherEvent(code, data, target);
}

int CMJGameSystem::OnDealEvent(int32_t code, void* data, int32_t) {
    // The seat of 210003 and 210005 travels in the data word itself.
    const int seat = static_cast<int>(reinterpret_cast<intptr_t>(data));
    switch (code) {
        case kCmdDiceThrown:
            OnDiceThrown();
            break;
        case kCmdDealSeat:
            DealSeat(seat);
            break;
        case kCmdDealDone:
            StartFlowerSequence();
            break;
        case kCmdFlowerSeat:
            ShowSeatFlowers(seat);
            break;
        case kCmdFlowersDone:
            AfterDeal();
            break;
        case kCmdKongReplaced:
            // Here data is handed on as a pointer; the seat computed from it above means nothing
            // for this code and is not used.
            FinishKongReplacement(data);
            break;
        case kCmdFlowerReplaced:
            FinishFlowerReplacement(data);
            break;
        default:
            break;
    }
    return 1;
}

int CMJGameSystem::OnTileEvent(int32_t code, void*, int32_t target) {
    switch (code) {
        case kCmdLookerTileEnter:
            OnLookerTileEnter(target);
            break;
        case kCmdLookerTileLeave:
            OnLookerTileLeave(target);
            break;
        case kCmdOwnTileEnter:
            RaiseOwnTile(target);
            break;
        case kCmdOwnTileLeave:
            LowerOwnTile(target);
            break;
        case kCmdTileClickPung:
            // A pung waits for the server: the click does nothing further.
            break;
        case kCmdTileClickKong:
            ChooseKongTile(target);
            break;
        case kCmdTileClickChow:
            ChooseChowTile(target);
            break;
        case kCmdTileClickDiscard:
            DiscardOrDeclare(target);
            break;
        case kCmdTileDragStart:
            StartTileDrag(target);
            break;
        case kCmdTileDragMove:
            MoveTileDrag(target);
            break;
        case kCmdTileDragDrop:
            DropTileDrag(target);
            break;
        default:
            break;
    }
    return 1;
}

int CMJGameSystem::OnButtonEvent(int32_t code, void*, int32_t target) {
    switch (code) {
        case kCmdStartButton:
            OnStartButton();
            break;
        case kCmdAskToSeeButton:
            OnAskToSeeButton();
            break;
        case kCmdChiButton:
            OnChiButton();
            break;
        case kCmdPengButton:
            OnPengButton();
            break;
        case kCmdGangButton:
            OnGangButton();
            break;
        case kCmdHuButton:
            OnHuButton();
            break;
        case kCmdPassButton:
            OnPassButton();
            break;
        case kCmdMusicButton:
            OnMusicButton();
            break;
        case kCmdSkinButton:
            OnSkinButton();
            break;
        case kCmdSortButton:
            OnSortButton();
            break;
        // Three separate codes share this one action.
        case kCmdAutoPlayButton:
        case kCmdAutoPlayClick:
        case kCmdAutoPlayRightPress:
            ToggleAutoPlay();
            break;
        case kCmdButtonEnter:
            OnOperationButtonEnter(target);
            break;
        case kCmdScreenshotButton:
            OnScreenshotButton();
            break;
        default:
            break;
    }
    return 1;
}

int CMJGameSystem::OnAnimationEvent(int32_t code, void* data, int32_t) {
    switch (code) {
        case kCmdClockStep:
            // The step list belongs to the clock hand's timed effect.
            Kv_Moveing(data);
            // Returning early with 0 sets this code and the joker mark apart from the rest, which
            // return 1. In both cases the data stays with its owner, so a new case must choose its
            // return value by who owns its data.
            return 0;
        case kCmdPointerLeft:
            GetEngineHost().setCursor(kArrowCursor);
            break;
        case kCmdFlyingTileArrived:
            OnFlyingTileArrived();
            break;
        case kCmdOwnDiscardShown:
            OnOwnDiscardShown();
            break;
        case kCmdSortFinished:
            OnSortFinished();
            break;
        case kCmdRebindOwnHand:
            // Seat 3 is the own hand, whichever chair the player has.
            BindHandTiles(3);
            break;
        case kCmdJokerMarkDone:
            // The entry is a pool entry of the table, not a block to free.
            ReleaseJokerMark(data);
            return 0;
        default:
            break;
    }
    return 1;
}

int CMJGameSystem::OnOtherEvent(int32_t code, void*, int32_t) {
    switch (code) {
        case kCmdQuitTable:
            // Nothing in the product raises it.
            tiles_.hands[3][0].nTileId = 0;
            BindHandTiles(3);
            if (platform::HWND main = app_.GetMainHwnd()) {
                platform::PostMessage(main, platform::WM_QUIT, 0, 0);
            }
            break;
        case kCmdWaitingFrame:
            NextWaitingFrame();
            break;
        default:
            break;
    }
    return 1;
}

// Stores the settings as decimal text in the game's ini file: with style_index_ 2 and music on, it
// writes Default=2 under SKIN and Music=1 under GAMESET.
void CMJGameSystem::OnShutdown() {
    FreeDiceFrames();
    const std::string ini = app_.GetGameIniPath();
    platform::WritePrivateProfileString("SKIN", "Default", std::to_string(style_index_).c_str(),
                                        ini);
    platform::WritePrivateProfileString("GAMESET", "Music",
                                        std::to_string(music_on_ ? 1 : 0).c_str(), ini);
}

int CMJGameSystem::OnLayout() {
    // The bottom of the world (the own seat) stays in view.
    ViewInfo view{};
    GetView(&view);
    // The camera is the centre of the view, so its lower edge falls on the world's end: with a
    // world height of 1000 and a half height of 300 the centre goes to 700 and the edge to 1000.
    // The horizontal position is kept.
    SetCamera(view.camera_x, view.world_height - view.half_height);
    LayoutBars();
    // Old tile bindings are dropped before the refresh, so that it does not start from those of
    // the previous layout.
    UnbindAllTiles();
    Refresh(100);
    InvalidateScreen();
    return 0;
}

// ---- product level ----

CMainGameSystem::CMainGameSystem(std::shared_ptr<ITableApp> app,
                                 const ResultDialogFactory& make_dialog)
    : CMJGameSystem(std::move(app)) {
    if (make_dialog) {
        // The factory receives this object while its constructor is still running. The two lower
        // levels are complete, but the fields assigned further down are not set yet, so the
        // factory must not read them. An empty factory leaves result_dialog_ as it was
        // initialised.
        result_dialog_ = make_dialog(*this);
    }
    // A rules table built and dropped at once: its constructor leaves the product's suit and
    // face functions in the process-wide tile callbacks.
    {
        // The variable looks unused, but only its constructor's side effect is wanted; removing it
        // would leave the callbacks unset by this class.
        CMainTable rules(-1, -1, 1, 4, 0xa0002209u, 0, 3, 136, 4, 32, 0, 38, 10, 38, nullptr, 20,
                         0x7fffffff, 2, 400, 0, 100, 10, 100, 0x1010b086u, 0x611000u,
                         CMainTable::GetTileSuit, CMainTable::GetTileFace, MJ_IsFlower,
                         MJ_IsHonour, MJ_IsJoker, MJ_SubstituteDefault);
    }
    // The starting value is -1 and not 0, so zeroing the array cannot replace this loop.
    for (int& state : chair_timer_states_) {
        state = -1;
    }
    wall_empty_ = 0;
    aborted_ = 0;
    timer30_id_ = 0;
    // The reference to the pointer is needed: without it the loop would clear copies and leave the
    // array as it was.
    for (void*& icon : ready_icons_) {
        icon = nullptr;
    }
}

CMainGameSystem::~CMainGameSystem() = default;
