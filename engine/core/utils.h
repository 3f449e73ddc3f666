// Small shared services of the sprite engine: its day-log line, an error box for failed system
// calls, the program folder and paths under it, whole-file reading, GBK-safe lower-casing, path
// splitting, a growable array, string helpers, the three string hashes that resource ids are
// made of, the hashes of the resource categories, and a block pool for small items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends one line to the engine's day log "Game%d%02d%02d.log" in the program folder:
// "YYYY/MM/DD     HH:MM:SS      text\r\n" (five spaces, then six), stamped with the base log's
// clock. The text is cut at 1023 bytes. The line goes out with one write to an O_APPEND
// descriptor, so it never interleaves with the base library's lines in the same file. A file
// that cannot be opened loses the line.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every finished line instead of the day file while set (tools and fuzzers that must
// not write files); null goes back to the file.
using LogSink = void (*)(const std::string& line);
void SetLogSink(LogSink sink);

// Shows "<operation> 由于以下错误而失败: <reason>" for the current errno in an error box
// titled "错误". It does not end anything.
void ShowLastError(const char* operation);

// Whether the host's main window is shown (the render step does nothing while it is not).
bool IsMainWindowVisible();

// Folder of the running program with a trailing '/', computed once.
const std::string& GetModuleDir();
// Program folder + name, the name resolved inside the folder (letter case ignored per level,
// '\' read as '/'); empty when the name is refused (absolute, or leads outside).
std::string MakeModulePath(const std::string& name);
// 1 when MakeModulePath(name) names an existing file or folder, else 0.
int FileExists(const std::string& name);

// Reads a whole file into a new buffer of length + 1 bytes whose last byte is 0 (free it with
// std::free); '\' in the path counts as '/'. Null for an empty path or a file that cannot be
// read (logged as "文件%s 打开失败!"); *length gets the byte count when not null.
char* LoadWholeFile(const std::string& path, size_t* length);

// Extension of the file name with its dot, lower-cased (ASCII); "" when it has none.
std::string SplitExtension(const std::string& path);
// File name without folder and extension.
std::string SplitTitle(const std::string& path);

// In place: 'A'..'Z' become 'a'..'z'; a byte of 0x80 or above starts a two-byte character whose
// bytes both stay; a lead byte as the last byte ends the scan. Stops at a NUL.
void LowerCaseGbk(std::string& text);

// Decimal reading of a text: leading white space, an optional sign, then digits up to the
// first other byte; no digits give 0; values beyond 32 bits are clamped. Locale-independent.
int ToInt(const char* text);

// When the text holds two different double quotes, the characters strictly between the first
// and the last of them; otherwise the text unchanged.
std::string StripQuotes(const std::string& text);

// Appends every piece before a comma (empty pieces too) and the piece after the last comma
// when it is not empty; returns the number of entries appended. An empty text gives 0.
int SplitByComma(const std::string& text, std::vector<std::string>& list);

// Returns a new zero-filled buffer of capacity + extra elements (twice the capacity when
// extra is 0) holding the old capacity's elements, frees the old buffer (std::free) and
// updates *capacity. Null (the old buffer kept) when the allocation fails.
void* GrowArray(void* old_buffer, size_t element_size, int* capacity, int extra);

// The three hashes of resource keys, in 32-bit arithmetic with wrap-around.
constexpr int32_t HashRS(std::string_view text) {
    uint32_t h = 0;
    uint32_t a = 63689;
    for (char c : text) {
        h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        a *= 378551;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

constexpr int32_t HashJS(std::string_view text) {
    uint32_t h = 1315423911u;
    for (char c : text) {
        uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        h ^= (h << 5) + (h >> 2) + b;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

constexpr int32_t Hash31(std::string_view text) {
    uint32_t h = 0;
    for (char c : text) {
        h = h * 31 + static_cast<uint8_t>(c);
    }
    return static_cast<int32_t>(h);
}

// Hashes of the resource categories (and of the ".pps" extension) that records are compared
// with. ".unkown" is the category's own spelling.
struct CategoryKeys {
    static constexpr int32_t kImage = HashRS(".imge");
    static constexpr int32_t kScript = HashRS(".script");
    static constexpr int32_t kSound = HashRS(".sound");
    static constexpr int32_t kQuad = HashRS(".quad");
    static constexpr int32_t kUnknown = HashRS(".unkown");
    static constexpr int32_t kPps = HashRS(".pps");
};

// A chain of zero-filled blocks for small fixed-size items. A block is a PoolBlock header
// followed by its data bytes; the data begins with one free chunk spanning the rest of it.
struct PoolChunk {
    uint32_t size;  // bytes after this header
    PoolChunk* next;
};

struct PoolBlock {
    uint32_t size;  // data bytes after this header
    PoolChunk* free_list;
    PoolBlock* next;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class MemoryPool {
public:
    MemoryPool() = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;
    ~MemoryPool() { Free(); }

    // Block size = count x (element size + chunk header); allocates the first block.
    void Init(uint32_t element_size, uint32_t count);
    // A new block of `size` data bytes (-1: the pool's block size), chained in front; null
    // when the allocation fails.
    PoolBlock* NewBlock(int64_t size = -1);
    // Frees `block` and every block chained after it (the chain is cut before it).
    void FreeChain(PoolBlock* block);
    // Frees all blocks of the pool.
    void Free();

    PoolBlock* first() const { return first_; }
    uint32_t blockCount() const { return block_count_; }
    uint32_t blockSize() const { return block_size_; }
    uint64_t allocatedBytes() const { return allocated_bytes_; }
    // Bytes of all pool blocks of the process.
    static uint64_t ProcessBytes();

private:
    uint64_t allocated_bytes_ = 0;
    uint32_t block_count_ = 0;
    uint32_t block_size_ = 0;
    PoolBlock* first_ = nullptr;
};
