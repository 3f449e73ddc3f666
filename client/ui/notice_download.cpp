/*
 * Fetches a small text over HTTP on a worker thread and passes it to the UI thread through a file.
 * Start fills a Record and launches Download, which lets HttpFetch get the body, checks its tag
 * and writes the file; the thread then marks the record ended and posts the message that leads to
 * TakeNotice. The Record is what both threads hold: its plain fields are set before the thread
 * starts, and its atomics carry the rest. Start, TakeNotice and Stop use the object's own members
 * without a lock, so they belong on one thread.
 */
#include "client/ui/notice_download.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/client_helpers.h"
#include "base/log.h"
#include "platform/msg/message_queue.h"
#include "platform/msg/window.h"

struct CNoticeDownload::Record {
    platform::HWND frame = 0;
    uint32_t serial = 0;
    std::string address;
    std::string file;
    Timeouts timeouts;
    // Set by Stop and polled by the worker. It is not reset: each Start makes a new Record.
    std::atomic<int> cancel{0};
    std::atomic<int> done{0};       // the file holds a new notice
    std::atomic<bool> ended{false}; // the worker has nothing left to do
};

namespace {

constexpr int kMaxRedirects = 5;
constexpr char kTag[] = "<notify>";

bool HasTag(const QByteArray& body) {
    return body.size() >= 8 && qstrnicmp(body.constData(), kTag, 8) == 0;
}

// A small HTTP/1.1 client of our own over Qt's sockets: Qt's own HTTP stack merges the
// doubled '/' of the notice path, which the notice servers are addressed with.
class HttpFetch {
public:
    // The clock starts here and not per request, so total_ms covers the whole chain of redirects.
    explicit HttpFetch(CNoticeDownload::Record* record) : record_(record) { clock_.start(); }

    // The body of a 2xx answer after at most kMaxRedirects http(s) redirects.
    bool Get(QUrl url, QByteArray* body) {
        // Hop 0 is the first address, so five redirects allow six requests; a redirect in the
        // sixth answer ends in the failure below the loop.
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            QByteArray location;
            int status = 0;
            if (!Once(url, &status, &location, body)) {
                return false;
            }
            if (status >= 200 && status < 300) {
                return true;
            }
            if (status != 301 && status != 302 && status != 303 && status != 307 &&
                status != 308) {
                return Fail("the server answered " + std::to_string(status));
            }
            // A relative Location is resolved against the address just asked, so "/a.txt" stays on
            // the same host and scheme.
            const QUrl target = url.resolved(QUrl::fromEncoded(location.trimmed()));
            const QString scheme = target.scheme().toLower();
            if (!target.isValid() || (scheme != QLatin1String("http") &&
                                      scheme != QLatin1String("https"))) {
                return Fail("a redirect to another scheme");
            }
            url = target;
        }
        return Fail("too many redirects");
    }
    const std::string& error() const { return error_; }

private:
    static constexpr int kSliceMs = 50;
    static constexpr int kMaxHead = 16 * 1024;
    static constexpr int kMaxChunkLine = 1024;

    // The first reason wins. Waiting may already have noted "cancelled" or "timed out" when a
    // caller adds its more general message, and the log should show the cause. The result is false
    // so that callers can return it directly.
    bool Fail(const std::string& why) {
        if (error_.empty()) {
            error_ = why;
        }
        return false;
    }
    // Stops for the cancel word and both time-outs; `since` is the last progress.
    bool Waiting(const QElapsedTimer& since) {
        if (record_->cancel.load()) {
            return Fail("cancelled");
        }
        // With the default limits, a server sending one byte every 10 s keeps passing the 15 s
        // transfer test, but the 60 s total still ends the download.
        if (clock_.elapsed() > record_->timeouts.total_ms ||
            since.elapsed() > record_->timeouts.transfer_ms) {
            return Fail("timed out");
        }
        return true;
    }
    // Reads what arrives into buffer_; false at the end of the stream or on a stop.
    bool ReadMore(QTcpSocket& socket) {
        QElapsedTimer since;
        since.start();
        while (Waiting(since)) {
            // Bytes already received are taken before the socket's state is looked at, so the last
            // data of a closed connection is not lost.
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kSliceMs)) {
                buffer_ += socket.readAll();
                return true;
            }
            // A close sets no error text, unlike a stop in Waiting. The body that runs to the end
            // of the connection depends on this difference.
            if (socket.state() != QAbstractSocket::ConnectedState) {
                return false;  // closed by the server
            }
        }
        return false;
    }
    // Waits until buffer_ holds at least this many bytes. It may hold more, which stays there for
    // the next step.
    bool Need(QTcpSocket& socket, qsizetype bytes) {
        while (buffer_.size() < bytes) {
            if (!ReadMore(socket)) {
                return Fail("the answer ended early");
            }
        }
        return true;
    }
    bool Append(QByteArray* body, const QByteArray& piece) {
        // Tested before the bytes are added, so the body never passes the limit; exactly 1 MiB is
        // still accepted.
        if (body->size() + piece.size() > CNoticeDownload::kMaxBody) {
            return Fail("the body is over 1 MiB");
        }
        *body += piece;
        return true;
    }

    // Makes one request on a socket of its own. True means that a status was read, not that it was
    // a good one: Get judges the status, and the body is filled for 2xx answers only. buffer_ is
    // cleared first because bytes of the previous hop may remain in it.
    bool Once(const QUrl& url, int* status, QByteArray* location, QByteArray* body) {
        body->clear();
        buffer_.clear();
        const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        std::unique_ptr<QTcpSocket> socket;
        const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
        if (tls) {
            auto* ssl = new QSslSocket;
            socket.reset(ssl);
            ssl->connectToHostEncrypted(url.host(), port);
        } else {
            socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(url.host(), port);
        }
        QElapsedTimer since;
        since.start();
        while (true) {
            if (tls ? static_cast<QSslSocket*>(socket.get())->waitForEncrypted(kSliceMs)
                    : socket->waitForConnected(kSliceMs)) {
                break;
            }
            if (socket->state() == QAbstractSocket::UnconnectedState) {
                return Fail(socket->errorString().toStdString());
            }
            if (!Waiting(since)) {
                return false;
            }
        }
        // The path goes out as the address holds it, so "//notify/game/7.txt" keeps both slashes.
        // Full encoding leaves only ASCII, which makes the Latin-1 conversion lossless.
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) {
            target = "/";
        }
        if (url.hasQuery()) {
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        }
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        // A port of -1 means that the address names none; the Host field then omits it and the
        // scheme's default applies.
        if (url.port() != -1) {
            host += ':' + QByteArray::number(url.port());
        }
        // "Connection: close" makes the server end the connection after the answer, which marks
        // the end of a body sent without a length.
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                   "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
        socket->write(request);
        // Sending gets its own transfer time, apart from the time the connection took.
        since.restart();
        while (socket->bytesToWrite() > 0) {
            if (!socket->waitForBytesWritten(kSliceMs) &&
                socket->state() != QAbstractSocket::ConnectedState) {
                return Fail("the request could not be sent");
            }
            if (!Waiting(since)) {
                return false;
            }
        }

        // The head: status line and fields, at most kMaxHead bytes.
        qsizetype end = -1;
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0) {
            if (buffer_.size() > kMaxHead) {
                return Fail("the answer's head is too long");
            }
            if (!ReadMore(*socket)) {
                return Fail("the answer has no head");
            }
        }
        // The test inside the loop is not enough: a single read can bring an overlong head
        // together with its blank line, and the loop then ends without testing the size.
        if (end > kMaxHead) {
            return Fail("the answer's head is too long");
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        // The 4 is the blank line's "\r\n\r\n"; what remains in buffer_ is the start of the body.
        buffer_.remove(0, end + 4);
        const QList<QByteArray> words = lines.front().trimmed().split(' ');
        bool number = false;
        // The word count must be tested first, since it guards words[0] and words[1]. The comma
        // expression then parses the status and tests whether it was a number: "HTTP/1.1 200 OK"
        // gives 200.
        if (words.size() < 2 || !words[0].startsWith("HTTP/1.") ||
            (*status = words[1].toInt(&number), !number) || *status < 100 || *status > 999) {
            return Fail("not an HTTP answer");
        }
        // -1 stands for no Content-Length, which has to differ from a stated length of 0.
        qint64 length = -1;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong(&number);
                if (!number || length < 0) {
                    return Fail("a bad Content-Length");
                }
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "location") {
                *location = value;
            }
        }
        if (*status < 200 || *status >= 300) {
            return true;  // a redirect or a refusal: no body is wanted
        }
        // Chunking is looked at before the length because it takes precedence when an answer has
        // both fields. In "5\r\nhello\r\n0\r\n" the first line announces five bytes, the next two
        // bytes after them are dropped, and the size 0 ends the body.
        if (chunked) {
            while (true) {
                qsizetype eol;
                while ((eol = buffer_.indexOf("\r\n")) < 0) {
                    // The limit stops a sender that never finishes its size line.
                    if (buffer_.size() > kMaxChunkLine || !ReadMore(*socket)) {
                        return Fail("a bad chunk");
                    }
                }
                QByteArray size_text = buffer_.left(eol);
                // Anything after a semicolon is a chunk extension: "1a;x=y" is cut to "1a", which
                // is 26 in hexadecimal.
                if (qsizetype semicolon = size_text.indexOf(';'); semicolon >= 0) {
                    size_text.truncate(semicolon);
                }
                const qint64 size = size_text.trimmed().toLongLong(&number, 16);
                if (!number || size < 0) {
                    return Fail("a bad chunk size");
                }
                buffer_.remove(0, eol + 2);
                if (size == 0) {
                    return true;  // trailers are not read
                }
                if (body->size() + size > CNoticeDownload::kMaxBody) {
                    return Fail("the body is over 1 MiB");
                }
                // The two extra bytes are the line end that follows each chunk's data.
                if (!Need(*socket, static_cast<qsizetype>(size) + 2)) {
                    return false;
                }
                *body += buffer_.left(static_cast<qsizetype>(size));
                buffer_.remove(0, static_cast<qsizetype>(size) + 2);
            }
        }
        if (length >= 0) {
            // An announced length over the limit is refused before the rest of the body is
            // awaited.
            if (length > CNoticeDownload::kMaxBody) {
                return Fail("the body is over 1 MiB");
            }
            if (!Need(*socket, static_cast<qsizetype>(length))) {
                return false;
            }
            *body = buffer_.left(static_cast<qsizetype>(length));
            return true;
        }
        // Neither: the body runs to the end of the connection.
        if (!Append(body, buffer_)) {
            return false;
        }
        buffer_.clear();
        while (ReadMore(*socket)) {
            if (!Append(body, buffer_)) {
                return false;
            }
            buffer_.clear();
        }
        // An empty error_ means that the server closed the connection, so the body is complete;
        // after a cancel or time-out the partial body is refused.
        return error_.empty() ? true : false;
    }

    CNoticeDownload::Record* record_;
    QElapsedTimer clock_;
    QByteArray buffer_;
    std::string error_;
};

// The worker: fetch, check, write. Every failure ends quietly with a log line.
void Download(CNoticeDownload::Record* record) {
    HttpFetch fetch(record);
    QByteArray body;
    if (!fetch.Get(QUrl(QString::fromStdString(record->address)), &body)) {
        LogPrintf("notice: %s not taken: %s", record->address.c_str(), fetch.error().c_str());
        return;
    }
    // Cancel is looked at once more, as it may have come after the last read.
    if (record->cancel.load() || !HasTag(body)) {
        return;  // no notice: the file keeps what it held
    }
    // The file is opened only now because opening truncates it; a failed or untagged fetch must
    // not destroy its contents.
    std::ofstream out(record->file, std::ios::binary | std::ios::trunc);
    out.write(body.constData(), body.size());
    out.close();
    // Tested after the close, which flushes, so a late write error also counts; the partial file
    // is then removed.
    if (!out) {
        LogPrintf("notice: %s could not be written", record->file.c_str());
        std::remove(record->file.c_str());
        return;
    }
    // Set last, so whoever sees it finds a complete, closed file.
    record->done.store(1);
}

}  // namespace

CNoticeDownload::~CNoticeDownload() {
    Stop();
}

// Host "h" and game 12 give "h//notify/game/12.txt" before the prefix is added.
std::string CNoticeDownload::NoticeAddress(const std::string& host, int game_id) {
    // The path begins with '/', so the address has "//" there; servers take it as it is.
    std::string address = host + "/" + "/notify/game/" + std::to_string(game_id) + ".txt";
    EnsureHttpPrefix(address);
    return address;
}

bool CNoticeDownload::InFlight() const {
    return record_ && !record_->ended.load();
}

bool CNoticeDownload::Start(platform::HWND frame, const std::string& host, int game_id,
                            const std::string& local_file) {
    if (InFlight()) {
        LogPrintf("notice: a download is still running; this poll is skipped");
        return false;
    }
    // The previous worker has ended but its thread may still be posting its message; this waits
    // for it and frees the thread object.
    Join();
    auto record = std::make_shared<Record>();
    record->frame = frame;
    // A new number per download lets TakeNotice refuse a late message from an earlier one.
    record->serial = ++serial_;
    record->address = NoticeAddress(host, game_id);
    record->file = local_file;
    record->timeouts = timeouts_;
    // The worker keeps its own reference, so the record outlives whoever lets go first.
    QThread* thread = QThread::create([record] {
        Download(record.get());
        // Must come before the post, since TakeNotice refuses a record that has not ended. The
        // message follows failures too; done is then still 0.
        record->ended.store(true);
        if (!record->cancel.load() && platform::IsWindow(record->frame)) {
            platform::PostMessage(record->frame, kMsgNoticeDone, record->serial, 0);
        }
    });
    if (!thread) {
        return false;
    }
    record_ = record;
    thread_ = thread;
    thread_->start();
    return true;
}

bool CNoticeDownload::TakeNotice(platform::WPARAM serial, std::string* text) {
    // The exchange comes last, so only a call that passes the other tests uses up the mark, and a
    // second call for the same download gets false.
    if (!record_ || record_->serial != serial || !record_->ended.load() ||
        record_->cancel.load() || !record_->done.exchange(0)) {
        return false;
    }
    std::ifstream in(record_->file, std::ios::binary);
    if (!in) {
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Closed first because Windows does not normally delete a file that is still open.
    in.close();
    std::remove(record_->file.c_str());
    return true;
}

void CNoticeDownload::Stop() {
    if (record_) {
        // Set before the wait, which could otherwise last until the time-outs. It also makes
        // TakeNotice refuse a finished download whose message is still queued.
        record_->cancel.store(1);
    }
    Join();
}

void CNoticeDownload::Join() {
    if (thread_) {
        // A QThread must not be deleted while it runs. Clearing the pointer afterwards lets Join
        // be called again.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
}
