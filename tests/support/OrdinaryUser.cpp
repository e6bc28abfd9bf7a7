// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrdinaryUser.h"

#include <QFile>
#include <QLocalSocket>

#include <unistd.h>

namespace qortest {

// Root is swapped for uid 65534, the user the header calls nobody, so the program loses root's
// rights; any other effective user is returned as it is, and StartAs then runs the program
// directly.
uid_t OrdinaryUser()
{
    return ::geteuid() == 0 ? uid_t(65534) : ::geteuid();
}

bool ChownTo(const QString &path, uid_t uid)
{
    // The uid is given as the group number too, so both owner and group become that number; only
    // chown's 0 counts as success.
    return ::chown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

void SetUserSession(QProcessEnvironment &env, const QString &home, const QString &dataHome, const QString &runtime)
{
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The bus address names a socket under runtime that this code never creates, so a session-bus
    // connection from the program fails instead of reaching the test's bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void StartAs(QProcess &p, uid_t user, const QString &program)
{
    // setpriv sets the real and effective uid and gid to user and clears the supplementary groups
    // before it runs program; for the test's own uid the program is started directly.
    if (user != ::geteuid())
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                                            QStringLiteral("--clear-groups"), program});
    else
        p.start(program, {});
}

bool ClientListens(const QString &runtime, uid_t user)
{
    QLocalSocket s;
    // The socket name is runtime/QorKavo-<uid>, e.g. runtime /r and uid 65534 give
    // /r/QorKavo-65534; the connection gets at most one second.
    s.connectToServer(runtime + QStringLiteral("/QorKavo-") + QString::number(user));
    return s.waitForConnected(1000);
}

} // namespace qortest
