// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The newest version of each signed file that this user has accepted, so that an
// older file, signed just as well, cannot be passed off again later (a replayed
// update description or engine package). A version never goes back: one that is
// older than the newest accepted for the same address is refused.
//
// The record is a small text file in the user's own data folder
// ($XDG_DATA_HOME/Qor/accepted-versions), one line per address: the address, a
// tab, the version. It lives outside every program folder, so it outlasts a
// reinstallation of the programs and no update writes it; the client and the
// installer share it. Changes are written whole and renamed into place under a
// lock file, so two programs never lose each other's lines.

#include <QString>

namespace AcceptedVersions {

// The record file of this user.
QString DefaultFile();

// Orders two versions: dotted decimal numbers compared part by part, a missing
// or non-numeric part counting as 0. Negative, zero or positive like strcmp.
int Compare(const QString &a, const QString &b);

// The newest version accepted for address, empty when there is none.
QString Newest(const QString &address, const QString &file = DefaultFile());

// True when version may be accepted for address: the newest version accepted
// there before is not newer than it (an equal one is the same file again).
// newest receives the newest accepted version (empty when none).
bool IsAcceptable(const QString &address, const QString &version, QString *newest = nullptr,
                  const QString &file = DefaultFile());

// Records version as accepted for address when it is newer than the newest
// accepted one. False when the record could not be written.
bool Remember(const QString &address, const QString &version, const QString &file = DefaultFile());

} // namespace AcceptedVersions
