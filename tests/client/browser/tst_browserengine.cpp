// SPDX-License-Identifier: GPL-2.0-or-later
// The browser engine is a module of its own: the client's program does not load
// the engine's libraries, the module refuses a client of another interface, and a
// browser made through it shows a page and runs its scripts. Offscreen, as the
// main window's test (the X server's GL driver leaves unreadable leak reports).

#include "client/browser/BrowserEngine.h"
#include "client/browser/Chromium.h"

#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

class TestBrowserEngine : public QObject {
    Q_OBJECT

private slots:
    void programLinksNoEngine();
    void moduleRefusesAnotherInterface();
    void browserShowsAPageThroughTheModule();
    void cleanupTestCase();
};

void TestBrowserEngine::programLinksNoEngine()
{
    // What the dynamic loader maps before the client's window can show.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell")});
    QVERIFY(readelf.waitForFinished(30000));
    QCOMPARE(readelf.exitCode(), 0);
    QStringList needed;
    for (const QByteArray &line : readelf.readAllStandardOutput().split('\n'))
        if (line.contains("(NEEDED)"))
            needed << QString::fromLatin1(line.mid(line.indexOf('[') + 1).chopped(1));
    QVERIFY2(needed.contains(QStringLiteral("libQt6Widgets.so.6")), qPrintable(needed.join(QLatin1Char(' '))));
    for (const QString &lib : std::as_const(needed))
        for (const char *engine : {"WebEngine", "Quick", "Qml", "WebChannel"})
            QVERIFY2(!lib.contains(QLatin1String(engine)), qPrintable(lib));
}

void TestBrowserEngine::moduleRefusesAnotherInterface()
{
    QLibrary module(QCoreApplication::applicationDirPath() + QLatin1Char('/') + BrowserEngine::ModuleFile);
    module.setLoadHints(QLibrary::PreventUnloadHint);
    QVERIFY2(module.load(), qPrintable(module.errorString()));
    auto entry = reinterpret_cast<BrowserEngine::TEntry>(module.resolve("qor_browser_engine"));
    QVERIFY(entry);
    const BrowserEngine::THost host;
    QVERIFY(!entry(BrowserEngine::InterfaceVersion + 1, &host));
    QVERIFY(!entry(BrowserEngine::InterfaceVersion, nullptr));
}

void TestBrowserEngine::browserShowsAPageThroughTheModule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile page(dir.filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>t</title></head><body>page</body></html>");
    page.close();

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *browser = new TChromium(&window);
    layout->addWidget(browser);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!BrowserEngine::Loaded()); // a browser nobody asked anything of

    QSignalSpy made(browser, &TChromium::PageMade);
    QSignalSpy loaded(browser, &TChromium::LoadEnd);
    browser->Load(page.fileName());
    QVERIFY(BrowserEngine::Loaded());
    QCOMPARE(made.count(), 1);
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.at(0).at(1).toBool(), true);
    QCOMPARE(browser->url(), QUrl::fromLocalFile(page.fileName()));
    QCOMPARE(browser->MainFrameUrl(), QUrl::fromLocalFile(page.fileName()).toString());
    // The page's scripts answer through the module.
    QVariant answer;
    bool done = false;
    browser->RunJavaScript(QStringLiteral("document.body.textContent + document.title"), [&](const QVariant &v) {
        answer = v;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(answer.toString(), QStringLiteral("paget"));
    // A load started by whoever follows the loads, at the end of one, is under way
    // once the browser has told everything of the one that ended.
    QFile next(dir.filePath(QStringLiteral("next.html")));
    QVERIFY(next.open(QIODevice::WriteOnly));
    next.write("<html><body>next</body></html>");
    next.close();
    bool startedNext = false;
    int loadingAfter = -1; // IsLoading() once the browser is through with the signal
    const QMetaObject::Connection follow =
        connect(browser, &TChromium::LoadingChanged, browser, [&](TChromium *, TChromium::TLoadStatus status, const QUrl &) {
            if (status == TChromium::TLoadStatus::Succeeded && !startedNext) {
                startedNext = true;
                browser->Load(next.fileName());
                QMetaObject::invokeMethod(
                    browser, [&] { loadingAfter = browser->IsLoading() ? 1 : 0; }, Qt::QueuedConnection);
            }
        });
    loaded.clear();
    browser->Reload();
    QTRY_VERIFY_WITH_TIMEOUT(loadingAfter >= 0, 60000);
    disconnect(follow);
    QCOMPARE(loadingAfter, 1);
    QCOMPARE(browser->MainFrameUrl(), QUrl::fromLocalFile(next.fileName()).toString());
    QTRY_VERIFY_WITH_TIMEOUT(!browser->IsLoading(), 60000);
    QCOMPARE(browser->url(), QUrl::fromLocalFile(next.fileName()));
    // The engine's view takes the browser's place and its focus.
    QVERIFY(browser->PageWidget());
    QCOMPARE(browser->focusProxy(), browser->PageWidget());
    QVERIFY(browser->PageWidget()->isVisible());
}

void TestBrowserEngine::cleanupTestCase()
{
    // Views go before the shared profile.
    TChromium::FreeSharedProfile();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestBrowserEngine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browserengine.moc"
