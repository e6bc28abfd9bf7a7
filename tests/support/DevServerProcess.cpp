// SPDX-License-Identifier: GPL-2.0-or-later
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

#include <QFile>
#include <QThread>

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// libcurl write callback: appends each received chunk to the QByteArray given as CURLOPT_WRITEDATA
// and returns the full byte count, since any other return value makes libcurl stop the transfer
// with a write error.
size_t Collect(char *data, size_t size, size_t count, void *p)
{
    static_cast<QByteArray *>(p)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// One blocking request; the HTTP status, 0 when no answer came. form: the body
// of a POST (form fields, already encoded).
long Perform(const char *method, const QByteArray &url, const QByteArray *form, QByteArray *answer)
{
    // Each call makes and frees its own easy handle, so requests share no connection or state; a
    // failed init gives status 0, the same as an unanswered request.
    CURL *c = curl_easy_init();
    if (!c)
        return 0;
    QByteArray body;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // CURLOPT_CUSTOMREQUEST sets only the method text; the body comes from CURLOPT_POSTFIELDS
    // below, and a GET passes no form, so no body is sent.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    if (form) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, form->constData());
        // With the size given explicitly, libcurl does not measure the data with strlen.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(form->size()));
    }
    // "*" turns off every proxy, so loopback test traffic never goes through a proxy named in the
    // environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals, as it must not when it runs outside the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    long code = 0;
    // The status is read only when the transfer completed; a refused or cut connection leaves code
    // at 0, which callers treat as no answer.
    if (rc == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(c);
    // The body is handed back even when the transfer failed, so a caller can see the bytes
    // received before a dropped connection.
    if (answer)
        *answer = body;
    return code;
}

// Joins the fields as "k=v&k2=v2" with both sides percent-encoded; e.g. {("path", "/a b")} gives
// "path=%2Fa%20b". An empty list gives an empty body.
QByteArray Form(const DevServerProcess::Fields &fields)
{
    QByteArray form;
    for (const auto &f : fields) {
        if (!form.isEmpty())
            form += '&';
        form += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return form;
}

// A POST without fields to a control endpoint; true on status 200.
bool Control(const QUrl &url, QByteArray *answer = nullptr)
{
    // An empty form still makes Perform set POSTFIELDS, so the request goes out as a POST with a
    // zero-length body.
    const QByteArray none;
    return Perform("POST", url.toEncoded(), &none, answer) == 200;
}

} // namespace

// Linear count over the log; the method comparison is case-sensitive, so "get" does not count
// "GET" entries.
int DevServerProcess::RequestLog::Count(const QString &method) const
{
    int n = 0;
    for (const Request &r : requests)
        n += r.method == method ? 1 : 0;
    return n;
}

// Values follow the log's order; a matching request without a Range header adds an empty string,
// so there is one entry per matching request.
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

// Stops the child, so no server outlives this object.
DevServerProcess::~DevServerProcess() { Stop(); }

bool DevServerProcess::Start()
{
    // Start can be called again: a running server is stopped first, and a previous temporary
    // folder is destroyed only when a new one replaces it.
    Stop();
    FError.clear();
    QString binDir = qEnvironmentVariable("QOR_BIN_DIR");
    if (binDir.isEmpty())
        binDir = QCoreApplication::applicationDirPath();
    const QString program = QDir(binDir).filePath(QStringLiteral("qor-devserver"));

    FContentDir = FOptions.contentDir;
    // The temporary folder lives as long as FTempContent; QTemporaryDir removes it with its
    // contents when it is destroyed.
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
    // Without an explicit data folder and without QOR_SOURCE_DIR, no --data argument is passed at
    // all.
    if (dataDir.isEmpty() && !qEnvironmentVariableIsEmpty("QOR_SOURCE_DIR"))
        dataDir = qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/data");

    // Port 0 on each listener lets the server choose free ports, which it reports on stdout in the
    // PORTS line parsed below.
    QStringList args{QStringLiteral("--backoffice-port"), QStringLiteral("0"), QStringLiteral("--account-port"),
                     QStringLiteral("0"), QStringLiteral("--recharge-port"), QStringLiteral("0"),
                     QStringLiteral("--web-port"), QStringLiteral("0"), QStringLiteral("--content"), FContentDir,
                     QStringLiteral("--upload"), FUploadDir};
    if (!dataDir.isEmpty())
        args << QStringLiteral("--data") << dataDir;
    if (FOptions.quiet)
        args << QStringLiteral("--quiet");
    // The server ends with the test even when the test ends abruptly.
    args << QStringLiteral("--exit-with-parent");
    args << FOptions.extraArgs;

    // posix_spawn rather than QProcess: a test that starts threads after a
    // QProcess start is taken for a forked child by ThreadSanitizer.
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 below, which puts
    // the write end on stdout; the parent closes its own write end so that read returns
    // end-of-file once the child's stdout closes.
    if (pipe2(out, O_CLOEXEC) != 0) {
        FError = QStringLiteral("pipe failed");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const QByteArray programPath = QFile::encodeName(program);
    QList<QByteArray> argBytes{programPath};
    for (const QString &a : args)
        argBytes << a.toLocal8Bit();
    // argv points into argBytes, so argBytes must outlive the posix_spawn call; the array ends
    // with the null pointer that exec requires.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program is given as a path and not searched in PATH; the child inherits this process's
    // environment and stderr.
    const int rc = posix_spawn(&pid, programPath.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns the error number itself instead of setting errno, so rc is what goes to
    // strerror.
    if (rc != 0) {
        ::close(out[0]);
        FError = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(strerror(rc)));
        return false;
    }
    FPid = pid;

    // Only the start of a line has to match; any text after the four numbers is ignored.
    static const QRegularExpression portsLine(
        QStringLiteral("^PORTS backoffice=(\\d+) account=(\\d+) recharge=(\\d+) web=(\\d+)"));
    QByteArray text;
    QElapsedTimer waited;
    waited.start();
    bool found = false;
    // Waits 30 seconds at most in total; each poll waits 200 ms, so the deadline is checked even
    // when nothing arrives.
    while (!found && waited.elapsed() < 30000) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // read returns 0 once the server's stdout is closed.
        if (n <= 0)
            break; // the server ended
        text.append(buf, n);
        // The whole accumulated text is split and scanned again after each read, so a line that
        // arrives in pieces is tested as one string.
        for (const QByteArray &line : text.split('\n')) {
            const QRegularExpressionMatch m = portsLine.match(QString::fromUtf8(line));
            if (m.hasMatch()) {
                for (int i = 0; i < 4; ++i)
                    FPorts[i] = m.captured(i + 1).toInt();
                found = true;
            }
        }
    }
    ::close(out[0]);
    if (found)
        return true;
    FError = QStringLiteral("qor-devserver did not report its ports");
    // Ends a server that is still running but silent, and reaps one that has already exited.
    Stop();
    return false;
}

void DevServerProcess::Stop()
{
    // FPid is 0 before any start and after a Stop, so Stop can be called any number of times.
    if (FPid <= 0)
        return;
    const pid_t pid = static_cast<pid_t>(FPid);
    // Polls every 10 ms for up to waitMs without blocking; the exit status is stored in FStatus.
    auto reaped = [&](int waitMs) {
        QElapsedTimer t;
        t.start();
        do {
            if (::waitpid(pid, &FStatus, WNOHANG) == pid)
                return true;
            QThread::msleep(10);
        } while (t.elapsed() < waitMs);
        return false;
    };
    ::kill(pid, SIGTERM);
    // A server still alive 10 seconds after SIGTERM is killed and then waited for without a time
    // limit, so no zombie is left.
    if (!reaped(10000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &FStatus, 0);
    }
    // With the ports zeroed, the Base accessors give port 0 from now on.
    FPid = 0;
    for (int &p : FPorts)
        p = 0;
}

bool DevServerProcess::IsRunning() const
{
    if (FPid <= 0)
        return false;
    // WNOWAIT leaves the child waitable so that Stop can still reap it; with WNOHANG, waitid
    // returns 0 and leaves the zeroed si_pid at 0 while the child has not exited.
    siginfo_t info{};
    // Looks without reaping.
    return ::waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool DevServerProcess::SetFault(const Fault &fault)
{
    QUrl url(WebBase() + QStringLiteral("/__control/fault"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(fault.path)));
    // Only fields that differ from the Fault defaults are sent, except count, which is always
    // sent; e.g. Fault("/a").Drop(1000) sends path, count=1 and drop=1000.
    if (!fault.method.isEmpty())
        q.addQueryItem(QStringLiteral("method"), fault.method);
    q.addQueryItem(QStringLiteral("count"), QString::number(fault.count));
    if (fault.status)
        q.addQueryItem(QStringLiteral("status"), QString::number(fault.status));
    if (fault.drop >= 0)
        q.addQueryItem(QStringLiteral("drop"), QString::number(fault.drop));
    // lengthSet separates a delta of 0 from no length fault, so Length(0) still sends length=0.
    if (fault.lengthSet)
        q.addQueryItem(QStringLiteral("length"), QString::number(fault.lengthDelta));
    if (fault.delayMs)
        q.addQueryItem(QStringLiteral("delay"), QString::number(fault.delayMs));
    if (fault.rate)
        q.addQueryItem(QStringLiteral("rate"), QString::number(fault.rate));
    url.setQuery(q);
    return Control(url);
}

bool DevServerProcess::Reset() { return Control(QUrl(WebBase() + QStringLiteral("/__control/reset"))); }

bool DevServerProcess::SetAnswer(int port, const QString &path, int status, const QString &body, int count,
                                 bool withBody)
{
    // With withBody false no body field is sent at all, not an empty one.
    Fields fields{{QStringLiteral("path"), path},
                  {QStringLiteral("status"), QString::number(status)},
                  {QStringLiteral("count"), QString::number(count)}};
    if (withBody)
        fields.append({QStringLiteral("body"), body});
    // Goes to whichever listener port names, not only the account listener.
    return Post(Base(port) + QStringLiteral("/_svc/answer"), fields) == 200;
}

bool DevServerProcess::ResetAccounts() { return Post(AccountBase() + QStringLiteral("/_svc/reset")) == 200; }

long DevServerProcess::Get(const QString &url, QByteArray *body)
{
    // The url is sent as its UTF-8 bytes without further encoding, so callers pass it already
    // encoded.
    return Perform("GET", url.toUtf8(), nullptr, body);
}

long DevServerProcess::Post(const QString &url, const Fields &fields, QByteArray *body)
{
    const QByteArray form = Form(fields);
    return Perform("POST", url.toUtf8(), &form, body);
}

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
    // A failed or non-200 answer gives an empty log, which looks the same as a server that saw no
    // requests.
    if (Perform("GET", url.toEncoded(), nullptr, &answer) != 200)
        return log;
    // Invalid JSON, a non-object or a missing "requests" key all give an empty array, so nothing
    // is added.
    const QJsonArray list = QJsonDocument::fromJson(answer).object().value(QStringLiteral("requests")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        // Missing keys become empty strings; the values follow the Request field order listener,
        // method, path, range, ifModifiedSince, target.
        log.requests.append(Request{o.value(QStringLiteral("listener")).toString(), o.value(QStringLiteral("method")).toString(),
                                    o.value(QStringLiteral("path")).toString(), o.value(QStringLiteral("range")).toString(),
                                    o.value(QStringLiteral("ifModifiedSince")).toString(),
                                    o.value(QStringLiteral("target")).toString()});
    }
    return log;
}

QString DevServerProcess::Request::Query(const QString &name) const
{
    // The query starts after the first "?"; e.g. the target "/shop/?ticket=a%20b" gives
    // Query("ticket") == "a b".
    const qsizetype mark = target.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return QString();
    const QUrlQuery query(target.mid(mark + 1));
    return query.queryItemValue(name, QUrl::FullyDecoded);
}
