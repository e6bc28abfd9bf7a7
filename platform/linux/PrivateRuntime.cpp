// SPDX-License-Identifier: GPL-2.0-or-later
// This user's private run-time folder and the users at the other end of local sockets.

#include "platform/PrivateRuntime.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qor::platform {

namespace {

enum class Mode { Strict, Narrow };

// True when path is a real folder (not a link) of this user that nobody else may
// enter. With Mode::Narrow a folder of ours with a wider mode is narrowed to 0700.
bool IsPrivateFolder(const QString &path, Mode mode)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    return mode == Mode::Narrow && ::chmod(p.constData(), 0700) == 0 && ::lstat(p.constData(), &st) == 0
        && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString PrivateRuntimeFolder()
{
    // The session's own folder, as the login manager makes it (owned by the user, 0700).
    const QString runtime = RuntimeFolder();
    if (!runtime.isEmpty() && IsPrivateFolder(runtime, Mode::Strict))
        return runtime;
    // Else a folder below the user's own data, never a fixed name in a shared folder
    // that another user could make first.
    const QString parent = DataHome() + QStringLiteral("/Qor");
    const QString folder = parent + QStringLiteral("/run");
    if (!QDir().mkpath(parent))
        return {};
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder, Mode::Narrow) ? folder : QString();
}

QString PrivateSocketPath(const QString &name)
{
    const QString folder = PrivateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::geteuid());
}

qint64 LocalPeerUid(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return -1;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred
        || cred.pid <= 0)
        return -1;
    return qint64(cred.uid);
}

bool LocalPeerIsOwnUser(qintptr socketDescriptor)
{
    return LocalPeerUid(socketDescriptor) == qint64(::geteuid());
}

} // namespace qor::platform
