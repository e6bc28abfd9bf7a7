// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The programs' one HTTP client, over one libcurl easy handle that is reused
// for every request so that the connection stays open. Used by the
// downloader, the service client, the workers and the upload.
//
// - libcurl is initialised once per process, on first use, from any thread.
// - Every request has the limits of NetLimits: connect time-out, stall limit,
//   and for Kind::Api also an overall limit. A limit that runs out ends the
//   request as a failure (THttpResult::timedOut).
// - Abort() from any thread ends the request under way at once and every
//   request after it, until ResetAbort(): the owner clears the flag when an
//   operation starts, so a stop that lands between two requests of one
//   operation is not lost.
//
// One instance serves one thread at a time; only Abort() and Aborted() may be
// called from another thread.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

typedef void CURL;
typedef void CURLM;

struct THttpResult {
    // False for a transport error, an aborted or timed-out request, or a
    // status that the client treats as an error (400 and above).
    bool ok = false;
    long status = 0;   // of a complete answer; 0 after a transport error
    QByteArray body;   // collected unless the request has its own onBody
    QString error;
    bool aborted = false;  // ended by Abort()
    bool timedOut = false; // ended by one of the time limits
    qint64 contentLength = -1;   // announced body length, -1 unknown
    qint64 fileTime = -1;        // Last-Modified as seconds since 1970 (UTC), -1 none
    bool conditionUnmet = false; // If-Modified-Since answered "not modified"
};

struct THttpRequest {
    enum TMethod { Get, Head, Post, Delete };
    TMethod method = Get;
    QByteArray url;       // as sent: already percent-encoded
    QByteArray postBody;  // Post without a reader
    // Post with a streamed body of readerSize bytes: copies up to maxSize
    // bytes, 0 at the end, -1 on a read error (the request then fails).
    std::function<qint64(char *data, qint64 maxSize)> reader;
    qint64 readerSize = -1;
    QList<QByteArray> headers; // "Name: value"
    QByteArray range;          // "first-last"
    qint64 ifModifiedSince = 0; // seconds since 1970, 0: none
    bool freshConnect = false;
    std::optional<bool> followRedirects; // the client's setting when empty
    // Body bytes of every answer (also of redirections and errors); false
    // fails the request. Without it the body goes into THttpResult::body.
    std::function<bool(const char *data, qint64 size)> onBody;
    // Every header line, status lines included, without the line end.
    std::function<void(const QByteArray &line)> onHeader;
    // Bytes moved so far in each direction; called often while bytes move.
    std::function<void(qint64 downloaded, qint64 uploaded)> onProgress;
};

class TCurlHttp {
public:
    enum class Kind {
        Api,     // connect, stall and overall limit
        Transfer // connect and stall limit only: downloads and uploads
    };

    explicit TCurlHttp(bool followRedirects, Kind kind = Kind::Api);
    ~TCurlHttp();
    TCurlHttp(const TCurlHttp &) = delete;
    TCurlHttp &operator=(const TCurlHttp &) = delete;

    THttpResult Get(const QString &url);
    // POST of form fields as application/x-www-form-urlencoded (values encoded).
    THttpResult PostForm(const QString &url, const QList<QPair<QString, QString>> &fields);
    // DELETE of a resource (ending a ticket, for instance).
    THttpResult Delete(const QString &url);
    THttpResult Perform(const THttpRequest &request);

    // Any thread: ends the request under way and fails every later one
    // (without sending it) until ResetAbort().
    void Abort();
    bool Aborted() const { return FAbort.load(); }
    // The owner's thread, when an operation starts.
    void ResetAbort() { FAbort.store(false); }

    // curl_global_init, once per process; safe from any thread.
    static void GlobalInit();

private:
    friend struct TCurlGlue;

    CURL *FEasy = nullptr;
    CURLM *FMulti = nullptr;
    bool FFollow = false;
    Kind FKind = Kind::Api;
    std::atomic<bool> FAbort{false};

    // State of the request under way (owner's thread only).
    const THttpRequest *FRequest = nullptr;
    THttpResult *FResult = nullptr;
    qint64 FLastActivity = 0; // monotonic ms
    qint64 FLastDown = 0;
    qint64 FLastUp = 0;
    bool FBodyFailed = false;
};
