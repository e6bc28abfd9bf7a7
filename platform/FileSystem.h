// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// File-system operations that must be careful with links and permissions.

#include <QString>
#include <QStringList>

#include <functional>

namespace qor::platform {

// Deletes what a folder holds and, with removeTop, the folder itself. Symbolic links are
// removed as links and never followed; a folder given as a link is removed as a link.
// Entries that cannot be removed stay. True when everything asked for is gone.
bool RemoveTree(const QString &folder, bool removeTop);

// True when both paths name the same existing file (same device and inode).
bool IsSameFile(const QString &a, const QString &b);

// Copies source over dest: written beside dest first and then renamed over it, so a
// running program at dest is replaced instead of corrupted. Keeps the source's mode.
bool ReplaceFileWithCopy(const QString &source, const QString &dest);

// Puts a copy of source in place of the installed file dest, atomically like
// ReplaceFileWithCopy. The copy keeps dest's permission bits and, where allowed, its
// owner (the source's bits when dest does not exist), takes the source's last-modified
// time, and is flushed to disk before it is renamed over dest. While it is written
// the copy is "<dest>.replacing-XXXXXX", locked by the writing process; one that a
// killed process left behind is removed by RemoveReplacementLeftovers.
bool ReplaceInstalledFile(const QString &source, const QString &dest);

// Deletes the copies that ReplaceInstalledFile left at the top level of folder
// when its process was killed. A copy that a live process is still writing is
// left alone. Returns the deleted paths.
QStringList RemoveReplacementLeftovers(const QString &folder);

// Gives the existing file a second name (a hard link; never a symbolic one).
// False when the file system cannot or name exists.
bool HardLink(const QString &existing, const QString &name);

// Puts a copy of source at dest only when dest does not exist: written beside dest
// (mode 0600), flushed, then linked into place, so dest is never half-written and a
// file that appeared meanwhile is never overwritten. False when nothing was placed.
bool CopyFileIfAbsent(const QString &source, const QString &dest);

// True when the file can be opened for writing now (it exists, is writable and is not a
// running program).
bool CanOpenForWriting(const QString &file);

// Sets the file's last-modified time (milliseconds kept) through a handle opened for writing.
bool SetModifiedTime(const QString &file, qint64 msecsSinceEpoch);

// Starts writing a range of an open file's data to disk without waiting for it, so
// that a later flush of the whole file has little left to wait for. Only a hint:
// nothing is promised about when the data is on disk.
void StartWriteback(int fd, qint64 offset, qint64 length);

// Puts the folder staged in the place of target, in one step: when target exists the two
// are exchanged (what was at target is then at staged's path), else staged is renamed to
// target. Both must be on one file system; links at either path are moved as links, never
// followed. *exchanged (may be null) tells whether something was at target. False, with
// nothing moved, on failure.
bool PutFolderInPlace(const QString &staged, const QString &target, bool *exchanged = nullptr);

// What identifies a file and its state.
struct FileIdentity {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;  // last modification, nanoseconds since the epoch
    quint32 mode = 0;    // permission bits
};

enum class MoveResult { Moved, Gone, NotRegular, Refused, TargetExists, Failed };

// Moves the regular file source into the folder destFolder under destName, working from
// open folders: source's folder is opened once, the file is looked up in that folder
// without following a link and handed to accept (which may refuse it), and it is moved
// out of that same folder into destFolder (opened without following a link at its end).
// A folder on source's path swapped for another in the meantime cannot redirect the
// move to another file; after the move the file is checked again and put back when it is
// not the one accepted. Across file systems the file is copied (mode 0600), flushed, and
// its original removed only while that folder still holds the same file. *moved (may be
// null) gets the identity of the file moved; *error (may be null) a reason on failure.
MoveResult MoveFileFromFolder(const QString &source, const QString &destFolder, const QString &destName,
                              const std::function<bool(const FileIdentity &)> &accept, FileIdentity *moved = nullptr,
                              QString *error = nullptr);

} // namespace qor::platform
