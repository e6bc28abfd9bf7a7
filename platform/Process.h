// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Processes: listing, terminating, starting and opening with the desktop.
// Only processes of the current user are ever terminated, and never this process
// unless the caller asks for it explicitly.

#include <QList>
#include <QString>
#include <QStringList>

namespace qor::platform {

struct ProcessInfo {
    qint64 pid = 0;
    QString imageName;   // file name of the executable (or the kernel's short name)
    QString path;        // full path of the executable; empty when it cannot be read
    bool ownedByUser = false;  // runs under the current user
};

enum class SelfPolicy { Spare, Include };

// Running processes (zombies excluded).
QList<ProcessInfo> ListProcesses();
qint64 CurrentProcessId();

// True when a process's image name or full path equals name, ignoring case.
bool ProcessMatchesName(const ProcessInfo &p, const QString &name);
// True when a process's full path equals path, ignoring case.
bool ProcessMatchesPath(const ProcessInfo &p, const QString &path);

bool IsProcessRunning(const QString &imageName);
// The same, among the processes of the current user only.
bool IsOwnProcessRunning(const QString &imageName);

// Ends a process at once (SIGKILL). False when it is not ours, is this process
// (with SelfPolicy::Spare) or cannot be signalled.
bool TerminateProcess(qint64 pid, SelfPolicy self = SelfPolicy::Spare);
// Asks a process to end (SIGTERM): it may clean up first. Same checks as TerminateProcess.
bool RequestProcessEnd(qint64 pid, SelfPolicy self = SelfPolicy::Spare);
// Terminate every matching process of the current user; the result is how many
// matching processes (of any user, this process aside unless included) were found.
int TerminateProcessesByName(const QString &imageName, SelfPolicy self = SelfPolicy::Spare);
int TerminateProcessesByPath(const QString &fullPath, SelfPolicy self = SelfPolicy::Spare);

// Waits until each of the processes has ended (any user's), at most timeoutMs
// (negative: without limit). True when none of them runs any more. Woken by
// the processes' ends themselves, not by looking again and again.
bool WaitProcessesEnd(const QList<qint64> &pids, int timeoutMs);

// Wipes an argument of this process's command line in place: the command line as
// other users can read it (ps, /proc/<pid>/cmdline) no longer shows it.
void WipeArgument(char *argument);

// Starts a program detached from this process, with an argument list (never through a
// shell). workingFolder empty: the program's own folder. Returns the new process id, or 0.
qint64 StartDetached(const QString &program, const QStringList &args = {},
                     const QString &workingFolder = {});

// Opens a document or address with the desktop's opener; an executable file is started
// (detached, in its own folder) as the desktop would. Needs a QGuiApplication for
// everything but executables. True when the request was handed over. In the library
// qor_platform_desktop (it needs Qt's GUI module).
bool OpenWithDesktop(const QString &fileOrUrl);

} // namespace qor::platform
