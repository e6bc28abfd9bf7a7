// SPDX-License-Identifier: GPL-2.0-or-later
// The security tab in the real main window, as a person uses it: the reference engine
// registered in a private home, test files in its Downloads folder, the scan started
// with the tab's button, "信任" clicked in the report page and "立即处理" clicked below
// it; the files are then looked for in the engine's quarantine and trusted list. A
// script of the report page that names findings of its own is refused, and a repair
// that cannot be done is said to have failed. A window closed without a scan never
// loads the engine.

#include "client/scan/GuardEngineQor_TLB.h"
#include "client/scan/ScanPage.h"
#include "client/shell/Bridge.h"
#include "client/browser/Chromium.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"
#include "client/shell/UFrm_Browser.h"
#include "client/shell/UMain.h"
#include "client/shell/Pages.h"
#include "client/dialogs/MessageBox.h"

#include "client/globals/GlobalVars_Unt.h"
#include "common/Base_Thread.h"
#include "common/FileFun.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <dlfcn.h>

using namespace GuardEngineQor_TLB;

namespace {

QStringList GMessages;

void CaptureBox(QWidget *, const QString &, const QString &text, TMessageBox::TKind) { GMessages << text; }

constexpr int ScanWait = 600000; // a quick scan of everything of the user's, under sanitizers
constexpr int LoadWait = 30000;

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The identifier of the report row whose text contains needle.
QString RowId(const QString &report, const QString &needle)
{
    for (const QString &row : report.split(QStringLiteral("<table width=\"100%\" border=\"0\"><tr>"))) {
        if (!row.contains(needle))
            continue;
        const auto m = QRegularExpression(QStringLiteral("value=\"([^\"]+)\"")).match(row);
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

QVariant RunScript(TChromium *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->RunJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, LoadWait))
        return QStringLiteral("<no answer>");
    return result;
}

// The engine's trusted list and quarantine, read through an engine object of its own.
struct TEngineLists {
    QString trusted, quarantine;
};
TEngineLists ReadEngineLists()
{
    TEngineLists lists;
    TGuardEngine engine;
    TScanner scanner;
    _Scanner *s = engine.GetScanner();
    scanner.ConnectTo(s);
    s->Release();
    lists.trusted = scanner.GetIngoreList();
    IScannerTools *tools = nullptr;
    if (!Failed(scanner.DefaultInterface()->QueryInterface(IID_IScannerTools, reinterpret_cast<void **>(&tools)))
        && tools) {
        BSTR text = nullptr;
        tools->GetQuarantineList(&text);
        lists.quarantine = FromBstr(text);
        SysFreeString(text);
        tools->Release();
    }
    return lists;
}

} // namespace

class TestScanWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void closingWithoutAScanLoadsNoEngine();
    void trustAndRepairFromTheReport();
    void aRepairThatFailsSaysSo();

private:
    void MakeWindow();
    template <class T> T *W(const char *name) const
    {
        T *w = FMain->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    QString ScanPageShown() const { return W<QStackedWidget>("rzpg_AQ")->currentWidget()->objectName(); }
    TChromium *Report() const { return FMain->Browsers()->ScanReport(); }
    QString Home(const QString &rel) const { return FHome.filePath(rel); }
    QString ReportFile() const { return FileFun::GetDataPath() + QStringLiteral("report/report.html"); }
    // Scans from the button (or link) given and waits for the report page with its bridge.
    void ScanToReport(QAbstractButton *start);
    // Clicks where a person would: the centre of the element the script returns.
    void ClickInReport(const QString &elementScript);

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FHome;
    QString FEngineLibrary;
    std::unique_ptr<TFrm_Browser> FB1, FB2;
    std::unique_ptr<TFrmMain> FMain;
};

void TestScanWindow::initTestCase()
{
    QVERIFY(FHome.isValid());
    QVERIFY(qortest::UsePrivateHome(FHome.path()));
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    const QString ini = Home(QStringLiteral("KX.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QString w = FServer.WebBase();
    f.write(QStringLiteral("[Set]\nDebug=1\n[Server]\nToolRrl=%1/tool/\nTGUrl=%1/tg/\nSPUrl=%1/shop/\n"
                           "BBUrl=%1/bb/\nFWUrl=%1/fw/\nUserUrl=%1/user/\nPortUrl=%1/notice/\n"
                           "OlmUrl=%2/\nOlmDomain=%3/\nWSService=%1/wss/\nShangPuDomain=%1/shop/\n"
                           "CenterTicketService=%1/sso/v1/tickets\nTicketService=%1/shop\n"
                           "TGWSService=%1/tg\nUSERWSService=%1/user\nBBWSService=%1/bb\n"
                           "WTLQService=%1/hr/User/\nTicketFWUrl=%1/shop/?ticket=%s\n"
                           "TGWSURL=%1/tg/?ticket=%s\nBBWSURL=%1/bb/?ticket=%s\nWTLQURL=%1/hr/User/?ticket=%s\n"
                           "UpdateUrl=%1/update/\n")
                .arg(w, FServer.AccountBase(), FServer.BackofficeBase())
                .toUtf8());
    f.close();
    GlobalVarsInit(ini);
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetDataPath(), &error), qPrintable(error));
    TMessageBox::SetHook(CaptureBox);

    const QString bin = qEnvironmentVariable("QOR_BIN_DIR");
    FEngineLibrary = QDir(bin).filePath(QStringLiteral("GuardEngineQor.so"));
    QByteArray out;
    QCOMPARE(RunProgram(QDir(bin).filePath(QStringLiteral("regsvr")), {FEngineLibrary, QStringLiteral("/s")}, {}, out),
             0);
}

void TestScanWindow::cleanupTestCase()
{
    FMain.reset();
    FB2.reset();
    FB1.reset();
    TMessageBox::SetHook(nullptr);
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

void TestScanWindow::init()
{
    GMessages.clear();
}

void TestScanWindow::MakeWindow()
{
    FB1 = std::make_unique<TFrm_Browser>();
    FB2 = std::make_unique<TFrm_Browser>();
    FMain = std::make_unique<TFrmMain>(FB1.get(), FB2.get());
    FMain->move(40, 40);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
}

void TestScanWindow::closingWithoutAScanLoadsNoEngine()
{
    MakeWindow();
    // The security tab shown, then the window closed and gone, as at the end of a run.
    QTest::mouseClick(W<TPNGButton>("btnSecure"), Qt::LeftButton);
    QCOMPARE(W<QStackedWidget>("pg_Control")->currentIndex(), int(TMainPage::Security));
    QCOMPARE(ScanPageShown(), QStringLiteral("rs_AQ_Index"));
    FMain.reset();
    FB2.reset();
    FB1.reset();
    // Nothing of the engine was loaded: no library, so no signatures and no scanner.
    void *loaded = ::dlopen(QFile::encodeName(FEngineLibrary).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded)
        ::dlclose(loaded);
    QVERIFY2(!loaded, "the engine library was loaded");
    QVERIFY(GMessages.isEmpty());
}

void TestScanWindow::ScanToReport(QAbstractButton *start)
{
    // The report of an earlier scan, at the same address, stays in the view until
    // the new one replaces it: its document is marked, and only a new one counts.
    if (Report()->HasPage())
        QCOMPARE(RunScript(Report(), QStringLiteral("window.qorEarlierReport = true")).toBool(), true);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(ScanPageShown(), QStringLiteral("rs_AQ_Search"));
    QTRY_VERIFY_WITH_TIMEOUT(ScanPageShown() != QStringLiteral("rs_AQ_Search"), ScanWait);
    QCOMPARE(ScanPageShown(), QStringLiteral("rs_AQ_Result"));
    // The report, loaded, with the bridge's script in it and its channel open.
    TChromium *view = Report();
    QTRY_VERIFY_WITH_TIMEOUT(view->url() == QUrl::fromLocalFile(ReportFile()) && !view->IsLoading(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        RunScript(view, QStringLiteral("document.readyState + (window.qorEarlierReport ? ' (earlier report)' : '')"))
            .toString(),
        QStringLiteral("complete"), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        RunScript(view, QStringLiteral("typeof (window.cef && cef.external && cef.external.believe)"))
            .toString(),
        QStringLiteral("function"), LoadWait);
}

void TestScanWindow::ClickInReport(const QString &elementScript)
{
    TChromium *view = Report();
    const QString script = QStringLiteral("(function () { var e = (%1); if (!e) return ''; e.scrollIntoView();"
                                          " var r = e.getBoundingClientRect();"
                                          " return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2); })()")
                               .arg(elementScript);
    const QStringList at = RunScript(view, script).toString().split(QLatin1Char(','));
    QCOMPARE(at.size(), 2);
    QWidget *target = view->InputWidget() ? view->InputWidget() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(at.at(0).toInt(), at.at(1).toInt()));
}

void TestScanWindow::trustAndRepairFromTheReport()
{
    QVERIFY(qortest::WriteAllMakingFolder(Home(QStringLiteral("Downloads/eicar.com")), qortest::Eicar()));
    QVERIFY(qortest::WriteAllMakingFolder(Home(QStringLiteral("Downloads/keep-me.com")), qortest::Eicar()));
    MakeWindow();
    QTest::mouseClick(W<TPNGButton>("btnSecure"), Qt::LeftButton);
    ScanToReport(W<QPushButton>("btnSDCheck"));
    QVERIFY(GMessages.isEmpty());
    const QString report = ReadFile(ReportFile());
    const QString repairId = RowId(report, QStringLiteral("eicar.com"));
    const QString trustId = RowId(report, QStringLiteral("keep-me.com"));
    QVERIFY2(!repairId.isEmpty() && !trustId.isEmpty(), qPrintable(report));
    TChromium *view = Report();

    // A script of the page naming findings the scan did not find: refused, nothing
    // trusted, nothing repaired, the report as it was.
    TBridge *bridge = FMain->Bridge();
    QSignalSpy done(bridge, &TBridge::CallDone);
    const QString forged = QStringLiteral("0123456789abcdef0123");
    RunScript(view, QStringLiteral("cef.external.believe('%1'); cef.external.dealResult('%1,%2'); 1")
                                .arg(forged, repairId));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, LoadWait);
    TEngineLists lists = ReadEngineLists();
    QVERIFY(!lists.trusted.contains(forged));
    QVERIFY(!lists.quarantine.contains(repairId));
    QVERIFY(QFile::exists(Home(QStringLiteral("Downloads/eicar.com"))));
    QCOMPARE(ScanPageShown(), QStringLiteral("rs_AQ_Result"));
    QVERIFY(GMessages.isEmpty());

    // "信任" in the row of keep-me.com: the row goes, the finding is trusted.
    const QString rowOf = QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('.ant table table'),"
                                         " function (t) { return t.textContent.indexOf('%1') >= 0; })[0]");
    ClickInReport(QStringLiteral("(%1).querySelector('a[onclick^=setTrust]')").arg(rowOf.arg(QStringLiteral("keep-me.com"))));
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(view, QStringLiteral("!!(%1)").arg(rowOf.arg(QStringLiteral("keep-me.com"))))
                                  .toBool(),
                              false, LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(ReadEngineLists().trusted.contains(trustId + QLatin1Char('\t')), LoadWait);
    QVERIFY(QFile::exists(Home(QStringLiteral("Downloads/keep-me.com"))));

    // "立即处理": the checked findings (eicar.com's among them) go into the quarantine.
    const int checked =
        RunScript(view, QStringLiteral("document.querySelectorAll('input[name=sd_id]:checked').length")).toInt();
    QCOMPARE(checked, 1); // eicar.com's, checked from the start
    QVERIFY(RunScript(view, QStringLiteral("(%1).querySelector('input').checked")
                                        .arg(rowOf.arg(QStringLiteral("eicar.com"))))
                .toBool());
    QTest::mouseClick(W<QPushButton>("btn_AQ_Result_Deal"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ScanPageShown(), QStringLiteral("rs_AQ_Successful"), LoadWait);
    QVERIFY2(GMessages.isEmpty(), qPrintable(GMessages.join(QLatin1Char('\n'))));
    QCOMPARE(W<QLabel>("lbl_AQ_Success")->text(), QStringLiteral("共处理%1个危险").arg(checked));
    QVERIFY(!QFile::exists(Home(QStringLiteral("Downloads/eicar.com"))));
    lists = ReadEngineLists();
    QVERIFY(lists.quarantine.contains(repairId + QLatin1Char('\t') + Home(QStringLiteral("Downloads/eicar.com"))
                                      + QLatin1Char('\t')));
    QVERIFY(!lists.quarantine.contains(trustId));
    QVERIFY(QFile::exists(Home(QStringLiteral("Downloads/keep-me.com"))));
}

void TestScanWindow::aRepairThatFailsSaysSo()
{
    QVERIFY(FMain);
    QCOMPARE(ScanPageShown(), QStringLiteral("rs_AQ_Successful"));
    const QString vanishing = Home(QStringLiteral("Downloads/vanishing.com"));
    QVERIFY(qortest::WriteAllMakingFolder(vanishing, qortest::Eicar()));
    // "重新扫描" on the healthy page; neither the repaired nor the trusted file is reported.
    ScanToReport(W<QPushButton>("lbl_AQ_S_Rescan"));
    const QString report = ReadFile(ReportFile());
    QVERIFY(!RowId(report, QStringLiteral("vanishing.com")).isEmpty());
    QVERIFY(!report.contains(QStringLiteral("eicar.com")));
    QVERIFY(!report.contains(QStringLiteral("keep-me.com")));

    // The file goes before the user clicks: the engine cannot move it.
    QVERIFY(QFile::remove(vanishing));
    QTest::mouseClick(W<QPushButton>("btn_AQ_Result_Deal"), Qt::LeftButton);
    QCOMPARE(GMessages, QStringList{QStringLiteral("处理失败：部分风险未能处理，请重新扫描后再试")});
    QCOMPARE(ScanPageShown(), QStringLiteral("rs_AQ_Result"));
}

QTEST_MAIN(TestScanWindow)
#include "tst_scanwindow.moc"
