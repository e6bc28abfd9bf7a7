#pragma once
// What the worker tests share: a qor-devserver of their own on free ports,
// its control calls, and a KX.ini whose addresses point at it.

#include "CurlHttp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program to its end with input on its standard input; returns its exit
// code (-1 when it could not run) and its standard output in out. Uses
// posix_spawn for the reason given at TestDevServer::Start.
inline int RunProgram(const QString &program, const QStringList &args, const QByteArray &input, QByteArray &out)
{
    QList<QByteArray> store{program.toLocal8Bit()};
    for (const QString &a : args)
        store << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], outp[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(outp, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outp[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(outp[1]);
    if (rc == 0 && !input.isEmpty())
        (void)!write(in[1], input.constData(), size_t(input.size()));
    close(in[1]);
    char buf[4096];
    ssize_t n = 0;
    while (rc == 0 && (n = read(outp[0], buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    close(outp[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TestDevServer {
public:
    ~TestDevServer() { Stop(); }

    // Started with fork and exec rather than QProcess: the sanitizers' fork
    // handling misreads QProcess's shared-memory child in a threaded test.
    // The server ends with the test, also when the test dies.
    bool Start()
    {
        const QByteArray bin = qEnvironmentVariable("QOR_BIN_DIR").toLocal8Bit() + "/qor-devserver";
        const QByteArray data = qEnvironmentVariable("QOR_SOURCE_DIR").toLocal8Bit() + "/devserver/data";
        const QByteArray uploads = FUploads.path().toLocal8Bit();
        const char *argv[] = {bin.constData(), "--backoffice-port", "0", "--account-port", "0", "--recharge-port",
                              "0", "--web-port", "0", "--data", data.constData(), "--upload", uploads.constData(),
                              "--quiet", nullptr};
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        FPid = fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], const_cast<char **>(argv));
            _exit(127);
        }
        close(out[1]);
        if (FPid < 0) {
            close(out[0]);
            FPid = 0;
            return false;
        }
        // The first line: "PORTS backoffice=.. account=.. recharge=.. web=..".
        QByteArray line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (!line.endsWith('\n') && poll(&p, 1, 30000) > 0 && read(out[0], &c, 1) == 1)
            line += c;
        close(out[0]);
        static const QRegularExpression re(
            QStringLiteral("PORTS backoffice=(\\d+) account=(\\d+) recharge=(\\d+) web=(\\d+)"));
        const auto m = re.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            return false;
        backoffice = m.captured(1).toInt();
        account = m.captured(2).toInt();
        recharge = m.captured(3).toInt();
        web = m.captured(4).toInt();
        return true;
    }

    void Stop()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = 0;
                return;
            }
            QThread::msleep(50);
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        FPid = 0;
    }

    static QString Base(int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QString Web() const { return Base(web); }
    QString UploadDir() const { return FUploads.path(); }

    THttpResult Get(const QString &path) { return TCurlHttp(false).Get(Web() + path); }
    THttpResult Post(const QString &path, const QList<QPair<QString, QString>> &fields = {})
    {
        return TCurlHttp(false).PostForm(Web() + path, fields);
    }

    // A fault of the core (path, status, count, delay, drop ...), given in the query.
    bool Fault(const QList<QPair<QString, QString>> &fields)
    {
        QString query;
        for (const auto &f : fields)
            query += (query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + f.first + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(f.second));
        return Post(QStringLiteral("/__control/fault") + query).ok;
    }
    bool Reset() { return Post(QStringLiteral("/__control/reset")).ok; }

    // The requests seen so far, on every listener (control requests excepted).
    QJsonArray Requests(const QString &path = QString())
    {
        QString query = QStringLiteral("/__control/requests");
        if (!path.isEmpty())
            query += QStringLiteral("?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
        const THttpResult r = Get(query);
        return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("requests")).toArray();
    }
    int RequestCount(const QString &path = QString()) { return int(Requests(path).size()); }

    // A KX.ini in folder with every address on this server; returns its path.
    QString WriteIni(const QString &folder) const
    {
        const QString w = Web();
        const QStringList lines = {
            QStringLiteral("[Set]"),
            QStringLiteral("Debug=1"),
            QStringLiteral("[Server]"),
            QStringLiteral("OlmUrl=%1/").arg(Base(account)),
            QStringLiteral("OlmDomain=%1/").arg(Base(backoffice)),
            QStringLiteral("ChargeUrl=%1/recharge").arg(Base(recharge)),
            QStringLiteral("UserUrl=%1/user/").arg(w),
            QStringLiteral("PortUrl=%1/notice/").arg(w),
            QStringLiteral("WSService=%1/wss/").arg(w),
            QStringLiteral("CenterTicketService=%1/sso/v1/tickets").arg(w),
            QStringLiteral("TicketService=%1/shop").arg(w),
            QStringLiteral("TGWSService=%1/tg").arg(w),
            QStringLiteral("USERWSService=%1/user").arg(w),
            QStringLiteral("BBWSService=%1/bb").arg(w),
            QStringLiteral("WTLQService=%1/hr/User/").arg(w),
        };
        const QString path = QDir(folder).filePath(QStringLiteral("KX.ini"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(lines.join(QStringLiteral("\n")).toUtf8() + "\n");
        return path;
    }

    int backoffice = 0, account = 0, recharge = 0, web = 0;

private:
    pid_t FPid = 0;
    QTemporaryDir FUploads;
};
