#pragma once
// The devserver of one test (started on free ports and stopped afterwards),
// with helpers for the canned answers of the account roles.

#include "DevServerProcess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QtTest>

#include <curl/curl.h>

// QCOMPARE for helpers returning void.
#ifndef QCOMPARE_EQ_VOID
#define QCOMPARE_EQ_VOID(a, b)                                                                                   \
    do {                                                                                                         \
        if (!QTest::qCompare(a, b, #a, #b, __FILE__, __LINE__))                                                  \
            return;                                                                                              \
    } while (false)
#endif

class SvcDevServer {
public:
    int backoffice = 0, account = 0, recharge = 0, web = 0;

    bool Start()
    {
        if (!FProcess.Start())
            return false;
        backoffice = FProcess.BackofficePort();
        account = FProcess.AccountPort();
        recharge = FProcess.RechargePort();
        web = FProcess.WebPort();
        return true;
    }
    QString Error() const { return FProcess.Error(); }

    static QString Base(int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // POST of form fields to a control endpoint; returns the status.
    using Fields = QList<QPair<QString, QString>>;
    static long Post(const QString &url, const Fields &fields)
    {
        QByteArray form;
        for (const auto &f : fields)
            form += (form.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
        return Request(url, form, true, nullptr);
    }
    static long Get(const QString &url, QByteArray *body)
    {
        return Request(url, QByteArray(), false, body);
    }

    // The next `count` requests to `path` on `port` are answered with status/body.
    void Can(int port, const QString &path, int status, const QString &body, int count = 1, bool withBody = true)
    {
        Fields q{{QStringLiteral("path"), path},
                 {QStringLiteral("status"), QString::number(status)},
                 {QStringLiteral("count"), QString::number(count)}};
        if (withBody)
            q.append({QStringLiteral("body"), body});
        QCOMPARE_EQ_VOID(Post(Base(port) + QStringLiteral("/_svc/answer"), q), 200L);
    }

    // Injected delay (ms) for the next request to path.
    void Delay(int, const QString &path, int ms)
    {
        QVERIFY(FProcess.SetFault(DevServerProcess::Fault(path).Delay(ms)));
    }

    // Forgets faults, canned answers, the request record, and reloads the seed.
    void Reset()
    {
        FProcess.Reset();
        Post(Base(account) + QStringLiteral("/_svc/reset"), {});
    }

    // Number of requests seen for a path (on any listener).
    int Count(const QString &path) { return int(FProcess.Requests(path).requests.size()); }

private:
    static size_t Write(char *data, size_t size, size_t n, void *user)
    {
        if (user)
            static_cast<QByteArray *>(user)->append(data, qsizetype(size * n));
        return size * n;
    }

    static long Request(const QString &url, const QByteArray &post, bool isPost, QByteArray *body)
    {
        CURL *h = curl_easy_init();
        const QByteArray u = url.toUtf8();
        curl_easy_setopt(h, CURLOPT_URL, u.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
        if (isPost) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(post.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.constData());
        }
        long status = 0;
        if (curl_easy_perform(h) == CURLE_OK)
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(h);
        return status;
    }

    DevServerProcess FProcess{DevServerProcess::Options().Quiet()};
};

