// The connection's edge cases: a lost socket, unwaited requests, short and missing reply data,
// the leave refusals, the response-time statistics, the chat cut and the time-out.
#include <cstring>

#include "platform/sys/codepage.h"
#include "tests/client/net/connection_test_util.h"

namespace {

using namespace connection_test;
using testbed::GameRequests;
using testbed::Reply;

// The variable exists for its initialiser: the environment must be registered before the tests
// start running. GoogleTest takes ownership of the pointer, so nothing here deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

// Length, code and data start with leftovers so that the test can tell values written by the call
// from values it never touched.
TEST_F(ConnectionTest, ASocketThatIsDownFailsAtOnce) {
    TestConnection* c = Enter();
    const unsigned count = c->GetTimeCount();
    c->Disconnect();
    std::string error = "old";
    int length = 0, code = 77;
    std::vector<uint8_t> data = {1, 2, 3};
    const int64_t start = socket_test::NowMs();
    EXPECT_EQ(c->SendRequest(error, 201140, length, nullptr, code, data, 1), 0);
    // The time-out is measured in seconds, so returning within half a second means the call did
    // not wait for a reply that cannot come.
    EXPECT_LT(socket_test::NowMs() - start, 500);
    EXPECT_EQ(code, 1031);
    EXPECT_EQ(error, "与服务器连接断开。");
    EXPECT_TRUE(data.empty());
    // A request that never got out has no response time and must not enter the statistics.
    EXPECT_EQ(c->GetTimeCount(), count);

    // The table game's waited requests count as done once the socket is gone: the loss
    // handling resets the table. The discard is logged, the draw's block is not touched.
    const SeatSpec seat;
    Bytes discard = HeadBody(seat, 104);
    EXPECT_EQ(c->SendDiscard(error, discard.data()), 1);
    // SendDiscard reports plain success as 1, while this variant and SendHu hand back the code
    // itself, 1031 for a lost connection.
    EXPECT_EQ(c->SendDiscardCode(error, discard.data()), 1031);
    EXPECT_EQ(c->SendHu(error, HeadBody(seat, 48).data()), 1031);
    uint8_t block[32];
    std::memset(block, 0x5A, sizeof block);
    EXPECT_EQ(c->SendDraw(error, HeadBody(seat, 96).data(), block), 0);
    EXPECT_EQ(block[0], 0x5A);
    int chow_code = 0;
    // Chow returns 0 here like the draw, and the caller learns the reason from the separate code.
    EXPECT_EQ(c->SendChow(error, HeadBody(seat, 64).data(), &chow_code), 0);
    EXPECT_EQ(chow_code, 1031);
    // Five table calls were made and four actions are logged. The first entry holds the discard
    // under its own log id with the body exactly as passed in.
    ASSERT_EQ(c->log.actions.size(), 4u);
    EXPECT_EQ(c->log.actions[0].id, 221170);
    EXPECT_EQ(c->log.actions[0].body, discard);
    // The loss is already known, so no further check of the connection is asked for; a missing
    // answer on a live socket does ask for one.
    EXPECT_EQ(AppOf(0)->connection_checks, 0);
    // The generic requests still fail.
    EXPECT_EQ(c->QueryGameRunning(), 0);
    EXPECT_EQ(c->SendReady(error), 0);
}

// A request that cannot be sent leaves no earlier reply behind: code, length and data are
// cleared, and nothing reaches the server.
TEST_F(ConnectionTest, ARequestThatCannotBeSentClearsTheReply) {
    TestConnection* c = Enter();
    // The count is taken after entering, so that requests from the entry are not mistaken for the
    // refused ones.
    const size_t before = server_->Requests().size();
    for (int bad_length : {-1, 8}) {  // 8: a length without a body
        SCOPED_TRACE(bad_length);
        std::string error;
        int length = bad_length, code = 77;
        std::vector<uint8_t> data = {1, 2, 3};
        EXPECT_EQ(c->SendRequest(error, 201130, length, nullptr, code, data, 1), 0);
        EXPECT_EQ(error, "请求发送失败。");
        EXPECT_EQ(code, 0);
        EXPECT_EQ(length, 0);
        EXPECT_TRUE(data.empty());
    }
    // A bad length is refused on the client's side alone and does not cost the connection.
    EXPECT_TRUE(c->IsConnected());
    EXPECT_EQ(server_->Requests().size(), before);
}

TEST_F(ConnectionTest, AWaitedGameRequestWithoutAnswerChecksTheConnection) {
    TestConnection* c = Enter();
    // Shortens the wait for this connection to one second; the test runs into the time-out twice.
    c->timeout_seconds = 1;
    game_->SetReply(221080, Reply::None());
    std::string error;
    const SeatSpec seat;
    EXPECT_EQ(c->SendDiscard(error, HeadBody(seat, 104).data()), 0);
    EXPECT_EQ(error, "请求处理超时。");
    // Silence on a connection that still seems up triggers a check, and the discard is not logged
    // as done. This is the opposite of the lost socket, where the discard is logged and no check
    // is made.
    EXPECT_EQ(AppOf(0)->connection_checks, 1);
    EXPECT_TRUE(c->log.actions.empty());
    int code = 0;
    EXPECT_EQ(c->SendChow(error, HeadBody(seat, 64).data(), &code), 1);
    EXPECT_EQ(code, 10) << "answered by default";
    game_->SetReply(229030, Reply::None());
    EXPECT_EQ(c->SendChow(error, HeadBody(seat, 64).data(), &code), 0);
    EXPECT_EQ(code, 1030);
    // The answered chow in between added no check: one for the discard and one for the unanswered
    // chow make 2.
    EXPECT_EQ(AppOf(0)->connection_checks, 2);
    ExpectNoViolations();
}

TEST_F(ConnectionTest, AMuteServerTimesOutAfterFiveSeconds) {
    TestConnection* c = Enter();
    // The time-out is left at its default here, so this test really takes about five seconds.
    game_->SetReply(201130, Reply::None());
    std::string error;
    int length = 32, code = 0;
    std::vector<uint8_t> data;
    const Bytes body = HeadBody(SeatSpec{}, 32);
    const int64_t start = socket_test::NowMs();
    EXPECT_EQ(c->SendRequest(error, 201130, length, body.data(), code, data, 1), 0);
    const int64_t waited = socket_test::NowMs() - start;
    // The lower bound allows 100 ms of timer inaccuracy below five seconds; the upper one leaves
    // two seconds for a busy machine.
    EXPECT_GE(waited, 4900);
    EXPECT_LT(waited, 7000);
    EXPECT_EQ(code, 1030);
    EXPECT_EQ(error, "请求处理超时。");
}

TEST_F(ConnectionTest, UnwaitedRequestsGiveNoReplyAndNoStatistics) {
    TestConnection* c = Enter();
    const unsigned count = c->GetTimeCount();
    std::string error;
    int length = 32, code = 5;
    std::vector<uint8_t> data = {9};
    const Bytes body = HeadBody(SeatSpec{}, 32);
    // The last argument, 0, means the call does not wait. It returns 1 once the request is sent,
    // so success says nothing about the server's answer, and the old code, length and data are
    // cleared as no reply will replace them.
    EXPECT_EQ(c->SendRequest(error, 201160, length, body.data(), code, data, 0), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(c->GetTimeCount(), count);
}

TEST_F(ConnectionTest, ReplyBlocksTakeWhatCameAndZeroTheRest) {
    TestConnection* c = Enter();
    const SeatSpec seat;
    std::string error;
    uint8_t block[48];
    struct Case {
        uint32_t id;
        Bytes data;
        size_t block_size;
    };
    // The cases are 4 of 32 bytes, leaving 28 zeros; 40 for 32, of which 8 are dropped; 20 of 48;
    // and an empty reply, which gives a block of zeros.
    const Case cases[] = {
        {229000, Bytes(4, 0x31), 32},
        {229000, Bytes(40, 0x32), 32},
        {229015, Bytes(20, 0x33), 48},
        {229045, {}, 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        game_->SetReply(k.id, Reply::With(10, k.data));
        // The buffer is 48 bytes. For the 32-byte blocks its last 16 serve as a guard that must
        // keep the 0xEE; the 48-byte block uses the whole buffer.
        std::memset(block, 0xEE, sizeof block);
        int code = 0;
        int result = k.id == 229000 ? c->SendDraw(error, HeadBody(seat, 96).data(), block)
                     : k.id == 229015
                         ? c->SendKong(error, HeadBody(seat, 64).data(), block)
                         : c->SendTableRequest(error, static_cast<int>(k.id),
                                               HeadBody(seat, 64).data(), block, &code);
        EXPECT_EQ(result, 1);
        const size_t taken = std::min(k.data.size(), k.block_size);
        for (size_t i = 0; i < k.block_size; ++i) {
            // The position is compared with the bytes taken before the reply is indexed, so a
            // short or empty reply is not read past its end.
            ASSERT_EQ(block[i], i < taken ? k.data[i] : 0) << i;
        }
        for (size_t i = k.block_size; i < sizeof block; ++i) {
            ASSERT_EQ(block[i], 0xEE) << "written past the block at " << i;
        }
    }
    // A refused draw or flower marks the block's second word.
    for (uint32_t id : {229000u, 229060u}) {
        game_->SetReply(id, Reply::With(229101));
        // The block starts as zeros, so the -1 at offset 4 can only come from the refused call.
        // Callers can tell a refusal from a lost socket by the block, which stays untouched in the
        // latter case.
        std::memset(block, 0, sizeof block);
        EXPECT_EQ(id == 229000 ? c->SendDraw(error, HeadBody(seat, 96).data(), block)
                               : c->SendFlower(error, HeadBody(seat, 44).data(), block),
                  0);
        EXPECT_EQ(WordAt(Bytes(block, block + 8), 4), -1);
    }
    ExpectNoViolations();
}

TEST_F(ConnectionTest, GameRunningAndTableRefresh) {
    TestConnection* c = Enter();
    SeatApp* app = AppOf(0);
    // The reply's first word replaces the room options. A reply without a word means no running
    // game and keeps the options from before.
    game_->SetReply(201130, Reply::With(210030, GameRequests::Words({0x4005})));
    EXPECT_EQ(c->QueryGameRunning(), 1);
    EXPECT_EQ(app->GetRoomOptions(), 0x4005);
    game_->SetReply(201130, Reply::With(0));
    EXPECT_EQ(c->QueryGameRunning(), 0);
    EXPECT_EQ(app->GetRoomOptions(), 0x4005) << "no word, no change";

    game_->SetReply(201140, Reply::With(10, Bytes(kTableStateSize, 0x44)));
    EXPECT_EQ(c->RefreshTableState(), 1);
    EXPECT_EQ(app->table_state, Bytes(kTableStateSize, 0x44));
    // Two ways to fail: the success code without data, and data with another code. Neither may
    // overwrite the state stored by the first refresh.
    game_->SetReply(201140, Reply::With(10));
    EXPECT_EQ(c->RefreshTableState(), 0);
    game_->SetReply(201140, Reply::With(1010, Bytes(8, 1)));
    EXPECT_EQ(c->RefreshTableState(), 0);
    EXPECT_EQ(app->table_state[0], 0x44);
    ExpectNoViolations();
}

TEST_F(ConnectionTest, LeaveRefusals) {
    TestConnection* c = Enter();
    struct Case {
        Reply reply;
        int result;
        std::string text;
    };
    // A result of 1 means the leave is refused and the message explains why; 0 leaves it empty.
    // The first refusal reads the seconds from the reply's word and shows 0 when that word is
    // missing, while 210086 has a fixed text.
    const Case cases[] = {
        {Reply::With(210085, GameRequests::Words({30})), 1,
         "系统已经为您分配了随机桌位，\r\n\r\n必须再等 30 秒钟才能离开。"},
        {Reply::With(210085), 1, "系统已经为您分配了随机桌位，\r\n\r\n必须再等 0 秒钟才能离开。"},
        {Reply::With(210086), 1,
         "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)"},
        {Reply::With(0), 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        game_->SetReply(201125, k.reply);
        std::string message;
        EXPECT_EQ(c->RequestLeave(message, 88, 2), k.result);
        EXPECT_EQ(message, k.text);
    }
    ExpectNoViolations();
}

TEST_F(ConnectionTest, ResponseTimesReportedAndReset) {
    TestConnection* c = Enter();
    const unsigned before = c->GetTimeCount();
    ASSERT_EQ(before, 1u) << "the enter request";
    // This first report clears the entry's own time so that the three delays below are measured
    // alone. The count of 0 afterwards shows that a report does not count itself.
    ASSERT_EQ(c->ReportRequestTimes(), 1);
    ASSERT_EQ(c->GetTimeCount(), 0u);
    for (int ms : {100, 200, 600}) {
        game_->SetReply(201140, Reply::Delayed(ms, 10, Bytes(8, 0)));
        EXPECT_EQ(c->RefreshTableState(), 1);
    }
    EXPECT_EQ(c->GetTimeCount(), 3u);
    ASSERT_EQ(c->ReportRequestTimes(), 1);
    EXPECT_EQ(c->GetTimeCount(), 0u);
    EXPECT_EQ(c->GetTimeMax(), 0u);
    // A second report with nothing timed in between. Its average must come out as 0 and not from a
    // division by a count of zero.
    ASSERT_EQ(c->ReportRequestTimes(), 1);
    // All three reports must have arrived before the list is read, or indexing reports[2] could go
    // past its end.
    ASSERT_TRUE(WaitForRequestId(201020, 3));
    std::vector<testbed::ReceivedRequest> reports = RequestsOf(201020);
    const Bytes& timed = reports[1].data;
    // The word at 4 is the average, (100 + 200 + 600) / 3 = 300 ms, and the one at 8 the longest
    // time, 600 ms. Each may exceed its delay by less than 100 ms of overhead.
    EXPECT_GE(WordAt(timed, 4), 300);
    EXPECT_LT(WordAt(timed, 4), 400);
    EXPECT_GE(WordAt(timed, 8), 600);
    EXPECT_LT(WordAt(timed, 8), 700);
    EXPECT_EQ(WordAt(reports[2].data, 4), 0);
    EXPECT_EQ(WordAt(reports[2].data, 8), 0);
    ExpectNoViolations();
}

TEST_F(ConnectionTest, ChatAndReasonTextsAreCutAtWholeCharacters) {
    TestConnection* c = Enter();
    const std::string ascii(70, 'a');
    std::string chinese;
    // Forty characters are 80 bytes in GBK, two each, and so longer than the text of any of the
    // requests below.
    for (int i = 0; i < 40; ++i) {
        chinese += "中";
    }
    EXPECT_EQ(c->SendChat(ascii), 1);
    EXPECT_EQ(c->SendChat(chinese), 1);
    EXPECT_EQ(c->SendChatNoEcho("a" + chinese), 1);
    EXPECT_EQ(c->SendQuitRequest(chinese), 1);
    ASSERT_TRUE(WaitForRequestId(400006));
    ASSERT_TRUE(WaitForRequestId(201210, 2));
    ExpectNoViolations();
    auto text = [](const Bytes& body, size_t offset) {
        // Reads up to the first zero byte, so the bodies have to contain a terminator behind the
        // cut text.
        return std::string(reinterpret_cast<const char*>(body.data()) + offset);
    };
    std::vector<testbed::ReceivedRequest> chats = RequestsOf(201210);
    // A chat holds 61 bytes. The two-byte characters stop at 60, since a 31st would need byte 62;
    // with an "a" in front, 1 + 60 fills the 61 exactly.
    EXPECT_EQ(text(chats[0].data, 48), std::string(61, 'a'));
    const std::string gbk = platform::Utf8ToGbk(chinese);
    EXPECT_EQ(text(chats[1].data, 48), gbk.substr(0, 60));
    EXPECT_EQ(text(RequestsOf(201211)[0].data, 48), "a" + gbk.substr(0, 60));
    // The quit reason starts at offset 16 and has room for 62 bytes, which is 31 whole characters.
    EXPECT_EQ(text(RequestsOf(400006)[0].data, 16), gbk.substr(0, 62));
    // Every client at the table hears the unechoed chat as a plain one, the sender too.
    EXPECT_TRUE(inbox_.WaitFor(201210, 1));
}

}  // namespace
