// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// File helpers shared by the tests: whole-file reads and writes that report
// failure instead of hiding it.

#include <QByteArray>
#include <QString>

namespace qortest {

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString &file);
// Replaces the file's content; true when every byte was written.
bool WriteAll(const QString &file, const QByteArray &bytes);
// The file's text as UTF-8; empty when it cannot be read.
QString ReadText(const QString &file);
// Replaces the file's content with text as UTF-8.
bool WriteText(const QString &file, const QString &text);
// WriteAll that first makes the file's folder.
bool WriteAllMakingFolder(const QString &file, const QByteArray &bytes);

// A copy of /bin/sleep named name in folder (made), owner-only permissions: a
// program whose name, path and running time a test chooses. Empty on failure.
QString CopyOfSleep(const QString &folder, const QString &name);

// The antivirus test string, assembled at run time so that no file of the
// source tree carries it.
QByteArray Eicar();

} // namespace qortest
