// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's signatures between scans: kept for the next scan, freed when idle,
// loaded again when their folder changed, and a scan that starts while they load.
#include "engine/guard/ScanCore.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <sys/stat.h>

using namespace guard;

namespace {

QByteArray RandomBytes(QRandomGenerator &gen, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}

// A hash signature line for the bytes.
QByteArray Md5Line(const QByteArray &bytes, const QByteArray &name)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + ':' + QByteArray::number(bytes.size())
           + ':' + name + '\n';
}

struct ScanResult {
    QStringList items;          // progress texts in order
    QList<Finding> findings;
};

ScanResult RunScan(std::shared_ptr<SignatureDb> db, const QStringList &targets, ScanLimits limits = {})
{
    ScanResult r;
    std::mutex lock;
    std::atomic<bool> stop{false};
    ScanEvents events;
    events.progress = [&](const QString &item, float) {
        std::lock_guard<std::mutex> l(lock);
        r.items << item;
    };
    QuickScan scan(std::move(db), stop, events, targets, limits);
    r.findings = scan.Run();
    return r;
}

const QString LoadingText = QString::fromUtf8("正在加载病毒库");

} // namespace

class TestSignatures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keptForTheNextScanAndFreedWhenIdle();
    void changedFolderIsLoadedAgainWithoutTheOld();
    void scanStartedWhileLoadingWaitsAndFinds();
    void cleanFilesAreRememberedUntilTheyChange();

private:
    QString Home(const QString &rel) const { return FHome.filePath(rel); }
    QTemporaryDir FHome;
    QRandomGenerator FGen{11};
};

void TestSignatures::initTestCase()
{
    QVERIFY(FHome.isValid());
    QVERIFY(qortest::UsePrivateHome(FHome.path()));
}

void TestSignatures::keptForTheNextScanAndFreedWhenIdle()
{
    const QString folder = Home(QStringLiteral("kept-db"));
    const QByteArray planted = RandomBytes(FGen, 4096);
    QVERIFY(qortest::WriteAllMakingFolder(folder + QStringLiteral("/a.hdb"), Md5Line(planted, "Qor.Kept")));
    QVERIFY(qortest::WriteAllMakingFolder(Home(QStringLiteral("kept/file.bin")), planted));
    const auto folders = [folder] { return QStringList{folder}; };

    {
        // Kept: the second scan gets the very set the first loaded, and says nothing of loading.
        SignatureCache cache(folders, SignatureCache::DefaultIdleMs);
        QCOMPARE(cache.IdleMs(), 10 * 60 * 1000);
        std::shared_ptr<SignatureDb> first = cache.Acquire();
        const ScanResult one = RunScan(first, {Home(QStringLiteral("kept"))});
        QCOMPARE(one.findings.size(), 1);
        cache.Touch();
        std::shared_ptr<SignatureDb> second = cache.Acquire();
        QCOMPARE(second.get(), first.get());
        const ScanResult two = RunScan(second, {Home(QStringLiteral("kept"))});
        QVERIFY(!two.items.contains(LoadingText));
        QCOMPARE(two.findings.size(), 1);
        QCOMPARE(two.findings.first().signature, QStringLiteral("Qor.Kept"));
    }
    {
        // Idle: once no scan holds them, the keeper frees them; the next scan loads again.
        SignatureCache cache(folders, 50);
        std::shared_ptr<SignatureDb> db = cache.Acquire();
        QVERIFY(db->WaitLoaded(120000));
        std::weak_ptr<SignatureDb> weak = db;
        db.reset();
        cache.Touch();
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 60000);
        const ScanResult again = RunScan(cache.Acquire(), {Home(QStringLiteral("kept"))});
        QCOMPARE(again.findings.size(), 1);
    }
    {
        // A scan that holds them keeps them past the idle time; the end of the
        // scan starts the idle time again, after which they go.
        SignatureCache cache(folders, 0);
        std::shared_ptr<SignatureDb> db = cache.Acquire();
        QVERIFY(db->WaitLoaded(120000));
        std::weak_ptr<SignatureDb> weak = db;
        const ScanResult held = RunScan(db, {Home(QStringLiteral("kept"))});
        QCOMPARE(held.findings.size(), 1);
        db.reset();
        cache.Touch();
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 60000);
    }
}

void TestSignatures::changedFolderIsLoadedAgainWithoutTheOld()
{
    const QString folder = Home(QStringLiteral("changing-db"));
    const QByteArray oldFile = RandomBytes(FGen, 4096), newFile = RandomBytes(FGen, 8192);
    QVERIFY(qortest::WriteAllMakingFolder(folder + QStringLiteral("/a.hdb"), Md5Line(oldFile, "Qor.Old")));
    QVERIFY(qortest::WriteAllMakingFolder(Home(QStringLiteral("changing/old.bin")), oldFile));
    QVERIFY(qortest::WriteAllMakingFolder(Home(QStringLiteral("changing/new.bin")), newFile));
    SignatureCache cache([folder] { return QStringList{folder}; }, SignatureCache::DefaultIdleMs);

    std::shared_ptr<SignatureDb> before = cache.Acquire();
    const ScanResult one = RunScan(before, {Home(QStringLiteral("changing"))});
    QCOMPARE(one.findings.size(), 1);
    std::weak_ptr<SignatureDb> weak = before;
    before.reset();
    cache.Touch();

    // An update adds a file to the folder: the next scan loads the folder again, and
    // the old set is gone before the new one is loaded.
    QVERIFY(qortest::WriteAll(folder + QStringLiteral("/b.hdb"), Md5Line(newFile, "Qor.New")));
    std::shared_ptr<SignatureDb> after = cache.Acquire();
    QVERIFY(weak.expired());
    const ScanResult two = RunScan(after, {Home(QStringLiteral("changing"))});
    QStringList names;
    for (const Finding &f : two.findings)
        names << f.signature;
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Qor.New"), QStringLiteral("Qor.Old")}));

    // Unchanged since: kept.
    QCOMPARE(cache.Acquire().get(), after.get());
}

void TestSignatures::scanStartedWhileLoadingWaitsAndFinds()
{
    // Enough signatures that loading them takes a while; the scan starts at once.
    const QString folder = Home(QStringLiteral("big-db"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray planted = RandomBytes(FGen, 16384);
    QByteArray lines;
    lines.reserve(300000 * 60);
    for (int i = 0; i < 300000; ++i)
        lines += RandomBytes(FGen, 16).toHex() + ':' + QByteArray::number(1000 + i) + ":Qor.Filler." + QByteArray::number(i)
                 + '\n';
    lines += Md5Line(planted, "Qor.Planted");
    QVERIFY(qortest::WriteAll(folder + QStringLiteral("/big.hdb"), lines));
    QVERIFY(qortest::WriteAllMakingFolder(Home(QStringLiteral("big/target.bin")), planted));

    SignatureCache cache([folder] { return QStringList{folder}; }, SignatureCache::DefaultIdleMs);
    std::shared_ptr<SignatureDb> db = cache.Acquire();
    const ScanResult r = RunScan(db, {Home(QStringLiteral("big"))});
    // It began while they loaded (the page said so), waited, and found the file.
    QCOMPARE(r.items.value(0), LoadingText);
    QVERIFY(db->Engine());
    QCOMPARE(db->SignatureCount(), 300001u);
    QCOMPARE(r.findings.size(), 1);
    QCOMPARE(r.findings.first().signature, QStringLiteral("Qor.Planted"));
    QCOMPARE(r.findings.first().path, Home(QStringLiteral("big/target.bin")));
}

void TestSignatures::cleanFilesAreRememberedUntilTheyChange()
{
    const QString folder = Home(QStringLiteral("clean-db"));
    const QByteArray bad = RandomBytes(FGen, 8192);
    QVERIFY(qortest::WriteAllMakingFolder(folder + QStringLiteral("/a.hdb"), Md5Line(bad, "Qor.Bad")));
    const QString file = Home(QStringLiteral("clean/file.bin")), young = Home(QStringLiteral("clean/young.bin"));
    QVERIFY(qortest::WriteAllMakingFolder(file, RandomBytes(FGen, 4096)));
    QVERIFY(qortest::WriteAllMakingFolder(young, RandomBytes(FGen, 4096)));
    const auto statOf = [](const QString &path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    };
    SignatureCache cache([folder] { return QStringList{folder}; }, SignatureCache::DefaultIdleMs);
    std::shared_ptr<SignatureDb> db = cache.Acquire();

    // With the default settling time a file written just now is not remembered.
    QVERIFY(RunScan(db, {young}).findings.isEmpty());
    QVERIFY(!db->KnownClean(statOf(young)));

    // Settled (here: every file counts as settled), a clean file is remembered...
    ScanLimits anyAge;
    anyAge.settledMs = -3600 * 1000;
    QVERIFY(RunScan(db, {file}, anyAge).findings.isEmpty());
    QVERIFY(db->KnownClean(statOf(file)));
    // ... until it changes: rewritten in place (same inode) it is read again and found.
    QVERIFY(qortest::WriteAll(file, bad));
    QVERIFY(!db->KnownClean(statOf(file)));
    const ScanResult after = RunScan(db, {file}, anyAge);
    QCOMPARE(after.findings.size(), 1);
    QCOMPARE(after.findings.first().signature, QStringLiteral("Qor.Bad"));
    QVERIFY(!db->KnownClean(statOf(file)));

    // A fresh load of the signatures knows no file.
    QVERIFY(qortest::WriteAll(file, RandomBytes(FGen, 2048)));
    QVERIFY(RunScan(db, {file}, anyAge).findings.isEmpty());
    QVERIFY(db->KnownClean(statOf(file)));
    std::weak_ptr<SignatureDb> weak = db;
    db.reset();
    QVERIFY(qortest::WriteAll(folder + QStringLiteral("/b.hdb"), Md5Line(RandomBytes(FGen, 100), "Qor.Other")));
    db = cache.Acquire();
    QVERIFY(weak.expired());
    QVERIFY(!db->KnownClean(statOf(file)));
}

QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
