// The other process of the window channel tests.
//
//   channel_peer serve <file>     makes a channel window, writes its handle to <file>, pumps
//   channel_peer post <hwnd> <n>  posts WM_USER + 1 with wParam 0..n-1; exit 0 when every
//                                 post was taken, 1 otherwise
//   channel_peer send <hwnd>      sends WM_USER + 2 (6, 7) with a time-out; exit 0 when the
//                                 answer is 6007, 1 otherwise
//
// The served window answers:
//   WM_USER + 1  (post)  noted; posts must come with wParam 0, 1, 2 ...
//   WM_USER + 2  (send)  wParam * 1000 + lParam
//   WM_USER + 3  (send)  the number of WM_USER + 1 seen, -1 when one came out of order
//   WM_USER + 4  (send)  sleeps wParam ms
//   WM_USER + 5  (send)  counted
//   WM_USER + 6  (send)  how many WM_USER + 5 were handled
//   WM_USER + 7  (send)  posts WM_USER + 21 to window wParam, then sends it WM_USER + 20 and
//                        answers that result
//   WM_USER + 8  (post)  destroys the window; the process stays
//   WM_USER + 9  (post)  ends the process
//   WM_COPYDATA  (send)  dwData * 1000000 + cbData when the bytes are i % 251 and wParam is
//                        a channel handle, else -1
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"
#include "platform/msg/window_channel.h"
#include "platform/sys/thread.h"

using namespace platform;

namespace {

int g_posts = 0;
bool g_in_order = true;
int g_counted = 0;

LRESULT Serve(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_USER + 1:
            g_in_order = g_in_order && wParam == static_cast<WPARAM>(g_posts);
            ++g_posts;
            return 0;
        case WM_USER + 2:
            return static_cast<LRESULT>(wParam) * 1000 + lParam;
        case WM_USER + 3:
            return g_in_order ? g_posts : -1;
        case WM_USER + 4:
            Sleep(static_cast<uint32_t>(wParam));
            return 0;
        case WM_USER + 5:
            ++g_counted;
            return 0;
        case WM_USER + 6:
            return g_counted;
        case WM_USER + 7: {
            HWND caller = static_cast<HWND>(wParam);
            PostMessage(caller, WM_USER + 21, 0, 0);
            LRESULT result = 0;
            if (!SendMessageTimeout(caller, WM_USER + 20, 0, 0, SMTO_NORMAL, 5000, &result)) {
                return -1;
            }
            return result;
        }
        case WM_USER + 8:
            DestroyWindow(hwnd);
            return 0;
        case WM_USER + 9:
            PostQuitMessage(0);
            return 0;
        case WM_COPYDATA: {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* bytes = static_cast<const uint8_t*>(copy->lpData);
            for (uint32_t i = 0; i < copy->cbData; ++i) {
                if (bytes[i] != i % 251) {
                    return -1;
                }
            }
            if (!IsChannelHandle(static_cast<HWND>(wParam))) {
                return -1;
            }
            return static_cast<LRESULT>(copy->dwData) * 1000000 + copy->cbData;
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

int RunServe(const std::string& file) {
    if (!RegisterWindowClass(WindowClass{"Channel Peer", Serve})) {
        return 2;
    }
    HWND hwnd =
        CreateWindowEx(WS_EX_CHANNEL, "Channel Peer", "", WS_POPUP, 0, 0, 0, 0, 0, 0, nullptr);
    if (hwnd == 0) {
        return 3;
    }
    // Written under another name first, so the reader never sees half a number.
    std::string staging = file + ".new";
    FILE* out = std::fopen(staging.c_str(), "w");
    if (out == nullptr) {
        return 4;
    }
    std::fprintf(out, "%u\n", hwnd);
    std::fclose(out);
    if (std::rename(staging.c_str(), file.c_str()) != 0) {
        return 4;
    }
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        DispatchMessage(&msg);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) {
        return RunServe(argv[2]);
    }
    if (mode == "post" && argc == 4) {
        HWND hwnd = static_cast<HWND>(std::strtoul(argv[2], nullptr, 10));
        int count = std::atoi(argv[3]);
        bool all = true;
        for (int i = 0; i < count; ++i) {
            all = PostMessage(hwnd, WM_USER + 1, static_cast<WPARAM>(i), 0) && all;
        }
        return all ? 0 : 1;
    }
    if (mode == "send" && argc == 3) {
        HWND hwnd = static_cast<HWND>(std::strtoul(argv[2], nullptr, 10));
        LRESULT result = 0;
        bool ok = SendMessageTimeout(hwnd, WM_USER + 2, 6, 7, SMTO_NORMAL, 5000, &result);
        return ok && result == 6007 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: channel_peer serve FILE | post HWND N | send HWND\n");
    return 2;
}
