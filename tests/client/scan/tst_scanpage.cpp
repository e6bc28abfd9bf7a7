// SPDX-License-Identifier: GPL-2.0-or-later
// The security tab's scan page driven by its controls, against the reference engine
// (registered with regsvr in a private home, fixture files made here) and against the
// scripted test engine for texts the reference engine never produces.
#include "client/globals/GlobalVars_Unt.h"
#include "client/scan/GuardEngineQor_TLB.h"
#include "client/config/KXConfig.h"
#include "tests/support/RunProgram.h"
#include "client/scan/ScanPage.h"
#include "common/FileFun.h"
#include "client/shell/Startup.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <memory>

#include <dlfcn.h>
#include <link.h>

using namespace GuardEngineQor_TLB;

namespace {

using qortest::Eicar;

// Mesa's software GL driver (".../dri/*_dri.so"), loaded when the report browser is
// shown, keeps a few hundred strdup()ed strings of its configuration in its globals
// and is unloaded at exit without freeing them: LeakSanitizer then reports them with
// a frame in no module, which no suppression can name. Kept loaded, they stay
// reachable, and leak checking stays on for everything else of this test.
void KeepGlDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const QByteArray name(info->dlpi_name);
            if (name.contains("/dri/") && name.endsWith("_dri.so"))
                ::dlopen(name.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

bool WriteFile(const QString &path, const QByteArray &data) { return qortest::WriteAllMakingFolder(path, data); }

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString GuidName(const GUID &g)
{
    char text[39];
    GuidToText(g, text);
    return QString::fromLatin1(text) + QStringLiteral(".component");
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

QVariant RunScript(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return QStringLiteral("<no answer>");
    return result;
}

} // namespace

class TestScanPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void parseProblemItem_data();
    void parseProblemItem();
    void engineMissingShowsRegistrationFailure();
    void threatsRepairTrustAndRescan();
    void hostileFindingTextsAreEscaped();
    void onlySafeFindingsEndOnHealthyPage();
    void cancelShowsWhatWasFound();
    void selectAllAndDealWithNothingChecked();

private:
    void RegisterReal();
    void RegisterTestEngine();
    QWidget *Current() const { return FStack->currentWidget(); }
    template <class T> T *Find(const char *name) const { return FStack->findChild<T *>(QLatin1String(name)); }
    QString Home(const QString &rel) const { return FHome.filePath(rel); }
    void WaitForReportShown();

    QTemporaryDir FHome;
    QString FIni;
    std::unique_ptr<QStackedWidget> FStack;
    TScanPage *FPage = nullptr;
    QStringList FMessages;
};

void TestScanPage::initTestCase()
{
    QVERIFY(FHome.isValid());
    QVERIFY(qortest::UsePrivateHome(FHome.path()));
    FIni = Home(QStringLiteral("KX.ini"));
    GlobalVarsInit(FIni);
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    TScanPage::MessageHook = [this](const QString &text) { FMessages << text; };
}

void TestScanPage::cleanupTestCase()
{
    KeepGlDriversLoaded();
    TScanPage::MessageHook = nullptr;
    GlobalVarsFinalize();
}

void TestScanPage::init()
{
    FMessages.clear();
    qunsetenv("QOR_TESTENGINE_SCRIPT");
    FStack = std::make_unique<QStackedWidget>();
    FStack->resize(901, 528);
    FPage = new TScanPage(FStack.get(), FStack.get());
    FStack->show();
    QVERIFY(QTest::qWaitForWindowExposed(FStack.get()));
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Index"));
}

void TestScanPage::cleanup()
{
    FStack.reset();
    FPage = nullptr;
    QFile::remove(FileFun::GetAppPath() + QStringLiteral("report/report.html"));
}

void TestScanPage::RegisterReal()
{
    const QString bin = qEnvironmentVariable("QOR_BIN_DIR");
    QByteArray out;
    QCOMPARE(RunProgram(QDir(bin).filePath(QStringLiteral("regsvr")),
                        {QDir(bin).filePath(QStringLiteral("GuardEngineQor.so")), QStringLiteral("/s")}, {}, out),
             0);
}

void TestScanPage::RegisterTestEngine()
{
    const QString folder = Home(QStringLiteral(".local/share/Qor/components/"));
    QVERIFY(QDir().mkpath(folder));
    for (const GUID &g : {CLASS_GuardEngine, CLASS_Scanner})
        QVERIFY(WriteFile(folder + GuidName(g), "Library=" + QFile::encodeName(qEnvironmentVariable("QOR_TESTENGINE")) + "\n"));
}

void TestScanPage::WaitForReportShown()
{
    auto *view = FPage->ResultBrowser();
    QTRY_VERIFY_WITH_TIMEOUT(view->url() == QUrl::fromLocalFile(FPage->ReportFile()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(RunScript(view, QStringLiteral("document.readyState")) == QStringLiteral("complete"), 30000);
}

void TestScanPage::parseProblemItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("level");
    QTest::newRow("full") << QStringLiteral("病毒-Eicar - /home/a/eicar.com|--|3") << QStringLiteral("病毒-Eicar")
                          << QStringLiteral("/home/a/eicar.com") << 3;
    QTest::newRow("dash in detail") << QStringLiteral("a-b - c - d|--|2") << QStringLiteral("a-b - c")
                                    << QStringLiteral("d") << 2;
    QTest::newRow("no match keeps up to first dash") << QStringLiteral("启动项-x without separator 1")
                                                     << QStringLiteral("启动项-") << QString() << 1;
    QTest::newRow("no dash") << QStringLiteral("plain") << QString() << QString() << 0;
    QTest::newRow("not a digit is level 0") << QStringLiteral("a-b - c|--|x") << QStringLiteral("a-") << QString()
                                            << 0;
}

void TestScanPage::parseProblemItem()
{
    QFETCH(QString, item);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(int, level);
    const qsizetype dash = item.indexOf(QLatin1Char('-'));
    QString t = dash < 0 ? QString() : item.left(dash + 1);
    QString d;
    TScanPage::ParseProblemItem(item, t, d);
    QCOMPARE(t, title);
    QCOMPARE(d, detail);
    QCOMPARE(TScanPage::ProblemLevel(item), level);
}

void TestScanPage::engineMissingShowsRegistrationFailure()
{
    QDir(Home(QStringLiteral(".local/share/Qor/components"))).removeRecursively();
    Find<QPushButton>("btnSDCheck")->click();
    QCOMPARE(FMessages, QStringList{QStringLiteral("Qor安全引擎注册失败，请重新安装！")});
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Index"));
}

void TestScanPage::threatsRepairTrustAndRescan()
{
    RegisterReal();
    QVERIFY(WriteFile(Home(QStringLiteral("Downloads/eicar.com")), Eicar()));
    QVERIFY(WriteFile(Home(QStringLiteral("Downloads/keep-me.com")), Eicar()));

    Find<QPushButton>("btnSDCheck")->click();
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Search"));
    QTRY_COMPARE_WITH_TIMEOUT(Current()->objectName(), QStringLiteral("rs_AQ_Result"), 600000);
    QVERIFY(FMessages.isEmpty());
    QVERIFY(FPage->Waring().contains(QStringLiteral("5")));
    QCOMPARE(Find<QLabel>("lbl_AQ_Result_Num")->text(), QString::number(FPage->Waring().size()));
    QCOMPARE(Find<QLabel>("lbl_AQ_Result_TotalNum")->text(), QString::number(FPage->SMed()));
    // The shown count is stored, in the settings file too.
    QCOMPARE(GConfig->SCCS(), static_cast<int>(FPage->SMed()));
    QCOMPARE(TConfig(FIni).SCCS(), static_cast<int>(FPage->SMed()));

    const QString report = ReadFile(FPage->ReportFile());
    QVERIFY(report.contains(QStringLiteral("杀毒界面-扫描威胁")));
    QVERIFY(report.trimmed().endsWith(QStringLiteral("</html>")));
    const QString repairId = RowId(report, QStringLiteral("eicar.com"));
    const QString trustId = RowId(report, QStringLiteral("keep-me.com"));
    QVERIFY2(!repairId.isEmpty() && !trustId.isEmpty(), qPrintable(report));
    WaitForReportShown();
    QVERIFY(RunScript(FPage->ResultBrowser(), QStringLiteral("document.getElementsByName('sd_id').length")).toInt() >= 2);

    // "信任" and "立即处理" as the page's script calls them.
    FPage->believe(trustId);
    FPage->dealResult(repairId);
    QCOMPARE(FPage->Fixed(), QStringList{repairId});
    QVERIFY(!QFile::exists(Home(QStringLiteral("Downloads/eicar.com"))));
    QVERIFY(QFile::exists(Home(QStringLiteral("Downloads/keep-me.com"))));
    {
        TGuardEngine engine;
        TScanner scanner;
        _Scanner *s = engine.GetScanner();
        scanner.ConnectTo(s);
        s->Release();
        QVERIFY(scanner.GetIngoreList().contains(trustId));
        IScannerTools *tools = nullptr;
        QVERIFY(!Failed(scanner.DefaultInterface()->QueryInterface(IID_IScannerTools, reinterpret_cast<void **>(&tools))));
        BSTR list = nullptr;
        tools->GetQuarantineList(&list);
        QVERIFY(FromBstr(list).contains(QStringLiteral("eicar.com")));
        SysFreeString(list);
        tools->Release();
    }

    // The rescan reports neither the repaired nor the trusted file.
    Find<QPushButton>("lbl_AQ_Result_Rescan")->click();
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Search"));
    QTRY_VERIFY_WITH_TIMEOUT(Current()->objectName() != QStringLiteral("rs_AQ_Search"), 600000);
    const QString again = ReadFile(FPage->ReportFile());
    QVERIFY(!again.contains(QStringLiteral("eicar.com")));
    QVERIFY(!again.contains(QStringLiteral("keep-me.com")));
    QVERIFY(!FPage->Waring().contains(QStringLiteral("5")));
}

void TestScanPage::hostileFindingTextsAreEscaped()
{
    RegisterTestEngine();
    qputenv("QOR_TESTENGINE_SCRIPT",
            "O^2^x;P^id\"<1>'^5^<script>document.title='owned'</script>-x - \"q\" & <img src=x onerror=alert(1)>|--|3;"
            "P^safe1^2^ok-app - fine|--|1;G^done^1");
    Find<QPushButton>("btnSDCheck")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Current()->objectName(), QStringLiteral("rs_AQ_Result"), 30000);
    const QString report = ReadFile(FPage->ReportFile());
    QVERIFY(!report.contains(QStringLiteral("<script>document")));
    QVERIFY(!report.contains(QStringLiteral("<img src=x")));
    QVERIFY(report.contains(QStringLiteral("value=\"id&quot;&lt;1&gt;'\"")));
    QVERIFY(report.contains(QStringLiteral("&lt;script&gt;document.title='owned'&lt;/script&gt;-x")));
    QVERIFY(report.contains(QStringLiteral("<li class=\"safe\">ok-app</li>")));

    WaitForReportShown();
    auto *view = FPage->ResultBrowser();
    QCOMPARE(RunScript(view, QStringLiteral("document.title")).toString(), QStringLiteral("杀毒界面-扫描威胁"));
    QCOMPARE(RunScript(view, QStringLiteral("document.getElementsByName('sd_id')[0].value")).toString(),
             QStringLiteral("id\"<1>'"));
    QCOMPARE(RunScript(view, QStringLiteral("document.querySelectorAll('.ant img').length")).toInt(), 0);
    QCOMPARE(RunScript(view, QStringLiteral("document.querySelector('li.txt').textContent")).toString(),
             QStringLiteral("\"q\" & <img src=x onerror=alert(1)>"));
}

void TestScanPage::onlySafeFindingsEndOnHealthyPage()
{
    RegisterTestEngine();
    qputenv("QOR_TESTENGINE_SCRIPT", "P^s1^2^a-app - fine|--|1;P^s2^4^b-start - fine|--|1;O^5^x;G^done^1");
    Find<QPushButton>("btnSDCheck")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Current()->objectName(), QStringLiteral("rs_AQ_Successful"), 30000);
    QCOMPARE(Find<QLabel>("lbl_AQ_Success")->text(), QStringLiteral("闪电查杀完成，未发现风险"));
    QCOMPARE(Find<QLabel>("lbl_AQ_S_Num")->text(), QStringLiteral("50"));
    QCOMPARE(TConfig(FIni).SCCS(), 50);
    const QString report = ReadFile(FPage->ReportFile());
    QCOMPARE(report.count(QStringLiteral("<li class=\"safe\">")), 2);
    QVERIFY(!report.contains(QStringLiteral("name=\"sd_id\"")));
    Find<QPushButton>("btn_AQ_Success")->click();
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Index"));
    QCOMPARE(Find<QLabel>("lblSCCS")->text(), QStringLiteral("上次查杀： 50"));
    QCOMPARE(Find<QLabel>("lbl_AQ_Index_days")->text(), QStringLiteral("1"));
}

void TestScanPage::cancelShowsWhatWasFound()
{
    RegisterTestEngine();
    qputenv("QOR_TESTENGINE_SCRIPT", "T;G^a^0.1;P^c1^3^x-y - z|--|3;W^2000;G^b^1");
    // The engine's count of fired events before this scan (the engine library
    // stays loaded once the page has loaded it; before that it starts at 0).
    using CounterFn = int (*)();
    const QByteArray engineFile = QFile::encodeName(qEnvironmentVariable("QOR_TESTENGINE"));
    int before = 0;
    if (void *loaded = ::dlopen(engineFile.constData(), RTLD_NOW | RTLD_NOLOAD)) {
        before = reinterpret_cast<CounterFn>(::dlsym(loaded, "TestEngineFired"))();
        ::dlclose(loaded);
    }
    Find<QPushButton>("btnSDCheck")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>("lblWXDX")->text(), QStringLiteral("发现威胁：1"), 30000);
    const qint64 shown = FPage->SMed();
    Find<QPushButton>("btn_AQ_Search_Cancel")->click();
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Result"));
    QCOMPARE(FPage->SMed(), shown);
    QCOMPARE(TConfig(FIni).SCCS(), static_cast<int>(shown));
    QVERIFY(ReadFile(FPage->ReportFile()).contains(QStringLiteral("value=\"c1\"")));
    // A late event of the stopped scan changes nothing: once the engine has
    // fired it (and the window thread has had what it left queued), the page
    // is as it was.
    void *engine = ::dlopen(engineFile.constData(), RTLD_NOW | RTLD_NOLOAD); // loaded by the page; held until the end of the test
    QVERIFY(engine);
    auto release = qScopeGuard([engine] { ::dlclose(engine); });
    const auto engineFired = reinterpret_cast<CounterFn>(::dlsym(engine, "TestEngineFired"));
    QVERIFY(engineFired);
    // The script fires three events (two progress reports and the finding); the
    // last one comes after the scan was stopped.
    QTRY_VERIFY_WITH_TIMEOUT(engineFired() >= before + 3, 30000);
    QCoreApplication::processEvents();
    QCOMPARE(FPage->SMed(), shown);
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Result"));
}

void TestScanPage::selectAllAndDealWithNothingChecked()
{
    RegisterTestEngine();
    qputenv("QOR_TESTENGINE_SCRIPT", "P^c1^5^x-y - z|--|2;P^c2^5^x-w - z|--|3;G^done^1");
    Find<QPushButton>("btnSDCheck")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Current()->objectName(), QStringLiteral("rs_AQ_Result"), 30000);
    WaitForReportShown();
    auto *view = FPage->ResultBrowser();
    const QString checked = QStringLiteral("document.querySelectorAll('input[name=sd_id]:checked').length");
    QCOMPARE(RunScript(view, checked).toInt(), 1);
    Find<QCheckBox>("rzchk_AQ_SelectAll")->click();
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(view, checked).toInt(), 2, 10000);
    Find<QCheckBox>("rzchk_AQ_SelectAll")->click();
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(view, checked).toInt(), 0, 10000);
    // Nothing checked: the bridge's empty answer asks for a choice and nothing is repaired.
    FPage->dealResult(QString());
    QCOMPARE(FMessages, QStringList{QStringLiteral("请选择处理项")});
    QVERIFY(FPage->Fixed().isEmpty());
    Find<QPushButton>("btn_AQ_Result_Deal")->click();
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Successful"));
}

QTEST_MAIN(TestScanPage)
#include "tst_scanpage.moc"
