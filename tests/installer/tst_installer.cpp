// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's wizard: folder rules, the agreement, and whole installations
// into temporary folders from a private devserver (engine package signed with the
// development key the test build trusts).

#include "tests/support/DevServerProcess.h"
#include "common/AcceptedVersions.h"
#include "common/FileFun.h"
#include "common/sign/Minisign.h"
#include "installer/FrmMain.h"
#include "installer/UnzipThread.h"

#include "platform/Desktop.h"
#include "platform/Platform.h"
#include "platform/Process.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace pf = qor::platform;

class TestInstaller : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void isValidPath_data();
    void isValidPath();
    void pickerSuffix();
    void firstPages();
    void unsafeEntryRefused();
    void tamperedPackageRefused();
    void retryWithFreshKey();
    void fullInstall();
    void reinstallWithoutLaunchers();
    void olderPackageRefused();

private:
    QWidget *Page(TFrmMain &w) { return w.findChild<QStackedWidget *>(QStringLiteral("pageControl"))->currentWidget(); }
    template <typename T> T *Child(TFrmMain &w, const char *name)
    {
        T *c = w.findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    // Goes through the first two pages and starts the installation into folder.
    void StartInstall(TFrmMain &w, const QString &folder);
    bool WaitForEnd(TFrmMain &w);
    // devserver's download host: the engine package is its "/Kavo/release/KavoDown.zip".
    QString DownloadHost() const { return FServer->WebBase() + QStringLiteral("/download"); }

    std::unique_ptr<DevServerProcess> FServer;
    QTemporaryDir FRoot;
    QStringList FInstalled;
};

void TestInstaller::initTestCase()
{
    QVERIFY(FRoot.isValid());
    FServer = std::make_unique<DevServerProcess>(
        DevServerProcess::Options().Quiet().Args({QStringLiteral("--programs"), qEnvironmentVariable("QOR_BIN_DIR")}));
    QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    QVERIFY(QFileInfo::exists(FServer->ContentDir() + QStringLiteral("/Kavo/release/KavoDown.zip.minisig")));
}

void TestInstaller::cleanup()
{
    for (const QString &folder : std::as_const(FInstalled))
        pf::TerminateProcessesByPath(folder + QStringLiteral("/Fendrel"));
    FServer->Reset();
    QFile::remove(AcceptedVersions::DefaultFile());
}

void TestInstaller::isValidPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("/home/x/Qor") << true;
    QTest::newRow("tmp") << QStringLiteral("/tmp/a b/Qor安装") << true;
    QTest::newRow("bar") << QStringLiteral("/home/x|Qor") << false;
    QTest::newRow("colon") << QStringLiteral("/home/a:b") << false;
    QTest::newRow("relative") << QStringLiteral("relative/path") << false;
    QTest::newRow("missing first folder") << QStringLiteral("/qor-no-such-drive/x") << false;
    QTest::newRow("root alone") << QStringLiteral("/") << false;
    QTest::newRow("question") << QStringLiteral("/home/a?b") << false;
    QTest::newRow("star") << QStringLiteral("/home/a*b") << false;
    QTest::newRow("quote") << QStringLiteral("/home/a\"b") << false;
    QTest::newRow("angle") << QStringLiteral("/home/a<b>") << false;
    QTest::newRow("control") << QStringLiteral("/home/a\tb") << false;
    QTest::newRow("newline") << QStringLiteral("/home/a\nb") << false;
}

void TestInstaller::isValidPath()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QCOMPARE(TFrmMain::IsValidPath(path), valid);
}

void TestInstaller::pickerSuffix()
{
    QCOMPARE(TFrmMain::PickedInstallPath(QStringLiteral("/data/Programs")), QStringLiteral("/data/Programs/Qor/QorOrvik"));
    QCOMPARE(TFrmMain::PickedInstallPath(QStringLiteral("/data/Programs/")), QStringLiteral("/data/Programs/Qor/QorOrvik"));
    QCOMPARE(TFrmMain::PickedInstallPath(QStringLiteral("/")), QStringLiteral("/Qor/QorOrvik"));
}

void TestInstaller::firstPages()
{
    TFrmMain w(DownloadHost());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Qor安全卫士"));
    QCOMPARE(w.size(), QSize(547, 389));
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step1"));
    QCOMPARE(Child<QLineEdit>(w, "edtPath")->text(),
             FileFun::GetSpecialFolderPath(FileFun::CSIDL_PROGRAM_FILES) + QStringLiteral("/Qor/QorOrvik"));

    auto *agree = Child<QCheckBox>(w, "chk_Step1_Agree");
    auto *next = Child<QPushButton>(w, "btn_Step1_Next");
    QVERIFY(agree->isChecked());
    QVERIFY(next->isEnabled());
    QTest::mouseClick(agree, Qt::LeftButton);
    QVERIFY(!next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step1"));
    QTest::mouseClick(agree, Qt::LeftButton);
    QVERIFY(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step2"));
    QVERIFY(Child<QCheckBox>(w, "chk_Step2_Link")->isChecked());
    QVERIFY(Child<QCheckBox>(w, "chk_Step2_FastStart")->isChecked());
    QVERIFY(!Child<QCheckBox>(w, "chk_Step2_AutoStart")->isChecked());
    QVERIFY(Child<QCheckBox>(w, "chk_Step2_AutoStart")->isHidden());

    // An invalid folder: "下一步" does nothing.
    Child<QLineEdit>(w, "edtPath")->setText(QStringLiteral("/qor-no-such-drive/Qor"));
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step2"));
    // A folder holding other files is never emptied.
    QFile other(FRoot.filePath(QStringLiteral("keep/notes.txt")));
    QVERIFY(QDir().mkpath(FRoot.filePath(QStringLiteral("keep"))) && other.open(QIODevice::WriteOnly));
    other.close();
    Child<QLineEdit>(w, "edtPath")->setText(FRoot.filePath(QStringLiteral("keep")));
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step2"));
    QVERIFY(other.exists());

    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Previous"), Qt::LeftButton);
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step1"));
    QTest::mouseClick(Child<QAbstractButton>(w, "btn_Step1_Close"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

void TestInstaller::unsafeEntryRefused()
{
    const QString archive = FRoot.filePath(QStringLiteral("evil.zip"));
    {
        QuaZip zip(archive);
        QVERIFY(zip.open(QuaZip::mdCreate));
        for (const QString &name : {QStringLiteral("good.txt"), QStringLiteral("../escaped.txt")}) {
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            f.write("x");
            f.close();
        }
    }
    const QString target = FRoot.filePath(QStringLiteral("evil/inside"));
    QString error;
    QVERIFY(!UnpackArchive(archive, target, &error));
    QVERIFY(error.contains(QStringLiteral("../escaped.txt")));
    QVERIFY(!QFileInfo::exists(FRoot.filePath(QStringLiteral("evil/escaped.txt"))));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/good.txt")));
}

void TestInstaller::StartInstall(TFrmMain &w, const QString &folder)
{
    w.show();
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step1_Next"), Qt::LeftButton);
    Child<QLineEdit>(w, "edtPath")->setText(folder);
    FInstalled.append(folder);
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    QVERIFY(Page(w)->objectName() != QStringLiteral("rs_Step2"));
}

bool TestInstaller::WaitForEnd(TFrmMain &w)
{
    auto *info = Child<QLabel>(w, "lbl_Step3_Info");
    const bool ended = QTest::qWaitFor([&] { return Page(w)->objectName() == QStringLiteral("rs_Step4") || info->property("failed").toBool(); },
                    300000);
    return ended && Page(w)->objectName() == QStringLiteral("rs_Step4");
}

void TestInstaller::tamperedPackageRefused()
{
    const QString package = FServer->ContentDir() + QStringLiteral("/Kavo/release/KavoDown.zip");
    const QString saved = package + QStringLiteral(".good");
    QVERIFY(QFile::copy(package, saved));
    {
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        const char c = f.peek(1).at(0);
        f.write(QByteArray(1, static_cast<char>(c ^ 0x5a)));
    }
    const QString folder = FRoot.filePath(QStringLiteral("tampered/Qor/QorOrvik"));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, folder);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!WaitForEnd(w));
        const QString text = Child<QLabel>(w, "lbl_Step3_Info")->text();
        QVERIFY2(text.contains(QStringLiteral("签名")) && text.contains(QStringLiteral("没有注册任何组件")), qPrintable(text));
    }
    QVERIFY(QFile::remove(package) && QFile::rename(saved, package));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Ventrell")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/GuardEngineQor.so")));
    QVERIFY(!pf::AutostartExists(QStringLiteral("Qor防御")));
    QVERIFY(QDir(pf::ComponentRecordsFolder()).isEmpty());
}

void TestInstaller::retryWithFreshKey()
{
    const QString path = QStringLiteral("/download/Kavo/release/KavoDown.zip");
    // The first try's four attempts fail; the second try gets the package.
    QVERIFY(FServer->SetFault(DevServerProcess::Fault(path).Method(QStringLiteral("GET")).Status(503).Count(4)));
    const QString folder = FRoot.filePath(QStringLiteral("retry/Qor/QorOrvik"));
    TFrmMain w(DownloadHost());
    StartInstall(w, folder);
    QVERIFY2(WaitForEnd(w), qPrintable(Child<QLabel>(w, "lbl_Step3_Info")->text()));
    QSet<QString> keys;
    for (const DevServerProcess::Request &r : FServer->Requests(path).requests) {
        QCOMPARE(r.Query(QStringLiteral("key")).size(), 12);
        keys.insert(r.Query(QStringLiteral("key")));
    }
    QVERIFY2(keys.size() >= 2, qPrintable(QStringList(keys.values()).join(QLatin1Char(','))));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/GuardEngineQor.so")));
}

void TestInstaller::fullInstall()
{
    const QString folder = FRoot.filePath(QStringLiteral("full/Qor/QorOrvik"));
    TFrmMain w(DownloadHost());
    StartInstall(w, folder);
    QVERIFY2(WaitForEnd(w), qPrintable(Child<QLabel>(w, "lbl_Step3_Info")->text()));
    QCOMPARE(w.FileName(), folder + QStringLiteral("/Ventrell"));

    for (const char *name : {"Ventrell", "Fendrel", "regsvr", "YQ/KavoYQ", "GuardEngineQor.so", "GuardEngineQor.db/qor.ndb"})
        QVERIFY2(QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).isFile(), name);
    QVERIFY(QFileInfo(folder + QStringLiteral("/Ventrell")).isExecutable());
    QVERIFY(!QDir(folder + QStringLiteral("/img")).isEmpty());

    const QString group = pf::ProgramGroupFolder(QStringLiteral("QorTessaro")) + QStringLiteral("/QorTessaro.desktop");
    QVERIFY(QFileInfo::exists(group));
    QVERIFY(QFileInfo::exists(pf::ProgramGroupMenuFile(QStringLiteral("QorTessaro"))));
    QVERIFY(QFileInfo(pf::DesktopFolder() + QStringLiteral("/QorTessaro.desktop")).isExecutable());
    QVERIFY(QFileInfo::exists(pf::ApplicationsFolder() + QStringLiteral("/QorTessaro.desktop")));
    QFile autostart(pf::AutostartFile(QStringLiteral("Qor防御")));
    QVERIFY(autostart.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(autostart.readAll()).contains(folder + QStringLiteral("/Fendrel")));

    // The engine's component records name the installed library.
    const QDir records(pf::ComponentRecordsFolder());
    QVERIFY(!records.entryList(QDir::Files).isEmpty());
    for (const QString &r : records.entryList(QDir::Files)) {
        QFile f(records.filePath(r));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).contains(folder + QStringLiteral("/GuardEngineQor.so")));
    }
    QVERIFY(!QFileInfo::exists(w.WorkFolder()));
}

void TestInstaller::reinstallWithoutLaunchers()
{
    const QString folder = FRoot.filePath(QStringLiteral("again/Qor/QorOrvik"));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, folder);
        QVERIFY(WaitForEnd(w));
    }
    QTRY_VERIFY_WITH_TIMEOUT(pf::IsProcessRunning(QStringLiteral("Fendrel")), 20000);
    qint64 oldPid = 0;
    for (const pf::ProcessInfo &p : pf::ListProcesses())
        if (pf::ProcessMatchesPath(p, folder + QStringLiteral("/Fendrel")))
            oldPid = p.pid;
    QVERIFY(oldPid != 0);
    const QString leftover = folder + QStringLiteral("/leftover.txt");
    QFile(leftover).open(QIODevice::WriteOnly);
    QFile::remove(pf::DesktopFolder() + QStringLiteral("/QorTessaro.desktop"));
    QFile::remove(pf::ApplicationsFolder() + QStringLiteral("/QorTessaro.desktop"));

    // Again over the running installation, both launcher options off.
    TFrmMain w(DownloadHost());
    w.show();
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step1_Next"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>(w, "chk_Step2_Link"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>(w, "chk_Step2_FastStart"), Qt::LeftButton);
    Child<QLineEdit>(w, "edtPath")->setText(folder);
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    QVERIFY(WaitForEnd(w));
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/GuardEngineQor.so")));
    bool oldAlive = false;
    for (const pf::ProcessInfo &p : pf::ListProcesses())
        oldAlive = oldAlive || p.pid == oldPid;
    QVERIFY(!oldAlive);
    QVERIFY(QFileInfo::exists(pf::ProgramGroupFolder(QStringLiteral("QorTessaro")) + QStringLiteral("/QorTessaro.desktop")));
    QVERIFY(!QFileInfo::exists(pf::DesktopFolder() + QStringLiteral("/QorTessaro.desktop")));
    QVERIFY(!QFileInfo::exists(pf::ApplicationsFolder() + QStringLiteral("/QorTessaro.desktop")));
}

// The engine package's signed version never goes back: once a newer package was
// installed, the package signed as an older version (a replay of what the host
// published before) is refused, though its signature is good.
void TestInstaller::olderPackageRefused()
{
    const QString package = FServer->ContentDir() + QStringLiteral("/Kavo/release/KavoDown.zip");
    const QString signature = package + QStringLiteral(".minisig");
    const QString saved = signature + QStringLiteral(".good");
    QVERIFY(QFile::copy(signature, saved));
    QFile keyFile(qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.key"));
    Minisign::SecretKey key;
    QVERIFY(keyFile.open(QIODevice::ReadOnly) && Minisign::ParseSecretKey(keyFile.readAll(), &key));
    QVERIFY(Minisign::SignFile(package, signature, key,
                               Minisign::UpdateComment(TUnzipThread::PackageName(), QStringLiteral("99.0.0.0"),
                                                       QDateTime::currentSecsSinceEpoch())));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, FRoot.filePath(QStringLiteral("newer/Qor/QorOrvik")));
        QVERIFY2(WaitForEnd(w), qPrintable(Child<QLabel>(w, "lbl_Step3_Info")->text()));
    }

    // The package as the host published it before.
    QVERIFY(QFile::remove(signature) && QFile::rename(saved, signature));
    const QString folder = FRoot.filePath(QStringLiteral("older/Qor/QorOrvik"));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, folder);
        QVERIFY(!WaitForEnd(w));
        const QString text = Child<QLabel>(w, "lbl_Step3_Info")->text();
        QVERIFY2(text.contains(QStringLiteral("早于")) && text.contains(QStringLiteral("99.0.0.0"))
                     && text.contains(QStringLiteral("没有注册任何组件")),
                 qPrintable(text));
    }
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/GuardEngineQor.so")));
}

QTEST_MAIN(TestInstaller)
#include "tst_installer.moc"
