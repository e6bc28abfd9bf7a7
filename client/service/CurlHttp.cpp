#include "CurlHttp.h"

#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

TCurlHttp::TCurlHttp(bool followRedirects) : FFollow(followRedirects)
{
    GlobalInit();
    FEasy = curl_easy_init();
    FMulti = curl_multi_init();
    if (!FEasy || !FMulti)
        throw std::runtime_error("libcurl could not be initialised");
}

TCurlHttp::~TCurlHttp()
{
    curl_multi_cleanup(FMulti);
    curl_easy_cleanup(FEasy);
}

void TCurlHttp::Abort()
{
    FAbort.store(true);
    curl_multi_wakeup(FMulti);
}

THttpResult TCurlHttp::Get(const QString &url)
{
    return Perform(url, nullptr);
}

THttpResult TCurlHttp::PostForm(const QString &url, const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return Perform(url, &body);
}

THttpResult TCurlHttp::Delete(const QString &url)
{
    return Perform(url, nullptr, "DELETE");
}

THttpResult TCurlHttp::Perform(const QString &url, const QByteArray *postBody, const char *method)
{
    THttpResult result;
    FAbort.store(false);

    const QByteArray address = url.toUtf8();
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_reset(FEasy); // keeps the open connections
    curl_easy_setopt(FEasy, CURLOPT_URL, address.constData());
    curl_easy_setopt(FEasy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(FEasy, CURLOPT_FOLLOWLOCATION, FFollow ? 1L : 0L);
    curl_easy_setopt(FEasy, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(FEasy, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FEasy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(FEasy, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(FEasy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(FEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (postBody) {
        curl_easy_setopt(FEasy, CURLOPT_POST, 1L);
        curl_easy_setopt(FEasy, CURLOPT_POSTFIELDSIZE, long(postBody->size()));
        curl_easy_setopt(FEasy, CURLOPT_POSTFIELDS, postBody->constData());
    } else {
        curl_easy_setopt(FEasy, CURLOPT_HTTPGET, 1L);
    }
    if (method)
        curl_easy_setopt(FEasy, CURLOPT_CUSTOMREQUEST, method);

    curl_multi_add_handle(FMulti, FEasy);
    bool aborted = false;
    CURLcode code = CURLE_OK;
    bool finished = false;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(FMulti, &running);
        if (mc != CURLM_OK) {
            result.error = QString::fromUtf8(curl_multi_strerror(mc));
            break;
        }
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(FMulti, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == FEasy) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;
        if (FAbort.load()) {
            aborted = true;
            break;
        }
        curl_multi_poll(FMulti, nullptr, 0, 1000, nullptr);
        if (FAbort.load()) {
            aborted = true;
            break;
        }
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(FMulti, FEasy);
    curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(FEasy, CURLOPT_WRITEDATA, nullptr);

    if (aborted) {
        result.error = QStringLiteral("request aborted");
        return result;
    }
    if (!finished) {
        if (result.error.isEmpty())
            result.error = QStringLiteral("request did not complete");
        return result;
    }
    if (code != CURLE_OK) {
        result.error = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
        return result;
    }
    curl_easy_getinfo(FEasy, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.status >= 400) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
        return result;
    }
    result.ok = true;
    return result;
}
