// The test server's game layer seen from a raw client: bodies that do not fit the seat are
// answered 1010 and noted, fitting ones get the id's reply.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "testbed/server/game_requests.h"
#include "tests/base/socket_test_util.h"

namespace {

using namespace socket_test;
using testbed::GameRequests;

// Registered while globals are initialised, before the tests run. The test framework takes
// ownership of the object, so nothing here deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

// All four values differ, so a field read from the wrong offset does not match by chance.
constexpr uint32_t kUser = 88, kRoom = 3, kTable = 12, kChair = 2;

// Writes 16 bytes without checking, so size must be at least 16. The rest stays zero, which the
// accepted requests below rely on.
Bytes Head(size_t size) {
    Bytes body(size, 0);
    StoreU32Le(body.data(), kUser);
    StoreU32Le(body.data() + 4, kRoom);
    StoreU32Le(body.data() + 8, kTable);
    StoreU32Le(body.data() + 12, kChair);
    return body;
}

// The room, table and chair sit one or two words later than in Head. From 112 bytes on, the user
// id is repeated at offset 108, where the player record begins; the 108-byte form ends just before
// it.
Bytes EnterHead(size_t size = 108) {
    Bytes body(size, 0);
    StoreU32Le(body.data(), kUser);
    StoreU32Le(body.data() + 8, 7);
    StoreU32Le(body.data() + 12, kRoom);
    StoreU32Le(body.data() + 16, kTable);
    StoreU32Le(body.data() + 20, kChair);
    std::memcpy(body.data() + 24, "a1b2c3", 6);
    if (size >= 112) {
        StoreU32Le(body.data() + 108, kUser);
    }
    return body;
}

// The table, chair and user come twice. The zero at offset 16 is the other-player flag, and the
// text follows the eight words at offset 32.
Bytes Leave() {
    Bytes body(96, 0);
    const uint32_t words[] = {kUser, kRoom, kTable, kChair, 0, kTable, kChair, kUser};
    for (size_t i = 0; i < 8; ++i) {
        StoreU32Le(body.data() + 4 * i, words[i]);
    }
    std::memcpy(body.data() + 32, "a1b2c3", 6);
    return body;
}

class GameRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_EQ(client_.ConnectTo(server_.port(), inbox_.thread()), 1);
    }
    void TearDown() override {
        client_.Close();
        server_.Stop();
    }
    // A failed call also returns 0, which is a valid code for a leave request; the EXPECT on Call
    // tells the two apart.
    uint32_t Code(uint32_t id, const Bytes& body) {
        uint32_t code = 0;
        EXPECT_EQ(client_.Call(id, body, 5000, &code), 1) << id;
        return code;
    }

    // The order matters: game_ keeps to a server that must exist before it, and the client uses
    // the inbox's thread. Destruction runs in reverse, so the users go first.
    Inbox inbox_;
    testbed::TestServer server_{GameKey()};
    GameRequests game_{&server_};
    GameSocket client_;
};

TEST_F(GameRequestsTest, BodiesAreCheckedAgainstTheSeat) {
    EXPECT_EQ(Code(201130, Head(32)), 1010u) << "no seat before the enter request";
    EXPECT_EQ(Code(200110, EnterHead(244)), 200500u);
    EXPECT_TRUE(game_.SeatOf(1).known);
    // Drops the violation from the request sent without a seat, so the count below starts at zero.
    game_.ClearViolations();

    // Takes the body by value and returns the changed copy, so calls can be nested to change two
    // words.
    auto with = [](Bytes body, size_t offset, uint32_t value) {
        StoreU32Le(body.data() + offset, value);
        return body;
    };
    Bytes split_chat = Head(128);
    std::memcpy(split_chat.data() + 16, "a1b2", 4);
    split_chat[48] = 'x';
    split_chat[49] = static_cast<uint8_t>(0xD6);  // a lead byte without its trail
    Bytes long_chat = Head(128);
    std::memcpy(long_chat.data() + 16, "a1b2", 4);
    std::memset(long_chat.data() + 48, 'x', 62);
    struct Case {
        uint32_t id;
        Bytes body;
        const char* why;
    };
    // Most rows spoil one thing in a body that otherwise fits. With a count of 0 the tile request
    // should have 104 bytes, not 108. The 40-tile row has the matching 104 + 4 * 40 = 264 bytes,
    // so there the count itself is refused.
    const Case bad[] = {
        {201140, Head(36), "size"},
        {201140, with(Head(32), 0, 89), "another user"},
        {201140, with(Head(32), 8, 13), "another table"},
        {201140, with(Head(32), 28, 1), "a word that must be zero"},
        {229080, with(Head(48), 12, 1), "another chair"},
        {221080, with(Head(108), 100, 0), "count and size disagree"},
        {221080, with(Head(104 + 4 * 40), 100, 40), "too many tiles"},
        {201125, with(Leave(), 16, 1), "the other-player flag for the own user"},
        {201125, with(Leave(), 24, 0), "another own chair"},
        {200110, with(EnterHead(244), 108, 89), "a player record of another user"},
        {200110, with(EnterHead(), 64, 1), "a reserved word"},
        {200110, EnterHead(100), "a short enter head"},
        {201001, Head(16), "a version check with a body"},
        {400010, Head(1692), "a seated player asks for the history"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Code(c.id, c.body), 1010u);
    }
    // These three calls ask for no reply code, so a refusal shows only in the violations.
    EXPECT_EQ(client_.Call(201210, split_chat, 5000, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(client_.Call(201210, long_chat, 5000, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(client_.Call(201020, Words({kUser, 500, 400, 0}), 5000, nullptr, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(Code(201160, Head(32)), 1010u) << "waiting for a notice";
    // Two requests came before the table, 14 are in it and four follow, 20 in all. The wait makes
    // sure the server has them before the violations are read.
    ASSERT_TRUE(server_.WaitForRequests(2 + std::size(bad) + 4, 5000));
    std::vector<testbed::Violation> violations = game_.Violations();
    EXPECT_EQ(violations.size(), std::size(bad) + 4);
    for (const testbed::Violation& v : violations) {
        EXPECT_FALSE(v.what.empty());
    }

    // Fitting bodies still pass and get their replies.
    game_.ClearViolations();
    EXPECT_EQ(Code(201140, Head(32)), 10u);
    EXPECT_EQ(Code(201125, Leave()), 0u);
    // The flag refused above for the own user is right here, since offset 0 now names user 77.
    EXPECT_EQ(Code(201125, with(with(Leave(), 0, 77), 16, 1)), 0u) << "another player's leave";
    EXPECT_EQ(Code(229015, Head(64)), 10u);
    EXPECT_TRUE(game_.Violations().empty());
}

}  // namespace
