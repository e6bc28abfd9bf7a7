// The navigation table on real buttons, pages and browsers: placeholders while
// signed out, home addresses loaded only when the browser is elsewhere, the
// buttons' selected looks, GoHome and the active browser. The pages are local
// files, so the browsers need no server.

#include "client/shell/Navigation.h"

#include "client/shell/Chromium.h"
#include "client/shell/PNGButton.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

constexpr int LoadWait = 30000; // the first load starts the browser engine

enum { Welcome, Check, Tool, Secure };

} // namespace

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

private:
    QString Page(const char *name) const { return FDir.path() + QLatin1Char('/') + QLatin1String(name); }
    QString Url(const char *name) const { return TChromium::ToUrl(Page(name)).toString(); }
    void WaitIdle(TChromium *c, const QString &url)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!c->IsLoading() && c->MainFrameUrl() == url, LoadWait);
    }

    QTemporaryDir FDir;
    bool FSignedIn = false;
    std::unique_ptr<QWidget> FWindow;
    QStackedWidget *FStack = nullptr;
    TPNGButton *FButtons[4] = {};
    TChromium *FCheck = nullptr, *FTool = nullptr, *FOther = nullptr;
    std::unique_ptr<TNavigation> FNav;
};

void TestNavigation::initTestCase()
{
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
    for (int i = 0; i < 4; ++i) {
        FButtons[i] = new TPNGButton(FWindow.get());
        auto *page = new QWidget;
        page->setWindowTitle(QString::fromUtf8(titles[i]));
        page->setLayout(new QVBoxLayout);
        FStack->addWidget(page);
        TNavigation::TPage p;
        p.button = FButtons[i];
        p.page = page;
        table << p;
    }
    FCheck = new TChromium;
    FStack->widget(Check)->layout()->addWidget(FCheck);
    FTool = new TChromium;
    FStack->widget(Tool)->layout()->addWidget(FTool);
    FOther = new TChromium(FWindow.get());
    table[Welcome].picture = QStringLiteral("sy");
    table[Welcome].disablesItself = true;
    table[Check].browser = FCheck;
    table[Check].home = [this] { return Url("home.html"); };
    table[Check].placeholder = Page("placeholder.html");
    table[Check].picture = QStringLiteral("bb");
    table[Check].reloadsAllPictures = true;
    table[Check].activeBrowser = true;
    table[Tool].browser = FTool;
    table[Tool].home = [this] { return Url("tool.html"); };
    table[Tool].picture = QStringLiteral("rj");
    table[Tool].showBeforeLoad = true;
    table[Secure].picture = QStringLiteral("aq");
    table[Secure].disablesItself = true;
    FNav = std::make_unique<TNavigation>(FStack, table, [this] { return FSignedIn; });
    FNav->SetAlsoBlanked({FOther});
    FNav->LoadPictures();
    FWindow->resize(600, 400);
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TestNavigation::cleanupTestCase()
{
    FNav.reset();
    FWindow.reset();
    TChromium::FreeSharedProfile();
}

void TestNavigation::init()
{
    FSignedIn = false;
}

void TestNavigation::placeholderWhileSignedOut()
{
    FCheck->Load(Url("home.html"));
    WaitIdle(FCheck, Url("home.html"));
    FNav->Click(Check);
    QCOMPARE(FStack->currentIndex(), int(Check));
    WaitIdle(FCheck, Url("placeholder.html"));
    // A page without a placeholder loads its home signed out too.
    FNav->Click(Tool);
    QCOMPARE(FStack->currentIndex(), int(Tool));
    WaitIdle(FTool, Url("tool.html"));
}

void TestNavigation::homeOnlyWhenAway()
{
    FSignedIn = true;
    FNav->Click(Check);
    WaitIdle(FCheck, Url("home.html"));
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
    QVERIFY(ends(FButtons[Check]->NormalFile(), "nav_bb.png")); // back to unselected
    QCOMPARE(FButtons[Check]->Tag(), 1);                         // the mark stays
    QVERIFY(!FNav->GetActiveChrm());

    FNav->Click(Welcome);
    QVERIFY(!FButtons[Welcome]->isEnabled());
    QVERIFY(FButtons[Secure]->isEnabled());
    QCOMPARE(FButtons[Welcome]->Tag(), 0);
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
    FNav->GoHome(Check);
    QCOMPARE(FStack->currentIndex(), int(Secure));
    WaitIdle(FCheck, Url("home.html"));

    FNav->Click(Check);
    QCOMPARE(FNav->GetActiveChrm(), FCheck);
    FNav->Click(Tool);
    QVERIFY(!FNav->GetActiveChrm()); // the tool browser is not the active page's browser
    WaitIdle(FTool, Url("tool.html"));
    FOther->Load(Url("other.html"));
    WaitIdle(FOther, Url("other.html"));
    FNav->GoHome(-1);
    WaitIdle(FCheck, QStringLiteral("about:blank"));
    WaitIdle(FOther, QStringLiteral("about:blank"));
    QCOMPARE(FTool->MainFrameUrl(), Url("tool.html"));
    FNav->GoHome(7); // no such page: nothing
    QCOMPARE(FStack->currentIndex(), int(Tool));
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestNavigation t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_navigation.moc"
