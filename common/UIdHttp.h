// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// TIdHttp2: the file downloader. DownFile fetches a URL into a local file through
// a temporary file "<name>.tmp", keeps the state of the transfer in a side file
// "<name>.downfile" so that an interrupted download continues where it stopped,
// asks the server whether the local copy is current (If-Modified-Since), tries
// four times and replaces the target only when the whole body has arrived.
//
// One instance belongs to one worker; it is not thread-safe except for
// Disconnect (any thread) and Progress (any thread). Built on the programs'
// HTTP client (TCurlHttp), with its connect time-out and stall limit.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TCurlHttp;

enum TWorkMode { wmRead, wmWrite };

class TIdHttp2 {
public:
    // Events of a work phase (the body of one response); all run on the
    // downloading thread. OnWork gets the running count of the phase.
    using TWorkBeginEvent = std::function<void(TIdHttp2 *sender, TWorkMode mode, qint64 workCountMax)>;
    using TWorkEvent = std::function<void(TIdHttp2 *sender, TWorkMode mode, qint64 workCount)>;
    using TWorkEndEvent = std::function<void(TIdHttp2 *sender, TWorkMode mode)>;

    // installerMode: every failed attempt is logged (also a 304 answer) and
    // Progress never reports more than 100.
    explicit TIdHttp2(bool installerMode = false);
    virtual ~TIdHttp2();
    TIdHttp2(const TIdHttp2 &) = delete;
    TIdHttp2 &operator=(const TIdHttp2 &) = delete;

    // Downloads AUrl to AFileName. True when the target now holds the server's
    // current body or the server answered that the local copy is not modified;
    // false when four attempts failed or Disconnect was called. Never throws.
    //
    // The target gets the permission bits newFileMode when it is given (e.g.
    // the updater's ".bak" takes the mode of the installed file it will
    // replace: FileMode(installed)); otherwise a replaced target keeps its
    // bits and a new one is 0644 as narrowed by the process's umask.
    bool DownFile(const QString &AUrl, const QString &AFileName, bool bResume, int newFileMode = -1);

    // Percentage of the current download (0 outside DownFile).
    int Progress() const;

    // Any thread: aborts the running transfer at once, and the rest of the
    // running DownFile call with it (it returns false and leaves the temporary
    // and side files for a later resume). A call while no DownFile runs has
    // no effect on the next one.
    void Disconnect();

    void SetInstallerMode(bool value) { FInstallerMode = value; }
    bool InstallerMode() const { return FInstallerMode; }
    // Follow redirections (off by default; the downloading callers switch it on).
    void SetHandleRedirects(bool value) { FHandleRedirects = value; }
    bool HandleRedirects() const { return FHandleRedirects; }
    // Time limits: those of NetLimits (connect time-out and stall limit; a
    // transfer that keeps moving bytes is never cut).

    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

    // The files of one download, derived from the target by replacing its
    // extension (from the last dot of the file name).
    static QString TempFileName(const QString &fileName);
    static QString SideFileName(const QString &fileName);
    // The side file's "date" text: regional short date and long time, whole
    // seconds; the zero date-time stands for "no target".
    static QString DateTimeToText(const QDateTime &localTime);
    // Reads such a text back; unreadable text gives the zero date-time.
    static QDateTime TextToDateTime(const QString &text);
    static QDateTime ZeroDateTime();
    // The permission bits of a file (st_mode & 07777), -1 when it is missing:
    // what a caller passes as newFileMode to give a download the mode of the
    // installed file it will later replace.
    static int FileMode(const QString &path);

protected:
    // Called for every block of body bytes written into the temporary file
    // (about 256 KiB each, or what arrived in a tenth of a second):
    // counts them into "DownSize", rewrites the side file, then fires OnWork.
    virtual void DoWork(TWorkMode mode, qint64 count);

private:
    class TSideFile;
    struct TResponse {
        long status = 0;
        QString statusLine;
        qint64 contentLength = -1;
        QDateTime lastModified;
    };

    void Perform(const QByteArray &url, bool head); // throws on any failure
    bool Body(const char *data, qint64 bytes);
    bool WritePending(); // false (FWriteError set) when the block could not be written
    void HeaderLine(const QByteArray &line);
    void BeginWork(qint64 countMax);
    void EndWork();
    void CloseTemp();
    void SetDownSize(qint64 value);
    void CheckAbort() const;

    std::unique_ptr<TCurlHttp> FHttp;
    std::atomic<bool> FInstallerMode{false};
    bool FHandleRedirects = false;

    QString FFileName;                 // target of the current DownFile call
    QString FDownUrl;                  // URL of the current DownFile call
    std::unique_ptr<TSideFile> Flst;   // download state while DownFile runs
    QString FSideName;
    qint64 FDownSize = 0;              // "DownSize" of Flst

    // Request fields
    QDateTime FLastModified;           // sent as If-Modified-Since when not zero
    std::vector<std::pair<qint64, qint64>> FRanges;
    bool FFreshConnect = false;
    // Response of the last request
    TResponse FResponse;
    bool FHead = false;
    bool FInWork = false;
    qint64 FWorkCount = 0;
    QString FWriteError;

    int FTempFd = -1;
    qint64 FTempPos = 0;
    qint64 FWritebackFrom = 0;         // start of the body bytes not yet sent on to the disk
    QByteArray FPending;               // body bytes received, not yet written
    QElapsedTimer FPendingClock;       // since the first of them arrived

    // Read by Progress from any thread.
    std::atomic<qint64> FProgDownSize{0};
    std::atomic<qint64> FProgRangeEnd{-1};
    std::atomic<qint64> FProgLength{-1};
};
