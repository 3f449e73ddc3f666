/*
 * Runs a CRC-32 on a worker thread and reports it through posted messages. Both entry points check
 * their arguments on the caller's thread and return null before any message is posted; then
 * StartWithHandle launches the worker, which posts the start values, feeds the raw register step
 * by step and posts the complemented result to the window's parent. The worker shares no data with
 * the caller: it has its own copy of the bytes or takes over the open descriptor.
 */
#include "base/crc32_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "base/crc32.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"

namespace {

// Starts `body` and hands it its own handle before it runs, as a thread created suspended
// and then resumed would have it.
std::shared_ptr<platform::Thread> StartWithHandle(
    std::function<void(platform::Thread* self)> body) {
    // The closure shares this block, so it outlives StartWithHandle even when the new thread wakes
    // late.
    struct Start {
        platform::Event go{true, false};
        platform::Thread* self = nullptr;
    };
    auto start = std::make_shared<Start>();
    std::shared_ptr<platform::Thread> thread =
        platform::Thread::Start([start, body = std::move(body)]() -> uint32_t {
            platform::WaitForSingle(start->go, platform::kInfinite);
            body(start->self);
            return 0;
        });
    if (thread) {
        // The pointer exists only once Start has returned, and it must be stored before Set
        // because the body reads it as soon as the wait ends.
        start->self = thread.get();
        start->go.Set();
    }
    return thread;
}

// Multiplying first, in 64 bits, keeps the fraction until the division: 102400 of 250000 gives 40.
// An empty input gives 0 instead of dividing by zero.
void PostPosition(platform::HWND window, int64_t done, int64_t total) {
    if (platform::IsWindow(window)) {
        platform::WPARAM percent =
            total > 0 ? static_cast<platform::WPARAM>(done * 100 / total) : 0;
        platform::PostMessage(window, kCrcProgressPosition, percent, 0);
    }
}

// self travels as a bare pointer and holds no share of the Thread. Without a parent window the CRC
// is not reported.
void PostDone(platform::HWND window, platform::Thread* self, uint32_t crc) {
    platform::HWND parent = platform::GetParent(window);
    if (parent != 0) {
        platform::PostMessage(parent, kCrcProgressDone, reinterpret_cast<platform::WPARAM>(self),
                              static_cast<platform::LPARAM>(crc));
    }
}

void PostStart(platform::HWND window) {
    platform::PostMessage(window, kCrcProgressPosition, 0, 0);
    platform::PostMessage(window, kCrcProgressRange, 0, 100);
}

}  // namespace

std::shared_ptr<platform::Thread> ComputeCrcWithProgress(const void* data, int length,
                                                         platform::HWND window) {
    if (!platform::IsWindow(window) || length < 0 || (length > 0 && !data)) {
        return nullptr;
    }
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                       static_cast<const uint8_t*>(data) + length);
    return StartWithHandle([copy, window](platform::Thread* self) {
        PostStart(window);
        const int total = static_cast<int>(copy->size());
        uint32_t crc = 0xFFFFFFFFu;
        // 250000 bytes take steps of 102400, 102400 and 45200 and post 0, 40 and 81; 100 is not
        // posted here.
        for (int offset = 0; offset < total; offset += kCrcProgressStep) {
            int step = std::min(kCrcProgressStep, total - offset);
            CCrc32().Update(copy->data() + offset, step, &crc);
            PostPosition(window, offset, total);
        }
        // The closure still shares the vector, so its bytes are released here, before the result
        // is announced.
        copy->clear();
        copy->shrink_to_fit();
        PostDone(window, self, total > 0 ? ~crc : 0);
    });
}

std::shared_ptr<platform::Thread> ComputeFileCrcWithProgress(const char* path,
                                                             platform::HWND window) {
    if (!path || !platform::IsWindow(window)) {
        return nullptr;
    }
    // Opening here lets a bad path or anything but a regular file fail at once with null. From a
    // successful start on, the worker owns fd and closes it.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    const int64_t total = info.st_size;
    auto thread = StartWithHandle([fd, total, window](platform::Thread* self) {
        PostStart(window);
        std::vector<uint8_t> block(kCrcProgressStep);
        uint32_t crc = 0xFFFFFFFFu;
        int64_t read_so_far = 0;
        for (;;) {
            ssize_t got = 0;
            // A full block, unless the file ends first.
            while (got < kCrcProgressStep) {
                ssize_t n =
                    read(fd, block.data() + got, static_cast<size_t>(kCrcProgressStep - got));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                got += n;
            }
            CCrc32().Update(block.data(), static_cast<int>(got), &crc);
            read_so_far += got;
            PostPosition(window, read_so_far, total);
            // A short block marks the end. A file of exactly 204800 bytes therefore takes a third,
            // empty round, which leaves the CRC as it was and posts 100 again.
            if (got < kCrcProgressStep) {
                break;
            }
        }
        close(fd);
        PostDone(window, self, read_so_far > 0 ? ~crc : 0);
    });
    // No worker took over the descriptor, so it is closed here.
    if (!thread) {
        close(fd);
    }
    return thread;
}
