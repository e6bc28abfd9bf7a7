// SPDX-License-Identifier: GPL-2.0-or-later
// Processes through /proc, signals and QProcess.

#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qor::platform {

namespace {

// The kernel adds " (deleted)" to the /proc/<pid>/exe link target when the running executable has
// been removed or replaced on disk. Chopping it lets the path still be compared with a file path
// given by a caller.
QString StripDeleted(QString path)
{
    static const QString suffix = QStringLiteral(" (deleted)");
    if (path.endsWith(suffix))
        path.chop(suffix.size());
    return path;
}

// Gives an empty string when the link cannot be read, such as for a process of another user or one
// without an executable. ReadProcess then falls back to the comm name.
QString ExePath(qint64 pid)
{
    // "/proc/" plus at most 20 digits of a 64-bit id plus "/exe" fits well inside 64 bytes.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lld/exe", static_cast<long long>(pid));
    char buf[PATH_MAX + 1];
    // readlink does not add a terminating zero, so the conversion below is bounded by n. Reading
    // at most PATH_MAX bytes leaves the extra byte of buf unused.
    const ssize_t n = ::readlink(link, buf, PATH_MAX);
    if (n <= 0)
        return {};
    return StripDeleted(QString::fromLocal8Bit(buf, int(n)));
}

// Reads at most 4096 bytes in one go instead of asking for the file size. The /proc files read
// here are far shorter than that.
QByteArray ReadSmallFile(const QByteArray &path)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(4096);
}

// State letter from /proc/<pid>/stat ("pid (comm) S ..."); comm may hold spaces and ")".
char ProcessState(qint64 pid)
{
    const QByteArray stat = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    // Worked example: for "123 (a) b) S 1", the last ')' is at index 9 and index 11 holds 'S'.
    // Searching for the first ')' would land at index 6 and give 'b'.
    const int close = stat.lastIndexOf(')');
    // '?' means the file was unreadable or cut short. ReadProcess treats that like a process that
    // is gone.
    if (close < 0 || close + 2 >= stat.size())
        return '?';
    return stat.at(close + 2);
}

bool ReadProcess(qint64 pid, ProcessInfo &info)
{
    struct stat st {};
    const QByteArray dir = "/proc/" + QByteArray::number(pid);
    // The owner of the /proc/<pid> folder is what ownedByUser compares with this process's
    // effective user id.
    if (::stat(dir.constData(), &st) != 0)
        return false;
    const char state = ProcessState(pid);
    // Zombie ('Z') and dead ('X') entries keep their /proc folder but no longer run. Skipping them
    // keeps them out of every list and every kill.
    if (state == 'Z' || state == 'X' || state == '?')
        return false;
    info.pid = pid;
    info.ownedByUser = st.st_uid == ::geteuid();
    info.path = ExePath(pid);
    // Without an executable path, the name comes from comm and path stays empty. Such a process
    // can match by name only, because MatchesPath needs a non-empty path.
    if (!info.path.isEmpty()) {
        info.imageName = QFileInfo(info.path).fileName();
    } else {
        info.imageName = QString::fromLocal8Bit(ReadSmallFile(dir + "/comm")).trimmed();
    }
    // An empty name, for example when comm is unreadable too, drops the process from the list.
    return !info.imageName.isEmpty();
}

// When the headers lack the syscall number, this fails with ENOSYS, and KillChecked falls back to
// kill() by id.
int PidfdOpen(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// The descriptor refers to the one process it was opened for, even if that id is later given to
// another process.
bool PidfdKill(int pidfd, int sig)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)sig;
    return false;
#endif
}

// Signals pid when it still is the process described by check (guards against the id
// having been reused since the process list was read).
template <typename Check>
bool KillChecked(qint64 pid, SelfPolicy self, Check check, int sig = SIGKILL)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    if (pid == CurrentProcessId() && self == SelfPolicy::Spare)
        return false;
    // The descriptor is opened before the checks. The signal then reaches the process that was
    // checked, even if that process ends and its id is reused between the check and the kill.
    const int fd = PidfdOpen(pid);
    ProcessInfo now;
    // Only processes of this user are signalled. check re-applies the caller's match to a fresh
    // read of the process, not to the possibly old list entry.
    if (!ReadProcess(pid, now) || !now.ownedByUser || !check(now)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok;
    if (fd >= 0) {
        ok = PidfdKill(fd, sig);
        ::close(fd);
    } else {
        ok = ::kill(pid_t(pid), sig) == 0;
    }
    return ok;
}

// Returns how many processes matched, not counting a spared self. Matches of other users are
// counted but never signalled, and the count does not say whether any signal succeeded. For
// example, two matches of this user and one of another give 3, with two kills tried.
template <typename Match>
int TerminateMatching(SelfPolicy self, Match match)
{
    const qint64 me = CurrentProcessId();
    int found = 0;
    for (const ProcessInfo &p : ListProcesses()) {
        if (!match(p))
            continue;
        if (p.pid == me && self == SelfPolicy::Spare)
            continue;
        ++found;
        if (p.ownedByUser)
            KillChecked(p.pid, self, match);
    }
    return found;
}

} // namespace

qint64 CurrentProcessId() { return qint64(::getpid()); }

// Returns true only when every listed process has ended within timeoutMs. A negative timeout waits
// without limit, and zero polls once. Ids of 0 or less, and processes already gone (ESRCH), count
// as ended.
bool WaitProcessesEnd(const QList<qint64> &pids, int timeoutMs)
{
    // A process descriptor becomes readable when its process ends.
    std::vector<pollfd> fds;
    const auto closeAll = [&fds] {
        for (const pollfd &p : fds)
            ::close(p.fd);
    };
    for (qint64 pid : pids) {
        if (pid <= 0)
            continue;
        const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (fd >= 0) {
            fds.push_back(pollfd{fd, POLLIN, 0});
        } else if (errno != ESRCH) {
            // No descriptor for a live process (an old kernel): it cannot be waited for.
            closeAll();
            return false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool ended = true;
    while (!fds.empty()) {
        int wait = -1;
        // The remaining time is worked out again on each round, so restarts after EINTR and
        // partial wake-ups do not stretch the total wait. For example, with 1000 ms and one
        // process ending after 300 ms, the next poll waits about 700 ms.
        if (timeoutMs >= 0)
            wait = int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 deadline - std::chrono::steady_clock::now())
                                                 .count()));
        const int n = ::poll(fds.data(), nfds_t(fds.size()), wait);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the deadline passed, and a negative result other than EINTR is a poll error.
        // Both give false; closeAll then releases the descriptors still held.
        if (n <= 0) {
            ended = false;
            break;
        }
        for (auto it = fds.begin(); it != fds.end();) {
            // Any returned event counts as ended, error bits as well as POLLIN. The descriptor is
            // closed and removed here, so closeAll never closes it twice.
            if (it->revents) {
                ::close(it->fd);
                it = fds.erase(it);
            } else {
                ++it;
            }
        }
    }
    closeAll();
    return ended;
}

QList<ProcessInfo> ListProcesses()
{
    QList<ProcessInfo> result;
    DIR *d = ::opendir("/proc");
    if (!d)
        return result;
    while (const dirent *e = ::readdir(d)) {
        char *end = nullptr;
        const long long pid = std::strtoll(e->d_name, &end, 10);
        // Names such as "self" or "sys" are skipped: they either parse to 0 or leave end on a
        // non-digit.
        if (pid <= 0 || !end || *end != '\0')
            continue;
        ProcessInfo info;
        if (ReadProcess(pid, info))
            result.append(info);
    }
    ::closedir(d);
    return result;
}

// An empty name never matches. Otherwise the comparison ignores case and checks both the short
// image name and the whole executable path.
bool ProcessMatchesName(const ProcessInfo &p, const QString &name)
{
    if (name.isEmpty())
        return false;
    return p.imageName.compare(name, Qt::CaseInsensitive) == 0
        || (!p.path.isEmpty() && p.path.compare(name, Qt::CaseInsensitive) == 0);
}

namespace {

// canonical is passed in, so TerminateProcessesByPath resolves links once, not once for every
// process.
bool MatchesPath(const ProcessInfo &p, const QString &path, const QString &canonical)
{
    if (path.isEmpty() || p.path.isEmpty())
        return false;
    return p.path.compare(path, Qt::CaseInsensitive) == 0
        || (!canonical.isEmpty() && p.path.compare(canonical, Qt::CaseInsensitive) == 0);
}

} // namespace

bool ProcessMatchesPath(const ProcessInfo &p, const QString &path)
{
    // The kernel reports the resolved path; a path given through links matches too.
    return MatchesPath(p, path, QFileInfo(path).canonicalFilePath());
}

// Counts processes of any user; IsOwnProcessRunning below counts only this user's.
bool IsProcessRunning(const QString &imageName)
{
    for (const ProcessInfo &p : ListProcesses())
        if (ProcessMatchesName(p, imageName))
            return true;
    return false;
}

bool IsOwnProcessRunning(const QString &imageName)
{
    for (const ProcessInfo &p : ListProcesses())
        if (p.ownedByUser && ProcessMatchesName(p, imageName))
            return true;
    return false;
}

bool TerminateProcess(qint64 pid, SelfPolicy self)
{
    // SIGKILL, with no check beyond KillChecked's own user and self rules.
    return KillChecked(pid, self, [](const ProcessInfo &) { return true; });
}

bool RequestProcessEnd(qint64 pid, SelfPolicy self)
{
    // SIGTERM, which the process may catch to finish its work before it ends.
    return KillChecked(pid, self, [](const ProcessInfo &) { return true; }, SIGTERM);
}

int TerminateProcessesByName(const QString &imageName, SelfPolicy self)
{
    return TerminateMatching(self, [&](const ProcessInfo &p) { return ProcessMatchesName(p, imageName); });
}

int TerminateProcessesByPath(const QString &fullPath, SelfPolicy self)
{
    // canonicalFilePath is empty when the file does not exist. Only the literal path is compared
    // then.
    const QString canonical = QFileInfo(fullPath).canonicalFilePath();
    return TerminateMatching(self, [&](const ProcessInfo &p) { return MatchesPath(p, fullPath, canonical); });
}

// Zeroes strlen(argument) bytes in place and keeps the terminating zero, so /proc/<pid>/cmdline no
// longer shows the text. A null pointer is ignored.
void WipeArgument(char *argument)
{
    // The kernel shows the argument area of the process's memory as it is now.
    if (argument)
        std::memset(argument, 0, std::strlen(argument));
}

// Returns 0 when program is empty or the start fails, and the new process id otherwise. The
// working folder defaults to the program's own folder, and a relative program is made absolute
// against the current folder.
qint64 StartDetached(const QString &program, const QStringList &args, const QString &workingFolder)
{
    if (program.isEmpty())
        return 0;
    const QFileInfo fi(program);
    const QString dir = workingFolder.isEmpty() ? fi.absolutePath() : workingFolder;
    qint64 pid = 0;
    if (!QProcess::startDetached(fi.absoluteFilePath(), args, dir, &pid))
        return 0;
    return pid;
}

} // namespace qor::platform
