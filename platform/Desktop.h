// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Desktop integration: launchers (the shortcuts of this platform), program groups in the
// applications menu, logon autostart entries and URL-scheme handlers.

#include <QString>
#include <QStringList>

namespace qor::platform {

struct Launcher {
    QString name;              // shown name
    QString program;           // executable, full path
    QStringList args;          // arguments, one per element
    QString workingFolder;     // empty: none
    QString icon;              // icon file or theme name; empty: none
    QStringList mimeTypes;     // e.g. "x-scheme-handler/kavo"
    bool urlArgument = false;  // append the %u field code (a single address)
    bool noDisplay = false;    // keep it out of menus
};

// The Exec value of a launcher: each word quoted as the Desktop Entry format requires
// and escaped for a string value.
QString LauncherExec(const QString &program, const QStringList &args, bool urlArgument = false);
// The launcher file text.
QString LauncherText(const Launcher &launcher);
// Writes a launcher file (replacing one that exists). executable: also mark it executable,
// as desktops require of launchers on the desktop. The folder must exist.
bool WriteLauncher(const QString &file, const Launcher &launcher, bool executable = false);

// The icon file beside a program for an icon index: "<program>.png" for 0, "<program>-<n>.png"
// for n (falling back to the first), also with ".svg". Empty when none exists.
QString ProgramIcon(const QString &program, int index);

// ---- Program groups (sub-menus of the applications menu) --------------------------------
// A group is a folder under ApplicationsFolder() holding its launchers, a ".directory" file
// in $XDG_DATA_HOME/desktop-directories and a merged ".menu" file in
// $XDG_CONFIG_HOME/menus/applications-merged.

bool IsValidGroupName(const QString &group);
QString ProgramGroupFolder(const QString &group);   // without separator
QString ProgramGroupDirectoryFile(const QString &group);
QString ProgramGroupMenuFile(const QString &group);
// Writes the ".directory" and ".menu" files for the group's folder as it is now.
bool UpdateProgramGroupMenu(const QString &group);
// Removes the group's folder with its launchers and both menu files.
bool RemoveProgramGroup(const QString &group);

// ---- Autostart at logon ----------------------------------------------------------------
QString AutostartFile(const QString &name);
bool AutostartExists(const QString &name);
bool CreateAutostart(const QString &name, const QString &program);
bool RemoveAutostart(const QString &name);   // true when absent afterwards

// ---- URL schemes -----------------------------------------------------------------------
bool IsValidUrlScheme(const QString &scheme);
QString UrlSchemeLauncherFile(const QString &scheme);
// Registers program as the default handler of scheme ("<program>" %u); other associations in
// mimeapps.list stay as they are.
bool RegisterUrlScheme(const QString &scheme, const QString &program, const QString &icon = {});
bool UnregisterUrlScheme(const QString &scheme);
// The launcher file name that mimeapps.list names as the default handler, empty when none.
QString DefaultUrlSchemeHandler(const QString &scheme);

} // namespace qor::platform
