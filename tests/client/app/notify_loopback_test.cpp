// Every notification the test server can build travels over a real loopback connection, is
// posted by the message socket's worker to this thread and reaches its handler with the
// record's length, as the main frame hands it on.
#include <gtest/gtest.h>

#include <map>

#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/app/game_data.h"
#include "client/app/main_app.h"
#include "client/app/notify_handler.h"
#include "client/wiring/game_window_system.h"
#include "platform/ui/screen.h"
#include "platform/ui/system_box.h"
#include "testbed/server/notify_records.h"
#include "testbed/server/test_server.h"
#include "tests/base/socket_test_util.h"

namespace {

using namespace socket_test;
namespace rec = testbed::notify;

// Runs during static initialisation, so the environment is registered before main starts the
// tests. GoogleTest takes ownership of the pointer; nothing here may delete it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

CGameWindowSystem& WindowSystem() {
    static CGameWindowSystem windows;
    return windows;
}

// The same window system serves as both constructor arguments. The app is never handed to the
// handler, yet the test's last checks read a hand number out of data, so the app has to exist
// while records are dispatched.
class LoopApp : public CMainApp {
public:
    LoopApp() : CMainApp(WindowSystem(), WindowSystem()) {}
    CMainGameData data;
    CMainGameData* GetGameData() override { return &data; }
};

// Counts what reaches the table game; boxes are only noted.
class CountingTargets : public CNotifyTargets, public INotifyTableGame {
public:
    // A repeated operation overwrites its earlier length, so the map's size counts distinct
    // operations, not calls.
    std::map<std::string, size_t> seen;  // operation -> the length it got
    INotifyTableGame* TableGame() override { return this; }
    // With no connection to act on, handling a record cannot disconnect the loopback client
    // halfway through the dispatch.
    INotifyConnection* Connection() override { return nullptr; }
    void Note(const char* what, size_t n) { seen[what] = n; }
    void SetChairStates(const uint8_t*, size_t n) override { Note("SetChairStates", n); }
    // Operations that carry no record are noted with length 0; their arguments are dropped.
    void OnPlayerReady(int) override { Note("OnPlayerReady", 0); }
    void OnHandStart() override { Note("OnHandStart", 0); }
    void OnHandResult(const uint8_t*, size_t n) override { Note("OnHandResult", n); }
    void OnWaitForSeat() override { Note("OnWaitForSeat", 0); }
    void OnLookAtHandAnswer(const uint8_t*, size_t n) override { Note("OnLookAtHandAnswer", n); }
    void OnTileDiscarded(const uint8_t*, size_t n) override { Note("OnTileDiscarded", n); }
    void OnHandDealt(const uint8_t*, size_t n) override { Note("OnHandDealt", n); }
    void OnTileDrawn(const uint8_t*, size_t n) override { Note("OnTileDrawn", n); }
    void OnClaimWindowClosed(const uint8_t*, size_t n) override { Note("OnClaimWindowClosed", n); }
    void OnPungAnnounced(const uint8_t*, size_t n) override { Note("OnPungAnnounced", n); }
    void OnChowAnnounced(const uint8_t*, size_t n) override { Note("OnChowAnnounced", n); }
    void OnKongAnnounced(const uint8_t*, size_t n) override { Note("OnKongAnnounced", n); }
    void OnPung(const uint8_t*, size_t n) override { Note("OnPung", n); }
    void OnChow(const uint8_t*, size_t n) override { Note("OnChow", n); }
    void OnKong(uint32_t, const uint8_t*, size_t n) override { Note("OnKong", n); }
    void OnFlower(const uint8_t*, size_t n) override { Note("OnFlower", n); }
    void OnPlayerOnline(const uint8_t*, size_t n) override { Note("OnPlayerOnline", n); }
    void ShowStartButton(int) override { Note("ShowStartButton", 0); }
    void SetAborted(int) override { Note("SetAborted", 0); }
};

class LoopHandler : public CMainNotifyHandler {
public:
    std::vector<std::pair<uint32_t, size_t>> dispatched;
    std::vector<std::string> boxes;
    // The log entry comes before the base call, so a record counts as dispatched even when the
    // base handler does nothing with it.
    void OnNotify(uint32_t id, const uint8_t* record, size_t size) override {
        dispatched.emplace_back(id, size);
        CMainNotifyHandler::OnNotify(id, record, size);
    }

protected:
    // Keeps the text instead of opening a window, so the test never waits for somebody to close a
    // box.
    void ShowBox(const std::string& text, int, int) override { boxes.push_back(text); }
    void ShowLinkBox(const std::string& text, const std::string&, int, int) override {
        boxes.push_back(text);
    }
};

TEST(NotifyLoopback, EveryBuiltRecordReachesItsHandlerWithItsLength) {
    platform::SetScreenOverride(1280, 1024, 96, 96);
    LoopApp app;
    CountingTargets targets;
    LoopHandler handler;
    handler.SetTargets(&targets);
    // Answers each system box with 1 at once, whatever its text.
    platform::SetBoxAnswerer([](std::string_view, std::string_view, uint32_t) { return 1; });

    testbed::TestServer server(GameKey());
    ASSERT_TRUE(server.Start());
    Inbox inbox;
    GameSocket client;
    // The port is read after Start has succeeded. Passing the inbox's thread makes the socket's
    // worker post to the thread that later waits in the inbox.
    ASSERT_EQ(client.ConnectTo(server.port(), inbox.thread()), 1);
    // A client's connect can return before the server has accepted it, so the sends wait until the
    // server counts the connection.
    ASSERT_TRUE(server.WaitForConnections(1, 5000));

    std::map<uint32_t, size_t> sent;
    for (uint32_t id : rec::NotificationIds()) {
        testbed::Bytes bytes;
        ASSERT_TRUE(rec::FixtureNotification(id, &bytes));
        ASSERT_TRUE(server.SendNotification(id, bytes)) << id;
        sent[id] = bytes.size();
    }
    const size_t expected = rec::NotificationIds().size();
    // Uses >= so that surplus records also end the wait; the exact count after the dispatch then
    // rejects them.
    ASSERT_TRUE(inbox.WaitUntil([&] { return inbox.items.size() >= expected; }));
    // As the main frame does: the current connection's notifications go to the handler.
    for (const Posted& posted : inbox.items) {
        ASSERT_EQ(static_cast<int32_t>(posted.route.connection_id), client.GetConnectionId());
        // An empty vector's data() may or may not be null, so an empty record is passed explicitly
        // as null with size 0.
        handler.OnNotify(posted.id(), posted.data.empty() ? nullptr : posted.data.data(),
                         posted.data.size());
    }
    ASSERT_EQ(handler.dispatched.size(), expected);
    for (const auto& [id, size] : handler.dispatched) {
        // operator[] yields 0 for an id that was not sent, so such an id with a non-empty record
        // fails here.
        EXPECT_EQ(size, sent[id]) << id;
    }
    // The table game got the records with their lengths, and the boxes their texts.
    EXPECT_EQ(targets.seen["OnTileDiscarded"], sent[221170]);
    EXPECT_EQ(targets.seen["OnHandResult"], sent[211080]);
    EXPECT_EQ(targets.seen["OnKong"], sent[229199]);
    // CountingTargets notes 20 different names, so this demands that each table game operation was
    // reached at least once.
    EXPECT_EQ(targets.seen.size(), 20u);
    EXPECT_EQ(handler.boxes.size(), 8u);  // 211000 opens none without a main window
    EXPECT_EQ(app.data.GetHandNo(), 1);
    // The answerer is set through a free function and not by an object of this test, so it has to
    // be taken out by hand.
    platform::SetBoxAnswerer(nullptr);
    client.Close();
    server.Stop();
}

}  // namespace
