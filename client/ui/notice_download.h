// The main frame's notice download: "<host>/" + "/notify/game/<game id>.txt" over http(s)
// into a local file, on a worker thread of its own. The worker speaks HTTP/1.1 over Qt
// Network's sockets (TCP, or TLS for https) in short waits, so the cancel word and the
// time-outs are looked at every 50 ms; the request line keeps the path as built ("GET
// //notify/game/<id>.txt"), which Qt's own HTTP stack would merge.
//
// The body is accepted only when it begins with "<notify>" (letter case ignored) and is at
// most 1 MiB; a longer body is cut off and nothing is written. A body without the tag leaves
// the local file as it was. Redirects are followed only to http and https addresses. The
// connection and the transfer have time-outs, so a stalled server ends the download.
//
// At most one download runs at a time (they share one local file): a start while one is in
// flight is skipped. When a download ends, the frame gets kMsgNoticeDone (wParam the
// download's serial number) unless the download was cancelled or the frame is gone; the
// frame then calls TakeNotice. Stop (also the destructor) sets the cancel word and joins the
// worker; the time-outs bound that wait, and a cancel ends it within a fraction of a second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/msg/types.h"

class QThread;

class CNoticeDownload {
public:
    static constexpr uint32_t kMsgNoticeDone = 0x8617;
    static constexpr int64_t kMaxBody = 1 << 20;

    struct Timeouts {
        int transfer_ms = 15000;  // no byte for this long ends the download
        int total_ms = 60000;     // the whole download
    };

    CNoticeDownload() = default;
    CNoticeDownload(const CNoticeDownload&) = delete;
    CNoticeDownload& operator=(const CNoticeDownload&) = delete;
    ~CNoticeDownload();

    void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }

    // The address is "%s/%s" of host and "/notify/game/%d.txt", given "http://" in front
    // unless it has a scheme. False (nothing started) while a download is in flight or when
    // the worker cannot be started.
    bool Start(platform::HWND frame, const std::string& host, int game_id,
               const std::string& local_file);
    bool InFlight() const;
    // The UI thread's part of kMsgNoticeDone: when that download wrote the file and was not
    // cancelled, the file's bytes (GBK) go to `text`, the file is deleted and the result is
    // true; otherwise false and the file is left alone.
    bool TakeNotice(platform::WPARAM serial, std::string* text);
    // Cancels a running download and waits for its end.
    void Stop();

    // The address Start builds (for the log and tests).
    static std::string NoticeAddress(const std::string& host, int game_id);

    struct Record;  // shared by the frame and the worker

private:
    void Join();

    Timeouts timeouts_;
    std::shared_ptr<Record> record_;
    QThread* thread_ = nullptr;
    uint32_t serial_ = 0;
};
