// SPDX-License-Identifier: GPL-2.0-or-later
// The reference scan engine, driven through the client's binding in a private home,
// and qor-scan on it where the engine's limits are concerned.
#include "client/scan/GuardEngineQor_TLB.h"
#include "SwapOnLookup.h"
#include "tests/support/RunProgram.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace GuardEngineQor_TLB;

namespace {

struct Found {
    QString id, category, item;
};

using qortest::Eicar;
bool WriteFile(const QString &path, const QByteArray &data) { return qortest::WriteAllMakingFolder(path, data); }

unsigned Mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registration();
    void findsFixturesAndChangesNothing();
    void repairQuarantinesAndRescanIsClean();
    void repairLeavesAReplacedFileAlone();
    void repairMovesOnlyTheFileFound();
    void trustedFindingsAreNotReported();
    void onlyFindingsOfTheLastScanCanBeTrusted();
    void stopScanEndsTheScan();
    void laterScansUseTheLoadedSignatures();
    void limitsOfTheScan_data();
    void limitsOfTheScan();
    void toolReportsTheLimit_data();
    void toolReportsTheLimit();

private:
    // The engine's limits for the next scans: the text of its settings file, none when empty.
    void SetLimits(const QByteArray &ini);
    void MakeLimitFolders();
    int Regsvr(const QStringList &args);
    QList<Found> Scan(const QStringList &folders = {});
    Found Only(const QList<Found> &list, const QString &needle);
    IScannerTools *Tools();
    QString Home(const QString &rel) const { return FHome.filePath(rel); }

    QTemporaryDir FHome;
    QString FLibrary;
    TGuardEngine *FEngine = nullptr;
    TScanner *FScanner = nullptr;
    QStringList FCategories;
    QList<float> FProgress;
    QStringList FItems;
    bool FDone = false;
};

void TestEngine::initTestCase()
{
    QVERIFY(FHome.isValid());
    QVERIFY(qortest::UsePrivateHome(FHome.path()));
    FLibrary = QDir(qEnvironmentVariable("QOR_BIN_DIR")).filePath(QStringLiteral("GuardEngineQor.so"));
    QVERIFY2(QFile::exists(FLibrary), qPrintable(FLibrary));
    QCOMPARE(Regsvr({FLibrary, QStringLiteral("/s")}), 0);

    // Fixtures: the test string in Downloads, a test file of the signature makers on the
    // desktop, and an autostart entry that starts a program from a temporary folder.
    QVERIFY(WriteFile(Home(QStringLiteral("Downloads/eicar.com")), Eicar()));
    const QString testFile = QStringLiteral("/usr/share/clamav-testfiles/clam.exe");
    QVERIFY2(QFile::exists(testFile), "clamav-testfiles is not installed");
    QVERIFY(QDir().mkpath(Home(QStringLiteral("Desktop"))));
    QVERIFY(QFile::copy(testFile, Home(QStringLiteral("Desktop/clam.exe"))));
    QVERIFY(WriteFile(Home(QStringLiteral(".config/autostart/updater.desktop")),
                      "[Desktop Entry]\nType=Application\nName=updater\nExec=/tmp/.x11-helper/run --quiet\n"));
    // Outside every scanned place, reachable only through a link from Downloads.
    QVERIFY(WriteFile(Home(QStringLiteral("outside/hidden.com")), Eicar()));
    QVERIFY(QFile::link(Home(QStringLiteral("outside")), Home(QStringLiteral("Downloads/link-to-outside"))));
    QVERIFY(QFile::link(Home(QStringLiteral("outside/hidden.com")), Home(QStringLiteral("Downloads/link.com"))));
    // A FIFO nobody writes to: opening it for reading would block.
    QCOMPARE(::mkfifo(QFile::encodeName(Home(QStringLiteral("Downloads/pipe"))).constData(), 0600), 0);

    FEngine = new TGuardEngine;
    FScanner = new TScanner;
    FScanner->OnOK = [this](TScanner *, const QString &category, const QString &) { FCategories << category; };
    FScanner->OnProgress = [this](TScanner *, const QString &item, float pct) {
        FProgress << pct;
        FItems << item;
        if (pct >= 1.0f)
            FDone = true;
    };
}

void TestEngine::cleanupTestCase()
{
    delete FScanner;
    delete FEngine;
}

int TestEngine::Regsvr(const QStringList &args)
{
    QByteArray out;
    return RunProgram(QDir(qEnvironmentVariable("QOR_BIN_DIR")).filePath(QStringLiteral("regsvr")), args, {}, out);
}

IScannerTools *TestEngine::Tools()
{
    IScannerTools *tools = nullptr;
    if (Failed(FScanner->DefaultInterface()->QueryInterface(IID_IScannerTools, reinterpret_cast<void **>(&tools))))
        return nullptr;
    return tools;
}

// One scan as the scan page runs it: a new scanner object from the engine, re-bound, reset, started.
QList<Found> TestEngine::Scan(const QStringList &folders)
{
    QList<Found> found;
    FScanner->OnProblem = [&found](TScanner *, const QString &id, const QString &cat, const QString &item) {
        found << Found{id, cat, item};
    };
    FCategories.clear();
    FProgress.clear();
    FItems.clear();
    FDone = false;
    _Scanner *s = FEngine->GetScanner();
    FScanner->ConnectTo(s);
    s->Release();
    if (!folders.isEmpty()) {
        IScannerTools *tools = Tools();
        BSTR text = ToBstr(folders.join(QLatin1Char('\n')));
        tools->SetTargets(text);
        SysFreeString(text);
        tools->Release();
    }
    FScanner->Reset();
    FScanner->Scan();
    if (!QTest::qWaitFor([this] { return FDone; }, 240000))
        QTest::qFail("the scan did not end", __FILE__, __LINE__);
    FScanner->OnProblem = nullptr;
    return found;
}

Found TestEngine::Only(const QList<Found> &list, const QString &needle)
{
    QList<Found> matches;
    for (const Found &f : list)
        if (f.item.contains(needle))
            matches << f;
    [&] { QCOMPARE(matches.size(), 1); }();
    return matches.value(0);
}

void TestEngine::registration()
{
    const QString records = Home(QStringLiteral(".local/share/Qor/components/"));
    const QString engineRecord = records + QStringLiteral("{9FA255BE-C25C-4D5B-B107-86D488B06694}.component");
    const QString scannerRecord = records + QStringLiteral("{E7F556FC-C7E5-430D-8B8A-DBFFFED3C54D}.component");
    QVERIFY(ReadFile(engineRecord).contains("Library=" + QFile::encodeName(QFileInfo(FLibrary).canonicalFilePath())));
    QVERIFY(QFile::exists(scannerRecord));
    QCOMPARE(Regsvr({FLibrary, QStringLiteral("/u"), QStringLiteral("/s")}), 0);
    QVERIFY(!QFile::exists(engineRecord));
    QVERIFY(!QFile::exists(scannerRecord));
    {
        TGuardEngine unregistered;
        QVERIFY_THROWS_EXCEPTION(std::exception, unregistered.GetScanner());
    }
    QCOMPARE(Regsvr({FLibrary, QStringLiteral("/s")}), 0);
    QVERIFY(QFile::exists(engineRecord));
}

void TestEngine::findsFixturesAndChangesNothing()
{
    const QString eicarPath = Home(QStringLiteral("Downloads/eicar.com"));
    const QFileInfo before(eicarPath);
    const QDateTime mtime = before.lastModified();

    const QList<Found> found = Scan();
    const Found eicar = Only(found, eicarPath);
    const Found clam = Only(found, Home(QStringLiteral("Desktop/clam.exe")));
    const Found entry = Only(found, QStringLiteral("/tmp/.x11-helper/run"));
    QCOMPARE(eicar.category, QStringLiteral("5"));
    QCOMPARE(clam.category, QStringLiteral("5"));
    QCOMPARE(entry.category, QStringLiteral("4"));
    QVERIFY(eicar.item.endsWith(QStringLiteral("|--|3")));
    QVERIFY(entry.item.endsWith(QStringLiteral("|--|2")));
    // The file outside the scanned places is not reached through links.
    for (const Found &f : found)
        QVERIFY2(!f.item.contains(QStringLiteral("outside")) && !f.item.contains(QStringLiteral("link")),
                 qPrintable(f.item));

    // The client's reading of a finding: title with "-", " - ", detail, "|--|", level.
    static const QRegularExpression form(QStringLiteral("(.*?-.*) - (.*)\\|\\-\\-\\|([\\d])"));
    for (const Found &f : found) {
        const QRegularExpressionMatch m = form.match(f.item);
        QVERIFY2(m.hasMatch(), qPrintable(f.item));
        QVERIFY(!m.captured(2).isEmpty());
    }
    QCOMPARE(QRegularExpression(form).match(eicar.item).captured(2), eicarPath);

    QCOMPARE(FCategories, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                       QStringLiteral("5")}));
    QVERIFY(std::is_sorted(FProgress.cbegin(), FProgress.cend()));
    QCOMPARE(FProgress.last(), 1.0f);

    // Nothing scanned was changed; identifiers are the same the next time.
    QCOMPARE(ReadFile(eicarPath), Eicar());
    QCOMPARE(QFileInfo(eicarPath).lastModified(), mtime);
    QCOMPARE(QFileInfo(eicarPath).permissions(), before.permissions());
    const QList<Found> again = Scan();
    QCOMPARE(Only(again, eicarPath).id, eicar.id);
    QCOMPARE(Only(again, QStringLiteral("/tmp/.x11-helper/run")).id, entry.id);
}

void TestEngine::repairQuarantinesAndRescanIsClean()
{
    const QString eicarPath = Home(QStringLiteral("Downloads/eicar.com"));
    const QString entryPath = Home(QStringLiteral(".config/autostart/updater.desktop"));
    const QList<Found> found = Scan();
    const Found eicar = Only(found, eicarPath);
    const Found entry = Only(found, QStringLiteral("/tmp/.x11-helper/run"));

    FScanner->Repair(eicar.id + QLatin1Char(',') + entry.id);
    QVERIFY(!QFileInfo::exists(eicarPath));
    QVERIFY(!QFileInfo::exists(entryPath));
    const QString q = Home(QStringLiteral(".local/share/Qor/GuardEngine/quarantine"));
    QCOMPARE(Mode(q), 0700u);
    const QFileInfo stored(q + QLatin1Char('/') + eicar.id + QStringLiteral(".bin"));
    QCOMPARE(Mode(stored.filePath()), 0600u);
    QCOMPARE(ReadFile(stored.filePath()), Eicar());

    IScannerTools *tools = Tools();
    QVERIFY(tools);
    BSTR list = nullptr;
    QCOMPARE(tools->GetQuarantineList(&list), S_OK);
    const QString quarantine = FromBstr(list);
    SysFreeString(list);
    QVERIFY(quarantine.contains(eicar.id + QLatin1Char('\t') + eicarPath + QLatin1Char('\t')));
    tools->Release();

    const QList<Found> after = Scan();
    for (const Found &f : after)
        QVERIFY2(f.id != eicar.id && f.id != entry.id, qPrintable(f.item));
    Only(after, Home(QStringLiteral("Desktop/clam.exe")));

    // Restored, the file is back as it was, and found again.
    tools = Tools();
    BSTR ids = ToBstr(eicar.id + QLatin1Char(',') + entry.id);
    QCOMPARE(tools->Restore(ids), S_OK);
    // Restoring twice fails: nothing is left to put back.
    QCOMPARE(tools->Restore(ids), E_FAIL);
    SysFreeString(ids);
    tools->Release();
    QCOMPARE(ReadFile(eicarPath), Eicar());
    QVERIFY(QFileInfo::exists(entryPath));
    QCOMPARE(Only(Scan(), eicarPath).id, eicar.id);
}

void TestEngine::repairLeavesAReplacedFileAlone()
{
    const QString eicarPath = Home(QStringLiteral("Downloads/eicar.com"));
    const Found eicar = Only(Scan(), eicarPath);
    // Another file takes the found one's place before the user repairs.
    QVERIFY(QFile::remove(eicarPath));
    QVERIFY(WriteFile(eicarPath, Eicar() + "\r\n"));
    // The finding stays where it is, and the caller hears of it.
    QVERIFY_THROWS_EXCEPTION(EOleSysError, FScanner->Repair(eicar.id));
    QCOMPARE(ReadFile(eicarPath), Eicar() + "\r\n");
    QVERIFY(!QFileInfo::exists(Home(QStringLiteral(".local/share/Qor/GuardEngine/quarantine/")) + eicar.id
                               + QStringLiteral(".bin")));
}

void TestEngine::repairMovesOnlyTheFileFound()
{
    // A folder another user controls holds the finding; the user's own file of the same
    // name lies elsewhere. Right after the engine looks the finding up, that user swaps
    // the finding's folder for a link to the user's folder.
    const QString shared = Home(QStringLiteral("shared/drop"));
    const QString name = QStringLiteral("swap-target.com");
    QVERIFY(WriteFile(shared + QLatin1Char('/') + name, Eicar()));
    const QString own = Home(QStringLiteral("own-papers"));
    const QByteArray ownText = "the user's own file, not a threat\n";
    QVERIFY(WriteFile(own + QLatin1Char('/') + name, ownText));
    const Found found = Only(Scan({Home(QStringLiteral("shared"))}), shared + QLatin1Char('/') + name);

    swaponlookup::Arm(name, shared, own);
    FScanner->Repair(found.id);
    swaponlookup::Disarm();
    QVERIFY2(swaponlookup::Fired(), "the folder was not swapped during the repair");
    QVERIFY(QFileInfo(shared).isSymLink());

    // The user's file stays where it is; what went into the quarantine is the finding.
    QCOMPARE(ReadFile(own + QLatin1Char('/') + name), ownText);
    const QString stored = Home(QStringLiteral(".local/share/Qor/GuardEngine/quarantine/")) + found.id + QStringLiteral(".bin");
    if (QFileInfo::exists(stored))
        QCOMPARE(ReadFile(stored), Eicar());
    else
        QCOMPARE(ReadFile(shared + QStringLiteral(".real/") + name), Eicar());

    QVERIFY(QFile::remove(shared));
    QVERIFY(QDir(shared + QStringLiteral(".real")).removeRecursively());
    QVERIFY(QDir(own).removeRecursively());
}

void TestEngine::trustedFindingsAreNotReported()
{
    const QString clamPath = Home(QStringLiteral("Desktop/clam.exe"));
    const Found clam = Only(Scan(), clamPath);
    FScanner->Ingore(clam.id);
    QVERIFY(FScanner->GetIngoreList().contains(clam.id + QLatin1Char('\t')));

    // Kept across engine objects.
    FScanner->Disconnect();
    FEngine->Disconnect();
    for (const Found &f : Scan())
        QVERIFY2(f.id != clam.id, qPrintable(f.item));

    QCOMPARE(FScanner->RemoveIngore(clam.id).toInt(), 1);
    QVERIFY(!FScanner->GetIngoreList().contains(clam.id));
    QCOMPARE(Only(Scan(), clamPath).id, clam.id);
}

void TestEngine::onlyFindingsOfTheLastScanCanBeTrusted()
{
    // An identifier names a place and a signature: a caller that knows one must not
    // trust it before a scan has found it there.
    const QString folder = Home(QStringLiteral("later"));
    const QString path = folder + QStringLiteral("/tool.com");
    QVERIFY(WriteFile(path, Eicar()));
    const Found later = Only(Scan({folder}), path);
    QVERIFY(QFile::remove(path));
    QVERIFY(Scan({folder}).isEmpty());
    QVERIFY_THROWS_EXCEPTION(EOleSysError, FScanner->Ingore(later.id));
    QVERIFY_THROWS_EXCEPTION(EOleSysError, FScanner->Ingore(QStringLiteral("0123456789abcdef0123")));
    QVERIFY(!FScanner->GetIngoreList().contains(later.id));
    // Put there again, it is found again.
    QVERIFY(WriteFile(path, Eicar()));
    QCOMPARE(Only(Scan({folder}), path).id, later.id);
    // Found by the last scan, it can be trusted.
    FScanner->Ingore(later.id);
    QVERIFY(FScanner->GetIngoreList().contains(later.id + QLatin1Char('\t')));
    QVERIFY(Scan({folder}).isEmpty());
    QCOMPARE(FScanner->RemoveIngore(later.id).toInt(), 1);
    QVERIFY(QFile::remove(path));
}

void TestEngine::stopScanEndsTheScan()
{
    const QString many = Home(QStringLiteral("many"));
    for (int i = 0; i < 3000; ++i)
        QVERIFY(WriteFile(many + QStringLiteral("/f%1.txt").arg(i), QByteArray(2048, char('a' + i % 26))));
    int events = 0;
    bool stopped = false;
    bool reachedEnd = false;
    FProgress.clear();
    FDone = false;
    _Scanner *s = FEngine->GetScanner();
    FScanner->ConnectTo(s);
    s->Release();
    IScannerTools *tools = Tools();
    BSTR text = ToBstr(many);
    tools->SetTargets(text);
    SysFreeString(text);
    tools->Release();
    FScanner->OnProgress = [&](TScanner *, const QString &item, float pct) {
        ++events;
        reachedEnd = reachedEnd || pct >= 1.0f;
        if (!stopped && item.contains(QStringLiteral("/many/"))) {
            stopped = true;
            FScanner->StopScan();
        }
    };
    FScanner->Scan();
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 120000);
    // Reset waits for the scan's thread: it has ended, without reaching the end mark.
    FScanner->Reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!reachedEnd);
    QVERIFY(events < 3000);

    // The same scanner runs a whole scan afterwards.
    FScanner->OnProgress = [this](TScanner *, const QString &, float pct) {
        if (pct >= 1.0f)
            FDone = true;
    };
    FScanner->Scan();
    QTRY_VERIFY_WITH_TIMEOUT(FDone, 240000);
}

void TestEngine::laterScansUseTheLoadedSignatures()
{
    // The engine object keeps its signatures between scans: a scan of a new scanner
    // object starts on them at once, without loading them again, and finds as before.
    FScanner->OnProgress = [this](TScanner *, const QString &item, float pct) {
        FProgress << pct;
        FItems << item;
        if (pct >= 1.0f)
            FDone = true;
    };
    const QString file = Home(QStringLiteral("again/eicar.com"));
    QVERIFY(WriteFile(file, Eicar()));
    const QString loading = QString::fromUtf8("正在加载病毒库");
    for (int i = 0; i < 2; ++i) {
        const QList<Found> found = Scan({Home(QStringLiteral("again"))});
        QVERIFY2(!FItems.contains(loading), qPrintable(FItems.join(QLatin1Char('\n'))));
        Only(found, file);
    }
    QVERIFY(QFile::remove(file));
}

void TestEngine::SetLimits(const QByteArray &ini)
{
    const QString file = Home(QStringLiteral(".config/Qor/GuardEngine.ini"));
    QFile::remove(file);
    if (!ini.isEmpty())
        QVERIFY(WriteFile(file, ini));
}

// "limits": 50 files (three of them the test string) and 30 more in a folder below: 80 in
// reach. Not in reach: 20 files behind a link, and 5 files below the deepest level walked.
// "clean": 80 files, none a threat.
void TestEngine::MakeLimitFolders()
{
    const QString limits = Home(QStringLiteral("limits"));
    if (QFileInfo::exists(limits))
        return;
    for (int i = 0; i < 50; ++i)
        QVERIFY(WriteFile(limits + QStringLiteral("/f%1.com").arg(i), i < 3 ? Eicar() : "file " + QByteArray::number(i)));
    for (int i = 0; i < 30; ++i)
        QVERIFY(WriteFile(limits + QStringLiteral("/sub/g%1.txt").arg(i), "below " + QByteArray::number(i)));
    for (int i = 0; i < 20; ++i)
        QVERIFY(WriteFile(Home(QStringLiteral("linked/h%1.txt").arg(i)), "linked " + QByteArray::number(i)));
    QVERIFY(QFile::link(Home(QStringLiteral("linked")), limits + QStringLiteral("/elsewhere")));
    const QString deep = limits + QStringLiteral("/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10");
    for (int i = 0; i < 5; ++i)
        QVERIFY(WriteFile(deep + QStringLiteral("/k%1.txt").arg(i), "deep " + QByteArray::number(i)));
    for (int i = 0; i < 80; ++i)
        QVERIFY(WriteFile(Home(QStringLiteral("clean/c%1.txt").arg(i)), "clean " + QByteArray::number(i)));
}

void TestEngine::limitsOfTheScan_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<qint64>("left");
    QTest::newRow("no settings file: the default") << QByteArray() << false << qint64(0);
    QTest::newRow("50 files a category") << QByteArray("[Scan]\nMaxFilesPerCategory=50\nMaxScanMinutes=30\n")
                                         << true << qint64(30);
    QTest::newRow("as many as are in reach") << QByteArray("[Scan]\nMaxFilesPerCategory=80\n") << false << qint64(0);
    QTest::newRow("0: no limit") << QByteArray("[Scan]\nMaxFilesPerCategory=0\n") << false << qint64(0);
}

void TestEngine::limitsOfTheScan()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, reached);
    QFETCH(qint64, left);
    MakeLimitFolders();
    SetLimits(ini);
    auto reset = qScopeGuard([this] { SetLimits({}); });
    const QList<Found> found = Scan({Home(QStringLiteral("limits"))});
    // The first 50 files are those of the folder itself, the test strings among them.
    QCOMPARE(found.size(), 3);
    const TScanLimitSummary summary = FScanner->GetLimitSummary();
    QCOMPARE(summary.Reached(), reached);
    QCOMPARE(summary.FilesLimit, reached);
    QVERIFY(!summary.TimeLimit);
    QCOMPARE(summary.FilesLeft, left);
    QVERIFY(!summary.AtLeast);
    // Reset forgets it, as it forgets the findings.
    FScanner->Reset();
    QVERIFY(!FScanner->GetLimitSummary().Reached());
}

void TestEngine::toolReportsTheLimit_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("limitLine");
    const QByteArray fifty = "[Scan]\nMaxFilesPerCategory=50\n";
    QTest::newRow("limit reached, threats found") << QStringLiteral("limits") << fifty << 5
                                                  << QByteArray("LIMIT reached=files files_left=30");
    QTest::newRow("limit reached, nothing found") << QStringLiteral("clean") << fifty << 4
                                                  << QByteArray("LIMIT reached=files files_left=30");
    QTest::newRow("no limit reached") << QStringLiteral("limits") << QByteArray() << 1 << QByteArray();
}

void TestEngine::toolReportsTheLimit()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, ini);
    QFETCH(int, status);
    QFETCH(QByteArray, limitLine);
    MakeLimitFolders();
    SetLimits(ini);
    auto reset = qScopeGuard([this] { SetLimits({}); });
    QByteArray out;
    const QString tool = QDir(qEnvironmentVariable("QOR_BIN_DIR")).filePath(QStringLiteral("qor-scan"));
    QCOMPARE(RunProgram(tool, {QStringLiteral("--quiet"), QStringLiteral("--path"), Home(folder)}, {}, out), status);
    QList<QByteArray> lines = out.trimmed().split('\n');
    QVERIFY2(lines.takeLast().startsWith("SUMMARY "), out.constData());
    if (limitLine.isEmpty()) {
        QVERIFY2(!out.contains("LIMIT"), out.constData());
    } else {
        // Its own line, right before the summary.
        QCOMPARE(lines.takeLast(), limitLine);
    }
    for (const QByteArray &line : std::as_const(lines))
        QVERIFY2(line.startsWith("FOUND "), line.constData());
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
