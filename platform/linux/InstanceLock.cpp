// SPDX-License-Identifier: GPL-2.0-or-later
// Single-instance lock: an exclusive flock on a file in the user's private runtime folder.

#include "platform/InstanceLock.h"
#include "platform/Platform.h"
#include "platform/PrivateRuntime.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::platform {

namespace {

QString SafeName(const QString &name)
{
    QString out;
    for (QChar c : name)
        out += (c == QLatin1Char('/') || c.unicode() < 0x20) ? QLatin1Char('_') : c;
    return out.isEmpty() ? QStringLiteral("_") : out;
}

} // namespace

InstanceLock::InstanceLock(const QString &name) : FName(name) {}

InstanceLock::~InstanceLock() { Release(); }

QString InstanceLock::LockFile(const QString &name)
{
    // Only in this user's private folder: a lock file that another user could make
    // first would keep the program from ever starting.
    const QString folder = PrivateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + SafeName(name) + QStringLiteral(".lock");
}

bool InstanceLock::TryAcquire()
{
    if (FFd >= 0)
        return true;
    const QString file = LockFile(FName);
    if (file.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(file);
    // Close-on-exec: programs we start must not inherit (and so keep) the lock.
    // No-follow: a link in its place must not redirect the file.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

void InstanceLock::Release()
{
    if (FFd < 0)
        return;
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
    FFd = -1;
}

} // namespace qor::platform
