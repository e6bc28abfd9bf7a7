// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// This user's private folder for locks and local sockets, and the user at the
// other end of a local socket. Another user of the machine can neither make these
// names first nor reach what listens there, and each end of a local connection
// checks that the other runs as this user.

#include <QString>

namespace qor::platform {

// The folder of this user's locks and local sockets, without separator: $XDG_RUNTIME_DIR
// when it is a folder of this user that nobody else may enter; else DataHome() + "/Qor/run",
// created with mode 0700 when missing. Owner, type and mode are checked at every call (a
// fallback folder of ours with a wider mode is narrowed to 0700); empty when no such folder
// can be had.
QString PrivateRuntimeFolder();
// The path of this user's local socket called name: the private folder, then name, "-"
// and the user id. Empty when there is no private folder.
QString PrivateSocketPath(const QString &name);
// The user id of the process at the other end of a connected local (AF_UNIX) socket, as
// the kernel recorded it when the connection was made; -1 when it cannot be read.
qint64 LocalPeerUid(qintptr socketDescriptor);
// True when the other end of a connected local socket runs as this process's user.
bool LocalPeerIsOwnUser(qintptr socketDescriptor);

} // namespace qor::platform
