// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Starting a built program as an ordinary user: "nobody" when the test runs as
// root (root's folders are then read-only to it, as for any user of a system-wide
// installation), else the test's own user. The program gets a home, data and
// runtime folder of the test's making, no session bus and no display: the test's
// are root's, and a client needs neither to start.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

namespace qortest {

// nobody for root, else the test's own user.
uid_t OrdinaryUser();
// Gives path to uid (owner and group); true on success.
bool ChownTo(const QString &path, uid_t uid);
// HOME, the XDG data, config, cache and runtime folders, no session bus and the
// off-screen display.
void SetUserSession(QProcessEnvironment &env, const QString &home, const QString &dataHome, const QString &runtime);
// Starts program without arguments as user (through setpriv when that is not the test's own).
void StartAs(QProcess &p, uid_t user, const QString &program);
// True once the local socket of a client started with the runtime folder answers.
bool ClientListens(const QString &runtime, uid_t user);

} // namespace qortest
