// SPDX-License-Identifier: GPL-2.0-or-later
// Where the client keeps what it writes: beside the program when its user may write
// the program folder, in the user's own data folder ($XDG_DATA_HOME/Qor/QorOrvik)
// when the program was installed by someone else (a system-wide installation). The
// real client is copied into a folder and started as an ordinary user; when the test
// runs as root, that user is "nobody" (setpriv), for whom root's folders are read-only.

#include "tests/support/OrdinaryUser.h"
#include "tests/support/TestFiles.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qortest::ReadAll;
using qortest::WriteAll;
using qortest::ChownTo;

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT

private slots:
    void clientWritesWhereItMay_data();
    void clientWritesWhereItMay();
};

void TestDataFolder::clientWritesWhereItMay_data()
{
    QTest::addColumn<bool>("ownsProgramFolder");
    QTest::addColumn<QByteArray>("userIni"); // the user's KX.ini before the start, none when empty
    QTest::addColumn<QByteArray>("expectedName");
    QTest::newRow("installed by the administrator") << false << QByteArray() << QByteArray("UserName=from-package");
    QTest::newRow("user settings kept") << false << QByteArray("[Login]\nUserName=users-own\n")
                                        << QByteArray("UserName=users-own");
    QTest::newRow("installed by the user") << true << QByteArray() << QByteArray("UserName=from-package");
}

void TestDataFolder::clientWritesWhereItMay()
{
    QFETCH(bool, ownsProgramFolder);
    QFETCH(QByteArray, userIni);
    QFETCH(QByteArray, expectedName);

    const bool root = ::geteuid() == 0;
    const uid_t user = qortest::OrdinaryUser();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup));

    // The program folder: the client and the settings it was installed with.
    const QString program = dir.filePath(QStringLiteral("QorOrvik"));
    QVERIFY(QDir().mkpath(program));
    const QString client = program + QStringLiteral("/Ventrell");
    QVERIFY(QFile::copy(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell"), client));
    QVERIFY(QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(WriteAll(program + QStringLiteral("/KX.ini"), "[Login]\nUserName=from-package\n"));
    QVERIFY(QFile::setPermissions(program + QStringLiteral("/KX.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const auto folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                            | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(program, folderMode));
    if (ownsProgramFolder && root)
        for (const QString &p : {program, client, program + QStringLiteral("/KX.ini")})
            QVERIFY(ChownTo(p, user));
    if (!ownsProgramFolder && !root) // an ordinary user cannot give the folder away: it is read-only instead
        QVERIFY(QFile::setPermissions(program, folderMode & ~QFileDevice::WriteOwner));
    const QStringList installed = QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The user's home, data and runtime folders.
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString dataHome = home + QStringLiteral("/.local/share");
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(dataHome));
    QVERIFY(QDir().mkpath(runtime));
    const QString dataFolder = dataHome + QStringLiteral("/Qor/QorOrvik");
    if (!userIni.isEmpty()) {
        QVERIFY(QDir().mkpath(dataFolder));
        QVERIFY(WriteAll(dataFolder + QStringLiteral("/KX.ini"), userIni));
    }
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (root) {
        for (const QString &p : {home, home + QStringLiteral("/.local"), dataHome, runtime})
            QVERIFY(ChownTo(p, user));
        if (!userIni.isEmpty())
            for (const QString &p : {dataHome + QStringLiteral("/Qor"), dataFolder, dataFolder + QStringLiteral("/KX.ini")})
                QVERIFY(ChownTo(p, user));
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    qortest::SetUserSession(env, home, dataHome, runtime);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(program);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    qortest::StartAs(p, user, client);
    QVERIFY(p.waitForStarted());

    // Started: its window's local socket answers.
    QTRY_VERIFY_WITH_TIMEOUT(qortest::ClientListens(runtime, user) || p.state() == QProcess::NotRunning, 180000);
    QVERIFY2(p.state() == QProcess::Running, "the client ended on start");
    p.terminate();
    QVERIFY(p.waitForFinished(60000) || (p.kill(), p.waitForFinished(10000)));

    const QString written = ownsProgramFolder ? program : dataFolder;
    QVERIFY2(QFileInfo(written + QStringLiteral("/report/check.html")).size() > 0, qPrintable(written));
    QVERIFY(!QFileInfo::exists(written + QStringLiteral("/other.zip")));
    QVERIFY2(ReadAll(written + QStringLiteral("/KX.ini")).contains(expectedName),
             ReadAll(written + QStringLiteral("/KX.ini")).constData());
    if (ownsProgramFolder) {
        QVERIFY(!QFileInfo::exists(dataFolder));
    } else {
        // Nothing was added to the program folder, the package's settings stay as they came.
        QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), installed);
        QCOMPARE(ReadAll(program + QStringLiteral("/KX.ini")), QByteArray("[Login]\nUserName=from-package\n"));
        // The user's own folder is private and theirs.
        QFileInfo info(dataFolder);
        QCOMPARE(info.ownerId(), user);
        if (userIni.isEmpty())
            QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                     QFileDevice::Permissions());
    }
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
