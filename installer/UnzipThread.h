// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The installer's worker: unpacks the payload archive into the installation
// folder, downloads the engine package (a fresh key for every try), checks its
// signature and unpacks it over the folder. Reports through Synchronize only.

#include "common/Base_Thread.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TIdHttp2;

using TDownProcessEvent = std::function<void(QObject *Sender, int AProcess)>;
using TNotifyEvent = std::function<void(QObject *Sender)>;
using TTextEvent = std::function<void(const QString &text)>;

// A text of n characters from "0"-"9" and "A"-"Y".
QString RandomKey(int n);

// Unpacks a ZIP archive into a folder: stored folders are kept, existing files are
// replaced, permission bits restored. An entry that would land outside the folder
// (absolute name, "..", a link) refuses the whole archive before anything of it is
// written. onFile/onProgress (may be empty) get each file's name and the percentage
// of entries done. False with error set when the archive is refused or unreadable.
bool UnpackArchive(const QString &archive, const QString &folder, QString *error,
                   const std::function<void(const QString &)> &onFile = {},
                   const std::function<void(int)> &onProgress = {},
                   const std::function<bool()> &stopped = {});

class TUnzipThread : public TBaseThread {
    Q_OBJECT
public:
    TUnzipThread();
    ~TUnzipThread() override;

    QString SourcePath() const { return FSourcePath; }
    void SetSourcePath(const QString &value) { FSourcePath = value; }
    QString DesPath() const { return FDesPath; }
    void SetDesPath(const QString &value) { FDesPath = value; }
    QString Url() const { return FUrl; }
    void SetUrl(const QString &value) { FUrl = value; }
    QString Path() const { return FPath; }
    void SetPath(const QString &value) { FPath = value; }

    // Set before Resume; all run on the window thread.
    TNotifyEvent OnUnzipEnd;
    TDownProcessEvent OnDown;
    TTextEvent OnStatus;       // "复制文件到 %s"
    TDownProcessEvent OnProgress;
    TTextEvent OnFailed;       // the installation cannot go on: what failed

    // The package name its signature must carry.
    static QString PackageName();

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;
    virtual void HttpWork();

private:
    bool DownloadFile();
    bool VerifyPackage(QString *error) const;
    void Unpack(const QString &archive);
    void Fail(const QString &text);

    std::unique_ptr<TIdHttp2> FHttp;
    std::atomic<int> FDownSize{0};
    QString FPath;
    QString FUrl;
    QString FSourcePath;
    QString FDesPath;
    QString FFileName;
    int FProgress = 0;
};
