// SPDX-License-Identifier: GPL-2.0-or-later
// The companion program as a process: it restarts the client beside it on
// "RESET <path>", also one that ignores SIGTERM, refuses every other path,
// survives long and binary input and runs once per user.
#include "platform/Process.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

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

int FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return s.serverPort();
}

} // namespace

class TestCompanion : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QTemporaryDir FRuntime; // the companion's single-instance lock lives here, apart from other tests'
    int FPort = 0;
    qint64 FCompanion = 0;

    QString Path(const QString &name) const { return FDir.filePath(name); }

    QList<qint64> Starts() const
    {
        QList<qint64> pids;
        for (const QByteArray &l : ReadAll(Path(QStringLiteral("starts.txt"))).split('\n'))
            if (!l.trimmed().isEmpty())
                pids << l.trimmed().toLongLong();
        return pids;
    }

    QString Log() const
    {
        return QString::fromUtf8(ReadAll(Path(QStringLiteral("log/Fendrel-")
                                              + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                              + QStringLiteral(".LOG"))));
    }

    bool Send(const QByteArray &bytes)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(FPort));
        if (!s.waitForConnected(5000))
            return false;
        s.write(bytes);
        while (s.bytesToWrite() > 0 && s.waitForBytesWritten(5000)) {
        }
        s.disconnectFromHost();
        if (s.state() != QAbstractSocket::UnconnectedState)
            s.waitForDisconnected(2000);
        return true;
    }

    bool Probe()
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(FPort));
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
        FPort = FreePort();
        QFile ini(Path(QStringLiteral("KX.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Set]\nDebug=1\n[Server]\nFYDefaultPort=%1\n").arg(FPort).toUtf8());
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
        const qint64 old = StartClient();
        QVERIFY(old != 0);
        const int before = Starts().size();
        QVERIFY(Send("RESET " + Path(QStringLiteral("Ventrell")).toUtf8() + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(Starts().size() == before + 1, 20000);
        QVERIFY(!Alive(old));
        QVERIFY(Alive(Starts().last()));
        QVERIFY(Log().contains(QStringLiteral("restarted ")));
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
};

QTEST_GUILESS_MAIN(TestCompanion)
#include "tst_companion.moc"
