#pragma once
// Starts qor-devserver on free ports for one test and stops it afterwards;
// helpers for its control endpoints.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QList>
#include <QPair>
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
        const QString exe = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor-devserver");
        FProcess.setProgram(exe);
        FProcess.setArguments({QStringLiteral("--backoffice-port"), QStringLiteral("0"),
                               QStringLiteral("--account-port"), QStringLiteral("0"),
                               QStringLiteral("--recharge-port"), QStringLiteral("0"),
                               QStringLiteral("--web-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (!FProcess.waitForStarted(30000))
            return false;
        QByteArray out;
        static const QRegularExpression ports(
            QStringLiteral("PORTS backoffice=(\\d+) account=(\\d+) recharge=(\\d+) web=(\\d+)"));
        while (!out.contains('\n')) {
            if (!FProcess.waitForReadyRead(30000))
                return false;
            out += FProcess.readAllStandardOutput();
        }
        const auto m = ports.match(QString::fromUtf8(out));
        if (!m.hasMatch())
            return false;
        backoffice = m.captured(1).toInt();
        account = m.captured(2).toInt();
        recharge = m.captured(3).toInt();
        web = m.captured(4).toInt();
        return true;
    }

    ~SvcDevServer()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
    }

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

    // Injected delay (ms) for the next request to path on port.
    void Delay(int port, const QString &path, int ms)
    {
        // The control endpoint reads its fields from the query.
        const QString url = Base(port) + QStringLiteral("/__control/fault?path=") +
            QString::fromLatin1(QUrl::toPercentEncoding(path)) + QStringLiteral("&delay=") + QString::number(ms);
        QCOMPARE_EQ_VOID(Post(url, {}), 200L);
    }

    // Forgets faults, canned answers, the request record, and reloads the seed.
    void Reset()
    {
        Post(Base(web) + QStringLiteral("/__control/reset"), {});
        Post(Base(account) + QStringLiteral("/_svc/reset"), {});
    }

    // Number of requests seen for a path (on any listener).
    int Count(const QString &path)
    {
        QByteArray body;
        Get(Base(web) + QStringLiteral("/__control/requests?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)),
            &body);
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("count")).toInt();
    }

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

    QProcess FProcess;
};

