// The seat panels: for each of the four view seats (0 left, 1 top, 2 right, 3 bottom = own),
// who sits there and how the seat is marked: user id, chair, gender, name, the ready and
// banker marks and the folder the player's voice is played from. The notification handlers
// mark players ready and the banker at each hand start, the table game's name plates read
// names and marks, the voice player reads the folders.
//
// Class chain CChairMapper -> CMJSeatPanel -> CMainSeatPanel; only the last is built. On the
// engine-drawn table (view kind 2, this product) a seat is redrawn by the table game's name
// plate; on the window-drawn table (view kind 1) the panels draw the names themselves into a
// 32-bit surface with the glyphs of platform/gdi, so that nothing here needs a window toolkit.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "client/app/game_data.h"
#include "client/app/table_game.h"
#include "engine/core/rect.h"
#include "platform/gdi/font.h"
#include "platform/gdi/surface.h"
#include "table/table_app.h"

class CMJGameSystem;

struct SeatRecord {
    int32_t text_y = 0;  // drawing places of the window-drawn table
    int32_t text_x = 0;
    int32_t icon_y = 0;
    int32_t icon_x = 0;
    int32_t user_id = 0;
    int32_t chair = -1;
    int32_t gender = 0;  // 0 male, 1 female
    int32_t ready = 0;   // 1 draws the name in yellow
    int32_t banker = 0;
    std::string voice_folder;  // ends in '/'
    std::string name;          // UTF-8
    std::string display;       // the name as drawn
};

class CMJSeatPanel : public CChairMapper, public ISeatPanels {
public:
    static constexpr int kSeatCount = 4;
    static constexpr uint32_t kReadyColour = 0x00ffff;  // COLORREF: yellow
    static constexpr uint32_t kNameColour = 0xffffff;
    static constexpr uint32_t kIconKey = 0xff00ff;

    explicit CMJSeatPanel(std::shared_ptr<ITableApp> app);
    ~CMJSeatPanel() override;

    // ---- ISeatPanels ----
    void SetPlayerCount(int count) override { CChairMapper::SetPlayerCount(count); }
    void SetChairValue2(int value) override { SetSeatWord2(value); }
    void SetChairValue3(int value) override { SetSeatWord3(value); }
    void SetViewKind(int kind) override { view_kind_ = kind; }
    int MarkReady(int chair) override;
    void OnHandStart() override;

    // ---- in slot order ----
    int PlaySound(int sound_id, unsigned flags) override;
    virtual CMainGameData* GetGameData();
    virtual void CreateFonts();
    virtual void DrawAllSeats(platform::Surface& dc);
    virtual void LoadBankerBitmap();
    virtual void LoadPlayers();
    virtual void ChooseVoiceFolders() = 0;
    virtual RECT GetSeatRect(int seat);
    virtual void DrawSeatName(platform::Surface& dc, int seat);
    virtual void SetAllReady(int value);
    virtual void SetAllBanker(int value);
    virtual void SetBanker(int chair, int value);
    virtual void RedrawSeat(int seat);
    virtual void RefreshHandMarks() { OnHandStart(); }

    // The table game whose name plates show the seats and whose hand areas place them; kept,
    // not owned (the wiring sets it).
    void SetGameSystem(CMJGameSystem* game) { game_ = game; }
    // The window-drawn table's off-screen picture that RedrawSeat draws into (kind 1).
    void SetSeatSurface(platform::Surface* surface) { surface_ = surface; }
    int GetViewKind() const { return view_kind_; }
    const SeatRecord& Seat(int seat) const { return seats_[seat & 3]; }
    // The voice folder of a view seat ("" outside 0..3).
    std::string VoiceFolder(int seat) const;

protected:
    int OwnChair() const override { return app_->GetChairNo(); }
    bool IsSeat(int seat) const { return seat >= 0 && seat < kSeatCount; }
    // Fonts per seat: [seat][0] height 16 normal (used), [seat][1] height 20 bold.
    platform::Font* fonts_[kSeatCount][2] = {};

    std::shared_ptr<ITableApp> app_;
    CMJGameSystem* game_ = nullptr;
    platform::Surface* surface_ = nullptr;
    int view_kind_ = 1;
    SeatRecord seats_[kSeatCount];
    platform::Surface banker_bitmap_;
};

class CMainSeatPanel : public CMJSeatPanel {
public:
    explicit CMainSeatPanel(std::shared_ptr<ITableApp> app);

    void ChooseVoiceFolders() override;
    void OnHandStart() override;
    void DrawSeatName(platform::Surface& dc, int seat) override {
        CMJSeatPanel::DrawSeatName(dc, seat);
    }

    // The voices' random source: seeded from the time when made; tests set their own seed.
    void SetRandomSeed(uint32_t seed) { random_.seed(seed); }

private:
    std::mt19937 random_;
};
