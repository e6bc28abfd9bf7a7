// SPDX-License-Identifier: GPL-2.0-or-later
// The companion program as a process: it restarts the client beside it on
// "RESET <path>", also one that ignores SIGTERM, and starts it again only once
// the old one has ended entirely; it refuses every other path, survives long and
// binary input and runs once per user; every user has one of their own, which
// takes nothing from another user.
#include "tests/support/OrdinaryUser.h"

#include "platform/Process.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Alive(qint64 pid)
{
    for (const auto &p : qor::platform::ListProcesses())
        if (p.pid == pid)
            return true;
    return false;
}

QList<qint64> StartsIn(const QString &folder)
{
    QList<qint64> pids;
    for (const QByteArray &l : ReadAll(folder + QStringLiteral("/starts.txt")).split('\n'))
        if (!l.trimmed().isEmpty())
            pids << l.trimmed().toLongLong();
    return pids;
}

// The companion's log, wherever its user's data folder is.
QString LogIn(const QStringList &folders)
{
    QString text;
    for (const QString &f : folders)
        text += QString::fromUtf8(ReadAll(f + QStringLiteral("/log/Fendrel-")
                                          + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                          + QStringLiteral(".LOG")));
    return text;
}

// Sends bytes on a fresh connection to the local socket name.
bool SendTo(const QString &name, const QByteArray &bytes)
{
    QLocalSocket s;
    s.connectToServer(name);
    if (!s.waitForConnected(5000))
        return false;
    s.write(bytes);
    while (s.bytesToWrite() > 0 && s.waitForBytesWritten(5000)) {
    }
    s.disconnectFromServer();
    if (s.state() != QLocalSocket::UnconnectedState)
        s.waitForDisconnected(2000);
    return true;
}

} // namespace

class TestCompanion : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QTemporaryDir FRuntime; // the companion's lock and socket live here, apart from other tests'
    qint64 FCompanion = 0;

    QString Socket() const { return FRuntime.path() + QStringLiteral("/QorFendrel-") + QString::number(::geteuid()); }

    QString Path(const QString &name) const { return FDir.filePath(name); }

    QList<qint64> Starts() const { return StartsIn(FDir.path()); }
    QString Log() const { return LogIn({FDir.path()}); }
    bool Send(const QByteArray &bytes) { return SendTo(Socket(), bytes); }

    bool Probe()
    {
        QLocalSocket s;
        s.connectToServer(Socket());
        return s.waitForConnected(2000);
    }

    // Starts the stand-in client and waits for its start to be noted.
    qint64 StartClient()
    {
        const int before = Starts().size();
        qor::platform::StartDetached(Path(QStringLiteral("Ventrell")));
        if (!QTest::qWaitFor([&] { return Starts().size() == before + 1; }, 10000))
            return 0;
        return Starts().last();
    }

    // Starts the stand-in client, asks the companion to restart it and waits for
    // the new start to be noted; the old client's id (0 when it did not start).
    qint64 RestartClient()
    {
        const qint64 old = StartClient();
        if (old == 0)
            return 0;
        const int before = Starts().size();
        if (!Send("RESET " + Path(QStringLiteral("Ventrell")).toUtf8() + "\r\n"))
            return 0;
        if (!QTest::qWaitFor([&] { return Starts().size() == before + 1; }, 20000))
            return 0;
        return old;
    }

    void KillClients()
    {
        for (qint64 pid : Starts())
            qor::platform::TerminateProcess(pid);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid() && FRuntime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        const QString bin = qEnvironmentVariable("QOR_BIN_DIR");
        QVERIFY(QFile::copy(bin + QStringLiteral("/Fendrel"), Path(QStringLiteral("Fendrel"))));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/qor_fakeclient"),
                            Path(QStringLiteral("Ventrell"))));
        QFile ini(Path(QStringLiteral("KX.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Set]\nDebug=1\n");
        ini.close();
        FCompanion = qor::platform::StartDetached(Path(QStringLiteral("Fendrel")));
        QVERIFY(FCompanion != 0);
        QVERIFY(QTest::qWaitFor([&] { return Probe(); }, 20000));
    }

    void cleanupTestCase()
    {
        KillClients();
        if (FCompanion)
            qor::platform::TerminateProcess(FCompanion);
    }

    void cleanup()
    {
        KillClients();
        QFile::remove(Path(QStringLiteral("ignore-term")));
        QFile::remove(Path(QStringLiteral("slow-end")));
        QFile::remove(Path(QStringLiteral("order.txt")));
    }

    void restartsTheClient_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("ends when asked") << false;
        QTest::newRow("ignores SIGTERM: killed") << true;
    }

    void restartsTheClient()
    {
        QFETCH(bool, ignoresTerm);
        if (ignoresTerm)
            QVERIFY(QFile(Path(QStringLiteral("ignore-term"))).open(QIODevice::WriteOnly));
        const qint64 old = RestartClient();
        QVERIFY(old != 0);
        QVERIFY(!Alive(old));
        QVERIFY(Alive(Starts().last()));
        QVERIFY(Log().contains(QStringLiteral("restarted ")));
    }

    // A process leaves /proc/PID/exe as soon as its main thread has ended, while
    // its other threads still hold its files, the client's single-instance lock
    // among them (a client started then ends at once): the client is started
    // again only once the old one has ended entirely.
    void restartsOnlyOnceTheClientHasEnded()
    {
        QVERIFY(QFile(Path(QStringLiteral("slow-end"))).open(QIODevice::WriteOnly));
        const qint64 old = RestartClient();
        QVERIFY(old != 0);
        const QList<QByteArray> order = ReadAll(Path(QStringLiteral("order.txt"))).trimmed().split('\n');
        const QByteArray end = "end " + QByteArray::number(old);
        const QByteArray start = "start " + QByteArray::number(Starts().last());
        QVERIFY2(order.contains(end) && order.contains(start) && order.indexOf(end) < order.indexOf(start),
                 order.join(", ").constData());
        QVERIFY(Alive(Starts().last()));
    }

    void refusesOtherPrograms_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("another program") << QByteArray("RESET /bin/sleep\r\n");
        QTest::newRow("itself") << QByteArray("RESET ") + Path(QStringLiteral("Fendrel")).toUtf8() + "\r\n";
        QTest::newRow("relative path") << QByteArray("RESET Ventrell\r\n");
        QTest::newRow("through ..") << QByteArray("RESET ") + Path(QStringLiteral("x/../Ventrell2")).toUtf8() + "\r\n";
        QTest::newRow("other command") << QByteArray("START ") + Path(QStringLiteral("Ventrell")).toUtf8() + "\r\n";
        QTest::newRow("not UTF-8") << QByteArray("RESET /tmp/\xff\xfe\r\n");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02RESET\n", 9);
        QTest::newRow("long line") << QByteArray(1 << 20, 'A');
    }

    void refusesOtherPrograms()
    {
        QFETCH(QByteArray, line);
        const qint64 client = StartClient();
        QVERIFY(client != 0);
        const qsizetype logBefore = Log().size();
        QVERIFY(Send(line));
        QTRY_VERIFY_WITH_TIMEOUT(Log().size() > logBefore, 20000);
        const QString added = Log().mid(logBefore);
        QVERIFY2(added.contains(QStringLiteral("refused")) || added.contains(QStringLiteral("ignored")),
                 qPrintable(added));
        QVERIFY(Alive(client));
        QCOMPARE(Starts().size(), 1 + Starts().indexOf(client));
        QVERIFY(Probe()); // still listening
    }

    void oneCompanionPerUser()
    {
        const qint64 second = qor::platform::StartDetached(Path(QStringLiteral("Fendrel")));
        QVERIFY(second != 0);
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(second), 20000);
        QVERIFY(Alive(FCompanion));
    }

    // Another user of the machine runs a companion and a client of their own
    // beside this user's. Each user's restart request reaches their own companion
    // and restarts their own client; a connection of the other user is refused by
    // the companion, and the client side sends nothing to a companion of another
    // user.
    void everyUserHasTheirOwn()
    {
        const uid_t other = qortest::OrdinaryUser();
        if (other == ::geteuid())
            QSKIP("needs a second user: run as root");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QVERIFY(QFile::setPermissions(base.path(), QFile::permissions(base.path()) | QFileDevice::ExeOther
                                                       | QFileDevice::ReadOther));
        const QString prog = base.filePath(QStringLiteral("prog"));
        const QString home = base.filePath(QStringLiteral("home"));
        const QString dataHome = home + QStringLiteral("/.local/share");
        const QString runtime = base.filePath(QStringLiteral("run"));
        for (const QString &d : {prog, dataHome, runtime})
            QVERIFY(QDir().mkpath(d));
        const QString bin = qEnvironmentVariable("QOR_BIN_DIR");
        QVERIFY(QFile::copy(bin + QStringLiteral("/Fendrel"), prog + QStringLiteral("/Fendrel")));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/qor_fakeclient"),
                            prog + QStringLiteral("/Ventrell")));
        const QString request = QCoreApplication::applicationDirPath() + QStringLiteral("/qor_restartrequest");
        QVERIFY(QFile::copy(request, prog + QStringLiteral("/qor_restartrequest")));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        for (const QString &p : {prog, prog + QStringLiteral("/Fendrel"), prog + QStringLiteral("/Ventrell"),
                                 prog + QStringLiteral("/qor_restartrequest"), home, home + QStringLiteral("/.local"),
                                 dataHome, runtime})
            QVERIFY(qortest::ChownTo(p, other));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        qortest::SetUserSession(env, home, dataHome, runtime);
        const QStringList otherLogs{prog, dataHome + QStringLiteral("/Qor/QorOrvik")};
        const QString otherSocket = runtime + QStringLiteral("/QorFendrel-") + QString::number(other);
        const QString otherClient = prog + QStringLiteral("/Ventrell");
        const auto asOther = [&](QProcess &p, const QString &program, const QStringList &args) {
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(other),
                                                           QStringLiteral("--regid=%1").arg(other),
                                                           QStringLiteral("--clear-groups"), program} + args);
        };

        // The other user's companion and client.
        QProcess companion;
        asOther(companion, prog + QStringLiteral("/Fendrel"), {});
        QVERIFY(companion.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(otherSocket) || companion.state() == QProcess::NotRunning, 20000);
        QVERIFY2(companion.state() == QProcess::Running, "the second user's companion did not start");
        const auto end = qScopeGuard([&] {
            for (qint64 pid : StartsIn(prog))
                ::kill(pid_t(pid), SIGKILL);
            for (const auto &p : qor::platform::ListProcesses()) // one started as the notes were read
                if (qor::platform::ProcessMatchesPath(p, otherClient))
                    ::kill(pid_t(p.pid), SIGKILL);
            companion.kill();
            companion.waitForFinished(10000);
        });
        QProcess otherStart;
        asOther(otherStart, otherClient, {});
        QVERIFY(otherStart.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(StartsIn(prog).size(), 1, 10000);
        const qint64 otherPid = StartsIn(prog).first();
        const qint64 mine = StartClient();
        QVERIFY(mine != 0);

        // This user (the attacker now) on the other user's companion: refused,
        // although the path is right and the socket could be reached.
        qsizetype logBefore = LogIn(otherLogs).size();
        QVERIFY(SendTo(otherSocket, "RESET " + otherClient.toUtf8() + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(LogIn(otherLogs).size() > logBefore, 20000);
        QVERIFY2(LogIn(otherLogs).mid(logBefore).contains(QStringLiteral("refused: a connection of user %1").arg(::geteuid())),
                 qPrintable(LogIn(otherLogs).mid(logBefore)));
        // The client side does not even send its command to another user's companion.
        QProcess toForeign;
        toForeign.setProcessChannelMode(QProcess::SeparateChannels);
        toForeign.start(request, {Path(QStringLiteral("Ventrell")), otherSocket});
        QVERIFY(toForeign.waitForFinished(30000));
        QCOMPARE(toForeign.exitCode(), 1);
        QVERIFY2(toForeign.readAllStandardError().contains("another user"), "sent to another user's companion");
        // The other user on this user's companion: nothing gets through.
        const qsizetype mineLogBefore = Log().size();
        QProcess foreign;
        asOther(foreign, prog + QStringLiteral("/qor_restartrequest"), {Path(QStringLiteral("Ventrell")), Socket()});
        QVERIFY(foreign.waitForFinished(30000));
        QCOMPARE(foreign.exitCode(), 1);
        QVERIFY(!Log().mid(mineLogBefore).contains(QStringLiteral("restarted")));
        QVERIFY(Alive(otherPid));
        QCOMPARE(StartsIn(prog).size(), 1);
        QVERIFY(Alive(mine));
        QCOMPARE(Starts().last(), mine);

        // Each user's own request restarts their own client.
        QProcess own;
        own.start(request, {Path(QStringLiteral("Ventrell"))});
        QVERIFY(own.waitForFinished(30000));
        QCOMPARE(own.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Starts().last() != mine, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(mine), 20000);
        QProcess theirs;
        asOther(theirs, prog + QStringLiteral("/qor_restartrequest"), {otherClient});
        QVERIFY(theirs.waitForFinished(30000));
        QCOMPARE(theirs.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(StartsIn(prog).size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(otherPid), 20000);
        QVERIFY(Alive(StartsIn(prog).last()));
    }
};

QTEST_GUILESS_MAIN(TestCompanion)
#include "tst_companion.moc"
