// The typed requests of the game connection, sent to the real test server, whose game layer
// checks every body against the sender's seat.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/sys/codepage.h"
#include "tests/client/net/connection_test_util.h"

namespace {

using namespace connection_test;
using testbed::Reply;

// Opens loopback connections through the fixture, calls their typed operations and judges the
// outcome from both ends: return values, application state and the action log on the client side,
// recorded requests, packets and violations on the server side. Replies are scripted per request
// id with SetReply, which lets a test feed short, long or refusing answers to the client's
// parsing. What the connections receive unasked lands in the fixture's inbox. Some calls return
// before the server has taken their request, so checks that depend on those come after a wait for
// a request id or an inbox message.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

// Keys both the scripted replies and the lookups of recorded requests: a reply set under this id
// is what the next EnterGame gets back.
constexpr uint32_t kEnter = 200110;

// Every row of the request table through its typed operation: ids, sizes and waiting as the
// server expects them, and the results the default replies give.
TEST_F(ConnectionTest, EveryRequestPassesTheServersChecks) {
    const SeatSpec seat;
    TestConnection* c = Enter(seat);
    // Seats user 77 at chair 1 ahead of the calls that name him: ReportPlayerLeft, SendCallPlayer
    // and SendQuitReply.
    AppOf(0)->AddChairPlayer(1, 77);
    std::string error, message;
    int code = -1;
    int major = 0, minor = 0;
    uint8_t block[48];

    EXPECT_EQ(c->CheckVersion(message, &major, &minor), 1);
    EXPECT_EQ(c->QueryGameRunning(), 0);
    EXPECT_EQ(c->RefreshTableState(), 1);
    EXPECT_EQ(c->SendReady(error), 1);
    EXPECT_EQ(c->ReportPlayerLeft(77, 1), 1);
    EXPECT_EQ(c->RequestLeave(message, seat.user_id, seat.chair), 0);
    EXPECT_EQ(c->SendChat("你好"), 1);
    EXPECT_EQ(c->SendChatNoEcho("hello"), 1);
    EXPECT_EQ(c->SendCallPlayer(77), 1);
    EXPECT_EQ(c->SendRequest201180(5), 1);
    EXPECT_EQ(c->ReportRequestTimes(), 1);
    EXPECT_EQ(c->AskLookAtHand(), 1);
    EXPECT_EQ(c->AnswerLookAtHand(90, 1), 1);
    // HeadBody puts user 88, room 3, table 12 and chair 2 into the first 16 bytes and zeros after
    // them. The temporary lives to the end of the full expression, so its data() pointer stays
    // valid through the call.
    EXPECT_EQ(c->SendPass(error, HeadBody(seat, 40).data()), 1);
    // Returns the server's reply code itself, 10 here and 1010 when the body names a wrong chair,
    // where SendPass returns 1.
    EXPECT_EQ(c->SendHu(error, HeadBody(seat, 48).data()), 10);
    for (int id : {kReqExposedKong, kReqConcealedKong, kReqAddedKong}) {
        EXPECT_EQ(c->SendTableRequest(error, id, HeadBody(seat, 64).data(), block, &code), 1);
        EXPECT_EQ(code, 10);
    }
    EXPECT_EQ(c->SendPung(error, &code, HeadBody(seat, 64).data()), 1);
    EXPECT_EQ(c->SendChow(error, HeadBody(seat, 64).data(), &code), 1);
    EXPECT_EQ(c->AnnounceChow(error, HeadBody(seat, 64).data()), 1);
    EXPECT_EQ(c->AnnouncePung(error, HeadBody(seat, 64).data()), 1);
    EXPECT_EQ(c->SendKong(error, HeadBody(seat, 64).data(), block), 1);
    Bytes discard = HeadBody(seat, 108);
    // The word at offset 100 counts the tiles that follow. One tile makes 104 + 4 = 108 bytes; the
    // 104-byte body further down keeps the count at 0 and ends there.
    StoreU32Le(discard.data() + 100, 1);
    EXPECT_EQ(c->SendDiscard(error, discard.data()), 1);
    EXPECT_EQ(c->SendDiscardCode(error, discard.data()), 10);
    Bytes no_tiles = HeadBody(seat, 104);
    EXPECT_EQ(c->SendDiscardNoWait(error, no_tiles.data()), 1);
    EXPECT_EQ(c->SendDraw(error, HeadBody(seat, 96).data(), block), 1);
    EXPECT_EQ(c->SendDrawNoWait(error, HeadBody(seat, 96).data()), 1);
    EXPECT_EQ(c->SendFlower(error, HeadBody(seat, 44).data(), block), 1);
    EXPECT_EQ(c->SendIdleReminder(), 1);
    EXPECT_EQ(c->SendOnlineState(3), 1);
    EXPECT_EQ(c->SendRequest229505(), 1);
    EXPECT_EQ(c->SendQuitRequest("有急事"), 1);
    EXPECT_EQ(c->SendQuitReply(77, 1), 1);
    EXPECT_EQ(c->SendRequest400008(), 1);
    EXPECT_EQ(c->RequestScoreHistory(), 0) << "a seated player does not ask";

    // Unwaited requests are in flight when their calls return; the last is the 400008.
    ASSERT_TRUE(WaitForRequestId(400008));
    ExpectNoViolations();
    std::map<uint32_t, std::pair<size_t, uint32_t>> seen;  // id: size, waited
    for (const testbed::ReceivedRequest& r : server_->Requests()) {
        // A later request overwrites an earlier one of the same id, so the size checked for 221080
        // is that of the no-wait discard, not of the 108-byte bodies sent before it.
        seen[r.request_id] = {r.data.size(), r.response_expected};
    }
    for (uint32_t id : testbed::GameRequests::RequestIds()) {
        // RequestScoreHistory returned 0 for this seated player and sent nothing; the looker's
        // test covers 400010.
        if (id == 400010) {
            continue;
        }
        // count() leaves the map alone, while seen[id] would insert a zero pair for a missing id,
        // and a zero could pass for "not waited". Presence therefore needs its own check.
        EXPECT_TRUE(seen.count(id)) << id << " was not sent";
    }
    EXPECT_EQ(seen[kEnter].first, 108u);
    EXPECT_EQ(seen[221080].first, 104u) << "the last discard listed no tile";
    EXPECT_EQ(seen[201001].second, 1u);
    EXPECT_EQ(seen[201160].second, 0u);

    // The answered claim and play requests are logged under their notification ids.
    std::vector<int> logged;
    for (const Action& a : c->log.actions) {
        logged.push_back(a.id);
    }
    // Comparing whole vectors also fixes the order of the entries and rules out extra ones. Entry
    // 3 is the discard, whose complete body is compared next.
    EXPECT_EQ(logged, (std::vector<int>{229080, 229185, 229190, 221170, 229160, 229210}));
    EXPECT_EQ(c->log.actions[3].body, discard);
}

// Enters twice over one connection and compares the two bodies: 108 bytes for the head alone, 244
// with the player record behind it, which leaves 136 bytes for the record.
TEST_F(ConnectionTest, EnterHeadAndPlayerRecord) {
    SeatSpec seat;
    TestConnection* c = Open(seat);
    std::string error;
    ASSERT_EQ(c->EnterGame(error), 1);
    // The first request went out with room configuration 0; setting bit 6 (value 64) is what makes
    // the second one carry the record.
    AppOf(0)->SetRoomConfigs(1 << 6);
    ASSERT_EQ(c->EnterGame(error), 1);
    ExpectNoViolations();
    std::vector<testbed::ReceivedRequest> enters = RequestsOf(kEnter);
    ASSERT_EQ(enters.size(), 2u);
    EXPECT_EQ(enters[0].data.size(), 108u);
    ASSERT_EQ(enters[1].data.size(), 244u);
    const Bytes& head = enters[1].data;
    // This head differs from the one HeadBody writes. After the user id come 44, the own player's
    // hall_value_4, and game 7, so room 3, table 12 and chair 2 stand at offsets 12, 16 and 20
    // instead of 4, 8 and 12.
    EXPECT_EQ(WordAt(head, 0), 88);
    EXPECT_EQ(WordAt(head, 4), 44);
    EXPECT_EQ(WordAt(head, 8), 7);
    EXPECT_EQ(WordAt(head, 12), 3);
    EXPECT_EQ(WordAt(head, 16), 12);
    EXPECT_EQ(WordAt(head, 20), 2);
    // SeatApp stored 304 as the enter_request_number.
    EXPECT_EQ(WordAt(head, 88), 304);
    EXPECT_EQ(WordAt(head, 108), 88) << "the hall record follows the head";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()) + 108 + 36), "p88");
    // The greeting with its NUL, and every packet with its CRC.
    const std::string greeting("Emoov! Wnhrhoe.", 16);
    // Two enter requests were sent but one greeting is expected: it goes out per connection, not
    // per request.
    ASSERT_EQ(server_->Greetings().size(), 1u);
    EXPECT_EQ(server_->Greetings()[0], Bytes(greeting.begin(), greeting.end()));
    for (const testbed::ReceivedPacket& packet : server_->Packets()) {
        EXPECT_TRUE(packet.crc_ok);
        EXPECT_EQ(packet.header.crc_flag, 1u);
    }
    testbed::Seat known = game_->SeatOf(1);
    EXPECT_TRUE(known.known);
    EXPECT_EQ(known.chair, 2);

    // No record of the own user: nothing is sent.
    SeatApp stranger(program_, seat);
    // Chair 2 held the only record of user 88. Overwriting its user id with 0 makes the lookup
    // fail, which the error text below confirms.
    stranger.AddChairPlayer(2, 0);
    TestConnection lost(&stranger);
    EXPECT_EQ(lost.EnterGame(error), 0);
    EXPECT_EQ(error, "对象不存在。");
}

TEST_F(ConnectionTest, EnterReplyKeepsTheTableStateAndTheResumedFlag) {
    TestConnection* c = Open();
    SeatApp* app = AppOf(0);
    std::string error;
    ASSERT_EQ(c->EnterGame(error), 1);
    EXPECT_EQ(app->IsGameResumed(), 0);
    // SeatApp fills the buffer with 0xEE, so an untouched record can be told from one that was
    // cleared to zeros.
    EXPECT_EQ(app->table_state[0], 0xEE) << "no state, nothing kept";

    // A longer state is cut to the record; a shorter one leaves no stale bytes behind.
    game_->SetReply(kEnter, Reply::With(200500, Bytes(kTableStateSize + 100, 0x11)));
    ASSERT_EQ(c->EnterGame(error), 1);
    EXPECT_EQ(app->IsGameResumed(), 1);
    EXPECT_EQ(app->table_state, Bytes(kTableStateSize, 0x11));
    game_->SetReply(kEnter, Reply::With(200500, Bytes(10, 0x22)));
    ASSERT_EQ(c->EnterGame(error), 1);
    // Ten bytes arrive, so indexes 0 to 9 hold 0x22; from index 10 on there must be zeros and not
    // the 0x11 of the previous reply.
    EXPECT_EQ(app->table_state[9], 0x22);
    EXPECT_EQ(app->table_state[10], 0);
    EXPECT_EQ(app->table_state.back(), 0);

    // With the default reply back, the flag has to drop to 0: each enter decides it anew.
    game_->ResetReply(kEnter);
    ASSERT_EQ(c->EnterGame(error), 1);
    EXPECT_EQ(app->IsGameResumed(), 0);

    game_->SetReply(kEnter, Reply::With(210070));
    EXPECT_EQ(c->EnterGame(error), 0);
    EXPECT_EQ(error, "进入游戏失败，请重新开始。");
    ExpectNoViolations();
}

// The reply that marks a seated player's game as resumed leaves a looker's flag at 0, though the
// table state is still stored. The last two requests mirror the seated case: 400008 is declined
// and the score history is sent.
TEST_F(ConnectionTest, LookerEntersWithoutResumingAndAsksForTheHistory) {
    SeatSpec looker;
    looker.user_id = 90;
    looker.look_on = 1;
    TestConnection* c = Open(looker);
    game_->SetReply(kEnter, Reply::With(200500, Bytes(kTableStateSize, 1)));
    std::string error;
    ASSERT_EQ(c->EnterGame(error), 1);
    EXPECT_EQ(AppOf(0)->IsGameResumed(), 0);
    EXPECT_EQ(AppOf(0)->table_state[0], 1);
    EXPECT_EQ(c->SendRequest400008(), 0);
    EXPECT_EQ(c->RequestScoreHistory(), 1);
    // Requests of one connection arrive in order, so once 400010 is recorded, a 400008 sent before
    // it would be there too and the count of 0 below means something.
    ASSERT_TRUE(WaitForRequestId(400010));
    ExpectNoViolations();
    EXPECT_EQ(RequestsOf(400008).size(), 0u);
    ASSERT_EQ(RequestsOf(400010).size(), 1u);
    EXPECT_EQ(RequestsOf(400010)[0].data.size(), 1692u);
}

TEST_F(ConnectionTest, VersionReplies) {
    TestConnection* c = Open();
    // One scripted reply body with the result, text and out values CheckVersion must give for it.
    struct Case {
        Bytes data;
        int result;
        std::string text;
        int major, minor;
    };
    // The client accepts 2 and 0. A higher second word is reported through minor, a higher first
    // word through major; {1, 5} is behind the client, and its 5 is not passed on. One word or
    // none is too short for the pair and gives the busy text.
    const Case cases[] = {
        {testbed::GameRequests::Words({2, 0}), 1, "", 0, 0},
        {testbed::GameRequests::Words({2, 1}), 0, "您的游戏程序需要更新。", 0, 1},
        {testbed::GameRequests::Words({1, 5}), 0, "服务正在更新中，请稍候再试。", 0, 0},
        {testbed::GameRequests::Words({3, 0}), 0, "您的游戏程序太旧了,必须下载新的程序才能玩游戏。",
         3, 0},
        {testbed::GameRequests::Words({2}), 0, "服务器繁忙，请稍候再试。", 0, 0},
        {{}, 0, "服务器繁忙，请稍候再试。", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        game_->SetReply(201001, Reply::With(10, k.data));
        std::string message;
        // Starts at 0 for each case, so the 3 reported for {3, 0} cannot carry over into the next
        // one, which expects 0.
        int major = 0, minor = 0;
        EXPECT_EQ(c->CheckVersion(message, &major, &minor), k.result);
        EXPECT_EQ(message, k.text);
        EXPECT_EQ(major, k.major);
        EXPECT_EQ(minor, k.minor);
    }
}

}  // namespace

namespace {

using namespace connection_test;

// What reached one connection, by id.
int CountFor(const socket_test::Inbox& inbox, CMsgSocket* connection, uint32_t id) {
    int n = 0;
    for (const socket_test::Posted& p : inbox.items) {
        // All connections post to the same inbox; the route's connection id tells the clients
        // apart. The comparison adds 1 only when both parts match.
        n += p.id() == id &&
             static_cast<int32_t>(p.route.connection_id) == connection->GetConnectionId();
    }
    return n;
}

// Users 88 and 89 sit at table 12, 90 looks on there, and 91 at table 13 is the control that must
// receive nothing.
TEST_F(ConnectionTest, RelaysReachTheTablesOtherClients) {
    SeatSpec a, b, looker, elsewhere;
    b.user_id = 89;
    b.chair = 0;
    looker.user_id = 90;
    looker.look_on = 1;  // watches chair 2
    elsewhere.user_id = 91;
    elsewhere.table = 13;
    TestConnection* ca = Enter(a);
    TestConnection* cb = Enter(b);
    TestConnection* cl = Enter(looker);
    TestConnection* ce = Enter(elsewhere);
    std::string error;
    ASSERT_EQ(ca->SendReady(error), 1);
    ASSERT_EQ(ca->SendChat("hi"), 1);
    ASSERT_EQ(ca->SendCallPlayer(89), 1);
    ASSERT_EQ(ca->SendQuitRequest("走了"), 1);
    ASSERT_EQ(cb->SendQuitReply(88, 0), 1);
    ASSERT_EQ(cb->SendChatNoEcho("quiet"), 1);
    ASSERT_EQ(cl->AskLookAtHand(), 1);
    ASSERT_EQ(ca->AnswerLookAtHand(90, 1), 1);
    ASSERT_EQ(ca->SendIdleReminder(), 1);
    ASSERT_TRUE(inbox_.WaitFor(221160));
    // The two chats come from different connections, so either may arrive last; the looker is due
    // both.
    ASSERT_TRUE(inbox_.WaitUntil([&] { return CountFor(inbox_, cl, 201210) >= 2; }));
    // The zeros in the table need a pause too: a stray or doubled relay gets 200 ms to show up
    // before counting.
    inbox_.Settle(200);
    ExpectNoViolations();
    struct Expect {
        uint32_t id;
        int a, b, l, e;
    };
    // Counts stand in the order a, b, looker, elsewhere. For example, 400007 is b's quit reply: a
    // and the looker get it, b does not.
    const Expect expected[] = {
        {201160, 0, 1, 1, 0}, {201200, 0, 1, 1, 0}, {400006, 0, 1, 1, 0}, {400007, 1, 0, 1, 0},
        {201210, 1, 2, 2, 0},  // a's chat and b's unechoed one
        {201211, 0, 0, 0, 0}, {221050, 1, 0, 0, 0}, {221160, 0, 0, 1, 0}, {229405, 0, 0, 0, 0},
    };
    for (const Expect& x : expected) {
        SCOPED_TRACE(x.id);
        EXPECT_EQ(CountFor(inbox_, ca, x.id), x.a);
        EXPECT_EQ(CountFor(inbox_, cb, x.id), x.b);
        EXPECT_EQ(CountFor(inbox_, cl, x.id), x.l);
        EXPECT_EQ(CountFor(inbox_, ce, x.id), x.e);
    }
    // A relay carries the sender's body.
    for (const socket_test::Posted& p : inbox_.items) {
        // Behind the 16-byte head lie the arguments of AnswerLookAtHand(90, 1).
        if (p.id() == 221160) {
            EXPECT_EQ(WordAt(p.data, 0), 88);
            EXPECT_EQ(WordAt(p.data, 16), 90);
            EXPECT_EQ(WordAt(p.data, 20), 1);
        }
    }
}

// Bodies that do not fit the seat are answered 1010 and noted; nothing is relayed for them.
TEST_F(ConnectionTest, RequestsThatDoNotFitTheSeatAreViolations) {
    SeatSpec a;
    TestConnection* ca = Enter(a);
    SeatSpec b;
    b.user_id = 89;
    b.chair = 0;
    // Gives a wrongly relayed ready notice somewhere to arrive, so the final count of 0 is a real
    // check.
    Enter(b);
    std::string error;
    Bytes wrong_chair = HeadBody(a, 48);
    // Offset 12 is the chair in the head: the body claims chair 1 while a entered at chair 2.
    StoreU32Le(wrong_chair.data() + 12, 1);
    EXPECT_EQ(ca->SendHu(error, wrong_chair.data()), 1010);
    Bytes bad_count = HeadBody(a, 104);
    StoreU32Le(bad_count.data() + 100, 5);  // lists 5 tiles, carries none
    int length = 104, code = 0;
    std::vector<uint8_t> data;
    // The return value 1 only says that the exchange took place; the refusal is in code.
    EXPECT_EQ(ca->SendRequest(error, 221080, length, bad_count.data(), code, data, 1), 1);
    EXPECT_EQ(code, 1010);
    Bytes dirty = HeadBody(a, 32);
    // Byte 20 lies beyond the 16-byte head, in the part that HeadBody leaves zero.
    dirty[20] = 1;
    length = 32;
    EXPECT_EQ(ca->SendRequest(error, 201160, length, dirty.data(), code, data, 0), 1);
    length = 32;
    EXPECT_EQ(ca->SendRequest(error, 201160, length, HeadBody(a, 32).data(), code, data, 1), 1);
    EXPECT_EQ(code, 1010) << "the ready notice is not waited for";
    ASSERT_TRUE(WaitForRequestId(201160, 2));
    std::vector<testbed::Violation> violations = game_->Violations();
    ASSERT_EQ(violations.size(), 4u);
    EXPECT_EQ(violations[0].request_id, 229080u);
    EXPECT_NE(violations[0].what.find("chair"), std::string::npos) << violations[0].what;
    EXPECT_EQ(violations[1].request_id, 221080u);
    EXPECT_EQ(violations[2].request_id, 201160u);
    inbox_.Settle(200);
    EXPECT_EQ(inbox_.Count(201160), 0);
    game_->ClearViolations();
}

}  // namespace
