// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the client: self-replacement runs, pending ".bak" replacements on real
// files with version records, the local pages, the hand-over to a newer copy and the
// single instance of the real program.

#include "client/startup/Startup.h"

#include "common/FileFun.h"
#include "common/Log.h"
#include "common/sign/Minisign.h"
#include "tests/support/TestFiles.h"

#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "tests/support/VersionedFile.h"

#include <quazip.h>
#include <quazipfile.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

using qortest::ReadAll;
// Wraps the shared writer so a test can pass a byte literal and check the result with QVERIFY; it
// returns false when the file cannot be written.
bool WriteText(const QString &file, const QByteArray &text) { return qortest::WriteAll(file, text); }

using qortest::MakeVersioned;

// Builds the name of today's event log from the log folder, the current date as eight digits
// (year, month, day) and the ".LOG1" suffix, then returns that file's lines.
QStringList TodaysEventLog()
{
    const QString file = EventLog::Folder() + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".LOG1");
    return EventLog::ReadFile(file);
}

// Matches a substring of any line, so the expected text can sit anywhere in a log line. The first
// matching line ends the search.
bool LogContains(const QString &text)
{
    for (const QString &line : TodaysEventLog())
        if (line.contains(text))
            return true;
    return false;
}

// QTest::qWaitFor keeps processing events and re-checks the file until it exists or the time runs
// out. It returns false on a timeout, so a program that never wrote its marker fails the check.
bool WaitForFile(const QString &file, int ms)
{
    return QTest::qWaitFor([&file] { return QFileInfo::exists(file); }, ms);
}

// Reads the development update key from the source tree named by QOR_SOURCE_DIR. The result of the
// parse is not checked here.
Minisign::SecretKey DevKey()
{
    Minisign::SecretKey key;
    Minisign::ParseSecretKey(ReadAll(qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.key")),
                             &key);
    return key;
}

// Signs a replacement as the update host does: with the update key, the trusted
// comment naming the target's file name and the version.
bool SignAs(const QString &bak, const QString &name, const QString &version = QStringLiteral("1.0.0.1"),
            const Minisign::SecretKey &key = DevKey())
{
    return Minisign::SignFile(bak, bak + QStringLiteral(".minisig"), key,
                              Minisign::UpdateComment(name, version, QDateTime::currentSecsSinceEpoch()));
}

bool SignReplacement(const QString &bak)
{
    return SignAs(bak, QFileInfo(Startup::ReplacementTarget(bak)).fileName(), FileFun::GetFileVersion(bak));
}

} // namespace

// Each private slot is one test case. A slot ending in "_data" fills the rows that QFETCH reads in
// the slot of the same name.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void selfReplacementPath_data();
    void selfReplacementPath();
    void pendingReplacement_data();
    void pendingReplacement();
    void pendingReplacementSkipsOwnAndSubfolders();
    void engineLibraryIsReregistered();
    void failedReplacementLeavesTargetAndLogs();
    void replacedProgramStillRuns();
    void selfReplacementRun();
    void selfReplacementInBakFolderStartsNothing();
    void handOver_data();
    void handOver();
    void unverifiedReplacementIsDeleted_data();
    void unverifiedReplacementIsDeleted();
    void killedReplacementLeavesNothingBehind();
    void unpackLocalPages();
    void unpackRejectsEscapingNames();
    void unpackFailureNamesTheFile();
    void secondInstanceLeavesSilently();
};

// A path counts as a self-replacement run when ".bak" ends the file name or a folder name in it.
// The target only loses a ".bak" at the very end of the path.
void TestStartup::selfReplacementPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("selfRun");
    QTest::addColumn<QString>("target");
    QTest::newRow("program") << "/opt/Qor/Ventrell" << false << "/opt/Qor/Ventrell";
    QTest::newRow("replacement") << "/opt/Qor/Ventrell.bak" << true << "/opt/Qor/Ventrell";
    // ".bak" here names a folder, so the run counts as a self-replacement while the target stays
    // the path itself.
    QTest::newRow("bak in a folder name") << "/opt/x.bak/Ventrell" << true << "/opt/x.bak/Ventrell";
    QTest::newRow("library") << "/opt/Qor/GuardEngineQor.so.bak" << true << "/opt/Qor/GuardEngineQor.so";
    // The suffix is matched case-sensitively: ".BAK" is no replacement, and the target is the path
    // unchanged.
    QTest::newRow("upper case is not a replacement") << "/opt/Qor/Ventrell.BAK" << false << "/opt/Qor/Ventrell";
}

void TestStartup::selfReplacementPath()
{
    QFETCH(QString, path);
    QFETCH(bool, selfRun);
    QFETCH(QString, target);
    QCOMPARE(Startup::IsSelfReplacementRun(path), selfRun);
    QCOMPARE(Startup::ReplacementTarget(path), target);
}

// Each row gives the version records of the target and of its ".bak", and whether the pass is
// expected to put the ".bak" in place.
void TestStartup::pendingReplacement_data()
{
    QTest::addColumn<QString>("targetVersion"); // "-": no target
    QTest::addColumn<QString>("sourceVersion");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("older target") << "1.0.0.1" << "1.0.0.2" << true;
    // With no target at all, the replacement is always applied, even when the source has no
    // version.
    QTest::newRow("missing target") << "-" << "1.0.0.1" << true;
    QTest::newRow("missing target, no version") << "-" << "" << true;
    QTest::newRow("equal") << "1.0.0.2" << "1.0.0.2" << false;
    QTest::newRow("newer target") << "1.0.0.3" << "1.0.0.2" << false;
    QTest::newRow("parts differ") << "1.0" << "1.0.0.2" << false;
    QTest::newRow("no versions") << "" << "" << false;
    QTest::newRow("numeric, not textual order") << "1.0.0.9" << "1.0.0.10" << true;
}

void TestStartup::pendingReplacement()
{
    QFETCH(QString, targetVersion);
    QFETCH(QString, sourceVersion);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QTemporaryDir cacheParent;
    // The cache path ends with a slash. Its "Cache/entry" file shows whether the pass cleared the
    // cache.
    const QString cache = cacheParent.path() + QStringLiteral("/HtmlCache/");
    QVERIFY(QDir().mkpath(cache + QStringLiteral("Cache")));
    QVERIFY(WriteText(cache + QStringLiteral("Cache/entry"), "cached"));

    const QString target = dir.path() + QStringLiteral("/libpart.so");
    const QString source = target + QStringLiteral(".bak");
    // "-" leaves the target out, so the pass sees a ".bak" with nothing beside it.
    if (targetVersion != QLatin1String("-"))
        QVERIFY(MakeVersioned(target, targetVersion, "old"));
    QVERIFY(MakeVersioned(source, sourceVersion, "new"));
    QVERIFY(SignReplacement(source));
    // When the target is missing this reads nothing. That content is only compared in rows where
    // the target exists.
    const QByteArray oldContent = ReadAll(target);
    const QByteArray newContent = ReadAll(source);

    // The running program is "Ventrell" in the same folder, which does not exist here, so it does
    // not interfere with "libpart.so.bak".
    const auto r = Startup::ApplyPendingReplacements(dir.path(), dir.path() + QStringLiteral("/Ventrell"), cache, 0);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QVERIFY(r.rejected.isEmpty());
    QVERIFY(!QFileInfo::exists(source)); // used or discarded, never left behind
    QVERIFY(!QFileInfo::exists(source + QStringLiteral(".minisig")));
    if (replaced) {
        QCOMPARE(ReadAll(target), newContent);
        QCOMPARE(r.replaced, QStringList{target});
        QVERIFY(!QFileInfo::exists(cache)); // the browser cache is emptied
    } else {
        QCOMPARE(ReadAll(target), oldContent);
        QCOMPARE(r.discarded, QStringList{source});
        QVERIFY(QFileInfo::exists(cache + QStringLiteral("Cache/entry")));
    }
    // Nothing half-written stays beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The running program's own ".bak" is left alone, and files below subfolders are not touched.
void TestStartup::pendingReplacementSkipsOwnAndSubfolders()
{
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/Ventrell");
    QVERIFY(MakeVersioned(exe, QStringLiteral("1.0.0.1"), "exe"));
    QVERIFY(MakeVersioned(exe + QStringLiteral(".bak"), QStringLiteral("1.0.0.2"), "exe-new"));
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/sub")));
    const QString nested = dir.path() + QStringLiteral("/sub/data.txt");
    QVERIFY(WriteText(nested + QStringLiteral(".bak"), "nested new"));
    const QByteArray exeContent = ReadAll(exe);

    const auto r = Startup::ApplyPendingReplacements(dir.path(), exe, QString(), 0);
    QVERIFY(r.error.isEmpty());
    QVERIFY(r.replaced.isEmpty());
    QCOMPARE(ReadAll(exe), exeContent);
    QVERIFY(QFileInfo::exists(exe + QStringLiteral(".bak"))); // the hand-over's business
    QVERIFY(QFileInfo::exists(nested + QStringLiteral(".bak")));
    // The pass did not descend into "sub": the nested target was never created.
    QVERIFY(!QFileInfo::exists(nested));
}

void TestStartup::engineLibraryIsReregistered()
{
    QTemporaryDir dir;
    // The fake tool appends one line per call to this file, so the test can read the calls back in
    // order.
    const QString record = dir.path() + QStringLiteral("/regsvr.calls");
    // The registration tool of the program folder: this one writes down how it was called.
    const QString tool = dir.path() + QStringLiteral("/regsvr");
    // The script appends all its arguments ($*) as one line to the record file.
    QVERIFY(WriteText(tool, QByteArray("#!/bin/sh\necho \"$*\" >> '") + QFile::encodeName(record) + "'\n"));
    // Without the owner's execute bit, the script could not be started as a tool.
    QVERIFY(QFile::setPermissions(tool, QFile::permissions(tool) | QFile::ExeOwner));
    const QString engine = dir.path() + QStringLiteral("/GuardEngineQor.so");
    QVERIFY(MakeVersioned(engine, QStringLiteral("2.0.0.1"), "engine-old"));
    QVERIFY(MakeVersioned(engine + QStringLiteral(".bak"), QStringLiteral("2.0.0.2"), "engine-new"));
    QVERIFY(SignReplacement(engine + QStringLiteral(".bak")));
    const QByteArray newContent = ReadAll(engine + QStringLiteral(".bak"));

    const auto r = Startup::ApplyPendingReplacements(dir.path(), dir.path() + QStringLiteral("/Ventrell"), QString(), 0);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(ReadAll(engine), newContent);
    // Unregistered before and registered after the replacement, in this order.
    const QList<QByteArray> calls = ReadAll(record).trimmed().split('\n');
    QCOMPARE(calls.size(), 2);
    // The first call unregisters the old library ("/u /s"). The second registers the new one
    // ("/s").
    QCOMPARE(calls[0], QFile::encodeName(engine) + " /u /s");
    QCOMPARE(calls[1], QFile::encodeName(engine) + " /s");
}

void TestStartup::failedReplacementLeavesTargetAndLogs()
{
    QTemporaryDir dir;
    // A verified replacement that the disk cannot take (the file-size limit of this
    // process stands for a full disk).
    const QString target = dir.path() + QStringLiteral("/blocked");
    // 4 << 20 is 4 MiB, four times the 1 MiB limit set below, so writing the copy fails partway.
    const QByteArray content(4 << 20, 'n');
    QVERIFY(WriteText(target + QStringLiteral(".bak"), content));
    QVERIFY(SignReplacement(target + QStringLiteral(".bak")));
    // With an empty version, this file is expected to read back as "plain later". The later check
    // relies on that to prove the pass never replaced it.
    QVERIFY(MakeVersioned(dir.path() + QStringLiteral("/later"), QString(), "later"));
    QVERIFY(WriteText(dir.path() + QStringLiteral("/later.bak"), "later new"));
    QVERIFY(SignReplacement(dir.path() + QStringLiteral("/later.bak")));
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending this
    // test process.
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    QCOMPARE(::sigaction(SIGXFSZ, &ignore, &saved), 0);
    rlimit old {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set back.
    limited.rlim_cur = 1 << 20;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the signal handler are restored right after the call and before any QVERIFY,
    // because a failing QVERIFY returns from the test at once.
    const auto r = Startup::ApplyPendingReplacements(dir.path(), dir.path() + QStringLiteral("/Ventrell"), QString(), 0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    // The error text names the target that could not be written.
    QVERIFY2(r.error.contains(target), qPrintable(r.error));
    // The target did not exist before and still does not, so no partly written file took its
    // place.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(ReadAll(target + QStringLiteral(".bak")), content); // kept for a later start
    QVERIFY(QFileInfo::exists(target + QStringLiteral(".bak.minisig")));
    QCOMPARE(ReadAll(dir.path() + QStringLiteral("/later")), QByteArray("plain later")); // the pass ended before it
    // No temporary copy is left beside the target.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QVERIFY2(name.startsWith(QLatin1String("blocked.bak")) || name.startsWith(QLatin1String("later")),
                 qPrintable(name));
    // The failure is also written to today's event log.
    QVERIFY(LogContains(QString::fromUtf8("替换bak失败")));
}

// A downloaded replacement arrives without the execute bits (and with its own
// time); the installed program keeps its mode and owner, takes the replacement's
// time, and still runs.
void TestStartup::replacedProgramStillRuns()
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/Helper");
    const QString source = target + QStringLiteral(".bak");
    QVERIFY(MakeVersioned(target, QStringLiteral("1.0.0.1"), "old"));
    QVERIFY(MakeVersioned(source, QStringLiteral("1.0.0.2"), "new"));
    QVERIFY(SignReplacement(source));
    // Owner rwx and group r-x with nothing for others (0750). The downloaded source gets 0644,
    // with no execute bit at all.
    const auto installedMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    QVERIFY(QFile::setPermissions(target, installedMode));
    QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
    // Three days back plus 123 ms, so the check also shows that milliseconds of the source's time
    // are carried over.
    const QDateTime sourceTime = QDateTime::currentDateTime().addDays(-3).addMSecs(123);
    QVERIFY(qor::platform::SetModifiedTime(source, sourceTime.toMSecsSinceEpoch()));
    // Only the superuser can hand the target to another account. Without root, the owner checks
    // further down are skipped.
    const bool root = ::geteuid() == 0;
    if (root) // an installation owned by another account, updated by the superuser
        QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
    const QByteArray newContent = ReadAll(source);

    const auto r = Startup::ApplyPendingReplacements(dir.path(), dir.path() + QStringLiteral("/Ventrell"), QString(), 0);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(ReadAll(target), newContent);
    const QFileInfo info(target);
    // The User flags describe the current user and mirror the owner bits when that user is the
    // owner, so they are masked out before comparing with the installed mode.
    QCOMPARE(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             installedMode);
    QCOMPARE(info.lastModified().toMSecsSinceEpoch(), sourceTime.toMSecsSinceEpoch());
    if (root) {
        QCOMPARE(info.ownerId(), 65534u);
        QCOMPARE(info.groupId(), 65534u);
    }
    // "-functions" makes a QtTest binary list its test functions. Finding this test's name in the
    // output shows the replaced file still starts and runs.
    QProcess run;
    run.start(target, {QStringLiteral("-functions")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.readAllStandardOutput().contains("replacedProgramStillRuns()"));
}

// RunSelfReplacement copies the ".bak" over the program it names, makes it executable and starts
// it. It returns the target's path.
void TestStartup::selfReplacementRun()
{
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/started");
    const QString target = dir.path() + QStringLiteral("/Prog");
    const QString bak = target + QStringLiteral(".bak");
    // The target starts out executable, while the ".bak" is written without the execute bit. The
    // check after the run therefore shows that the execute bit is given to the new copy.
    QVERIFY(WriteText(target, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner));
    // The replacement only creates the marker file, so the marker shows that the replaced program
    // was started.
    QVERIFY(WriteText(bak, QByteArray("#!/bin/sh\ntouch '") + QFile::encodeName(marker) + "'\n"));

    QCOMPARE(Startup::RunSelfReplacement(bak, 1000), target);
    QCOMPARE(ReadAll(target), ReadAll(bak));
    QVERIFY(QFileInfo(target).isExecutable());
    QVERIFY(WaitForFile(marker, 10000)); // the replaced program was started
    // The run itself keeps its ".bak"; only a later ordinary start deletes it.
    QVERIFY(QFileInfo::exists(bak));     // removed by the next ordinary start
}

void TestStartup::selfReplacementInBakFolderStartsNothing()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/old.bak");
    QVERIFY(QDir().mkpath(folder));
    const QString marker = dir.path() + QStringLiteral("/started");
    const QString prog = folder + QStringLiteral("/Prog");
    QVERIFY(WriteText(prog, QByteArray("#!/bin/sh\ntouch '") + QFile::encodeName(marker) + "'\n"));
    QVERIFY(QFile::setPermissions(prog, QFile::permissions(prog) | QFile::ExeOwner));
    // The ".bak" folder makes this count as a self-replacement run, but the target is the path
    // itself, so there is nothing to copy.
    QVERIFY(Startup::IsSelfReplacementRun(prog));
    // An empty result means nothing was replaced or started.
    QVERIFY(Startup::RunSelfReplacement(prog, 100).isEmpty());
    // Nothing to wait for: no start is what should happen. A started
    // program would have left its marker well within this time.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(marker));
    // The failure is logged together with the program's path.
    QVERIFY(LogContains(QString::fromUtf8("替换失败") + prog));
}

// Control is handed to the ".bak" only when its version is strictly higher than the running
// program's.
void TestStartup::handOver_data()
{
    QTest::addColumn<QString>("exeVersion");
    QTest::addColumn<QString>("bakVersion");
    QTest::addColumn<bool>("handOver");
    QTest::newRow("newer copy") << "1.0.0.1" << "1.0.0.2" << true;
    QTest::newRow("same version") << "1.0.0.2" << "1.0.0.2" << false;
    QTest::newRow("older copy") << "1.0.0.3" << "1.0.0.2" << false;
}

void TestStartup::handOver()
{
    QFETCH(QString, exeVersion);
    QFETCH(QString, bakVersion);
    QFETCH(bool, handOver);
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/Ventrell");
    QVERIFY(MakeVersioned(exe, exeVersion, "exe"));
    QVERIFY(MakeVersioned(exe + QStringLiteral(".bak"), bakVersion, "bak"));
    QVERIFY(SignReplacement(exe + QStringLiteral(".bak")));
    // Handing over leaves the ".bak" and its signature in place for the newer copy's run.
    // Declining deletes both.
    QCOMPARE(Startup::HandOverToNewerCopy(exe, false), handOver);
    QCOMPARE(QFileInfo::exists(exe + QStringLiteral(".bak")), handOver);
    QCOMPARE(QFileInfo::exists(exe + QStringLiteral(".bak.minisig")), handOver);
    // With no "Other.bak" present, there is nothing to hand over to.
    QVERIFY(!Startup::HandOverToNewerCopy(dir.path() + QStringLiteral("/Other"), false));
}

// A ".bak" that the update key did not sign for its target is left beside the
// client with a raised version record (a host's or another program's file, or
// one whose download was cut off before its signature came). Neither the
// replacement pass nor the hand-over puts it in place or starts it: it is
// deleted with whatever signature it has, and the log says so.
void TestStartup::unverifiedReplacementIsDeleted_data()
{
    // "none" gives the ".bak" no signature at all; each other value spoils the signature in one
    // way.
    QTest::addColumn<QString>("fault");
    QTest::newRow("no signature") << "none";
    QTest::newRow("another key") << "key";
    QTest::newRow("signed for another file") << "name";
    QTest::newRow("changed after signing") << "changed";
    QTest::newRow("signature of another file") << "other";
    QTest::newRow("signature is not one") << "garbage";
}

void TestStartup::unverifiedReplacementIsDeleted()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/Ventrell");
    const QString lib = dir.path() + QStringLiteral("/libpart.so");
    QVERIFY(MakeVersioned(exe, QStringLiteral("1.0.0.1"), "exe"));
    QVERIFY(MakeVersioned(lib, QStringLiteral("1.0.0.1"), "lib"));
    const QByteArray exeContent = ReadAll(exe);
    const QByteArray libContent = ReadAll(lib);
    for (const QString &bak : {exe + QStringLiteral(".bak"), lib + QStringLiteral(".bak")}) {
        QVERIFY(MakeVersioned(bak, QStringLiteral("9.0.0.0"), "not ours"));
        const QString name = QFileInfo(Startup::ReplacementTarget(bak)).fileName();
        // A freshly made key pair signs with the correct name and version, so only the key differs
        // from the update key.
        if (fault == QLatin1String("key")) {
            QByteArray pub, sec;
            QVERIFY(Minisign::GenerateKeyPair(&pub, &sec, QStringLiteral("another key")));
            Minisign::SecretKey other;
            QVERIFY(Minisign::ParseSecretKey(sec, &other));
            QVERIFY(SignAs(bak, name, QStringLiteral("9.0.0.0"), other));
        } else if (fault == QLatin1String("name")) {
            // Signed with the update key, but for a file name that is not the target's.
            QVERIFY(SignAs(bak, QStringLiteral("Fendrel"), QStringLiteral("9.0.0.0")));
        } else if (fault == QLatin1String("changed")) {
            // One byte is appended after signing, so the content no longer matches the signature.
            QVERIFY(SignAs(bak, name, QStringLiteral("9.0.0.0")));
            QFile f(bak);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write("!") == 1);
        } else if (fault == QLatin1String("other")) {
            // A real update signature, made for a different file, is moved in as this ".bak"'s
            // signature.
            const QString signedOne = dir.path() + QStringLiteral("/signed");
            QVERIFY(MakeVersioned(signedOne, QStringLiteral("9.0.0.0"), "signed"));
            QVERIFY(SignAs(signedOne, name, QStringLiteral("9.0.0.0")));
            QVERIFY(QFile::rename(signedOne + QStringLiteral(".minisig"), bak + QStringLiteral(".minisig")));
        } else if (fault == QLatin1String("garbage")) {
            // The signature file has the expected first line, but the rest is not a usable
            // signature.
            QVERIFY(WriteText(bak + QStringLiteral(".minisig"), "untrusted comment: x\nRWQ=\n"));
        }
    }

    const auto r = Startup::ApplyPendingReplacements(dir.path(), exe, QString(), 0);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // Only the library shows up as rejected; the program's own ".bak" is left to the hand-over.
    QCOMPARE(r.rejected, QStringList{lib + QStringLiteral(".bak")});
    QVERIFY(r.replaced.isEmpty());
    QCOMPARE(ReadAll(lib), libContent);
    QVERIFY(!QFileInfo::exists(lib + QStringLiteral(".bak")));
    QVERIFY(!QFileInfo::exists(lib + QStringLiteral(".bak.minisig")));

    // The hand-over: the newer-looking copy of the program is not started.
    QVERIFY(!Startup::HandOverToNewerCopy(exe, false));
    QCOMPARE(ReadAll(exe), exeContent);
    QVERIFY(!QFileInfo::exists(exe + QStringLiteral(".bak")));
    QVERIFY(!QFileInfo::exists(exe + QStringLiteral(".bak.minisig")));
    // Each deleted copy gets its own log line naming its full path.
    QVERIFY(LogContains(QString::fromUtf8("替换文件未通过签名校验，已删除：") + lib + QStringLiteral(".bak")));
    QVERIFY(LogContains(QString::fromUtf8("替换文件未通过签名校验，已删除：") + exe + QStringLiteral(".bak")));
}

// The real program's self-replacement run is killed while it writes its copy
// beside the target (here: by the file-size limit, halfway through). The next
// start removes that copy, and the signature of a replacement applied earlier;
// a copy that a live process is still writing stays.
void TestStartup::killedReplacementLeavesNothingBehind()
{
    QTemporaryDir dir;
    // QOR_BIN_DIR names the folder of the built client, whose self-replacement run is tested here.
    const QString program = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell");
    const QString exe = dir.path() + QStringLiteral("/Ventrell");
    const QString bak = exe + QStringLiteral(".bak");
    QVERIFY(QFile::copy(program, bak));
    QVERIFY(WriteText(exe, "installed"));
    const qint64 limit = 1 << 20;
    // The program must be more than four times the limit, so the copy it writes is cut off well
    // before it ends.
    QVERIFY(QFileInfo(bak).size() > 4 * limit);

    // prlimit starts the copy with the limits (no core file): SIGXFSZ ends it at the limit.
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    QVERIFY(!prlimit.isEmpty());
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    // prlimit caps the file size at 1 MiB and core files at zero, then runs the ".bak" as the
    // program.
    run.start(prlimit, {QStringLiteral("--fsize=%1").arg(limit), QStringLiteral("--core=0"), QStringLiteral("--"), bak});
    QVERIFY(run.waitForStarted());
    QVERIFY(run.waitForFinished(60000));
    // Either a crash through the signal or an exit code of 128 + SIGXFSZ is accepted as being
    // ended by the limit.
    QVERIFY2(run.exitStatus() == QProcess::CrashExit || run.exitCode() == 128 + SIGXFSZ,
             qPrintable(QString::number(run.exitCode())));
    QCOMPARE(ReadAll(exe), QByteArray("installed"));
    // The interrupted run left exactly one "Ventrell.replacing-*" copy, exactly the limit in size,
    // and the installed program is unchanged.
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("Ventrell.replacing-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(QFileInfo(dir.filePath(copies.first())).size(), limit);

    // A replacement applied before, whose signature stayed.
    QVERIFY(WriteText(dir.path() + QStringLiteral("/Helper.bak.minisig"), "untrusted comment: applied\n"));
    // A copy that another process is writing at this moment (this one holds its lock).
    const QString busy = dir.path() + QStringLiteral("/Helper.replacing-Ab12Cd");
    QVERIFY(WriteText(busy, "being written"));
    QFile busyFile(busy);
    QVERIFY(busyFile.open(QIODevice::ReadOnly));
    // The exclusive, non-blocking flock marks this copy as being written by a live process. The
    // lock is held until the end of the test.
    QCOMPARE(::flock(busyFile.handle(), LOCK_EX | LOCK_NB), 0);
    // Names that only look alike stay.
    QVERIFY(WriteText(dir.path() + QStringLiteral("/notes.replacing-1"), "mine"));
    QVERIFY(WriteText(dir.path() + QStringLiteral("/Other.bak.minisig.txt"), "mine"));

    const auto r = Startup::ApplyPendingReplacements(dir.path(), exe, QString(), 0);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // The leftovers are compared as a set, so their order does not matter. Only the dead copy and
    // the stale signature count as leftovers.
    QCOMPARE(QSet<QString>(r.leftovers.begin(), r.leftovers.end()),
             (QSet<QString>{dir.filePath(copies.first()), dir.path() + QStringLiteral("/Helper.bak.minisig")}));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // The sorted listing shows what stays: the locked copy, the look-alike names, the program and
    // its own ".bak".
    QCOMPARE(left, (QStringList{QStringLiteral("Helper.replacing-Ab12Cd"), QStringLiteral("Other.bak.minisig.txt"),
                                QStringLiteral("Ventrell"), QStringLiteral("Ventrell.bak"),
                                QStringLiteral("notes.replacing-1")}));
    // Closing the file releases the lock, only after the pass has been checked.
    busyFile.close();
}

void TestStartup::unpackLocalPages()
{
    QTemporaryDir dir;
    // The first write fails while "report" is missing. The folder is then made, and the write is
    // tried again.
    QVERIFY(WriteText(dir.path() + QStringLiteral("/report/check.html"), "stale")
            || (QDir().mkpath(dir.path() + QStringLiteral("/report"))
                && WriteText(dir.path() + QStringLiteral("/report/check.html"), "stale")));
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(dir.path(), &error), qPrintable(error));
    // Each of the five pages must exist and be non-empty after unpacking.
    for (const char *page : {"check.html", "publish.html", "shop.html", "loading.html", "error.html"})
        QVERIFY2(QFileInfo(dir.path() + QStringLiteral("/report/") + QLatin1String(page)).size() > 0, page);
    QVERIFY(ReadAll(dir.path() + QStringLiteral("/report/check.html")) != "stale"); // overwritten
    // No "other.zip" may remain in the folder after unpacking.
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/other.zip")));

    // The next start: a page that is as it should be stays the very same file,
    // a changed one is put right again.
    const QString shop = dir.path() + QStringLiteral("/report/shop.html");
    const QString check = dir.path() + QStringLiteral("/report/check.html");
    const QByteArray checkPage = ReadAll(check);
    // The inode and the nanosecond modification time are recorded. If both are unchanged
    // afterwards, the file was neither rewritten nor replaced.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(shop).constData(), &before), 0);
    QVERIFY(WriteText(check, "changed"));
    QVERIFY2(Startup::UnpackLocalPages(dir.path(), &error), qPrintable(error));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(shop).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The changed page is put back to the content it had after the first unpack.
    QCOMPARE(ReadAll(check), checkPage);
}

void TestStartup::unpackRejectsEscapingNames()
{
    QTemporaryDir dir;
    const QString zipFile = dir.path() + QStringLiteral("/evil.zip");
    {
        QuaZip zip(zipFile);
        QVERIFY(zip.open(QuaZip::mdCreate));
        QuaZipFile f(&zip);
        // The entry's name climbs out of the target folder with "../".
        QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("../outside.txt"))));
        f.write("x");
        f.close();
        zip.close();
    }
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/into")));
    QString error;
    // Unpacking fails, the error names the offending entry, and nothing is written outside the
    // target folder.
    QVERIFY(!Startup::UnpackZip(zipFile, dir.path() + QStringLiteral("/into"), &error));
    QVERIFY(error.contains(QStringLiteral("../outside.txt")));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/outside.txt")));
}

void TestStartup::unpackFailureNamesTheFile()
{
    QTemporaryDir dir;
    // "report" exists as a file, so no page can be written below it.
    QVERIFY(WriteText(dir.path() + QStringLiteral("/report"), "in the way"));
    QString error;
    QVERIFY(!Startup::UnpackLocalPages(dir.path(), &error));
    QVERIFY2(error.contains(dir.path() + QStringLiteral("/report")), qPrintable(error));
    // The text shown on an unpack failure includes the error, and with it the blocked path.
    QVERIFY(Startup::UnpackFailureText(error).contains(error));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/other.zip")));
}

void TestStartup::secondInstanceLeavesSilently()
{
    // This process holds the instance lock as a running client would.
    qor::platform::InstanceLock first(Startup::InstanceMutexName);
    QVERIFY(first.TryAcquire());
    const QString program = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    // The real client starts without arguments.
    second.start(program, {});
    QVERIFY(second.waitForStarted());
    // The client must end by itself within 60 seconds, with exit code 0.
    QVERIFY2(second.waitForFinished(60000), "the second start did not end by itself");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // Channels are merged, so neither standard output nor the error stream may carry anything.
    QVERIFY2(second.readAll().isEmpty(), "a second start stays silent");
    // It left before touching anything of the program folder.
    QVERIFY(first.IsHeld());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
