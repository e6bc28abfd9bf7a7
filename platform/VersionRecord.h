// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The version record embedded in every executable and library the project builds
// (an ELF note "QorVer" in section ".note.qor.version" on this platform).

#include <QString>

namespace qor::platform {

constexpr int VersionRecordCapacity = 32;   // bytes, text plus at least one zero

// The version text of a file; empty when the file has no record or cannot be read.
QString ReadVersionRecord(const QString &file);
// Rewrites the record's text in place. False (with a reason) when the file has no record,
// the text is too long or the file cannot be written.
bool WriteVersionRecord(const QString &file, const QString &version, QString *error = nullptr);

} // namespace qor::platform
