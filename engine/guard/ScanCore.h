// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scanning core of the reference engine: signature database (libclamav), the
// five categories of a quick scan, findings, and the engine's own files (trusted
// list, quarantine, last results) under the user's data folder.

#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>

struct cl_engine;
struct cl_stat;
struct stat;
class QThread;

namespace guard {

// Limits of a quick scan.
struct ScanLimits {
    qint64 maxFileSize = 32 * 1024 * 1024;  // larger files are skipped
    int maxDepth = 8;                        // folder levels below a scanned folder
    int maxFilesPerCategory = 20000;         // files collected for one category; 0: no limit
    int maxScanSeconds = 15 * 60;            // the whole scan; 0: no limit
    unsigned maxFileScanMs = 20000;          // one file, inside libclamav
    // A file changed less than this long ago is not remembered as clean: change times
    // are coarse, and a write in the same tick as the scan would go unseen.
    qint64 settledMs = 2000;
};

// The file of the limits a user (or a benchmark) may set, read at the start of every scan:
// $XDG_CONFIG_HOME/Qor/GuardEngine.ini, group [Scan], keys MaxFilesPerCategory (a whole
// number) and MaxScanMinutes (a number, decimals allowed); 0 means no limit. A missing
// file or key, or a value that is not a number of at least 0, keeps the default.
QString LimitsFile();
ScanLimits ConfiguredLimits();

// What a scan that reached its end left out because of its limits.
struct ScanSummary {
    bool filesLimit = false; // a category had more files than it collects
    bool timeLimit = false;  // the time ran out before everything was scanned
    qint64 filesLeft = 0;    // files not scanned because of either
    bool atLeast = false;    // filesLeft is a lower bound: the time limit ended a walk of the folders
    bool Reached() const { return filesLimit || timeLimit; }
};

// Signatures loaded once, on a thread of their own.
class SignatureDb {
public:
    explicit SignatureDb(QStringList folders);
    ~SignatureDb();
    SignatureDb(const SignatureDb &) = delete;
    SignatureDb &operator=(const SignatureDb &) = delete;

    // Waits up to timeoutMs for the load; true when it has finished (well or not).
    bool WaitLoaded(int timeoutMs);
    // Whether the load has finished (without waiting).
    bool Loaded();
    // The compiled engine, null when loading failed; valid after WaitLoaded returned true.
    // Scans on several threads may share it (libclamav's compiled engine is read-only).
    const cl_engine *Engine() const { return FEngine; }
    unsigned SignatureCount() const { return FSignatures; }
    QString Error() const { return FError; }
    QStringList Folders() const { return FFolders; }
    // Whether a file of the folders was added, changed or removed since the load began.
    bool FoldersChanged();

    // Files found clean with these signatures, by identity, size and change times: one
    // that is unchanged since is not read again (the same signatures find the same).
    // A new set of signatures starts with none.
    bool KnownClean(const struct ::stat &st);
    void RememberClean(const struct ::stat &st);

private:
    void Load();
    QStringList FFolders;
    cl_engine *FEngine = nullptr;
    unsigned FSignatures = 0;
    QString FError;
    std::atomic<bool> FAbort{false};
    std::mutex FLock;
    std::condition_variable FDone;
    bool FLoaded = false;
    QList<::cl_stat *> FStats; // one per folder, taken before its load
    struct Stamp {
        qint64 size, mtimeNs, ctimeNs;
    };
    std::mutex FCleanLock;
    QHash<QPair<quint64, quint64>, Stamp> FClean;
    QThread *FThread = nullptr;
};

// The signatures an engine object keeps for its scans: loaded at the first scan, shared
// by every scan while they are current, and freed once no scan has used them for the
// idle time (then loaded again by the next scan). A scan after the signature folders
// changed gets a fresh load. At most one set is kept: a stale one is let go before the
// next is loaded. Freeing happens on the keeper's own thread.
class SignatureCache {
public:
    // Ten minutes without a scan frees the signatures (hundreds of megabytes with the
    // system's database); QOR_GUARD_IDLE_MS shortens it (tests).
    static constexpr int DefaultIdleMs = 10 * 60 * 1000;

    explicit SignatureCache(std::function<QStringList()> folders = {}, int idleMs = -1);
    ~SignatureCache();
    SignatureCache(const SignatureCache &) = delete;
    SignatureCache &operator=(const SignatureCache &) = delete;

    // The signatures for a scan; their load may still be running (SignatureDb::WaitLoaded).
    // Called off the window thread: a stale set is freed here.
    std::shared_ptr<SignatureDb> Acquire();
    // A scan is done with its signatures: the idle time starts again.
    void Touch();
    int IdleMs() const { return FIdleMs; }

private:
    void Keeper();
    std::function<QStringList()> FFolders;
    int FIdleMs;
    std::mutex FLock;
    std::condition_variable FWake;
    std::shared_ptr<SignatureDb> FKept;
    std::chrono::steady_clock::time_point FLastUse;
    bool FQuit = false;
    QThread *FThread = nullptr;
};

// Folders of the signatures: the shipped one beside the library, and the system's.
QStringList DefaultSignatureFolders();

enum class FindingKind { File, Entry, Setting };

struct Finding {
    QString id;
    int category = 0;
    QString title;   // contains a "-"
    QString detail;
    int level = 3;
    FindingKind kind = FindingKind::File;
    QString path;       // what Repair moves (File, Entry)
    QString signature;  // what was found
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0;

    QString Item() const; // title - detail|--|level
};

QString MakeId(int category, FindingKind kind, const QString &path, const QString &signature);

// The engine's own files below $XDG_DATA_HOME/Qor/GuardEngine (owner-only).
class EngineStore {
public:
    EngineStore();
    QString Folder() const { return FFolder; }

    QHash<QString, Finding> LoadLastScan() const;
    bool SaveLastScan(const QList<Finding> &findings) const;

    QList<Finding> Trusted() const;
    bool IsTrusted(const QString &id) const;
    bool AddTrusted(const QList<Finding> &findings);
    int RemoveTrusted(const QStringList &ids);

    // Moves the finding's file into the quarantine; false with a reason on failure.
    bool Quarantine(const Finding &f, QString *error);
    QList<Finding> Quarantined() const;  // path = original place
    bool Restore(const QString &id, QString *error);

private:
    bool EnsureFolder(const QString &path) const;
    QString FFolder;
};

struct ScanEvents {
    std::function<void(const QString &currentItem, float percent)> progress;
    std::function<void(const Finding &f)> problem;
    std::function<void(int category)> categoryDone; // the category before `category` is finished
    // The scan has reached its end: told just before the progress of 1.0 (not for a stopped scan).
    std::function<void(const ScanSummary &summary)> finished;
};

// One quick scan; runs on the calling thread until done or stopped.
class QuickScan {
public:
    QuickScan(std::shared_ptr<SignatureDb> db, const std::atomic<bool> &stop, ScanEvents events,
              QStringList targets = {}, ScanLimits limits = {});
    QList<Finding> Run();
    // What the limits left out (complete once Run has returned).
    ScanSummary Summary() const;

private:
    struct Target {
        QString path;
        QString display;
        quint64 dev = 0, ino = 0;
        bool viaProc = false; // a running program's image, opened through /proc
    };
    struct Pending {
        int category;
        QList<Target> files;
        QList<Finding> findings; // found without a file scan (settings, entries)
    };

    void CollectSettings(Pending &p);
    void CollectPrograms(Pending &p);
    void CollectProcesses(Pending &p);
    void CollectAutostart(Pending &p);
    void CollectPlaces(Pending &p, const QStringList &folders);

    void Walk(const QString &folder, QList<Target> &out, int depth);
    void AddNamedFile(const QString &path, QList<Target> &out);
    // Puts a file into a category's list, or counts it as left out once the list is full.
    void Collect(QList<Target> &out, const Target &t);
    void CheckStartTarget(Pending &p, const QString &entry, const QString &command, bool movable);
    bool Stopped() const;
    bool TimeUp() const;
    void Report(const Finding &f);
    void ScanOne(int category, const Target &t);
    // Only the end of the scan reports 1.0: hosts take that for the end.
    void Progress(const QString &item, double fraction, bool force = false, bool end = false);
    void ScanFiles(int category, const QList<Target> &files, double base);

    std::shared_ptr<SignatureDb> FDb;
    const std::atomic<bool> &FStop;
    ScanEvents FEvents;
    QStringList FTargets;
    ScanLimits FLimits;
    QList<Finding> FFound;
    QHash<QString, bool> FReported;
    QSet<QPair<quint64, quint64>> FSeen;
    qint64 FStartMs = 0;
    QElapsedTimer FClock;
    // What the limits left out; kept by the thread that runs the scan (the scanning
    // threads of a category have ended before their count is added).
    qint64 FFilesOver = 0;   // beyond a category's limit
    qint64 FUnscanned = 0;   // collected, not scanned before the time ran out
    bool FTimeLimit = false;
    bool FWalkCut = false;   // the time ended a walk, or places were never walked
    qint64 FLastProgressMs = -1000;
    double FLastFraction = 0.0;
    std::mutex FEventLock; // findings and progress come from several scanning threads
    EngineStore FStore;
};

// The user's folders named in user-dirs.dirs (DOWNLOAD, DESKTOP), with their defaults.
QString UserDir(const QString &key, const QString &fallback);

} // namespace guard
