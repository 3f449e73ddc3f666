// The application with the table game and the seat panels the wiring attaches: the getters,
// the dispatch's targets, the propagation setters and the playing flag as IsGameRunning.
#include <sstream>

#include "client/app/notify_handler.h"
#include "client/wiring/table_wiring.h"
#include "testbed/server/notify_records.h"
#include "tests/client/client_test_util.h"
#include "tests/table/table_test_util.h"

namespace {

namespace rec = testbed::notify;

// Notes the entries of the dispatch that a hand changes.
class WaitingGame : public CMainGameSystem {
public:
    using CMainGameSystem::CMainGameSystem;
    int waits = 0;
    // The base handler is not called, so a notice that gets through changes nothing but the count.
    void OnWaitForSeat() override { ++waits; }
};

class TableAppTest : public client_test::ClientTest {
protected:
    void SetUp() override {
        client_test::ClientTest::SetUp();
        app_ = std::make_unique<client_test::TestApp>(program_);
        // The room, user and table come from the same constants as the notify records, so the
        // records sent later speak of this player's table.
        std::ostringstream line;
        line << "\"1|127.0.0.1|" << rec::kRoom << "|0|0|" << rec::kUser0 << "|" << rec::kTable
             << "|0|0|0|桌|21417|0|0|0\"";
        app_->SetCommandLine(line.str());
        ASSERT_EQ(app_->ParseCommandLine(), 1);
        auto link = std::make_shared<CMainAppTableLink>(*app_);
        auto game = std::make_unique<WaitingGame>(link);
        auto panels = std::make_unique<CMainSeatPanel>(link);
        // The raw pointers are taken before the moves below; the application then owns both
        // objects, and the pointers hold only while they stay attached.
        game_ = game.get();
        panels_ = panels.get();
        panels->SetGameSystem(game_);
        app_->AttachTable(std::move(game), std::move(panels));
        app_->SetViewKind(2);
    }
    void TearDown() override {
        // The application was built on program_, which belongs to the base fixture, so it goes
        // before the base tears down.
        app_.reset();
        client_test::ClientTest::TearDown();
    }

    void Send(uint32_t id, const testbed::Bytes& bytes) {
        // The record goes straight to the handler without a connection, so a test can check the
        // effect on the next line.
        handler_.OnNotify(id, bytes.data(), bytes.size());
    }

    std::unique_ptr<client_test::TestApp> app_;
    WaitingGame* game_ = nullptr;
    CMainSeatPanel* panels_ = nullptr;
    CMainNotifyHandler handler_;
};

TEST_F(TableAppTest, GettersAndTargetsGiveTheMembers) {
    // The casts name the interface each getter returns, so both sides are pointers to the same
    // base of one object.
    EXPECT_EQ(app_->GetGameSystem(), static_cast<ITableGame*>(game_));
    EXPECT_EQ(app_->GetSeatPanel(), static_cast<ISeatPanels*>(panels_));
    EXPECT_EQ(DefaultNotifyTargets().TableGame(), static_cast<INotifyTableGame*>(game_));
    EXPECT_EQ(DefaultNotifyTargets().SeatPanels(), static_cast<INotifySeatPanels*>(panels_));
}

TEST_F(TableAppTest, SettersReachTheirMembers) {
    // One call on the application has to reach three holders: the game, the panels and the game
    // data. The values 3, 7 and 8 differ, so a setter wired to the wrong member shows.
    app_->SetPlayerCount(3);
    EXPECT_EQ(game_->GetPlayerCount(), 3);
    EXPECT_EQ(panels_->GetPlayerCount(), 3);
    EXPECT_EQ(app_->GetGameData()->GetPlayerCount(), 3);
    app_->SetChairValue2(7);
    app_->SetChairValue3(8);
    EXPECT_EQ(game_->GetSeatWord2(), 7);
    EXPECT_EQ(panels_->GetSeatWord2(), 7);
    EXPECT_EQ(app_->GetGameData()->GetSeatWord2(), 7);
    EXPECT_EQ(game_->GetSeatWord3(), 8);
    EXPECT_EQ(panels_->GetSeatWord3(), 8);
    EXPECT_EQ(app_->GetGameData()->GetSeatWord3(), 8);

    app_->SetViewKind(1);
    EXPECT_EQ(panels_->GetViewKind(), 1);
    EXPECT_EQ(app_->GetGameData()->GetViewKind(), 1);
    EXPECT_EQ(game_->GetViewKind(), 2);  // the object keeps what it was built with
}

TEST_F(TableAppTest, ThePlayingFlagIsTheRunningGame) {
    EXPECT_EQ(app_->IsGameRunning(), 0);
    game_->SetPlaying(1);
    EXPECT_EQ(app_->IsGameRunning(), 1);

    // While a hand runs nobody sits down and the waiting notice does not reach the table.
    rec::Player newcomer = rec::FixturePlayer(1);
    newcomer.user_id = 2002;
    Send(211011, rec::PlayerSit(newcomer));
    EXPECT_EQ(app_->Tables().chairs[1].user_id, 0);
    Send(211300, rec::WaitForSeat());
    EXPECT_EQ(game_->waits, 0);

    game_->SetPlaying(0);
    EXPECT_EQ(app_->IsGameRunning(), 0);
    Send(211011, rec::PlayerSit(newcomer));
    EXPECT_EQ(app_->Tables().chairs[1].user_id, 2002);
    Send(211300, rec::WaitForSeat());
    EXPECT_EQ(game_->waits, 1);
}

TEST_F(TableAppTest, TheWiringAttachesTheProductsObjects) {
    // The fixture's own game and panels are replaced from here on, so the test works only with
    // pointers fetched from the application, not with game_ or panels_.
    app_->AttachTable(nullptr, nullptr);
    EXPECT_EQ(app_->GetGameSystem(), nullptr);
    // Without a game attached, the application reports that none is running.
    EXPECT_EQ(app_->IsGameRunning(), 0);
    AttachTableGame(*app_);
    ASSERT_NE(app_->GetGameSystem(), nullptr);
    ASSERT_NE(app_->GetSeatPanel(), nullptr);
    auto* game = dynamic_cast<CMainGameSystem*>(app_->GetGameSystem());
    ASSERT_NE(game, nullptr);
    app_->SetPlayerCount(3);
    EXPECT_EQ(game->GetPlayerCount(), 3);
    // The panels mark the own chair's seat through the application's chair.
    EXPECT_EQ(app_->GetSeatPanel()->MarkReady(app_->GetChairNo()), 3);
}

}  // namespace
