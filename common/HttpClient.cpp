// SPDX-License-Identifier: GPL-2.0-or-later
#include "HttpClient.h"

#include "NetLimits.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace {

// Gives milliseconds since the first call, measured by a QElapsedTimer started once. Stall
// detection therefore uses elapsed time, not the wall clock.
qint64 NowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

// libcurl's callbacks, with the exact types it calls them with.
struct TCurlGlue {
    // Returning 0 instead of bytes makes libcurl fail the transfer with a write error. This is how
    // both Abort and a refusing onBody stop it. FBodyFailed lets Perform prefix the error with
    // "body not taken".
    static size_t Write(char *data, size_t size, size_t count, void *p)
    {
        auto *self = static_cast<TCurlHttp *>(p);
        const size_t bytes = size * count;
        self->FLastActivity = NowMs();
        if (self->FAbort.load(std::memory_order_relaxed))
            return 0;
        // With onBody the data is streamed to the caller and result.body stays empty; without it
        // the whole body is buffered.
        if (self->FRequest->onBody) {
            if (!self->FRequest->onBody(data, static_cast<qint64>(bytes))) {
                self->FBodyFailed = true;
                return 0;
            }
            return bytes;
        }
        self->FResult->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    // libcurl passes one header line per call, with its CRLF, which is stripped here. The return
    // value is always the full size, so a header handler can never stop the transfer.
    static size_t Header(char *data, size_t size, size_t count, void *p)
    {
        auto *self = static_cast<TCurlHttp *>(p);
        const size_t bytes = size * count;
        self->FLastActivity = NowMs();
        if (self->FRequest->onHeader) {
            QByteArray line(data, static_cast<qsizetype>(bytes));
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            self->FRequest->onHeader(line);
        }
        return bytes;
    }

    static size_t Read(char *data, size_t size, size_t count, void *p)
    {
        auto *self = static_cast<TCurlHttp *>(p);
        self->FLastActivity = NowMs();
        // A negative count from the reader aborts the upload, and 0 ends the body.
        const qint64 n = self->FRequest->reader(data, static_cast<qint64>(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    }

    // libcurl calls this periodically even while nothing moves, so the activity time is refreshed
    // only when a counter changed. Otherwise a stalled transfer would never be seen. Abort is
    // checked again after onProgress so an Abort raised inside it takes effect at once; returning
    // 1 makes libcurl abort.
    static int XferInfo(void *p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto *self = static_cast<TCurlHttp *>(p);
        if (dlnow != self->FLastDown || ulnow != self->FLastUp) {
            self->FLastDown = dlnow;
            self->FLastUp = ulnow;
            self->FLastActivity = NowMs();
        }
        if (self->FAbort.load(std::memory_order_relaxed))
            return 1;
        if (self->FRequest->onProgress)
            self->FRequest->onProgress(static_cast<qint64>(dlnow), static_cast<qint64>(ulnow));
        return self->FAbort.load(std::memory_order_relaxed) ? 1 : 0;
    }
};

void TCurlHttp::GlobalInit()
{
    static std::once_flag once;
    // curl_global_init must run once before any handle is used, and call_once guarantees that
    // across threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TCurlHttp::TCurlHttp(bool followRedirects, Kind kind) : FFollow(followRedirects), FKind(kind)
{
    GlobalInit();
    FEasy = curl_easy_init();
    FMulti = curl_multi_init();
    // The destructor does not run when the constructor throws, so whichever handle was created is
    // freed here.
    if (!FEasy || !FMulti) {
        if (FMulti)
            curl_multi_cleanup(FMulti);
        if (FEasy)
            curl_easy_cleanup(FEasy);
        throw std::runtime_error("libcurl could not be initialised");
    }
}

TCurlHttp::~TCurlHttp()
{
    curl_multi_cleanup(FMulti);
    curl_easy_cleanup(FEasy);
}

void TCurlHttp::Abort()
{
    FAbort.store(true);
    // The wakeup ends a curl_multi_poll under way, so Perform notices the flag at once instead of
    // after its wait.
    curl_multi_wakeup(FMulti);
}

THttpResult TCurlHttp::Get(const QString &url)
{
    THttpRequest request;
    request.url = url.toUtf8();
    return Perform(request);
}

THttpResult TCurlHttp::Delete(const QString &url)
{
    THttpRequest request;
    request.method = THttpRequest::Delete;
    request.url = url.toUtf8();
    return Perform(request);
}

THttpResult TCurlHttp::PostForm(const QString &url, const QList<QPair<QString, QString>> &fields)
{
    THttpRequest request;
    request.method = THttpRequest::Post;
    request.url = url.toUtf8();
    for (const auto &field : fields) {
        if (!request.postBody.isEmpty())
            request.postBody += '&';
        // Names and values are percent-encoded: ("a b","1") and ("c","x&y") give
        // "a%20b=1&c=x%26y".
        request.postBody += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return Perform(request);
}

THttpResult TCurlHttp::Perform(const THttpRequest &request)
{
    THttpResult result;
    // Nothing in Perform clears FAbort, so after an Abort each further request on this object
    // returns at once.
    if (FAbort.load()) {
        result.aborted = true;
        result.error = QStringLiteral("request aborted");
        return result;
    }
    // Limits are read once per request; a change takes effect from the next request.
    const TNetLimits limits = NetLimits::Current();
    // These pointers let the static callbacks reach the request and result, and are valid only
    // during this call.
    FRequest = &request;
    FResult = &result;
    FLastActivity = NowMs();
    FLastDown = 0;
    FLastUp = 0;
    FBodyFailed = false;

    // The error buffer lives on the stack, so it is detached from the handle before returning.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist *headers = nullptr;
    for (const QByteArray &h : request.headers)
        headers = curl_slist_append(headers, h.constData());

    CURL *c = FEasy;
    curl_easy_reset(c); // keeps the open connections
    curl_easy_setopt(c, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A per-request setting overrides the object's default for following redirects.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects.value_or(FFollow) ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only HTTP and HTTPS are allowed, for the first request and for every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectMs));
    // Only API requests get a total time limit; transfers are bounded only by the connect timeout
    // and stall detection.
    if (FKind == Kind::Api)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.apiTotalMs));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TCurlGlue::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TCurlGlue::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TCurlGlue::XferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    if (FKind == Kind::Transfer)
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    switch (request.method) {
    case THttpRequest::Get:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        break;
    case THttpRequest::Head:
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        break;
    case THttpRequest::Delete:
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case THttpRequest::Post:
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // With a reader the body is streamed with the declared size. Otherwise postBody is used in
        // place, and it outlives the transfer because the request stays alive through this call.
        if (request.reader) {
            curl_easy_setopt(c, CURLOPT_READFUNCTION, &TCurlGlue::Read);
            curl_easy_setopt(c, CURLOPT_READDATA, this);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.readerSize));
        } else {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.postBody.constData());
        }
        break;
    }
    if (!request.range.isEmpty())
        curl_easy_setopt(c, CURLOPT_RANGE, request.range.constData());
    if (request.ifModifiedSince > 0) {
        curl_easy_setopt(c, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
        // The time is given in seconds since the epoch; a server reply of "not modified" shows up
        // as conditionUnmet.
        curl_easy_setopt(c, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(request.ifModifiedSince));
    }
    if (request.freshConnect)
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);

    // The multi interface is driven by hand so that the loop can check Abort and stalls between
    // steps.
    curl_multi_add_handle(FMulti, c);
    bool finished = false;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(FMulti, &running);
        if (mc != CURLM_OK) {
            result.error = QString::fromUtf8(curl_multi_strerror(mc));
            break;
        }
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(FMulti, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                code = msg->data.result;
                finished = true;
            }
        }
        // When nothing is running but no DONE message came, finished stays false, and the request
        // is reported as not completed.
        if (finished || running == 0)
            break;
        if (FAbort.load()) {
            result.aborted = true;
            break;
        }
        const qint64 quiet = NowMs() - FLastActivity;
        if (quiet >= limits.stallMs) {
            result.timedOut = true;
            result.error = QStringLiteral("no data for %1 ms").arg(quiet);
            break;
        }
        // The wait is the time left before a stall, clamped to 1..200 ms. With stallMs 30000:
        // quiet 29950 waits 50 ms, quiet 5000 waits 200 ms. Abort and stalls are therefore
        // rechecked at least every 200 ms.
        const int wait = static_cast<int>(std::clamp<qint64>(limits.stallMs - quiet, 1, 200));
        curl_multi_poll(FMulti, nullptr, 0, wait, nullptr);
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(FMulti, c);

    if (finished) {
        // A status only for a complete answer: a broken transfer has none.
        if (code == CURLE_OK)
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
        // The values stay at -1 when the server did not send a length or time.
        curl_off_t length = -1;
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            result.contentLength = static_cast<qint64>(length);
        curl_off_t fileTime = -1;
        if (curl_easy_getinfo(c, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK)
            result.fileTime = static_cast<qint64>(fileTime);
        long unmet = 0;
        curl_easy_getinfo(c, CURLINFO_CONDITION_UNMET, &unmet);
        result.conditionUnmet = unmet != 0;
    }
    // The error buffer and header list are detached before the list is freed and the buffer leaves
    // scope.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    FRequest = nullptr;
    FResult = nullptr;

    // After Abort, a transfer that ended with a curl error is reported as aborted, not as that
    // error.
    if (FAbort.load() && (result.aborted || (finished && code != CURLE_OK))) {
        result.aborted = true;
        result.error = QStringLiteral("request aborted");
        return result;
    }
    if (!finished) {
        if (result.error.isEmpty())
            result.error = QStringLiteral("request did not complete");
        return result;
    }
    if (code != CURLE_OK) {
        // CURLE_OPERATION_TIMEDOUT covers both the connect timeout and the API total limit.
        result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        result.error = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
        if (FBodyFailed)
            result.error = QStringLiteral("body not taken: ") + result.error;
        return result;
    }
    // An error status still keeps the body received in the result. A 3xx answer, when redirects
    // are not followed, counts as ok.
    if (result.status >= 400) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
        return result;
    }
    result.ok = true;
    return result;
}
