/*
 * Logging, program-folder paths, file loading, text helpers, array growth and a block pool.
 * WriteLog sends each line to the installed sink or, without one, to a daily file located through
 * MakeModulePath; LoadWholeFile reports its failures the same way. The sink and the byte total of
 * the pools are process-wide atomics. Buffers from LoadWholeFile and GrowArray belong to the
 * caller and come from the C heap, so they are released with free.
 */
#include "engine/core/utils.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "engine/core/engine_host.h"
#include "platform/sys/folders.h"

namespace {

std::atomic<LogSink> g_log_sink{nullptr};
std::atomic<uint64_t> g_pool_bytes{0};

// Backslashes are ordinary name characters to fopen on POSIX systems, so they are turned into
// separators first. The parameter is a copy and the caller's path stays unchanged.
std::string Slashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

// Start of the file name: after the last '/' or '\'.
size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

// A message is cut at 1023 bytes. With 29 bytes of time stamp and spacing and 2 for the line end,
// the longest line has 1054 bytes and fits the second buffer.
void WriteLog(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    std::tm t = LogLocalTime();
    char line[1100];
    std::snprintf(line, sizeof(line), "%04d/%02d/%02d     %02d:%02d:%02d      %s\r\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, text);
    // The sink is loaded once, so the pointer tested is the pointer called even if SetLogSink runs
    // in between.
    if (LogSink sink = g_log_sink.load()) {
        sink(line);
        return;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "Game%d%02d%02d.log", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday);
    std::string path = MakeModulePath(name);
    if (!path.empty()) {
        AppendLineToFile(path, line);
    }
}

void SetLogSink(LogSink sink) {
    g_log_sink.store(sink);
}

void ShowLastError(const char* operation) {
    // errno is copied first because later calls may overwrite it.
    int error = errno;
    char reason[256];
    // The GNU strerror_r returns its text, which may or may not be the buffer.
    const char* message = strerror_r(error, reason, sizeof(reason));
    std::string text = std::string(operation ? operation : "") + " 由于以下错误而失败: " + message;
    GetEngineHost().showMessageBox(text, "错误", BoxIcon::kError);
}

bool IsMainWindowVisible() {
    return GetEngineHost().isMainWindowVisible();
}

const std::string& GetModuleDir() {
    // Initialized on the first call only, so the returned reference stays valid and the folder is
    // not looked up again.
    static const std::string folder = platform::ProgramFolder();
    return folder;
}

// An empty result means that the name could not be resolved in the program folder; callers have to
// test for it before using the path.
std::string MakeModulePath(const std::string& name) {
    std::string path;
    if (!platform::ResolveInFolder(GetModuleDir(), name, &path)) {
        return std::string();
    }
    return path;
}

int FileExists(const std::string& name) {
    std::string path = MakeModulePath(name);
    struct stat info;
    // Any kind of entry counts, a directory too, whereas LoadWholeFile accepts regular files only.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 ? 1 : 0;
}

// Returns the whole file with a NUL added, or null on failure with length 0. An empty file gives a
// non-null buffer with length 0, so only the pointer tells the two apart. An empty path fails
// without a log line. The path is used as given, not resolved against the program folder.
char* LoadWholeFile(const std::string& path, size_t* length) {
    if (length) {
        *length = 0;
    }
    if (path.empty()) {
        return nullptr;
    }
    std::string file = Slashes(path);
    FILE* f = std::fopen(file.c_str(), "rb");
    struct stat info;
    if (!f || ::fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (f) {
            std::fclose(f);
        }
        WriteLog("文件%s 打开失败!", file.c_str());
        return nullptr;
    }
    size_t size = static_cast<size_t>(info.st_size);
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    // A short read counts as failure, so a partly filled buffer never reaches the caller.
    if (!buffer || std::fread(buffer, 1, size, f) != size) {
        std::free(buffer);
        std::fclose(f);
        WriteLog("文件%s 打开失败!", file.c_str());
        return nullptr;
    }
    std::fclose(f);
    buffer[size] = 0;
    if (length) {
        *length = size;
    }
    return buffer;
}

std::string SplitExtension(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    // A dot inside a folder name is no extension: "maps.old/city" gives an empty text,
    // "maps/City.V2.PNG" gives ".png".
    if (dot == std::string::npos || dot < start) {
        return std::string();
    }
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

// Complements SplitExtension but keeps the case: "maps/City.V2.PNG" gives "City.V2". A name such
// as ".cfg" has an empty title.
std::string SplitTitle(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) {
        return path.substr(start);
    }
    return path.substr(start, dot - start);
}

void LowerCaseGbk(std::string& text) {
    size_t n = text.size();
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (i + 1 >= n || text[i + 1] == 0) {
                break;
            }
            ++i;  // the trail byte stays as it is, whatever it looks like
        } else if (c >= 'A' && c <= 'Z') {
            text[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
}

int ToInt(const char* text) {
    if (!text) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= int64_t{INT_MAX} + 1) {
            value = value * 10 + (*p - '0');
        }
    }
    // The sign is applied in 64 bits, so "-2147483648" passes through exactly instead of
    // overflowing on the way.
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::string StripQuotes(const std::string& text) {
    size_t first = text.find('"');
    size_t last = text.rfind('"');
    // No quote at all and a single quote both return the text as it is; two adjacent quotes give
    // an empty text.
    if (first == std::string::npos || first == last) {
        return text;
    }
    return text.substr(first + 1, last - first - 1);
}

int SplitByComma(const std::string& text, std::vector<std::string>& list) {
    if (text.empty()) {
        return 0;
    }
    int count = 0;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        list.push_back(text.substr(start, comma - start));
        ++count;
        start = comma + 1;
    }
    if (start < text.size()) {
        list.push_back(text.substr(start));
        ++count;
    }
    return count;
}

// Moves an array into a new zeroed buffer. An extra of 0 doubles the capacity, 8 to 16; an extra
// of 4 gives 12, and -3 shrinks it to 5 and drops the tail. On null, the old buffer and the
// capacity are unchanged and still the caller's. Elements are copied as raw bytes.
void* GrowArray(void* old_buffer, size_t element_size, int* capacity, int extra) {
    int old_capacity = *capacity > 0 ? *capacity : 0;
    int64_t wanted = extra != 0 ? int64_t{old_capacity} + extra : int64_t{old_capacity} * 2;
    // Doubling a capacity of 0 ends here, so the first allocation needs a positive extra.
    if (wanted <= 0 || wanted > INT_MAX || element_size == 0) {
        return nullptr;
    }
    void* buffer = std::calloc(static_cast<size_t>(wanted), element_size);
    if (!buffer) {
        return nullptr;
    }
    if (old_buffer) {
        size_t keep = static_cast<size_t>(wanted < old_capacity ? wanted : old_capacity);
        std::memcpy(buffer, old_buffer, keep * element_size);
        std::free(old_buffer);
    }
    *capacity = static_cast<int>(wanted);
    return buffer;
}

// Releases earlier blocks, then sizes the block for count elements plus one chunk header each. The
// product is computed in 64 bits and capped, so a huge request can't wrap to a small one; NewBlock
// then refuses it and first_ stays null.
void MemoryPool::Init(uint32_t element_size, uint32_t count) {
    Free();
    allocated_bytes_ = 0;
    block_count_ = 0;
    uint64_t size = uint64_t{count} * (uint64_t{element_size} + sizeof(PoolChunk));
    block_size_ = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    first_ = NewBlock();
}

// A negative size asks for the pool's standard block size. The new block becomes the head of the
// list, and null leaves the pool as it was.
PoolBlock* MemoryPool::NewBlock(int64_t size) {
    if (size < 0) {
        size = block_size_;
    }
    if (size > INT32_MAX) {
        return nullptr;
    }
    auto* block =
        static_cast<PoolBlock*>(std::calloc(1, sizeof(PoolBlock) + static_cast<size_t>(size)));
    if (!block) {
        return nullptr;
    }
    block->size = static_cast<uint32_t>(size);
    // The data area starts as one free chunk covering all of it. A block too small for a chunk
    // header keeps the null free list that calloc gave it.
    if (block->size >= sizeof(PoolChunk)) {
        auto* chunk = reinterpret_cast<PoolChunk*>(block->Data());
        chunk->size = block->size - static_cast<uint32_t>(sizeof(PoolChunk));
        chunk->next = nullptr;
        block->free_list = chunk;
    }
    block->next = first_;
    first_ = block;
    allocated_bytes_ += block->size;
    g_pool_bytes += block->size;
    ++block_count_;
    return block;
}

// Frees the given block and all blocks behind it, which are the older ones. The list is cut in
// front of it first, so newer blocks stay linked. The block must belong to this pool, as its size
// is taken off this pool's counters.
void MemoryPool::FreeChain(PoolBlock* block) {
    if (!block) {
        return;
    }
    if (first_ == block) {
        first_ = nullptr;
    } else {
        for (PoolBlock* b = first_; b; b = b->next) {
            if (b->next == block) {
                b->next = nullptr;
                break;
            }
        }
    }
    while (block) {
        // The link is read before the block that holds it is freed.
        PoolBlock* next = block->next;
        allocated_bytes_ -= block->size;
        g_pool_bytes -= block->size;
        --block_count_;
        std::free(block);
        block = next;
    }
}

void MemoryPool::Free() {
    FreeChain(first_);
}

// Sum of the data sizes in all pools of the process; the PoolBlock headers are not counted.
uint64_t MemoryPool::ProcessBytes() {
    return g_pool_bytes.load();
}
