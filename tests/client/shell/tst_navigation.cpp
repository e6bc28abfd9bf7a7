// SPDX-License-Identifier: GPL-2.0-or-later
// The navigation table on real buttons, pages and browsers: placeholders while
// signed out, home addresses loaded only when the browser is elsewhere, the
// buttons' selected looks, GoHome and the active browser; each browser's engine
// page made only when something needs it. The pages are local files, so the
// browsers need no server.

#include "client/shell/Navigation.h"

#include "client/browser/Chromium.h"
#include "client/shell/PNGButton.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QFile>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Timeout in milliseconds for every WaitIdle in this file.
constexpr int LoadWait = 30000; // the first load starts the browser engine

// These values are both the rows of the navigation table and the stack indices: initTestCase adds
// the pages in this order, so for example Check is button 1 and stack page 1.
enum { Welcome, Check, Tool, Secure };

} // namespace

// One navigation, window and set of browsers is shared by all test functions, and Qt runs them in
// the order declared here. Each test therefore starts from where the one before left the browsers
// and buttons; only the signed-in flag is reset.
class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void placeholderWhileSignedOut();
    void homeOnlyWhenAway();
    void selectedLooks();
    void goHome();
    void pageMadeAtFirstNeed_data();
    void pageMadeAtFirstNeed();

private:
    // Absolute path of a page written into the temporary directory.
    QString Page(const char *name) const { return FDir.path() + QLatin1Char('/') + QLatin1String(name); }
    // Runs the path through TChromium::ToUrl, so the string has the form WaitIdle compares against
    // MainFrameUrl().
    QString Url(const char *name) const { return TChromium::ToUrl(Page(name)).toString(); }
    // Needs both conditions: the URL alone can already match while a load is still running, and
    // "not loading" alone can hold before a newly requested load has begun.
    void WaitIdle(TChromium *c, const QString &url)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!c->IsLoading() && c->MainFrameUrl() == url, LoadWait);
    }

    QTemporaryDir FDir;
    // Read through the lambda given to TNavigation on every query, so flipping it changes what the
    // next Click does.
    bool FSignedIn = false;
    // Owns the buttons, the stack with its pages, and the browsers placed in them; FNav holds
    // pointers into it, so cleanupTestCase resets FNav first.
    std::unique_ptr<QWidget> FWindow;
    QStackedWidget *FStack = nullptr;
    TPNGButton *FButtons[4] = {};
    // FOther sits in no page; the navigation reaches it only through SetAlsoBlanked.
    TChromium *FCheck = nullptr, *FTool = nullptr, *FOther = nullptr;
    std::unique_ptr<TNavigation> FNav;
};

void TestNavigation::initTestCase()
{
    // Each body holds its own file name, so the five pages differ.
    for (const char *name : {"home.html", "away.html", "placeholder.html", "tool.html", "other.html"}) {
        QFile f(Page(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html><html><body>");
        f.write(name);
        f.write("</body></html>");
    }
    FWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(FWindow.get());
    FStack = new QStackedWidget;
    layout->addWidget(FStack);
    const char *titles[] = {"欢迎页", "商务检测", "商务工具", "商务安全"};
    QList<TNavigation::TPage> table;
    // Builds four rows; page i is added to the stack at index i, matching the enum.
    for (int i = 0; i < 4; ++i) {
        FButtons[i] = new TPNGButton(FWindow.get());
        auto *page = new QWidget;
        // selectedLooks expects this title as the button's tool tip.
        page->setWindowTitle(QString::fromUtf8(titles[i]));
        page->setLayout(new QVBoxLayout);
        FStack->addWidget(page);
        TNavigation::TPage p;
        p.button = FButtons[i];
        p.page = page;
        table << p;
    }
    // FCheck and FTool are reparented into their pages' layouts; FOther is a child of the window
    // only.
    FCheck = new TChromium;
    FStack->widget(Check)->layout()->addWidget(FCheck);
    FTool = new TChromium;
    FStack->widget(Tool)->layout()->addWidget(FTool);
    FOther = new TChromium(FWindow.get());
    // selectedLooks expects button files named nav_<picture>.png, nav_<picture>_hover.png and
    // nav_<picture>_click.png.
    table[Welcome].picture = QStringLiteral("sy");
    // A row with this flag disables its button while it is selected, as Welcome and Secure show in
    // selectedLooks.
    table[Welcome].disablesItself = true;
    table[Check].browser = FCheck;
    // The home address is a function, so it is evaluated at each use rather than fixed here.
    table[Check].home = [this] { return Url("home.html"); };
    // A file path, not a URL; signed out, clicking Check loads this page instead of home.
    table[Check].placeholder = Page("placeholder.html");
    table[Check].picture = QStringLiteral("bb");
    table[Check].reloadsAllPictures = true;
    // Only Check is marked, so GetActiveChrm() returns FCheck while Check is shown and null on
    // Tool; GoHome(-1) blanks FCheck but leaves FTool.
    table[Check].activeBrowser = true;
    table[Tool].browser = FTool;
    table[Tool].home = [this] { return Url("tool.html"); };
    table[Tool].picture = QStringLiteral("rj");
    table[Tool].showBeforeLoad = true;
    table[Secure].picture = QStringLiteral("aq");
    table[Secure].disablesItself = true;
    // The third argument is the signed-in query, backed by FSignedIn.
    FNav = std::make_unique<TNavigation>(FStack, table, [this] { return FSignedIn; });
    FNav->SetAlsoBlanked({FOther});
    FNav->LoadPictures();
    FWindow->resize(600, 400);
    FWindow->show();
    // Waits until the window is on screen before any test clicks or loads.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TestNavigation::cleanupTestCase()
{
    // The navigation goes before the window it points into, and the shared profile is freed only
    // after the window, and with it every browser, is gone.
    FNav.reset();
    FWindow.reset();
    TChromium::FreeSharedProfile();
}

void TestNavigation::init()
{
    // Every test starts signed out; homeOnlyWhenAway signs in itself.
    FSignedIn = false;
}

void TestNavigation::placeholderWhileSignedOut()
{
    // Puts FCheck at home first, so the signed-out click must visibly replace home with the
    // placeholder.
    FCheck->Load(Url("home.html"));
    WaitIdle(FCheck, Url("home.html"));
    FNav->Click(Check);
    // The page switch is immediate; the load is waited for afterwards.
    QCOMPARE(FStack->currentIndex(), int(Check));
    WaitIdle(FCheck, Url("placeholder.html"));
    // A page without a placeholder loads its home signed out too.
    FNav->Click(Tool);
    QCOMPARE(FStack->currentIndex(), int(Tool));
    // Tool has no placeholder, so its home loads although nobody is signed in.
    WaitIdle(FTool, Url("tool.html"));
}

void TestNavigation::homeOnlyWhenAway()
{
    // FCheck still shows the placeholder from the previous test, so this first click must load
    // home.
    FSignedIn = true;
    FNav->Click(Check);
    WaitIdle(FCheck, Url("home.html"));
    // The spy starts after the first home load, so it counts 2: one for the away page and one for
    // the click that returns home; the click at home adds none.
    QSignalSpy starts(FCheck, &TChromium::LoadStart);
    FNav->Click(Check); // exactly there: nothing is loaded
    QVERIFY(!FCheck->IsLoading());
    FCheck->Load(Url("away.html")); // a link inside the page
    WaitIdle(FCheck, Url("away.html"));
    FNav->Click(Check);
    WaitIdle(FCheck, Url("home.html"));
    QCOMPARE(starts.count(), 2);
}

void TestNavigation::selectedLooks()
{
    // Only file name endings are compared, since the directory part of the picture paths is not
    // fixed here.
    auto ends = [](const QString &file, const char *name) { return file.endsWith(QLatin1String(name)); };
    FNav->Click(Check);
    QCOMPARE(FButtons[Check]->Tag(), 1);
    QVERIFY(ends(FButtons[Check]->NormalFile(), "nav_bb_click.png"));
    QVERIFY(ends(FButtons[Check]->OverFile(), "nav_bb_hover.png"));
    QVERIFY(FButtons[Check]->isEnabled());
    QCOMPARE(FButtons[Check]->toolTip(), QStringLiteral("商务检测"));

    FNav->Click(Secure);
    QVERIFY(!FButtons[Secure]->isEnabled());
    QVERIFY(ends(FButtons[Secure]->CurrentFile(), "nav_aq_click.png"));
    // Choosing Secure puts Check's button back on its unselected picture.
    QVERIFY(ends(FButtons[Check]->NormalFile(), "nav_bb.png")); // back to unselected
    QCOMPARE(FButtons[Check]->Tag(), 1);                         // the mark stays
    // Secure has no browser, so there is no active browser.
    QVERIFY(!FNav->GetActiveChrm());

    FNav->Click(Welcome);
    QVERIFY(!FButtons[Welcome]->isEnabled());
    QVERIFY(FButtons[Secure]->isEnabled());
    QCOMPARE(FButtons[Welcome]->Tag(), 0);
    // Selected buttons that disable themselves show their click picture through CurrentFile, so no
    // button's NormalFile holds "_click" here.
    for (TPNGButton *b : FButtons)
        QVERIFY(!b->NormalFile().contains(QLatin1String("_click")));
}

void TestNavigation::goHome()
{
    FNav->Click(Secure);
    FNav->GoHome(0); // a page without an active browser: its button's click
    QCOMPARE(FStack->currentIndex(), int(Secure));
    QVERIFY(!FButtons[Secure]->isEnabled());

    // A page with an active browser loads its home without changing the page,
    // signed out too.
    FCheck->Load(Url("away.html"));
    WaitIdle(FCheck, Url("away.html"));
    // Secure stays on screen while FCheck is sent home; signed out, home still loads, not the
    // placeholder.
    FNav->GoHome(Check);
    QCOMPARE(FStack->currentIndex(), int(Secure));
    WaitIdle(FCheck, Url("home.html"));

    FNav->Click(Check);
    QCOMPARE(FNav->GetActiveChrm(), FCheck);
    FNav->Click(Tool);
    // Tool's row is not marked active, so the shown page has no active browser.
    QVERIFY(!FNav->GetActiveChrm()); // the tool browser is not the active page's browser
    WaitIdle(FTool, Url("tool.html"));
    FOther->Load(Url("other.html"));
    WaitIdle(FOther, Url("other.html"));
    // Blanks FCheck, the active-browser row's browser, and FOther from SetAlsoBlanked, although
    // Tool is on screen; FTool keeps its page.
    FNav->GoHome(-1);
    WaitIdle(FCheck, QStringLiteral("about:blank"));
    WaitIdle(FOther, QStringLiteral("about:blank"));
    QCOMPARE(FTool->MainFrameUrl(), Url("tool.html"));
    // Stays on Tool from the Click above.
    FNav->GoHome(7); // no such page: nothing
    QCOMPARE(FStack->currentIndex(), int(Tool));
}

void TestNavigation::pageMadeAtFirstNeed_data()
{
    // What is done to the check page's browser, whether that makes its engine
    // page, and where the browser is afterwards (empty: nowhere).
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("makesPage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shown and hidden") << QStringLiteral("show") << false << QString();
    QTest::newRow("menu asked for") << QStringLiteral("menu") << false << QString();
    QTest::newRow("drag over it") << QStringLiteral("drag") << false << QString();
    // Signed out, the click loads the placeholder, and doing so makes the page.
    QTest::newRow("click signed out") << QStringLiteral("click") << true << QStringLiteral("placeholder.html");
    QTest::newRow("load while hidden") << QStringLiteral("load") << true << QStringLiteral("home.html");
    QTest::newRow("load while shown") << QStringLiteral("shownLoad") << true << QStringLiteral("home.html");
    QTest::newRow("go home") << QStringLiteral("home") << true << QStringLiteral("home.html");
    // Here both rows with browsers are marked active, so blanking also makes the tool browser's
    // page; the final tool check is skipped for this row.
    QTest::newRow("blank all") << QStringLiteral("blank") << true << QStringLiteral("about:blank");
    // These rows make the page but request no address, so no URL is checked.
    QTest::newRow("reload") << QStringLiteral("reload") << true << QString();
    QTest::newRow("page asked for") << QStringLiteral("page") << true << QString();
}

void TestNavigation::pageMadeAtFirstNeed()
{
    QFETCH(QString, operation);
    QFETCH(bool, makesPage);
    QFETCH(QString, expected);
    // A navigation of its own whose browsers nobody has used yet.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *stack = new QStackedWidget;
    layout->addWidget(stack);
    // Three default rows: row 0 has a page and no browser, and rows 1 and 2 get browsers marked
    // active.
    QList<TNavigation::TPage> table(3);
    TChromium *browsers[3] = {};
    for (int i = 0; i < 3; ++i) {
        table[i].button = new TPNGButton(&window);
        table[i].page = new QWidget;
        table[i].page->setLayout(new QVBoxLayout);
        stack->addWidget(table[i].page);
        if (i > 0) {
            browsers[i] = new TChromium;
            table[i].page->layout()->addWidget(browsers[i]);
            table[i].browser = browsers[i];
            table[i].activeBrowser = true;
        }
    }
    TChromium *check = browsers[1], *tool = browsers[2];
    auto *blanked = new TChromium(&window);
    // Kept hidden, so only blanking could make its page.
    blanked->hide();
    table[1].home = [this] { return Url("home.html"); };
    table[1].placeholder = Page("placeholder.html");
    table[2].home = [this] { return Url("tool.html"); };
    // Always signed out.
    TNavigation nav(stack, table, [] { return false; });
    nav.SetAlsoBlanked({blanked});
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Even after the window is shown, no browser has an engine page before the operation.
    for (TChromium *c : {check, tool, blanked})
        QVERIFY(!c->HasPage());
    // Created after construction, so it counts only pages made by the operation.
    QSignalSpy made(check, &TChromium::PageMade);

    if (operation == QLatin1String("show")) {
        nav.Select(1); // shown, nothing asked of it
        QTRY_VERIFY(check->isVisible());
        // Asking for the address and title answers empty without making the page.
        QVERIFY(check->url().isEmpty());
        QVERIFY(check->title().isEmpty());
        window.hide();
        QTRY_VERIFY(!check->isVisible());
    } else if (operation == QLatin1String("menu")) {
        check->SetMenu(TChromium::MenuMode::Relabelled);
        // The menu is built and owned here without the browser making a page.
        std::unique_ptr<QMenu> menu(check->BuildContextMenu());
        QVERIFY(menu);
        QStringList items;
        for (QAction *a : menu->actions())
            items << a->text();
        QCOMPARE(items, (QStringList{QStringLiteral("重新加载"), QStringLiteral("返回首页")}));
    } else if (operation == QLatin1String("drag")) {
        nav.Select(1);
        QMimeData data;
        data.setText(QStringLiteral("text"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(check, &enter);
        // Neither the drag entry nor the drop is accepted, and neither makes a page.
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(check, &drop);
        QVERIFY(!drop.isAccepted());
    } else if (operation == QLatin1String("click")) {
        nav.Click(1);
    } else if (operation == QLatin1String("load")) {
        check->Load(Url("home.html"));
        QVERIFY(!check->isVisible());
        // The hidden browser makes its page for the load, and IsLoading() is already true right
        // after the request.
        QVERIFY(check->IsLoading()); // from the request on, as before
    } else if (operation == QLatin1String("shownLoad")) {
        nav.Select(1);
        QTRY_VERIFY(check->isVisible());
        check->Load(Url("home.html"));
        QVERIFY(check->PageWidget()->isVisible()); // the page knows it is on the screen
    } else if (operation == QLatin1String("home")) {
        nav.GoHome(1);
    } else if (operation == QLatin1String("blank")) {
        nav.GoHome(-1);
        // The tool browser and the blanked one go to about:blank too.
        WaitIdle(tool, QStringLiteral("about:blank"));
        WaitIdle(blanked, QStringLiteral("about:blank"));
    } else if (operation == QLatin1String("reload")) {
        check->Reload();
    } else if (operation == QLatin1String("page")) {
        QVERIFY(check->PageWidget());
    }

    QCOMPARE(check->HasPage(), makesPage);
    QCOMPARE(made.count(), makesPage ? 1 : 0);
    if (makesPage) {
        // The client's own page on the shared profile, never the default one.
        QCOMPARE(made.at(0).at(0).value<TChromium *>(), check);
        auto *view = qobject_cast<QWebEngineView *>(check->PageWidget());
        QVERIFY(view);
        // The page uses the shared profile named "Qor", checked also to differ from Qt's default
        // profile.
        QCOMPARE(view->page()->profile()->storageName(), QStringLiteral("Qor"));
        QVERIFY(view->page()->profile() != QWebEngineProfile::defaultProfile());
    }
    if (!expected.isEmpty()) {
        // about: addresses are used as they are; other entries are file names in the temporary
        // directory.
        const QString url = expected.startsWith(QLatin1String("about:")) ? expected : Url(expected.toLatin1().constData());
        WaitIdle(check, url);
        QCOMPARE(check->url(), QUrl(url));
    }
    // Nothing of the engine for a browser nobody needed.
    if (operation != QLatin1String("blank"))
        QVERIFY(!tool->HasPage());
}

int main(int argc, char *argv[])
{
    // Qt WebEngine needs this attribute set before the QApplication is created, which is why main
    // is written out instead of using QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestNavigation t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_navigation.moc"
