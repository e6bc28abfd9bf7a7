// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A client settings file (KX.ini) whose every service address is on a test's
// own devserver. Kept apart from DevServerProcess: only the client's tests need
// to know the client's setting names.

#include <QString>
#include <QStringList>

class DevServerProcess;

// Writes the file at path (replacing it) and returns path; empty when it could
// not be written. firstServerLines ("Key=Value") go first in [Server], where
// the first value of a key wins, so they override the addresses below them.
QString WriteKxIni(const DevServerProcess &server, const QString &path, const QStringList &firstServerLines = {});

// The [Server] lines of the main window's pages (tools, promotion, shop, check,
// service, the sign-in tickets' addresses), all on the server: for
// firstServerLines of the tests that show the whole main window.
QStringList KxIniPageLines(const DevServerProcess &server);
