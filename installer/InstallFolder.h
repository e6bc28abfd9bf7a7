// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What an installation of QorTessaro holds, and how a folder is recognised as one. Every
// installation keeps the list of its files at its top; a folder is emptied or replaced
// only when it holds nothing but those files and what the installed programs write
// beside themselves (settings, logs, local pages, waiting update files).

#include <QSet>
#include <QString>
#include <QStringList>

namespace InstallFolder {

// The list of installed files kept at the top of every installation.
QString ManifestName();

// Every entry below folder, relative to it; folders end in "/". Links are listed as
// entries and never followed.
QStringList ListEntries(const QString &folder);

// Writes the list of folder's entries (the list itself included) into folder.
bool WriteManifest(const QString &folder);

// The entries named in folder's list; empty when it has none.
QSet<QString> ReadManifest(const QString &folder);

// The entries of a ZIP archive with every folder on their paths (folders end in "/").
QSet<QString> ArchiveEntries(const QString &archive);

// The names an installation in folder holds besides the payload: the engine package's
// library and the files of its signature folder, which are known exactly only once the
// package is downloaded (and are checked again then).
QSet<QString> EnginePackageNames(const QString &folder);

// The first entry of folder (relative path) that neither known (files, and folders
// ending in "/") nor the installed programs' own writing explains; empty when there is
// none. A link, a device or anything else but files and folders is never ours. folder
// itself must be a folder (not a link).
QString ForeignEntry(const QString &folder, const QSet<QString> &known);

// Why folder cannot be replaced by an installation, or empty when it can: it does not
// exist, is an empty folder, or holds only what known and the programs' own writing explain.
QString RefusalReason(const QString &folder, const QSet<QString> &known);

} // namespace InstallFolder
