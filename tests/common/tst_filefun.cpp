// SPDX-License-Identifier: GPL-2.0-or-later
// File and system utilities, with temporary HOME and XDG folders.

#include "common/FileFun.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

using namespace FileFun;
using qortest::CopyOfSleep;
using qortest::ReadAll;
using qortest::WriteAll;

namespace {

// Reads a launcher file as UTF-8 and splits it into its non-empty lines, so checks can look for
// one whole "Key=Value" line without caring about order or blank lines.
QStringList LauncherLines(const QString &file)
{
    return QString::fromUtf8(ReadAll(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Makes an entry impossible to delete: as root by the immutable flag (permissions do not
// bind root), otherwise by taking write permission from its folder.
bool MakeUndeletable(const QString &file, bool on)
{
    if (::geteuid() == 0) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        // The current flags are read first so that only FS_IMMUTABLE_FL is set or cleared and
        // every other attribute bit is kept; if the read fails, the write is skipped and false is
        // returned.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        // The descriptor is closed before returning on this path; false here means the file system
        // would not take the flag, and the caller skips the test in that case.
        return ok;
    }
    // Without root, the folder holding the entry becomes read-only (0555), because removing a name
    // needs write permission on its folder; turning it off sets 0755, not the folder's earlier
    // mode.
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    return ::chmod(folder.constData(), on ? 0555 : 0755) == 0;
}

} // namespace

// All file work happens under FRoot, a temporary folder removed with the object; initTestCase
// points HOME and the XDG variables into it, so the folder lookups in FileFun resolve there.
class TestFileFun : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    // Temporary home, data and config folders, set once in initTestCase and used to build expected
    // paths for the path and shortcut tests.
    QString FHome, FData, FConfig;
    // Entries that MakeUndeletable currently protects; cleanupTestCase unprotects each one so
    // FRoot can be removed even if a test stopped midway.
    QStringList FUndeletable;

    // Turns a relative name into an absolute path inside the temporary root.
    QString Path(const QString &rel) const { return FRoot.filePath(rel); }

    QString Built(const QString &name) const
    {
        // Helper programs are found in the folder named by QOR_BIN_DIR; if it is unset, the result
        // is "/" plus the name.
        return qEnvironmentVariable("QOR_BIN_DIR") + QLatin1Char('/') + name;
    }

private slots:
    // Runs once before the tests: it creates the five folders and exports them, so every later
    // lookup of home, data, config, cache or runtime folders lands under FRoot; a failed mkpath
    // fails initTestCase, and Qt then runs no test.
    void initTestCase()
    {
        QVERIFY(FRoot.isValid());
        FHome = Path(QStringLiteral("home"));
        FData = Path(QStringLiteral("data"));
        FConfig = Path(QStringLiteral("config"));
        for (const QString &d : {FHome, FData, FConfig, Path(QStringLiteral("cache")), Path(QStringLiteral("run"))})
            QVERIFY(QDir().mkpath(d));
        // The variables are changed for this process only, and before any test calls FileFun.
        qputenv("HOME", FHome.toLocal8Bit());
        qputenv("XDG_DATA_HOME", FData.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", FConfig.toLocal8Bit());
        qputenv("XDG_CACHE_HOME", Path(QStringLiteral("cache")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", Path(QStringLiteral("run")).toLocal8Bit());
    }

    void cleanupTestCase()
    {
        // The return value is ignored because this is best effort; without it, an immutable file
        // or a read-only folder would block removal of FRoot.
        for (const QString &f : FUndeletable)
            MakeUndeletable(f, false);
    }

    // ---- paths ----

    void paths()
    {
        // GetAppPath is expected to end in a separator. The special folders follow the variables
        // set in initTestCase, the program files folder depends on running as root, and id 5 is
        // expected to give an empty string.
        QCOMPARE(GetAppPath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        QCOMPARE(GetSpecialFolderPath(CSIDL_PROGRAMS), FData + QStringLiteral("/applications"));
        QCOMPARE(GetSpecialFolderPath(CSIDL_APPDATA), FData);
        QCOMPARE(GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY), FHome + QStringLiteral("/Desktop"));
        QCOMPARE(GetSpecialFolderPath(CSIDL_PROGRAM_FILES),
                 ::geteuid() == 0 ? QStringLiteral("/opt") : FHome + QStringLiteral("/.local/opt"));
        QVERIFY(GetSpecialFolderPath(5).isEmpty());
    }

    void backslash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("included");
        QTest::addColumn<QString>("excluded");
        // IncludeBackslash adds a separator only when one is missing, and ExcludeBackslash removes
        // exactly one, so "/opt/Qor//" keeps one; an empty path stays empty for both.
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("plain") << "/opt/Qor" << "/opt/Qor/" << "/opt/Qor";
        QTest::newRow("with separator") << "/opt/Qor/" << "/opt/Qor/" << "/opt/Qor";
        QTest::newRow("two separators") << "/opt/Qor//" << "/opt/Qor//" << "/opt/Qor/";
    }

    void backslash()
    {
        QFETCH(QString, path);
        QFETCH(QString, included);
        QFETCH(QString, excluded);
        QCOMPARE(IncludeBackslash(path), included);
        QCOMPARE(ExcludeBackslash(path), excluded);
    }

    // ---- versions ----

    void isVersionLower_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("lower");
        QTest::newRow("last but one piece") << "1.0.0.9" << "1.0.1.0" << true;
        QTest::newRow("numbers, not text") << "1.0.0.9" << "1.0.0.10" << true;
        QTest::newRow("piece counts differ") << "1.2" << "1.2.0.1" << false;
        QTest::newRow("first piece larger") << "2.0.0.0" << "1.9.9.9" << false;
        QTest::newRow("equal") << "1.0.0.0" << "1.0.0.0" << false;
        QTest::newRow("empty and 1.0") << "" << "1.0" << false;
        QTest::newRow("1.0 and empty") << "1.0" << "" << false;
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("text counts as 0, lower") << "1.x.5" << "1.0.6" << true;
        QTest::newRow("text counts as 0, equal") << "1.beta" << "1.0" << false;
        QTest::newRow("0 below a number") << "1.rc1" << "1.1" << true;
        QTest::newRow("empty middle piece") << "1..2" << "1.0.3" << true;
        QTest::newRow("trailing dot dropped") << "1.0." << "1.1" << true;
        QTest::newRow("reverse") << "1.0.1.0" << "1.0.0.9" << false;
    }

    void isVersionLower()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, lower);
        QCOMPARE(IsVersionLower(a, b), lower);
    }

    void splitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QStringList>("pieces");
        // Empty text gives no pieces. Empty pieces at the start or in the middle are kept, but one
        // trailing empty piece is dropped, so "." gives a single empty piece and "a||b||" with a
        // two-character separator gives two.
        QTest::newRow("plain") << "1.2.3" << "." << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        QTest::newRow("empty text") << "" << "." << QStringList();
        QTest::newRow("empty middle kept") << "a..b" << "." << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        QTest::newRow("empty last dropped") << "a.b." << "." << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("only separator") << "." << "." << QStringList{QString()};
        QTest::newRow("leading empty kept") << ".a" << "." << QStringList{QString(), QStringLiteral("a")};
        QTest::newRow("long separator") << "a||b||" << "||" << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("no separator") << "abc" << "," << QStringList{QStringLiteral("abc")};
    }

    void splitText()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(QStringList, pieces);
        // The list starts with a stale entry so each row also checks that SplitText replaces the
        // list instead of appending to it.
        QStringList list{QStringLiteral("old")};
        SplitText(text, sep, list);
        QCOMPARE(list, pieces);
    }

    void getFileVersion()
    {
        // qor-setversion is both a file under test and the tool that writes version records; the
        // built binary must carry the compile-time QOR_PROJECT_VERSION.
        const QString tool = Built(QStringLiteral("qor-setversion"));
        QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool));
        QCOMPARE(GetFileVersion(tool), QStringLiteral(QOR_PROJECT_VERSION));

        // A copy restamped by the tool carries the new version and still runs.
        const QString copy = Path(QStringLiteral("restamped"));
        QVERIFY(QFile::copy(tool, copy));
        // The copy is restamped in place, and the tool exits 0 on success.
        QCOMPARE(QProcess::execute(tool, {copy, QStringLiteral("2.3.4.5")}), 0);
        QCOMPARE(GetFileVersion(copy), QStringLiteral("2.3.4.5"));
        QVERIFY(IsVersionLower(GetFileVersion(tool), GetFileVersion(copy)));
        QCOMPARE(QProcess::execute(copy, {}), 2);   // its usage exit code
        QVERIFY(QProcess::execute(tool, {copy, QString(32, QLatin1Char('1'))}) != 0);
        QCOMPARE(GetFileVersion(copy), QStringLiteral("2.3.4.5"));

        // Files without a record.
        QCOMPARE(GetFileVersion(QStringLiteral("/bin/sleep")), QString());
        // A text file that merely mentions a version has no record and cannot be stamped; a
        // missing file also reads as an empty version.
        const QString text = Path(QStringLiteral("text.txt"));
        QVERIFY(WriteAll(text, "QorVer 1.0.0.0"));
        QCOMPARE(GetFileVersion(text), QString());
        QVERIFY(QProcess::execute(tool, {text, QStringLiteral("1.0")}) != 0);
        QCOMPARE(GetFileVersion(Path(QStringLiteral("missing"))), QString());
    }

    // ---- file times and sizes ----

    void fileDateSize()
    {
        const QString file = Path(QStringLiteral("dated.bin"));
        QVERIFY(WriteAll(file, "12345"));
        // A fixed local time with 535 ms checks that sub-second precision survives SetFileModified
        // and that GetFileDateSize reports local time rather than UTC.
        const QDateTime when(QDate(2021, 3, 14), QTime(15, 9, 26, 535), Qt::LocalTime);
        QVERIFY(SetFileModified(file, when));
        QDateTime modified;
        // Starting at -1 shows that the call really writes the size.
        qint64 size = -1;
        GetFileDateSize(file, modified, size);
        QCOMPARE(size, 5);
        QCOMPARE(modified, when);
        QCOMPARE(modified.timeSpec(), Qt::LocalTime);
        QCOMPARE(ReadAll(file), QByteArray("12345"));   // setting the time kept the contents

        // Sizes beyond 32 bits.
        const QString big = Path(QStringLiteral("sparse.bin"));
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Resizing a fresh file gives 5 GiB + 3 bytes without writing data; the size does not
            // fit in 32 bits, so a size cut to 32 bits would show up in the comparison below.
            QVERIFY(f.resize(5LL * 1024 * 1024 * 1024 + 3));
        }
        GetFileDateSize(big, modified, size);
        QCOMPARE(size, 5LL * 1024 * 1024 * 1024 + 3);
        // The large file is removed at once so it holds no space for the remaining tests.
        QFile::remove(big);

        // For a missing file both outputs are reset: size 0 and an invalid time. An invalid time
        // is refused, and setting a time on a missing file fails without creating it.
        GetFileDateSize(Path(QStringLiteral("missing")), modified, size);
        QCOMPARE(size, 0);
        QVERIFY(!modified.isValid());
        QVERIFY(!SetFileModified(file, QDateTime()));
        QVERIFY(!SetFileModified(Path(QStringLiteral("missing")), when));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("missing"))));
    }

    // ---- deleting folders ----

    void deleteFolderWithLinksAndReadOnlyFiles()
    {
        // Outside the tree: a folder and a file that links inside point to.
        const QString outside = Path(QStringLiteral("outside"));
        // Files outside the tree that links inside point to; they must survive, which shows
        // DeleteFolder removes the links instead of following them.
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/sub")));
        QVERIFY(WriteAll(outside + QStringLiteral("/keep.txt"), "keep"));
        QVERIFY(WriteAll(outside + QStringLiteral("/sub/keep2.txt"), "keep"));

        const QString tree = Path(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/a/b/c")));
        QVERIFY(WriteAll(tree + QStringLiteral("/a/b/c/deep.txt"), "x"));
        QVERIFY(WriteAll(tree + QStringLiteral("/.hidden"), "x"));
        const QString readOnly = tree + QStringLiteral("/a/readonly.txt");
        QVERIFY(WriteAll(readOnly, "x"));
        // This file has no write permission for anyone; the tree must still disappear completely.
        QVERIFY(QFile(readOnly).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/a/link-to-folder")));
        QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), tree + QStringLiteral("/link-to-file")));
        // A link whose target does not exist must be removed as well.
        QVERIFY(QFile::link(Path(QStringLiteral("nowhere")), tree + QStringLiteral("/dangling")));

        // The trailing separator is accepted; afterwards the tree is gone and both files under
        // outside are unchanged.
        QVERIFY(DeleteFolder(tree + QLatin1Char('/')));
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(ReadAll(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
        QCOMPARE(ReadAll(outside + QStringLiteral("/sub/keep2.txt")), QByteArray("keep"));

        // A folder given as a link: the link goes, what it points to stays.
        const QString link = Path(QStringLiteral("folder-link"));
        QVERIFY(QFile::link(outside, link));
        QVERIFY(DeleteFolder(link));
        // isSymLink looks at the link itself, so this confirms the link entry is gone regardless
        // of its target.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(outside + QStringLiteral("/sub/keep2.txt")), QByteArray("keep"));

        // A folder that never existed counts as success.
        QVERIFY(DeleteFolder(Path(QStringLiteral("never-existed"))));
    }

    void deleteFolderLeavesWhatItCannotDelete()
    {
        // locked holds the protected file, while free/sub and gone.txt are ordinary, so one call
        // shows both what is removed and what stays.
        const QString tree = Path(QStringLiteral("stuck"));
        const QString lockedDir = tree + QStringLiteral("/locked");
        const QString stuck = lockedDir + QStringLiteral("/stuck.txt");
        QVERIFY(QDir().mkpath(lockedDir));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/free/sub")));
        QVERIFY(WriteAll(stuck, "x"));
        QVERIFY(WriteAll(tree + QStringLiteral("/free/sub/gone.txt"), "x"));
        QVERIFY(WriteAll(tree + QStringLiteral("/gone.txt"), "x"));
        // As root the file gets the immutable flag; otherwise locked becomes read-only. Either way
        // stuck.txt stays, and so do locked and tree, because they are not empty.
        if (!MakeUndeletable(stuck, true))
            QSKIP("this file system cannot protect a file from deletion");
        // Recorded right away, before any check can fail, so cleanupTestCase can undo the
        // protection.
        FUndeletable << stuck;

        QVERIFY(DeleteFolder(tree));   // always true
        // free and gone.txt are removed, while the stuck file and each folder above it remain.
        QVERIFY(QFileInfo::exists(stuck));
        QVERIFY(QFileInfo(lockedDir).isDir());
        QVERIFY(QFileInfo(tree).isDir());
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/free")));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/gone.txt")));

        QVERIFY(!ShellDeleteFolder(tree + QLatin1Char('/')));   // reports that something stayed
        QVERIFY(QFileInfo::exists(stuck));

        // Once unprotected, the file leaves FUndeletable so cleanup will not touch a file that is
        // about to be deleted.
        QVERIFY(MakeUndeletable(stuck, false));
        FUndeletable.removeAll(stuck);
        QVERIFY(ShellDeleteFolder(tree + QLatin1Char('/')));
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(!ShellDeleteFolder(tree));   // nothing there to delete
    }

    void clearFolder()
    {
        // A link inside the cleared folder points here, and the file behind it must survive.
        const QString outside = Path(QStringLiteral("outside-clear"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(WriteAll(outside + QStringLiteral("/keep.txt"), "keep"));
        const QString folder = Path(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/x/y")));
        QVERIFY(WriteAll(folder + QStringLiteral("/Setup.zip"), "zip"));
        QVERIFY(WriteAll(folder + QStringLiteral("/x/y/z"), "z"));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/link")));
        // The folder itself stays; the emptiness check below also counts hidden and system
        // entries.
        QVERIFY(ClearFolder(folder + QLatin1Char('/')));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(ReadAll(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }

    // ---- copying and locking ----

    void copyFileTo()
    {
        const QString folder = Path(QStringLiteral("copy"));
        QVERIFY(QDir().mkpath(folder));
        const QString src = folder + QStringLiteral("/Ventrell.bak");
        const QString dst = folder + QStringLiteral("/Ventrell");
        QVERIFY(WriteAll(src, "new contents"));
        // The source is made owner-executable so the check below shows that CopyFileTo carries the
        // permission bits onto an existing destination.
        QVERIFY(QFile(src).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(WriteAll(dst, "old"));
        // dst already has other contents; they are replaced, and the source is left as it was.
        QVERIFY(CopyFileTo(src, dst));
        QCOMPARE(ReadAll(dst), QByteArray("new contents"));
        QVERIFY(QFileInfo(dst).isExecutable());
        QCOMPARE(ReadAll(src), QByteArray("new contents"));

        // Names differing only in case are two files here: the copy is made.
        const QString upper = folder + QStringLiteral("/VENTRELL.BAK");
        QVERIFY(WriteAll(upper, "other file"));
        QVERIFY(CopyFileTo(src, upper));
        QCOMPARE(ReadAll(upper), QByteArray("new contents"));
        QVERIFY(QFile::remove(upper));

        // The same file under another spelling is left intact.
        QVERIFY(CopyFileTo(src, folder + QStringLiteral("/./Ventrell.bak")));
        QCOMPARE(ReadAll(src), QByteArray("new contents"));

        // A missing source fails and leaves the destination as it was; a destination in a missing
        // folder also fails.
        QVERIFY(!CopyFileTo(folder + QStringLiteral("/missing"), dst));
        QCOMPARE(ReadAll(dst), QByteArray("new contents"));
        QVERIFY(!CopyFileTo(src, Path(QStringLiteral("no-folder/x"))));
        // The two files are Ventrell.bak and Ventrell, since the upper-case copy was removed
        // above.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);   // no temporary left behind
    }

    void copyOverRunningProgram()
    {
        const QString folder = Path(QStringLiteral("running"));
        // The process id in the name keeps this copy apart from those of other test runs.
        const QString exe = CopyOfSleep(folder, QStringLiteral("qor-running-%1").arg(::getpid()));
        QProcess p;
        p.start(exe, {QStringLiteral("300")});
        QVERIFY(p.waitForStarted());
        QVERIFY(IsFileLocked(exe));   // a running program cannot be opened for writing
        const QString src = folder + QStringLiteral("/replacement");
        QVERIFY(WriteAll(src, "replacement"));
        // IsFileLocked reports the running program as locked, yet CopyFileTo must still replace
        // its contents.
        QVERIFY(CopyFileTo(src, exe));
        QCOMPARE(ReadAll(exe), QByteArray("replacement"));
        // Killed and waited for, so no process outlives the test.
        p.kill();
        p.waitForFinished();
    }

    void fileLocks()
    {
        const QString file = Path(QStringLiteral("lockme.txt"));
        QVERIFY(WriteAll(file, "x"));
        QVERIFY(!IsFileLocked(file));
        QCOMPARE(ReadAll(file), QByteArray("x"));   // asking did not truncate
        // A missing file counts as locked, and asking does not create it.
        QVERIFY(IsFileLocked(Path(QStringLiteral("missing"))));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("missing"))));
        // With a free file and a limit of 0, the wait returns true at once.
        QVERIFY(WaitForFileFree(file, 0));

        // A file that stays in use all the while: false once the limit has passed.
        const QString exe = CopyOfSleep(Path(QStringLiteral("busy")), QStringLiteral("qor-busy-%1").arg(::getpid()));
        QProcess p;
        p.start(exe, {QStringLiteral("300")});
        QVERIFY(p.waitForStarted());
        // The 500 ms limit runs out while the program still runs, so the result is false and the
        // process is left running.
        QVERIFY(!WaitForFileFree(exe, 500));
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(IsFileLocked(exe));

        p.kill();
        // Waiting for the end lets the same file be started again below.
        QVERIFY(p.waitForFinished(10000));

        // Freed while waiting: a run that ends by itself.
        p.start(exe, {QStringLiteral("0.3")});
        QVERIFY(p.waitForStarted());
        QVERIFY(IsFileLocked(exe));
        QVERIFY(WaitForFileFree(exe, 30000));
        p.waitForFinished(10000);
    }

    // ---- processes ----

    void killProcessByNameAndPath()
    {
        // The same file name sits in folders A and B, and a third name only extends it; the
        // process id keeps the names unique to this run.
        const QString name = QStringLiteral("qor-fendrel-%1-filefun").arg(::getpid());
        const QString a = CopyOfSleep(Path(QStringLiteral("kill/A")), name);
        const QString b = CopyOfSleep(Path(QStringLiteral("kill/B")), name);
        QProcess pa, pb, pc;
        const QString other = CopyOfSleep(Path(QStringLiteral("kill/C")), name + QStringLiteral("-other"));
        // Before any start, nothing matches, and KillProcessByName returns false when it ends no
        // process.
        QVERIFY(!IsProcessRunning(name));
        QVERIFY(!KillProcessByName(name));
        pa.start(a, {QStringLiteral("300")});
        pb.start(b, {QStringLiteral("300")});
        pc.start(other, {QStringLiteral("300")});
        QVERIFY(pa.waitForStarted() && pb.waitForStarted() && pc.waitForStarted());
        // qWaitFor polls because new processes may not be found the moment they start; the
        // upper-case query shows that name matching ignores case.
        QVERIFY(QTest::qWaitFor([&] { return IsProcessRunning(name); }));
        QVERIFY(IsProcessRunning(name.toUpper()));

        // Killing by path ends only the copy in A, although the copy in B has the same name.
        KillProcessByPath(a);
        QVERIFY(pa.waitForFinished(10000));
        QCOMPARE(pb.state(), QProcess::Running);

        // The remaining copy in B is ended by name and the call returns true; the "-other" process
        // keeps running, so a longer name that starts with the given one does not match.
        QVERIFY(KillProcessByName(name.toUpper()));
        QVERIFY(pb.waitForFinished(10000));
        QVERIFY(QTest::qWaitFor([&] { return !IsProcessRunning(name); }));
        QCOMPARE(pc.state(), QProcess::Running);   // another name is not touched

        KillProcess(pc.processId());
        QVERIFY(pc.waitForFinished(10000));
        // Pid 0 and this process's own pid are expected to be ignored; the test could not go on if
        // its own process were ended.
        KillProcess(0);
        KillProcess(::getpid());   // never this process
        // Killing by this test's own program name returns false, so the calling process is not
        // counted as a match.
        QVERIFY(!KillProcessByName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    }

    void runProgram()
    {
        // The folder name contains a space, so the path must reach the program unsplit.
        const QString folder = Path(QStringLiteral("run prog"));
        QVERIFY(QDir().mkpath(folder));
        const QString script = folder + QStringLiteral("/Fendrel");
        // The program records its working folder and its arguments.
        QVERIFY(WriteAll(script, "#!/bin/sh\npwd > where.txt\necho \"$#\" >> where.txt\n"));
        QVERIFY(QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The current folder is set elsewhere, so where.txt next to the script shows that
        // RunProgram starts the program in the program's own folder.
        QDir::setCurrent(FRoot.path());
        RunProgram(script);
        const QString out = folder + QStringLiteral("/where.txt");
        // RunProgram does not wait, so the test polls until both lines exist; "folder\n0\n" means
        // the script started in its folder with no arguments.
        QVERIFY(QTest::qWaitFor([&] { return ReadAll(out).count('\n') == 2; }));
        QCOMPARE(ReadAll(out), (folder + QStringLiteral("\n0\n")).toLocal8Bit());
        RunProgram(Path(QStringLiteral("missing")));   // nothing happens
    }

    // ---- shortcuts ----

    void desktopShortcut()
    {
        // The target's folder name holds a space, and the icon is the target path plus ".png".
        const QString target = Path(QStringLiteral("Qor Orvik/Ventrell"));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(WriteAll(target, "#!/bin/sh\n"));
        QVERIFY(WriteAll(target + QStringLiteral(".png"), "png"));
        const QString file = FHome + QStringLiteral("/Desktop/QorTessaro.desktop");
        QVERIFY(DeleteDesktopShortcut(QStringLiteral("QorTessaro")));   // absent: true
        QVERIFY(CreateDesktopShortcut(QStringLiteral("QorTessaro"), target, 0));
        // The launcher is made executable.
        QVERIFY(QFileInfo(file).isExecutable());
        const QStringList lines = LauncherLines(file);
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Name=QorTessaro")));
        // Exec quotes the target because its path holds a space, Path is the target's folder, and
        // Icon is the target plus ".png".
        QVERIFY(lines.contains(QStringLiteral("Exec=\"%1\"").arg(target)));
        QVERIFY(lines.contains(QStringLiteral("Path=%1").arg(QFileInfo(target).path())));
        QVERIFY(lines.contains(QStringLiteral("Icon=%1.png").arg(target)));
        QVERIFY(DeleteDesktopShortcut(QStringLiteral("QorTessaro")));
        QVERIFY(!QFileInfo::exists(file));
        // A name containing ".." is refused for both create and delete, so launchers stay inside
        // the desktop folder.
        QVERIFY(!CreateDesktopShortcut(QStringLiteral("../escape"), target, 0));
        QVERIFY(!DeleteDesktopShortcut(QStringLiteral("../escape")));
    }

    void quickLaunchAndPlainShortcut()
    {
        const QString target = Path(QStringLiteral("Qor Orvik/Ventrell"));
        // Quick launch entries go into the same applications folder that paths() expects for
        // CSIDL_PROGRAMS; deleting an absent entry also returns true.
        const QString file = FData + QStringLiteral("/applications/QorTessaro.desktop");
        QVERIFY(CreateQuickLaunchShortcut(QStringLiteral("QorTessaro"), target, 0));
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(DeleteQuickLaunchShortcut(QStringLiteral("QorTessaro")));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(DeleteQuickLaunchShortcut(QStringLiteral("QorTessaro")));

        const QString folder = Path(QStringLiteral("links"));
        QVERIFY(!CreateShortcut(QStringLiteral("x"), target, {}, 0, folder));   // no folder
        QVERIFY(QDir().mkpath(folder));
        // The arguments follow the quoted target as given, except that "%" is doubled, as the
        // desktop entry format needs for a literal percent sign.
        QVERIFY(CreateShortcut(QStringLiteral("x"), target, QStringLiteral("-a \"b c\" 100%"), 0, folder));
        QVERIFY(LauncherLines(folder + QStringLiteral("/x.desktop"))
                    .contains(QStringLiteral("Exec=\"%1\" -a \"b c\" 100%%").arg(target)));
    }

    void programGroup()
    {
        const QString group = QStringLiteral("QorTessaro");
        const QString target = Path(QStringLiteral("Qor Orvik/Ventrell"));
        // A group uses three locations: a folder under applications, a .directory file, and a
        // .menu file under applications-merged that lists each launcher as group, "-", file name.
        const QString folder = FData + QStringLiteral("/applications/QorTessaro");
        const QString directory = FData + QStringLiteral("/desktop-directories/QorTessaro.directory");
        const QString menu = FConfig + QStringLiteral("/menus/applications-merged/QorTessaro.menu");

        // An empty file name means the whole group; when nothing exists yet, deleting still
        // returns true.
        QVERIFY(DeleteProgramGroup(group, QString()));   // nothing there yet
        QVERIFY(CreateGroupShortcut(group, QStringLiteral("QorTessaro"), target, 0));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/QorTessaro.desktop")));
        QVERIFY(QFileInfo::exists(directory));
        QVERIFY(ReadAll(menu).contains("<Filename>QorTessaro-QorTessaro.desktop</Filename>"));

        // The group exists already: nothing is created.
        QVERIFY(!CreateGroupShortcut(group, QStringLiteral("Second"), target, 0));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Second.desktop")));

        // Deleting one file of the group updates its menu.
        QVERIFY(DeleteProgramGroup(group, QStringLiteral("QorTessaro.desktop")));
        QVERIFY(!ReadAll(menu).contains("QorTessaro-QorTessaro.desktop"));
        // Deleting the same file again fails because it is gone, and a file name with ".." is
        // refused.
        QVERIFY(!DeleteProgramGroup(group, QStringLiteral("QorTessaro.desktop")));
        QVERIFY(!DeleteProgramGroup(group, QStringLiteral("../../escape")));

        // The whole group goes (folder, .directory and .menu), while the shared applications
        // folder stays.
        QVERIFY(DeleteProgramGroup(group, QString()));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(directory));
        QVERIFY(!QFileInfo::exists(menu));
        QVERIFY(QFileInfo(FData + QStringLiteral("/applications")).isDir());

        // Group names that would leave the applications folder are refused.
        QVERIFY(!DeleteProgramGroup(QString(), QString()));
        QVERIFY(!DeleteProgramGroup(QStringLiteral(".."), QString()));
        QVERIFY(!CreateGroupShortcut(QStringLiteral("../x"), QStringLiteral("n"), target, 0));
        QVERIFY(QFileInfo(FData + QStringLiteral("/applications")).isDir());
    }

    // ---- resources ----

    void saveResourceToFile()
    {
        const QString file = Path(QStringLiteral("other.zip"));
        QVERIFY(WriteAll(file, QByteArray(1000, 'o')));   // overwritten, not appended to
        // Type and name map to the resource path ":/ZIP/OTHER"; the "PK" check confirms that a zip
        // archive was written.
        SaveResourceToFile(QStringLiteral("ZIP"), QStringLiteral("OTHER"), file);
        QCOMPARE(ReadAll(file), ReadAll(QStringLiteral(":/ZIP/OTHER")));
        QVERIFY(ReadAll(file).startsWith("PK"));
        // Failures throw std::runtime_error, both for an unknown resource and for a destination
        // that cannot be created.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 SaveResourceToFile(QStringLiteral("ZIP"), QStringLiteral("NONE"), file));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 SaveResourceToFile(QStringLiteral("ZIP"), QStringLiteral("OTHER"),
                                                    Path(QStringLiteral("no-folder/other.zip"))));
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFileFun)
#include "tst_filefun.moc"
