// Packets and their cutting over a context, without a socket: a socket whose sends are
// captured, and received bytes fed straight into the cutter.
#include "base/wire_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/byte_buffer.h"
#include "base/crc32.h"
#include "base/data_transform.h"
#include "base/message_limits.h"
#include "base/msg_socket.h"
#include "platform/msg/window.h"
#include "tests/base/socket_test_util.h"

namespace {

using namespace socket_test;

// Registered during static initialization, so it is in place before the tests run; GoogleTest owns
// the object and deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new socket_test::SocketEnvironment);

// A "connected" socket whose packets land in `sent`; its notifications go to the calling
// thread.
class CaptureSocket : public CMsgSocket {
public:
    // The peer is added by hand because no connection is ever made, and context() needs one. The
    // queue is created before the thread id is handed out, so posts have somewhere to go.
    CaptureSocket() : CMsgSocket(codec_test::TestKey(), 128, kCipherOn, 0, 1, 4000) {
        AddPeer(nullptr, 0);
        platform::EnsureMessageQueue();
        notify_thread_ = platform::CurrentThreadId();
    }
    // A fixed handle that the tests find again as route.socket in what is delivered.
    platform::SOCKET GetSocket() override { return 77; }
    bool IsConnected() override { return true; }
    // Reports the full length as sent, so the sending code never sees a partial send.
    int SendRaw(platform::SOCKET, const void* data, int length, const char*, int) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        sent.insert(sent.end(), bytes, bytes + length);
        return length;
    }
    // The pointer is borrowed from the socket and must not be used after it is gone.
    PeerContext* context() { return GetFirstPeer(nullptr).get(); }
    // The captured stream cut at each L.
    std::vector<Bytes> SentPackets() const {
        // L counts the bytes after itself, so a packet takes L + 4: a chunk of 100 bytes has L =
        // 156 and fills 160. The stream has to end on a packet boundary.
        std::vector<Bytes> packets;
        for (size_t at = 0; at + 4 <= sent.size();) {
            size_t total = LoadU32Le(sent.data() + at) + 4;
            packets.emplace_back(sent.begin() + static_cast<long>(at),
                                 sent.begin() + static_cast<long>(at + total));
            at += total;
        }
        return packets;
    }
    // Returns the sum of what ReceiveBytes reports, which the tests read as the number of faults.
    // A piece of 0 feeds everything in one call; with no bytes at all the loop does not run, so a
    // step of 0 cannot hang it.
    int Feed(const Bytes& bytes, size_t piece = 0) {
        int faults = 0;
        size_t step = piece ? piece : bytes.size();
        for (size_t at = 0; at < bytes.size(); at += step) {
            faults += ReceiveBytes(context(), bytes.data() + at,
                                   static_cast<int>(std::min(step, bytes.size() - at)));
        }
        return faults;
    }
    // Grows with each send until a test clears it.
    Bytes sent;
};

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(WireFormat, HeaderWordsSitAtTheirOffsets) {
    PacketHeader header{};
    header.kind = 1;
    header.sequence = 2;
    header.crc_flag = 3;
    header.crc = 4;
    header.message_id = 7;
    header.fragment_index = 8;
    header.last_flag = 9;
    header.response_expected = 11;
    uint8_t raw[kPacketHeaderSize];
    StorePacketHeader(header, raw);
    // Words 4, 5, 9, 11 and 12 belong to fields left at zero above; they are checked as well, so a
    // value stored at the wrong offset shows up twice.
    const uint32_t expected[13] = {1, 2, 3, 4, 0, 0, 7, 8, 9, 0, 11, 0, 0};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(LoadU32Le(raw + 4 * i), expected[i]) << "word " << i;
    }
    PacketHeader back = LoadPacketHeader(raw);
    EXPECT_EQ(std::memcmp(&back, &header, sizeof header), 0);
}

TEST(WireFormat, LengthCheckAndCrc) {
    struct Case {
        int32_t length;
        bool accepted;
    };
    // With chunks up to 4000, L is either exactly 24 or n + 56 for n from 1 to 4000, that is 57 to
    // 4056.
    for (Case c :
         {Case{23, false}, Case{24, true}, Case{25, false}, Case{56, false}, Case{57, true},
          Case{4056, true}, Case{4057, false}, Case{0, false}, Case{-1, false}}) {
        EXPECT_EQ(IsAcceptedPacketLength(c.length, 4000), c.accepted) << c.length;
    }
    // The upper bound follows the chunk limit passed in: 100 + 56 = 156.
    EXPECT_TRUE(IsAcceptedPacketLength(156, 100));
    EXPECT_FALSE(IsAcceptedPacketLength(157, 100));

    PacketHeader header{};
    header.kind = 1;
    header.message_id = 5;
    const Bytes chunk = {1, 2, 3};
    CByteBuffer out;
    ASSERT_EQ(AppendPacket(chunk.data(), 3, header, true, &out), 1);
    Bytes packet(out.GetData(), out.GetData() + out.GetSize());
    // Length word 4, header 52, chunk length 4 and the 3 bytes of the chunk make 63.
    ASSERT_EQ(packet.size(), 63u);
    EXPECT_EQ(LoadU32Le(packet.data()), 59u);  // L = n + 56
    // Offsets in a packet are 4 more than in the header because L comes first, so the CRC flag is
    // at 12 and the CRC at 16.
    EXPECT_EQ(LoadU32Le(packet.data() + 12), 1u);
    // The CRC was computed with the flag and CRC fields zero.
    Bytes zeroed = packet;
    StoreU32Le(zeroed.data() + 12, 0);
    StoreU32Le(zeroed.data() + 16, 0);
    EXPECT_EQ(LoadU32Le(packet.data() + 16), CCrc32().Compute(zeroed.data(), 63));
    Bytes check = packet;
    // Verification gets a copy, so `packet` stays as built for the bit loop below.
    EXPECT_EQ(VerifyPacket(check.data(), 63, 4000), 1);

    // Any flipped bit is caught, except in the flag word, which the CRC does not cover (it is
    // zero for the computation): a flag cleared means no CRC, any other value means one.
    for (size_t bit = 0; bit < packet.size() * 8; ++bit) {
        Bytes tampered = packet;
        tampered[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        // Bits 96 to 127 are bytes 12 to 15, the flag word. Flipping bit 96 turns 1 into 0, and
        // flipping bit 100 turns it into 17, which still asks for the CRC.
        int expected = bit / 32 == 3 ? 1 : 0;
        EXPECT_EQ(VerifyPacket(tampered.data(), 63, 4000), expected) << "bit " << bit;
    }
    // Without the flag the CRC field is not looked at.
    ASSERT_EQ(AppendPacket(chunk.data(), 3, header, false, &out), 1);
    // AppendPacket adds behind the first packet, so the second one fills bytes 63 to 125.
    Bytes plain(out.GetData() + 63, out.GetData() + 126);
    StoreU32Le(plain.data() + 16, 0xDEADBEEF);
    EXPECT_EQ(VerifyPacket(plain.data(), 63, 4000), 1);
    // n must be L - 56; a packet is checked only whole.
    Bytes wrong_n = plain;
    // The chunk length sits at 4 + 52 = 56. This packet carries no CRC, so only the comparison of
    // n with L can refuse it.
    StoreU32Le(wrong_n.data() + 56, 2);
    EXPECT_EQ(VerifyPacket(wrong_n.data(), 63, 4000), 0);
    // One byte short of L + 4 = 63.
    EXPECT_EQ(VerifyPacket(plain.data(), 62, 4000), 0);
    // An empty chunk is refused, as is one of 4001 bytes below.
    EXPECT_EQ(AppendPacket(chunk.data(), 0, header, true, &out), 0);
    Bytes over(4001, 0);
    EXPECT_EQ(AppendPacket(over.data(), 4001, header, true, &out), 0);
}

// A body that fits one chunk is one packet; k x 4000 bytes are k packets ending with a full
// chunk; one byte more is one packet more.
TEST(WireFormat, FragmentsOfAMessage) {
    struct Case {
        int body;
        std::vector<int> chunks;
    };
    const std::vector<Case> cases = {
        {100, {100}},
        {4000, {4000}},
        {8000, {4000, 4000}},
        {8001, {4000, 4000, 1}},
        {12000, {4000, 4000, 4000}},
    };
    CaptureSocket socket;
    // One socket serves all cases, so both numbers run on from case to case: the packets of the
    // third case carry sequence 3 and 4, those of the fourth 5 to 7.
    uint32_t sequence = 0;
    uint32_t message_id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        socket.sent.clear();
        CByteBuffer chunks;
        Bytes body(static_cast<size_t>(c.body), 0x42);
        ASSERT_GT(ComposeChunks(body.data(), c.body, &chunks, 4000), 0);
        int32_t id = 0;
        ASSERT_EQ(socket.SendFragments(chunks, 1, 1, nullptr, 0, &id), 1);
        // The id handed back is the one in the packets' headers, and it rises by one for each
        // message, not for each packet.
        EXPECT_EQ(static_cast<uint32_t>(id), ++message_id);
        std::vector<Bytes> packets = socket.SentPackets();
        ASSERT_EQ(packets.size(), c.chunks.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            // The header begins after the 4 bytes of L.
            PacketHeader h = LoadPacketHeader(packets[i].data() + 4);
            EXPECT_EQ(h.kind, 1u);
            EXPECT_EQ(h.message_id, message_id);
            EXPECT_EQ(h.sequence, ++sequence);
            // Fragments are numbered from 1, and only the final one has the last flag.
            EXPECT_EQ(h.fragment_index, i + 1);
            EXPECT_EQ(h.last_flag, i + 1 == packets.size() ? 1u : 0u);
            EXPECT_EQ(h.response_expected, 1u);
            EXPECT_EQ(LoadU32Le(packets[i].data() + 56), static_cast<uint32_t>(c.chunks[i]));
            EXPECT_EQ(VerifyPacket(packets[i].data(), static_cast<int>(packets[i].size()), 4000),
                      1);
        }
        // Sending a message that expects a response arms the wait for its id. The count starts at
        // -1 here, so the 0 checked below must have been written by the call.
        int32_t armed = 0, count = -1;
        socket.GetArmedResponse(&armed, &count, socket.context());
        EXPECT_EQ(armed, id);
        EXPECT_EQ(count, 0);
    }
    // A list that promises more than it holds sends nothing more.
    CByteBuffer broken;
    // The list announces a chunk of 100 bytes, but just 4 follow the length word.
    uint8_t head[8];
    StoreU32Le(head, 100);
    broken.Append(head, 8);
    EXPECT_EQ(socket.SendFragments(broken, 0, 1, nullptr, 0, nullptr), 0);
}

// What one socket sends, another cuts and reassembles whole: every length class, in one piece
// and one byte at a time.
TEST(WireFormat, SentMessagesReassembleWhole) {
    CaptureSocket sender;
    CaptureSocket receiver;
    Inbox inbox;
    // The lengths go from no data, through two neighbours just under the chunk size of 4000, to
    // messages of several packets.
    for (int length : {0, 1, 3931, 3932, 20000, 70000}) {
        // The largest packet is 4000 + 60 = 4060 bytes, so a piece of 4097 can hold the end of one
        // packet and the start of the next.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{4097}}) {
            if (piece == 1 && length > 4000) {
                continue;  // byte by byte is slow under the sanitizers; small ones suffice
            }
            SCOPED_TRACE(testing::Message() << length << " bytes in pieces of " << piece);
            sender.sent.clear();
            MessageRecord record{};
            record.header.message_id = 123;
            Bytes data(static_cast<size_t>(length));
            for (size_t i = 0; i < data.size(); ++i) {
                // The pattern repeats every 256 bytes, which does not divide 4000, so chunks that
                // were swapped or lost would change the data.
                data[i] = static_cast<uint8_t>(i * 7);
            }
            record.length = length;
            record.data = data.empty() ? nullptr : data.data();
            CByteBuffer chunks;
            ASSERT_EQ(
                EncodeMessage(record, codec_test::TestKey(), 128, kCipherOn, 0, 4000, &chunks), 1);
            ASSERT_EQ(sender.SendFragments(chunks, 0, 1, nullptr, 0, nullptr), 1);
            // Items from the previous round are dropped, so the count of one below speaks for this
            // message alone.
            inbox.items.clear();
            EXPECT_EQ(receiver.Feed(sender.sent, piece), 0);
            // Feeding only posts to the thread's queue; the message reaches `items` when the queue
            // is drained.
            inbox.Drain();
            ASSERT_EQ(inbox.items.size(), 1u);
            EXPECT_EQ(inbox.items[0].id(), 123u);
            EXPECT_EQ(inbox.items[0].data, data);
            // This is the receiver's own GetSocket value.
            EXPECT_EQ(inbox.items[0].route.socket, 77u);
        }
    }
}

// The cutter's rules for the length head, fed directly.
TEST(WireFormat, CutterLengthRules) {
    Inbox inbox;
    CaptureSocket sender;
    // Builds the packet of a notification without data. The sender is shared by the blocks below,
    // while each block has a fresh receiver with no state from the one before.
    auto notification = [&](uint32_t id) {
        sender.sent.clear();
        MessageRecord record{};
        record.header.message_id = id;
        CByteBuffer chunks;
        EncodeMessage(record, codec_test::TestKey(), 128, kCipherOn, 0, 4000, &chunks);
        sender.SendFragments(chunks, 0, 1, nullptr, 0, nullptr);
        return sender.sent;
    };
    // A length word followed by filler, whose size is given separately so that it can differ from
    // L.
    auto words = [](uint32_t length, size_t following) {
        Bytes b = Words({length});
        b.resize(4 + following, 0xEE);
        return b;
    };

    {
        SCOPED_TRACE("L = 24 is dropped unread, the next packet is processed");
        CaptureSocket receiver;
        // The 28 bytes of L and filler are passed over without a fault, unlike the other lengths
        // refused below.
        EXPECT_EQ(receiver.Feed(Concat({words(24, 24), notification(1)})), 0);
        inbox.Drain();
        ASSERT_EQ(inbox.items.size(), 1u);
        inbox.items.clear();
    }
    {
        SCOPED_TRACE("an oversized L is refused at its 4 bytes and skipped as it arrives");
        CaptureSocket receiver;
        // 4057 is one more than the largest L for chunks of 4000, and it is judged before any of
        // the body has come.
        EXPECT_EQ(receiver.Feed(Words({4057})), 1);
        EXPECT_EQ(receiver.context()->receive_buffer.GetSize(), 0);
        // Exactly L bytes of filler, so the notification starts where the skipping has to end. One
        // byte skipped too many or too few would lose it.
        Bytes rest = Concat({Bytes(4057, 0xAB), notification(2)});
        // The fifth piece of 1000 holds the last 57 bytes to skip and then the start of the
        // notification, so the cutter must change over within one call. The fault was counted at
        // the head and is not counted again.
        EXPECT_EQ(receiver.Feed(rest, 1000), 0);
        EXPECT_LE(receiver.context()->receive_buffer.GetCapacity(), 8192);
        inbox.Drain();
        ASSERT_EQ(inbox.items.size(), 1u);
        EXPECT_EQ(inbox.items[0].id(), 2u);
        inbox.items.clear();
    }
    {
        SCOPED_TRACE("L = 0x7FFFFFFF: the buffer stays small however much follows");
        CaptureSocket receiver;
        EXPECT_EQ(receiver.Feed(Words({0x7FFFFFFF})), 1);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(receiver.Feed(Bytes(65536, 0x01)), 0);
        }
        EXPECT_LE(receiver.context()->receive_buffer.GetCapacity(), 4096);
        // The head's 4 bytes went with the first call, so L - 4194304 = 2143289343 bytes are still
        // to be skipped. L + 4 would overflow a signed 32-bit integer, so a sum of that kind needs
        // a wider type.
        EXPECT_EQ(receiver.context()->skip_bytes, 0x7FFFFFFFLL - 64 * 65536);  // L + 4 in all
    }
    {
        SCOPED_TRACE("a head <= 0 stays; what follows is dropped without more faults");
        CaptureSocket receiver;
        // 0xFFFFFFF0 is -16 as a signed number. Such a length does not tell where the next packet
        // begins, so notification 3 behind it is lost.
        EXPECT_EQ(receiver.Feed(Concat({words(0xFFFFFFF0u, 0), notification(3)})), 1);
        EXPECT_EQ(receiver.Feed(notification(4)), 0);
        // Just the 4 bytes of the bad head remain; they keep the context blocked, and later input
        // does not pile up behind them.
        EXPECT_EQ(receiver.context()->receive_buffer.GetSize(), 4);
        inbox.Drain();
        EXPECT_TRUE(inbox.items.empty());
    }
    {
        SCOPED_TRACE("a refused packet's bytes are dropped and the next one is processed");
        CaptureSocket receiver;
        Bytes bad = notification(5);
        // The length word is left alone, so the cutter still knows where the next packet begins.
        bad[bad.size() - 1] ^= 0xFF;  // the CRC no longer matches
        // The two faults are the bad CRC and L = 56, which would mean an empty chunk. Both lengths
        // are usable for skipping, so 6 and 7 still arrive.
        EXPECT_EQ(receiver.Feed(Concat({bad, notification(6), words(56, 56), notification(7)})), 2);
        inbox.Drain();
        ASSERT_EQ(inbox.items.size(), 2u);
        EXPECT_EQ(inbox.items[0].id(), 6u);
        EXPECT_EQ(inbox.items[1].id(), 7u);
        inbox.items.clear();
    }
}

// A reassembly is capped at the largest message: the fault comes before the memory.
TEST(WireFormat, ReassemblyIsCapped) {
    CaptureSocket receiver;
    PeerContext* context = receiver.context();
    PacketHeader header{};
    header.kind = 1;
    header.message_id = 9;
    const Bytes chunk(4000, 0x10);
    int faults = 0;
    // Each fragment adds its 4000 bytes and a 4-byte length to the reassembly. The division rounds
    // down, so the two extra fragments are sure to pass the limit; the loop stops at the first
    // fault.
    const int needed = kMaxMessageSize / 4004 + 2;
    for (int fragment = 1; fragment <= needed && faults == 0; ++fragment) {
        // The index rises by one each time and the last flag stays 0, so the message is in order
        // but never complete, and size is what ends it.
        header.fragment_index = static_cast<uint32_t>(fragment);
        CByteBuffer out;
        AppendPacket(chunk.data(), 4000, header, false, &out);
        faults += receiver.ReceiveBytes(context, out.GetData(), out.GetSize());
    }
    EXPECT_EQ(faults, 1);
    EXPECT_LE(context->notification_buffer.GetSize(), kMaxMessageSize);
    // An id of 0 shows that the reassembly was given up, not kept waiting for more fragments.
    EXPECT_EQ(context->notification_id, 0);
}

// The fuzz seeds are real streams: replayed as the harness does, they deliver their messages.
TEST(WireFormat, FuzzSeedsCarryMessages) {
    struct Case {
        const char* seed;
        std::vector<uint32_t> ids;
        int faults;
    };
    // Fragments out of order deliver nothing and yet count as no fault, while the last two seeds
    // have faults and still deliver a message.
    const Case cases[] = {
        {"notify_one", {2001}, 0},      {"notify_three_fragments", {2002}, 0},
        {"notify_out_of_order", {}, 0}, {"interleaved", {2004}, 0},
        {"lengths", {2005}, 2},         {"crc_off_and_bad", {2006}, 1},
    };
    Inbox inbox;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::ifstream file(std::string(PELO_PACKET_STREAM_CORPUS) + "/" + c.seed, std::ios::binary);
        Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The first three bytes are settings for the replay, not packet data.
        ASSERT_GE(input.size(), 3u);
        CaptureSocket receiver;
        if (input[0] & 1) {
            // Bytes 1 and 2 form a little-endian number, and adding 1 keeps the armed id from
            // being 0: bytes 2 and 1 give 1 + 2 + 256 = 259.
            receiver.ArmResponse(1 + (input[1] | input[2] << 8), receiver.context());
        }
        int faults = 0;
        for (size_t at = 3; at < input.size();) {
            size_t code = input[at++];
            // One byte before each piece gives its size, cut to what is left; 0 means all the
            // rest. With 10 bytes left, a code of 200 feeds 10.
            size_t n = code == 0 ? input.size() - at : std::min(code, input.size() - at);
            faults +=
                receiver.ReceiveBytes(receiver.context(), input.data() + at, static_cast<int>(n));
            at += n;
        }
        // Cleared before draining, so the ids collected are those this seed posted.
        inbox.items.clear();
        inbox.Drain();
        std::vector<uint32_t> ids;
        for (const Posted& p : inbox.items) {
            ids.push_back(p.id());
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(faults, c.faults);
    }
}

// With both a window and a thread named, the window gets the post: a record has one owner.
TEST(WireFormat, BothReceiversNamedTheWindowGetsIt) {
    class BothSocket : public CaptureSocket {
    public:
        // The base constructor has already named the calling thread, so setting the window here
        // leaves both receivers named.
        explicit BothSocket(platform::HWND window) { notify_window_ = window; }
    };
    std::vector<platform::HWND> seen_by;
    std::string name = "Both Receivers Test";
    ASSERT_TRUE(platform::RegisterWindowClass(
        platform::WindowClass{name,
                              [&](platform::HWND hwnd, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam) -> platform::LRESULT {
                                  if (message == WM_SOCKET_MESSAGE) {
                                      seen_by.push_back(hwnd);
                                      // The window procedure is the one receiver of the record, so
                                      // it has to free both parts.
                                      FreePostedMessage(reinterpret_cast<RouteHeader*>(wParam),
                                                        reinterpret_cast<MessageRecord*>(lParam));
                                  }
                                  return 0;
                              }}));
    platform::HWND window = platform::CreateWindowEx(0, name, "", 0, 0, 0, 0, 0, 0, 0, nullptr);
    // No Inbox is used in this test: its Drain would take the messages off the queue itself, and
    // the window procedure would never see them.
    CaptureSocket sender;
    MessageRecord record{};
    record.header.message_id = 55;
    CByteBuffer chunks;
    ASSERT_EQ(EncodeMessage(record, codec_test::TestKey(), 128, kCipherOn, 0, 4000, &chunks), 1);
    ASSERT_EQ(sender.SendFragments(chunks, 0, 1, nullptr, 0, nullptr), 1);
    BothSocket receiver(window);
    EXPECT_EQ(receiver.Feed(sender.sent), 0);
    platform::MSG msg;
    int thread_messages = 0;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
        // A message posted to the thread has no window handle. Both kinds come through the same
        // queue, so this tells them apart before dispatching.
        thread_messages += msg.hwnd == 0;
        platform::DispatchMessage(&msg);
    }
    EXPECT_EQ(seen_by, std::vector<platform::HWND>{window});
    EXPECT_EQ(thread_messages, 0);
    // The window procedure refers to `seen_by`, a local variable, so the window must be gone
    // before the test returns.
    platform::DestroyWindow(window);
}

TEST(WireFormat, PeerKeys) {
    // A null host counts as an empty one.
    EXPECT_EQ(MakePeerKey(nullptr, 0), ":0");
    EXPECT_EQ(MakePeerKey("127.0.0.1", 21417), "127.0.0.1:21417");
    // The host part is cut to 31 characters, so two longer names that agree in those and in the
    // port share a key.
    EXPECT_EQ(MakePeerKey(std::string(40, 'h').c_str(), 5), std::string(31, 'h') + ":5");
    EXPECT_GT(NextConnectionId(), 0);
    int32_t a = NextConnectionId();
    // The ids are consecutive as long as nothing else takes one between the two calls.
    EXPECT_EQ(NextConnectionId(), a + 1);
}

}  // namespace
