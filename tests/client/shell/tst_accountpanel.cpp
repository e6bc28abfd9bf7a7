// SPDX-License-Identifier: GPL-2.0-or-later
// The account panel against a private devserver, on a real display: the profile
// for each account state, the name layout, the product-count notice page, the
// end date, the sign-on tickets once per sign-in and renewed by page without
// holding up the window, the automatic and the web-link sign-in, the account
// menu, the profile links and sign-out.

#include "client/shell/AccountPanel.h"
#include "client/shell/Pages.h"
#include "client/dialogs/MessageBox.h"
#include "client/browser/Chromium.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/Log.h"
#include "client/service/UKXInterface.h"
#include "client/workers/LinkArgument.h"
#include "client/workers/UTimeThread.h"
#include "client/config/UserInfo.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMovie>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>

#include <thread>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Timeout in milliseconds for a page load or a web application's session to show, passed to the
// QTRY_*_WITH_TIMEOUT waits.
constexpr int LoadWait = 30000;   // the first load starts the browser engine
// Also bounds cleanup's wait for running jobs, so one slow case cannot spill into the next.
constexpr int SignInWait = 60000; // sign-in, profile and six ticket requests

// Object names of the six browsers TTestHost makes. They key its map, and B() returns null for any
// name not listed here.
const char *const kBrowsers[] = {"chrmCheck", "chrmPublish", "chrmWebSite", "chrm_Service", "chrm_AQ_Result",
                                 "chrmNotice"};

// Builds QStrings from the UTF-8 literals, so the Chinese texts compare equal to what the panel
// shows.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Same as U for a whole list, used by the data rows that expect several items.
QStringList L(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *i : items)
        list << QString::fromUtf8(i);
    return list;
}

} // namespace

// The main window's side of the panel: real browsers, the page control whose
// page is the one shown, and a record of what the panel asked of the window by
// its signals, of its messages and of the addresses it opened.
class TTestHost : public QObject {
    Q_OBJECT
public:
    // browsers is constructed from pages, and pages is declared before browsers, so it already
    // exists when its address is taken.
    TTestHost() : browsers(&pages, nullptr, nullptr)
    {
        window.setLayout(new QVBoxLayout);
        // One empty placeholder per main page, so that SetPage accepts every index from 0 to
        // MainPageCount-1 and Page() reports the index the panel chose.
        for (int i = 0; i < MainPageCount; ++i)
            pages.addWidget(new QWidget);
        // The browsers are children of window, which deletes them. They stay in the map under
        // their object names for B() and the URL checks.
        for (const char *name : kBrowsers) {
            auto *c = new TChromium(&window);
            c->setObjectName(QLatin1String(name));
            c->setMinimumSize(254, 204);
            map.insert(QLatin1String(name), c);
        }
        // Which browser belongs to which main page. The scan report and the notice browsers are
        // set apart from this table.
        const struct {
            TMainPage page;
            const char *name;
        } pageBrowsers[] = {{TMainPage::Check, "chrmCheck"},
                            {TMainPage::Publish, "chrmPublish"},
                            {TMainPage::Website, "chrmWebSite"},
                            {TMainPage::Service, "chrm_Service"}};
        for (const auto &p : pageBrowsers)
            browsers.SetPageBrowser(p.page, B(p.name));
        browsers.SetScanReport(B("chrm_AQ_Result"));
        browsers.SetNotice(B("chrmNotice"));
    }

    // Each signal is recorded in calls as one text entry, in the order it arrived, so a case can
    // compare the exact sequence the panel asked for.
    void Connect(TAccountPanel *panel)
    {
        connect(panel, &TAccountPanel::InitBtnRequested, this, [this] { calls << QStringLiteral("InitBtn"); });
        // Records whether a customer id was still set when the signal came. With index -1 the host
        // blanks five browsers, leaving chrm_AQ_Result alone, so signOut can see what the panel
        // loads after that.
        connect(panel, &TAccountPanel::GoHomeRequested, this, [this](int index) {
            // What the panel had done when it asked.
            calls << QStringLiteral("GoHome(%1) signedIn=%2").arg(index).arg(GUserInfo->CID().isEmpty() ? 0 : 1);
            if (index == -1)
                for (const char *name : {"chrmCheck", "chrmWebSite", "chrmPublish", "chrm_Service", "chrmNotice"})
                    B(name)->Load(QStringLiteral("about:blank"));
        });
        // Changes the shown page, so later Page() calls and the panel's page-based choices see the
        // change.
        connect(panel, &TAccountPanel::SelectPageRequested, this, [this](int index) {
            calls << QStringLiteral("SelectPage(%1)").arg(index);
            SetPage(index);
        });
        // The kind is stored twice: as its number in calls and as the value in dialogs, which
        // moneyAndAgent checks stays empty.
        connect(panel, &TAccountPanel::DialogRequested, this, [this](TAccountDialogKind which) {
            calls << QStringLiteral("Dialog(%1)").arg(static_cast<int>(which));
            dialogs << which;
        });
    }

    // QMap::value returns null for an unknown name, so a misspelt browser name crashes at the
    // first call through the pointer.
    TChromium *B(const char *name) const { return map.value(QLatin1String(name)); }
    int Page() const { return pages.currentIndex(); }
    void SetPage(int index) { pages.setCurrentIndex(index); }
    // The yes-or-no questions showing on a panel.
    static QList<QMessageBox *> Questions(QWidget *panel)
    {
        // Only visible boxes named "QuestionBox" among the panel's descendants count. Boxes that
        // were answered and hidden drop out of the list.
        QList<QMessageBox *> out;
        for (QMessageBox *b : panel->findChildren<QMessageBox *>(QStringLiteral("QuestionBox")))
            if (b->isVisible())
                out << b;
        return out;
    }
    // Answers a question with its button, as the user does.
    static void Answer(QMessageBox *box, bool yes)
    {
        // Clicks every button whose text is "是" or "否". A box with neither text is left
        // unanswered.
        for (QAbstractButton *b : box->buttons())
            if (b->text() == (yes ? QStringLiteral("是") : QStringLiteral("否")))
                b->click();
    }

    QWidget window;
    QStackedWidget pages;
    TBrowsers browsers;
    QMap<QString, TChromium *> map;
    QStringList calls, opened, messages;
    QList<TAccountDialogKind> dialogs;

public slots:
    // The name must match the "Open" slot name given to setUrlHandler. Each address is recorded
    // fully encoded, in the order it was opened.
    void Open(const QUrl &url) { opened << url.toString(QUrl::FullyEncoded); }
};

// Each case runs against one panel and host made in initTestCase. init and cleanup reset the
// shared record, the browsers and the jobs between cases.
class TestAccountPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void linkDecoding_data();
    void linkDecoding();
    void profileByState_data();
    void profileByState();
    void nameLayout_data();
    void nameLayout();
    void endTime_data();
    void endTime();
    void moneyAndAgent();
    void productCountPage();
    void accountMenu();
    void profileLinks();
    void autoSignInAndTicketsOnce();
    void signInFailure();
    void linkSignIn_data();
    void linkSignIn();
    void linkOfAnotherAccountAtStart_data();
    void linkOfAnotherAccountAtStart();
    void reloadTicketByPage_data();
    void reloadTicketByPage();
    void reloadTicketNewTicketGrantingTicket();
    void signOut();
    void profileFollowsTheRecord();
    void destroyedWhileJobsRun();
    void screenshots();

private:
    void FillRecord(const QString &state, bool finish, int count);
    void SignIn(const QString &user = QStringLiteral("demo"));
    QStringList Sessions(const QString &app);
    // Joins a path onto the devserver's web base. The path must start with '/', as every caller's
    // does.
    QString Web(const char *path) const { return FServer.WebBase() + QLatin1String(path); }

    // Started in initTestCase before the settings file is written, because every address in it
    // points at this server.
    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
    // The folder under the application path where the screenshots case saves its images.
    QString FShots;
    // FHost is declared before FPanel, so it is destroyed after it. The panel keeps a pointer to
    // the host's browsers.
    std::unique_ptr<TTestHost> FHost;
    std::unique_ptr<TAccountPanel> FPanel;
};

void TestAccountPanel::initTestCase()
{
    // Real windows on the X11 display.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The server runs first, because WebBase only has a value once it is started.
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    // The C locale makes money texts such as "1580.50" independent of the machine. moneyAndAgent
    // changes the locale for one call and sets it back.
    QLocale::setDefault(QLocale::c());
    const QString w = FServer.WebBase();
    // Each address setting points at the devserver. "%s" is not a QString::arg marker, so it stays
    // in the setting text, while %1 becomes the web base.
    const QString ini = WriteKxIni(FServer, FDir.path() + QStringLiteral("/KX.ini"),
                                   {QStringLiteral("ToolRrl=%1/tool/").arg(w), QStringLiteral("TGUrl=%1/tg/").arg(w),
                                    QStringLiteral("SPUrl=%1/shop/").arg(w), QStringLiteral("BBUrl=%1/bb/").arg(w),
                                    QStringLiteral("FWUrl=%1/fw/").arg(w),
                                    QStringLiteral("ShangPuDomain=%1/shop/").arg(w),
                                    QStringLiteral("TicketFWUrl=%1/shop/?ticket=%s").arg(w),
                                    QStringLiteral("TGWSURL=%1/tg/?ticket=%s").arg(w),
                                    QStringLiteral("BBWSURL=%1/bb/?ticket=%s").arg(w),
                                    QStringLiteral("WTLQURL=%1/hr/User/?ticket=%s").arg(w)});
    QVERIFY(!ini.isEmpty());
    // Reads the settings file into the globals. GConfig and GUserInfo are used by everything after
    // this.
    GlobalVarsInit(ini);
    QString error;
    // Unpacks the local pages under the application path. profileByState and productCountPage
    // expect its report/ pages there.
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    FShots = QDir(FileFun::GetAppPath()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(FShots);

    // The host exists before the hook and the URL handlers, since both write into it.
    FHost = std::make_unique<TTestHost>();
    FHost->window.resize(300, 300);
    // The messages, and the addresses handed to the desktop, are recorded.
    TMessageBox::SetHook([this](QWidget *, const QString &, const QString &text, TMessageBox::TKind) {
        FHost->messages << text;
    });
    // QDesktopServices::openUrl now calls FHost->Open for web addresses instead of starting a
    // desktop browser, so opened links can be checked.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), FHost.get(), "Open");
    // The panel is given the host's browsers. SetProductSite sets the base of the buy links that
    // profileByState and profileLinks expect under /www/.
    FPanel = std::make_unique<TAccountPanel>(&FHost->browsers);
    FPanel->SetProductSite(w + QStringLiteral("/www/"));
    FHost->Connect(FPanel.get());
    FPanel->move(40, 40);
    FPanel->show();
    QVERIFY(QTest::qWaitForWindowExposed(FPanel.get()));
}

void TestAccountPanel::cleanupTestCase()
{
    // The panel goes first: it uses the host's browsers and the hook, which both point into FHost.
    FPanel.reset();
    // The handlers are removed while FHost still exists, because QDesktopServices holds a pointer
    // to it.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    TMessageBox::SetHook(nullptr);
    FHost.reset();
    // Worker threads are stopped first, then the shared browser profile and the globals go, in the
    // reverse order of their setup.
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

void TestAccountPanel::init()
{
    // Every case starts signed out. The agent company is cleared on its own line as well.
    GUserInfo->Clear();
    GUserInfo->SetAgentCompany(QString());
    FHost->calls.clear();
    FHost->opened.clear();
    FHost->messages.clear();
    FHost->dialogs.clear();
    // Page 0 and blank browsers, so a later address check only passes if the case itself loaded
    // that address.
    FHost->SetPage(0);
    for (TChromium *c : std::as_const(FHost->map))
        c->Load(QStringLiteral("about:blank"));
    // Puts the panel on its sign-in page directly, without going through ShowLoginInfo.
    FPanel->pg_login->setCurrentWidget(FPanel->rs_before);
}

void TestAccountPanel::cleanup()
{
    // No job of one case reaches into the next.
    QTRY_COMPARE_WITH_TIMEOUT(FPanel->JobsRunning(), 0, SignInWait);
    QTRY_VERIFY_WITH_TIMEOUT(!FPanel->SignInRunning(), SignInWait);
}

// Fills the shared record as a signed-in customer "10001" without asking the server. The end time
// "0" gives the earliest date, which the "(1970-01-01)" rows expect.
void TestAccountPanel::FillRecord(const QString &state, bool finish, int count)
{
    GUserInfo->SetCID(QStringLiteral("10001"));
    GUserInfo->SetUserName(QStringLiteral("demo"));
    GUserInfo->SetProjectState(state);
    GUserInfo->SetIsCompanyFinish(finish);
    GUserInfo->SetProductCount(count);
    GUserInfo->SetCompany(U("深圳市星河电子有限公司"));
    GUserInfo->SetEndTime(QStringLiteral("0"));
}

// A real sign-in through the automatic path. Auto-login is on only for the start call, so a later
// StartAutoSignIn in the same case does not sign in again. A failed QVERIFY here returns only from
// this helper, not from the calling case.
void TestAccountPanel::SignIn(const QString &user)
{
    GConfig->SetAutoLogin(true);
    GConfig->SetUserName(user);
    GConfig->SetPwd(QStringLiteral("demo1234"));
    FPanel->StartAutoSignIn();
    GConfig->SetAutoLogin(false);
    QTRY_VERIFY_WITH_TIMEOUT(!FPanel->SignInRunning(), SignInWait);
    QVERIFY(!GUserInfo->CID().isEmpty());
}

QStringList TestAccountPanel::Sessions(const QString &app)
{
    // The devserver lists signed-in user names per web application as a JSON object of arrays. A
    // non-200 answer gives the single item "<no answer>"; a missing application gives an empty
    // list.
    QByteArray body;
    if (DevServerProcess::Get(Web("/webapps/_sessions"), &body) != 200)
        return {QStringLiteral("<no answer>")};
    QStringList names;
    for (const QJsonValue &v : QJsonDocument::fromJson(body).object().value(app).toArray())
        names << v.toString();
    return names;
}

// ------------------------------------------------------------------------------ rules

void TestAccountPanel::linkDecoding_data()
{
    // Each row gives a link argument, the items LinkArgument::Decode must return and the text
    // MaskedText must log for them.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("logged");
    // A link is "kavo:" followed by the Base64 of the text.
    const auto link = [](const char *text) {
        return QStringLiteral("kavo:") + QString::fromLatin1(QByteArray(text).toBase64());
    };
    // Items split at '#', blanks or control characters. The second item becomes six asterisks and
    // the items are joined with '#'. For example "demo#pw" gives {"demo","pw"}, logged as
    // "demo#******".
    QTest::newRow("two items") << link("demo#pw") << L({"demo", "pw"}) << U("demo#******");
    QTest::newRow("three items") << link("demo#pw#more") << L({"demo", "pw", "more"})
                                 << U("demo#******#more");
    QTest::newRow("blank separates") << link("demo pw") << L({"demo", "pw"}) << U("demo#******");
    QTest::newRow("control character separates") << link("demo\tpw") << L({"demo", "pw"})
                                                 << U("demo#******");
    // Quotes keep a blank inside an item, and a doubled quote inside quotes gives one quote:
    // "p""w" becomes p"w.
    QTest::newRow("quotes group") << link("\"de mo\"#\"p\"\"w\"") << L({"de mo", "p\"w"})
                                  << U("de mo#******");
    QTest::newRow("blanks around items") << link("  demo  #  pw  ") << L({"demo", "pw"})
                                         << U("demo#******");
    QTest::newRow("empty item") << link("demo##pw") << L({"demo", "", "pw"}) << U("demo#******#pw");
    // A trailing '#' still gives an empty second item, and it is masked like any other password.
    QTest::newRow("delimiter at the end") << link("demo#") << L({"demo", ""}) << U("demo#******");
    QTest::newRow("one item") << link("demo") << L({"demo"}) << U("demo");
    // Without "kavo:" and its colon nothing is decoded, and the logged text is empty.
    QTest::newRow("no colon") << QString::fromLatin1(QByteArray("demo#pw").toBase64()) << QStringList{} << U("");
    // The Base64 of "a#b" with ":x" appended after it still decodes to {"a","b"}.
    QTest::newRow("after the first colon") << QStringLiteral("kavo:") + link("a#b").mid(5) + QStringLiteral(":x")
                                           << L({"a", "b"}) << U("a#******");
    // '*' is not a Base64 character, so the whole argument decodes to nothing.
    QTest::newRow("not Base64") << QStringLiteral("kavo:***") << QStringList{} << U("");
    // The decoded bytes are read as UTF-8, so Chinese names and passwords keep their characters.
    QTest::newRow("UTF-8 text") << QStringLiteral("kavo:") + QString::fromLatin1(U("用户#口令").toUtf8().toBase64())
                                << QStringList{U("用户"), U("口令")} << U("用户#******");
}

void TestAccountPanel::linkDecoding()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, items);
    QFETCH(QString, logged);
    // Decode and MaskedText are static, so this case needs no panel and no server.
    const QStringList decoded = LinkArgument::Decode(argument);
    QCOMPARE(decoded, items);
    QCOMPARE(LinkArgument::MaskedText(decoded), logged);
}

// ------------------------------------------------------------------------------ the profile

void TestAccountPanel::profileByState_data()
{
    // From the record's state, company flag and product count come the notice page, the two
    // edition texts, and whether the second text is a link.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("finish");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("ver");
    QTest::addColumn<QString>("ver2");
    QTest::addColumn<bool>("ver2Link");

    // State 1 shows "未激活" with an empty second label. Only state 2 makes the second label the buy
    // link.
    QTest::newRow("1 not activated") << U("1") << true << 12 << U("default.html") << U("未激活") << U("") << false;
    QTest::newRow("2 free") << U("2") << true << 12 << U("buy.html") << U("免费版") << U("【购买正式版】") << true;
    // In state 3 the page is chosen from the company flag and count. Incomplete company gives
    // wansan.html, 0 products createProduct.html, 3 products createFive.html, and 5 products or
    // count -1 default.html.
    QTest::newRow("3 company incomplete") << U("3") << false << 12 << U("wansan.html") << U("正式版") << U("(1970-01-01)")
                                          << false;
    QTest::newRow("3 no products") << U("3") << true << 0 << U("createProduct.html") << U("正式版") << U("(1970-01-01)")
                                   << false;
    QTest::newRow("3 three products") << U("3") << true << 3 << U("createFive.html") << U("正式版") << U("(1970-01-01)")
                                      << false;
    QTest::newRow("3 five products") << U("3") << true << 5 << U("default.html") << U("正式版") << U("(1970-01-01)")
                                     << false;
    QTest::newRow("3 no count") << U("3") << true << -1 << U("default.html") << U("正式版") << U("(1970-01-01)") << false;
    // State 4 expects "正式版" with a trailing blank, and "(过期)" in place of a date.
    QTest::newRow("4 expired") << U("4") << true << 12 << U("xufei.html") << U("正式版 ") << U("(过期)") << false;
    // Other states leave both edition labels as the last state set them ("1").
    QTest::newRow("other state") << U("7") << true << 12 << U("default.html") << U("未激活") << U("") << false;
}

void TestAccountPanel::profileByState()
{
    QFETCH(QString, state);
    QFETCH(bool, finish);
    QFETCH(int, count);
    QFETCH(QString, page);
    QFETCH(QString, ver);
    QFETCH(QString, ver2);
    QFETCH(bool, ver2Link);

    // Signed out: the sign-in page, nothing else changes.
    FPanel->ShowLoginInfo();
    // Signed out, ShowLoginInfo keeps the sign-in page and loads nothing into the notice browser.
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_before);
    QCOMPARE(FHost->B("chrmNotice")->MainFrameUrl(), QStringLiteral("about:blank"));

    // A first pass in state 1 leaves the state-1 texts in both labels, which the "other state" row
    // expects to stay. The notice is then blanked, so the next address is known to come from the
    // row.
    FillRecord(QStringLiteral("1"), true, 12);
    FPanel->ShowLoginInfo();
    FHost->B("chrmNotice")->Load(QStringLiteral("about:blank"));

    FillRecord(state, finish, count);
    FPanel->ShowLoginInfo();
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_after);
    // The notice address is the file URL of report/<page> under the application path, in the form
    // TChromium::ToUrl gives.
    QCOMPARE(FHost->B("chrmNotice")->MainFrameUrl(),
             TChromium::ToUrl(FileFun::GetAppPath() + QStringLiteral("report/") + page).toString());
    QCOMPARE(FPanel->lbl_After_VerV->text(), ver);
    QCOMPARE(FPanel->lbl_After_VerV2->text(), ver2);
    // The hand cursor and a tool tip mark the link, and the arrow cursor with no tool tip marks
    // plain text. Both checks have to agree with ver2Link.
    QCOMPARE(FPanel->lbl_After_VerV2->cursor().shape(), ver2Link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QCOMPARE(FPanel->lbl_After_VerV2->toolTip().isEmpty(), !ver2Link);
    QCOMPARE(FPanel->lblUserName->text(), QStringLiteral("demo"));
    // Count -1 hides all three product labels. isVisibleTo checks them against the panel whatever
    // page pg_login shows.
    QCOMPARE(FPanel->lblProductCount->isVisibleTo(FPanel.get()), count != -1);
    QCOMPARE(FPanel->lblProductCountV->isVisibleTo(FPanel.get()), count != -1);
    QCOMPARE(FPanel->lbl_AddProduct->isVisibleTo(FPanel.get()), count != -1);
    if (count != -1)
        QCOMPARE(FPanel->lblProductCountV->text(), QString::number(count));
    QCOMPARE(FPanel->lbl_After_CompanyV->text(), U("深圳市星河电子有限公司"));

    // The buy link carries customer "10001" from FillRecord. A click must open exactly that one
    // address, and the devserver must answer 200 for it.
    if (ver2Link) {
        // "【购买正式版】" opens the buy page of this customer.
        QVERIFY(FPanel->lbl_After_VerV2->toolTip().contains(FServer.WebBase() + QStringLiteral("/www/buy?")));
        QTest::mouseClick(FPanel->lbl_After_VerV2, Qt::LeftButton);
        QCOMPARE(FHost->opened,
                 QStringList{FServer.WebBase() + QStringLiteral("/www/buy?type=client&customerId=10001")});
        QCOMPARE(DevServerProcess::Get(FHost->opened.first()), 200L);
    } else {
        // When the second label is not a link, a click on it opens nothing.
        QTest::mouseClick(FPanel->lbl_After_VerV2, Qt::LeftButton);
        QVERIFY(FHost->opened.isEmpty());
    }
}

void TestAccountPanel::nameLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shortLayout");
    // The limit is a count of characters, not a width: 11 characters take the short layout and 12
    // the long one. Eleven Chinese characters are short as well.
    QTest::newRow("11 characters") << U("abcdefghijk") << true;
    QTest::newRow("12 characters") << U("abcdefghijkl") << false;
    QTest::newRow("long name") << U("a_very_long_account_name_of_a_customer") << false;
    QTest::newRow("11 Chinese characters") << U("深圳市星河电子有限公司") << true;
}

void TestAccountPanel::nameLayout()
{
    QFETCH(QString, name);
    QFETCH(bool, shortLayout);
    FillRecord(QStringLiteral("3"), true, 12);
    GUserInfo->SetUserName(name);
    FPanel->ShowLoginInfo();
    QCOMPARE(FPanel->lblUserName->text(), name);
    // The short layout uses fixed positions, 53 for the name and 160 for the menu button.
    if (shortLayout) {
        QCOMPARE(FPanel->lblUserName->x(), 53);
        QCOMPARE(FPanel->btn_After_UserInfo->x(), 160);
        return;
    }
    // In the long layout the name starts at x 5 and is at least as wide as its text. The button
    // sits 5 px after the name's end, at most at 250. For example, an end at 120 puts the button
    // at 125, and an end at 260 puts it at 250.
    QCOMPARE(FPanel->lblUserName->x(), 5);
    const int end = FPanel->lblUserName->x() + FPanel->lblUserName->width();
    QVERIFY(FPanel->lblUserName->width() >= FPanel->lblUserName->fontMetrics().horizontalAdvance(name));
    QCOMPARE(FPanel->btn_After_UserInfo->x(), qMin(end + 5, 250));
    // Names over 30 characters reach past 245, so the cap always applies to them.
    if (name.size() > 30) {
        QVERIFY(end > 245);
        QCOMPARE(FPanel->btn_After_UserInfo->x(), 250);
    }
}

void TestAccountPanel::endTime_data()
{
    // The end time is a count of seconds shown as a date in parentheses. Text that is not a
    // number, empty text or a number too large for a date all show nothing.
    QTest::addColumn<QString>("endTime");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << U("0") << U("(1970-01-01)");
    // Only whole days move the date: 86399 seconds still shows the first day, 86400 the next.
    QTest::newRow("one day less a second") << U("86399") << U("(1970-01-01)");
    QTest::newRow("one day") << U("86400") << U("(1970-01-02)");
    QTest::newRow("a date") << U("1767225600") << U("(2026-01-01)");
    QTest::newRow("not a number") << U("2026-01-01") << U("");
    QTest::newRow("empty") << U("") << U("");
    QTest::newRow("far too large") << U("99999999999999999") << U("");
}

void TestAccountPanel::endTime()
{
    QFETCH(QString, endTime);
    QFETCH(QString, shown);
    // In state 3 the first label stays "正式版" whatever the end time is. Company and money are set
    // so the checks below show the rest of the display still updates after a bad end time.
    FillRecord(QStringLiteral("3"), true, 12);
    GUserInfo->SetEndTime(endTime);
    GUserInfo->SetCompany(U("宁波海曙五金工具厂"));
    GUserInfo->SetMoney(12.5);
    FPanel->ShowLoginInfo();
    QCOMPARE(FPanel->lbl_After_VerV->text(), U("正式版"));
    QCOMPARE(FPanel->lbl_After_VerV2->text(), shown);
    // The rest of the display goes on.
    QCOMPARE(FPanel->lbl_After_CompanyV->text(), U("宁波海曙五金工具厂"));
    // The expected text comes from the panel's own MoneyText, so this check stays independent of
    // the locale.
    QCOMPARE(FPanel->lbl_After_MoneyV->text(), TAccountPanel::MoneyText(12.5));
}

void TestAccountPanel::moneyAndAgent()
{
    // Money is shown with two decimals: 1580.5 becomes "1580.50". The freeze money gets its text
    // but its label stays hidden.
    FillRecord(QStringLiteral("2"), true, 12);
    GUserInfo->SetMoney(1580.5);
    GUserInfo->SetFreezeMoney(200);
    GUserInfo->SetCompany(QString());
    FPanel->ShowLoginInfo();
    QCOMPARE(FPanel->lbl_After_MoneyV->text(), QStringLiteral("1580.50"));
    QCOMPARE(FPanel->lbl_After_FreeMoneyV->text(), QStringLiteral("200.00"));
    QVERIFY(!FPanel->lbl_After_FreeMoneyV->isVisibleTo(FPanel.get()));
    // An empty company and an empty agent show link texts with the hand cursor. The unbound agent
    // has no tool tip.
    QCOMPARE(FPanel->lbl_After_CompanyV->text(), U("【完善公司资料】"));
    QCOMPARE(FPanel->lbl_After_CompanyV->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->text(), U("【绑定】"));
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(FPanel->lbl_After_AgentCopmanyV->toolTip().isEmpty());

    // The user's decimal separator, no group separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The default locale is read when ShowLoginInfo formats the money, so it is set just before
    // the call and restored right after. German gives a comma and no group separator.
    FPanel->ShowLoginInfo();
    QLocale::setDefault(QLocale::c());
    QCOMPARE(FPanel->lbl_After_MoneyV->text(), QStringLiteral("1580,50"));

    // The agent with its contact hint, shown as plain text.
    GUserInfo->SetAgentCompany(U("杭州启航网络科技有限公司"));
    // The contact name holds markup on purpose: it must come out as literal text.
    GUserInfo->SetAgentRaletion(QStringLiteral("<b>Wang</b>"));
    GUserInfo->SetAgentMobile(QStringLiteral("13805710001"));
    GUserInfo->SetAgentEmail(QStringLiteral("service@qihang.example"));
    FPanel->ShowLoginInfo();
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->text(), U("杭州启航网络科技有限公司"));
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->cursor().shape(), Qt::ArrowCursor);
    // The hint is kept raw in the "qorHint" property: lines split by '\r' and four trailing
    // blanks. The tool tip is the same text with '\n' line breaks, converted as plain text, so the
    // markup is escaped.
    const QString hint = U("联系人:<b>Wang</b>\r联系电话:13805710001\r联系Email:service@qihang.example    ");
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->property("qorHint").toString(), hint);
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->toolTip(),
             Qt::convertFromPlainText(QString(hint).replace(QLatin1Char('\r'), QLatin1Char('\n')), Qt::WhiteSpacePre));
    QVERIFY(FPanel->lbl_After_AgentCopmanyV->toolTip().contains(QStringLiteral("&lt;b&gt;Wang")));

    // Only "【绑定】" opens the agent dialog.
    QTest::mouseClick(FPanel->lbl_After_AgentCopmanyV, Qt::LeftButton);
    // With an agent bound, the label is no link, so a click asks for no dialog.
    QVERIFY(FHost->dialogs.isEmpty());
}

void TestAccountPanel::productCountPage()
{
    // The file is removed first, so its content must come from this ShowLoginInfo call.
    const QString page = FileFun::GetAppPath() + QStringLiteral("report/createFive.html");
    QFile::remove(page);
    TChromium *notice = FHost->B("chrmNotice");

    // Three products in state 3 lead to createFive.html, written with the count in it.
    FillRecord(QStringLiteral("3"), true, 3);
    FPanel->ShowLoginInfo();
    QCOMPARE(notice->MainFrameUrl(), TChromium::ToUrl(page).toString());
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    // The written page has no UTF-8 byte order mark. The count is put in bold in place of the
    // "<!--替换-->" marker, which no longer appears.
    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    QVERIFY(text.contains(U("目前您才创建<b>3</b>条！").toUtf8()));
    QVERIFY(!text.contains(U("<!--替换-->").toUtf8()));
    // The load must finish here, so the IsLoading check below only sees a load started by the
    // second call.
    QTRY_VERIFY_WITH_TIMEOUT(!notice->IsLoading(), LoadWait);

    // A new count rewrites the file (keeping its permissions) but leaves the
    // browser alone: it shows a page of that name already.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Group read permission is added before the rewrite. The check at the end shows the rewrite
    // keeps these bits rather than setting new ones.
    GUserInfo->SetProductCount(4);
    FPanel->ShowLoginInfo();
    // The browser already shows a page of that name, so the new count rewrites the file without
    // loading it again.
    QVERIFY(!notice->IsLoading());
    QCOMPARE(notice->MainFrameUrl(), TChromium::ToUrl(page).toString());
    QVERIFY(f.open(QIODevice::ReadOnly));
    text = f.readAll();
    f.close();
    QVERIFY(text.contains(U("目前您才创建<b>4</b>条！").toUtf8()));
    // Among the four bits checked, owner read and write and group read stay set, and other read
    // stays unset.
    QCOMPARE(f.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// ------------------------------------------------------------------------------ dialogs and links

void TestAccountPanel::accountMenu()
{
    // The menu's items; what the dialogs opened from the menu and the column
    // lead to is tested in the real window (tst_accountwindow).
    const QList<QAction *> items = FPanel->pm_After_UserInfo->actions();
    // Four actions, with the separator third.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), U("刷新信息"));
    QCOMPARE(items[1]->text(), U("修改密码"));
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3]->text(), U("注销"));
    // "刷新信息" has the profile refresh (the panel's own) ask the service now
    // rather than after its period.
    TTestHost host;
    // A second panel on its own host, so FPanel is left untouched. A one-hour period means only
    // the menu's trigger can make the request show within the wait.
    auto panel = std::make_unique<TAccountPanel>(&host.browsers);
    panel->StartProfileRefresh(3600 * 1000);
    FillRecord(QStringLiteral("3"), true, 12);
    // Any request the server counts after this point came from the trigger.
    const int before = FServer.RequestCount();
    panel->N_RefreshLoginInfo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount() > before, SignInWait);
    // Resetting the panel here makes it join its refresh before host goes out of scope.
    panel.reset(); // joins the refresh
}

void TestAccountPanel::profileLinks()
{
    FillRecord(QStringLiteral("3"), true, 12);
    FPanel->ShowLoginInfo();
    // Each label leads to its page in chrmPublish. The panel asks the window for InitBtn, then
    // page 2.
    const struct {
        QLabel *label;
        const char *page;
    } links[] = {{FPanel->lbl_After_CompanyV, "/shop/company-info.html"},
                 {FPanel->lblProductCountV, "/shop/product-index.html"},
                 {FPanel->lbl_AddProduct, "/shop/product-upload.html"}};
    for (const auto &l : links) {
        FHost->calls.clear();
        // The calls and the page are reset before each click, so the sequence compared belongs to
        // this label alone.
        FHost->SetPage(0);
        QTest::mouseClick(l.label, Qt::LeftButton);
        QCOMPARE(FHost->calls, (QStringList{QStringLiteral("InitBtn"), QStringLiteral("SelectPage(2)")}));
        QCOMPARE(FHost->B("chrmPublish")->MainFrameUrl(), Web(l.page));
    }
    // The count label's tool tip is plain text converted with its white space kept.
    QCOMPARE(FPanel->lblProductCountV->toolTip(), Qt::convertFromPlainText(U("点击查看产品列表"), Qt::WhiteSpacePre));

    // "【充值】": the signed recharge address, fetched without holding up the window.
    GUserInfo->SetCID(QStringLiteral("10001"));
    // The recharge click starts one job and returns. The signed address is opened later through
    // the URL handler, and it must start with the customer id followed by '&'.
    QTest::mouseClick(FPanel->lblCharge, Qt::LeftButton);
    QCOMPARE(FPanel->JobsRunning(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(FHost->opened.size(), 1, SignInWait);
    QVERIFY2(FHost->opened.first().startsWith(FServer.RechargeBase() + QStringLiteral("/recharge?customerId=10001&")),
             qPrintable(FHost->opened.first()));
    QCOMPARE(DevServerProcess::Get(FHost->opened.first()), 200L);

    // BuyProduct.
    FHost->opened.clear();
    // BuyProduct opens its address at once, with no job, so no wait is needed.
    FPanel->BuyProduct();
    QCOMPARE(FHost->opened, QStringList{FServer.WebBase() + QStringLiteral("/www/buy?type=client&customerId=10001")});
}

// ------------------------------------------------------------------------------ sign-in and tickets

void TestAccountPanel::autoSignInAndTicketsOnce()
{
    // Auto-login is switched off right after the start, because the start has already read it.
    GConfig->SetAutoLogin(true);
    GConfig->SetUserName(QStringLiteral("demo"));
    GConfig->SetPwd(QStringLiteral("demo1234"));
    FPanel->StartAutoSignIn();
    GConfig->SetAutoLogin(false);
    // The animation while the sign-in runs.
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_Aminate);
    // While the sign-in runs, the panel shows its animation page with the running head/one.gif
    // movie.
    QVERIFY(FPanel->img_Login->movie());
    QCOMPARE(FPanel->img_Login->movie()->state(), QMovie::Running);
    QVERIFY(FPanel->img_Login->movie()->fileName().endsWith(QStringLiteral("head/one.gif")));
    // A second start while one runs starts nothing.
    FPanel->StartAutoSignIn();
    // The second StartAutoSignIn above must not start a parallel sign-in. Only one run is waited
    // for here.
    QTRY_VERIFY_WITH_TIMEOUT(!FPanel->SignInRunning(), SignInWait);

    // The devserver's "demo" account is customer "10001" with 12 products. A clean sign-in records
    // no message and marks the tickets active.
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_after);
    QCOMPARE(FPanel->lblUserName->text(), QStringLiteral("demo"));
    QCOMPARE(FPanel->lblProductCountV->text(), QStringLiteral("12"));
    QVERIFY(FHost->messages.isEmpty());
    QVERIFY(GUserInfo->IsActiveTicketed());

    // The entry addresses with their tickets: the web applications sign the account in.
    const struct {
        // For each entry: the browser, the web application named in Sessions, and the start of its
        // entry address with the ticket.
        const char *browser, *app, *prefix;
    } entries[] = {{"chrmWebSite", "shop", "/shop/?ticket="},
                   {"chrmPublish", "tg", "/tg/?ticket="},
                   {"chrmCheck", "bb", "/bb/?ticket="},
                   {"chrm_AQ_Result", "hr", "/hr/User/?ticket="}};
    // Each ticketed browser points at its entry address, and the server shows a "demo" session
    // once the page has been used. chrm_Service gets no entry page.
    for (const auto &e : entries) {
        QVERIFY2(FHost->map[QLatin1String(e.browser)]->MainFrameUrl().startsWith(Web(e.prefix)), e.browser);
        QTRY_VERIFY_WITH_TIMEOUT(Sessions(QLatin1String(e.app)).contains(QStringLiteral("demo")), LoadWait);
    }
    QCOMPARE(FHost->B("chrm_Service")->MainFrameUrl(), QStringLiteral("about:blank"));

    // Once per sign-in.
    FHost->B("chrmWebSite")->Load(QStringLiteral("about:blank"));
    // The tickets are already active, so a second ActiveTicket loads nothing into the blanked
    // browser.
    FPanel->ActiveTicket();
    QCOMPARE(FHost->B("chrmWebSite")->MainFrameUrl(), QStringLiteral("about:blank"));
    // A sign-in already there: the remembered sign-in does not run again.
    GConfig->SetAutoLogin(true);
    // A customer id is already set, so the remembered sign-in does not start.
    FPanel->StartAutoSignIn();
    GConfig->SetAutoLogin(false);
    QVERIFY(!FPanel->SignInRunning());
}

void TestAccountPanel::signInFailure()
{
    // The argument has the form of a digest, but the server refuses it. The panel goes back to the
    // sign-in page with the message "登录失败！" and no customer id.
    const QString argument =
        QStringLiteral("kavo:") + QString::fromLatin1(QByteArray("demo#0123456789abcdef0123456789abcdef").toBase64());
    // StartLinkSignIn returns true when it starts a sign-in.
    QVERIFY(FPanel->StartLinkSignIn(argument));
    QTRY_VERIFY_WITH_TIMEOUT(!FPanel->SignInRunning(), SignInWait);
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_before);
    QCOMPARE(FHost->messages, QStringList{U("登录失败！")});
    QVERIFY(GUserInfo->CID().isEmpty());
}

void TestAccountPanel::linkSignIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("signsIn");
    // A link carries the lower-case MD5 hex of the password. Rows with one item give no password,
    // so no sign-in starts.
    const QString digest = Md5Lower(QStringLiteral("demo1234"));
    QTest::newRow("two items") << QStringLiteral("demo#") + digest << true;
    QTest::newRow("three items") << QStringLiteral("demo#") + digest + QStringLiteral("#extra") << true;
    QTest::newRow("blank-separated") << QStringLiteral("demo ") + digest << true;
    QTest::newRow("one item") << QStringLiteral("demo") << false;
}

void TestAccountPanel::linkSignIn()
{
    QFETCH(QString, text);
    QFETCH(bool, signsIn);
    const QString argument = QStringLiteral("kavo:") + QString::fromLatin1(text.toUtf8().toBase64());
    // Today's event log file: the log folder, the date as yyyyMMdd, then ".LOG1".
    const QString log = EventLog::Folder() + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
        QStringLiteral(".LOG1");

    // The argument the client was started with, used by the automatic sign-in once.
    const qsizetype before = EventLog::ReadFile(log).size();
    // The stored argument is used by StartAutoSignIn even though auto-login is off in the
    // settings.
    FPanel->SetLinkArgument(argument);
    FPanel->StartAutoSignIn();
    // Right after the start call, SignInRunning tells whether a sign-in started at all.
    QCOMPARE(FPanel->SignInRunning(), signsIn);
    QTRY_VERIFY_WITH_TIMEOUT(!FPanel->SignInRunning(), SignInWait);
    QCOMPARE(GUserInfo->CID().isEmpty(), !signsIn);
    QCOMPARE(FPanel->pg_login->currentWidget(), signsIn ? FPanel->rs_after : FPanel->rs_before);

    // The decoded list is logged with the password masked (among the lines of this
    // sign-in: its workers may log after it).
    const QStringList lines = EventLog::ReadFile(log);
    // The masked text is searched only among lines added after the start. The digest must appear
    // in no line of the whole file.
    QVERIFY(lines.size() > before);
    const QString masked = LinkArgument::MaskedText(LinkArgument::Decode(argument));
    QVERIFY2(std::any_of(lines.begin() + before, lines.end(), [&](const QString &l) { return l.contains(masked); }),
             qPrintable(lines.mid(before).join(QLatin1Char('\n'))));
    for (const QString &line : lines)
        QVERIFY(!line.contains(Md5Lower(QStringLiteral("demo1234"))));

    if (signsIn) {
        // Signed in: a link handed over later starts nothing.
        QVERIFY(!FPanel->StartLinkSignIn(argument));
        // Signing out leaves the record empty for the next check and the next case.
        FPanel->N_LogoutClick();
    }
    // The argument counted once: the next automatic sign-in has none.
    FPanel->StartAutoSignIn();
    // The argument is used once. Signed out, a second automatic start finds no argument and no
    // auto-login.
    QVERIFY(!FPanel->SignInRunning());
}

void TestAccountPanel::linkOfAnotherAccountAtStart_data()
{
    // yes is the answer to the question, and cid is the account expected afterwards: the link's
    // "growing" (10006) or the remembered "demo" (10001).
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("cid");
    QTest::newRow("switch to the link's account") << true << QStringLiteral("10006");
    QTest::newRow("keep the remembered account") << false << QStringLiteral("10001");
}

void TestAccountPanel::linkOfAnotherAccountAtStart()
{
    // A web page opened a link of another account than the remembered one,
    // which would sign in automatically: the user decides.
    QFETCH(bool, yes);
    QFETCH(QString, cid);
    GConfig->SetAutoLogin(true);
    GConfig->SetUserName(QStringLiteral("demo"));
    GConfig->SetPwd(QStringLiteral("demo1234"));
    // Turns auto-login off when the case ends, even when a failed check returns early.
    const auto restore = qScopeGuard([] { GConfig->SetAutoLogin(false); });
    const QString argument = QStringLiteral("kavo:")
        + QString::fromLatin1((QStringLiteral("growing#") + Md5Lower(QStringLiteral("demo1234"))).toUtf8().toBase64());
    // The link names "growing" while the remembered account is "demo", so the panel asks before
    // signing in.
    FPanel->SetLinkArgument(argument);
    FPanel->StartAutoSignIn();
    // The question is open without blocking: the call returns while the box is visible, so it can
    // be found among the panel's children.
    QList<QMessageBox *> questions = TTestHost::Questions(FPanel.get());
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first()->text(), U("是否切换到账号 growing？"));
    // Until the answer, neither account is signed in.
    QVERIFY(!FPanel->SignInRunning()); // nothing before the answer
    // Another link meanwhile asks nothing more and starts nothing.
    QVERIFY(!FPanel->StartLinkSignIn(argument));
    QCOMPARE(TTestHost::Questions(FPanel.get()).size(), 1);
    // The click starts the chosen sign-in, which runs to its end.
    TTestHost::Answer(questions.first(), yes);
    QTRY_VERIFY_WITH_TIMEOUT(!FPanel->SignInRunning(), SignInWait);
    QCOMPARE(GUserInfo->CID(), cid);
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_after);
    // Signs out, so the next row starts from no account.
    FPanel->N_LogoutClick();
}

void TestAccountPanel::reloadTicketByPage_data()
{
    // Each row gives the main page index, the browsers renewed for it and their entry prefixes.
    // Page 2 renews two browsers, and page 5 none.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("browsers");
    QTest::addColumn<QStringList>("prefixes");
    QTest::newRow("check") << 1 << L({"chrmCheck"}) << L({"/bb/?ticket="});
    QTest::newRow("publish") << 2 << L({"chrmPublish", "chrmWebSite"})
                             << L({"/tg/?ticket=", "/shop/?ticket="});
    QTest::newRow("website") << 3 << L({"chrmWebSite"}) << L({"/shop/?ticket="});
    QTest::newRow("service") << 4 << L({"chrm_Service"}) << L({"/hr/User/?ticket="});
    QTest::newRow("security") << 5 << QStringList{} << QStringList{};
}

void TestAccountPanel::reloadTicketByPage()
{
    QFETCH(int, page);
    QFETCH(QStringList, browsers);
    QFETCH(QStringList, prefixes);
    // After the sign-in, every browser is blanked, so a ticket address can only come from the
    // renewal.
    SignIn();
    for (TChromium *c : std::as_const(FHost->map))
        c->Load(QStringLiteral("about:blank"));
    const QString tgt = GUserInfo->TGTicket();
    const QString oldSp = GUserInfo->SPTicket();
    QVERIFY(!tgt.isEmpty());

    // The ticket service answers slowly: the window goes on meanwhile.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/sso/v1/tickets/*")).Method(QStringLiteral("POST")).Delay(1500)));
    // The delayed ticket requests keep the renewal busy, so the checks below see it running while
    // the browsers are still blank.
    FHost->SetPage(page);
    // ReloadTicket returns at once and runs one job, or none on a page without ticketed browsers.
    FPanel->ReloadTicket();
    QCOMPARE(FPanel->JobsRunning(), browsers.isEmpty() ? 0 : 1);
    for (const QString &b : browsers)
        QCOMPARE(FHost->map[b]->MainFrameUrl(), QStringLiteral("about:blank"));
    QTRY_COMPARE_WITH_TIMEOUT(FPanel->JobsRunning(), 0, SignInWait);
    // Reset removes the fault, so later requests answer without the delay.
    QVERIFY(FServer.Reset());

    // Each renewed browser shows its prefix followed by a ticket that is not empty.
    for (int i = 0; i < browsers.size(); ++i) {
        const QString url = FHost->map[browsers[i]]->MainFrameUrl();
        QVERIFY2(url.startsWith(Web(prefixes[i].toLatin1().constData())), qPrintable(url));
        QVERIFY2(url.size() > Web(prefixes[i].toLatin1().constData()).size(), "a ticket in the address");
    }
    // The ticket-granting ticket is kept. Pages 2 and 3 also get a new shop ticket, and on page 3
    // the shop signs "demo" in again.
    QCOMPARE(GUserInfo->TGTicket(), tgt);
    if (page == 2 || page == 3)
        QVERIFY(GUserInfo->SPTicket() != oldSp);
    if (page == 3)
        QTRY_VERIFY_WITH_TIMEOUT(Sessions(QStringLiteral("shop")).contains(QStringLiteral("demo")), LoadWait);
    // Signs out, so the next row signs in again from nothing.
    FPanel->N_LogoutClick();
}

void TestAccountPanel::reloadTicketNewTicketGrantingTicket()
{
    SignIn();
    // An unknown ticket-granting ticket: the service ticket comes back empty,
    // the page loads with it and a new ticket-granting ticket is kept.
    GUserInfo->SetTGTicket(QStringLiteral("TGT-unknown"));
    // Page 1 renews chrmCheck alone.
    FHost->SetPage(1);
    FPanel->ReloadTicket();
    QTRY_COMPARE_WITH_TIMEOUT(FPanel->JobsRunning(), 0, SignInWait);
    // The address ends in "ticket=" with nothing after it, and a new "TGT-" ticket replaces the
    // unknown one.
    QCOMPARE(FHost->B("chrmCheck")->MainFrameUrl(), Web("/bb/?ticket="));
    QVERIFY(GUserInfo->BBWS_Ticket().isEmpty());
    const QString tgt = GUserInfo->TGTicket();
    QVERIFY(tgt.startsWith(QStringLiteral("TGT-")) && tgt != QStringLiteral("TGT-unknown"));
    // The next renewal uses it.
    FPanel->ReloadTicket();
    // With the new ticket-granting ticket, the second renewal gets a service ticket starting with
    // "ST".
    QTRY_COMPARE_WITH_TIMEOUT(FPanel->JobsRunning(), 0, SignInWait);
    QVERIFY(!GUserInfo->BBWS_Ticket().isEmpty());
    QVERIFY(FHost->B("chrmCheck")->MainFrameUrl().startsWith(Web("/bb/?ticket=ST")));

    // Signed out while a renewal runs: its tickets reach nothing.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/sso/v1/tickets/*")).Method(QStringLiteral("POST")).Delay(1500)));
    // The renewal is still held by the delay when the sign-out runs. Afterwards chrmCheck shows
    // the sign-out address and the ticket stays empty.
    FPanel->ReloadTicket();
    FPanel->N_LogoutClick();
    QTRY_COMPARE_WITH_TIMEOUT(FPanel->JobsRunning(), 0, SignInWait);
    QVERIFY(FServer.Reset());
    QVERIFY(GUserInfo->BBWS_Ticket().isEmpty());
    QCOMPARE(FHost->B("chrmCheck")->MainFrameUrl(), Web("/bb/index.php?m=Public&a=logout"));
}

// The profile shown follows the session record with nobody telling the
// panel: the profile refresh against the service puts back what was changed,
// a change made on a worker shows, and a sign-out made elsewhere shows the
// sign-in button; the sign-in's animation is stopped once it is hidden.
void TestAccountPanel::profileFollowsTheRecord()
{
    // The sign-in leaves the profile page with the animation stopped.
    SignIn();
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_after);
    // The check only applies when a movie is set.
    if (QMovie *movie = FPanel->img_Login->movie())
        QCOMPARE(movie->state(), QMovie::NotRunning);
    QTRY_COMPARE(FPanel->lbl_After_CompanyV->text(), U("深圳市星河电子有限公司"));

    // The record is changed on another thread, and the join ends before the checks. The labels
    // follow without a ShowLoginInfo call.
    std::thread([] {
        GUserInfo->SetCompany(U("旧公司"));
        GUserInfo->SetMoney(99.5);
    }).join();
    QTRY_COMPARE(FPanel->lbl_After_CompanyV->text(), U("旧公司"));
    QCOMPARE(FPanel->lbl_After_MoneyV->text(), QStringLiteral("99.50"));

    // A profile refresh with a one-hour period. The wait expects the server's values back well
    // before that period ends.
    TTimeThread refresh;
    refresh.SetUserInfo(GUserInfo);
    refresh.SetPeriod(60 * 60000);
    refresh.Resume();
    QTRY_COMPARE_WITH_TIMEOUT(FPanel->lbl_After_CompanyV->text(), U("深圳市星河电子有限公司"), SignInWait);
    QTRY_COMPARE(FPanel->lbl_After_MoneyV->text(), QStringLiteral("1380.50"));
    // StopAndWait(-1) ends the thread before the object leaves scope.
    QVERIFY(refresh.StopAndWait(-1));

    // Clearing the record alone brings back the sign-in page.
    GUserInfo->Clear();
    QTRY_COMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_before);
}

void TestAccountPanel::signOut()
{
    SignIn();
    QTRY_VERIFY_WITH_TIMEOUT(Sessions(QStringLiteral("shop")).contains(QStringLiteral("demo")), LoadWait);
    // The pages must finish loading before the sessions are counted, or a session could still be
    // on its way.
    for (const char *b : {"chrmCheck", "chrmPublish", "chrmWebSite"})
        QTRY_VERIFY_WITH_TIMEOUT(!FHost->map[QLatin1String(b)]->IsLoading(), LoadWait);
    // Sessions of this sign-in (earlier ones may stay open on the server
    // when their page was left before it arrived).
    QMap<QString, int> open;
    // The counts are per application, because earlier sign-ins may have left "demo" sessions open.
    // Only a drop of one is checked.
    for (const char *app : {"shop", "tg", "bb"}) {
        open[QLatin1String(app)] = int(Sessions(QLatin1String(app)).count(QStringLiteral("demo")));
        QVERIFY2(open[QLatin1String(app)] > 0, app);
    }
    const QString tgt = GUserInfo->TGTicket();
    const QString agent = FPanel->lbl_After_AgentCopmanyV->text();
    QCOMPARE(agent, U("杭州启航网络科技有限公司"));
    // Page 3 is chosen so the check below can show the sign-out leaves the shown page alone.
    FHost->SetPage(3);
    FHost->calls.clear();
    // The server is reset before the sign-out, so the DELETE counted below can only come from it.
    QVERIFY(FServer.Reset());

    // The call returns with the local state already cleared, as the next checks show.
    FPanel->N_LogoutClick();
    // The local state goes first; the window's browsers are blanked, then the
    // sign-out addresses of the settings load.
    QVERIFY(GUserInfo->CID().isEmpty());
    QVERIFY(GUserInfo->TGTicket().isEmpty());
    QCOMPARE(GUserInfo->ProductCount(), -1);
    QVERIFY(!GUserInfo->IsActiveTicketed());
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_before);
    // One GoHome(-1), sent after the customer id was gone.
    QCOMPARE(FHost->calls, QStringList{QStringLiteral("GoHome(-1) signedIn=0")});
    QCOMPARE(FHost->Page(), 3);
    // After the host blanked the browsers, the panel loads the three sign-out addresses. The
    // service and notice browsers stay blank.
    QCOMPARE(FHost->B("chrmWebSite")->MainFrameUrl(), Web("/shop/Public-casLoginOut.html"));
    QCOMPARE(FHost->B("chrmPublish")->MainFrameUrl(), Web("/tg/index.php?m=Public&a=logout"));
    QCOMPARE(FHost->B("chrmCheck")->MainFrameUrl(), Web("/bb/index.php?m=Public&a=logout"));
    QCOMPARE(FHost->B("chrm_Service")->MainFrameUrl(), QStringLiteral("about:blank"));
    QCOMPARE(FHost->B("chrmNotice")->MainFrameUrl(), QStringLiteral("about:blank"));

    // The single sign-on service ends the ticket-granting ticket.
    const QString path = QStringLiteral("/sso/v1/tickets/") + tgt;
    // One DELETE ends the ticket-granting ticket. Asking it for a service ticket afterwards gets
    // 404.
    QTRY_COMPARE_WITH_TIMEOUT(FServer.Requests(path).Count(QStringLiteral("DELETE")), 1, LoadWait);
    QCOMPARE(DevServerProcess::Post(FServer.WebBase() + path, {{QStringLiteral("service"), Web("/shop")}}), 404L);
    // The web applications end their sessions.
    for (const char *app : {"shop", "tg", "bb"})
        QTRY_COMPARE_WITH_TIMEOUT(int(Sessions(QLatin1String(app)).count(QStringLiteral("demo"))),
                                  open[QLatin1String(app)] - 1, LoadWait);

    // The panel after sign-out: the last agent stays until the next sign-in.
    QCOMPARE(FPanel->lbl_After_AgentCopmanyV->text(), agent);
    // Signed out, ShowLoginInfo keeps the sign-in page.
    FPanel->ShowLoginInfo();
    QCOMPARE(FPanel->pg_login->currentWidget(), FPanel->rs_before);
    // Renewing tickets signed out does nothing.
    FHost->SetPage(1);
    // Signed out, ReloadTicket starts no job.
    FPanel->ReloadTicket();
    QCOMPARE(FPanel->JobsRunning(), 0);
}

void TestAccountPanel::destroyedWhileJobsRun()
{
    // Live thread count before this case, so the panel's detached jobs can be seen to end.
    const int before = TBaseThread::LiveCount();
    TTestHost host;
    auto panel = std::make_unique<TAccountPanel>(&host.browsers);
    host.Connect(panel.get());
    FillRecord(QStringLiteral("3"), true, 12);
    GUserInfo->SetTGTicket(QStringLiteral("TGT-unknown"));
    // Every ticket request is held for one second, so both jobs are still running when the panel
    // goes.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/sso/v1/tickets/*")).Always().Delay(1000)));
    host.SetPage(1);
    panel->ReloadTicket();
    panel->N_LogoutClick();
    // Two jobs: the renewal and the sign-out request.
    QCOMPARE(panel->JobsRunning(), 2);
    // The renewal and the sign-out request are detached: they end on their own
    // and reach nothing.
    panel.reset();
    // The thread count goes back to its earlier value, so both jobs ended with the panel gone.
    QTRY_COMPARE_WITH_TIMEOUT(TBaseThread::LiveCount(), before, SignInWait);
    QVERIFY(FServer.Reset());
    // The late renewal changed neither the browser nor the ticket.
    QCOMPARE(host.B("chrmCheck")->MainFrameUrl(), Web("/bb/index.php?m=Public&a=logout"));
    QVERIFY(GUserInfo->BBWS_Ticket().isEmpty());
}

void TestAccountPanel::screenshots()
{
    // Saves a grab of the panel as accountpanel-<name>.png in the screenshots folder.
    const auto shot = [this](const char *name) {
        QVERIFY(FPanel->grab().save(FShots + QStringLiteral("/accountpanel-%1.png").arg(QLatin1String(name))));
    };
    shot("signed-out");
    // The animation page is shown directly, without any sign-in running.
    FPanel->pg_login->setCurrentWidget(FPanel->rs_Aminate);
    shot("signing-in");
    FillRecord(QStringLiteral("3"), true, 3);
    GUserInfo->SetMoney(1580.5);
    GUserInfo->SetEndTime(QStringLiteral("1798761600"));
    GUserInfo->SetAgentCompany(U("杭州启航网络科技有限公司"));
    FPanel->ShowLoginInfo();
    shot("full-edition");
    // The free edition with no count, a long name and empty company and agent shows the long
    // layout and the link texts.
    FillRecord(QStringLiteral("2"), false, -1);
    GUserInfo->SetUserName(QStringLiteral("a_very_long_account_name"));
    GUserInfo->SetCompany(QString());
    GUserInfo->SetAgentCompany(QString());
    FPanel->ShowLoginInfo();
    shot("free-edition");
}

// QTEST_MAIN makes the application that the windows and the xcb check in initTestCase need.
QTEST_MAIN(TestAccountPanel)
#include "tst_accountpanel.moc"
