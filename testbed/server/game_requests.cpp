/*
 * Answers the game's requests on a test server and records each request whose form is wrong. The
 * constructor installs one handler per request id, and the handlers share a State block guarded by
 * one mutex. A request runs through a body check, then a check of whether the client waits; a good
 * enter request stores the connection's seat, against which later bodies are checked. A request
 * that passes gets the reply set for its id, or a default, plus relays to other connections at the
 * table. One that fails is recorded as a violation and gets the failure code.
 */
#include "testbed/server/game_requests.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "base/message_record.h"

namespace testbed {
namespace {

// Request ids.
constexpr uint32_t kEnter = 200110;
constexpr uint32_t kVersion = 201001;
constexpr uint32_t kTimes = 201020;
constexpr uint32_t kLeft = 201120;
constexpr uint32_t kLeave = 201125;
constexpr uint32_t kRunning = 201130;
constexpr uint32_t kRefresh = 201140;
constexpr uint32_t kReady = 201160;
constexpr uint32_t k201180 = 201180;
constexpr uint32_t kCall = 201200;
constexpr uint32_t kChat = 201210;
constexpr uint32_t kChatNoEcho = 201211;
constexpr uint32_t kAskLook = 221050;
constexpr uint32_t kAnswerLook = 221052;
constexpr uint32_t kLookAnswered = 221160;
constexpr uint32_t kDiscard = 221080;
constexpr uint32_t kDraw = 229000;
constexpr uint32_t kPass = 229005;
constexpr uint32_t kAnnouncePung = 229010;
constexpr uint32_t kKong = 229015;
constexpr uint32_t kAnnounceChow = 229020;
constexpr uint32_t kPung = 229025;
constexpr uint32_t kChow = 229030;
constexpr uint32_t kExposedKong = 229045;
constexpr uint32_t kConcealedKong = 229047;
constexpr uint32_t kAddedKong = 229049;
constexpr uint32_t kFlower = 229060;
constexpr uint32_t kHu = 229080;
constexpr uint32_t kIdle = 229405;
constexpr uint32_t kOnline = 229500;
constexpr uint32_t k229505 = 229505;
constexpr uint32_t kQuitAsk = 400006;
constexpr uint32_t kQuitAnswer = 400007;
constexpr uint32_t k400008 = 400008;
constexpr uint32_t kScoreHistory = 400010;

constexpr uint32_t kCodeSuccess = 10;
constexpr uint32_t kCodeFailed = 1010;
constexpr uint32_t kCodeEntered = 200500;

constexpr int kMachineIdBytes = 32;
// With the 104-byte head this caps an accepted discard at 104 + 4 * 32 = 232 bytes.
constexpr int kDiscardTilesMax = 32;

// Reads without a bounds check, so the caller must know that offset + 4 lies inside the body;
// Check settles the size before it calls this.
int32_t Word(const Bytes& b, size_t offset) {
    return static_cast<int32_t>(LoadU32Le(b.data() + offset));
}

// Bytes [from, to) are zero.
bool Zero(const Bytes& b, size_t from, size_t to) {
    // The range is cut at the end of the body, so bytes past the end count as zero.
    for (size_t i = from; i < to && i < b.size(); ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

// The format may hold up to two %ld; arguments it does not name are ignored. Text beyond 159
// characters is cut.
std::string Fail(const char* format, long a = 0, long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A GBK text of at most `max_text` bytes in a field of `size` bytes: NUL-terminated, zero
// after the NUL, and no double-byte character cut in two.
std::string CheckText(const Bytes& b, size_t offset, size_t size, size_t max_text,
                      const char* name) {
    size_t length = 0;
    while (length < size && b[offset + length] != 0) {
        ++length;
    }
    // With max_text below size this also refuses a field without a NUL: there length equals size.
    if (length > max_text) {
        return std::string(name) + Fail(" is %ld bytes long", static_cast<long>(length));
    }
    if (!Zero(b, offset + length, offset + size)) {
        return std::string(name) + " is not zero-filled after its NUL";
    }
    for (size_t i = 0; i < length; ++i) {
        // A byte from 0x81 to 0xFE opens a pair and the next byte is skipped unseen. So 41 81 40
        // passes, while 41 42 81 fails because the pair has no second byte.
        if (b[offset + i] >= 0x81 && b[offset + i] != 0xFF) {
            if (i + 1 >= length) {
                return std::string(name) + " ends inside a double-byte character";
            }
            ++i;
        }
    }
    return {};
}

// Needs 1 to 31 bytes before a NUL within the 32-byte field. What follows the NUL is not looked
// at, unlike in CheckText.
std::string CheckMachineId(const Bytes& b, size_t offset) {
    size_t length = 0;
    while (length < kMachineIdBytes && b[offset + length] != 0) {
        ++length;
    }
    if (length == 0 || length == kMachineIdBytes) {
        return Fail("machine id at +%ld is empty or not NUL-terminated", static_cast<long>(offset));
    }
    return {};
}

// The first four words must repeat the seat stored at enter; the first mismatch is the one
// reported.
std::string CheckHead(const Bytes& b, const Seat& seat) {
    const int32_t expect[4] = {seat.user_id, seat.room, seat.table, seat.chair};
    const char* names[4] = {"user id", "room", "table", "chair"};
    for (int i = 0; i < 4; ++i) {
        const int32_t got = Word(b, 4 * static_cast<size_t>(i));
        if (got != expect[i]) {
            return std::string("head ") + names[i] +
                   Fail(" is %ld, the seat has %ld", got, expect[i]);
        }
    }
    return {};
}

bool Flag(int32_t value) {
    return value == 0 || value == 1;
}

// Expected sizes; 0 for the discard, whose size depends on its tile count.
const std::map<uint32_t, int>& Sizes() {
    // The version's 0 is a real size: its body must be empty. The 108 for enter is the short form;
    // Check also takes 244. An id missing here is refused as unknown, so a new id belongs both
    // here and in RequestIds.
    static const std::map<uint32_t, int> sizes = {
        {kVersion, 0},      {kEnter, 108},         {kRunning, 32},      {kRefresh, 32},
        {kReady, 32},       {kLeft, 96},           {kLeave, 96},        {kChat, 128},
        {kChatNoEcho, 128}, {kCall, 40},           {k201180, 36},       {kTimes, 16},
        {kAskLook, 32},     {kAnswerLook, 40},     {kPass, 40},         {kHu, 48},
        {kExposedKong, 64}, {kConcealedKong, 64},  {kAddedKong, 64},    {kPung, 64},
        {kChow, 64},        {kAnnounceChow, 64},   {kAnnouncePung, 64}, {kKong, 64},
        {kDiscard, 0},      {kDraw, 96},           {kFlower, 44},       {kIdle, 32},
        {kOnline, 32},      {k229505, 32},         {kQuitAsk, 80},      {kQuitAnswer, 40},
        {k400008, 28},      {kScoreHistory, 1692},
    };
    return sizes;
}

// Ids whose sender must wait for the answer; ids not listed must be sent without waiting. The
// discard and draw entries have no effect on the check, since WaitFits lets both through first.
bool Waited(uint32_t id) {
    switch (id) {
        case kVersion:
        case kEnter:
        case kRunning:
        case kRefresh:
        case kLeave:
        case kHu:
        case kExposedKong:
        case kConcealedKong:
        case kAddedKong:
        case kPung:
        case kChow:
        case kKong:
        case kDiscard:
        case kDraw:
        case kFlower:
            return true;
        default:
            return false;
    }
}

// Whether the client waits for the answer; the discard and the draw go either way.
bool WaitFits(uint32_t id, bool waits) {
    return id == kDiscard || id == kDraw || waits == Waited(id);
}

}  // namespace

// Held by shared_ptr from GameRequests and from each installed handler. Handle takes mu itself and
// calls Check, DefaultReply and AddRelays with it held; these must not lock again, because
// std::mutex is not recursive.
struct GameRequests::State {
    Reply Handle(const ReceivedRequest& request);
    // An empty string when the body fits; else what does not.
    std::string Check(const ReceivedRequest& request, const Seat& seat);
    Reply DefaultReply(uint32_t request_id);
    void AddRelays(const ReceivedRequest& request, const Seat& seat, Reply* reply);

    std::mutex mu;
    // Keyed by connection. Handle creates an entry at a connection's first request, so an entry
    // alone does not mean that it has entered; seat.known tells that.
    std::map<int, Seat> seats;
    // Replies set by the test, by request id; an id without an entry gets DefaultReply.
    std::map<uint32_t, Reply> replies;
    std::vector<Violation> violations;
    uint32_t major = 2;
    uint32_t minor = 0;
    bool to_stderr = false;
};

// The ids that get a handler. kLookAnswered is absent because it is only sent, as a relay, and not
// accepted as a request.
const std::vector<uint32_t>& GameRequests::RequestIds() {
    static const std::vector<uint32_t> ids = {
        kVersion,   kEnter,      kRunning,    kRefresh,      kReady,        kLeft,
        kLeave,     kChat,       kChatNoEcho, kCall,         k201180,       kTimes,
        kAskLook,   kAnswerLook, kPass,       kHu,           kExposedKong,  kConcealedKong,
        kAddedKong, kPung,       kChow,       kAnnounceChow, kAnnouncePung, kKong,
        kDiscard,   kDraw,       kFlower,     kIdle,         kOnline,       k229505,
        kQuitAsk,   kQuitAnswer, k400008,     kScoreHistory,
    };
    return ids;
}

// Packs each word as four little-endian bytes: {2, 0} becomes 02 00 00 00 00 00 00 00.
Bytes GameRequests::Words(std::initializer_list<uint32_t> words) {
    Bytes data(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) {
        StoreU32Le(data.data() + at, w);
        at += 4;
    }
    return data;
}

GameRequests::GameRequests(TestServer* server) : state_(std::make_shared<State>()) {
    for (uint32_t id : RequestIds()) {
        // The handler captures the shared_ptr by value, not this, so the state stays valid for as
        // long as the server keeps the handler, even after the GameRequests object is gone.
        server->SetHandler(id, [state = state_](const ReceivedRequest& request) {
            return state->Handle(request);
        });
    }
}

GameRequests::~GameRequests() = default;

// Shows only in the default version reply; a reply set for that id with SetReply hides it.
void GameRequests::SetVersion(uint32_t major, uint32_t minor) {
    std::lock_guard lock(state_->mu);
    state_->major = major;
    state_->minor = minor;
}

// Holds until ResetReply or another SetReply for the id. It does not bypass the checks: a bad
// request still gets the failure code, and relays are still added to a good one.
void GameRequests::SetReply(uint32_t request_id, Reply reply) {
    std::lock_guard lock(state_->mu);
    state_->replies[request_id] = std::move(reply);
}

void GameRequests::ResetReply(uint32_t request_id) {
    std::lock_guard lock(state_->mu);
    state_->replies.erase(request_id);
}

void GameRequests::SetReportToStderr(bool on) {
    std::lock_guard lock(state_->mu);
    state_->to_stderr = on;
}

// Returns a copy taken under the lock, so the caller can read it while handlers go on adding.
std::vector<Violation> GameRequests::Violations() {
    std::lock_guard lock(state_->mu);
    return state_->violations;
}

void GameRequests::ClearViolations() {
    std::lock_guard lock(state_->mu);
    state_->violations.clear();
}

Seat GameRequests::SeatOf(int connection) {
    std::lock_guard lock(state_->mu);
    // Uses find rather than operator[], so asking about an unseen connection does not create an
    // entry.
    auto it = state_->seats.find(connection);
    return it == state_->seats.end() ? Seat{} : it->second;
}

// Lists entered connections, lookers included, in ascending connection order, as the map is
// sorted.
std::vector<int> GameRequests::TableConnections(int32_t room, int32_t table) {
    std::lock_guard lock(state_->mu);
    std::vector<int> out;
    for (const auto& [connection, seat] : state_->seats) {
        if (seat.known && seat.room == room && seat.table == table) {
            out.push_back(connection);
        }
    }
    return out;
}

// Reads major and minor, so the caller must hold mu. The zero-filled bodies give the client an
// answer of a set length without any game content.
Reply GameRequests::State::DefaultReply(uint32_t id) {
    switch (id) {
        case kVersion:
            return Reply::With(kCodeSuccess, Words({major, minor}));
        case kEnter:
            return Reply::With(kCodeEntered);
        case kRefresh:
            return Reply::With(kCodeSuccess, Bytes(kTableStateBytes, 0));
        case kKong:
            return Reply::With(kCodeSuccess, Bytes(48, 0));
        case kHu:
        case kExposedKong:
        case kConcealedKong:
        case kAddedKong:
        case kPung:
        case kChow:
        case kDiscard:
        case kDraw:
        case kFlower:
            return Reply::With(kCodeSuccess, Bytes(32, 0));
        default:
            return Reply::With(0);
    }
}

Reply GameRequests::State::Handle(const ReceivedRequest& request) {
    std::unique_lock lock(mu);
    // A copy to work on: a refused enter request leaves the stored seat as it was.
    Seat seat = seats[request.connection];
    std::string problem = Check(request, seat);
    // The wait check runs only when the body passed, so one request yields at most one violation.
    if (problem.empty() && !WaitFits(request.request_id, request.response_expected != 0)) {
        problem = request.response_expected ? "waits for a request sent without waiting"
                                            : "not waiting for a waited request";
    }
    if (problem.empty() && request.request_id == kEnter) {
        const Bytes& b = request.data;
        seat.known = true;
        seat.user_id = Word(b, 0);
        seat.game_id = Word(b, 8);
        seat.room = Word(b, 12);
        seat.table = Word(b, 16);
        seat.chair = Word(b, 20);
        seat.look_on = Word(b, 56);
        // Entering again on the same connection replaces the seat, and later requests are checked
        // against the new one.
        seats[request.connection] = seat;
    }
    if (!problem.empty()) {
        violations.push_back({request.connection, request.request_id, problem});
        if (to_stderr) {
            std::fprintf(stderr, "pelo-testserver: connection %d, request %u: %s\n",
                         request.connection, request.request_id, problem.c_str());
        }
        // Returns before the reply lookup and the relays, so a bad request never reaches other
        // connections.
        return Reply::With(kCodeFailed);
    }
    auto it = replies.find(request.request_id);
    // A copy, so the relays added next do not pile up in the stored reply.
    Reply reply = it != replies.end() ? it->second : DefaultReply(request.request_id);
    AddRelays(request, seat, &reply);
    return reply;
}

// Returns the first problem found. The order matters: the size comes before reads at fixed
// offsets, and the version and enter requests are settled before a seat is required.
std::string GameRequests::State::Check(const ReceivedRequest& request, const Seat& seat) {
    const uint32_t id = request.request_id;
    const Bytes& b = request.data;
    const long size = static_cast<long>(b.size());
    auto known = Sizes().find(id);
    if (known == Sizes().end()) {
        return "unknown request id";
    }
    // Size first: every later check reads inside it.
    if (id == kDiscard) {
        if (size < 104) {
            return Fail("discard of %ld bytes, under its 104-byte head", size);
        }
        const int32_t n = Word(b, 100);
        // The count is bounded before it is multiplied. Three tiles need 104 + 12 = 116 bytes, and
        // a discard with no tiles is exactly 104.
        if (n < 0 || n > kDiscardTilesMax || size != 104 + 4L * n) {
            return Fail("discard of %ld bytes with %ld tiles", size, n);
        }
    } else if (id == kEnter) {
        if (size != 108 && size != 244) {
            return Fail("enter request of %ld bytes (108 or 244)", size);
        }
    } else if (size != known->second) {
        return Fail("%ld bytes, %ld expected", size, known->second);
    }

    if (id == kVersion) {
        return {};
    }
    if (id == kEnter) {
        if (Word(b, 0) == 0) {
            return "enter request without a user id";
        }
        if (std::string why = CheckMachineId(b, 24); !why.empty()) {
            return why;
        }
        if (!Flag(Word(b, 56)) || !Flag(Word(b, 72))) {
            return "look-on or quick-catch flag is not 0 or 1";
        }
        // The gaps leave out word 72, checked above as a flag, and word 88, which may hold any
        // value.
        if (!Zero(b, 60, 72) || !Zero(b, 76, 88) || !Zero(b, 92, 108)) {
            return "a reserved range of the enter head is not zero";
        }
        // The long form carries a further 136 bytes after the 108-byte head, and their first word
        // must repeat the user id.
        if (size == 244 && Word(b, 108) != Word(b, 0)) {
            return "the player record names another user";
        }
        const int32_t chair = Word(b, 20);
        if (chair < 0 || chair > 7) {
            return Fail("enter chair %ld", chair);
        }
        return {};
    }
    if (!seat.known) {
        return "a request before the connection entered the game";
    }
    // This body and the leave bodies have layouts of their own, so they are handled before
    // CheckHead, which would read their words as user, room, table and chair.
    if (id == kTimes) {
        if (Word(b, 0) != seat.user_id) {
            return Fail("times for user %ld, the seat has %ld", Word(b, 0), seat.user_id);
        }
        const int32_t mean = Word(b, 4), longest = Word(b, 8);
        // Both values must lie in 0 to 60000 with the mean not above the longest: 50 and 80 pass,
        // 80 and 50 do not.
        if (mean < 0 || longest < 0 || mean > 60000 || longest > 60000 || mean > longest) {
            return Fail("mean %ld and longest %ld", mean, longest);
        }
        return Zero(b, 12, 16) ? std::string() : "word +12 is not zero";
    }
    if (id == kLeft || id == kLeave) {
        const int32_t user = Word(b, 0);
        if (Word(b, 4) != seat.room || Word(b, 8) != seat.table || Word(b, 20) != seat.table ||
            Word(b, 24) != seat.chair || Word(b, 28) != seat.user_id) {
            return "the leave body does not name the seat";
        }
        // Word 0 names the user who leaves, words 20 to 28 the sender's seat. If the seat has user
        // 7, a body for user 7 needs flag 0 and the seat's own chair at +12; a body for user 9
        // needs flag 1, and its chair is not checked.
        if (Word(b, 16) != (user != seat.user_id ? 1 : 0)) {
            return "the other-player flag does not fit the user";
        }
        if (user == seat.user_id && Word(b, 12) != seat.chair) {
            return "the own leave names another chair";
        }
        if (std::string why = CheckMachineId(b, 32); !why.empty()) {
            return why;
        }
        return Zero(b, 64, 96) ? std::string() : "bytes 64 to 95 are not zero";
    }
    // The smallest body that gets here is 28 bytes, so the 16-byte head is always present.
    if (std::string why = CheckHead(b, seat); !why.empty()) {
        return why;
    }
    switch (id) {
        case kRunning:
        case kRefresh:
        case kReady:
        case kAskLook:
        case kIdle:
        case k229505:
            return Zero(b, 16, b.size()) ? std::string() : "the body after the head is not zero";
        case k400008:
            if (seat.look_on) {
                return "sent by a looker-on";
            }
            return Zero(b, 16, b.size()) ? std::string() : "the body after the head is not zero";
        case kScoreHistory:
            if (!seat.look_on) {
                return "sent by a seated player";
            }
            return Zero(b, 16, b.size()) ? std::string() : "the body after the head is not zero";
        case kChat:
        case kChatNoEcho:
            if (std::string why = CheckMachineId(b, 16); !why.empty()) {
                return why;
            }
            // The machine id fills bytes 16 to 47 and the text field 48 to 127. Text may use 61 of
            // the 80 bytes; the rest must be zero.
            return CheckText(b, 48, 80, 61, "the chat text");
        case kCall: {
            const int32_t chair = Word(b, 20);
            // -1 is accepted besides chairs 0 to 7. Word 16 is left unchecked.
            if (chair < -1 || chair > 7) {
                return Fail("called chair %ld", chair);
            }
            return Zero(b, 24, 40) ? std::string() : "bytes 24 to 39 are not zero";
        }
        case kAnswerLook:
        case kQuitAnswer:
            // Word 16 is not checked here; for kAnswerLook, AddRelays reads it as the user id of
            // the asker.
            if (!Flag(Word(b, 20))) {
                return Fail("flag %ld is not 0 or 1", Word(b, 20));
            }
            return Zero(b, 24, 40) ? std::string() : "bytes 24 to 39 are not zero";
        case kOnline:
            return Zero(b, 20, 32) ? std::string() : "bytes 20 to 31 are not zero";
        case kQuitAsk:
            // At most 63 of the 64 bytes, so the text must end in a NUL.
            return CheckText(b, 16, 64, 63, "the reason");
        default:
            // 201180 and the table game's own bodies: the head and the size.
            return {};
    }
}

// Runs with mu held, after the seat is stored and the body has passed Check, so the word offsets
// read here exist.
void GameRequests::State::AddRelays(const ReceivedRequest& request, const Seat& seat,
                                    Reply* reply) {
    // Connections that entered the same room and table, lookers included, with or without the
    // sender.
    auto table = [&](bool with_sender) {
        std::vector<int> out;
        for (const auto& [connection, other] : seats) {
            if (other.known && other.room == seat.room && other.table == seat.table &&
                (with_sender || connection != request.connection)) {
                out.push_back(connection);
            }
        }
        return out;
    };
    switch (request.request_id) {
        case kReady:
        case kCall:
        case kChat:
        case kQuitAsk:
        case kQuitAnswer:
            for (int connection : table(false)) {
                reply->relays.push_back({connection, request.request_id, request.data});
            }
            break;
        case kChatNoEcho:
            // Goes out under kChat and to the sender as well, who gets its own text back this way;
            // a plain kChat skips the sender.
            for (int connection : table(true)) {
                reply->relays.push_back({connection, kChat, request.data});
            }
            break;
        case kAskLook:
            for (int connection : table(false)) {
                const Seat& other = seats[connection];
                // A request to look on goes only to the seated player on the chair the asker's own
                // seat names, not to other lookers there.
                if (!other.look_on && other.chair == seat.chair) {
                    reply->relays.push_back({connection, kAskLook, request.data});
                }
            }
            break;
        case kAnswerLook: {
            const int32_t asker = Word(request.data, 16);
            for (int connection : table(false)) {
                // The answer goes back under kLookAnswered to the connection whose user id is in
                // word 16. If no other connection at the table has that id, nothing is relayed.
                if (seats[connection].user_id == asker) {
                    reply->relays.push_back({connection, kLookAnswered, request.data});
                }
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace testbed
