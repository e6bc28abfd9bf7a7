// SPDX-License-Identifier: GPL-2.0-or-later
// File-system operations over POSIX calls, relative to open folder handles so that a link
// swapped in during the walk is never followed.

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::platform {

namespace {

QByteArray Native(const QString &path) { return QFile::encodeName(path); }

// What ReplaceInstalledFile puts between the installed name and the six random
// characters of its copy.
constexpr const char *kReplacingMark = ".replacing-";

bool IsReplacingCopy(const QByteArray &name)
{
    const qsizetype at = name.lastIndexOf(kReplacingMark);
    if (at <= 0 || name.size() - at - qsizetype(std::strlen(kReplacingMark)) != 6)
        return false;
    for (qsizetype i = at + qsizetype(std::strlen(kReplacingMark)); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Copies what is left to read of in into out. False on any read or write error.
bool CopyFd(int in, int out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// Empties the folder open as dirFd (which this function closes). True when it is empty now.
bool EmptyFolderAt(int dirFd, int depth)
{
    DIR *d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return false;
    }
    bool all = true;
    while (const dirent *e = ::readdir(d)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = depth < 256 ? ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            bool emptied = false;
            if (sub >= 0)
                emptied = EmptyFolderAt(sub, depth + 1);
            if (!emptied || ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                all = false;
        } else if (::unlinkat(dirFd, name, 0) != 0) {
            all = false;
        }
    }
    ::closedir(d);
    return all;
}

FileIdentity IdentityOf(const struct stat &st)
{
    FileIdentity id;
    id.dev = quint64(st.st_dev);
    id.ino = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.mode = quint32(st.st_mode & 07777);
    return id;
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

QString ErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

bool RemoveTree(const QString &folder, bool removeTop)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return false;
    const QByteArray native = Native(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        // A link (to a folder or anything else) is removed as a link; a file is not a folder.
        if (S_ISLNK(st.st_mode) && removeTop)
            return ::unlink(native.constData()) == 0;
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool empty = EmptyFolderAt(fd, 0);
    if (!removeTop)
        return empty;
    return empty && ::rmdir(native.constData()) == 0;
}

bool PutFolderInPlace(const QString &staged, const QString &target, bool *exchanged)
{
    if (exchanged)
        *exchanged = false;
    const QByteArray from = Native(staged);
    const QByteArray to = Native(target);
    if (from.isEmpty() || to.isEmpty())
        return false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST || errno == ENOTEMPTY) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            if (exchanged)
                *exchanged = true;
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without the exchange: the old folder steps aside under a name
        // of its own, the staged one takes its place, and the old one ends up at staged's path.
        QByteArray aside = from + ".old";
        if (::mkdir(aside.constData(), 0700) != 0)
            return false;
        aside += "/old";
        if (::rename(to.constData(), aside.constData()) != 0) {
            ::rmdir(Native(staged + QStringLiteral(".old")).constData());
            return false;
        }
        if (::rename(from.constData(), to.constData()) != 0) {
            ::rename(aside.constData(), to.constData());
            ::rmdir(Native(staged + QStringLiteral(".old")).constData());
            return false;
        }
        ::rename(aside.constData(), from.constData());
        ::rmdir(Native(staged + QStringLiteral(".old")).constData());
        if (exchanged)
            *exchanged = true;
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // No exchange flags at all: a plain rename, which never replaces a folder that
        // holds anything.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0)
            return false;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}

MoveResult MoveFileFromFolder(const QString &source, const QString &destFolder, const QString &destName,
                              const std::function<bool(const FileIdentity &)> &accept, FileIdentity *moved,
                              QString *error)
{
    const auto fail = [error](MoveResult r, const QString &why) {
        if (error)
            *error = why;
        return r;
    };
    const int slash = int(source.lastIndexOf(QLatin1Char('/')));
    if (slash < 0 || slash == source.size() - 1 || destName.isEmpty() || destName.contains(QLatin1Char('/'))
        || destName == QStringLiteral(".") || destName == QStringLiteral(".."))
        return fail(MoveResult::Failed, QStringLiteral("not a file name"));
    const QByteArray parent = Native(slash == 0 ? QStringLiteral("/") : source.left(slash));
    const QByteArray name = Native(source.mid(slash + 1));
    const QByteArray target = Native(destName);
    if (name == "." || name == "..")
        return fail(MoveResult::NotRegular, QStringLiteral("not a regular file"));

    const Fd from(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (from.fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? MoveResult::Gone : MoveResult::Failed, ErrorText(errno));
    const Fd to(::open(Native(destFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.fd < 0)
        return fail(MoveResult::Failed, ErrorText(errno));

    struct stat st {};
    if (::fstatat(from.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(MoveResult::Gone, ErrorText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(MoveResult::NotRegular, QStringLiteral("not a regular file"));
    const FileIdentity id = IdentityOf(st);
    if (accept && !accept(id))
        return fail(MoveResult::Refused, QStringLiteral("not the file expected"));
    struct stat there {};
    if (::fstatat(to.fd, target.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(MoveResult::TargetExists, QStringLiteral("target exists"));

    int rc = ::renameat2(from.fd, name.constData(), to.fd, target.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
        rc = ::renameat(from.fd, name.constData(), to.fd, target.constData());
    if (rc == 0) {
        struct stat after {};
        if (::fstatat(to.fd, target.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(after, st)) {
            // Another file took the found one's place in between: it goes back untouched.
            ::renameat2(to.fd, target.constData(), from.fd, name.constData(), RENAME_NOREPLACE);
            return fail(MoveResult::Refused, QStringLiteral("replaced while it was moved"));
        }
    } else if (errno == EXDEV) {
        // Another file system: a copy of the open file, then the original is removed
        // from the same folder while that folder still holds it.
        const Fd in(::openat(from.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (in.fd < 0 || ::fstat(in.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, st))
            return fail(MoveResult::Refused, QStringLiteral("replaced while it was moved"));
        bool ok = false;
        {
            const Fd out(::openat(to.fd, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.fd < 0)
                return fail(errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed, ErrorText(errno));
            ok = CopyFd(in.fd, out.fd) && ::fsync(out.fd) == 0;
        }
        struct stat still {};
        ok = ok && ::fstatat(from.fd, name.constData(), &still, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(still, st)
             && ::unlinkat(from.fd, name.constData(), 0) == 0;
        if (!ok) {
            ::unlinkat(to.fd, target.constData(), 0);
            return fail(MoveResult::Failed, QStringLiteral("copy failed"));
        }
    } else {
        return fail(errno == ENOENT ? MoveResult::Gone : MoveResult::Failed, ErrorText(errno));
    }
    // Found there by its name, so a regular file of this user's folder: owner-only now.
    ::fchmodat(to.fd, target.constData(), 0600, 0);
    if (moved)
        *moved = id;
    return MoveResult::Moved;
}

bool IsSameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::stat(Native(a).constData(), &sa) != 0 || ::stat(Native(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ReplaceFileWithCopy(const QString &source, const QString &dest)
{
    const QFileInfo src(source);
    if (!src.isFile() || QFileInfo(dest).isDir())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray tmpTemplate = Native(dest + QStringLiteral(".XXXXXX"));
    QByteArray tmp = tmpTemplate;
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0)
        return false;
    bool ok = CopyFd(in.handle(), out);
    struct stat st {};
    if (ok && ::fstat(in.handle(), &st) == 0)
        ok = ::fchmod(out, st.st_mode & 07777) == 0;
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.constData(), Native(dest).constData()) == 0;
    if (!ok)
        ::unlink(tmp.constData());
    return ok;
}

bool CopyFileIfAbsent(const QString &source, const QString &dest)
{
    const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat src {};
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
        ::close(in);
        return false;
    }
    QByteArray tmp = Native(dest + QStringLiteral(".XXXXXX"));
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, 0600) == 0 && CopyFd(in, out);
    ::close(in);
    if (ok)
        ok = ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    // A hard link fails when dest exists: whatever is there stays.
    if (ok)
        ok = ::link(tmp.constData(), Native(dest).constData()) == 0;
    ::unlink(tmp.constData());
    return ok;
}

bool ReplaceInstalledFile(const QString &source, const QString &dest)
{
    const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat src {};
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode) || QFileInfo(dest).isDir()) {
        ::close(in);
        return false;
    }
    struct stat installed {};
    const bool hasDest = ::stat(Native(dest).constData(), &installed) == 0 && S_ISREG(installed.st_mode);
    QByteArray tmp = Native(dest + QLatin1String(kReplacingMark) + QStringLiteral("XXXXXX"));
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // Held until the copy has its place: RemoveReplacementLeftovers leaves it alone meanwhile.
    ::flock(out, LOCK_EX);
    bool ok = CopyFd(in, out);
    ::close(in);
    if (ok && hasDest) {
        // Owner first: changing it may clear set-id bits, which the mode then restores.
        // Only the superuser may give a file away; anyone else keeps their own.
        if (::fchown(out, installed.st_uid, installed.st_gid) != 0 && errno != EPERM)
            ok = false;
    }
    if (ok)
        ok = ::fchmod(out, (hasDest ? installed.st_mode : src.st_mode) & 07777) == 0;
    if (ok) {
        const struct timespec times[2] = {src.st_atim, src.st_mtim};
        ok = ::futimens(out, times) == 0;
    }
    if (ok)
        ok = ::fsync(out) == 0;
    // Renamed while still open, so the lock covers the copy until it has its place.
    if (ok)
        ok = ::rename(tmp.constData(), Native(dest).constData()) == 0;
    if (!ok)
        ::unlink(tmp.constData());
    ::close(out); // the data reached the disk with the fsync above
    if (!ok)
        return false;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(Native(QFileInfo(dest).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

QStringList RemoveReplacementLeftovers(const QString &folder)
{
    QStringList removed;
    const int dirFd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    DIR *d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return removed;
    }
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!IsReplacingCopy(name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A copy whose writer still lives stays locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, e->d_name, 0) == 0)
            removed << prefix + QFile::decodeName(name);
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

bool HardLink(const QString &existing, const QString &name)
{
    return ::link(Native(existing).constData(), Native(name).constData()) == 0;
}

bool CanOpenForWriting(const QString &file)
{
    // No O_CREAT, no truncation: only asks whether writing would be possible.
    const int fd = ::open(Native(file).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool SetModifiedTime(const QString &file, qint64 msecsSinceEpoch)
{
    const int fd = ::open(Native(file).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    qint64 secs = msecsSinceEpoch / 1000;
    qint64 ms = msecsSinceEpoch % 1000;
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    times[1].tv_sec = time_t(secs);
    times[1].tv_nsec = long(ms * 1000000);
    const bool ok = ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

void StartWriteback(int fd, qint64 offset, qint64 length)
{
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

} // namespace qor::platform
