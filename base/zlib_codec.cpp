/*
 * Compresses and expands data with zlib, either between two streams or from one memory block to a
 * newly allocated one. The stream functions pull input through a reader, run it through fixed
 * local areas and push each produced piece to a writer. The buffer functions wrap the same loops
 * with CMemoryReader and CByteArrayWriter, whose limit bounds the output. On success the caller
 * owns the block, which comes from realloc; on failure the output pointer and length are cleared
 * where given.
 */
#include "base/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/heap_block.h"

namespace {

// Each read size is also the size of a local array, so ZlibDeflateStream and ZlibInflateStream
// each put about 36 KB on the stack.
constexpr uint32_t kDeflateReadSize = 32768;
constexpr uint32_t kDeflateOutSize = 4096;
constexpr uint32_t kInflateReadSize = 4096;
constexpr uint32_t kInflateOutSize = 32768;
constexpr size_t kInitialCapacity = 4096;

// Writes one produced area; false when the writer refuses or takes less than all of it.
bool WriteAll(CSequentialStream* writer, const uint8_t* bytes, uint32_t size) {
    if (size == 0) {
        return true;
    }
    uint32_t written = 0;
    return writer->Write(bytes, size, &written) == StreamResult::kOk && written == size;
}

// One read of up to `size` bytes; 0 when the reader fails or is used up.
uint32_t ReadSome(CSequentialStream* reader, uint8_t* target, uint32_t size) {
    uint32_t got = 0;
    if (reader->Read(target, size, &got) != StreamResult::kOk) {
        return 0;
    }
    return std::min(got, size);
}

void ClearOutput(uint8_t** output, int* output_length) {
    if (output != nullptr) {
        *output = nullptr;
    }
    if (output_length != nullptr) {
        *output_length = 0;
    }
}

}  // namespace

// At the end of the data this still returns kOk with a count of 0, which ReadSome takes as the
// end. Without a count the bytes are copied and the position moves, but the result is kFalse.
StreamResult CMemoryReader::Read(void* target, uint32_t size, uint32_t* count) {
    size_t n = std::min<size_t>(size, length_ - position_);
    if (n > 0) {
        std::memcpy(target, data_ + position_, n);
        position_ += n;
    }
    if (count == nullptr) {
        return StreamResult::kFalse;
    }
    *count = static_cast<uint32_t>(n);
    return StreamResult::kOk;
}

CByteArrayWriter::~CByteArrayWriter() {
    std::free(data_);
}

StreamResult CByteArrayWriter::Write(const void* source, uint32_t size, uint32_t* count) {
    // size_ never exceeds limit_, so the subtraction cannot wrap, whereas size_ + size might. A
    // write that does not fit is refused whole and leaves the earlier bytes as they were.
    if (size > limit_ - size_) {
        return StreamResult::kLimitReached;
    }
    const size_t need = size_ + size;
    if (need > capacity_) {
        // Doubling keeps the number of reallocations low. A first write of 5000 bytes allocates
        // 5000; 100 more need 5100 and get 10000. Capping at limit_ still leaves room, because
        // need was checked against it.
        size_t grown = std::max({need, kInitialCapacity, capacity_ * 2});
        grown = std::min(grown, limit_);
        void* block = std::realloc(data_, grown);
        // A failed realloc leaves the old block valid, so data_ is replaced only after this check
        // and the destructor can still free it.
        if (block == nullptr) {
            return StreamResult::kOutOfMemory;
        }
        data_ = static_cast<uint8_t*>(block);
        capacity_ = grown;
    }
    if (size > 0) {
        std::memcpy(data_ + size_, source, size);
    }
    size_ = need;
    if (count != nullptr) {
        *count = size;
    }
    return StreamResult::kOk;
}

uint8_t* CByteArrayWriter::Detach(size_t* size) {
    *size = 0;
    // Nothing written gives null, which also keeps realloc from being called with size 0. A block
    // that is not handed over stays with the destructor.
    if (size_ == 0) {
        return nullptr;
    }
    // Shrink to the exact size; the block then belongs to the caller.
    void* block = std::realloc(data_, size_);
    if (block == nullptr) {
        return nullptr;
    }
    *size = size_;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    return static_cast<uint8_t*>(block);
}

// Each piece read is flushed with Z_SYNC_FLUSH and Z_FINISH is never used, so the output carries
// no end-of-stream mark. A decoder must accept input that just stops, as ZlibInflateStream does.
// Empty input returns 1 with nothing written.
int ZlibDeflateStream(CSequentialStream* writer, CSequentialStream* reader) {
    if (writer == nullptr || reader == nullptr) {
        return 0;
    }
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        return 0;
    }
    uint8_t in[kDeflateReadSize];
    uint8_t out[kDeflateOutSize];
    int result = 1;
    for (;;) {
        uint32_t got = ReadSome(reader, in, kDeflateReadSize);
        if (got == 0) {
            break;
        }
        zs.next_in = in;
        zs.avail_in = got;
        // Write what each call produced and go on while the area came back full, so the
        // last, partly filled area is written too.
        do {
            zs.next_out = out;
            zs.avail_out = kDeflateOutSize;
            int rc = deflate(&zs, Z_SYNC_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, which can happen on the extra
            // call after an area came back exactly full.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                result = 0;
                break;
            }
            if (!WriteAll(writer, out, kDeflateOutSize - zs.avail_out)) {
                result = 0;
                break;
            }
        } while (zs.avail_out == 0);
        if (result == 0) {
            break;
        }
    }
    // deflateEnd may report Z_DATA_ERROR for a stream that was not finished, so its return value
    // does not enter the result.
    deflateEnd(&zs);
    return result;
}

int ZlibInflateStream(CSequentialStream* writer, CSequentialStream* reader) {
    if (writer == nullptr || reader == nullptr) {
        return 0;
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return 0;
    }
    uint8_t in[kInflateReadSize];
    uint8_t out[kInflateOutSize];
    int result = 1;
    bool ended = false;
    // Stops at the zlib end mark, on an error or when the reader has no more. Bytes after the end
    // mark are not decoded.
    while (result == 1 && !ended) {
        uint32_t got = ReadSome(reader, in, kInflateReadSize);
        if (got == 0) {
            break;  // input used up; a stream without an end is complete here
        }
        zs.next_in = in;
        zs.avail_in = got;
        do {
            zs.next_out = out;
            zs.avail_out = kInflateOutSize;
            int rc = inflate(&zs, Z_SYNC_FLUSH);
            // The call that reaches the end can still have produced output, so control goes on to
            // the write below instead of leaving at once.
            if (rc == Z_STREAM_END) {
                ended = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                result = 0;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
                break;
            }
            if (!WriteAll(writer, out, kInflateOutSize - zs.avail_out)) {
                result = 0;
                break;
            }
        } while (zs.avail_out == 0 && !ended);
    }
    inflateEnd(&zs);
    return result;
}

namespace {

// Empty output counts as failure, so a length of 0 returns 0 in both directions even though the
// stream functions accept it.
int RunBuffer(bool compress, const uint8_t* input, int length, uint8_t** output, int* output_length,
              size_t limit) {
    ClearOutput(output, output_length);
    if (output == nullptr || output_length == nullptr || length < 0 ||
        (input == nullptr && length > 0)) {
        return 0;
    }
    CMemoryReader reader(input, static_cast<size_t>(length));
    CByteArrayWriter writer(limit);
    int ok = compress ? ZlibDeflateStream(&writer, &reader) : ZlibInflateStream(&writer, &reader);
    if (!ok || writer.size() == 0) {
        return 0;
    }
    size_t size = 0;
    uint8_t* block = writer.Detach(&size);
    if (block == nullptr) {
        return 0;
    }
    *output = block;
    *output_length = static_cast<int>(size);
    return 1;
}

}  // namespace

int ZlibCompressBuffer(const uint8_t* input, int length, uint8_t** output, int* output_length) {
    // The INT_MAX limit keeps the size within the int that output_length can hold.
    return RunBuffer(true, input, length, output, output_length, INT_MAX);
}

int ZlibUncompressBuffer(const uint8_t* input, int length, uint8_t** output, int* output_length,
                         int limit) {
    // Checked before the cast, because a negative limit would become a huge size_t. Output that
    // would pass the limit fails as a whole and is not cut short.
    if (limit <= 0) {
        ClearOutput(output, output_length);
        return 0;
    }
    return RunBuffer(false, input, length, output, output_length, static_cast<size_t>(limit));
}

int CZlibCodec::Process(const uint8_t* input, int length, uint8_t** output, int* output_length,
                        uint32_t flags) {
    if ((flags & kCompressOn) == 0) {
        ClearOutput(output, output_length);
        return 0;
    }
    // Encoding wins when both direction bits are set; with neither, the call fails with cleared
    // output.
    if (flags & kCodecEncode) {
        return ZlibCompressBuffer(input, length, output, output_length);
    }
    if (flags & kCodecDecode) {
        return ZlibUncompressBuffer(input, length, output, output_length);
    }
    ClearOutput(output, output_length);
    return 0;
}
