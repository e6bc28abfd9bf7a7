// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Platform layer: the operating-system services the client and the installer rely on.
// Callers use only these declarations; the implementation for this system lives in
// platform/linux/. Every function is safe to call from any thread unless noted.

#include <QString>
#include <QStringList>

namespace qor::platform {

// ---- Folders ---------------------------------------------------------------------------
// Folders returned "with separator" end in "/"; the others do not.

QString ProgramFile();           // full path of the running executable
QString ProgramFolder();         // folder of the running executable, with separator
QString HomeFolder();            // the user's home folder
QString DataHome();              // per-user application data ($XDG_DATA_HOME)
QString ConfigHome();            // per-user configuration ($XDG_CONFIG_HOME)
QString CacheHome();             // per-user cache ($XDG_CACHE_HOME)
QString RuntimeFolder();         // per-user runtime folder ($XDG_RUNTIME_DIR), empty when unset
QString ApplicationsFolder();    // where the desktop's launchers live
QString DesktopFolder();         // the user's desktop folder
QString ProgramFilesFolder();    // where programs are installed for this user
QString AutostartFolder();       // launchers started at logon
// Browser cache of this program, with separator ($XDG_CACHE_HOME/Qor/HtmlCache/<name>/).
QString HtmlCacheFolder();
// Folder holding one record per registered component class, with separator.
QString ComponentRecordsFolder();
// Where a program in programFolder keeps the files it writes, with separator: the
// program folder itself when this user may write it and every one of files (names in
// it) that exists; otherwise the user's own folder $XDG_DATA_HOME/Qor/QorOrvik/,
// created (mode 0700) when missing.
QString UserDataFolderFor(const QString &programFolder, const QStringList &files = {});

// ---- Machine ---------------------------------------------------------------------------

// Serial number of the volume holding root (the system volume by default): 8
// upper-case hexadecimal digits, empty when it cannot be read.
QString VolumeSerial(const QString &root = QStringLiteral("/"));

} // namespace qor::platform
