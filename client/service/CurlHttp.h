#pragma once
// A blocking HTTP client over one libcurl easy handle, reused for every request
// so that the connection stays open. Abort() may be called from any thread
// and ends the request under way at once (its connection is closed).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>

typedef void CURL;
typedef void CURLM;

struct THttpResult {
    // False for a transport error, an aborted request or a status that the
    // client treats as an error (400 and above).
    bool ok = false;
    long status = 0;
    QByteArray body;
    QString error;
};

class TCurlHttp {
public:
    // followRedirects: follow up to 15 redirections.
    explicit TCurlHttp(bool followRedirects);
    ~TCurlHttp();
    TCurlHttp(const TCurlHttp &) = delete;
    TCurlHttp &operator=(const TCurlHttp &) = delete;

    THttpResult Get(const QString &url);
    // POST of form fields as application/x-www-form-urlencoded (values encoded).
    THttpResult PostForm(const QString &url, const QList<QPair<QString, QString>> &fields);
    // DELETE of a resource (ending a ticket, for instance).
    THttpResult Delete(const QString &url);

    // Ends the request under way (any thread). No effect when none runs.
    void Abort();

    // Time allowed to set up a connection.
    static constexpr long ConnectTimeoutSeconds = 30;

private:
    THttpResult Perform(const QString &url, const QByteArray *postBody, const char *method = nullptr);

    CURL *FEasy = nullptr;
    CURLM *FMulti = nullptr;
    bool FFollow = false;
    std::atomic<bool> FAbort{false};
};
