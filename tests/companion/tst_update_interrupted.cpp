// SPDX-License-Identifier: GPL-2.0-or-later
// The built client ended with SIGKILL at awkward moments of an update, in a
// temporary installation folder: while its updater asks about the "Ventrell.bak"
// it has just written, and at several moments of the start-up that puts newer
// programs in place. Whatever the moment, every installed program is complete
// (the old one or the new one, never part of either) and the next start runs a
// complete client: the new one, with nothing left waiting.
#include "tests/companion/InstallFolder.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include "common/sign/Minisign.h"

#include "platform/Process.h"
#include "platform/VersionRecord.h"

#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Moments of the start-up at which the test ends the process doing it.
enum class Moment {
    AtOnce,           // as soon as the self-replacement run is started
    OldClientEnded,   // once it has ended the running old client
    CopyingClient,    // while the new client is being written beside the old one
    ClientReplaced,   // once the new client has taken the old one's place
    CopyingOther,     // while a normal start writes another program's newer copy
};

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestUpdateInterrupted : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerProcess> FServer;
    QTemporaryDir FPrograms;
    QString FOldVersion, FNewVersion;
    QByteArray FOldHash, FNewHash;
    QString FNewFile;
    std::unique_ptr<QTemporaryDir> FInstall;
    std::unique_ptr<QTemporaryDir> FRuntime;

    QString Path(const QString &name) const { return FInstall->filePath(name); }

    void EndEverything()
    {
        if (!FInstall)
            return;
        for (const char *name : {"Ventrell", "Ventrell.bak", "KavoYQ"})
            qor::platform::TerminateProcessesByPath(Path(QString::fromLatin1(name)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return RunningCurrent(Path(QStringLiteral("Ventrell"))).isEmpty()
                    && RunningCurrent(Path(QStringLiteral("Ventrell.bak"))).isEmpty();
            },
            30000));
    }

    // A copy of the new client, of the same time as the published one, signed
    // with the update key for the program it replaces (as the update host signs).
    bool CopyNew(const QString &to) const
    {
        if (!CopyProgram(FNewFile, to))
            return false;
        QFile f(to);
        if (!f.open(QIODevice::ReadWrite)
            || !f.setFileTime(QFileInfo(FNewFile).lastModified(), QFileDevice::FileModificationTime))
            return false;
        QFile keyFile(qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.key"));
        Minisign::SecretKey key;
        const QString name = QFileInfo(to).completeBaseName();
        return keyFile.open(QIODevice::ReadOnly) && Minisign::ParseSecretKey(keyFile.readAll(), &key)
            && Minisign::SignFile(to, to + QStringLiteral(".minisig"), key,
                                  Minisign::UpdateComment(name, FNewVersion, QDateTime::currentSecsSinceEpoch()));
    }

    // What an update leaves beside the programs: replacements, their signatures and
    // the copies written beside a program before they take its place.
    QStringList Leftovers() const
    {
        return QDir(FInstall->path()).entryList({QStringLiteral("Ventrell.*"), QStringLiteral("KavoYQ.*")},
                                                QDir::Files | QDir::Hidden | QDir::System);
    }

    // Ends a process with SIGKILL and waits until it is gone.
    static void Kill(qint64 pid)
    {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY(QTest::qWaitFor([pid] { return ProcessGone(pid); }, 30000));
    }

    // Every program of the folder is complete: old or new, executable.
    void VerifyComplete(const QString &name)
    {
        const QString file = Path(name);
        QVERIFY2(QFileInfo(file).isExecutable(), qPrintable(file));
        const QByteArray hash = FileHash(file);
        QVERIFY2(hash == FOldHash || hash == FNewHash, qPrintable(file + QStringLiteral(" is neither old nor new")));
    }

    // The next start of the installed client ends with the new client running
    // and nothing waiting or left over: no replacement, no signature of one, no
    // copy that a killed start was writing.
    void VerifyNextStartRunsNewClient(bool withOther)
    {
        const QString client = Path(QStringLiteral("Ventrell"));
        QVERIFY(qor::platform::StartDetached(client) != 0);
        const bool done = QTest::qWaitFor(
            [&] {
                return RunningCurrent(client).size() == 1
                    && qor::platform::ReadVersionRecord(client) == FNewVersion
                    && Leftovers().isEmpty();
            },
            180000);
        QVERIFY2(done, qPrintable(Leftovers().join(QLatin1Char(' '))));
        QCOMPARE(FileHash(client), FNewHash);
        QVERIFY(QFileInfo(client).isExecutable());
        if (withOther) {
            QCOMPARE(FileHash(Path(QStringLiteral("KavoYQ"))), FNewHash);
            QVERIFY(QFileInfo(Path(QStringLiteral("KavoYQ"))).isExecutable());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FPrograms.isValid());
        const QString built = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell");
        QVERIFY(CopyProgram(built, FPrograms.filePath(QStringLiteral("Ventrell"))));
        FOldVersion = qor::platform::ReadVersionRecord(FPrograms.filePath(QStringLiteral("Ventrell")));
        FOldHash = FileHash(FPrograms.filePath(QStringLiteral("Ventrell")));
        QVERIFY(!FOldVersion.isEmpty() && !FOldHash.isEmpty());

        FServer = std::make_unique<DevServerProcess>(
            DevServerProcess::Options().Quiet().Args({QStringLiteral("--programs"), FPrograms.path()}));
        QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
        // A newer client in the channel the client's own settings choose.
        QByteArray answer;
        QCOMPARE(DevServerProcess::Post(FServer->WebBase()
                                            + QStringLiteral("/_update/publish?name=Ventrell&channel=debug"),
                                        {}, &answer),
                 200L);
        FNewVersion = QString::fromUtf8(answer).section(QLatin1Char('"'), 7, 7);
        QVERIFY2(!FNewVersion.isEmpty() && FNewVersion != FOldVersion, answer.constData());
        FNewFile = FServer->ContentDir() + QStringLiteral("/Kavo/files/%1/Ventrell").arg(FNewVersion);
        FNewHash = FileHash(FNewFile);
        QVERIFY(!FNewHash.isEmpty() && FNewHash != FOldHash);
    }

    // A fresh installation folder of the old client, with its settings on the
    // private devserver and its own single-instance locks.
    void init()
    {
        FInstall = std::make_unique<QTemporaryDir>();
        FRuntime = std::make_unique<QTemporaryDir>();
        QVERIFY(FInstall->isValid() && FRuntime->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime->path()));
        QVERIFY(CopyProgram(FPrograms.filePath(QStringLiteral("Ventrell")), Path(QStringLiteral("Ventrell"))));
        // No companion listens in that private folder.
        QVERIFY(!WriteKxIni(*FServer, Path(QStringLiteral("KX.ini"))).isEmpty());
    }

    void cleanup()
    {
        EndEverything();
        FInstall.reset();
        FRuntime.reset();
    }

    void cleanupTestCase() { FServer.reset(); }

    // The client's updater finds the newer client, writes "Ventrell.bak" and asks
    // whether to restart; the client is killed while it asks.
    void killedAfterBakWritten()
    {
        const QString client = Path(QStringLiteral("Ventrell"));
        const QString bak = client + QStringLiteral(".bak");
        const qint64 pid = qor::platform::StartDetached(client);
        QVERIFY(pid != 0);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(bak); }, 300000));
        Kill(pid);
        // The ".bak" is the whole new client, runnable; the client is the old one.
        QCOMPARE(FileHash(bak), FNewHash);
        QVERIFY(QFileInfo(bak).isExecutable());
        QCOMPARE(FileHash(client), FOldHash);
        QVERIFY(QDir(FInstall->path()).entryList({QStringLiteral("Ventrell.new")}, QDir::Files).isEmpty());
        VerifyNextStartRunsNewClient(false);
    }

    void killedDuringStartupReplacement_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::newRow("at once") << Moment::AtOnce;
        QTest::newRow("old client ended") << Moment::OldClientEnded;
        QTest::newRow("copying the client") << Moment::CopyingClient;
        QTest::newRow("client replaced") << Moment::ClientReplaced;
        QTest::newRow("copying another program") << Moment::CopyingOther;
    }

    void killedDuringStartupReplacement()
    {
        QFETCH(Moment, moment);
        const QString client = Path(QStringLiteral("Ventrell"));
        const QString bak = client + QStringLiteral(".bak");
        const bool other = moment == Moment::CopyingOther;
        const QString written = other ? QStringLiteral("KavoYQ") : QStringLiteral("Ventrell");
        // Files written beside their target before they are renamed over it.
        const auto partials = [&] {
            return QDir(FInstall->path()).entryList({written + QStringLiteral(".replacing-??????")},
                                                    QDir::Files | QDir::Hidden);
        };
        // The target has taken its replacement's place (which lends it its time).
        const auto replaced = [&] {
            return QFileInfo(Path(written)).lastModified() == QFileInfo(FNewFile).lastModified();
        };
        // While a program is being written, the process may end the moment after
        // the copy: then the attempt is made again, the folder as it was before.
        const bool whileWriting = moment == Moment::CopyingClient || moment == Moment::CopyingOther;
        bool caughtWriting = false;
        for (int attempt = 0; attempt < 5 && !caughtWriting; ++attempt) {
            for (const QString &name : partials())
                QFile::remove(Path(name));
            QVERIFY(CopyProgram(FPrograms.filePath(QStringLiteral("Ventrell")), client));
            if (other) {
                // Another program of the folder (a copy of the client under another
                // name) with its newer copy waiting for the next start.
                QVERIFY(CopyProgram(FPrograms.filePath(QStringLiteral("Ventrell")), Path(QStringLiteral("KavoYQ"))));
                QVERIFY(CopyNew(Path(QStringLiteral("KavoYQ.bak"))));
            }
            qint64 oldClient = 0;
            if (moment == Moment::OldClientEnded) {
                oldClient = qor::platform::StartDetached(client);
                QVERIFY(oldClient != 0);
                QVERIFY(QTest::qWaitFor([&] { return RunningCurrent(client).contains(oldClient); }, 60000));
            }
            QVERIFY(CopyNew(bak));

            // The start-up at work: the new copy's own run, or a normal start.
            // The old client's own updater, started with it, may hold the waiting copy
            // open while it asks the server whether that copy is still current (the
            // copy is then busy and cannot be started): the start is tried again.
            qint64 pid = 0;
            QVERIFY(QTest::qWaitFor([&] { return (pid = qor::platform::StartDetached(other ? client : bak)) != 0; },
                                    30000));
            switch (moment) {
            case Moment::AtOnce:
                break;
            case Moment::OldClientEnded:
                QVERIFY(QTest::qWaitFor([&] { return ProcessGone(oldClient); }, 60000));
                break;
            case Moment::CopyingClient:
            case Moment::CopyingOther:
                QVERIFY(QTest::qWaitFor([&] { return !partials().isEmpty() || replaced(); }, 120000));
                break;
            case Moment::ClientReplaced:
                QVERIFY(QTest::qWaitFor(replaced, 120000));
                break;
            }
            Kill(pid);
            // A client the run may have started meanwhile goes as well.
            EndEverything();
            caughtWriting = !whileWriting || (!partials().isEmpty() && !replaced());

            VerifyComplete(QStringLiteral("Ventrell"));
            if (other)
                VerifyComplete(QStringLiteral("KavoYQ"));
        }
        QVERIFY2(caughtWriting, "the process never ended while a program was being written");
        VerifyNextStartRunsNewClient(other);
    }
};

QTEST_GUILESS_MAIN(TestUpdateInterrupted)
#include "tst_update_interrupted.moc"
