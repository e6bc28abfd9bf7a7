// SPDX-License-Identifier: GPL-2.0-or-later
#include "UGetKeyThread.h"

#include "client/service/CurlHttp.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "UrlEncode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInformation>
#include <QRandomGenerator>
#include <QUrl>

namespace {
// Both roots end in "/" because RequestUrl and SearchPageUrl append their paths directly.
const QString kTestPortal = QStringLiteral("http://127.0.0.1:7093/portal/");
const QString kReleasePortal = QStringLiteral("https://www.qortessaro.example/");
} // namespace

// The host is chosen once, at construction: a later change of the debug setting does not affect a
// worker already made.
TGetKeyThread::TGetKeyThread() : TBaseThread(true, 5), FHost(DefaultPortalUrl())
{
    // The worker frees itself after its job, so its creator must not keep or delete the pointer.
    SetFreeOnTerminate(true);
}

TGetKeyThread::~TGetKeyThread()
{
    StopAndWait();
}

QString TGetKeyThread::ReturnResult() const
{
    std::lock_guard g(FLock);
    return FReturnResult;
}

void TGetKeyThread::SetReturnResult(const QString &value)
{
    std::lock_guard g(FLock);
    FReturnResult = value;
}

QString TGetKeyThread::DefaultPortalUrl()
{
    return GConfig && GConfig->Debug() ? kTestPortal : kReleasePortal;
}

QString TGetKeyThread::RandomText()
{
    QString out;
    while (out.size() < 4) {
        // bounded(42) gives 0 to 41: 0-9 become digits, 17-41 become "A"-"Y" (17 gives "A", 41
        // gives "Y"), and 10-16 add nothing, so the loop draws again.
        const int n = int(QRandomGenerator::global()->bounded(42));
        if (n <= 9)
            out += QChar(u'0' + n);
        else if (n >= 17)
            out += QChar(u'A' + (n - 17));
    }
    return out;
}

QString TGetKeyThread::RequestUrl(const QString &host, const QString &keyword)
{
    return host + QStringLiteral("getautokeywords.php?hl={$AcceptLanguage}&keywords=") + ParamsEncode(keyword)
        + QStringLiteral("&r=") + RandomText();
}

QString TGetKeyThread::SearchPageUrl(const QString &host, const QString &text)
{
    return host + QStringLiteral("search.htm?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool TGetKeyThread::NetworkAvailable()
{
    // Called only through Synchronize on the window thread, so the unguarded static is touched by
    // one thread; the backend is loaded once per process.
    static bool tried = false;
    if (!tried) {
        tried = true;
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    // No backend, or one that cannot tell reachability, counts as connected.
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return true;
    const auto r = info->reachability();
    // Unknown, local-only and site-only reachability all count as connected.
    return r != QNetworkInformation::Reachability::Disconnected;
}

void TGetKeyThread::InitJob()
{
    TBaseThread::InitJob();
    // The client is made on the worker's thread after the base set-up; DoneJob releases it before
    // the base clean-up.
    FHttp.Make(std::make_unique<TCurlHttp>(false));
}

void TGetKeyThread::DoneJob()
{
    FHttp.Release();
    TBaseThread::DoneJob();
}

void TGetKeyThread::StopJob()
{
    FHttp.Abort();
}

void TGetKeyThread::DoJob()
{
    // OnBegin and the network state, both on the window thread.
    bool connected = false;
    // The lambda writes the local by reference, so connected is read only after Synchronize has
    // returned.
    Synchronize([this, &connected] {
        if (FOnBegin)
            FOnBegin(this);
        connected = NetworkAvailable();
    });
    SetReturnResult(QString());
    if (connected && FHttp) {
        // At most four attempts, each with a new random text; a pause follows attempts 0-2 but not
        // the last one.
        for (int attempt = 0; attempt < 4 && !Terminated(); ++attempt) {
            const THttpResult answer = FHttp->Get(RequestUrl(FHost, FKeyword));
            if (answer.ok) {
                SetReturnResult(QString::fromUtf8(answer.body));
                break;
            }
            if (attempt < 3)
                Delay(0);
        }
    }
    // The result is copied so the window-thread call gets its own value.
    const QString result = ReturnResult();
    Synchronize([this, result] {
        if (FOnEnd)
            FOnEnd(this, result);
    });
}

TGetKeyThread::TAnswer TGetKeyThread::ParseAnswer(const QString &answer, QStringList *words)
{
    words->clear();
    if (answer.isEmpty())
        return TAnswer::Empty;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return TAnswer::Rejected;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("Code")).toString() != QLatin1String("succ"))
        return TAnswer::Rejected;
    const QJsonValue data = o.value(QStringLiteral("data"));
    if (!data.isArray())
        return TAnswer::BadData;
    const QJsonArray items = data.toArray();
    QStringList found;
    // A single-item array yields Words with no words; with three object items the list has three
    // texts, an item without "keywords" giving an empty one, and any non-object item gives BadData
    // with the list left empty.
    if (items.size() > 1)
        for (const QJsonValue &v : items) {
            if (!v.isObject())
                return TAnswer::BadData;
            found << v.toObject().value(QStringLiteral("keywords")).toString();
        }
    *words = found;
    return TAnswer::Words;
}
