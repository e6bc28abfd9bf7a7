// SPDX-License-Identifier: GPL-2.0-or-later
// What a client started from a web link keeps to itself, against another local
// user: the real client is copied into a folder and started with a link, with or
// without a runtime folder of the session, while another user's program lies in
// wait at the names a shared temporary folder would offer (a lock file and a
// listening socket). The client starts, the link is gone from its command line
// once read, a second start hands its link to this client and to nobody else;
// and another user's process named like the companion does not keep the client
// from starting its own.

#include "client/shell/Startup.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TestFiles.h"

#include "platform/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString Link(const QString &password)
{
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("kavo:") + QString::fromLatin1(("demo#" + digest).toBase64());
}

bool Listens(const QString &socket)
{
    QLocalSocket s;
    s.connectToServer(socket);
    return s.waitForConnected(1000);
}

QStringList AsUser(uid_t user, const QString &program, const QStringList &args = {})
{
    return QStringList{QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                       QStringLiteral("--clear-groups"), program}
        + args;
}

// A copy of a program that every user may run.
bool CopyRunnable(const QString &from, const QString &to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                         | QFileDevice::ExeOther);
}

bool OpenToAll(const QString &folder)
{
    return QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

} // namespace

class TestLocalHandover : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerProcess> FServer;

    int SignIns() { return FServer->RequestCount(QStringLiteral("/api/gzuser/tokenlogin")); }

private slots:
    void initTestCase()
    {
        FServer = std::make_unique<DevServerProcess>(DevServerProcess::Options().Quiet());
        QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    }

    void cleanupTestCase() { FServer.reset(); }

    void clientKeepsItsOwn_data()
    {
        QTest::addColumn<bool>("sessionRuntime");
        QTest::newRow("runtime folder of the session") << true;
        QTest::newRow("no runtime folder, another user waiting in /tmp") << false;
    }

    void clientKeepsItsOwn()
    {
        QFETCH(bool, sessionRuntime);
        const uid_t other = qortest::OrdinaryUser();
        if (!sessionRuntime && other == ::geteuid())
            QSKIP("needs a second user: run as root");
        const QString uid = QString::number(::geteuid());
        QVERIFY(FServer->Reset()); // sign-ins are counted from here

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(OpenToAll(dir.path()));
        const QString prog = dir.filePath(QStringLiteral("prog"));
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("run"));
        for (const QString &d : {prog, home, runtime})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString client = prog + QStringLiteral("/Ventrell");
        QVERIFY(CopyRunnable(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell"), client));
        QVERIFY(!WriteKxIni(*FServer, prog + QStringLiteral("/KX.ini")).isEmpty());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("TMPDIR")); // the shared temporary folder is /tmp
        if (sessionRuntime)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString ownSocket = (sessionRuntime ? runtime : home + QStringLiteral("/.local/share/Qor/run"))
            + QStringLiteral("/QorKavo-") + uid;

        // The other user's program, at the names a fixed choice in /tmp would use.
        const QString caught = dir.filePath(QStringLiteral("caught"));
        QProcess waiting;
        const QStringList foreignNames{QStringLiteral("/tmp/QorKavo-") + uid,
                                       QStringLiteral("/tmp/QorKavo_MUTEX-") + uid + QStringLiteral(".lock")};
        const auto removeForeign = qScopeGuard([&] {
            if (waiting.state() != QProcess::NotRunning) {
                waiting.kill();
                waiting.waitForFinished(10000);
            }
            for (const QString &f : foreignNames)
                QFile::remove(f);
        });
        if (!sessionRuntime) {
            for (const QString &f : foreignNames)
                QFile::remove(f);
            const QString listener = dir.filePath(QStringLiteral("qor_foreignlistener"));
            QVERIFY(CopyRunnable(QCoreApplication::applicationDirPath() + QStringLiteral("/qor_foreignlistener"), listener));
            QVERIFY(QFile(caught).open(QIODevice::WriteOnly));
            QVERIFY(qortest::ChownTo(caught, other));
            waiting.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            waiting.start(QStringLiteral("setpriv"), AsUser(other, listener, {foreignNames.at(0), caught, foreignNames.at(1)}));
            QVERIFY(waiting.waitForStarted());
            QByteArray said;
            QTRY_VERIFY2_WITH_TIMEOUT((said += waiting.readAllStandardOutput()).contains("listening")
                                          || waiting.state() == QProcess::NotRunning,
                                      said.constData(), 30000);
            QVERIFY2(waiting.state() == QProcess::Running, "the other user's program did not start");
            QCOMPARE(QFileInfo(foreignNames.at(1)).ownerId(), other);
        }

        // The first start, from a link whose password is wrong: it starts, and
        // the link is no longer on its command line.
        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(prog);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString wrong = Link(QStringLiteral("wrong"));
        first.start(client, {wrong});
        QVERIFY(first.waitForStarted());
        const auto endFirst = qScopeGuard([&] {
            first.terminate();
            if (!first.waitForFinished(60000)) {
                first.kill();
                first.waitForFinished(10000);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(Listens(ownSocket) || first.state() == QProcess::NotRunning, 180000);
        QVERIFY2(first.state() == QProcess::Running, "the client did not start");
        QTRY_COMPARE_WITH_TIMEOUT(SignIns(), 1, 60000);
        const QByteArray cmdline = qortest::ReadAll(QStringLiteral("/proc/%1/cmdline").arg(first.processId()));
        QVERIFY(cmdline.startsWith(QFile::encodeName(client)));
        QVERIFY2(!cmdline.contains("kavo:") && !cmdline.contains(wrong.mid(5).toLatin1()), cmdline.constData());

        // A second start from a link hands it to this client, which signs in.
        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(prog);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(client, {Link(QStringLiteral("demo1234"))});
        QVERIFY(second.waitForFinished(180000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(SignIns(), 2, 60000);
        QCOMPARE(first.state(), QProcess::Running);

        if (!sessionRuntime) {
            // The other user got nothing, and the private folder is the client's own.
            QCOMPARE(qortest::ReadAll(caught), QByteArray());
            QFileInfo folder(home + QStringLiteral("/.local/share/Qor/run"));
            QCOMPARE(folder.ownerId(), ::geteuid());
            QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                     QFileDevice::Permissions());
        }
    }

    // The client's local socket takes nothing from another user: here the client
    // runs as an ordinary user and this test's user (the attacker) hands it a link
    // on its socket, which the file's mode alone would not stop (root may connect).
    void foreignLinkRefused()
    {
        const uid_t user = qortest::OrdinaryUser();
        if (user == ::geteuid())
            QSKIP("needs a second user: run as root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(OpenToAll(dir.path()));
        const QString prog = dir.filePath(QStringLiteral("prog"));
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString dataHome = home + QStringLiteral("/.local/share");
        const QString runtime = dir.filePath(QStringLiteral("run"));
        for (const QString &d : {prog, dataHome, runtime})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(OpenToAll(prog));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        for (const QString &p : {home, home + QStringLiteral("/.local"), dataHome, runtime})
            QVERIFY(qortest::ChownTo(p, user));
        const QString client = prog + QStringLiteral("/Ventrell");
        QVERIFY(CopyRunnable(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell"), client));
        const QString ini = WriteKxIni(*FServer, prog + QStringLiteral("/KX.ini"));
        QVERIFY(!ini.isEmpty());
        QVERIFY(QFile::setPermissions(ini, QFile::permissions(ini) | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        qortest::SetUserSession(env, home, dataHome, runtime);
        const QString socket = runtime + QStringLiteral("/QorKavo-") + QString::number(user);

        QProcess running;
        running.setProcessEnvironment(env);
        running.setWorkingDirectory(prog);
        running.setProcessChannelMode(QProcess::ForwardedChannels);
        running.start(QStringLiteral("setpriv"), AsUser(user, client));
        QVERIFY(running.waitForStarted());
        const auto end = qScopeGuard([&] {
            running.terminate();
            if (!running.waitForFinished(60000)) {
                running.kill();
                running.waitForFinished(10000);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(Listens(socket) || running.state() == QProcess::NotRunning, 180000);
        QVERIFY2(running.state() == QProcess::Running, "the client did not start");
        const int before = SignIns();

        // Refused: the client closes the connection and signs in with nothing.
        QLocalSocket foreign;
        foreign.connectToServer(socket);
        QVERIFY(foreign.waitForConnected(5000));
        foreign.write("LINK " + Link(QStringLiteral("demo1234")).toLatin1() + "\n");
        foreign.waitForBytesWritten(5000);
        QVERIFY(foreign.state() == QLocalSocket::UnconnectedState || foreign.waitForDisconnected(60000));
        QCOMPARE(SignIns(), before);

        // The same link from the client's own user signs in.
        QProcess own;
        own.setProcessEnvironment(env);
        own.setWorkingDirectory(prog);
        own.setProcessChannelMode(QProcess::ForwardedChannels);
        own.start(QStringLiteral("setpriv"), AsUser(user, client, {Link(QStringLiteral("demo1234"))}));
        QVERIFY(own.waitForFinished(180000));
        QCOMPARE(own.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(SignIns(), before + 1, 60000);
    }

    // The companion is started unless this user's own runs: another user's
    // process of that name is not it.
    void foreignCompanionDoesNotCount()
    {
        const uid_t other = qortest::OrdinaryUser();
        if (other == ::geteuid())
            QSKIP("needs a second user: run as root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(OpenToAll(dir.path()));
        const QString mine = dir.filePath(QStringLiteral("mine"));
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkpath(mine) && QDir().mkpath(theirs));
        QVERIFY(OpenToAll(theirs));
        // Stand-ins named like the companion: they wait until they are ended.
        QVERIFY(CopyRunnable(QStringLiteral("/bin/sleep"), mine + QStringLiteral("/Fendrel")));
        QVERIFY(CopyRunnable(QStringLiteral("/bin/sleep"), theirs + QStringLiteral("/Fendrel")));

        QProcess foreign;
        foreign.start(QStringLiteral("setpriv"), AsUser(other, theirs + QStringLiteral("/Fendrel"), {QStringLiteral("600")}));
        QVERIFY(foreign.waitForStarted());
        const auto end = qScopeGuard([&] {
            foreign.kill();
            foreign.waitForFinished(10000);
            qor::platform::TerminateProcessesByPath(mine + QStringLiteral("/Fendrel"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(qor::platform::IsProcessRunning(QStringLiteral("Fendrel")), 10000);
        QVERIFY(!qor::platform::IsOwnProcessRunning(QStringLiteral("Fendrel")));

        // Started, though another user's process has the name (this stand-in
        // ends at once: it was given no argument).
        QVERIFY(Startup::StartCompanion(mine));
        // Not while this user's own runs.
        QVERIFY(qor::platform::StartDetached(mine + QStringLiteral("/Fendrel"), {QStringLiteral("600")}) != 0);
        QTRY_VERIFY_WITH_TIMEOUT(qor::platform::IsOwnProcessRunning(QStringLiteral("Fendrel")), 10000);
        QVERIFY(!Startup::StartCompanion(mine));
    }
};

QTEST_GUILESS_MAIN(TestLocalHandover)
#include "tst_localhandover.moc"
