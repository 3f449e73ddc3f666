#include "base/data_transform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/heap_block.h"
#include "base/log.h"
#include "base/message_limits.h"

namespace {

constexpr uint32_t kStepFlagMask = ~kCodecDirectionBits;

bool AppendAll(CByteBuffer* buffer, const void* bytes, int n) {
    return n == 0 || buffer->Append(bytes, n) == n;
}

// Puts {flags, input length, 0, 0} and the stored length in front of the buffer.
bool PrependStepHead(CByteBuffer* buffer, uint32_t flags, int input_length, int stored_length) {
    uint8_t head[kTransformStepHeadSize];
    StoreTransformHeader({flags, static_cast<uint32_t>(input_length), {0, 0}}, head);
    StoreU32Le(head + kTransformHeaderSize, static_cast<uint32_t>(stored_length));
    return buffer->Prepend(head, kTransformStepHeadSize) == kTransformStepHeadSize;
}

// Replaces the buffer's contents by the step head and `stored` bytes.
bool ReplaceWithStep(CByteBuffer* buffer, uint32_t flags, int input_length, const uint8_t* stored,
                     int stored_length) {
    uint8_t head[kTransformStepHeadSize];
    StoreTransformHeader({flags, static_cast<uint32_t>(input_length), {0, 0}}, head);
    StoreU32Le(head + kTransformHeaderSize, static_cast<uint32_t>(stored_length));
    buffer->Clear();
    buffer->Reserve(kTransformStepHeadSize + stored_length);
    return AppendAll(buffer, head, kTransformStepHeadSize) &&
           AppendAll(buffer, stored, stored_length);
}

// A received step's head, checked against the bytes that follow it.
struct ReceivedStep {
    TransformHeader head;
    int stored_length;
};

bool ReadStepHead(const CByteBuffer& buffer, ReceivedStep* step) {
    const int size = buffer.GetSize();
    if (size < kTransformStepHeadSize) {
        return false;
    }
    const uint8_t* p = buffer.GetData();
    step->head = LoadTransformHeader(p);
    const uint32_t stored = LoadU32Le(p + kTransformHeaderSize);
    if (stored != static_cast<uint32_t>(size - kTransformStepHeadSize)) {
        return false;
    }
    step->stored_length = static_cast<int>(stored);
    // A step stored unchanged holds exactly its input.
    if (step->head.flags == 0 && step->head.input_length != stored) {
        return false;
    }
    return true;
}

}  // namespace

CDataTransform::CDataTransform(const uint8_t* key, int key_bits, uint32_t cipher_flags,
                               uint32_t compression_flags)
    : key_(key),
      key_bits_(key_bits),
      cipher_flags_(cipher_flags),
      compression_flags_(compression_flags) {}

CDataTransform::~CDataTransform() = default;

int CDataTransform::SetParams(const uint8_t* key, int key_bits, uint32_t cipher_flags,
                              uint32_t compression_flags) {
    key_ = key;
    key_bits_ = key_bits;
    cipher_flags_ = cipher_flags;
    compression_flags_ = compression_flags;
    keyed_ = nullptr;
    return 1;
}

int CDataTransform::RunCipher(const uint8_t* input, int length, uint8_t* output, int* output_length,
                              uint32_t flags) {
    if (keyed_ != nullptr) {
        return cipher_.Process(keyed_, input, length, output, output_length, flags);
    }
    return cipher_.Process(key_, key_bits_, input, length, output, output_length, flags);
}

int CDataTransform::Apply(CByteBuffer* buffer, int direction) {
    if (buffer == nullptr) {
        return 0;
    }
    if (direction == kTransformSend) {
        return CompressStep(buffer, direction) && CipherStep(buffer, direction) ? 1 : 0;
    }
    if (direction == kTransformReceive) {
        return CipherStep(buffer, direction) && CompressStep(buffer, direction) ? 1 : 0;
    }
    return 0;
}

int CDataTransform::CompressStep(CByteBuffer* buffer, int direction) {
    if (buffer == nullptr) {
        return 0;
    }
    if (direction & kTransformSend) {
        const int m = buffer->GetSize();
        const uint32_t flags = compression_flags_ & kStepFlagMask;
        if (flags != 0) {
            uint8_t* packed = nullptr;
            int packed_length = 0;
            if (zlib_.Process(buffer->GetData(), m, &packed, &packed_length,
                              flags | kCodecEncode)) {
                bool ok = ReplaceWithStep(buffer, flags, m, packed, packed_length);
                FreeHeapBlock(packed);
                return ok ? 1 : 0;
            }
            // A body that cannot be compressed goes out as it is, marked so.
        }
        return PrependStepHead(buffer, 0, m, m) ? 1 : 0;
    }
    if (direction & kTransformReceive) {
        ReceivedStep step;
        if (!ReadStepHead(*buffer, &step)) {
            return 0;
        }
        if (step.head.flags == 0) {
            return buffer->Consume(kTransformStepHeadSize) == kTransformStepHeadSize ? 1 : 0;
        }
        uint8_t* body = nullptr;
        int body_length = 0;
        const uint32_t flags = (step.head.flags & kStepFlagMask) | kCodecDecode;
        if (!zlib_.Process(buffer->GetData(kTransformStepHeadSize), step.stored_length, &body,
                           &body_length, flags)) {
            return 0;
        }
        bool ok = static_cast<uint32_t>(body_length) == step.head.input_length;
        if (ok) {
            buffer->Clear();
            ok = AppendAll(buffer, body, body_length);
        }
        FreeHeapBlock(body);
        return ok ? 1 : 0;
    }
    return 0;
}

int CDataTransform::CipherStep(CByteBuffer* buffer, int direction) {
    if (buffer == nullptr) {
        return 0;
    }
    if (direction & kTransformSend) {
        const int m = buffer->GetSize();
        const uint32_t flags = cipher_flags_ & kStepFlagMask;
        if (flags == 0) {
            return PrependStepHead(buffer, 0, m, m) ? 1 : 0;
        }
        int total = 0;
        if (!RunCipher(buffer->GetData(), m, nullptr, &total, flags | kCodecEncode)) {
            return 0;
        }
        // Encipher in place: extend the buffer by the padding, then let the codec pad and
        // encipher over the same bytes.
        static const uint8_t kZeros[16] = {};
        if (!AppendAll(buffer, kZeros, total - m)) {
            return 0;
        }
        uint8_t* data = buffer->GetData();
        if (!RunCipher(data, m, data, &total, flags | kCodecEncode)) {
            return 0;
        }
        return PrependStepHead(buffer, flags, m, total) ? 1 : 0;
    }
    if (direction & kTransformReceive) {
        ReceivedStep step;
        if (!ReadStepHead(*buffer, &step)) {
            return 0;
        }
        if (step.head.flags == 0) {
            return buffer->Consume(kTransformStepHeadSize) == kTransformStepHeadSize ? 1 : 0;
        }
        // The input length travels beside the enciphered bytes; an encipherer's output is
        // always 1 to 16 bytes longer than its input.
        const int64_t input_length = step.head.input_length;
        if (input_length >= step.stored_length || input_length < step.stored_length - 16) {
            return 0;
        }
        const uint32_t flags = (step.head.flags & kStepFlagMask) | kCodecDecode;
        const uint8_t* stored = buffer->GetData(kTransformStepHeadSize);
        int total = 0;
        if (!RunCipher(stored, step.stored_length, nullptr, &total, flags) || total == 0) {
            return 0;
        }
        uint8_t* plain = static_cast<uint8_t*>(AllocHeapBlock(static_cast<size_t>(total)));
        if (plain == nullptr) {
            return 0;
        }
        bool ok = RunCipher(stored, step.stored_length, plain, &total, flags) != 0;
        if (ok) {
            buffer->Clear();
            ok = AppendAll(buffer, plain, static_cast<int>(input_length));
        }
        FreeHeapBlock(plain);
        return ok ? 1 : 0;
    }
    return 0;
}

namespace {

// Reads up to n bytes, retrying short reads; the count read, or -1 on an error.
long ReadFull(int fd, uint8_t* target, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, target + got, n - got);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

bool WriteFull(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        int rc = close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

}  // namespace

int CDataTransform::TransformFile(const char* source_path, const char* target_path, int block_size,
                                  int direction) {
    if (source_path == nullptr || target_path == nullptr || block_size <= 0 ||
        block_size > kMaxMessageSize ||
        (direction != kTransformSend && direction != kTransformReceive)) {
        return 0;
    }
    FileDescriptor source(open(source_path, O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        return 0;
    }
    std::string temp_path = std::string(target_path) + ".XXXXXX";
    FileDescriptor target(mkostemp(temp_path.data(), O_CLOEXEC));
    if (target.get() < 0) {
        return 0;
    }

    bool ok = true;
    CByteBuffer buffer;
    std::string block;
    if (direction == kTransformSend) {
        block.resize(static_cast<size_t>(block_size));
        uint8_t* bytes = reinterpret_cast<uint8_t*>(block.data());
        for (;;) {
            long got = ReadFull(source.get(), bytes, block.size());
            if (got < 0) {
                ok = false;
                break;
            }
            // The last block is always short, empty when the size is a multiple of the block
            // size: it marks the end, so a target cut at a block boundary is still detected.
            buffer.Clear();
            ok = AppendAll(&buffer, bytes, static_cast<int>(got)) &&
                 CipherStep(&buffer, kTransformSend) &&
                 WriteFull(target.get(), buffer.GetData(), static_cast<size_t>(buffer.GetSize()));
            if (!ok || got < block_size) {
                break;
            }
        }
    } else {
        uint8_t head[kTransformStepHeadSize];
        for (;;) {
            // A full block must be followed by another step; the short one ends the file.
            if (ReadFull(source.get(), head, sizeof(head)) != static_cast<long>(sizeof(head))) {
                ok = false;
                break;
            }
            const uint32_t stored = LoadU32Le(head + kTransformHeaderSize);
            if (stored > static_cast<uint32_t>(block_size) + 16) {
                ok = false;
                break;
            }
            block.resize(stored);
            uint8_t* bytes = reinterpret_cast<uint8_t*>(block.data());
            buffer.Clear();
            ok = ReadFull(source.get(), bytes, stored) == static_cast<long>(stored) &&
                 AppendAll(&buffer, head, sizeof(head)) &&
                 AppendAll(&buffer, bytes, static_cast<int>(stored)) &&
                 CipherStep(&buffer, kTransformReceive) && buffer.GetSize() <= block_size &&
                 WriteFull(target.get(), buffer.GetData(), static_cast<size_t>(buffer.GetSize()));
            if (!ok) {
                break;
            }
            if (buffer.GetSize() < block_size) {
                uint8_t extra;
                ok = ReadFull(source.get(), &extra, 1) == 0;  // nothing may follow the end
                break;
            }
        }
    }

    ok = ok && fsync(target.get()) == 0;
    ok = target.Close() && ok;
    if (ok && rename(temp_path.c_str(), target_path) != 0) {
        ok = false;
    }
    if (!ok) {
        unlink(temp_path.c_str());
        return 0;
    }
    return 1;
}

int ComposeChunks(const uint8_t* body, int length, CByteBuffer* list, int maximum) {
    if (list == nullptr) {
        return 0;
    }
    list->Clear();
    if (body == nullptr || length <= 0 || maximum <= 0 || maximum > kMaxChunkLength) {
        return 0;
    }
    const int count = length / maximum + (length % maximum != 0 ? 1 : 0);
    const int64_t total = int64_t{length} + 4 * int64_t{count};
    if (total > INT32_MAX) {
        return 0;
    }
    list->Reserve(static_cast<int>(total));  // one allocation instead of one per chunk
    int offset = 0;
    while (offset < length) {
        const int n = length - offset > maximum ? maximum : length - offset;
        uint8_t prefix[4];
        StoreU32Le(prefix, static_cast<uint32_t>(n));
        if (!AppendAll(list, prefix, 4) || !AppendAll(list, body + offset, n)) {
            list->Clear();
            return 0;
        }
        offset += n;
    }
    return count;
}

int ComposeChunks(const CByteBuffer& body, CByteBuffer* list, int maximum) {
    return ComposeChunks(body.GetData(), body.GetSize(), list, maximum);
}

int DecomposeChunks(const uint8_t* list, int length, CByteBuffer* body, int maximum) {
    if (body == nullptr) {
        return 0;
    }
    body->Clear();
    if ((list == nullptr && length > 0) || length < 0 || maximum <= 0 ||
        maximum > kMaxChunkLength) {
        return 0;
    }
    body->Reserve(length);
    int count = 0;
    int offset = 0;
    while (length - offset >= 5) {
        const int32_t n = static_cast<int32_t>(LoadU32Le(list + offset));
        offset += 4;
        if (n > maximum) {
            LogPrintf("packet length error! len = %ld", static_cast<long>(n));
            body->Clear();
            return 0;
        }
        if (n < 0 || n > length - offset || !AppendAll(body, list + offset, n)) {
            LogPrintf("packet decompose error! len = %ld", static_cast<long>(n));
            body->Clear();
            return 0;
        }
        offset += n;
        ++count;
    }
    return count;
}

int DecomposeChunks(const CByteBuffer& list, CByteBuffer* body, int maximum) {
    return DecomposeChunks(list.GetData(), list.GetSize(), body, maximum);
}

namespace {

// A byte stream laid over several pieces of memory (the chunks of a list, or a head, a body
// and padding), for the cipher to run over in place: where a stream offset lies and how many
// bytes follow it in the same piece. Offsets are visited in rising order, so a cursor finds
// them.
template <class Byte>
class PieceStream {
public:
    explicit PieceStream(size_t pieces = 1) { pieces_.reserve(pieces); }

    void Add(Byte* data, int length) {
        if (length > 0) {
            pieces_.push_back({data, length, total_});
            total_ += length;
        }
    }
    int total() const { return total_; }

    // The address of `offset` (inside the stream) and the bytes from there to its piece's end.
    Byte* At(int offset, int* contiguous) {
        if (cursor_ >= pieces_.size() || offset < pieces_[cursor_].start) {
            cursor_ = 0;
        }
        while (offset >= pieces_[cursor_].start + pieces_[cursor_].length) {
            ++cursor_;
        }
        const Piece& piece = pieces_[cursor_];
        *contiguous = piece.start + piece.length - offset;
        return piece.data + (offset - piece.start);
    }

    // n bytes at `offset` into `out` (reading) or from `in` (writing), across pieces.
    void CopyOut(int offset, uint8_t* out, int n) {
        while (n > 0) {
            int run = 0;
            const Byte* p = At(offset, &run);
            run = std::min(run, n);
            std::memcpy(out, p, static_cast<size_t>(run));
            out += run;
            offset += run;
            n -= run;
        }
    }
    void CopyIn(int offset, const uint8_t* in, int n) {
        while (n > 0) {
            int run = 0;
            Byte* p = At(offset, &run);
            run = std::min(run, n);
            std::memcpy(p, in, static_cast<size_t>(run));
            in += run;
            offset += run;
            n -= run;
        }
    }

private:
    struct Piece {
        Byte* data;
        int length;
        int start;
    };
    std::vector<Piece> pieces_;
    int total_ = 0;
    size_t cursor_ = 0;
};

enum class Way { kEncrypt, kDecrypt };

// `count` blocks through the cipher: block k read at in_offset + 16 k and written at
// out_offset + 16 k. Where both sides hold a run of whole blocks in one piece the cipher
// runs over the memory itself; a block split between two pieces goes through a copy.
void RunBlocks(const CAesCipher& cipher, Way way, PieceStream<const uint8_t>& in, int in_offset,
               PieceStream<uint8_t>& out, int out_offset, int count) {
    while (count > 0) {
        int in_run = 0;
        int out_run = 0;
        const uint8_t* from = in.At(in_offset, &in_run);
        uint8_t* to = out.At(out_offset, &out_run);
        int blocks = std::min({in_run / 16, out_run / 16, count});
        if (blocks > 0) {
            if (way == Way::kEncrypt) {
                cipher.EncryptBlocks(from, to, blocks);
            } else {
                cipher.DecryptBlocks(from, to, blocks);
            }
        } else {
            uint8_t block[16];
            in.CopyOut(in_offset, block, 16);
            if (way == Way::kEncrypt) {
                cipher.EncryptBlocks(block, block, 1);
            } else {
                cipher.DecryptBlocks(block, block, 1);
            }
            out.CopyIn(out_offset, block, 16);
            blocks = 1;
        }
        in_offset += 16 * blocks;
        out_offset += 16 * blocks;
        count -= blocks;
    }
}

bool CipherOnly(const CAesCipher* cipher, uint32_t cipher_flags, uint32_t compression_flags) {
    return cipher != nullptr && cipher->IsKeyed() &&
           (cipher_flags & kStepFlagMask & kCipherOn) != 0 &&
           (compression_flags & kStepFlagMask) == 0;
}

// The record's body with the transform's steps, the usual way: one step after the other over
// a buffer.
int EncodeThroughSteps(const MessageRecord& record, const CAesCipher* cipher, uint32_t cipher_flags,
                       uint32_t compression_flags, int maximum, CByteBuffer* chunks) {
    CByteBuffer body;
    if (!ComposeMessageBody(record, &body)) {
        return 0;
    }
    CDataTransform transform(nullptr, 0, cipher_flags, compression_flags);
    transform.SetCipher(cipher);
    if (!transform.Apply(&body, kTransformSend)) {
        return 0;
    }
    return ComposeChunks(body, chunks, maximum) > 0 ? 1 : 0;
}

// Enciphered without compression, the layout is known in advance:
//     cipher head | AES-ECB( compression head {0, m0} | body head | data | zero padding )
// with m0 = 28 + data length. The list is laid out at its final size and the cipher reads the
// record's data and writes the chunks directly. Gives -1 when the record is not valid for
// ComposeMessageBody (the caller runs the steps, which fail on it).
int EncodeCipherOnly(const MessageRecord& record, const CAesCipher& cipher, uint32_t cipher_flags,
                     int maximum, CByteBuffer* chunks) {
    if (record.length < 0 || (record.length > 0 && record.data == nullptr) ||
        record.length > INT32_MAX - 2 * kTransformStepHeadSize - kMessageBodyHeadSize - 32) {
        return -1;
    }
    // From here on the list is the result: empty on failure, as ComposeChunks leaves it.
    chunks->Clear();
    if (maximum <= 0 || maximum > kMaxChunkLength) {
        return 0;
    }
    const int body_length = kMessageBodyHeadSize + record.length;
    const int plain_length = kTransformStepHeadSize + body_length;  // the cipher step's input
    const int sealed_length = AesEcbOutputLength(plain_length);
    const int64_t stream_length = int64_t{kTransformStepHeadSize} + sealed_length;
    const int64_t count = (stream_length + maximum - 1) / maximum;
    const int64_t list_length = stream_length + 4 * count;
    if (list_length > INT32_MAX) {
        return 0;
    }
    uint8_t* list = chunks->AppendSpace(static_cast<int>(list_length));
    if (list == nullptr) {
        chunks->Clear();
        return 0;
    }
    PieceStream<uint8_t> out(static_cast<size_t>(count));
    for (int64_t offset = 0; offset < stream_length; offset += maximum) {
        const int n = static_cast<int>(std::min<int64_t>(maximum, stream_length - offset));
        StoreU32Le(list, static_cast<uint32_t>(n));
        out.Add(list + 4, n);
        list += 4 + n;
    }
    const uint32_t flags = cipher_flags & kStepFlagMask;
    uint8_t head[kTransformStepHeadSize];
    StoreTransformHeader({flags, static_cast<uint32_t>(plain_length), {0, 0}}, head);
    StoreU32Le(head + kTransformHeaderSize, static_cast<uint32_t>(sealed_length));
    out.CopyIn(0, head, kTransformStepHeadSize);

    // The plaintext: both heads (48 bytes, three whole blocks), the data, the zero padding.
    uint8_t heads[kTransformStepHeadSize + kMessageBodyHeadSize];
    StoreTransformHeader({0, static_cast<uint32_t>(body_length), {0, 0}}, heads);
    StoreU32Le(heads + kTransformHeaderSize, static_cast<uint32_t>(body_length));
    StoreMessageHeader(record.header, heads + kTransformStepHeadSize);
    StoreU32Le(heads + kTransformStepHeadSize + kMessageHeaderSize,
               static_cast<uint32_t>(record.length));
    static const uint8_t kZeros[16] = {};
    PieceStream<const uint8_t> in(3);
    in.Add(heads, sizeof heads);
    in.Add(record.data, record.length);
    in.Add(kZeros, sealed_length - plain_length);
    RunBlocks(cipher, Way::kEncrypt, in, 0, out, kTransformStepHeadSize, sealed_length / 16);
    return 1;
}

// Deciphers an enciphered body without compression straight from the chunks into a new
// record. Gives 1 with the record made, 0 when the message fails a check that the steps
// would fail as well, and -1 when the body is not of this shape (the caller then runs the
// steps). Every check is the steps' own: the cipher head's stored length is what follows it,
// the input length lies in the last block, the compression head stores its input unchanged,
// and the data length lies inside the body.
int DecodeCipherOnly(const uint8_t* buffer, int length, RouteHeader** route, MessageRecord** record,
                     const CAesCipher& cipher, int maximum) {
    // The chunks, checked as DecomposeChunks checks them, without joining them.
    const uint8_t* list = buffer + kRouteHeaderSize;
    const int list_length = length - kRouteHeaderSize;
    PieceStream<const uint8_t> in(4);
    int count = 0;
    int offset = 0;
    while (list_length - offset >= 5) {
        const int32_t n = static_cast<int32_t>(LoadU32Le(list + offset));
        offset += 4;
        if (n > maximum) {
            LogPrintf("packet length error! len = %ld", static_cast<long>(n));
            return 0;
        }
        if (n < 0 || n > list_length - offset) {
            LogPrintf("packet decompose error! len = %ld", static_cast<long>(n));
            return 0;
        }
        in.Add(list + offset, n);
        offset += n;
        ++count;
    }
    if (count == 0) {
        return 0;
    }
    const int size = in.total();
    if (size < kTransformStepHeadSize) {
        return 0;
    }
    uint8_t head[kTransformStepHeadSize];
    in.CopyOut(0, head, kTransformStepHeadSize);
    const TransformHeader cipher_head = LoadTransformHeader(head);
    const uint32_t stored = LoadU32Le(head + kTransformHeaderSize);
    if (stored != static_cast<uint32_t>(size - kTransformStepHeadSize)) {
        return 0;
    }
    // Not enciphered, or not as the steps would decipher it: the steps decide.
    if (cipher_head.flags == 0 || (cipher_head.flags & kCipherOn) == 0 || stored % 16 != 0 ||
        stored > static_cast<uint32_t>(INT_MAX - 16)) {
        return -1;
    }
    const int64_t plain_length = cipher_head.input_length;
    const int64_t stored_length = stored;
    if (plain_length >= stored_length || plain_length < stored_length - 16) {
        return 0;
    }
    constexpr int kHeads = kTransformStepHeadSize + kMessageBodyHeadSize;  // three blocks
    if (plain_length < kHeads) {
        return -1;
    }
    uint8_t heads[kHeads];
    PieceStream<uint8_t> heads_out(1);
    heads_out.Add(heads, kHeads);
    RunBlocks(cipher, Way::kDecrypt, in, kTransformStepHeadSize, heads_out, 0, kHeads / 16);
    const TransformHeader inner = LoadTransformHeader(heads);
    if (inner.flags != 0) {
        return -1;  // compressed: the steps inflate it
    }
    const int64_t body_length = plain_length - kTransformStepHeadSize;
    if (LoadU32Le(heads + kTransformHeaderSize) != static_cast<uint32_t>(body_length) ||
        inner.input_length != static_cast<uint32_t>(body_length)) {
        return 0;
    }
    const uint8_t* body_head = heads + kTransformStepHeadSize;
    const int32_t data_length = static_cast<int32_t>(LoadU32Le(body_head + kMessageHeaderSize));
    if (data_length < 0 || data_length > body_length - kMessageBodyHeadSize) {
        return 0;
    }
    RouteHeader* new_route = NewRouteHeader();
    MessageRecord* new_record = NewMessageRecord();
    uint8_t* data = data_length > 0 ? AllocMessageData(data_length) : nullptr;
    if (new_route == nullptr || new_record == nullptr || (data_length > 0 && data == nullptr)) {
        FreeHeapBlock(data);
        FreePostedMessage(new_route, new_record);
        return 0;
    }
    if (data_length > 0) {
        // Whole blocks straight into the data block, the last part through a copy.
        const int data_offset = kTransformStepHeadSize + kHeads;  // in the joined chunks
        const int whole = data_length / 16;
        PieceStream<uint8_t> data_out(1);
        data_out.Add(data, data_length);
        if (whole > 0) {
            RunBlocks(cipher, Way::kDecrypt, in, data_offset, data_out, 0, whole);
        }
        const int rest = data_length % 16;
        if (rest > 0) {
            uint8_t last[16];
            in.CopyOut(data_offset + 16 * whole, last, 16);
            cipher.DecryptBlocks(last, last, 1);
            std::memcpy(data + 16 * whole, last, static_cast<size_t>(rest));
        }
    }
    *new_route = LoadRouteHeader(buffer);
    new_record->header = LoadMessageHeader(body_head);
    new_record->length = data_length;
    new_record->data = data;
    *route = new_route;
    *record = new_record;
    return 1;
}

}  // namespace

int DecodeMessage(const uint8_t* buffer, int length, RouteHeader** route, MessageRecord** record,
                  const uint8_t* key, int key_bits, uint32_t cipher_flags,
                  uint32_t compression_flags, int maximum) {
    if (key == nullptr) {
        return DecodeMessage(buffer, length, route, record, nullptr, cipher_flags,
                             compression_flags, maximum);
    }
    CAesCipher cipher;
    cipher.SetKey(key, key_bits);  // a refused key leaves it unkeyed: enciphered bodies fail
    return DecodeMessage(buffer, length, route, record, &cipher, cipher_flags, compression_flags,
                         maximum);
}

int DecodeMessage(const uint8_t* buffer, int length, RouteHeader** route, MessageRecord** record,
                  const CAesCipher* cipher, uint32_t cipher_flags, uint32_t compression_flags,
                  int maximum) {
    if (buffer == nullptr || route == nullptr || record == nullptr || length < kRouteHeaderSize) {
        return 0;
    }
    if (maximum <= 0 || maximum > kMaxChunkLength) {
        return 0;  // as DecomposeChunks refuses it
    }
    if (cipher != nullptr && cipher->IsKeyed()) {
        const int direct = DecodeCipherOnly(buffer, length, route, record, *cipher, maximum);
        if (direct >= 0) {
            return direct;
        }
    }
    CByteBuffer body;
    if (DecomposeChunks(buffer + kRouteHeaderSize, length - kRouteHeaderSize, &body, maximum) ==
        0) {
        return 0;
    }
    CDataTransform transform(nullptr, 0, cipher_flags, compression_flags);
    transform.SetCipher(cipher);
    if (!transform.Apply(&body, kTransformReceive)) {
        return 0;
    }
    const int size = body.GetSize();
    if (size < kMessageBodyHeadSize) {
        return 0;
    }
    const uint8_t* p = body.GetData();
    const int32_t data_length = static_cast<int32_t>(LoadU32Le(p + kMessageHeaderSize));
    if (data_length < 0 || data_length > size - kMessageBodyHeadSize) {
        return 0;
    }
    RouteHeader* new_route = NewRouteHeader();
    MessageRecord* new_record = NewMessageRecord();
    uint8_t* data = data_length > 0 ? AllocMessageData(data_length) : nullptr;
    if (new_route == nullptr || new_record == nullptr || (data_length > 0 && data == nullptr)) {
        FreeHeapBlock(data);
        FreePostedMessage(new_route, new_record);
        return 0;
    }
    *new_route = LoadRouteHeader(buffer);
    new_record->header = LoadMessageHeader(p);
    new_record->length = data_length;
    new_record->data = data;
    if (data_length > 0) {
        std::memcpy(data, p + kMessageBodyHeadSize, static_cast<size_t>(data_length));
    }
    *route = new_route;
    *record = new_record;
    return 1;
}

int EncodeMessage(const MessageRecord& record, const uint8_t* key, int key_bits,
                  uint32_t cipher_flags, uint32_t compression_flags, int maximum,
                  CByteBuffer* chunks) {
    if (key == nullptr) {
        return EncodeMessage(record, nullptr, cipher_flags, compression_flags, maximum, chunks);
    }
    CAesCipher cipher;
    cipher.SetKey(key, key_bits);  // a refused key leaves it unkeyed: enciphering fails
    return EncodeMessage(record, &cipher, cipher_flags, compression_flags, maximum, chunks);
}

int EncodeMessage(const MessageRecord& record, const CAesCipher* cipher, uint32_t cipher_flags,
                  uint32_t compression_flags, int maximum, CByteBuffer* chunks) {
    if (chunks == nullptr) {
        return 0;
    }
    if (CipherOnly(cipher, cipher_flags, compression_flags)) {
        const int direct = EncodeCipherOnly(record, *cipher, cipher_flags, maximum, chunks);
        if (direct >= 0) {
            return direct;
        }
    }
    return EncodeThroughSteps(record, cipher, cipher_flags, compression_flags, maximum, chunks);
}
