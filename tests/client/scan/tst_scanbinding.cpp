// SPDX-License-Identifier: GPL-2.0-or-later
// The client's binding to the scan engine component, against a scripted engine library.
#include "client/scan/GuardEngineQor_TLB.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QThread>

#include <dlfcn.h>

using namespace GuardEngineQor_TLB;

namespace {

using CounterFn = int (*)();

// Names a registration record for a class: GuidToText fills the 39-byte buffer, and ".component"
// is appended, so the name matches what Register writes for the same GUID.
QString GuidName(const GUID &g)
{
    char text[39];
    GuidToText(g, text);
    return QString::fromLatin1(text) + QStringLiteral(".component");
}

} // namespace

// Runs the generated wrapper classes against the scripted engine library, registered through
// records in a private XDG home. It checks what reaches the handlers and on which thread.
class TestScanBinding : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registrationMissing();
    void recordOfAGoneLibraryIsSkipped();
    void defaultInterfaceNotConnected();
    void eventsInDeclarationOrder_data();
    void eventsInDeclarationOrder();
    void unknownEventsAndMissingHandlers();
    void rebindingDropsEventsOfTheEarlierScanner();
    void lateEventAfterWrapperIsGone_data();
    void lateEventAfterWrapperIsGone();
    void forwardingMethodsAndFailures();
    void runningObjectIsShared();

private:
    void Register(const QString &library);
    void Unregister();
    void Hook(TScanner &scanner);
    static void SpinUntilFired(int count);

    // Private home. Its "data" folder holds the user's records and its "system" folder the
    // system-wide ones.
    QTemporaryDir FHome;
    QString FLibrary;
    // Counters exported by the engine library. They are process-wide and never reset, so tests
    // compare against values read before they act.
    CounterFn FFired = nullptr;
    CounterFn FFailedAnswers = nullptr;
    CounterFn FLiveEngines = nullptr;
    // Each handler call in arrival order. An entry from a thread other than the one that hooked it
    // is prefixed "WRONG THREAD".
    QStringList FLog;
};

void TestScanBinding::initTestCase()
{
    QVERIFY(FHome.isValid());
    // Both record locations are pointed into the temporary home, so no record outside the test is
    // read.
    qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(FHome.filePath(QStringLiteral("system"))));
    FLibrary = qEnvironmentVariable("QOR_TESTENGINE");
    QVERIFY2(QFile::exists(FLibrary), qPrintable(FLibrary));
    // This handle is never closed, so the library stays loaded for the whole run and the counter
    // pointers below stay valid.
    void *h = ::dlopen(QFile::encodeName(FLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY(h);
    FFired = reinterpret_cast<CounterFn>(::dlsym(h, "TestEngineFired"));
    FFailedAnswers = reinterpret_cast<CounterFn>(::dlsym(h, "TestEngineFailedAnswers"));
    FLiveEngines = reinterpret_cast<CounterFn>(::dlsym(h, "TestEngineLiveEngines"));
    QVERIFY(FFired && FFailedAnswers && FLiveEngines);
}

void TestScanBinding::init()
{
    FLog.clear();
    // Re-registered before every test, because earlier tests remove the records or overwrite them
    // with other libraries.
    Register(FLibrary);
    // Without a script the engine library falls back to its own default behaviour, which the
    // method-forwarding tests rely on.
    qunsetenv("QOR_TESTENGINE_SCRIPT");
}

void TestScanBinding::Register(const QString &library)
{
    const QString folder = FHome.filePath(QStringLiteral("data/Qor/components/"));
    QVERIFY(QDir().mkpath(folder));
    for (const GUID &g : {CLASS_GuardEngine, CLASS_Scanner}) {
        QFile f(folder + GuidName(g));
        // Truncate replaces any earlier record for the class instead of appending a second Library
        // line.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("Library=" + QFile::encodeName(library) + "\n");
    }
}

void TestScanBinding::Unregister()
{
    QDir(FHome.filePath(QStringLiteral("data/Qor/components"))).removeRecursively();
}

void TestScanBinding::Hook(TScanner &scanner)
{
    QThread *const window = QThread::currentThread();
    // Captures the hooking thread. A handler run elsewhere still logs, but under a prefix, so
    // event lists compare unequal rather than missing the fault.
    const auto onWindow = [this, window](const QString &entry) {
        FLog << (QThread::currentThread() == window ? entry : QStringLiteral("WRONG THREAD ") + entry);
    };
    scanner.OnProblem = [onWindow](TScanner *, const QString &id, const QString &cat, const QString &item) {
        onWindow(QStringLiteral("P:%1,%2,%3").arg(id, cat, item));
    };
    scanner.OnOK = [onWindow](TScanner *, const QString &cat, const QString &item) {
        onWindow(QStringLiteral("O:%1,%2").arg(cat, item));
    };
    scanner.OnProgress = [onWindow](TScanner *, const QString &item, float pct) {
        // Progress prints through double, so 0.5 becomes "0.5" and 1 becomes "1".
        onWindow(QStringLiteral("G:%1,%2").arg(item).arg(double(pct)));
    };
}

// Waits for the engine's side to have fired, without running the event loop, so that
// what it fired is still queued for the window thread.
void TestScanBinding::SpinUntilFired(int count)
{
    // RTLD_NOLOAD only finds the copy initTestCase already loaded. The dlclose below drops just
    // this extra reference.
    void *h = ::dlopen(QFile::encodeName(qEnvironmentVariable("QOR_TESTENGINE")).constData(), RTLD_NOW | RTLD_NOLOAD);
    auto fired = reinterpret_cast<CounterFn>(::dlsym(h, "TestEngineFired"));
    ::dlclose(h);
    // Busy-waits with yields rather than processing events, so any events already posted stay
    // queued.
    while (fired() < count)
        QThread::yieldCurrentThread();
}

void TestScanBinding::registrationMissing()
{
    Unregister();
    TGuardEngine engine;
    // A fresh wrapper defaults to reusing a running engine or creating one, and does not connect
    // on its own.
    QCOMPARE(engine.ConnectKind, ckRunningOrNew);
    QCOMPARE(engine.AutoConnect, false);
    QVERIFY_THROWS_EXCEPTION(EOleSysError, engine.GetScanner());

    // A record naming a library that is not there.
    Register(FHome.filePath(QStringLiteral("gone/GuardEngineQor.so")));
    // A record whose library file is absent fails the same way as no record at all.
    QVERIFY_THROWS_EXCEPTION(EOleSysError, engine.GetScanner());

    // Registered again, the same wrapper connects.
    Register(FLibrary);
    // The same wrapper recovers once a valid record exists, so a failed lookup leaves no stale
    // state behind.
    _Scanner *s = engine.GetScanner();
    QVERIFY(s);
    s->Release();
}

void TestScanBinding::recordOfAGoneLibraryIsSkipped()
{
    // The user's own record names a copy that was removed; the system-wide record
    // (read after it) names a library that is there.
    Register(FHome.filePath(QStringLiteral("gone/GuardEngineQor.so")));
    const QString system = FHome.filePath(QStringLiteral("system/Qor/components/"));
    QVERIFY(QDir().mkpath(system));
    auto cleanup = qScopeGuard([system] { QDir(system).removeRecursively(); });
    for (const GUID &g : {CLASS_GuardEngine, CLASS_Scanner}) {
        QFile f(system + GuidName(g));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("Class=x\nLibrary=" + QFile::encodeName(FLibrary) + "\n");
    }
    // The user record names a missing file, so resolution falls through to the system record even
    // though that one carries an extra Class key.
    QCOMPARE(RegisteredLibrary(CLASS_GuardEngine), FLibrary);
    TGuardEngine engine;
    _Scanner *s = engine.GetScanner();
    QVERIFY(s);
    s->Release();

    // A file that is there but no library at all is passed over too.
    QFile notALibrary(FHome.filePath(QStringLiteral("junk.so")));
    QVERIFY(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a library");
    notALibrary.close();
    Register(notALibrary.fileName());
    TGuardEngine again;
    s = again.GetScanner();
    QVERIFY(s);
    s->Release();

    // With no loadable record left, the class is not available.
    QDir(system).removeRecursively();
    TGuardEngine none;
    // Only the unloadable user record remains once the system folder is removed, so creation
    // fails.
    QVERIFY_THROWS_EXCEPTION(EOleSysError, none.GetScanner());
}

void TestScanBinding::defaultInterfaceNotConnected()
{
    // A wrapper whose connect step leaves it without an interface.
    class TUnconnectable : public TScanner {
    public:
        // Connect does nothing here, so the first forwarded call finds no default interface and
        // raises the assertion checked below.
        void Connect() override {}
    } scanner;
    try {
        scanner.Scan();
        QFAIL("no exception");
    } catch (const EAssertionFailed &e) {
        QVERIFY(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("DefaultInterface is NULL. Component is not connected to Server.")));
    }
}

void TestScanBinding::eventsInDeclarationOrder_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    const QString item = QStringLiteral("病毒-Qor.Test - /home/u/下载/a.com|--|3");
    const QStringList all{QStringLiteral("P:id-a,5,") + item, QStringLiteral("O:3,"),
                          QStringLiteral("G:/usr/bin/x,0.5"), QStringLiteral("P:id-b,2,") + item};
    // Steps are separated by ';' and fields by '^'. Per the expected list, both P and N steps
    // reach OnProblem, and the empty last field of the O step shows as "O:3,". The item's
    // non-ASCII text must survive the UTF-8 environment round trip.
    const QString steps = QStringLiteral("P^id-a^5^%1;O^3^;G^/usr/bin/x^0.5;N^id-b^2^%1").arg(item);
    QTest::newRow("inside the call") << steps << all;
    // Prefixed with "T;", the same steps are fired from the engine's own thread. They must still
    // arrive in order on the window thread.
    QTest::newRow("from the engine's thread") << QStringLiteral("T;") + steps << all;
}

void TestScanBinding::eventsInDeclarationOrder()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    qputenv("QOR_TESTENGINE_SCRIPT", script.toUtf8());
    TGuardEngine engine;
    TScanner scanner;
    Hook(scanner);
    _Scanner *s = engine.GetScanner();
    scanner.ConnectTo(s);
    // The wrapper keeps its own reference after ConnectTo, so the one returned by GetScanner is
    // released at once.
    s->Release();
    scanner.Reset();
    scanner.Scan();
    // The window thread's loop keeps running while the events arrive.
    QTRY_COMPARE(FLog, expected);
    // No answer back to the engine failed during delivery.
    QCOMPARE(FFailedAnswers(), 0);
}

void TestScanBinding::unknownEventsAndMissingHandlers()
{
    const int before = FFired();
    // Two unknown events and an O step with no OnOK handler are fired but dropped. Only the G step
    // reaches a handler.
    qputenv("QOR_TESTENGINE_SCRIPT", "T;X^9;X^-1;O^2^x;G^done^1");
    TGuardEngine engine;
    TScanner scanner;
    scanner.OnProgress = [this](TScanner *sender, const QString &item, float pct) {
        QVERIFY(sender);
        FLog << item + QString::number(double(pct));
    };
    _Scanner *s = engine.GetScanner();
    scanner.ConnectTo(s);
    s->Release();
    scanner.Scan();
    QTRY_COMPARE(FLog, QStringList{QStringLiteral("done1")});
    // All four steps were fired, so the single log entry shows the other three were ignored rather
    // than lost before firing.
    QCOMPARE(FFired(), before + 4);
    QCOMPARE(FFailedAnswers(), 0);
}

void TestScanBinding::rebindingDropsEventsOfTheEarlierScanner()
{
    TGuardEngine engine;
    TScanner scanner;
    Hook(scanner);
    const int before = FFired();

    qputenv("QOR_TESTENGINE_SCRIPT", "T;P^old^1^a-b - c|--|3");
    _Scanner *first = engine.GetScanner();
    scanner.ConnectTo(first);
    first->Release();
    scanner.Scan();
    // The first scanner's event is now queued but not yet delivered when the wrapper is rebound
    // below.
    SpinUntilFired(before + 1); // the old scanner's event waits in the window thread's queue

    qputenv("QOR_TESTENGINE_SCRIPT", "P^new^1^a-b - c|--|3");
    _Scanner *second = engine.GetScanner();
    scanner.ConnectTo(second);
    second->Release();
    scanner.Scan();
    // The queued old event is delivered only now, after rebinding. Only the second scanner's event
    // may reach the log.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(FLog, QStringList{QStringLiteral("P:new,1,a-b - c|--|3")});
}

void TestScanBinding::lateEventAfterWrapperIsGone_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("waitFirst");
    // Fired after the sink was unadvised, by an engine that still held it.
    QTest::newRow("fired after destruction") << QByteArray("T;H;W^100;P^late^1^a-b - c|--|3") << false;
    // Fired before, still queued for the window thread when the wrapper goes.
    QTest::newRow("queued at destruction") << QByteArray("T;P^late^1^a-b - c|--|3") << true;
}

void TestScanBinding::lateEventAfterWrapperIsGone()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, waitFirst);
    const int before = FFired();
    const int failedBefore = FFailedAnswers();
    qputenv("QOR_TESTENGINE_SCRIPT", script);
    {
        TGuardEngine engine;
        auto *scanner = new TScanner;
        Hook(*scanner);
        _Scanner *s = engine.GetScanner();
        scanner->ConnectTo(s);
        s->Release();
        scanner->Scan();
        if (waitFirst)
            SpinUntilFired(before + 1);
        // The wrapper is deleted while the engine may still fire, or while its event waits in the
        // queue.
        delete scanner; // releases the scanner object, whose thread ends with it
    }
    // Exactly one event was fired in either row, so an empty log means it was discarded, not never
    // sent.
    QCOMPARE(FFired(), before + 1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(FLog.isEmpty());
    QCOMPARE(FFailedAnswers(), failedBefore);
}

void TestScanBinding::forwardingMethodsAndFailures()
{
    TGuardEngine engine;
    TScanner scanner;
    _Scanner *s = engine.GetScanner();
    scanner.ConnectTo(s);
    s->Release();
    // Both answers come from the scripted engine's defaults.
    QCOMPARE(scanner.GetIngoreList(), QStringLiteral("none"));
    QCOMPARE(scanner.RemoveIngore(QStringLiteral("a,b")).toInt(), 7);
    scanner.Repair(QStringLiteral("a,b"));
    scanner.Ingore(QStringLiteral("a"));
    engine.ShowMonitor();
    // A failure reported by the engine surfaces as an exception from the forwarding method.
    QVERIFY_THROWS_EXCEPTION(EOleSysError, engine.HideMonitor());
    scanner.Disconnect();
    // Not connected: the scanner's own class is created through its registration.
    scanner.Reset();
}

void TestScanBinding::runningObjectIsShared()
{
    TGuardEngine a;
    TGuardEngine b;
    a.Connect();
    b.Connect();
    // With ckRunningOrNew, the second wrapper reuses the engine the first created: one interface
    // and one live engine.
    QCOMPARE(a.DefaultInterface(), b.DefaultInterface());
    QCOMPARE(FLiveEngines(), 1);
    a.Disconnect();
    b.Disconnect();
    // The engine lives only while some wrapper holds it.
    QCOMPARE(FLiveEngines(), 0);
    TGuardEngine c;
    // ConnectTo(nullptr) leaves the wrapper unbound, so Connect afterwards still creates an
    // engine.
    c.ConnectTo(nullptr);
    c.Connect();
    QCOMPARE(FLiveEngines(), 1);
}

// The tests need only a core application with an event loop, not widgets.
QTEST_GUILESS_MAIN(TestScanBinding)
#include "tst_scanbinding.moc"
