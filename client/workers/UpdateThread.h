// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// TUpdateThread keeps the client current. Every 30 minutes, or within 100 ms of
// MakeUpdate, it downloads the update description of its channel from the
// update host, compares every listed file with the installed file's version
// and downloads each newer one beside it under the installed name plus ".bak";
// the client's start-up puts those in place. When something was downloaded it
// raises OnMainUpdateEnd and, when the handler agrees, asks the companion
// program to restart the client ("RESET <path>\r\n" on its local socket).
//
// Signatures: the description and every file have a minisign signature beside
// them (address + ".minisig"), checked against the update key built into the
// client. The trusted comment must name the file (the description's path below
// the update host, or the item's Path + Name) and, for a file, the item's
// version. A description that fails is deleted and not used; a file that fails
// is deleted and never becomes a ".bak". A file is downloaded under a staging
// name (installed name + ".new") and only renamed to ".bak" once it is verified
// and carries the installed file's permission bits, so a ".bak" is always a
// complete, verified file, with its signature beside it (".bak.minisig").
// The description's signed version never goes back: one older than the newest
// accepted from the same address is refused (see common/AcceptedVersions.h).
//
// A long-lived worker: it never frees itself; its owner ends it with
// StopAndWait (also done by the destructor), which breaks off a transfer.
// Events run on the window thread through Synchronize.

#include "common/Base_Thread.h"
#include "common/WorkerClient.h"
#include "common/sign/Minisign.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QDomElement;
class TIdHttp2;

class TUpdateThread : public TBaseThread {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TUpdateThread *Sender)>;
    using TUpdateEvent = std::function<void(TUpdateThread *ASender, bool &NeedUpdate)>;

    // One "Item" of a description.
    struct TUpdateItem {
        QString Path, Name, Ver, FaceUpdate, Title, Url;
    };

    TUpdateThread();
    ~TUpdateThread() override;

    bool Debug() const { return FDebug.load(); }
    void SetDebug(bool value) { FDebug.store(value); }
    bool Debug2() const { return FDebug2.load(); }
    void SetDebug2(bool value) { FDebug2.store(value); }
    // The status text; within the notice handler, the text of that notice.
    QString Info() const;
    bool HasNew() const { return FHasNew.load(); }

    // Set before Resume; called on the window thread.
    void SetOnNotice(TNotifyEvent value) { FOnNotice = std::move(value); }
    void SetOnAfterCheckUpdate(TUpdateEvent value) { FOnAfterCheckUpdate = std::move(value); }
    void SetOnMainUpdateEnd(TUpdateEvent value) { FOnMainUpdateEnd = std::move(value); }

    // Where it works; set before Resume. Defaults: the program folder, the
    // settings' update host and companion port, this program's path and the
    // built-in update key.
    void SetAppPath(const QString &folder) { FAppPath = folder; }
    void SetUpdateUrl(const QString &root) { FUpdateUrl = root; }
    void SetCompanionSocket(const QString &name) { FCompanionSocket = name; }
    QString CompanionSocket() const { return FCompanionSocket; }
    void SetClientPath(const QString &path) { FClientPath = path; }
    void SetPublicKey(const Minisign::PublicKey &key) { FPublicKey = key; }
    // Wait between checks in milliseconds (30 minutes).
    static constexpr int CheckInterval = 1800000;
    void SetCheckInterval(int ms) { FCheckInterval = ms; }

    // Asks for a check now; a waiting worker starts it at once.
    void MakeUpdate()
    {
        FIsUpdate.store(true);
        Wake();
    }
    // A check asked for by MakeUpdate that has not begun yet.
    bool UpdateRequested() const { return FIsUpdate.load(); }
    // True while a check runs (from its first status text to OnAfterCheckUpdate).
    bool Checking() const { return FChecking.load(); }

    // The description's path below the update host for a channel choice.
    static QString ChannelPath(bool debug, bool debug2);
    // The item rules: whether an item is to be downloaded, given the
    // installed file's version and whether it exists.
    static bool ItemWanted(const TUpdateItem &item, bool installedExists, const QString &installedVersion);
    static bool IsTrue(const QString &text);
    // The items of an update description: the "Item" elements (any case) under
    // its root, in order. Items whose path would leave the program folder are
    // left out; their paths go to rejected. False, with the reason and its line,
    // when the text is not XML.
    static bool ParseDescription(const QByteArray &xml, QList<TUpdateItem> *items, QString *error = nullptr,
                                 int *errorLine = nullptr, QStringList *rejected = nullptr);
    // An item's path below the program folder, "/"-separated; empty when it
    // would leave the folder (absolute, "." or ".." parts, a NUL, no file name).
    static QString ItemRelativePath(const TUpdateItem &item);
    // The restart command for a client path.
    static QByteArray RestartCommand(const QString &clientPath);
    // Sends the restart command to the companion listening on the local socket
    // name; false (with the reason) when it could not be sent. Nothing is sent
    // unless the listener runs as this user.
    static bool SendRestartCommand(const QString &name, const QString &clientPath, QString *error);
    // True when this user's companion accepts a connection on the local socket
    // name; the connection is closed at once, nothing is sent.
    static bool CompanionListens(const QString &name);

    // One complete check (worker thread).
    bool CheckUpdate();

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;

private:
    bool ItemStep(const TUpdateItem &item);
    bool Download(const QString &url, const QString &file);
    bool VerifyFile(const QString &file, const QString &sigFile, const QString &name, const QString &version,
                    bool checkVersion, QString *why, QString *signedVersion = nullptr);
    void SetInfo(const QString &text);
    void Notice();
    void Progress();

    TWorkerClient<TIdHttp2> FHTTPClient;
    mutable std::mutex FLock;               // FInfo
    std::atomic<bool> FDebug{false};
    std::atomic<bool> FDebug2{false};
    std::atomic<bool> FReStart{false};
    std::atomic<bool> FHasNew{false};
    std::atomic<bool> FIsUpdate{false};
    std::atomic<bool> FChecking{false};
    QString FInfo;
    // The text of the notice being handled (window thread only).
    QString FNoticeText;
    bool FInNotice = false;
    QString FProgressInfo;
    QString FLastProgress;
    QString FDownFile;
    QString FDescUrl;
    TNotifyEvent FOnNotice;
    TUpdateEvent FOnAfterCheckUpdate;
    TUpdateEvent FOnMainUpdateEnd;

    QString FAppPath;
    QString FUpdateUrl;
    QString FCompanionSocket;
    QString FClientPath;
    Minisign::PublicKey FPublicKey;
    int FCheckInterval = CheckInterval;
};
