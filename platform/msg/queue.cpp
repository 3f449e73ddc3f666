// Per-thread queues: posting, sending across threads, retrieval order, timers, the wait that
// covers both messages and sockets, and the UI loop's wake descriptor.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/msg/message_queue.h"
#include "platform/msg/queue_internal.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/thread.h"
#include "platform/sys/wait_hook.h"

namespace platform {
namespace msg_internal {

namespace {

std::mutex& FreerLock() {
    static std::mutex mu;
    return mu;
}

// The map is allocated once and never deleted, so a thread that ends while static objects are
// being destroyed can still look up its freers.
std::map<uint32_t, DroppedPostFreer>& Freers() {
    static auto* freers = new std::map<uint32_t, DroppedPostFreer>;
    return *freers;
}

}  // namespace

// Returns the pointer by value and lets go of the lock, so the freer runs unlocked and may itself
// set or remove a freer.
DroppedPostFreer FindDroppedPostFreer(uint32_t message) {
    std::lock_guard lock(FreerLock());
    auto it = Freers().find(message);
    return it == Freers().end() ? nullptr : it->second;
}

void StoreDroppedPostFreer(uint32_t message, DroppedPostFreer freer) {
    std::lock_guard lock(FreerLock());
    if (freer) {
        Freers()[message] = freer;
    } else {
        Freers().erase(message);
    }
}

// Milliseconds on the steady clock, which changes to the system time do not move. Timer due times
// and send deadlines are all on this scale, so they can only be compared with each other, not with
// MSG::time.
uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// Adds one to the descriptor's counter, which makes it readable. Only an interrupted call is
// repeated.
void WriteEventFd(int fd) {
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read takes the whole counter and sets it back to zero. The descriptors are non-blocking, so
// reading one that is already empty returns at once instead of hanging the thread.
void ReadEventFd(int fd) {
    uint64_t value;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// Owns the calling thread's queue; ending the thread ends the queue.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    // The order matters: the queue leaves the registry first so that no other thread can find it
    // by id, then its windows and socket watches go, and Shutdown comes last to fail the waiting
    // senders and drop what is left. The registry lock is released before the later steps run.
    ~QueueHolder() {
        if (!queue) {
            return;
        }
        {
            Registry& registry = GetRegistry();
            std::lock_guard lock(registry.mu);
            auto it = registry.queues.find(queue->thread_id());
            // The entry is removed only when it is this very queue, so another queue registered
            // under the same thread id would stay.
            if (it != registry.queues.end() && it->second == queue) {
                registry.queues.erase(it);
            }
        }
        DropThreadWindows(queue->thread_id());
        CancelQueueSockets(queue.get());
        queue->Shutdown();
    }
};

thread_local QueueHolder t_holder;

}  // namespace

Queue::Queue(uint32_t thread_id) : thread_id_(thread_id) {}

Queue::~Queue() {
    // Descriptors still at -1 are skipped: Init may have failed half way, and the wake pair exists
    // only after WakeDescriptor was called.
    for (int fd : {wake_fd_, level_fd_, ring_fd_, epoll_fd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// On failure, whatever was opened stays in the members and is closed by the destructor. The queue
// must not be used until this has returned true.
bool Queue::Init() {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    ring_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_fd_ < 0 || ring_fd_ < 0) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    // The tag tells the ring apart from watched sockets in Wait, which share the same epoll set.
    event.data.u64 = kRingTag;
    return epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, ring_fd_, &event) == 0;
}

bool Queue::dead() {
    std::lock_guard lock(mu_);
    return dead_;
}

// ring_on_ mirrors whether the descriptor is readable, so ten posts before the next drain cost one
// write. The flag and the descriptor must change together under mu_, or a wake-up could be lost.
void Queue::RingLocked() {
    if (!ring_on_) {
        ring_on_ = true;
        WriteEventFd(ring_fd_);
    }
}

void Queue::DrainRingLocked() {
    if (ring_on_) {
        ring_on_ = false;
        ReadEventFd(ring_fd_);
    }
}

// Keeps the UI loop's descriptor readable for as long as input waits, unlike the ring, which any
// look at the queue clears. timers_changed_ counts as input so that the loop wakes and asks for
// the new timer delay. A timer that merely becomes due does not show here; the loop covers that
// with its own timer.
void Queue::SyncLevelLocked() {
    if (level_fd_ < 0) {
        return;
    }
    bool want = !posted_.empty() || !sent_.empty() || quit_pending_ || timers_changed_;
    if (want != level_on_) {
        level_on_ = want;
        if (want) {
            WriteEventFd(level_fd_);
        } else {
            ReadEventFd(level_fd_);
        }
    }
}

void Queue::Ring() {
    std::lock_guard lock(mu_);
    RingLocked();
}

void Queue::DrainRing() {
    std::lock_guard lock(mu_);
    DrainRingLocked();
}

// The dead_ check and the push share one lock with Shutdown's swap, so a message is either refused
// here or seen by Shutdown, never lost between them. With 10000 messages waiting the next ordinary
// post fails, while an exempt one is still added. The time in msg is overwritten.
bool Queue::Post(const MSG& msg, bool exempt_from_limit) {
    std::lock_guard lock(mu_);
    if (dead_) {
        return false;
    }
    if (!exempt_from_limit && static_cast<int>(posted_.size()) >= kPostedMessageLimit) {
        return false;
    }
    posted_.push_back(msg);
    posted_.back().time = GetTickCount();
    RingLocked();
    SyncLevelLocked();
    return true;
}

// Sent items have no count limit. The item is shared between sender and receiver, so either side
// may let go of it first.
bool Queue::Send(const std::shared_ptr<SentItem>& item) {
    std::lock_guard lock(mu_);
    if (dead_) {
        return false;
    }
    sent_.push_back(item);
    RingLocked();
    SyncLevelLocked();
    return true;
}

// The quit request is a flag, not a queue entry, so it takes no room under the post limit. A
// second call before it is retrieved replaces the exit code.
void Queue::PostQuit(int exit_code) {
    std::lock_guard lock(mu_);
    quit_pending_ = true;
    quit_code_ = exit_code;
    RingLocked();
    SyncLevelLocked();
}

uintptr_t Queue::SetTimer(HWND hwnd, uintptr_t id, uint32_t elapse, TimerProc proc) {
    // An interval of 3 becomes 10. The upper bound keeps the value within a positive 32-bit int.
    elapse = std::clamp<uint32_t>(elapse, kTimerMinimum, 0x7FFFFFFF);
    std::lock_guard lock(mu_);
    if (dead_) {
        return 0;
    }
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id;
    });
    if (it == timers_.end()) {
        if (hwnd == 0) {
            // A thread timer that names no existing one gets an id of its own.
            auto taken = [&](uintptr_t candidate) {
                return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) {
                    return timer.hwnd == 0 && timer.id == candidate;
                });
            };
            // Zero is skipped because it is the failure result, also after the counter wraps. If
            // the counter stands at 2 and timers 2 and 3 exist, the new timer gets 4.
            do {
                id = next_thread_timer_++;
                if (next_thread_timer_ == 0) {
                    next_thread_timer_ = 1;
                }
            } while (id == 0 || taken(id));
        }
        timers_.push_back(Timer{hwnd, id, 0, nullptr, 0, 0});
        it = timers_.end() - 1;
    }
    it->elapse = elapse;
    it->proc = proc;
    // Replacing a timer restarts its interval from now and gives it a new place among timers due
    // at the same moment.
    it->due = NowMs() + elapse;
    it->order = ++timer_order_;
    timers_changed_ = true;
    // The thread may be asleep with a time-out worked out from the old timers; the ring makes it
    // work out a new one.
    RingLocked();
    SyncLevelLocked();
    return id;
}

bool Queue::KillTimer(HWND hwnd, uintptr_t id) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id;
    });
    if (it == timers_.end()) {
        return false;
    }
    // WM_TIMER is made at retrieval and not stored in posted_, so erasing the entry is enough to
    // stop further ones. One already taken by the loop is caught in DispatchMessage through
    // HasTimerProc when it carries a procedure.
    timers_.erase(it);
    timers_changed_ = true;
    RingLocked();
    SyncLevelLocked();
    return true;
}

void Queue::KillWindowTimers(HWND hwnd) {
    std::lock_guard lock(mu_);
    // No ring is needed: a wait that ends at the due time of a removed timer finds nothing and
    // works out its time-out again.
    std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd; });
}

bool Queue::HasTimerProc(HWND hwnd, uintptr_t id, TimerProc proc) {
    std::lock_guard lock(mu_);
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id && timer.proc == proc;
    });
}

uint32_t Queue::TimerElapse(HWND hwnd, uintptr_t id) {
    std::lock_guard lock(mu_);
    for (const Timer& timer : timers_) {
        if (timer.hwnd == hwnd && timer.id == id) {
            return timer.elapse;
        }
    }
    return 0;
}

// Hands over the oldest sent item and leaves running it to the caller, outside mu_, because the
// window procedure may post or send to this same queue. The ring is drained even when nothing is
// found, so the caller must look at its other conditions after this call and before it sleeps.
std::shared_ptr<SentItem> Queue::PopSent() {
    std::lock_guard lock(mu_);
    DrainRingLocked();
    if (sent_.empty()) {
        return nullptr;
    }
    std::shared_ptr<SentItem> item = std::move(sent_.front());
    sent_.pop_front();
    SyncLevelLocked();
    return item;
}

// Both ends of the range are included. Only min and max both 0 turn the range off: min 0 with max
// 5 still takes just the numbers 0 to 5.
bool Queue::MatchesLocked(const MSG& msg, HWND hwnd, uint32_t min, uint32_t max) const {
    if (hwnd != 0 && msg.hwnd != hwnd) {
        return false;
    }
    if ((min != 0 || max != 0) && (msg.message < min || msg.message > max)) {
        return false;
    }
    return true;
}

// Looks for posted messages, then the quit request, then due timers, and stops at the first hit.
// Sent items are not handled here; Take deals with them first. Without remove the queue stays as
// it was, so the same message is found again.
Found Queue::Retrieve(MSG* msg, HWND hwnd, uint32_t min, uint32_t max, bool remove) {
    std::lock_guard lock(mu_);
    DrainRingLocked();
    if (!sent_.empty()) {
        RingLocked();  // a send that came after the caller looked must still wake its wait
    }
    // The caller has now looked at the queue and will ask for the timer delay again, so the change
    // no longer needs to hold the level descriptor readable.
    timers_changed_ = false;
    Found found = Found::kNothing;
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (MatchesLocked(*it, hwnd, min, max)) {
            *msg = *it;
            if (remove) {
                posted_.erase(it);
            }
            found = msg->message == WM_QUIT ? Found::kQuit : Found::kMessage;
            break;
        }
    }
    // Reached when no posted message passed the filter, so posted messages the filter leaves out
    // do not hold the quit back. The window filter is not applied to it, only the number range.
    if (found == Found::kNothing && quit_pending_ &&
        ((min == 0 && max == 0) || (min <= WM_QUIT && WM_QUIT <= max))) {
        *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, GetTickCount()};
        if (remove) {
            quit_pending_ = false;
        }
        found = Found::kQuit;
    }
    if (found == Found::kNothing &&
        ((min == 0 && max == 0) || (min <= WM_TIMER && WM_TIMER <= max))) {
        uint64_t now = NowMs();
        Timer* best = nullptr;
        for (Timer& timer : timers_) {
            // The timer that has been due longest wins; among equal due times, the one set first.
            // Without this a short timer could keep a longer one from ever being taken.
            if (timer.due <= now && (hwnd == 0 || timer.hwnd == hwnd) &&
                (!best || timer.due < best->due ||
                 (timer.due == best->due && timer.order < best->order))) {
                best = &timer;
            }
        }
        if (best) {
            *msg = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
                       GetTickCount()};
            if (remove) {
                // Counted from now, not from the old due time, so a late loop gets no burst of
                // catch-up ticks: a 100 ms timer due at 1000 and taken at 1350 is next due at
                // 1450.
                best->due = now + best->elapse;
            }
            found = Found::kMessage;
        }
    }
    SyncLevelLocked();
    return found;
}

// Drains the ring and looks at the queue under one lock, so input that arrives after a false
// answer rings again and ends the next Wait. Nothing is taken from the queue.
bool Queue::HasInput() {
    std::lock_guard lock(mu_);
    DrainRingLocked();
    if (!posted_.empty() || !sent_.empty() || quit_pending_) {
        return true;
    }
    uint64_t now = NowMs();
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& timer) { return timer.due <= now; });
}

// Unlike HasInput this leaves the ring alone, so asking for the status does not use up a wake-up.
// A pending quit is reported as posted input.
uint32_t Queue::Status() {
    std::lock_guard lock(mu_);
    uint32_t bits = 0;
    if (!posted_.empty() || quit_pending_) {
        bits |= QS_POSTMESSAGE;
    }
    if (!sent_.empty()) {
        bits |= QS_SENDMESSAGE;
    }
    uint64_t now = NowMs();
    if (std::any_of(timers_.begin(), timers_.end(),
                    [&](const Timer& timer) { return timer.due <= now; })) {
        bits |= QS_TIMER;
    }
    return bits;
}

// The result fits epoll_wait directly: -1 sleeps without limit, 0 returns at once. The value is
// capped to fit the int.
int32_t Queue::NextTimerDelay() {
    std::lock_guard lock(mu_);
    if (timers_.empty()) {
        return -1;
    }
    uint64_t due = timers_.front().due;
    for (const Timer& timer : timers_) {
        due = std::min(due, timer.due);
    }
    uint64_t now = NowMs();
    return due <= now ? 0 : static_cast<int32_t>(std::min<uint64_t>(due - now, 0x7FFFFFFF));
}

// Does not drain the ring, so a ring that came before the call ends it at once. It may also return
// early, on a signal or on a socket event, so callers look at their conditions again in a loop.
// More than 16 ready descriptors are picked up by later calls.
void Queue::Wait(int timeout_ms) {
    epoll_event events[16];
    int count = epoll_wait(epoll_fd_, events, 16, timeout_ms);
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 != kRingTag) {
            HandleSocketEvent(*this, events[i].data.u64, events[i].events);
        }
    }
}

void Queue::PollSockets() {
    // With no socket watched, the system call is saved on each pass of the message loop.
    if (watch_count_.load(std::memory_order_relaxed) > 0) {
        Wait(0);
    }
}

// Made on first use and then kept. The outer epoll set watches the level descriptor and the
// queue's own epoll set, so posted input and ready sockets both make it readable. The queue owns
// the descriptor and closes it in its destructor; the caller must not.
int Queue::WakeDescriptor() {
    std::lock_guard lock(mu_);
    if (wake_fd_ >= 0) {
        return wake_fd_;
    }
    int level = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int wake = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    if (level < 0 || wake < 0 || epoll_ctl(wake, EPOLL_CTL_ADD, level, &event) != 0 ||
        epoll_ctl(wake, EPOLL_CTL_ADD, epoll_fd_, &event) != 0) {
        if (level >= 0) {
            close(level);
        }
        if (wake >= 0) {
            close(wake);
        }
        return -1;
    }
    level_fd_ = level;
    wake_fd_ = wake;
    // Input may already be waiting from before the descriptor existed. Starting from "off" makes
    // the sync below raise it in that case.
    level_on_ = false;
    SyncLevelLocked();
    return wake_fd_;
}

// Everything waiting is moved out under the lock and worked through after it is released, since
// the callbacks and freers may call back into this layer. Once dead_ is set, Post and Send refuse,
// so nothing can be added behind the swap.
void Queue::Shutdown() {
    std::deque<std::shared_ptr<SentItem>> waiting;
    std::deque<MSG> dropped;
    {
        std::lock_guard lock(mu_);
        dead_ = true;
        waiting.swap(sent_);
        dropped.swap(posted_);
        timers_.clear();
        quit_pending_ = false;
        SyncLevelLocked();
    }
    for (auto& item : waiting) {
        {
            std::lock_guard lock(item->mu);
            // Only items nobody has started or withdrawn become failed. The state is set before
            // the ring below, so the woken sender finds it and returns.
            if (item->state == SentItem::State::kPending) {
                item->state = SentItem::State::kFailed;
            }
        }
        if (item->sender) {
            item->sender->Ring();
        }
        if (item->on_finish) {
            item->on_finish();
        }
    }
    // Nobody will take these any more: the blocks they carry are freed by their freers.
    for (const MSG& msg : dropped) {
        if (DroppedPostFreer freer = FindDroppedPostFreer(msg.message)) {
            freer(msg.message, msg.wParam, msg.lParam);
        }
    }
}

std::shared_ptr<Queue> CurrentQueue(bool create) {
    if (t_holder.queue || !create) {
        return t_holder.queue;
    }
    auto queue = std::make_shared<Queue>(CurrentThreadId());
    // The queue is registered only after Init succeeded, so other threads never find one without a
    // ring. After a failure nothing is kept, and the next call tries again.
    if (!queue->Init()) {
        return nullptr;
    }
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mu);
        registry.queues[queue->thread_id()] = queue;
    }
    t_holder.queue = queue;
    return queue;
}

// Runs one sent item on the receiving thread, taking it from pending through running to done. No
// lock is held while the procedure runs, so it may send messages of its own and the sender can
// still look at the state.
void HandleSent(const std::shared_ptr<SentItem>& item) {
    {
        std::lock_guard lock(item->mu);
        if (item->state != SentItem::State::kPending) {
            return;  // withdrawn by a sender whose time ran out
        }
        item->state = SentItem::State::kRunning;
    }
    LRESULT result = 0;
    std::shared_ptr<WindowRec> window = FindWindowRec(item->hwnd);
    // A window that has gone since the send gives 0, and the item still ends as done so that its
    // sender does not wait on.
    if (window && window->thread_id == CurrentThreadId()) {
        result = CallProc(window, item->message, item->wParam, item->lParam);
    }
    {
        std::lock_guard lock(item->mu);
        item->state = SentItem::State::kDone;
        item->result = result;
    }
    // The ring comes after the result is stored; the other way round, the sender could wake, see
    // the item still running and go back to sleep with no further ring to come.
    if (item->sender) {
        item->sender->Ring();
    }
    if (item->on_finish) {
        item->on_finish();
    }
}

namespace {

// Sends across threads; false for a missing window, a gone thread or (with a time-out) a
// message withdrawn in time.
bool SendAcross(const std::shared_ptr<WindowRec>& window, uint32_t message, WPARAM wParam,
                LPARAM lParam, uint32_t flags, uint32_t timeout_ms, LRESULT* result) {
    // The sender needs a queue of its own even if it never reads messages, because the reply
    // arrives as a ring on it.
    std::shared_ptr<Queue> self = CurrentQueue(true);
    if (!self) {
        return false;
    }
    auto item = std::make_shared<SentItem>();
    item->hwnd = window->hwnd;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sender = self;
    if (!window->queue->Send(item)) {
        return false;
    }
    const bool timed = timeout_ms != kInfinite;
    const uint64_t deadline = NowMs() + timeout_ms;
    bool timed_out = false;
    for (;;) {
        // Every drain of the ring (PopSent drains it too) must come before the state check:
        // a drain after it could swallow the ring of our own reply and sleep for ever.
        self->DrainRing();
        if (!(flags & SMTO_BLOCK)) {
            if (auto incoming = self->PopSent()) {
                HandleSent(incoming);
                // Starts over after each handled item, since handling it may have taken long
                // enough for the reply or the deadline to arrive.
                continue;
            }
        }
        {
            std::lock_guard lock(item->mu);
            if (item->state == SentItem::State::kDone) {
                *result = item->result;
                return !timed_out;
            }
            if (item->state == SentItem::State::kFailed) {
                return false;
            }
        }
        int wait_ms = -1;
        if (timed && !timed_out) {
            uint64_t now = NowMs();
            if (now >= deadline) {
                // The state is read again under the lock because the receiver may have started the
                // item since the check above. Pending to cancelled and pending to running exclude
                // each other, so a withdrawn message never reaches its procedure.
                std::lock_guard lock(item->mu);
                if (item->state == SentItem::State::kPending) {
                    item->state = SentItem::State::kCancelled;
                    return false;
                }
                // Being handled: the lParam data may be in use, so wait for the end.
                timed_out = true;
                continue;
            }
            // Only the time left is waited for, so wake-ups in between do not stretch the
            // time-out: with 500 ms given and 120 ms gone, the next wait is at most 380 ms.
            wait_ms = static_cast<int>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
        }
        if (ActiveWaitHook()) {
            // The hook works between looks at the queue; sends to this thread stay ours.
            self->Wait(0);
            PumpWaitHook(wait_ms < 0 ? kWaitHookSliceMs : static_cast<uint32_t>(wait_ms));
            continue;
        }
        self->Wait(wait_ms);
    }
}

// Picks the route: the channel for a channel handle with no window record here, a plain call for a
// window of this thread, the queue for one of another thread. The plain call runs to its end,
// whatever the flags and the time-out say. *ok tells a real result of 0 from a failed send.
LRESULT Send(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t flags,
             uint32_t timeout_ms, bool* ok) {
    *ok = false;
    std::shared_ptr<WindowRec> window = FindWindowRec(hwnd);
    if (!window) {
        if (IsChannelHandle(hwnd)) {
            LRESULT result = 0;
            *ok = ChannelSend(hwnd, message, wParam, lParam, flags, timeout_ms, &result);
            return *ok ? result : 0;
        }
        return 0;
    }
    if (window->thread_id == CurrentThreadId()) {
        *ok = true;
        return CallProc(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    *ok = SendAcross(window, message, wParam, lParam, flags, timeout_ms, &result);
    return *ok ? result : 0;
}

// One pass of GetMessage / PeekMessage: sent messages are handled, then the first message in
// retrieval order is taken.
Found Take(Queue& queue, MSG* msg, HWND hwnd, uint32_t min, uint32_t max, bool remove,
           bool handle_sent) {
    // Sockets are polled first so that their readiness is already among the posted messages when
    // Retrieve looks.
    queue.PollSockets();
    // Runs until no sent item is left, including ones that arrive while earlier ones are handled.
    // When the caller did not ask for them, they stay queued and Retrieve rings again for them.
    while (handle_sent) {
        auto item = queue.PopSent();
        if (!item) {
            break;
        }
        HandleSent(item);
    }
    return queue.Retrieve(msg, hwnd, min, max, remove);
}

}  // namespace
}  // namespace msg_internal

using namespace msg_internal;

void SetDroppedPostFreer(uint32_t message, DroppedPostFreer freer) {
    msg_internal::StoreDroppedPostFreer(message, freer);
}

bool EnsureMessageQueue() {
    return CurrentQueue(true) != nullptr;
}

bool HasMessageQueue(uint32_t thread_id) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    return registry.queues.count(thread_id) != 0;
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    MSG msg{hwnd, message, wParam, lParam, 0};
    if (hwnd == 0) {
        std::shared_ptr<Queue> queue = CurrentQueue(true);
        return queue && queue->Post(msg, false);
    }
    // A window record in this process wins over the form of the handle; the channel is used only
    // when there is none.
    if (IsChannelHandle(hwnd) && !FindWindowRec(hwnd)) {
        return ChannelPost(hwnd, message, wParam, lParam);
    }
    return PostToWindow(hwnd, msg, false);
}

bool PostThreadMessage(uint32_t thread_id, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Registry& registry = GetRegistry();
    // The registry lock is held across Post, so the queue cannot be unregistered in between. This
    // fixes the lock order as registry first, then queue: code that holds a queue's mu_ must not
    // take the registry lock.
    std::lock_guard lock(registry.mu);
    auto it = registry.queues.find(thread_id);
    return it != registry.queues.end() &&
           it->second->Post(MSG{0, message, wParam, lParam, 0}, false);
}

void PostQuitMessage(int exit_code) {
    if (std::shared_ptr<Queue> queue = CurrentQueue(true)) {
        queue->PostQuit(exit_code);
    }
}

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    bool ok;
    return Send(hwnd, message, wParam, lParam, SMTO_NORMAL, kInfinite, &ok);
}

bool SendMessageTimeout(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t flags,
                        uint32_t timeout_ms, LRESULT* result) {
    bool ok;
    // kInfinite means "no end" to the wait below; a caller's largest time-out stays finite.
    LRESULT value = Send(hwnd, message, wParam, lParam, flags,
                         std::min<uint32_t>(timeout_ms, kInfinite - 1), &ok);
    // On failure the caller's *result keeps its old value.
    if (ok && result) {
        *result = value;
    }
    return ok;
}

int GetMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max) {
    if (!msg) {
        return -1;
    }
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    if (!queue) {
        return -1;
    }
    for (;;) {
        switch (Take(*queue, msg, hwnd, min, max, true, true)) {
            case Found::kMessage:
                return 1;
            case Found::kQuit:
                return 0;
            case Found::kNothing:
                break;
        }
        // Sleeps until the next timer is due or something rings, then looks again. A ring since
        // Retrieve drained it is still set, so no message is slept through.
        queue->Wait(queue->NextTimerDelay());
    }
}

bool PeekMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max, uint32_t remove) {
    if (!msg) {
        return false;
    }
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    // Without PM_QS_ bits everything is looked at; with them, sent messages only when asked.
    const bool handle_sent = (remove & kPmQsMask) == 0 || (remove & PM_QS_SENDMESSAGE) != 0;
    return queue && Take(*queue, msg, hwnd, min, max, (remove & PM_REMOVE) != 0, handle_sent) !=
                        Found::kNothing;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) {
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a live timer's own procedure is called: lParam is not trusted as an address.
        auto proc = reinterpret_cast<TimerProc>(msg->lParam);
        // A thread without a queue has no timers, so none is created just to find that out.
        std::shared_ptr<Queue> queue = CurrentQueue(false);
        if (queue && queue->HasTimerProc(msg->hwnd, msg->wParam, proc)) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        }
        return 0;
    }
    std::shared_ptr<WindowRec> window = FindWindowRec(msg->hwnd);
    // A window procedure runs only on its own thread, so a message for another thread's window is
    // not dispatched here.
    if (!window || window->thread_id != CurrentThreadId()) {
        return 0;
    }
    return CallProc(window, msg->message, msg->wParam, msg->lParam);
}

uint32_t MsgWaitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeout_ms) {
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    if (!queue || std::find(objects.begin(), objects.end(), nullptr) != objects.end()) {
        return kWaitFailed;
    }
    const uint32_t input = kWaitObject0 + static_cast<uint32_t>(objects.size());
    if (!objects.empty()) {
        // Looking at the objects first, without waiting, lets a signalled object win over waiting
        // input and often saves starting a thread.
        uint32_t now = WaitForMultiple(objects, 0);
        if (now != kWaitTimeout) {
            return now;
        }
    }
    queue->PollSockets();
    if (queue->HasInput()) {
        return input;
    }
    const bool timed = timeout_ms != kInfinite;
    const uint64_t deadline = NowMs() + timeout_ms;

    // The objects are waited on by a helper thread that rings this queue, while this thread
    // waits on its queue and sockets. Each side then stops the other.
    struct Shared {
        std::vector<Waitable*> objects;
        Event cancel{true, false};
        std::atomic<uint32_t> result{kWaitTimeout};
    };
    // Held by both threads, so the object list, the cancel event and the result live as long as
    // either still uses them.
    auto shared = std::make_shared<Shared>();
    std::shared_ptr<Thread> helper;
    if (!objects.empty()) {
        shared->objects.assign(objects.begin(), objects.end());
        // Cancel goes last: with two objects it has index 2, so it cannot be mistaken for one of
        // the caller's, and a signalled object of a lower index comes before it.
        shared->objects.push_back(&shared->cancel);
        helper = Thread::Start([shared, queue, timeout_ms]() -> uint32_t {
            shared->result = WaitForMultiple(shared->objects, timeout_ms);
            // Rung after the result is stored. The loop below drains the ring in HasInput before
            // it reads the result, so it either sees the result or is woken again.
            queue->Ring();
            return 0;
        });
        if (!helper) {
            return kWaitFailed;
        }
    }
    bool has_input = false;
    for (;;) {
        if (queue->HasInput()) {
            has_input = true;
            break;
        }
        if (helper && shared->result.load() != kWaitTimeout) {
            break;
        }
        int wait_ms = queue->NextTimerDelay();
        if (timed) {
            uint64_t now = NowMs();
            if (now >= deadline) {
                break;
            }
            int left = static_cast<int>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
            // The nearer of the two ends wins: with a timer due in 50 ms and 200 ms left, it
            // sleeps 50 and then finds the timer as input.
            wait_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
        }
        queue->Wait(wait_ms);
    }
    if (helper) {
        shared->cancel.Set();
        helper->Join();
        // Read only after the join, when it can no longer change. The helper may have taken an
        // auto-reset object just as input arrived; its index is then returned in place of the
        // input, or that signal would be lost. The input stays queued for the next call.
        uint32_t result = shared->result.load();
        if (result < kWaitObject0 + objects.size()) {
            return result;
        }
    }
    return has_input ? input : kWaitTimeout;
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t elapse_ms, TimerProc proc) {
    if (hwnd == 0) {
        std::shared_ptr<Queue> queue = CurrentQueue(true);
        return queue ? queue->SetTimer(0, id, elapse_ms, proc) : 0;
    }
    Registry& registry = GetRegistry();
    // Held through the call so that the window cannot leave the registry between lookup and use.
    // The timer goes to the queue of the window's thread, whichever thread calls.
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    if (it == registry.windows.end()) {
        return 0;
    }
    return it->second->queue->SetTimer(hwnd, id, elapse_ms, proc);
}

bool KillTimer(HWND hwnd, uintptr_t id) {
    if (hwnd == 0) {
        std::shared_ptr<Queue> queue = CurrentQueue(true);
        return queue && queue->KillTimer(0, id);
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it != registry.windows.end() && it->second->queue->KillTimer(hwnd, id);
}

uint32_t GetTimerElapse(HWND hwnd, uintptr_t id) {
    // Timers without a window are not looked up, so they give 0 here even while they run.
    if (hwnd == 0) {
        return 0;
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mu);
    auto it = registry.windows.find(hwnd);
    return it != registry.windows.end() ? it->second->queue->TimerElapse(hwnd, id) : 0;
}

uint32_t GetQueueStatus(uint32_t flags) {
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    if (!queue) {
        return 0;
    }
    queue->PollSockets();
    // With a posted message and a due timer waiting, QS_ALLINPUT gives bits 0x18 and the result
    // 0x00180018.
    uint32_t bits = queue->Status() & flags;
    return bits << 16 | bits;
}

int GetQueueWakeDescriptor() {
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    return queue ? queue->WakeDescriptor() : -1;
}

int32_t GetNextTimerDelay() {
    std::shared_ptr<Queue> queue = CurrentQueue(true);
    // A queue that cannot be made reads the same as one without timers.
    return queue ? queue->NextTimerDelay() : -1;
}

}  // namespace platform
