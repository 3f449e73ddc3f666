#include "platform/ui/ui_loop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/sys/wait_hook.h"

namespace platform {

namespace {

std::mutex& FreerLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::unordered_map<uint32_t, PostedBlockFreer>& Freers() {
    static auto* freers = new std::unordered_map<uint32_t, PostedBlockFreer>;
    return *freers;
}

// What the UI thread's waits do instead of blocking.
class UiWaitHook : public WaitHook {
public:
    void Pump(uint32_t max_ms) override;
};

struct UiLoop {
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<QTimer> bound;  // ends one slice of a wait
    UiWaitHook hook;
    WaitHook* previous_hook = nullptr;
    std::set<HWND> live;
    bool quit_taken = false;
    int quit_code = 0;
    bool waiting = false;  // inside a wait: the queue is not drained
};

UiLoop* g_loop = nullptr;  // UI thread only

void ArmTimer() {
    if (!g_loop || g_loop->waiting) {
        return;
    }
    int32_t delay = GetNextTimerDelay();
    if (delay < 0) {
        g_loop->timer->stop();
    } else {
        g_loop->timer->start(delay);
    }
}

void FreeOrphan(const MSG& msg) {
    PostedBlockFreer freer = nullptr;
    {
        std::lock_guard lock(FreerLock());
        auto it = Freers().find(msg.message);
        if (it != Freers().end()) {
            freer = it->second;
        }
    }
    if (freer) {
        freer(msg.message, msg.wParam, msg.lParam);
    }
}

// One message, already off the queue.
void DispatchOne(const MSG& msg) {
    if (msg.message == WM_QUIT && msg.hwnd == 0) {
        if (g_loop) {
            g_loop->quit_taken = true;
            g_loop->quit_code = static_cast<int>(msg.wParam);
        }
        QCoreApplication::exit(static_cast<int>(msg.wParam));
        return;
    }
    if (msg.hwnd != 0 && !IsWindow(msg.hwnd)) {
        FreeOrphan(msg);
        return;
    }
    DispatchMessage(&msg);
}

void DispatchLive() {
    if (!g_loop || g_loop->live.empty()) {
        return;
    }
    std::vector<HWND> live(g_loop->live.begin(), g_loop->live.end());
    for (HWND hwnd : live) {
        if (!IsWindow(hwnd)) {
            g_loop->live.erase(hwnd);
            continue;
        }
        MSG msg;
        for (int i = 0; i < 64 && PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE);
             ++i) {
            if (msg.message == WM_QUIT && msg.hwnd == 0) {
                // Not ours to take while waiting: back to the queue for the main loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            DispatchOne(msg);
        }
    }
}

void UiWaitHook::Pump(uint32_t max_ms) {
    if (!g_loop) {
        return;
    }
    bool was_waiting = g_loop->waiting;
    g_loop->waiting = true;
    DispatchLive();
    // The loop's timer, armed for a timer that is due but held back, would end every slice
    // of the wait at once: the slice's bound ends it instead.
    g_loop->timer->stop();
    const bool notifier_on = g_loop->notifier->isEnabled();
    g_loop->notifier->setEnabled(false);
    g_loop->bound->start(static_cast<int>(max_ms));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::WaitForMoreEvents);
    g_loop->bound->stop();
    g_loop->notifier->setEnabled(notifier_on);
    DispatchLive();
    g_loop->waiting = was_waiting;
    if (!was_waiting) {
        ArmTimer();  // a timer that came due during the wait is taken by the loop now
    }
}

}  // namespace

int DrainUiQueue(int limit) {
    int taken = 0;
    MSG msg;
    while (taken < limit && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        ++taken;
        DispatchOne(msg);
        if (g_loop && g_loop->quit_taken && msg.message == WM_QUIT) {
            break;
        }
    }
    return taken;
}

bool InstallUiLoop() {
    if (g_loop) {
        return true;
    }
    int fd = GetQueueWakeDescriptor();
    if (fd < 0 || !QCoreApplication::instance()) {
        return false;
    }
    g_loop = new UiLoop;
    g_loop->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    g_loop->timer = std::make_unique<QTimer>();
    g_loop->timer->setSingleShot(true);
    g_loop->timer->setTimerType(Qt::PreciseTimer);
    g_loop->bound = std::make_unique<QTimer>();
    g_loop->bound->setSingleShot(true);
    g_loop->bound->setTimerType(Qt::PreciseTimer);
    auto drain = [] {
        if (!g_loop || g_loop->waiting) {
            return;
        }
        // A bounded batch, so that Qt paints between bursts; the descriptor stays readable
        // while more waits, and the notifier comes back for it.
        DrainUiQueue(64);
        ArmTimer();
    };
    QObject::connect(g_loop->notifier.get(), &QSocketNotifier::activated, drain);
    QObject::connect(g_loop->timer.get(), &QTimer::timeout, drain);
    g_loop->previous_hook = SetThreadWaitHook(&g_loop->hook);
    // The faces the dialogs name, on the CJK font that is installed.
    for (const char* face : {"宋体", "SimSun", "新宋体", "NSimSun"}) {
        QFont::insertSubstitutions(
            QString::fromUtf8(face),
            {"WenQuanYi Zen Hei", "WenQuanYi Zen Hei Sharp", "Noto Sans CJK SC"});
    }
    for (const char* face : {"楷体", "楷体_GB2312", "黑体", "KaiTi", "SimHei"}) {
        QFont::insertSubstitutions(QString::fromUtf8(face),
                                   {"WenQuanYi Zen Hei", "Noto Sans CJK SC"});
    }
    ArmTimer();
    return true;
}

void UninstallUiLoop() {
    if (!g_loop) {
        return;
    }
    SetThreadWaitHook(g_loop->previous_hook);
    delete g_loop;
    g_loop = nullptr;
}

int RunUiLoop() {
    if (!InstallUiLoop()) {
        return 1;
    }
    g_loop->quit_taken = false;
    g_loop->quit_code = 0;
    // Whatever is already queued runs first, in order.
    g_loop->notifier->setEnabled(true);
    ArmTimer();
    int code = QApplication::exec();
    return g_loop && g_loop->quit_taken ? g_loop->quit_code : code;
}

bool UiQuitRequested() {
    return g_loop && g_loop->quit_taken;
}

bool PumpUiUntil(bool (*done)(void*), void* context, uint32_t timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done(context)) {
        if (clock.elapsed() >= static_cast<qint64>(timeout_ms)) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!g_loop || !g_loop->waiting) {
            DrainUiQueue(64);
            ArmTimer();
        }
        MsgWaitForMultipleObjects({}, 2);
    }
    return true;
}

void SetPostedBlockFreer(uint32_t message, PostedBlockFreer freer) {
    std::lock_guard lock(FreerLock());
    if (freer) {
        Freers()[message] = freer;
    } else {
        Freers().erase(message);
    }
}

void SetWindowLive(HWND hwnd, bool live) {
    if (!g_loop) {
        return;
    }
    if (live && IsWindow(hwnd)) {
        g_loop->live.insert(hwnd);
    } else {
        g_loop->live.erase(hwnd);
    }
}

bool IsWindowLive(HWND hwnd) {
    return g_loop && g_loop->live.count(hwnd) != 0 && IsWindow(hwnd);
}

}  // namespace platform
