// SPDX-License-Identifier: GPL-2.0-or-later
// An update end to end in a temporary installation folder: devserver publishes a
// newer client, the updater fetches it as "Ventrell.bak" and asks the companion
// to restart the running client, and the client's start-up puts the new
// program in place: the client that runs afterwards is the new one.
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"
#include "tests/companion/InstallFolder.h"
#include "client/workers/UpdateThread.h"
#include "common/CompanionChannel.h"

#include "platform/Process.h"
#include "platform/VersionRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestUpdateEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir FInstall;
    QTemporaryDir FRuntime;
    std::unique_ptr<DevServerProcess> FServer;
    qint64 FCompanion = 0;

    QString Path(const QString &name) const { return FInstall.filePath(name); }

private slots:
    void cleanupTestCase()
    {
        qor::platform::TerminateProcessesByPath(Path(QStringLiteral("Ventrell")));
        qor::platform::TerminateProcessesByPath(Path(QStringLiteral("Ventrell.bak")));
        if (FCompanion)
            qor::platform::TerminateProcess(FCompanion);
        FServer.reset();
    }

    void newerClientRunsAfterRestart()
    {
        QVERIFY(FInstall.isValid() && FRuntime.isValid());
        // The client's and the companion's single-instance locks, apart from other tests'.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        const QString bin = qEnvironmentVariable("QOR_BIN_DIR");
        QVERIFY(CopyProgram(bin + QStringLiteral("/Ventrell"), Path(QStringLiteral("Ventrell"))));
        QVERIFY(CopyProgram(bin + QStringLiteral("/Fendrel"), Path(QStringLiteral("Fendrel"))));
        const QString oldVersion = qor::platform::ReadVersionRecord(Path(QStringLiteral("Ventrell")));
        QVERIFY(!oldVersion.isEmpty());

        FServer = std::make_unique<DevServerProcess>(
            DevServerProcess::Options().Quiet().Args({QStringLiteral("--programs"), FInstall.path()}));
        QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
        // The newer build is published in the internal-test channel, which this
        // test's updater reads in place of the running client's. The client's own
        // updater is given no update address: two updaters in one folder would
        // write the same description file, each under the other's check.
        QVERIFY(!WriteKxIni(*FServer, Path(QStringLiteral("KX.ini")), {QStringLiteral("UpdateUrl=")}).isEmpty());
        QByteArray answer;
        QCOMPARE(DevServerProcess::Post(FServer->WebBase()
                                            + QStringLiteral("/_update/publish?name=Ventrell&channel=debug2"),
                                        {}, &answer),
                 200L);
        const QString newVersion = QString::fromUtf8(answer).section(QLatin1Char('"'), 7, 7);
        QVERIFY2(!newVersion.isEmpty() && newVersion != oldVersion, answer.constData());

        FCompanion = qor::platform::StartDetached(Path(QStringLiteral("Fendrel")));
        QVERIFY(FCompanion != 0);
        QVERIFY(QTest::qWaitFor([&] { return TUpdateThread::CompanionListens(CompanionChannel::SocketName()); }, 30000));
        QVERIFY(qor::platform::StartDetached(Path(QStringLiteral("Ventrell"))) != 0);
        QVERIFY(QTest::qWaitFor([&] { return !RunningCurrent(Path(QStringLiteral("Ventrell"))).isEmpty(); }, 60000));
        const QList<qint64> before = RunningCurrent(Path(QStringLiteral("Ventrell")));

        // The updater, as the running client's would, with the user saying yes.
        TUpdateThread updater;
        updater.SetDebug(false);
        updater.SetDebug2(true);
        updater.SetAppPath(FInstall.path() + QLatin1Char('/'));
        updater.SetUpdateUrl(FServer->WebBase() + QStringLiteral("/update/"));
        updater.SetClientPath(Path(QStringLiteral("Ventrell")));
        int asked = 0, checks = 0;
        updater.SetOnMainUpdateEnd([&](TUpdateThread *, bool &need) {
            ++asked;
            need = true;
        });
        updater.SetOnAfterCheckUpdate([&](TUpdateThread *, bool &) { ++checks; });
        updater.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(checks >= 1, 120000);
        QCOMPARE(asked, 1);
        QVERIFY(updater.StopAndWait(20000));

        // The companion ends the client and starts it again; its start-up hands
        // over to the new copy, which takes the program's place and starts it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<qint64> now = RunningCurrent(Path(QStringLiteral("Ventrell")));
                return now.size() == 1 && !before.contains(now.first())
                    && qor::platform::ReadVersionRecord(Path(QStringLiteral("Ventrell"))) == newVersion
                    && !QFileInfo::exists(Path(QStringLiteral("Ventrell.bak")));
            },
            180000));
        QVERIFY(QFileInfo(Path(QStringLiteral("Ventrell"))).isExecutable());
        for (const qint64 pid : before)
            QVERIFY(!RunningCurrent(Path(QStringLiteral("Ventrell"))).contains(pid));
    }
};

QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_update_endtoend.moc"
