// Recording receivers and fixture records for the popups, the quit-request dialog and the
// hand-result dialog; the tests and dialogs_demo share them.
#pragma once

#include <QImage>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/app/game_data.h"
#include "client/app/notify_targets.h"
#include "client/ui/hand_result_dlg.h"
#include "client/ui/quit_request_dlg.h"
#include "client/ui/toast_dlg.h"
#include "platform/msg/message_queue.h"
#include "rules/table_records.h"

namespace dialogs_test {

// The store with a table pane of a known size and a switchable no-quit mode.
class FakeStore : public CMainGameData {
public:
    // The three overrides read public fields on each call, so a test can change the pane size or
    // the mode between two steps without a new store.
    int GetTablePaneWidth() override { return pane_width; }
    int GetTablePaneHeight() override { return pane_height; }
    int IsNoQuitMode() override { return no_quit; }
    // The own chair's quit-request count word.
    int32_t& QuitCount(int chair) {
        // Reads the table state as raw bytes: the counts are 32-bit words from byte 5060 on, one
        // per chair, so chair 1 is at byte 5064. The result is a reference into the store's own
        // state, so assigning to it changes what the dialog reads. The index is not checked.
        return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(GetTableState()) + 5060)[chair];
    }

    int pane_width = 640;
    int pane_height = 480;
    int no_quit = 0;
};

class RecordingChat : public IChatLineSink {
public:
    void AddChatLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

class RecordingSender : public IQuitRequestSender {
public:
    int SendQuitRequest(const std::string& reason) override {
        reasons.push_back(reason);
        // The reason is recorded before the hook runs, so forward already finds it in reasons.
        // Without a hook the answer is 1.
        return forward ? forward(reason) : 1;
    }
    std::vector<std::string> reasons;
    std::function<int(const std::string&)> forward;
};

class FakePopupPlayers : public IPopupPlayers {
public:
    std::string PlayerName(int user_id) override {
        auto it = names.find(user_id);
        // An unknown user gets an empty name, and an unknown portrait gets id 0. find() is used
        // because operator[] would add an entry to the map.
        return it == names.end() ? std::string() : it->second;
    }
    int PortraitId(int user_id) override {
        auto it = portraits.find(user_id);
        return it == portraits.end() ? 0 : it->second;
    }
    std::string PortraitDir() override { return folder; }
    QImage LoadPortrait(const std::string& path) override {
        // The path is noted before the base class loads the picture, so loaded lists every
        // attempt, including those that give no image.
        loaded.push_back(path);
        return IPopupPlayers::LoadPortrait(path);
    }
    std::map<int, std::string> names;
    std::map<int, int> portraits;
    std::string folder;
    std::vector<std::string> loaded;
};

// Every call of the result dialog's receivers, in order, as one log.
class ResultReceivers : public IResultTableGame,
                        public IResultFrame,
                        public INotifySeatPanels,
                        public IResultPlayers {
public:
    // Makes four plain portraits whose hues are 0, 80, 160 and 240, so a picture tells which index
    // was drawn. The small list is filled from icons of the large one; the large picture must
    // therefore be added first, and index i means the same portrait in both lists.
    ResultReceivers() {
        portraits16.Create(16, 16, platform::ILC_COLORDDB, 4, 4);
        portraits32.Create(32, 32, platform::ILC_COLORDDB, 4, 4);
        for (int i = 0; i < 4; ++i) {
            QImage face(32, 32, QImage::Format_RGB32);
            face.fill(QColor::fromHsv(i * 80, 200, 220));
            portraits32.Add(face, 0xff00ff);
            portraits16.AddIcon(portraits32.ExtractIcon(i));
        }
    }
    // IResultTableGame
    void OnResultClosed() override { Log("OnResultClosed"); }
    void OnStartButton() override { Log("OnStartButton"); }
    // Questions such as this one answer from a field and leave no log line. The log holds actions
    // only, so a test can compare it without caring how often the dialog asks.
    int IsAborted() override { return aborted; }
    void ShowStartButton(int show) override { Log("ShowStartButton " + std::to_string(show)); }
    // The range check comes before the array access, so a chair of -1 reads as not ready.
    int IsReadyIconShown(int chair) override { return chair >= 0 && chair < 4 && ready[chair]; }
    // IResultFrame
    void CloseGame() override {
        // Logged before the hook runs, so the entry stands whatever on_close does.
        Log("CloseGame");
        if (on_close) {
            on_close();
        }
    }
    // INotifySeatPanels
    int MarkReady(int chair) override {
        Log("MarkReady " + std::to_string(chair));
        return 1;
    }
    void OnHandStart() override { Log("OnHandStart"); }
    // IResultPlayers
    ResultChair ChairRecord(int chair) override {
        // Needs a chair from 0 to 3, since names is indexed without a check.
        return ResultChair{names[chair], chair};
    }
    const platform::ImageList* PortraitList16() override { return &portraits16; }
    const platform::ImageList* PortraitList32() override { return &portraits32; }
    std::string WindowTitle() override { return title; }
    int IsLookOn() override { return look_on; }

    void Log(const std::string& what) {
        // The line is stored first, so an on_log hook sees the log with the current call already
        // at its end.
        log.push_back(what);
        if (on_log) {
            on_log(what);
        }
    }

    std::vector<std::string> log;
    std::function<void(const std::string&)> on_log;
    std::function<void()> on_close;
    int aborted = 0;
    int look_on = 0;
    bool ready[4] = {};
    std::string names[4] = {"东风", "南风", "西风", "北风"};
    std::string title = "一号厅 - 第12桌";
    platform::ImageList portraits16;
    platform::ImageList portraits32;
};

// A hand result as the server sends it: four chairs, banker 0, nobody won.
inline HAND_RESULT BlankResult(int entries = 4) {
    HAND_RESULT result;
    // Clears the whole record, so the code below sets only what must not be zero.
    std::memset(&result, 0, sizeof result);
    HAND_RESULT_RECORD& r = result.record;
    r.base.nChairs = 4;
    r.base.nBanker = 0;
    r.base.nBaseSilver = 100;
    r.base.nNextBaseSilver = 120;
    // -1 stands for nobody here. The zero left by memset would name chair 0 as giver or winner.
    r.mahjong.nGivingChair = -1;
    r.mahjong.nWinner = -1;
    r.mahjong.nNextBanker = 0;
    r.mahjong.nPayAllUser = -1;
    r.product.nEntries = entries;
    MJ_JoinFanNames(&r.product.szFanNames);
    // Runs over the full array, not just the used part. With 2 entries the chairs are 0, 1, 0, 0
    // and so on.
    for (int i = 0; i < RESULT_MAX_ENTRIES; ++i) {
        result.entries[i].nChair = i < entries ? i : 0;
    }
    return result;
}

// Chair 2 wins by its own draw with the fans of index 0 (base 8 points) and 3, 5 (x2, x4).
inline HAND_RESULT SelfDrawnWin(int multiplier) {
    HAND_RESULT result = BlankResult();
    HAND_RESULT_RECORD& r = result.record;
    r.base.nEndType = 0x2000000;
    r.mahjong.nWinner = 2;
    r.mahjong.nWon[2] = 1;
    r.mahjong.nWinValue[2] = multiplier;
    for (int c = 0; c < 4; ++c) {
        // The changes add up to zero: 300 against three times -100, and 9 against three times -3.
        r.base.nSilverDelta[c] = c == 2 ? 300 : -100;
        r.base.nScoreDelta[c] = c == 2 ? 9 : -3;
    }
    RESULT_ENTRY& e = result.entries[2];
    // A positive fan value is points, a negative one a factor: 8 is eight points, -2 doubles and
    // -4 makes it four times.
    e.nFan[0] = 8;
    e.nFan[3] = -2;
    e.nFan[5] = -4;
    e.nMultiplier = multiplier;
    return result;
}

// A drawn hand: end type 2, nobody won or gave.
inline HAND_RESULT DrawnHand() {
    HAND_RESULT result = BlankResult();
    result.record.base.nEndType = 2;
    return result;
}

// Passes the result to the store in its byte form. The buffer is sized from the entry count, and
// the writer must fill exactly that many bytes; otherwise 0 is returned and the store keeps what
// it had.
inline int Store(CMainGameData& store, const HAND_RESULT& result) {
    std::vector<uint8_t> bytes(HandResultSize(result.record.product.nEntries));
    if (WriteHandResultRecord(result, bytes.data(), bytes.size()) != bytes.size()) {
        return 0;
    }
    return store.SetResultData(bytes.data(), bytes.size());
}

}  // namespace dialogs_test
