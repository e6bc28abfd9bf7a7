// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's updater part against a devserver update host: the label's
// texts, "检测更新" only between checks, the question when a new main program
// is ready, the companion probe and the restart command.
#include "client/shell/UpdaterStatus.h"

#include "tests/support/DevServerProcess.h"
#include "common/sign/Minisign.h"
#include "client/workers/UpdateThread.h"

#include "tests/support/VersionedFile.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool SignWithDevKey(const QString &file, const QString &name, const QString &version)
{
    Minisign::SecretKey key;
    if (!Minisign::ParseSecretKey(
            ReadAll(qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.key")), &key))
        return false;
    return Minisign::SignFile(file, file + QStringLiteral(".minisig"), key,
                              Minisign::UpdateComment(name, version, QDateTime::currentSecsSinceEpoch()));
}

using qortest::MakeVersioned;

} // namespace

class TestUpdaterStatus : public QObject {
    Q_OBJECT

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    std::unique_ptr<QTemporaryDir> FInstall;
    std::unique_ptr<QLocalServer> FCompanion;
    QByteArray FCommands;
    QStringList FQuestions;
    int FQuits = 0;
    bool FAnswer = true;

    // Publishes a newer "Ventrell" in the debug channel.
    void PublishNewer()
    {
        const QString kavo = FServer.ContentDir() + QStringLiteral("/Kavo/");
        QVERIFY(MakeVersioned(kavo + QStringLiteral("files/Ventrell"), QStringLiteral("1.0.0.1"), "new"));
        QVERIFY(SignWithDevKey(kavo + QStringLiteral("files/Ventrell"), QStringLiteral("Ventrell"),
                               QStringLiteral("1.0.0.1")));
        QDir().mkpath(kavo + QStringLiteral("debug"));
        QFile desc(kavo + QStringLiteral("debug/Update.xml"));
        QVERIFY(desc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        desc.write("<Update><Item Path=\"\" Name=\"Ventrell\" Ver=\"1.0.0.1\" FaceUpdate=\"true\" "
                   "Title=\"主程序\" Url=\"../files/Ventrell\"/></Update>");
        desc.close();
        QVERIFY(SignWithDevKey(desc.fileName(), QStringLiteral("Kavo/debug/Update.xml"), QStringLiteral("1")));
    }

    // A description without items in the debug channel.
    void PublishEmpty()
    {
        const QString kavo = FServer.ContentDir() + QStringLiteral("/Kavo/");
        QDir().mkpath(kavo + QStringLiteral("debug"));
        QFile desc(kavo + QStringLiteral("debug/Update.xml"));
        QVERIFY(desc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        desc.write("<Update/>");
        desc.close();
        QVERIFY(SignWithDevKey(desc.fileName(), QStringLiteral("Kavo/debug/Update.xml"), QStringLiteral("1")));
    }

    std::unique_ptr<TUpdaterStatus> Make(QLabel *label, QAction *action, const QString &companion)
    {
        TUpdaterStatus::Hooks hooks;
        hooks.Ask = [this](const QString &text) {
            FQuestions << text;
            return FAnswer;
        };
        hooks.Quit = [this] { ++FQuits; };
        auto status = std::make_unique<TUpdaterStatus>(label, action, hooks);
        TUpdateThread *u = status->Updater();
        u->SetDebug(true);
        u->SetAppPath(FInstall->path() + QLatin1Char('/'));
        u->SetUpdateUrl(FServer.WebBase() + QStringLiteral("/update/"));
        u->SetCompanionSocket(companion);
        u->SetClientPath(FInstall->filePath(QStringLiteral("Ventrell")));
        u->SetCheckInterval(3600000);
        return status;
    }

private slots:
    void initTestCase() { QVERIFY2(FServer.Start(), qPrintable(FServer.Error())); }

    void init()
    {
        FInstall = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeVersioned(FInstall->filePath(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        QDir(FServer.ContentDir() + QStringLiteral("/Kavo")).removeRecursively();
        FCommands.clear();
        FQuestions.clear();
        FQuits = 0;
        FCompanion = std::make_unique<QLocalServer>();
        QVERIFY(FCompanion->listen(FInstall->filePath(QStringLiteral("companion"))));
        connect(FCompanion.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = FCompanion->nextPendingConnection()) {
                connect(s, &QLocalSocket::readyRead, s, [this, s] { FCommands += s->readAll(); });
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    // Label and action follow the checks; a request while one runs is dropped,
    // one between checks starts the next.
    void labelAndCheckAction()
    {
        const QString desc = QStringLiteral("/update/Kavo/debug/Update.xml");
        QLabel label(QStringLiteral("正在检测..."));
        QAction action(QStringLiteral("检测更新"));
        auto status = Make(&label, &action, FCompanion->fullServerName());
        QVERIFY(!action.isEnabled());
        PublishEmpty();
        // The first check's description is answered slowly: the check runs meanwhile.
        QVERIFY(FServer.Reset());
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(desc).Delay(1500)));
        status->Start();
        QTRY_VERIFY_WITH_TIMEOUT(status->Updater()->Checking(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), QStringLiteral("QorTessaro正在检测升级信息"), 30000);
        QVERIFY(status->Checking());
        QVERIFY(!action.isEnabled());
        // A click on the label now asks the updater nothing.
        QTest::mouseClick(&label, Qt::LeftButton);
        QVERIFY(!status->Updater()->UpdateRequested());
        QTRY_VERIFY_WITH_TIMEOUT(action.isEnabled(), 30000);
        QVERIFY(!status->Updater()->UpdateRequested());
        const int first = FServer.RequestCount(desc);
        QVERIFY(first > 0);
        QVERIFY(label.text().startsWith(QStringLiteral("主程序版本:")));
        QVERIFY(!status->Checking());
        // Between checks "检测更新" starts the next one; so does the label.
        action.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(desc) > first, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(action.isEnabled(), 30000);
        QVERIFY(!status->Updater()->UpdateRequested());
        const int second = FServer.RequestCount(desc);
        QTest::mouseClick(&label, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(desc) > second, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(action.isEnabled(), 30000);
    }

    // A client in a folder this user cannot write gets no update: the reason
    // stays in the label and its tool tip, after every check, whatever digits
    // the folder's path holds.
    void unwritableFolderStaysInView()
    {
        // Below a read-only folder, and not there: neither an ordinary user nor
        // root (who may write anything that exists) can write to it.
        const QString parent = FInstall->filePath(QStringLiteral("opt 100"));
        QVERIFY(QDir().mkpath(parent));
        QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));
        const QString folder = parent + QStringLiteral("/client/");
        PublishEmpty();
        QVERIFY(FServer.Reset());
        QLabel label;
        QAction action(QStringLiteral("检测更新"));
        auto status = Make(&label, &action, FCompanion->fullServerName());
        status->Updater()->SetAppPath(folder);
        status->Start();
        QTRY_VERIFY_WITH_TIMEOUT(action.isEnabled(), 30000);
        const QString text = QStringLiteral("无法写入安装文件夹 ") + folder + QStringLiteral("，请由管理员升级QorTessaro");
        QCOMPARE(label.text(), text);
        QCOMPARE(label.toolTip(), text);
        // The next check says so again; nothing was asked of the update host.
        status->MakeUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!status->Updater()->UpdateRequested(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(action.isEnabled() && !status->Updater()->Checking(), 30000);
        QCOMPARE(label.text(), text);
        QCOMPARE(label.toolTip(), text);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/update/Kavo/debug/Update.xml")), 0);
        QVERIFY(!QFileInfo::exists(folder));
        QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The question, then: restart through the companion, or end the client when
    // no companion listens, or nothing on Cancel.
    void newMainProgram_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("companion");
        QTest::addColumn<bool>("command");
        QTest::addColumn<int>("quits");
        QTest::newRow("OK, companion there") << true << true << true << 0;
        QTest::newRow("OK, no companion") << true << false << false << 1;
        QTest::newRow("Cancel") << false << true << false << 0;
    }

    void newMainProgram()
    {
        QFETCH(bool, answer);
        QFETCH(bool, companion);
        QFETCH(bool, command);
        QFETCH(int, quits);
        PublishNewer();
        FAnswer = answer;
        const QString name = FCompanion->fullServerName();
        if (!companion)
            FCompanion->close();
        QLabel label;
        auto status = Make(&label, nullptr, name);
        status->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!FQuestions.isEmpty(), 60000);
        QCOMPARE(FQuestions.first(), QStringLiteral("主程序更新完成，是否马上启动更新！"));
        QTRY_VERIFY_WITH_TIMEOUT(!status->Checking(), 30000);
        QVERIFY(QFileInfo(FInstall->filePath(QStringLiteral("Ventrell.bak"))).isExecutable());
        if (command)
            QTRY_COMPARE(FCommands, "RESET " + FInstall->filePath(QStringLiteral("Ventrell")).toUtf8() + "\r\n");
        else
            QVERIFY(FCommands.isEmpty());
        QCOMPARE(FQuits, quits);
    }
};

QTEST_MAIN(TestUpdaterStatus)
#include "tst_updaterstatus.moc"
