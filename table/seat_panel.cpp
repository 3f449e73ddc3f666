/*
 * Keeps a record for each view seat and draws the players' names from it. LoadPlayers rebuilds the
 * records from the application's chair records and then has the voice folders chosen. The marking
 * calls take a chair, map it to a seat and ignore a chair without one. A redraw goes either to the
 * table game's name plate or, on the window-drawn table, to DrawSeatName with the given surface.
 * The plate rectangles come from the table game's hand areas, so without a game system they are
 * empty.
 */
#include "table/seat_panel.h"

#include <chrono>
#include <vector>

#include "client/hall/hall_records.h"
#include "platform/sys/codepage.h"
#include "table/game_system.h"

namespace {

constexpr int kNameSize = 16;
constexpr int kBoldSize = 20;

// One character's advance at an em size, as the engine lays out GBK text: a double-byte
// character the em, a single byte half of it.
int Advance(int size, int bytes) {
    // The half is rounded up, so an odd em size does not squeeze single-byte characters; at 16 the
    // advance is 8.
    return bytes == 2 ? size : (size + 1) / 2;
}

// The 32-bit pixel of a COLORREF (0x00bbggrr) as blue, green, red, alpha bytes.
void Blend(uint8_t* pixel, uint32_t colour, uint8_t coverage) {
    // The array runs from the high byte down to match the pixel's order in memory: 0x00ffff
    // becomes blue 0, green 255, red 255.
    const uint8_t rgb[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour)};
    for (int i = 0; i < 3; ++i) {
        // A weighted mean of the new colour and the pixel already there: coverage 255 replaces it
        // and 0 leaves it. The fourth byte is not touched.
        pixel[i] = static_cast<uint8_t>((rgb[i] * coverage + pixel[i] * (255 - coverage)) / 255);
    }
}

}  // namespace

// ---- mahjong level ----

CMJSeatPanel::CMJSeatPanel(std::shared_ptr<ITableApp> app) : app_(std::move(app)) {
    // A virtual call from a constructor runs this class's version, so an override in a derived
    // panel would not be used here.
    CreateFonts();
}

CMJSeatPanel::~CMJSeatPanel() = default;

int CMJSeatPanel::PlaySound(int sound_id, unsigned flags) {
    return app_->PlaySound(sound_id, flags);
}

CMainGameData* CMJSeatPanel::GetGameData() {
    return app_->GetGameData();
}

void CMJSeatPanel::CreateFonts() {
    // The default face; seats 0 and 2 draw it turned (DrawSeatName), the others upright.
    for (auto& seat : fonts_) {
        seat[0] = platform::GetFont("", kNameSize, 400, false, false);
        seat[1] = platform::GetFont("", kBoldSize, 700, false, false);
    }
}

void CMJSeatPanel::LoadBankerBitmap() {
    // The skin library's "MJ_ZHUANG": this program has no skin library yet, so there is no
    // banker icon and DrawSeatName leaves its place empty.
    banker_bitmap_.Release();
}

void CMJSeatPanel::LoadPlayers() {
    const int own = OwnChair();
    auto fill = [this](int seat, int chair) {
        SeatRecord& record = seats_[seat];
        // Starting from a fresh record also drops the ready and banker marks and the voice folder.
        // A chair without a player record keeps its number but has an empty name.
        record = SeatRecord{};
        record.chair = chair;
        if (const PLAYER_INFO* player = app_->GetChairRecord(chair)) {
            record.user_id = player->user_id;
            record.gender = player->gender;
            record.name = platform::GbkFieldToUtf8(player->name, sizeof player->name);
            record.display = record.name;
        }
    };
    fill(3, own);
    fill(0, NextChair(own));
    if (GetPlayerCount() != 3) {
        // The guard keeps an unknown own chair from naming chair 1 as its opposite, since (-1 + 2)
        // % 4 is 1. With own chair 3 the result is 1.
        fill(1, own >= 0 ? (own + 2) % 4 : -1);
    } else {
        seats_[1] = SeatRecord{};
    }
    fill(2, PrevChair(own));
    // This has to come last: the choice reads the genders just loaded, and its folders would be
    // wiped by a later fill.
    ChooseVoiceFolders();
}

std::string CMJSeatPanel::VoiceFolder(int seat) const {
    return IsSeat(seat) ? seats_[seat].voice_folder : std::string();
}

void CMJSeatPanel::SetAllReady(int value) {
    for (SeatRecord& seat : seats_) {
        seat.ready = value;
    }
}

void CMJSeatPanel::SetAllBanker(int value) {
    for (SeatRecord& seat : seats_) {
        seat.banker = value;
    }
}

void CMJSeatPanel::SetBanker(int chair, int value) {
    const int seat = ChairToSide(chair);
    if (IsSeat(seat)) {
        seats_[seat].banker = value;
    }
}

// Returns the view seat that was marked, or -1 when the chair has none, in which case nothing is
// redrawn.
int CMJSeatPanel::MarkReady(int chair) {
    const int seat = ChairToSide(chair);
    if (!IsSeat(seat)) {
        return -1;
    }
    seats_[seat].ready = 1;
    RedrawSeat(seat);
    return seat;
}

void CMJSeatPanel::RedrawSeat(int seat) {
    // The top seat of a three-player table stays empty.
    if (!IsSeat(seat) || (GetPlayerCount() == 3 && seat == 1)) {
        return;
    }
    // On the engine-drawn table the name plate does the drawing, and the surface is never used
    // even if one is set.
    if (view_kind_ == 2) {
        if (game_) {
            game_->DrawNamePlate(seat);
        }
        return;
    }
    if (surface_) {
        DrawSeatName(*surface_, seat);
    }
}

void CMJSeatPanel::OnHandStart() {
    // All banker marks are cleared before one is set, so the last hand's banker does not stay
    // marked. The redraw waits until every mark is final.
    SetAllBanker(0);
    SetAllReady(1);
    if (CMainGameData* data = GetGameData()) {
        SetBanker(data->GetBankerChair(), 1);
    }
    for (int seat = 0; seat < kSeatCount; ++seat) {
        RedrawSeat(seat);
    }
}

RECT CMJSeatPanel::GetSeatRect(int seat) {
    if (!IsSeat(seat) || !game_) {
        return RECT{0, 0, 0, 0};
    }
    CMainGameData* data = GetGameData();
    const int w = data ? data->GetNamePlateWidth() : 250;
    const int h = data ? data->GetNamePlateHeight() : 24;
    const RECT area = game_->GetHandRect(seat);
    // The plate is centred along its hand area and lies against the edge that faces the table's
    // middle. For an area from 100 to 700 and a width of 250, the left edge is 100 + (600 - 250) /
    // 2 = 275.
    const int across_x = area.left + (area.right - area.left - w) / 2;
    // The side plates are turned, so the plate's width w is measured down the screen here.
    const int across_y = area.top + (area.bottom - area.top - w) / 2;
    switch (seat) {
        case 0:
            return RECT{area.right, across_y, area.right + h, across_y + w};
        case 1:
            return RECT{across_x, area.bottom, across_x + w, area.bottom + h};
        case 2:
            return RECT{area.left - h, across_y, area.left, across_y + w};
        default:
            return RECT{across_x, area.top - h, across_x + w, area.top};
    }
}

void CMJSeatPanel::DrawAllSeats(platform::Surface& dc) {
    for (int seat = 0; seat < kSeatCount; ++seat) {
        if (GetPlayerCount() == 3 && seat == 1) {
            continue;
        }
        DrawSeatName(dc, seat);
    }
}

void CMJSeatPanel::DrawSeatName(platform::Surface& dc, int seat) {
    // The pixel code below steps four bytes per pixel, so a surface of another depth is left
    // alone.
    if (!IsSeat(seat) || dc.depth() != 32) {
        return;
    }
    const RECT rect = GetSeatRect(seat);
    const SeatRecord& record = seats_[seat];
    const bool turned = seat == 0 || seat == 2;
    const int length = turned ? rect.bottom - rect.top : rect.right - rect.left;
    const int thickness = turned ? rect.right - rect.left : rect.bottom - rect.top;
    // Along the plate: the banker icon's square first, then the name centred in the rest.
    const int icon = thickness;
    const std::string text = platform::Utf8ToGbk(record.display);
    int text_length = 0;
    for (size_t i = 0; i < text.size();) {
        // A byte from 0x81 up opens a two-byte character only if another byte follows. A lone lead
        // byte at the end counts as one byte, which keeps the glyph call inside the string. The
        // drawing loop must split the text in the same way, or the centring would be off.
        const int bytes = static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
        text_length += Advance(kNameSize, bytes);
        i += bytes;
    }
    // A plate of 250 by 24 with four double-byte characters gives 24 + (250 - 24 - 64) / 2 = 105.
    // A name too long for the plate starts right after the icon's square and is not shortened.
    const int start = icon + std::max(0, (length - icon - text_length) / 2);
    const int across = std::max(0, (thickness - kNameSize) / 2);
    // A point (u along the text, v down from its top) on the surface: seat 0's text runs
    // downwards with its tops to the right, seat 2's upwards with its tops to the left.
    auto place = [&](int u, int v, int* x, int* y) {
        // The rectangle's right and bottom edges are exclusive, hence the 1 taken off where a
        // direction runs backwards from them.
        switch (seat) {
            case 0:
                *x = rect.right - 1 - v;
                *y = rect.top + u;
                break;
            case 2:
                *x = rect.left + v;
                *y = rect.bottom - 1 - u;
                break;
            default:
                *x = rect.left + u;
                *y = rect.top + v;
                break;
        }
    };
    auto plot = [&](int u, int v, uint32_t colour, uint8_t coverage) {
        int x;
        int y;
        place(u, v, &x, &y);
        // Clips to the surface, not to the plate, so an overlong name can run past the plate's end
        // but not outside the picture's memory.
        if (x >= 0 && y >= 0 && x < dc.width() && y < dc.height() && coverage) {
            Blend(dc.row(y) + x * 4, colour, coverage);
        }
    };
    const uint32_t colour = record.ready ? kReadyColour : kNameColour;
    platform::Font* font = fonts_[seat][0];
    std::vector<uint8_t> coverage(platform::kGlyphBufferBytes);
    int pen = start;
    for (size_t i = 0; i < text.size();) {
        const int bytes = static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
        const int advance = Advance(kNameSize, bytes);
        // The buffer is shared by all characters of the name, so it is cleared to keep one glyph's
        // pixels out of the next.
        std::fill(coverage.begin(), coverage.end(), 0);
        if (font && platform::DrawGlyph(font, text.data() + i, bytes, coverage.data())) {
            // Up to four rows below the em size are drawn too, for strokes that reach under it,
            // but none beyond the glyph cell.
            for (int gy = 0; gy < kNameSize + 4 && gy < platform::kGlyphCell; ++gy) {
                for (int gx = 0; gx < advance; ++gx) {
                    plot(pen + gx, across + gy, colour,
                         coverage[static_cast<size_t>(gy) * platform::kGlyphCell + gx]);
                }
            }
        }
        // The pen moves on even when no glyph was drawn, so the rest of the name keeps the places
        // that were measured above.
        pen += advance;
        i += bytes;
    }
    // The banker icon: the seat's square cell of the banker bitmap, 0xff00ff transparent.
    if (record.banker && !banker_bitmap_.empty() && banker_bitmap_.depth() == 32) {
        // The bitmap holds one square per seat side by side; with a plate 24 thick, seat 2's
        // square starts at column 48.
        const int cell_x = seat * icon;
        for (int v = 0; v < icon && v < banker_bitmap_.height(); ++v) {
            for (int u = 0; u < icon && cell_x + u < banker_bitmap_.width(); ++u) {
                const uint8_t* p = banker_bitmap_.row(v) + (cell_x + u) * 4;
                // Puts the blue-first pixel back into COLORREF order, which both the key
                // comparison and Blend expect.
                const uint32_t ref = p[2] | (p[1] << 8) | (p[0] << 16);
                if (ref != kIconKey) {
                    // Going through plot turns the icon together with the text at the side seats.
                    plot(u, v, ref, 255);
                }
            }
        }
    }
}

// ---- product level ----

CMainSeatPanel::CMainSeatPanel(std::shared_ptr<ITableApp> app)
    : CMJSeatPanel(std::move(app)),
      random_(static_cast<uint32_t>(
          std::chrono::system_clock::now().time_since_epoch().count())) {}

void CMainSeatPanel::ChooseVoiceFolders() {
    const std::string base = app_->GetExeDir() + "sound/";
    // Both counters start from the same random number, and only its parity matters. From 41, the
    // first man counts to 42 and gets "00", the second to 43 and gets "01"; a third would get "00"
    // again.
    const int start = static_cast<int>(random_() % 100);
    int men = start;
    int women = start;
    for (int chair = 0; chair < GetPlayerCount(); ++chair) {
        const int seat = ChairToSide(chair);
        if (!IsSeat(seat)) {
            continue;
        }
        std::string folder = base;
        // Two players of one gender get the two voices of it, in a random order.
        if (seats_[seat].gender == 0) {
            ++men;
            folder += men % 2 == 0 ? "00" : "01";
        } else if (seats_[seat].gender == 1) {
            ++women;
            folder += women % 2 == 0 ? "10" : "11";
        }
        seats_[seat].voice_folder = folder + "/";
    }
}

void CMainSeatPanel::OnHandStart() {
    // The dice flag is reset before the base class redraws the seats.
    if (game_) {
        game_->SetDiceThrown(0);
    }
    CMJSeatPanel::OnHandStart();
}
