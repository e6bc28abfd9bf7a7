// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's start-up steps before its message loop: self-replacement runs,
// the single instance, pending ".bak" replacements, the local pages, the URL
// scheme, the hand-over to a newer copy and the companion program. Each step is a function of its own so that it can be run
// on a folder of one's choosing.

#include <QString>
#include <QStringList>

namespace Startup {

// Name of the single-instance lock.
inline const QString InstanceMutexName = QStringLiteral("QorKavo_MUTEX");
// URL scheme that starts the client from a web link.
inline const QString UrlScheme = QStringLiteral("Kavo");
// The scan engine's library, re-registered whenever it is replaced.
inline const QString EngineLibrary = QStringLiteral("GuardEngineQor.so");
// The registration tool in the program folder (regsvr32 of the other platform).
inline const QString RegisterTool = QStringLiteral("regsvr");
// The companion program in the program folder.
inline const QString CompanionName = QStringLiteral("Fendrel");

// True when the executable path contains ".bak" anywhere: this process is a
// self-replacement run.
bool IsSelfReplacementRun(const QString &exePath);
// The file a ".bak" file replaces: its path with the last extension of its file
// name removed ("Ventrell.bak" -> "Ventrell"). A name without an extension
// gives the path itself.
QString ReplacementTarget(const QString &bakPath);

// The self-replacement run of a ".bak" copy: ends the processes running the
// target, waits (at most waitMs) until the target can be written, copies the
// running file over it and starts it. A failed copy is logged as "替换失败".
// Returns the started target, empty when nothing was started.
QString RunSelfReplacement(const QString &runningPath, int waitMs = 6000);

// Whether a ".bak" file is signed with the update key built into the program
// (signature beside it: bakPath + ".minisig") for its target's file name. why
// receives the reason when it is not.
bool IsSignedReplacement(const QString &bakPath, QString *why = nullptr);

// Outcome of one pending replacement, for the caller's information.
struct ReplacementResult {
    QStringList replaced;   // targets now holding their ".bak" file's content
    QStringList discarded;  // ".bak" files deleted because the target is not older
    QStringList rejected;   // ".bak" files deleted because their signature does not verify
    QStringList leftovers;  // copies and signatures that a killed start left behind, deleted
    QString error;          // the failure that ended the pass (already logged), or empty
};

// Puts the ".bak" files at the top level of folder in place of their targets
// (see the rules in Startup.cpp). exePath is skipped (the own replacement is
// handled by HandOverToNewerCopy); cacheFolder is emptied after every
// replacement. pauseMs is the longest wait for the ended processes of a target
// to be gone.
ReplacementResult ApplyPendingReplacements(const QString &folder, const QString &exePath,
                                           const QString &cacheFolder, int pauseMs = 500);

// Unpacks a ZIP archive into folder, recreating stored folders and overwriting
// files. False with a readable reason (Chinese) on failure.
bool UnpackZip(const QString &zipFile, const QString &folder, QString *error);
// Writes the resource ":/ZIP/OTHER" to folder + "other.zip", unpacks it into
// folder and deletes "other.zip" again in every case.
bool UnpackLocalPages(const QString &folder, QString *error);

// Registers the client as the handler of the Kavo scheme; errors are ignored.
void RegisterUrlProtocol(const QString &exePath);

// The own replacement: when exePath + ".bak" exists, is signed with the update
// key (see IsSignedReplacement) and is newer, starts it (with start) and returns
// true: the caller must end. Otherwise deletes it with its signature (logging
// one that does not verify) and returns false.
bool HandOverToNewerCopy(const QString &exePath, bool start = true);

// Starts the companion from folder when it exists and no process of that name
// runs under this user. True when it was started.
bool StartCompanion(const QString &folder);

// The message shown when the local pages cannot be unpacked.
QString UnpackFailureText(const QString &reason);

} // namespace Startup
