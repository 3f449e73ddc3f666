#include "base/data_transform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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
    return 1;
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
        if (!cipher_.Process(key_, key_bits_, buffer->GetData(), m, nullptr, &total,
                             flags | kCodecEncode)) {
            return 0;
        }
        // Encipher in place: extend the buffer by the padding, then let the codec pad and
        // encipher over the same bytes.
        static const uint8_t kZeros[16] = {};
        if (!AppendAll(buffer, kZeros, total - m)) {
            return 0;
        }
        uint8_t* data = buffer->GetData();
        if (!cipher_.Process(key_, key_bits_, data, m, data, &total, flags | kCodecEncode)) {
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
        if (!cipher_.Process(key_, key_bits_, stored, step.stored_length, nullptr, &total, flags) ||
            total == 0) {
            return 0;
        }
        uint8_t* plain = static_cast<uint8_t*>(AllocHeapBlock(static_cast<size_t>(total)));
        if (plain == nullptr) {
            return 0;
        }
        bool ok =
            cipher_.Process(key_, key_bits_, stored, step.stored_length, plain, &total, flags) != 0;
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

int DecodeMessage(const uint8_t* buffer, int length, RouteHeader** route, MessageRecord** record,
                  const uint8_t* key, int key_bits, uint32_t cipher_flags,
                  uint32_t compression_flags, int maximum) {
    if (buffer == nullptr || route == nullptr || record == nullptr || length < kRouteHeaderSize) {
        return 0;
    }
    CByteBuffer body;
    if (DecomposeChunks(buffer + kRouteHeaderSize, length - kRouteHeaderSize, &body, maximum) ==
        0) {
        return 0;
    }
    CDataTransform transform(key, key_bits, cipher_flags, compression_flags);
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
    if (chunks == nullptr) {
        return 0;
    }
    CByteBuffer body;
    if (!ComposeMessageBody(record, &body)) {
        return 0;
    }
    CDataTransform transform(key, key_bits, cipher_flags, compression_flags);
    if (!transform.Apply(&body, kTransformSend)) {
        return 0;
    }
    return ComposeChunks(body, chunks, maximum) > 0 ? 1 : 0;
}
