#include "DevServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

namespace {

size_t Collect(char *data, size_t size, size_t count, void *p)
{
    static_cast<QByteArray *>(p)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// One blocking request to the control endpoint; true on status 200.
bool Call(const char *method, const QUrl &url, QByteArray *answer)
{
    CURL *c = curl_easy_init();
    if (!c)
        return false;
    QByteArray body;
    const QByteArray u = url.toEncoded();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    if (qstrcmp(method, "POST") == 0) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(c);
    if (answer)
        *answer = body;
    return rc == CURLE_OK && code == 200;
}

} // namespace

int DevServerProcess::RequestLog::Count(const QString &method) const
{
    int n = 0;
    for (const Request &r : requests)
        n += r.method == method ? 1 : 0;
    return n;
}

QStringList DevServerProcess::RequestLog::Ranges(const QString &method) const
{
    QStringList out;
    for (const Request &r : requests)
        if (r.method == method)
            out << r.range;
    return out;
}

DevServerProcess::DevServerProcess() : DevServerProcess(Options{}) {}

DevServerProcess::DevServerProcess(Options options) : FOptions(std::move(options)) {}

DevServerProcess::~DevServerProcess() { Stop(); }

bool DevServerProcess::Start()
{
    Stop();
    FError.clear();
    QString binDir = qEnvironmentVariable("QOR_BIN_DIR");
    if (binDir.isEmpty())
        binDir = QCoreApplication::applicationDirPath();
    const QString program = QDir(binDir).filePath(QStringLiteral("qor-devserver"));

    FContentDir = FOptions.contentDir;
    if (FContentDir.isEmpty()) {
        FTempContent = std::make_unique<QTemporaryDir>();
        FContentDir = FTempContent->path();
    }
    FUploadDir = FOptions.uploadDir;
    if (FUploadDir.isEmpty()) {
        FTempUpload = std::make_unique<QTemporaryDir>();
        FUploadDir = FTempUpload->path();
    }
    QString dataDir = FOptions.dataDir;
    if (dataDir.isEmpty() && !qEnvironmentVariableIsEmpty("QOR_SOURCE_DIR"))
        dataDir = qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/data");

    QStringList args{QStringLiteral("--backoffice-port"), QStringLiteral("0"), QStringLiteral("--account-port"),
                     QStringLiteral("0"), QStringLiteral("--recharge-port"), QStringLiteral("0"),
                     QStringLiteral("--web-port"), QStringLiteral("0"), QStringLiteral("--content"), FContentDir,
                     QStringLiteral("--upload"), FUploadDir};
    if (!dataDir.isEmpty())
        args << QStringLiteral("--data") << dataDir;
    if (FOptions.quiet)
        args << QStringLiteral("--quiet");
    args << FOptions.extraArgs;

    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start(program, args);
    if (!FProcess->waitForStarted(10000)) {
        FError = QStringLiteral("cannot start %1: %2").arg(program, FProcess->errorString());
        FProcess.reset();
        return false;
    }
    static const QRegularExpression portsLine(
        QStringLiteral("^PORTS backoffice=(\\d+) account=(\\d+) recharge=(\\d+) web=(\\d+)"));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        if (!FProcess->canReadLine() && !FProcess->waitForReadyRead(500)) {
            if (FProcess->state() != QProcess::Running)
                break;
            continue;
        }
        while (FProcess->canReadLine()) {
            const QString line = QString::fromUtf8(FProcess->readLine()).trimmed();
            const QRegularExpressionMatch m = portsLine.match(line);
            if (m.hasMatch()) {
                for (int i = 0; i < 4; ++i)
                    FPorts[i] = m.captured(i + 1).toInt();
                return true;
            }
        }
    }
    FError = QStringLiteral("qor-devserver did not report its ports");
    Stop();
    return false;
}

void DevServerProcess::Stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(10000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
    }
    FProcess.reset();
    for (int &p : FPorts)
        p = 0;
}

bool DevServerProcess::IsRunning() const { return FProcess && FProcess->state() == QProcess::Running; }

bool DevServerProcess::SetFault(const Fault &fault)
{
    QUrl url(WebBase() + QStringLiteral("/__control/fault"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(fault.path)));
    if (!fault.method.isEmpty())
        q.addQueryItem(QStringLiteral("method"), fault.method);
    q.addQueryItem(QStringLiteral("count"), QString::number(fault.count));
    if (fault.status)
        q.addQueryItem(QStringLiteral("status"), QString::number(fault.status));
    if (fault.drop >= 0)
        q.addQueryItem(QStringLiteral("drop"), QString::number(fault.drop));
    if (fault.lengthSet)
        q.addQueryItem(QStringLiteral("length"), QString::number(fault.lengthDelta));
    if (fault.delayMs)
        q.addQueryItem(QStringLiteral("delay"), QString::number(fault.delayMs));
    if (fault.rate)
        q.addQueryItem(QStringLiteral("rate"), QString::number(fault.rate));
    url.setQuery(q);
    return Call("POST", url, nullptr);
}

bool DevServerProcess::Reset() { return Call("POST", QUrl(WebBase() + QStringLiteral("/__control/reset")), nullptr); }

DevServerProcess::RequestLog DevServerProcess::Requests(const QString &path)
{
    QUrl url(WebBase() + QStringLiteral("/__control/requests"));
    if (!path.isEmpty()) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(path)));
        url.setQuery(q);
    }
    RequestLog log;
    QByteArray answer;
    if (!Call("GET", url, &answer))
        return log;
    const QJsonArray list = QJsonDocument::fromJson(answer).object().value(QStringLiteral("requests")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        log.requests.append(Request{o.value(QStringLiteral("listener")).toString(), o.value(QStringLiteral("method")).toString(),
                                    o.value(QStringLiteral("path")).toString(), o.value(QStringLiteral("range")).toString(),
                                    o.value(QStringLiteral("ifModifiedSince")).toString()});
    }
    return log;
}
