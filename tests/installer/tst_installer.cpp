// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's wizard: folder rules, the agreement, and whole installations
// into temporary folders from a private devserver (engine package signed with the
// development key the test build trusts).

#include "tests/support/DevServerProcess.h"
#include "tests/support/TestFiles.h"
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
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace pf = qor::platform;

// Drives the installer wizard through its pages and through whole installations. Qt Test runs the
// slots in declaration order. One devserver process, started in initTestCase, serves every test.
// Each installation goes into its own folder under FRoot, so tests never share an installation
// folder.
class TestInstaller : public QObject {
    Q_OBJECT

private slots:
    // Qt Test skips every test slot when initTestCase fails, so a devserver that cannot start
    // stops the whole run here.
    void initTestCase();
    // Runs after every test slot, whether it passed or failed, and puts back the shared state:
    // running companions, the server, and the accepted-versions file.
    void cleanup();
    // Table for isValidPath: a folder text and whether the wizard accepts it.
    void isValidPath_data();
    void isValidPath();
    // Checks how a folder picked in the dialog becomes an installation path.
    void pickerSuffix();
    // Steps through pages 1 and 2 without installing anything.
    void firstPages();
    // A ZIP holding an entry that climbs out of the target folder.
    void unsafeEntryRefused();
    // Installing a served package that has one byte changed.
    void tamperedPackageRefused();
    // A download that fails four times before it succeeds.
    void retryWithFreshKey();
    void fullInstall();
    void reinstallWithoutLaunchers();
    void foreignFolderRefused_data();
    void foreignFolderRefused();
    void failedDownloadKeepsEarlierInstallation();
    void olderPackageRefused();

private:
    // The page shown now. Tests compare its objectName (rs_Step1 to rs_Step4) to tell where the
    // wizard is.
    QWidget *Page(TFrmMain &w) { return w.findChild<QStackedWidget *>(QStringLiteral("pageControl"))->currentWidget(); }
    template <typename T> T *Child(TFrmMain &w, const char *name)
    {
        // A control missing under this name ends the run with qFatal. A renamed control in the
        // form therefore stops the tests at once.
        T *c = w.findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    // Goes through the first two pages and starts the installation into folder.
    void StartInstall(TFrmMain &w, const QString &folder);
    // Polls for up to 300000 ms (five minutes) until page 4 appears or the info label's "failed"
    // property turns true. Only reaching page 4 counts as true, so a timeout and a reported
    // failure both give false.
    bool WaitForEnd(TFrmMain &w);
    // Types folder on page 2 and clicks "下一步": true when the wizard refused it with
    // its message and stayed on page 2.
    bool Refused(TFrmMain &w, const QString &folder);
    // The entries beside folder in its parent (the installation's own name included).
    static QStringList Beside(const QString &folder)
    {
        // Lists the folder's parent, hidden and system entries included. After a clean
        // installation the only entry is the folder's own name, so a work or backup folder left
        // next to it shows up in this list.
        return QDir(QFileInfo(folder).absolutePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The companion's logon entry. fullInstall checks its file name against
    // TFrmMain::CompanionEntryFileName.
    static QString CompanionEntry() { return pf::AutostartFolder() + QStringLiteral("/qortessaro-companion.desktop"); }
    static qint64 CompanionPid(const QString &folder)
    {
        // The first process whose path matches folder/Fendrel. The result is 0 when none runs, and
        // callers poll on that to wait for the companion to start.
        for (const pf::ProcessInfo &p : pf::ListProcesses())
            if (pf::ProcessMatchesPath(p, folder + QStringLiteral("/Fendrel")))
                return p.pid;
        return 0;
    }
    // Relative path -> contents of every file below folder, links as "-> target".
    static QMap<QString, QByteArray> Snapshot(const QString &folder);
    // devserver's download host: the engine package is its "/Kavo/release/KavoDown.zip".
    QString DownloadHost() const { return FServer->WebBase() + QStringLiteral("/download"); }

    // Created in initTestCase and used by every test. The unique_ptr keeps the server alive until
    // the test object is destroyed.
    std::unique_ptr<DevServerProcess> FServer;
    // Every archive, installation and foreign folder made by the tests sits under this temporary
    // folder.
    QTemporaryDir FRoot;
    // Every folder handed to StartInstall. It is never cleared, so each cleanup visits all the
    // folders installed so far.
    QStringList FInstalled;
};

void TestInstaller::initTestCase()
{
    QVERIFY(FRoot.isValid());
    // The devserver gets the built programs' folder from QOR_BIN_DIR to serve from.
    FServer = std::make_unique<DevServerProcess>(
        DevServerProcess::Options().Quiet().Args({QStringLiteral("--programs"), qEnvironmentVariable("QOR_BIN_DIR")}));
    QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    // The installations verify the engine package against this signature. tamperedPackageRefused
    // and olderPackageRefused both depend on it being present.
    QVERIFY(QFileInfo::exists(FServer->ContentDir() + QStringLiteral("/Kavo/release/KavoDown.zip.minisig")));
}

void TestInstaller::cleanup()
{
    // Stops by path any companion started from the installed folders, so later installations and
    // process checks do not see it.
    for (const QString &folder : std::as_const(FInstalled))
        pf::TerminateProcessesByPath(folder + QStringLiteral("/Fendrel"));
    // Between tests, so that server state one test sets, such as a fault, is reset before the next
    // test runs.
    FServer->Reset();
    // Drops the accepted-versions record, so a version accepted in one test does not feed the
    // version check of the next.
    QFile::remove(AcceptedVersions::DefaultFile());
}

void TestInstaller::isValidPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    // The "tmp" row shows that spaces and non-ASCII characters are accepted. The invalid rows
    // cover reserved characters, control characters, relative paths, a first folder that does not
    // exist, and the root alone.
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
    // "Qor/QorOrvik" is appended to the picked folder. A trailing slash gives the same result, and
    // "/" gives "/Qor/QorOrvik" without a doubled slash.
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
    // The window has a fixed size of 547×389.
    QCOMPARE(w.size(), QSize(547, 389));
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step1"));
    // The default folder is the program-files folder followed by "/Qor/QorOrvik".
    QCOMPARE(Child<QLineEdit>(w, "edtPath")->text(),
             FileFun::GetSpecialFolderPath(FileFun::CSIDL_PROGRAM_FILES) + QStringLiteral("/Qor/QorOrvik"));

    auto *agree = Child<QCheckBox>(w, "chk_Step1_Agree");
    auto *next = Child<QPushButton>(w, "btn_Step1_Next");
    // The agreement starts checked. Unchecking it disables "btn_Step1_Next", and a click on the
    // disabled button leaves the wizard on page 1.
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
    // Page 2 defaults: the link and fast-start options are on, and autostart is off and hidden.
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

    // "btn_Step2_Previous" returns to page 1, and "btn_Step1_Close" hides the window.
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Previous"), Qt::LeftButton);
    QCOMPARE(Page(w)->objectName(), QStringLiteral("rs_Step1"));
    QTest::mouseClick(Child<QAbstractButton>(w, "btn_Step1_Close"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

void TestInstaller::unsafeEntryRefused()
{
    const QString archive = FRoot.filePath(QStringLiteral("evil.zip"));
    {
        // The block ends the QuaZip objects, so the archive is closed and complete before
        // UnpackArchive reads it.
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
    // The refusal must name the entry that climbs out. Nothing may be written outside the target,
    // and even "good.txt" must not be written, so nothing from the refused archive is left.
    QVERIFY(!UnpackArchive(archive, target, &error));
    QVERIFY(error.contains(QStringLiteral("../escaped.txt")));
    QVERIFY(!QFileInfo::exists(FRoot.filePath(QStringLiteral("evil/escaped.txt"))));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/good.txt")));
}

void TestInstaller::StartInstall(TFrmMain &w, const QString &folder)
{
    w.show();
    // Page 1 is passed through the agreement's default check.
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step1_Next"), Qt::LeftButton);
    Child<QLineEdit>(w, "edtPath")->setText(folder);
    // The folder is recorded before the click, so cleanup covers it even when a later check fails.
    FInstalled.append(folder);
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    // A QVERIFY in a void helper only leaves the helper. Callers check QTest::currentTestFailed
    // when they need to stop.
    QVERIFY(Page(w)->objectName() != QStringLiteral("rs_Step2"));
}

bool TestInstaller::WaitForEnd(TFrmMain &w)
{
    auto *info = Child<QLabel>(w, "lbl_Step3_Info");
    // The "failed" property ends the wait early, so a failing installation does not use up the
    // five minutes.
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
        // XOR with the nonzero mask 0x5a always produces a different byte, so the middle of the
        // package is sure to change.
        f.seek(f.size() / 2);
        const char c = f.peek(1).at(0);
        f.write(QByteArray(1, static_cast<char>(c ^ 0x5a)));
    }
    const QString folder = FRoot.filePath(QStringLiteral("tampered/Qor/QorOrvik"));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, folder);
        // StartInstall's QVERIFY does not stop this test by itself, so the test returns here if it
        // failed.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!WaitForEnd(w));
        const QString text = Child<QLabel>(w, "lbl_Step3_Info")->text();
        // The message has to name the signature and state that no component was registered.
        QVERIFY2(text.contains(QStringLiteral("签名")) && text.contains(QStringLiteral("没有注册任何组件")), qPrintable(text));
    }
    // The genuine package is restored before the checks below, so a failed check still leaves a
    // good package for later tests.
    QVERIFY(QFile::remove(package) && QFile::rename(saved, package));
    // Nothing of the refused installation is left: no folder, nothing beside it.
    QVERIFY(!QFileInfo::exists(folder));
    // The refused installation leaves nothing behind: no folder, nothing next to it, no logon
    // entries, and no component records.
    QCOMPARE(Beside(folder), QStringList());
    QVERIFY(!QFileInfo::exists(CompanionEntry()));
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
        // Each request carries a 12-character "key" query. At least two distinct keys show that
        // the retry asked with a new key.
        QCOMPARE(r.Query(QStringLiteral("key")).size(), 12);
        keys.insert(r.Query(QStringLiteral("key")));
    }
    QVERIFY2(keys.size() >= 2, qPrintable(QStringList(keys.values()).join(QLatin1Char(','))));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/GuardEngineQor.so")));
}

void TestInstaller::fullInstall()
{
    const QString folder = FRoot.filePath(QStringLiteral("full/Qor/QorOrvik"));
    // An entry an earlier installer wrote under the companion's shown name.
    QVERIFY(pf::CreateAutostart(QStringLiteral("Qor防御"), folder + QStringLiteral("/Fendrel")));
    TFrmMain w(DownloadHost());
    StartInstall(w, folder);
    QVERIFY2(WaitForEnd(w), qPrintable(Child<QLabel>(w, "lbl_Step3_Info")->text()));
    // FileName is the installed main program.
    QCOMPARE(w.FileName(), folder + QStringLiteral("/Ventrell"));

    for (const char *name : {"Ventrell", "QorBrowser.so", "Fendrel", "regsvr", "YQ/KavoYQ", "GuardEngineQor.so",
                             "GuardEngineQor.db/qor.ndb"})
        QVERIFY2(QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).isFile(), name);
    QVERIFY(QFileInfo(folder + QStringLiteral("/Ventrell")).isExecutable());
    QVERIFY(!QDir(folder + QStringLiteral("/img")).isEmpty());

    const QString group = pf::ProgramGroupFolder(QStringLiteral("QorTessaro")) + QStringLiteral("/QorTessaro.desktop");
    QVERIFY(QFileInfo::exists(group));
    QVERIFY(QFileInfo::exists(pf::ProgramGroupMenuFile(QStringLiteral("QorTessaro"))));
    QVERIFY(QFileInfo(pf::DesktopFolder() + QStringLiteral("/QorTessaro.desktop")).isExecutable());
    QVERIFY(QFileInfo::exists(pf::ApplicationsFolder() + QStringLiteral("/QorTessaro.desktop")));
    // One logon entry for the companion, under the name the Debian package gives it.
    QCOMPARE(TFrmMain::CompanionEntryFileName(), QStringLiteral("qortessaro-companion.desktop"));
    QFile autostart(CompanionEntry());
    QVERIFY(autostart.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(autostart.readAll());
    QVERIFY(entry.contains(folder + QStringLiteral("/Fendrel")));
    QVERIFY(entry.split(QLatin1Char('\n')).contains(QStringLiteral("Name=Qor防御")));
    // Only the companion's entry is left under its own file name, so the entry made earlier under
    // the shown name is gone.
    QCOMPARE(QDir(pf::AutostartFolder()).entryList(QDir::Files), QStringList{QStringLiteral("qortessaro-companion.desktop")});
    // Built beside the folder and put in its place: nothing else is left there.
    QCOMPARE(Beside(folder), QStringList{QStringLiteral("QorOrvik")});

    // The engine's component records name the installed library.
    const QDir records(pf::ComponentRecordsFolder());
    // The list must not be empty, or the loop below would pass without checking anything.
    QVERIFY(!records.entryList(QDir::Files).isEmpty());
    for (const QString &r : records.entryList(QDir::Files)) {
        QFile f(records.filePath(r));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).contains(folder + QStringLiteral("/GuardEngineQor.so")));
    }
    // The work folder is removed after a successful installation.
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
    // Waits up to 20 seconds for the first installation's companion. Its pid is what proves below
    // that the reinstallation stopped it.
    QTRY_VERIFY_WITH_TIMEOUT(pf::IsProcessRunning(QStringLiteral("Fendrel")), 20000);
    qint64 oldPid = 0;
    for (const pf::ProcessInfo &p : pf::ListProcesses())
        if (pf::ProcessMatchesPath(p, folder + QStringLiteral("/Fendrel")))
            oldPid = p.pid;
    QVERIFY(oldPid != 0);
    // A file of the user's own in the installation folder: the folder is not emptied.
    const QString notes = folder + QStringLiteral("/notes.txt");
    {
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    {
        TFrmMain refused(DownloadHost());
        // A folder that holds a user's file is refused, and the file stays in place.
        QVERIFY(Refused(refused, folder));
    }
    QVERIFY(QFileInfo::exists(notes));
    // With the notes removed, the folder holds only what the installation and its programs wrote,
    // so the next run goes ahead.
    QVERIFY(QFile::remove(notes));
    // What the installed programs write beside themselves is theirs: settings, logs,
    // local pages, a replacement waiting from an earlier update.
    for (const char *name : {"KX.ini", "log/20200101.LOG", "report/check.html", "Ventrell.bak"})
        QVERIFY(qortest::WriteAllMakingFolder(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    // The launchers are removed first, so their absence afterwards shows that the unchecked
    // options were honoured.
    QFile::remove(pf::DesktopFolder() + QStringLiteral("/QorTessaro.desktop"));
    QFile::remove(pf::ApplicationsFolder() + QStringLiteral("/QorTessaro.desktop"));

    // Again over the running installation, both launcher options off.
    TFrmMain w(DownloadHost());
    w.show();
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step1_Next"), Qt::LeftButton);
    // Both options start checked, so one click turns each off.
    QTest::mouseClick(Child<QCheckBox>(w, "chk_Step2_Link"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>(w, "chk_Step2_FastStart"), Qt::LeftButton);
    Child<QLineEdit>(w, "edtPath")->setText(folder);
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    QVERIFY(WaitForEnd(w));
    // A fresh installation: what the earlier one had written is gone.
    for (const char *name : {"KX.ini", "log/20200101.LOG", "report", "Ventrell.bak"})
        QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name)), name);
    QCOMPARE(Beside(folder), QStringList{QStringLiteral("QorOrvik")});
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/GuardEngineQor.so")));
    bool oldAlive = false;
    for (const pf::ProcessInfo &p : pf::ListProcesses())
        oldAlive = oldAlive || p.pid == oldPid;
    // The companion that ran from the earlier installation no longer exists under its old pid.
    QVERIFY(!oldAlive);
    // The program-group entry is still made with both options off.
    QVERIFY(QFileInfo::exists(pf::ProgramGroupFolder(QStringLiteral("QorTessaro")) + QStringLiteral("/QorTessaro.desktop")));
    QVERIFY(!QFileInfo::exists(pf::DesktopFolder() + QStringLiteral("/QorTessaro.desktop")));
    QVERIFY(!QFileInfo::exists(pf::ApplicationsFolder() + QStringLiteral("/QorTessaro.desktop")));
}

bool TestInstaller::Refused(TFrmMain &w, const QString &folder)
{
    w.show();
    // Page 1 is passed only when it is showing, so the helper works on a fresh window and on one
    // already at page 2.
    if (Page(w)->objectName() == QStringLiteral("rs_Step1"))
        QTest::mouseClick(Child<QPushButton>(w, "btn_Step1_Next"), Qt::LeftButton);
    Child<QLineEdit>(w, "edtPath")->setText(folder);
    QTest::mouseClick(Child<QPushButton>(w, "btn_Step2_Next"), Qt::LeftButton);
    auto *box = w.findChild<QMessageBox *>(QStringLiteral("msgFolderNotEmpty"));
    // Counts as refused only when the "msgFolderNotEmpty" box is visible and the wizard is still
    // on page 2.
    const bool refused = box && box->isVisible() && Page(w)->objectName() == QStringLiteral("rs_Step2");
    // The box is closed whichever way the result went, so it does not stay open over later steps.
    if (box)
        box->close();
    return refused;
}

QMap<QString, QByteArray> TestInstaller::Snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Without FollowSymlinks, links are listed but not entered. A link's target is recorded as
    // text, and the files behind the link are not read.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            out.insert(rel, "-> " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            // Folders are recorded with a trailing "/" and empty contents, so an empty folder
            // added or removed still changes the snapshot.
            out.insert(rel + QLatin1Char('/'), QByteArray());
        } else {
            QFile f(info.filePath());
            // A file that cannot be read gets a marker instead of failing, so the snapshot can
            // still be compared.
            out.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
        }
    }
    return out;
}

void TestInstaller::foreignFolderRefused_data()
{
    // Folders typed on page 2 that hold names of an installation among other things;
    // a link is written as "name -> target" (relative to the test's folder).
    QTest::addColumn<QStringList>("entries");
    // Each row mixes names an installation uses (Ventrell, Fendrel, KX.ini, img, report) with the
    // user's own files. Matching names alone must not make the wizard treat the folder as an
    // installation.
    QTest::newRow("home with a file named Ventrell")
        << QStringList{QStringLiteral("Ventrell"), QStringLiteral(".bashrc"), QStringLiteral("Documents/thesis.odt"),
                       QStringLiteral(".ssh/id_ed25519")};
    QTest::newRow("folder named Fendrel among pictures")
        << QStringList{QStringLiteral("Fendrel/readme.txt"), QStringLiteral("Pictures/cat.jpg")};
    QTest::newRow("program names with a picture of the user's")
        << QStringList{QStringLiteral("Ventrell"), QStringLiteral("Fendrel"), QStringLiteral("img/holiday.jpg")};
    // "report" links to "../papers", the folder next to "home" that holds contract.pdf.
    QTest::newRow("program names and a link to the user's files")
        << QStringList{QStringLiteral("Ventrell"), QStringLiteral("Fendrel"), QStringLiteral("report -> ../papers")};
    QTest::newRow("settings file and the user's notes")
        << QStringList{QStringLiteral("KX.ini"), QStringLiteral("notes.txt")};
}

void TestInstaller::foreignFolderRefused()
{
    QFETCH(QStringList, entries);
    // Each row gets its own folder under "foreign/", named after its data tag with spaces turned
    // to dashes.
    const QString base = FRoot.filePath(QStringLiteral("foreign/") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    const QString folder = base + QStringLiteral("/home");
    const QString papers = base + QStringLiteral("/papers");
    QVERIFY(qortest::WriteAllMakingFolder(papers + QStringLiteral("/contract.pdf"), "signed"));
    for (const QString &e : std::as_const(entries)) {
        if (e.contains(QStringLiteral(" -> "))) {
            QVERIFY(QDir().mkpath(folder));
            // QFile::link takes the target first. The relative target is read from the link's own
            // folder.
            QVERIFY(QFile::link(e.section(QStringLiteral(" -> "), 1), folder + QLatin1Char('/') + e.section(QStringLiteral(" -> "), 0, 0)));
        } else {
            QVERIFY(qortest::WriteAllMakingFolder(folder + QLatin1Char('/') + e, "kept " + e.toUtf8()));
        }
    }
    // The snapshot covers both "home" and "papers", so a change reached through the link also
    // counts.
    const QMap<QString, QByteArray> before = Snapshot(base);

    TFrmMain w(DownloadHost());
    QVERIFY(Refused(w, folder));
    QCOMPARE(Snapshot(base), before);
    // No package was downloaded for the refused folder.
    QVERIFY(!QFileInfo::exists(w.WorkFolder() + QStringLiteral("Setup.zip")));
}

void TestInstaller::failedDownloadKeepsEarlierInstallation()
{
    const QString folder = FRoot.filePath(QStringLiteral("kept/Qor/QorOrvik"));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, folder);
        QVERIFY(WaitForEnd(w));
    }
    QTRY_VERIFY_WITH_TIMEOUT(CompanionPid(folder) != 0, 20000);
    const qint64 companion = CompanionPid(folder);
    // The running companion may go on writing its log.
    const auto installed = [&folder] {
        QMap<QString, QByteArray> files = Snapshot(folder);
        for (auto it = files.begin(); it != files.end();)
            it = it.key().startsWith(QStringLiteral("log/")) ? files.erase(it) : std::next(it);
        return files;
    };
    const QMap<QString, QByteArray> before = installed();
    QVERIFY(before.contains(QStringLiteral("GuardEngineQor.so")));
    const QStringList records = QDir(pf::ComponentRecordsFolder()).entryList(QDir::Files);
    QVERIFY(!records.isEmpty());

    // The engine package cannot be had this time: every try fails.
    QVERIFY(FServer->SetFault(DevServerProcess::Fault(QStringLiteral("/download/Kavo/release/KavoDown.zip"))
                                  .Method(QStringLiteral("GET")).Status(503).Always()));
    {
        TFrmMain w(DownloadHost());
        StartInstall(w, folder);
        QVERIFY(!WaitForEnd(w));
        const QString text = Child<QLabel>(w, "lbl_Step3_Info")->text();
        QVERIFY2(text.contains(QStringLiteral("下载失败")), qPrintable(text));
    }
    // The earlier installation is untouched and its companion still runs.
    QCOMPARE(installed(), before);
    QCOMPARE(Beside(folder), QStringList{QStringLiteral("QorOrvik")});
    QCOMPARE(CompanionPid(folder), companion);
    QCOMPARE(QDir(pf::ComponentRecordsFolder()).entryList(QDir::Files), records);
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
    // The development secret key under QOR_SOURCE_DIR is the one the test build trusts. It
    // re-signs the same package with a comment claiming version 99.0.0.0.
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

// QTEST_MAIN creates the application the widgets need and runs the slots. The moc include is there
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestInstaller)
#include "tst_installer.moc"
