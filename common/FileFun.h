// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Free-standing file and system utilities shared by the client and the installer.
// None of them throws for an ordinary failure; results say what happened.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace FileFun {

// Special folders, numbered as the callers know them.
enum SpecialFolder : int {
    CSIDL_PROGRAMS = 2,        // launcher folder ($XDG_DATA_HOME/applications)
    CSIDL_DESKTOPDIRECTORY = 16,
    CSIDL_APPDATA = 26,        // $XDG_DATA_HOME
    CSIDL_PROGRAM_FILES = 36,  // ~/.local/opt or /opt
};

// Paths and folders
QString GetAppPath();                               // program folder with trailing "/"
// Folder of the files this program writes (settings, logs, unpacked pages, reports),
// with trailing "/", decided once per process: the program folder when this user may
// write it and its KX.ini, else the user's own data folder (see DataPathFor).
QString GetDataPath();
// The data folder for a program in programFolder, decided now. When it is not the
// program folder, the program folder's KX.ini (settings that came with the program)
// is copied there unless the user already has one.
QString DataPathFor(const QString &programFolder);
QString GetSpecialFolderPath(int csidl);            // no trailing "/"
QString IncludeBackslash(const QString &path);      // adds trailing "/" to a non-empty path
QString ExcludeBackslash(const QString &path);      // removes one trailing "/"
bool DeleteFolder(const QString &folder);           // always true; leaves what it cannot delete
bool ClearFolder(const QString &folder);            // empties the folder, keeps it
bool ShellDeleteFolder(const QString &folder);      // deletes a whole tree; true on success
// Writes the bytes of a resource of this program (a Qt resource ":/<type>/<name>") to a file.
// Throws std::runtime_error when the resource is missing or the file cannot be written.
void SaveResourceToFile(const QString &resType, const QString &resName, const QString &file);

// Files
QString GetFileVersion(const QString &file);        // embedded version record, empty when none
bool IsVersionLower(const QString &a, const QString &b);
// Last-modified local time (with milliseconds) and size; both zero/invalid when unreadable.
void GetFileDateSize(const QString &file, QDateTime &modified, qint64 &size);
bool SetFileModified(const QString &file, const QDateTime &localTime);
bool CopyFileTo(const QString &source, const QString &dest);
bool IsFileLocked(const QString &file);
bool WaitForFileFree(const QString &file, int limitMs);
QByteArray WideToAnsi(const QString &text);         // UTF-8 on this platform
void SplitText(const QString &text, const QString &sep, QStringList &list);

// Processes (only processes of the current user are ever terminated)
bool IsProcessRunning(const QString &imageName);
void KillProcess(qint64 pid);
bool KillProcessByName(const QString &imageName);
void KillProcessByPath(const QString &fullPath);
void RunProgram(const QString &exe);

// Shortcuts (.desktop launchers). icon: index of the picture beside the target
// ("<target>.png" for 0, "<target>-<n>.png" for n; see qor::platform::ProgramIcon).
bool CreateShortcut(const QString &name, const QString &target, const QString &args, int icon,
                    const QString &folder);
bool CreateGroupShortcut(const QString &group, const QString &name, const QString &target, int icon);
bool DeleteProgramGroup(const QString &group, const QString &fileName);
bool CreateDesktopShortcut(const QString &name, const QString &target, int icon);
bool DeleteDesktopShortcut(const QString &name);
bool CreateQuickLaunchShortcut(const QString &name, const QString &target, int icon);
bool DeleteQuickLaunchShortcut(const QString &name);

} // namespace FileFun
