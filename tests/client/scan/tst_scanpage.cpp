// SPDX-License-Identifier: GPL-2.0-or-later
// The security tab's scan page driven by its controls, against the reference engine
// (registered with regsvr in a private home, fixture files made here) and against the
// scripted test engine for texts the reference engine never produces. The page here
// has no script bridge: what "立即处理" and "信任" do through it in the main window
// is tested in tst_scanwindow.
#include "client/globals/GlobalVars_Unt.h"
#include "client/scan/GuardEngineQor_TLB.h"
#include "client/config/KXConfig.h"
#include "tests/support/RunProgram.h"
#include "client/scan/ScanPage.h"
#include "client/dialogs/MessageBox.h"
#include "common/FileFun.h"
#include "client/startup/Startup.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include "client/browser/Chromium.h"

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

QVariant RunScript(TChromium *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->RunJavaScript(script, [&](const QVariant &v) {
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
    void reportRows_data();
    void reportRows();
    void daysLabel_data();
    void daysLabel();
    void engineMissingShowsRegistrationFailure();
    void threatsUnhandledWithoutTheBridge();
    void signatureLoadIsShownAndKeptForTheRescan();
    void hostileFindingTextsAreEscaped();
    void onlySafeFindingsEndOnHealthyPage();
    void cancelShowsWhatWasFound();
    void selectAllAndDealWithNothingChecked();
    void aLimitReachedIsShown_data();
    void aLimitReachedIsShown();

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
    TMessageBox::SetHook([this](QWidget *, const QString &, const QString &text, TMessageBox::TKind) { FMessages << text; });
}

void TestScanPage::cleanupTestCase()
{
    KeepGlDriversLoaded();
    TMessageBox::SetHook(nullptr);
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

void TestScanPage::reportRows_data()
{
    // The finding as the engine reports it, and the report's row for it, written out.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("row");
    const QString head = QStringLiteral("<table width=\"100%\" border=\"0\"><tr>  <td><ul>");
    const QString tail = QStringLiteral("</tr> </table>  \r <!--替换--> ");
    const QString actions = QStringLiteral(
        "<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"showView(this);\">查看</a></td>"
        "<td width=\"100\"><span class=\"gray3\">尝试修复</span></td>"
        "<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"setTrust(this);\">信任</a></td>");
    QTest::newRow("level 0: suspicious, unchecked")
        << QStringLiteral("a0") << QStringLiteral("可疑文件-X - /home/u/x.sh|--|0")
        << head + QStringLiteral(" <li><input type=\"checkbox\" value=\"a0\" id=\"check-a0\" name=\"sd_id\">"
                                 "<label for=\"check-a0\" class=\"s-tittle yellow\">可疑文件-X</label></li>"
                                 "<li class=\"txt\" title=\"可疑文件-X/home/u/x.sh\">/home/u/x.sh</li>"
                                 "</ul></td><td width=\"135\" ><p class=\"yellow\">可疑</p></td>")
               + actions + tail;
    QTest::newRow("level 1: safe, no check box")
        << QStringLiteral("a1") << QStringLiteral("启动项-桌面 - 正常|--|1")
        << head + QStringLiteral("<li class=\"safe\">启动项-桌面</li>"
                                 "<li class=\"txt\" title=\"启动项-桌面正常\">正常</li>"
                                 "</ul></td><td width=\"135\" ><p class=\"green\">安全</p></td>"
                                 "<td width=\"50\"></td><td width=\"100\"></td>"
                                 "<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"showView(this);\">查看</a></td>")
               + tail;
    QTest::newRow("level 2: suspicious, unchecked")
        << QStringLiteral("a2") << QStringLiteral("开机启动-临时目录中的启动程序 - /tmp/run|--|2")
        << head + QStringLiteral(" <li><input type=\"checkbox\" value=\"a2\" id=\"check-a2\" name=\"sd_id\">"
                                 "<label for=\"check-a2\" class=\"s-tittle yellow\">开机启动-临时目录中的启动程序</label></li>"
                                 "<li class=\"txt\" title=\"开机启动-临时目录中的启动程序/tmp/run\">/tmp/run</li>"
                                 "</ul></td><td width=\"135\" ><p class=\"yellow\">可疑</p></td>")
               + actions + tail;
    QTest::newRow("level 3: dangerous, checked")
        << QStringLiteral("a3") << QStringLiteral("病毒-Eicar - /home/a/eicar.com|--|3")
        << head + QStringLiteral(" <li><input type=\"checkbox\" value=\"a3\" checked=\"checked\" id=\"check-a3\" name=\"sd_id\">"
                                 "<label for=\"check-a3\" class=\"s-tittle\">病毒-Eicar</label></li>"
                                 "<li class=\"txt\" title=\"病毒-Eicar/home/a/eicar.com\">/home/a/eicar.com</li>"
                                 "</ul></td><td width=\"135\" ><p>危险</p></td>")
               + actions + tail;
    // A title ending in a blank, a detail beginning with "- ": split after the title.
    QTest::newRow("title ends in a blank, detail starts with a dash")
        << QStringLiteral("b3") << QStringLiteral("病毒-Odd  - - x.com|--|3")
        << head + QStringLiteral(" <li><input type=\"checkbox\" value=\"b3\" checked=\"checked\" id=\"check-b3\" name=\"sd_id\">"
                                 "<label for=\"check-b3\" class=\"s-tittle\">病毒-Odd </label></li>"
                                 "<li class=\"txt\" title=\"病毒-Odd - x.com\">- x.com</li>"
                                 "</ul></td><td width=\"135\" ><p>危险</p></td>")
               + actions + tail;
    QTest::newRow("detail holding a separator")
        << QStringLiteral("c2") << QStringLiteral("可疑文件-Y - /home/u/A - B.sh|--|2")
        << head + QStringLiteral(" <li><input type=\"checkbox\" value=\"c2\" id=\"check-c2\" name=\"sd_id\">"
                                 "<label for=\"check-c2\" class=\"s-tittle yellow\">可疑文件-Y</label></li>"
                                 "<li class=\"txt\" title=\"可疑文件-Y/home/u/A - B.sh\">/home/u/A - B.sh</li>"
                                 "</ul></td><td width=\"135\" ><p class=\"yellow\">可疑</p></td>")
               + actions + tail;
    // Not of the form: the title is the text up to its first "-", the detail empty;
    // a last character that is not a digit is level 0.
    QTest::newRow("no separator, level 0")
        << QStringLiteral("d0") << QStringLiteral("启动项-x without separator")
        << head + QStringLiteral(" <li><input type=\"checkbox\" value=\"d0\" id=\"check-d0\" name=\"sd_id\">"
                                 "<label for=\"check-d0\" class=\"s-tittle yellow\">启动项-</label></li>"
                                 "<li class=\"txt\" title=\"启动项-\"></li>"
                                 "</ul></td><td width=\"135\" ><p class=\"yellow\">可疑</p></td>")
               + actions + tail;
    QTest::newRow("level without a row") << QStringLiteral("e7") << QStringLiteral("x-y - z|--|7") << QString();
}

void TestScanPage::reportRows()
{
    QFETCH(QString, id);
    QFETCH(QString, item);
    QFETCH(QString, row);
    QCOMPARE(TScanReport::FindingRow(id, item), row);
}

void TestScanPage::daysLabel_data()
{
    // Seconds from the installation to now, or the special case of the evening before.
    QTest::addColumn<qint64>("ago");
    QTest::addColumn<QString>("days");
    QTest::newRow("installation day") << qint64(0) << QStringLiteral("1");
    QTest::newRow("the evening before, right after midnight") << qint64(-1) << QStringLiteral("1");
    QTest::newRow("a minute short of a day") << qint64(86400 - 60) << QStringLiteral("1");
    QTest::newRow("a day and a minute") << qint64(86400 + 60) << QStringLiteral("2");
    QTest::newRow("ten days and an hour") << qint64(10 * 86400 + 3600) << QStringLiteral("11");
    QTest::newRow("installed later than now (clock set back)") << qint64(-3600) << QStringLiteral("1");
}

void TestScanPage::daysLabel()
{
    QFETCH(qint64, ago);
    QFETCH(QString, days);
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime setup = now.addSecs(-ago);
    if (ago == -1) {
        // One second before today's midnight: the date before, less than a day ago.
        if (now.time() > QTime(23, 59, 0))
            QSKIP("too close to the next midnight");
        setup = QDateTime(now.date(), QTime(0, 0)).addSecs(-1);
    }
    const QString ini = Home(QStringLiteral("days.ini"));
    QVERIFY(WriteFile(ini, "[Setup]\nSetupDate=" + TConfig::DateTimeToText(setup).toUtf8() + "\n"));
    TConfig config(ini);
    TConfig *const saved = GConfig;
    GConfig = &config;
    auto restore = qScopeGuard([saved] { GConfig = saved; });
    // The start page as it shows when the tab is first shown.
    QStackedWidget stack;
    TScanPage page(&stack);
    QVERIFY(!stack.findChild<QLabel *>(QStringLiteral("lbl_AQ_Index_days"))); // not before
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    QCOMPARE(stack.findChild<QLabel *>(QStringLiteral("lbl_AQ_Index_days"))->text(), days);
}

void TestScanPage::engineMissingShowsRegistrationFailure()
{
    QDir(Home(QStringLiteral(".local/share/Qor/components"))).removeRecursively();
    Find<QPushButton>("btnSDCheck")->click();
    QCOMPARE(FMessages, QStringList{QStringLiteral("Qor安全引擎注册失败，请重新安装！")});
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Index"));
}

void TestScanPage::threatsUnhandledWithoutTheBridge()
{
    RegisterReal();
    QVERIFY(WriteFile(Home(QStringLiteral("Downloads/eicar.com")), Eicar()));

    QTest::mouseClick(Find<QPushButton>("btnSDCheck"), Qt::LeftButton);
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
    const QString id = RowId(report, QStringLiteral("eicar.com"));
    QVERIFY2(!id.isEmpty(), qPrintable(report));
    QVERIFY(FPage->Offered().contains(id));
    WaitForReportShown();
    QCOMPARE(RunScript(FPage->ResultBrowser(),
                       QStringLiteral("document.querySelectorAll('input[name=sd_id]:checked').length")).toInt(),
             1);

    // "立即处理" on a report whose choice reaches no engine (no bridge here): the
    // user is told, the report stays, the file is where it was.
    QTest::mouseClick(Find<QPushButton>("btn_AQ_Result_Deal"), Qt::LeftButton);
    QCOMPARE(FMessages, QStringList{QStringLiteral("处理失败：所选风险没有交给安全引擎，请重新扫描后再试")});
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Result"));
    QVERIFY(FPage->Fixed().isEmpty());
    QVERIFY(QFile::exists(Home(QStringLiteral("Downloads/eicar.com"))));

    // The rescan finds it again.
    QTest::mouseClick(Find<QPushButton>("lbl_AQ_Result_Rescan"), Qt::LeftButton);
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Search"));
    QTRY_VERIFY_WITH_TIMEOUT(Current()->objectName() != QStringLiteral("rs_AQ_Search"), 600000);
    QCOMPARE(RowId(ReadFile(FPage->ReportFile()), QStringLiteral("eicar.com")), id);
    QVERIFY(QFile::remove(Home(QStringLiteral("Downloads/eicar.com"))));
}

// What a label showed between the window thread's events (each of the engine's
// reports arrives as an event of its own): its texts in order.
class TShownTexts : public QObject {
public:
    explicit TShownTexts(QLabel *label) : FLabel(label) { QCoreApplication::instance()->installEventFilter(this); }
    ~TShownTexts() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        if (FLabel && (texts.isEmpty() || texts.last() != FLabel->text()))
            texts << FLabel->text();
        return false;
    }

private:
    QPointer<QLabel> FLabel;
};

void TestScanPage::signatureLoadIsShownAndKeptForTheRescan()
{
    RegisterReal();
    QVERIFY(WriteFile(Home(QStringLiteral("Downloads/eicar.com")), Eicar()));
    const QString loading = QStringLiteral("正在闪电查杀：正在加载病毒库");
    const QString first = QStringLiteral("正在闪电查杀：系统设置");

    // The page's first scan loads the signatures: the scanning page says so until
    // the scan proper begins.
    TShownTexts shown(Find<QLabel>("lblCS"));
    QTest::mouseClick(Find<QPushButton>("btnSDCheck"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Current()->objectName(), QStringLiteral("rs_AQ_Result"), 600000);
    QVERIFY2(shown.texts.contains(loading), qPrintable(shown.texts.join(QLatin1Char('\n'))));
    QVERIFY(shown.texts.contains(first));
    QVERIFY(shown.texts.indexOf(loading) < shown.texts.indexOf(first));
    const QString id = RowId(ReadFile(FPage->ReportFile()), QStringLiteral("eicar.com"));
    QVERIFY(!id.isEmpty());

    // The rescan on the same page uses the loaded signatures and finds the same.
    shown.texts.clear();
    QTest::mouseClick(Find<QPushButton>("lbl_AQ_Result_Rescan"), Qt::LeftButton);
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Search"));
    QTRY_COMPARE_WITH_TIMEOUT(Current()->objectName(), QStringLiteral("rs_AQ_Result"), 600000);
    QVERIFY(shown.texts.contains(first));
    QVERIFY2(!shown.texts.contains(loading), qPrintable(shown.texts.join(QLatin1Char('\n'))));
    QCOMPARE(RowId(ReadFile(FPage->ReportFile()), QStringLiteral("eicar.com")), id);
    QVERIFY(QFile::remove(Home(QStringLiteral("Downloads/eicar.com"))));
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
    // Nothing checked: "立即处理" asks for a choice, and the report stays.
    QTest::mouseClick(Find<QPushButton>("btn_AQ_Result_Deal"), Qt::LeftButton);
    QCOMPARE(FMessages, QStringList{QStringLiteral("请选择处理项")});
    QVERIFY(FPage->Fixed().isEmpty());
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Result"));
}

void TestScanPage::aLimitReachedIsShown_data()
{
    QTest::addColumn<bool>("threat");
    QTest::newRow("nothing found: the healthy page") << false;
    QTest::newRow("a threat found: the report") << true;
}

void TestScanPage::aLimitReachedIsShown()
{
    QFETCH(bool, threat);
    RegisterReal();
    // 20 files a category; 50 in a folder of Downloads alone. A threat lies in Downloads
    // itself, whose files are collected before those of its folders.
    const QString ini = Home(QStringLiteral(".config/Qor/GuardEngine.ini"));
    QVERIFY(WriteFile(ini, "[Scan]\nMaxFilesPerCategory=20\n"));
    const QString many = Home(QStringLiteral("Downloads/many"));
    const QString eicar = Home(QStringLiteral("Downloads/limit-eicar.com"));
    auto tidy = qScopeGuard([ini, many, eicar] {
        QFile::remove(ini);
        QDir(many).removeRecursively();
        QFile::remove(eicar);
    });
    for (int i = 0; i < 50; ++i)
        QVERIFY(WriteFile(many + QStringLiteral("/n%1.txt").arg(i), "note " + QByteArray::number(i)));
    if (threat)
        QVERIFY(WriteFile(eicar, Eicar()));

    QTest::mouseClick(Find<QPushButton>("btnSDCheck"), Qt::LeftButton);
    QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Search"));
    QTRY_VERIFY_WITH_TIMEOUT(Current()->objectName() != QStringLiteral("rs_AQ_Search"), 600000);
    QVERIFY(FMessages.isEmpty());
    // At least the 30 files of Downloads beyond the first 20 (other places add their own).
    static const QRegularExpression said(QStringLiteral("^闪电查杀已达上限，尚有(?:至少)?(\\d+)个文件未扫描$"));
    QString shown;
    if (!threat) {
        QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Successful"));
        shown = Find<QLabel>("lbl_AQ_Success")->text();
        QVERIFY(Find<QLabel>("lbl_AQ_Success")->isVisible());
    } else {
        QCOMPARE(Current()->objectName(), QStringLiteral("rs_AQ_Result"));
        WaitForReportShown();
        // Above the rows, in sight (the report of the test before may still be in
        // the view for a moment: it has the same address and no note).
        const QString note = QStringLiteral("(function () { var n = document.querySelector('.ant .scan-note');"
                                            " return n && n.offsetHeight > 0 ? n.textContent : ''; })()");
        QTRY_VERIFY_WITH_TIMEOUT(!(shown = RunScript(FPage->ResultBrowser(), note).toString()).isEmpty(), 30000);
        QVERIFY(!RowId(ReadFile(FPage->ReportFile()), QStringLiteral("limit-eicar.com")).isEmpty());
    }
    const QRegularExpressionMatch m = said.match(shown);
    QVERIFY2(m.hasMatch(), qPrintable(shown));
    QVERIFY2(m.captured(1).toLongLong() >= 30, qPrintable(shown));
}

QTEST_MAIN(TestScanPage)
#include "tst_scanpage.moc"
