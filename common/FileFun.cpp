// SPDX-License-Identifier: GPL-2.0-or-later
// File and system utilities over the platform layer.

#include "FileFun.h"

#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/VersionRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <stdexcept>

namespace FileFun {

namespace pf = qor::platform;

// ---- Paths and folders -----------------------------------------------------------------

QString GetAppPath() { return pf::ProgramFolder(); }

// The copy happens only when the data folder differs from the program folder, the program folder
// holds a KX.ini file and the user has none yet. Its result is not checked, so the data folder is
// returned even when the copy fails.
QString DataPathFor(const QString &programFolder)
{
    const QString settings = QStringLiteral("KX.ini");
    const QString program = IncludeBackslash(programFolder);
    const QString data = pf::UserDataFolderFor(program, {settings});
    if (data != program && QFileInfo(program + settings).isFile() && !QFileInfo::exists(data + settings))
        pf::CopyFileIfAbsent(program + settings, data + settings);
    return data;
}

QString GetDataPath()
{
    // A function-local static is computed on the first call only, with thread-safe initialisation.
    // Later changes to permissions or folders are not seen for the rest of the process.
    static const QString folder = DataPathFor(GetAppPath());
    return folder;
}

QString GetSpecialFolderPath(int csidl)
{
    // Any number outside the four known ones yields an empty string rather than a guessed folder.
    switch (csidl) {
    case CSIDL_PROGRAMS: return pf::ApplicationsFolder();
    case CSIDL_DESKTOPDIRECTORY: return pf::DesktopFolder();
    case CSIDL_APPDATA: return pf::DataHome();
    case CSIDL_PROGRAM_FILES: return pf::ProgramFilesFolder();
    default: return {};
    }
}

QString IncludeBackslash(const QString &path)
{
    // An empty path stays empty instead of becoming "/". For example, "a/b" gives "a/b/" and
    // "a/b/" is returned unchanged.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString ExcludeBackslash(const QString &path)
{
    // Only one slash is removed: "a//" gives "a/", and "/" gives an empty string.
    if (path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1);
    return path;
}

// The result of RemoveTree is ignored, so the caller cannot tell whether anything was left. An
// empty name is skipped so that no removal is attempted on it. ClearFolder differs only in the
// second argument, which keeps the folder itself.
bool DeleteFolder(const QString &folder)
{
    if (!folder.isEmpty())
        pf::RemoveTree(folder, true);
    return true;
}

bool ClearFolder(const QString &folder)
{
    if (!folder.isEmpty())
        pf::RemoveTree(folder, false);
    return true;
}

bool ShellDeleteFolder(const QString &folder)
{
    // Trimming first means a bare "/" becomes empty and is refused with false instead of reaching
    // RemoveTree.
    const QString path = ExcludeBackslash(folder);
    if (path.isEmpty())
        return false;
    return pf::RemoveTree(path, true);
}

void SaveResourceToFile(const QString &resType, const QString &resName, const QString &file)
{
    QFile res(QStringLiteral(":/") + resType + QLatin1Char('/') + resName);
    // Empty names are refused before the open, so ":/" plus a lone slash is never looked up.
    if (resType.isEmpty() || resName.isEmpty() || !res.open(QIODevice::ReadOnly))
        throw std::runtime_error("resource not found: " + (resType + QLatin1Char('/') + resName).toStdString());
    const QByteArray bytes = res.readAll();
    QFile out(file);
    // A short write or a failed flush counts as a failure just like a failed open, and all three
    // throw.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()
        || !out.flush())
        throw std::runtime_error("cannot write " + file.toStdString() + ": " + out.errorString().toStdString());
}

// ---- Files -----------------------------------------------------------------------------

QString GetFileVersion(const QString &file) { return pf::ReadVersionRecord(file); }

// Versions with a different number of parts never compare as lower: "1.2" against "1.2.1" gives
// false. A non-numeric part counts as 0, and parts compare as numbers, so "1.9" is lower than
// "1.10". Equal versions give false.
bool IsVersionLower(const QString &a, const QString &b)
{
    QStringList pa, pb;
    SplitText(a, QStringLiteral("."), pa);
    SplitText(b, QStringLiteral("."), pb);
    if (pa.size() != pb.size())
        return false;
    for (int i = 0; i < pa.size(); ++i) {
        bool ok = false;
        qint64 x = pa.at(i).toLongLong(&ok);
        if (!ok)
            x = 0;
        qint64 y = pb.at(i).toLongLong(&ok);
        if (!ok)
            y = 0;
        if (x < y)
            return true;
        if (x > y)
            return false;
    }
    return false;
}

void GetFileDateSize(const QString &file, QDateTime &modified, qint64 &size)
{
    // Both outputs are reset first, so a file that cannot be opened for reading reports an invalid
    // time and size 0.
    modified = QDateTime();
    size = 0;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    modified = f.fileTime(QFileDevice::FileModificationTime).toLocalTime();
    size = f.size();
}

bool SetFileModified(const QString &file, const QDateTime &localTime)
{
    // An invalid time is refused before it is converted to milliseconds since the epoch.
    if (!localTime.isValid())
        return false;
    return pf::SetModifiedTime(file, localTime.toMSecsSinceEpoch());
}

bool CopyFileTo(const QString &source, const QString &dest)
{
    // Another spelling of the same file: copying it over itself would destroy it.
    if (pf::IsSameFile(source, dest))
        return true;
    return pf::ReplaceFileWithCopy(source, dest);
}

bool IsFileLocked(const QString &file) { return !pf::CanOpenForWriting(file); }

bool WaitForFileFree(const QString &file, int limitMs)
{
    // The fast path returns at once when the file can already be opened for writing.
    if (!IsFileLocked(file))
        return true;
    // A program file is held by the processes that run it: their ends free it.
    QList<qint64> holders;
    for (const pf::ProcessInfo &p : pf::ListProcesses())
        if (pf::ProcessMatchesPath(p, file))
            holders << p.pid;
    // A negative limit is clamped to 0. The result comes from a fresh check, so it is true only
    // when the file really became free.
    pf::WaitProcessesEnd(holders, std::max(limitMs, 0));
    return !IsFileLocked(file);
}

QByteArray WideToAnsi(const QString &text) { return text.toUtf8(); }

void SplitText(const QString &text, const QString &sep, QStringList &list)
{
    // The list is always cleared, so an empty text yields an empty list, not one empty item.
    list.clear();
    if (text.isEmpty())
        return;
    if (sep.isEmpty()) {
        list << text;
        return;
    }
    // Empty parts are kept, but a single trailing one is dropped: "a,b," gives [a,b], "a,,b" gives
    // [a,"",b], and "a,," gives [a,""].
    list = text.split(sep, Qt::KeepEmptyParts);
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
}

// ---- Processes -------------------------------------------------------------------------

bool IsProcessRunning(const QString &imageName) { return pf::IsProcessRunning(imageName); }

void KillProcess(qint64 pid)
{
    // A pid of 0 is skipped rather than passed to the platform call.
    if (pid != 0)
        pf::TerminateProcess(pid);
}

// True when at least one process was terminated.
bool KillProcessByName(const QString &imageName) { return pf::TerminateProcessesByName(imageName) > 0; }

void KillProcessByPath(const QString &fullPath) { pf::TerminateProcessesByPath(fullPath); }

void RunProgram(const QString &exe)
{
    // Only an existing regular file is started; anything else is silently ignored.
    if (QFileInfo(exe).isFile())
        pf::StartDetached(exe);
}

// ---- Shortcuts -------------------------------------------------------------------------

namespace {

bool IsPlainFileName(const QString &name)
{
    // Refusing "/", "." and ".." keeps the launcher file directly inside its folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/'));
}

QString LauncherPath(const QString &folder, const QString &name)
{
    // For example, folder "/x/" and name "Foo" give "/x/Foo.desktop".
    return ExcludeBackslash(folder) + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool RemoveLauncher(const QString &folder, const QString &name)
{
    if (!IsPlainFileName(name))
        return false;
    const QString file = LauncherPath(folder, name);
    const QFileInfo fi(file);
    // A missing file counts as already removed. A dangling symlink makes exists() false but
    // isSymLink() true, so the link itself is still deleted.
    if (!fi.exists() && !fi.isSymLink())
        return true;
    return QFile::remove(file);
}

bool WriteShortcut(const QString &name, const QString &target, const QString &args, int icon,
                   const QString &folder, bool executable)
{
    // The target is made absolute and its folder becomes the working folder. The argument string
    // is split with QProcess quoting rules.
    if (!IsPlainFileName(name) || target.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo fi(target);
    pf::Launcher l;
    l.name = name;
    l.program = fi.absoluteFilePath();
    l.args = QProcess::splitCommand(args);
    l.workingFolder = fi.absolutePath();
    l.icon = pf::ProgramIcon(l.program, icon);
    return pf::WriteLauncher(LauncherPath(folder, name), l, executable);
}

} // namespace

bool CreateShortcut(const QString &name, const QString &target, const QString &args, int icon,
                    const QString &folder)
{
    return WriteShortcut(name, target, args, icon, folder, false);
}

bool CreateGroupShortcut(const QString &group, const QString &name, const QString &target, int icon)
{
    const QString folder = pf::ProgramGroupFolder(group);
    // An existing group folder, including a dangling symlink, is refused, so a group is only ever
    // created fresh.
    if (folder.isEmpty() || QFileInfo(folder).exists() || QFileInfo(folder).isSymLink())
        return false;
    // mkdir creates only the last level, so the applications folder is made first with mkpath.
    if (!QDir().mkpath(pf::ApplicationsFolder()) || !QDir().mkdir(folder))
        return false;
    const bool ok = CreateShortcut(name, target, QString(), icon, folder);
    // The menu is updated even when the shortcut failed; true only when both steps succeeded.
    return pf::UpdateProgramGroupMenu(group) && ok;
}

bool DeleteProgramGroup(const QString &group, const QString &fileName)
{
    const QString folder = pf::ProgramGroupFolder(group);
    if (folder.isEmpty())
        return false;
    // An empty file name removes the whole group, and the result of that removal is not reported.
    if (fileName.isEmpty()) {
        pf::RemoveProgramGroup(group);
        return true;
    }
    if (!IsPlainFileName(fileName))
        return false;
    const QString file = folder + QLatin1Char('/') + fileName;
    // The menu is refreshed only when the file was actually removed.
    const bool ok = QFile::remove(file);
    if (ok)
        pf::UpdateProgramGroupMenu(group);
    return ok;
}

bool CreateDesktopShortcut(const QString &name, const QString &target, int icon)
{
    const QString folder = pf::DesktopFolder();
    if (!QDir().mkpath(folder))
        return false;
    // Desktop launchers are the only ones written with the executable flag; the other shortcut
    // functions pass false.
    return WriteShortcut(name, target, QString(), icon, folder, true);
}

bool DeleteDesktopShortcut(const QString &name) { return RemoveLauncher(pf::DesktopFolder(), name); }

bool CreateQuickLaunchShortcut(const QString &name, const QString &target, int icon)
{
    // Quick-launch shortcuts go to the same applications folder as program launchers.
    const QString folder = pf::ApplicationsFolder();
    if (!QDir().mkpath(folder))
        return false;
    return CreateShortcut(name, target, QString(), icon, folder);
}

bool DeleteQuickLaunchShortcut(const QString &name) { return RemoveLauncher(pf::ApplicationsFolder(), name); }

} // namespace FileFun
