// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Program files with a version record for the updater's and start-up's tests.

#include <QByteArray>
#include <QString>

namespace qortest {

// Writes a copy of the running (stamped) test program to file (its folder is
// made), with the given version record and tag appended so that copies can
// be told apart, owner-writable. An empty version writes a plain text file
// ("plain " + tag) without a record instead. False when anything failed.
bool MakeVersioned(const QString &file, const QString &version, const QByteArray &tag);

} // namespace qortest
