// SPDX-License-Identifier: GPL-2.0-or-later
#include "ScanCore.h"

#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <clamav.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <mutex>

namespace guard {

namespace {

// Returns the UTF-8 text as written: no translation lookup happens here, so the titles and
// messages below are shown exactly as they stand in the source.
QString Tr(const char *utf8) { return QString::fromUtf8(utf8); }

// Both the signature loader thread (Load) and Run call this; std::call_once runs the body once per
// process, and any other caller blocks until that first run has finished.
void InitClamOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The library's own messages would land on the host's standard error; failures
        // that matter reach the user as findings instead.
        cl_set_clcb_msg([](enum cl_msg, const char *, const char *, void *) {});
        // The message callback is installed before cl_init, so messages produced during
        // initialisation also go to the empty handler.
        cl_init(CL_INIT_DEFAULT);
    });
}

// Opens a file for reading without touching it: no following of a final symbolic
// link, no blocking on a FIFO, no access-time update where the owner allows it.
int OpenForScan(const QByteArray &path, bool followFinal)
{
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child programs such
    // as the crontab process.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // followFinal is true only for targets read through /proc/<pid>/exe, whose last component is a
    // link that must be followed to reach the program image.
    if (!followFinal)
        flags |= O_NOFOLLOW;
    // O_NOATIME fails with EPERM when the caller does not own the file; the retry drops only that
    // flag and keeps all the others.
    int fd = ::open(path.constData(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.constData(), flags);
    return fd;
}

// Text safe inside a finding: one line, and no " - " that would move the title's end.
QString Clean(QString s)
{
    // Every control character, including newline and tab, becomes '?', so a file name holding a
    // newline cannot split a finding across lines.
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    s.replace(QStringLiteral(" - "), QStringLiteral(" -\u00A0"));
    s.replace(QStringLiteral("|--|"), QStringLiteral("|-\u00A0-|"));
    return s;
}

// True for a path inside /tmp, /var/tmp, /dev/shm or Qt's temporary folder, for those folders
// themselves, or for a path whose containing folder has the other-write bit set.
bool IsWorldWritablePlace(const QString &path)
{
    static const QStringList places{QStringLiteral("/tmp/"), QStringLiteral("/var/tmp/"), QStringLiteral("/dev/shm/")};
    for (const QString &p : places)
        if (path.startsWith(p) || path == p.chopped(1))
            return true;
    const QString tmp = QDir::tempPath();
    // A temporary path of "/" is excluded so that the root is never treated as a temporary place.
    if (!tmp.isEmpty() && tmp != QStringLiteral("/") && (path.startsWith(tmp + QLatin1Char('/'))))
        return true;
    struct stat st {};
    // The parent folder is judged, not the file, because anyone who can write to the folder can
    // replace what is in it; stat follows links and a failing stat gives false.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::stat(dir.constData(), &st) == 0 && (st.st_mode & S_IWOTH);
}

// First word of a command line, unquoted as desktop entries and unit files quote it.
QString CommandProgram(QString cmd)
{
    // Leading "-@:+!" characters are the prefixes systemd allows before an Exec command; e.g.
    // "-/usr/bin/foo --bar" gives "/usr/bin/foo" and an empty command gives an empty result.
    cmd = cmd.trimmed();
    while (!cmd.isEmpty() && QStringLiteral("-@:+!").contains(cmd.front()))
        cmd.remove(0, 1);
    // A quoted program ends at the next quote, so "\"/opt/My App/run\" --x" gives "/opt/My
    // App/run"; an unterminated quote yields the rest of the text.
    if (cmd.startsWith(QLatin1Char('"'))) {
        const int end = cmd.indexOf(QLatin1Char('"'), 1);
        return end > 0 ? cmd.mid(1, end - 1) : cmd.mid(1);
    }
    const int sp = cmd.indexOf(QRegularExpression(QStringLiteral("\\s")));
    return sp < 0 ? cmd : cmd.left(sp);
}

// A name containing a slash is accepted only when absolute, so "./run" gives empty; a bare name is
// looked up in the PATH folders in order, and the first regular file found wins, whether or not it
// is executable.
QString ResolveProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/')))
        return QDir::isAbsolutePath(program) ? QDir::cleanPath(program) : QString();
    // Relative or empty PATH entries are skipped here: their meaning depends on the current
    // folder.
    for (const QString &dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = dir + QLatin1Char('/') + program;
        if (QDir::isAbsolutePath(dir) && QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

// Values of one key in a desktop entry's main group, or of a key in a unit file.
QStringList KeyValues(const QString &file, const QString &key)
{
    // Reads at most 256 KiB; every line of any group whose trimmed text begins with the key and
    // '=' contributes one value, so repeated keys give several values and "ExecStart" does not
    // match "ExecStartPre=".
    QStringList values;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    const QList<QByteArray> lines = f.read(256 * 1024).split('\n');
    const QByteArray prefix = key.toUtf8() + '=';
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(prefix))
            values << QString::fromUtf8(line.mid(prefix.size())).trimmed();
    }
    return values;
}

// libclamav calls this before scanning; the context is the scan's stop flag given to
// cl_scandesc_callback, and a null context means the scan goes on.
cl_error_t PreScan(int, const char *, void *context)
{
    const auto *stop = static_cast<const std::atomic<bool> *>(context);
    // A scan broken off this way can come back without a finding, which is why ScanOne checks the
    // stop flag again before remembering a file as clean.
    return stop && stop->load() ? CL_BREAK : CL_CLEAN;
}

// Once the engine object is going away, the remaining signatures are skipped.
int SigLoad(const char *, const char *, unsigned int, void *context)
{
    // The context is always &FAbort from Load; a nonzero return makes cl_load skip the signature,
    // so once the destructor sets the flag the load finishes quickly and the destructor's wait
    // stays short.
    return static_cast<const std::atomic<bool> *>(context)->load() ? 1 : 0;
}

// The numbers follow the category loop in Run: 1 settings, 2 programs, 3 processes, 4 autostart; 5
// and any other value get the default name.
const char *CategoryName(int category)
{
    switch (category) {
    case 1: return "系统设置";
    case 2: return "常用软件";
    case 3: return "内存活跃";
    case 4: return "开机启动";
    default: return "关键位置";
    }
}

// The device, inode, size and time are stored as decimal strings because a JSON number is a double
// and loses exactness above 2^53, which an inode or a time in nanoseconds can exceed.
QJsonObject ToJson(const Finding &f)
{
    return QJsonObject{{QStringLiteral("id"), f.id},
                       {QStringLiteral("category"), f.category},
                       {QStringLiteral("title"), f.title},
                       {QStringLiteral("detail"), f.detail},
                       {QStringLiteral("level"), f.level},
                       {QStringLiteral("kind"), static_cast<int>(f.kind)},
                       {QStringLiteral("path"), f.path},
                       {QStringLiteral("signature"), f.signature},
                       {QStringLiteral("dev"), QString::number(f.dev)},
                       {QStringLiteral("ino"), QString::number(f.ino)},
                       {QStringLiteral("size"), QString::number(f.size)},
                       {QStringLiteral("mtime"), QString::number(f.mtimeNs)}};
}

// Missing keys or text that does not parse give empty strings and zeros; a finding read back with
// inode 0 is later refused by Quarantine.
Finding FromJson(const QJsonObject &o)
{
    Finding f;
    f.id = o.value(QStringLiteral("id")).toString();
    f.category = o.value(QStringLiteral("category")).toInt();
    f.title = o.value(QStringLiteral("title")).toString();
    f.detail = o.value(QStringLiteral("detail")).toString();
    f.level = o.value(QStringLiteral("level")).toInt();
    const int kind = o.value(QStringLiteral("kind")).toInt();
    // 1 maps to Entry and 2 to Setting; every other number, including a missing kind, becomes
    // File.
    f.kind = kind == 1 ? FindingKind::Entry : kind == 2 ? FindingKind::Setting : FindingKind::File;
    f.path = o.value(QStringLiteral("path")).toString();
    f.signature = o.value(QStringLiteral("signature")).toString();
    f.dev = o.value(QStringLiteral("dev")).toString().toULongLong();
    f.ino = o.value(QStringLiteral("ino")).toString().toULongLong();
    f.size = o.value(QStringLiteral("size")).toString().toLongLong();
    f.mtimeNs = o.value(QStringLiteral("mtime")).toString().toLongLong();
    return f;
}

// A missing or unreadable file, or content that is not a JSON array, gives an empty list; an
// element that is not an object gives a default finding.
QList<Finding> ReadFindings(const QString &file)
{
    QList<Finding> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
    for (const QJsonValue &v : a)
        out << FromJson(v.toObject());
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so readers never
// see a half-written file and commit returns false if a write failed, leaving the old file in
// place.
bool WriteJsonPrivate(const QString &file, const QJsonDocument &doc)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Permissions are set to owner read and write before any data is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(doc.toJson(QJsonDocument::Indented));
    return f.commit();
}

bool WriteFindings(const QString &file, const QList<Finding> &findings)
{
    QJsonArray a;
    for (const Finding &f : findings)
        a.append(ToJson(f));
    return WriteJsonPrivate(file, QJsonDocument(a));
}

// Nanoseconds since the epoch, e.g. tv_sec 1 and tv_nsec 5 give 1000000005; a qint64 holds this
// far beyond any current time.
qint64 MtimeNs(const struct stat &st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

} // namespace

// ---- Findings -------------------------------------------------------------------------------

QString Finding::Item() const
{
    // For title "T", detail "D" and level 2 this gives "T - D|--|2"; Clean keeps both separators
    // from appearing in the text itself.
    return title + QStringLiteral(" - ") + detail + QStringLiteral("|--|") + QString::number(level);
}

// Each part is separated by a NUL so that category 1 with kind 23 cannot collide with 12 and 3;
// the first 10 bytes of the SHA-256 give 20 lowercase hex characters, the exact form Restore
// requires.
QString MakeId(int category, FindingKind kind, const QString &path, const QString &signature)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QByteArray::number(category) + '\0' + QByteArray::number(static_cast<int>(kind)) + '\0');
    h.addData(path.toUtf8() + '\0' + signature.toUtf8());
    // The same finding in a later scan gets the same id, which is how the last-scan and trusted
    // lists recognise it.
    return QString::fromLatin1(h.result().left(10).toHex());
}

// Reads lines of the form XDG_<key>_DIR="..." from user-dirs.dirs, strips the quotes and expands
// $HOME; e.g. XDG_DOWNLOAD_DIR="$HOME/Dl" gives <home>/Dl.
QString UserDir(const QString &key, const QString &fallback)
{
    const QString home = qor::platform::HomeFolder();
    QFile f(qor::platform::ConfigHome() + QStringLiteral("/user-dirs.dirs"));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray prefix = "XDG_" + key.toLatin1() + "_DIR=";
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith(prefix))
                continue;
            QString value = QString::fromUtf8(line.mid(prefix.size())).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            value.replace(QStringLiteral("$HOME"), home);
            // A value that is not absolute, or that names the home folder itself, is passed over,
            // and the next matching line is tried.
            if (QDir::isAbsolutePath(value) && QDir::cleanPath(value) != home)
                return QDir::cleanPath(value);
        }
    }
    // Used when the file is missing, unreadable or has no usable line for the key.
    return home + QLatin1Char('/') + fallback;
}

// ---- Limits ---------------------------------------------------------------------------------

QString LimitsFile() { return qor::platform::ConfigHome() + QStringLiteral("/Qor/GuardEngine.ini"); }

// Starts from the ScanLimits defaults; a missing file, an unparsable value or a negative value
// leaves the matching default untouched.
ScanLimits ConfiguredLimits()
{
    ScanLimits limits;
    const QString file = LimitsFile();
    if (!QFileInfo::exists(file))
        return limits;
    const QSettings ini(file, QSettings::IniFormat);
    bool ok = false;
    const qlonglong files = ini.value(QStringLiteral("Scan/MaxFilesPerCategory")).toString().trimmed().toLongLong(&ok);
    if (ok && files >= 0)
        limits.maxFilesPerCategory = int(std::min<qlonglong>(files, INT_MAX));
    const double minutes = ini.value(QStringLiteral("Scan/MaxScanMinutes")).toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(minutes) && minutes >= 0) {
        // A limit under a second is a second: 0 alone means none.
        const double seconds = std::ceil(minutes * 60.0);
        limits.maxScanSeconds = int(std::min(seconds, double(INT_MAX)));
    }
    return limits;
}

// ---- Signatures -----------------------------------------------------------------------------

QStringList DefaultSignatureFolders()
{
    QStringList folders;
    Dl_info info{};
    // dladdr on a function of this library yields the path of the shared object that holds it, so
    // the engine's own database folder is looked for beside that object.
    if (::dladdr(reinterpret_cast<void *>(&DefaultSignatureFolders), &info) && info.dli_fname) {
        const QFileInfo lib(QString::fromLocal8Bit(info.dli_fname));
        // This folder is added even when it does not exist; a missing folder shows up as a load
        // error, not as a silent omission.
        folders << lib.absolutePath() + QStringLiteral("/GuardEngineQor.db");
    }
    const QString system = QStringLiteral("/var/lib/clamav");
    // The system folder is added only when it holds at least one file, after the library's own
    // folder.
    if (QDir(system).exists() && !QDir(system).entryList(QDir::Files).isEmpty())
        folders << system;
    return folders;
}

// Members are initialised before the body runs, so the folder list is in place before the loader
// thread starts; loading begins at once in the background.
SignatureDb::SignatureDb(QStringList folders) : FFolders(std::move(folders))
{
    FThread = QThread::create([this] { Load(); });
    FThread->start();
}

// FAbort is set first so that SigLoad and the folder loop in Load cut the work short; the thread
// is joined before the engine is freed because Load assigns FEngine at its very end.
SignatureDb::~SignatureDb()
{
    FAbort = true;
    FThread->wait();
    delete FThread;
    if (FEngine)
        cl_engine_free(FEngine);
    // Each cl_stat was allocated with new in Load and is owned here.
    for (cl_stat *st : std::as_const(FStats)) {
        cl_statfree(st);
        delete st;
    }
}

// Read under FLock because FLoaded is set from the loader thread.
bool SignatureDb::Loaded()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLoaded;
}

namespace {
qint64 CtimeNs(const struct stat &st) { return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec; }
qint64 StatMtimeNs(const struct stat &st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }
// Bounds the memory of the clean files (about 64 bytes each).
constexpr qsizetype MaxCleanFiles = 500000;
} // namespace

// A file is skipped only when device, inode, size, modification time and change time all match the
// stamp taken after a clean scan; a user cannot set the change time back, so a rewritten file is
// scanned again.
bool SignatureDb::KnownClean(const struct stat &st)
{
    // FCleanLock is separate from FLock because ScanFiles' threads call this and RememberClean
    // concurrently while a scan runs.
    std::lock_guard<std::mutex> lock(FCleanLock);
    const auto it = FClean.constFind({quint64(st.st_dev), quint64(st.st_ino)});
    return it != FClean.constEnd() && it->size == st.st_size && it->mtimeNs == StatMtimeNs(st)
           && it->ctimeNs == CtimeNs(st);
}

// At the cap the whole cache is emptied rather than trimmed, so the files it held are simply
// scanned again later.
void SignatureDb::RememberClean(const struct stat &st)
{
    std::lock_guard<std::mutex> lock(FCleanLock);
    if (FClean.size() >= MaxCleanFiles)
        FClean.clear();
    // insert replaces an earlier stamp for the same device and inode, e.g. when an inode number
    // has been reused.
    FClean.insert({quint64(st.st_dev), quint64(st.st_ino)}, Stamp{st.st_size, StatMtimeNs(st), CtimeNs(st)});
}

// cl_statchkdir returns nonzero when the database files of a folder changed since cl_statinidir
// recorded them; Acquire uses this to decide whether to reload.
bool SignatureDb::FoldersChanged()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FLoaded)
        return false; // the states are taken by the load itself
    for (cl_stat *st : std::as_const(FStats))
        if (cl_statchkdir(st) != 0)
            return true;
    return false;
}

// Runs on FThread: builds one engine, loads every folder into it, and compiles it only when at
// least one signature loaded and no abort came; in every other case the engine is freed and left
// null.
void SignatureDb::Load()
{
    InitClamOnce();
    cl_engine *engine = cl_engine_new();
    QString error;
    unsigned sigs = 0;
    if (!engine) {
        error = QStringLiteral("cl_engine_new failed");
    } else {
        cl_engine_set_clcb_sigload(engine, SigLoad, &FAbort);
        // No context is set here; each scan passes its own stop flag through cl_scandesc_callback,
        // and PreScan receives that.
        cl_engine_set_clcb_pre_scan(engine, PreScan);
        // A default ScanLimits: ConfiguredLimits changes only the file count and the scan time, so
        // the per-file limits are always the defaults.
        const ScanLimits limits;
        cl_engine_set_num(engine, CL_ENGINE_MAX_FILESIZE, limits.maxFileSize);
        // The data scanned inside one file, unpacked contents included, may reach four times the
        // file limit, e.g. 400 MiB for a 100 MiB limit.
        cl_engine_set_num(engine, CL_ENGINE_MAX_SCANSIZE, limits.maxFileSize * 4);
        cl_engine_set_num(engine, CL_ENGINE_MAX_SCANTIME, limits.maxFileScanMs);
        for (const QString &folder : std::as_const(FFolders)) {
            if (FAbort)
                break;
            // The state before the load: a change made while it runs is seen by the next scan.
            auto *st = new cl_stat{};
            // The folder's state is recorded before its signatures load, as the comment above
            // says; a folder whose state cannot be recorded is still loaded but never checked for
            // changes.
            if (cl_statinidir(QFile::encodeName(folder).constData(), st) == CL_SUCCESS) {
                std::lock_guard<std::mutex> lock(FLock);
                FStats << st;
            } else {
                delete st;
            }
            // cl_load adds to sigs, so after the loop it counts the signatures of all folders; a
            // failing folder does not stop the others.
            const cl_error_t rc = cl_load(QFile::encodeName(folder).constData(), engine, &sigs, CL_DB_STDOPT);
            // Only the first load error is kept.
            if (rc != CL_SUCCESS && error.isEmpty())
                error = folder + QStringLiteral(": ") + QString::fromLocal8Bit(cl_strerror(rc));
        }
        if (!FAbort && sigs > 0) {
            const cl_error_t rc = cl_engine_compile(engine);
            // A failed compile discards the engine and its message replaces any earlier load
            // error.
            if (rc != CL_SUCCESS) {
                error = QString::fromLocal8Bit(cl_strerror(rc));
                cl_engine_free(engine);
                engine = nullptr;
            }
        } else {
            // With no signatures at all, "no signatures" is used unless a load error already
            // explains why; an abort with signatures loaded leaves the error empty.
            if (sigs == 0 && error.isEmpty())
                error = QStringLiteral("no signatures");
            cl_engine_free(engine);
            engine = nullptr;
        }
    }
    // Engine, count, error and FLoaded are published together under FLock, so a reader never sees
    // FLoaded set with the old values; FDone then wakes WaitLoaded.
    std::lock_guard<std::mutex> lock(FLock);
    FEngine = engine;
    FSignatures = engine ? sigs : 0;
    FError = error;
    FLoaded = true;
    FDone.notify_all();
}

bool SignatureDb::WaitLoaded(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    // The predicate is checked under the lock first, so a load that finished before the call
    // returns true at once, and spurious wake-ups are absorbed.
    return FDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FLoaded; });
}

// A null folders function is replaced by DefaultSignatureFolders; the function is called on every
// Acquire, so a changed list is noticed on the next scan.
SignatureCache::SignatureCache(std::function<QStringList()> folders, int idleMs)
    : FFolders(folders ? std::move(folders) : std::function<QStringList()>(DefaultSignatureFolders)), FIdleMs(idleMs)
{
    // A negative idle time means QOR_GUARD_IDLE_MS, or DefaultIdleMs when that variable is
    // missing, not a number, or negative.
    if (FIdleMs < 0) {
        bool ok = false;
        const int fromEnv = qEnvironmentVariableIntValue("QOR_GUARD_IDLE_MS", &ok);
        FIdleMs = ok && fromEnv >= 0 ? fromEnv : DefaultIdleMs;
    }
    FThread = QThread::create([this] { Keeper(); });
    FThread->start();
}

SignatureCache::~SignatureCache()
{
    {
        // FQuit is set under the lock so the keeper cannot miss it between checking the flag and
        // going to sleep.
        std::lock_guard<std::mutex> lock(FLock);
        FQuit = true;
    }
    FWake.notify_all();
    // The keeper frees the last kept database on its own thread before this wait returns.
    FThread->wait();
    delete FThread;
}

// The folder list is computed before taking the lock because it calls outside code; the kept
// database is reused only while its folder list is the same and none of its database files
// changed.
std::shared_ptr<SignatureDb> SignatureCache::Acquire()
{
    const QStringList folders = FFolders();
    std::unique_lock<std::mutex> lock(FLock);
    FLastUse = std::chrono::steady_clock::now();
    if (FKept && (FKept->Folders() != folders || FKept->FoldersChanged())) {
        // Stale: let go first, so that the old and the new set are not in memory
        // together (unless a scan still running holds the old one).
        std::shared_ptr<SignatureDb> stale = std::move(FKept);
        FKept.reset();
        // The lock is released while the stale database is destroyed, since that joins its loader
        // thread and frees its engine, which can take a long time; Touch and Acquire are not held
        // up.
        lock.unlock();
        stale.reset();
        lock.lock();
    }
    // Checked after relocking because another Acquire may have stored a new database meanwhile; a
    // new one starts loading in the background, so the caller waits through WaitLoaded, as Run
    // does.
    if (!FKept)
        FKept = std::make_shared<SignatureDb>(folders);
    std::shared_ptr<SignatureDb> db = FKept;
    lock.unlock();
    // Wakes the keeper so it recomputes its deadline from the new last use.
    FWake.notify_all();
    return db;
}

void SignatureCache::Touch()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Moving the last use forward restarts the idle period the keeper measures.
        FLastUse = std::chrono::steady_clock::now();
    }
    FWake.notify_all();
}

// Each pass: with nothing kept it sleeps until Acquire; before the deadline it sleeps until then;
// while a scan still holds a copy it sleeps until woken; otherwise it lets the database go. E.g.
// with 60000 ms and no holder, the database goes 60 s after the last use.
void SignatureCache::Keeper()
{
    std::unique_lock<std::mutex> lock(FLock);
    while (!FQuit) {
        if (!FKept) {
            FWake.wait(lock);
            continue;
        }
        const auto deadline = FLastUse + std::chrono::milliseconds(FIdleMs);
        if (std::chrono::steady_clock::now() < deadline) {
            // wait_until can return early on any notify; continue recomputes the deadline from the
            // possibly newer FLastUse.
            FWake.wait_until(lock, deadline);
            continue;
        }
        // Only the keeper holds them (a copy is made only under the lock): no scan uses them.
        if (FKept.use_count() > 1) {
            FWake.wait(lock); // the scan's Touch() wakes the keeper
            continue;
        }
        std::shared_ptr<SignatureDb> idle = std::move(FKept);
        FKept.reset();
        lock.unlock();
        // Destroyed outside the lock, for the same reason as in Acquire.
        idle.reset();
        lock.lock();
    }
    // Freed on this thread, not on the one that lets the engine object go.
    std::shared_ptr<SignatureDb> last = std::move(FKept);
    FKept.reset();
    lock.unlock();
    last.reset();
}

// ---- Engine store ---------------------------------------------------------------------------

EngineStore::EngineStore() : FFolder(qor::platform::DataHome() + QStringLiteral("/Qor/GuardEngine")) {}

// mkpath also succeeds for an existing folder; the permissions are then set to owner-only every
// time, even on a folder that already existed.
bool EngineStore::EnsureFolder(const QString &path) const
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QHash<QString, Finding> EngineStore::LoadLastScan() const
{
    QHash<QString, Finding> out;
    // QHash::insert replaces, so when an id appears twice the later finding wins.
    for (const Finding &f : ReadFindings(FFolder + QStringLiteral("/lastscan.json")))
        out.insert(f.id, f);
    return out;
}

bool EngineStore::SaveLastScan(const QList<Finding> &findings) const
{
    return EnsureFolder(FFolder) && WriteFindings(FFolder + QStringLiteral("/lastscan.json"), findings);
}

QList<Finding> EngineStore::Trusted() const { return ReadFindings(FFolder + QStringLiteral("/trusted.json")); }

// trusted.json is read and parsed again on each call; Report calls this for every finding, so a
// trust added during a scan applies to the findings reported after it.
bool EngineStore::IsTrusted(const QString &id) const
{
    for (const Finding &f : Trusted())
        if (f.id == id)
            return true;
    return false;
}

// Existing entries keep their order and new ones are appended; the check runs against the growing
// list, so an id repeated within the input is added only once. The whole file is rewritten.
bool EngineStore::AddTrusted(const QList<Finding> &findings)
{
    QList<Finding> list = Trusted();
    for (const Finding &f : findings) {
        bool known = false;
        for (const Finding &t : std::as_const(list))
            known = known || t.id == f.id;
        if (!known)
            list << f;
    }
    return EnsureFolder(FFolder) && WriteFindings(FFolder + QStringLiteral("/trusted.json"), list);
}

// Unknown ids are ignored; with nothing removed no write happens, and when the rewrite fails 0 is
// returned while the old file stays as it was.
int EngineStore::RemoveTrusted(const QStringList &ids)
{
    QList<Finding> list = Trusted();
    const qsizetype before = list.size();
    list.removeIf([&ids](const Finding &f) { return ids.contains(f.id); });
    const int removed = static_cast<int>(before - list.size());
    if (removed > 0 && !WriteFindings(FFolder + QStringLiteral("/trusted.json"), list))
        return 0;
    return removed;
}

bool EngineStore::Quarantine(const Finding &f, QString *error)
{
    // Stores the reason only when the caller passed somewhere to put it, and always yields false.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A setting names no file to move, so only entries and files can be quarantined.
    if (f.kind == FindingKind::Setting || f.path.isEmpty())
        return fail(QStringLiteral("not a file"));
    const QString q = FFolder + QStringLiteral("/quarantine");
    if (!EnsureFolder(FFolder) || !EnsureFolder(q))
        return fail(QStringLiteral("quarantine folder cannot be made"));

    // The file is identified and moved from its opened folder: a folder on its path
    // swapped for another since the scan cannot bring another file into the quarantine.
    // Only the very file that was found moves; a file put in its place since stays.
    if (f.ino == 0)
        return fail(QStringLiteral("no identity recorded"));
    // The moved file is stored as <id>.bin beside its record <id>.json in the quarantine folder.
    const QString storedName = f.id + QStringLiteral(".bin");
    const QString stored = q + QLatin1Char('/') + storedName;
    qor::platform::FileIdentity st;
    QString why;
    const qor::platform::MoveResult moved = qor::platform::MoveFileFromFolder(
        f.path, q, storedName,
        [&f](const qor::platform::FileIdentity &found) {
            // The move is accepted only when the file found matches the device, inode, size and
            // modification time the scan recorded; st receives the moved file's identity, whose
            // mode is saved below.
            return found.dev == f.dev && found.ino == f.ino && found.size == f.size && found.mtimeNs == f.mtimeNs;
        },
        &st, &why);
    // Each outcome of the move becomes a short reason for the caller.
    switch (moved) {
    case qor::platform::MoveResult::Moved: break;
    case qor::platform::MoveResult::Gone: return fail(QStringLiteral("gone"));
    case qor::platform::MoveResult::NotRegular: return fail(QStringLiteral("not a regular file"));
    case qor::platform::MoveResult::Refused: return fail(QStringLiteral("changed since the scan"));
    case qor::platform::MoveResult::TargetExists: return fail(QStringLiteral("already in quarantine"));
    case qor::platform::MoveResult::Failed: return fail(why);
    }
    const QByteArray src = QFile::encodeName(f.path);
    const QByteArray dst = QFile::encodeName(stored);
    Finding record = f;
    QJsonObject o = ToJson(record);
    // The mode is kept so that Restore can give the file its permissions back.
    o.insert(QStringLiteral("mode"), static_cast<int>(st.mode));
    o.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // Without a record Restore cannot learn the original path, so the file is renamed back rather
    // than left in the quarantine unrecorded.
    if (!WriteJsonPrivate(q + QLatin1Char('/') + f.id + QStringLiteral(".json"), QJsonDocument(o))) {
        ::rename(dst.constData(), src.constData());
        return fail(QStringLiteral("quarantine record cannot be written"));
    }
    return true;
}

// Records are read sorted by file name, that is by id; the mode and time fields are not part of a
// Finding and are dropped by FromJson, and a record that does not parse gives a default finding.
QList<Finding> EngineStore::Quarantined() const
{
    QList<Finding> out;
    const QDir q(FFolder + QStringLiteral("/quarantine"));
    const QStringList records = q.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : records) {
        QFile f(q.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << FromJson(QJsonDocument::fromJson(f.readAll()).object());
    }
    return out;
}

bool EngineStore::Restore(const QString &id, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Only the 20 hex characters MakeId produces are accepted, so an id can never bring "/" or
    // ".." into the paths built from it.
    static const QRegularExpression idForm(QStringLiteral("^[0-9a-f]{20}$"));
    if (!idForm.match(id).hasMatch())
        return fail(QStringLiteral("unknown identifier"));
    const QString q = FFolder + QStringLiteral("/quarantine/");
    QFile rec(q + id + QStringLiteral(".json"));
    if (!rec.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("not in quarantine"));
    const QJsonObject o = QJsonDocument::fromJson(rec.readAll()).object();
    rec.close();
    const QString original = o.value(QStringLiteral("path")).toString();
    // A record with a relative or missing path is refused before anything is touched.
    if (!QDir::isAbsolutePath(original))
        return fail(QStringLiteral("bad record"));
    const QByteArray src = QFile::encodeName(q + id + QStringLiteral(".bin"));
    const QByteArray dst = QFile::encodeName(original);
    struct stat st {};
    // lstat rather than stat, so even a dangling link at the original place counts as present and
    // blocks the restore.
    if (::lstat(dst.constData(), &st) == 0)
        return fail(QStringLiteral("a file exists at the original place"));
    // Missing parent folders are recreated with the default permissions.
    if (!QDir().mkpath(QFileInfo(original).absolutePath()))
        return fail(QStringLiteral("original folder cannot be made"));
    // link + unlink never replaces a file that appeared meanwhile.
    if (::link(src.constData(), dst.constData()) != 0) {
        // EXDEV means the quarantine and the original place are on different file systems, so the
        // file is copied instead.
        if (errno != EXDEV)
            return fail(QString::fromLocal8Bit(strerror(errno)));
        const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
        // O_EXCL refuses a name that appeared since the lstat above, just as link does.
        const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = in >= 0 && out >= 0;
        char buf[65536];
        while (ok) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n == 0)
                break;
            // The copy ends on end of file; a read error or a write of fewer bytes than were read
            // marks it failed, with no retry.
            ok = n > 0 && ::write(out, buf, size_t(n)) == n;
        }
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        if (!ok) {
            // out is valid only when this call created the file, so only a file made here is
            // removed.
            if (out >= 0)
                ::unlink(dst.constData());
            return fail(QStringLiteral("copy back failed"));
        }
    }
    ::chmod(dst.constData(), mode_t(o.value(QStringLiteral("mode")).toInt(0600)));
    ::unlink(src.constData());
    // The record goes last, after the stored copy has been removed.
    QFile::remove(q + id + QStringLiteral(".json"));
    return true;
}

// ---- Quick scan -----------------------------------------------------------------------------

QuickScan::QuickScan(std::shared_ptr<SignatureDb> db, const std::atomic<bool> &stop, ScanEvents events,
                     QStringList targets, ScanLimits limits)
    : FDb(std::move(db)), FStop(stop), FEvents(std::move(events)), FTargets(std::move(targets)), FLimits(limits)
{
}

// A limit of 0 means none; FClock is started by Run, so this is meaningful only during Run. E.g. a
// 90 s limit is reached after 90000 ms.
bool QuickScan::TimeUp() const
{
    return FLimits.maxScanSeconds > 0 && FClock.elapsed() > qint64(FLimits.maxScanSeconds) * 1000;
}

bool QuickScan::Stopped() const { return FStop.load() || TimeUp(); }

// filesLeft adds the files counted past a category's limit to those collected but not scanned in
// time; atLeast is set when a walk was cut short, so more files were left than this count says.
ScanSummary QuickScan::Summary() const
{
    ScanSummary s;
    s.filesLimit = FFilesOver > 0;
    s.timeLimit = FTimeLimit;
    s.filesLeft = FFilesOver + FUnscanned;
    s.atLeast = FWalkCut;
    return s;
}

void QuickScan::Progress(const QString &item, double fraction, bool force, bool end)
{
    // FEventLock serialises calls from the scanning threads; outside forced and final calls,
    // events come at most once every 5 ms.
    std::lock_guard<std::mutex> lock(FEventLock);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!force && !end && now - FLastProgressMs < 5)
        return;
    FLastProgressMs = now;
    // Threads finish out of order; the reported fraction never goes back. The last file
    // of the last category is not yet the end: what the scan left out is told first.
    const double top = end ? 1.0 : 0.99;
    // The fraction is clamped to between 0 and top and never decreases, e.g. a late 0.35 after
    // 0.36 leaves 0.36.
    FLastFraction = std::max(FLastFraction, std::min(top, std::max(0.0, fraction)));
    // Once the scan is stopped no more progress events go out.
    if (FEvents.progress && !FStop.load())
        FEvents.progress(item, static_cast<float>(FLastFraction));
}

void QuickScan::Report(const Finding &f)
{
    std::lock_guard<std::mutex> lock(FEventLock);
    // Each id is reported once per scan, and trusted ids are dropped without an event; FFound is
    // what Run returns.
    if (FReported.contains(f.id) || FStore.IsTrusted(f.id))
        return;
    FReported.insert(f.id, true);
    FFound << f;
    if (FEvents.problem && !FStop.load())
        FEvents.problem(f);
}

// stat follows links, so a named link is listed with the identity of its target; a missing, empty
// or non-regular path is ignored silently.
void QuickScan::AddNamedFile(const QString &path, QList<Target> &out)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    Collect(out, Target{path, path, quint64(st.st_dev), quint64(st.st_ino), false});
}

void QuickScan::Collect(QList<Target> &out, const Target &t)
{
    // A limit of 0 or less means unlimited; the limit counts the files of one category's list.
    if (FLimits.maxFilesPerCategory <= 0 || out.size() < FLimits.maxFilesPerCategory) {
        out << t;
        return;
    }
    // Counted, not kept: a file that an earlier category has scanned is not left out.
    if (!FSeen.contains({t.dev, t.ino}))
        ++FFilesOver;
}

// Past a category's limit the walk goes on, only counting the files it leaves out.
void QuickScan::Walk(const QString &folder, QList<Target> &out, int depth)
{
    // Depth 0 is the start folder; a stop alone returns without marking the walk as cut.
    if (depth > FLimits.maxDepth || FStop.load())
        return;
    // Marks both flags because the files under this folder are neither scanned nor counted.
    if (TimeUp()) {
        FTimeLimit = true;
        FWalkCut = true;
        return;
    }
    const QByteArray name = QFile::encodeName(folder);
    // O_NOFOLLOW makes a start folder that is a link fail to open; subfolders are already limited
    // to real folders by fstatat with AT_SYMLINK_NOFOLLOW.
    const int dfd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return;
    // On success fdopendir takes over dfd, and closedir closes it; dfd is still used for fstatat
    // while the stream is open.
    DIR *dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return;
    }
    QStringList subfolders;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(e->d_name);
        // Symbolic links are never followed; devices, FIFOs and sockets are skipped.
        if (S_ISDIR(st.st_mode))
            subfolders << path;
        else if (S_ISREG(st.st_mode))
            Collect(out, Target{path, path, quint64(st.st_dev), quint64(st.st_ino), false});
    }
    ::closedir(dir);
    // Subfolders are walked only after closedir, so at most one folder is open at any time however
    // deep the walk goes.
    for (const QString &sub : std::as_const(subfolders))
        Walk(sub, out, depth + 1);
}

// The resolved program is queued for scanning; a command whose program lies in a world-writable
// place is also a level-2 finding on the entry that starts it.
void QuickScan::CheckStartTarget(Pending &p, const QString &entry, const QString &command, bool movable)
{
    const QString program = CommandProgram(command);
    const QString resolved = ResolveProgram(program);
    if (!resolved.isEmpty())
        AddNamedFile(resolved, p.files);
    const QString shown = resolved.isEmpty() ? program : resolved;
    // E.g. "Exec=/tmp/run.sh %u" gives the program "/tmp/run.sh", which is absolute and in /tmp,
    // so the entry is reported even when the file no longer exists.
    if (!shown.isEmpty() && QDir::isAbsolutePath(shown) && IsWorldWritablePlace(shown)) {
        Finding f;
        f.category = p.category;
        f.kind = movable ? FindingKind::Entry : FindingKind::Setting;
        f.level = 2;
        f.signature = QStringLiteral("start-from-temp:") + shown;
        f.path = entry;
        f.title = Tr(p.category == 4 ? "开机启动-临时目录中的启动程序" : "常用软件-临时目录中的程序");
        f.detail = Clean(entry + Tr("：启动 ") + shown);
        struct stat st {};
        // An identity is recorded only for entries that may be moved, and lstat gives the entry's
        // own identity; Quarantine refuses any finding without one.
        if (movable && ::lstat(QFile::encodeName(entry).constData(), &st) == 0) {
            f.dev = st.st_dev;
            f.ino = st.st_ino;
            f.size = st.st_size;
            f.mtimeNs = MtimeNs(st);
        }
        // The signature includes the program, so the same entry starting a different program gets
        // a new id.
        f.id = MakeId(f.category, f.kind, f.path, f.signature);
        p.findings << f;
    }
}

void QuickScan::CollectSettings(Pending &p)
{
    // Every setting finding has category 1 and no path; its id comes from the key alone, so an
    // unchanged value keeps its id and can stay trusted, while a changed value gives a new one.
    const auto setting = [&p](const QString &title, const QString &detail, const QString &key) {
        Finding f;
        f.category = 1;
        f.kind = FindingKind::Setting;
        f.level = 2;
        f.title = title;
        f.detail = Clean(detail);
        f.signature = key;
        f.id = MakeId(1, f.kind, QString(), key);
        p.findings << f;
    };
    // A library preloaded into every program.
    QFile preload(QStringLiteral("/etc/ld.so.preload"));
    if (preload.open(QIODevice::ReadOnly)) {
        // simplified turns newlines into spaces, so the libraries listed over several lines become
        // one space-separated list; at most 64 KiB is read.
        const QString text = QString::fromUtf8(preload.read(64 * 1024)).simplified();
        if (!text.isEmpty()) {
            setting(Tr("系统设置-全局预加载库"), QStringLiteral("/etc/ld.so.preload: ") + text,
                    QStringLiteral("ld.so.preload:") + text);
            for (const QString &lib : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                AddNamedFile(lib, p.files);
        }
    }
    // LD_PRELOAD is read from this process's own environment.
    const QString envPreload = qEnvironmentVariable("LD_PRELOAD").simplified();
    if (!envPreload.isEmpty())
        setting(Tr("系统设置-预加载库环境变量"), QStringLiteral("LD_PRELOAD=") + envPreload,
                QStringLiteral("LD_PRELOAD:") + envPreload);
    // Folders in the search path that anyone may write to.
    for (const QString &dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'))) {
        if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
            setting(Tr("系统设置-程序搜索路径含当前目录"), QStringLiteral("PATH: \"") + dir + QLatin1Char('"'),
                    QStringLiteral("PATH-relative:") + dir);
            continue;
        }
        struct stat st {};
        // stat follows links, so a linked PATH folder is judged by the folder it points to.
        if (::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH))
            setting(Tr("系统设置-程序搜索路径可被任何人写入"), QStringLiteral("PATH: ") + dir,
                    QStringLiteral("PATH-writable:") + dir);
    }
    // Shell start files that run programs from temporary places.
    const QString home = qor::platform::HomeFolder();
    // A temporary path counts at line start or after whitespace or one of ; & | ` ' " ( =, so
    // "x=/tmp/y" and "$(/tmp/y)" match while "/home/u/tmp/y" does not; the capture runs to the
    // next whitespace.
    static const QRegularExpression tempRef(QStringLiteral("(?:^|[\\s;&|`'\"(=])((?:/tmp|/var/tmp|/dev/shm)/\\S*)"));
    for (const char *name : {".profile", ".bashrc", ".bash_profile", ".bash_login", ".zshrc", ".zprofile",
                             ".xprofile", ".xsessionrc", ".xinitrc"}) {
        const QString file = home + QLatin1Char('/') + QLatin1String(name);
        // Each start file is scanned with the signatures too, whether or not it refers to a
        // temporary place.
        AddNamedFile(file, p.files);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int lineNo = 0;
        // At most 1 MiB is read; lineNo counts from 1, matching the file's own line numbers.
        for (const QByteArray &raw : f.read(1024 * 1024).split('\n')) {
            ++lineNo;
            const QString line = QString::fromUtf8(raw).trimmed();
            // Only whole-line comments are skipped; a trailing "# /tmp/x" still matches, and only
            // the first match on a line is used.
            if (line.startsWith(QLatin1Char('#')))
                continue;
            const QRegularExpressionMatch m = tempRef.match(line);
            if (m.hasMatch())
                setting(Tr("系统设置-启动脚本运行临时目录中的程序"),
                        file + QLatin1Char(':') + QString::number(lineNo) + QStringLiteral(": ") + line.left(200),
                        QStringLiteral("shell-start:") + file + QLatin1Char(':') + m.captured(1));
        }
    }
}

void QuickScan::CollectPrograms(Pending &p)
{
    const QString home = qor::platform::HomeFolder();
    // The user's own program folders are walked in full, down to the depth limit.
    Walk(home + QStringLiteral("/.local/bin"), p.files, 0);
    Walk(home + QStringLiteral("/bin"), p.files, 0);
    const QDir apps(qor::platform::ApplicationsFolder());
    for (const QString &name : apps.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
        const QString entry = apps.filePath(name);
        // Linked desktop entries are passed over; their Exec programs are reported as settings,
        // which cannot be moved.
        if (QFileInfo(entry).isSymLink())
            continue;
        AddNamedFile(entry, p.files);
        for (const QString &exec : KeyValues(entry, QStringLiteral("Exec")))
            CheckStartTarget(p, entry, exec, false);
    }
}

void QuickScan::CollectProcesses(Pending &p)
{
    // Only processes whose /proc folder belongs to the real user id are looked at; non-numeric
    // names in /proc are skipped.
    const uid_t me = ::getuid();
    QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray procDir = QFile::encodeName(QStringLiteral("/proc/") + pid);
        struct stat st {};
        if (::stat(procDir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QByteArray exe = procDir + "/exe";
        char buf[4096];
        // readlink does not terminate the text, so exactly n bytes are used; n of 0 or less means
        // the link cannot be read.
        const ssize_t n = ::readlink(exe.constData(), buf, sizeof buf - 1);
        if (n <= 0)
            continue;
        const QString shown = QFile::decodeName(QByteArray(buf, int(n)));
        struct stat img {};
        // stat through the exe link gives the image's identity even when its file was deleted.
        if (::stat(exe.constData(), &img) != 0 || !S_ISREG(img.st_mode))
            continue;
        // Through /proc even an image deleted since the program started can be read.
        Collect(p.files, Target{QFile::decodeName(exe), shown, quint64(img.st_dev), quint64(img.st_ino), true});
    }
}

void QuickScan::CollectAutostart(Pending &p)
{
    // Autostart entries and user service units can be moved, so their findings are entries;
    // crontab findings are settings because "crontab" names no file.
    const QDir autostart(qor::platform::AutostartFolder());
    for (const QString &name : autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
        const QString entry = autostart.filePath(name);
        if (QFileInfo(entry).isSymLink())
            continue;
        AddNamedFile(entry, p.files);
        for (const QString &exec : KeyValues(entry, QStringLiteral("Exec")))
            CheckStartTarget(p, entry, exec, true);
    }
    const QDir units(qor::platform::ConfigHome() + QStringLiteral("/systemd/user"));
    for (const QString &name : units.entryList({QStringLiteral("*.service")}, QDir::Files)) {
        const QString unit = units.filePath(name);
        if (QFileInfo(unit).isSymLink())
            continue;
        AddNamedFile(unit, p.files);
        // Each of the three keys may occur several times; every value's first program is checked.
        for (const QString &key : {QStringLiteral("ExecStart"), QStringLiteral("ExecStartPre"),
                                   QStringLiteral("ExecStartPost")})
            for (const QString &exec : KeyValues(unit, key))
                CheckStartTarget(p, unit, exec, true);
    }
    // The user's crontab, read through the system's tool.
    if (!QStandardPaths::findExecutable(QStringLiteral("crontab")).isEmpty()) {
        QProcess cron;
        cron.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
        // Waits at most 5 s; a nonzero exit status, as when the user has no crontab, yields
        // nothing.
        if (cron.waitForFinished(5000) && cron.exitStatus() == QProcess::NormalExit && cron.exitCode() == 0) {
            const QStringList lines = QString::fromUtf8(cron.readAllStandardOutput()).split(QLatin1Char('\n'));
            static const QRegularExpression fields(QStringLiteral("^(?:@\\S+|\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+)\\s+(.*)$"));
            for (const QString &raw : lines) {
                const QString line = raw.trimmed();
                // Variable lines such as "NAME=value" are skipped.
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.contains(QRegularExpression(QStringLiteral("^\\w+="))))
                    continue;
                const QRegularExpressionMatch m = fields.match(line);
                if (m.hasMatch())
                    CheckStartTarget(p, QStringLiteral("crontab"), m.captured(1), false);
            }
        } else if (cron.state() != QProcess::NotRunning) {
            // On a timeout the process is killed and given a second to end, so QProcess is not
            // destroyed while it still runs.
            cron.kill();
            cron.waitForFinished(1000);
        }
    }
}

// Each target may be a file or a folder; lstat means a link given as a target is neither and is
// skipped.
void QuickScan::CollectPlaces(Pending &p, const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (FStop.load())
            return;
        if (TimeUp()) {
            FTimeLimit = true;
            FWalkCut = true;
            return;
        }
        struct stat st {};
        const QByteArray name = QFile::encodeName(folder);
        if (::lstat(name.constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            Collect(p.files, Target{folder, folder, quint64(st.st_dev), quint64(st.st_ino), false});
        else if (S_ISDIR(st.st_mode))
            Walk(QDir::cleanPath(folder), p.files, 0);
    }
}

void QuickScan::ScanOne(int category, const Target &t)
{
    const QByteArray path = QFile::encodeName(t.path);
    const int fd = OpenForScan(path, t.viaProc);
    if (fd < 0)
        return;
    struct stat st {};
    // The file must still be the one that was listed: a folder swapped for a link
    // since then would lead elsewhere.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || quint64(st.st_dev) != t.dev || quint64(st.st_ino) != t.ino
        || st.st_size > FLimits.maxFileSize) {
        ::close(fd);
        return;
    }
    const cl_engine *engine = FDb->Engine();
    // With no engine nothing can be judged; Run has already reported the missing signatures.
    if (!engine || FDb->KnownClean(st)) {
        ::close(fd);
        return;
    }
    // Settled: no change since well before this scan began (the change time cannot be set back).
    const bool settled = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000 < FStartMs - FLimits.settledMs;
    cl_scan_options options{};
    // Every parser bit is set, and heuristic detection is enabled.
    options.parse = ~0u;
    options.general = CL_SCAN_GENERAL_HEURISTICS;
    const char *virname = nullptr;
    unsigned long scanned = 0;
    // The stop flag is the callback context that PreScan reads; the const_cast only fits the API's
    // non-const pointer, and PreScan does not write through it.
    const cl_error_t rc = cl_scandesc_callback(fd, path.constData(), &virname, &scanned, engine, &options,
                                               const_cast<std::atomic<bool> *>(&FStop));
    ::close(fd);
    if (rc == CL_CLEAN && settled && !FStop.load())
        FDb->RememberClean(st);
    if (rc != CL_VIRUS || !virname)
        return;
    QString signature = QString::fromUtf8(virname);
    // Names from unofficial databases carry this 11-character suffix, which is removed so that the
    // name and id do not depend on it.
    if (signature.endsWith(QStringLiteral(".UNOFFICIAL")))
        signature.chop(11);
    Finding f;
    f.category = category;
    f.kind = FindingKind::File;
    // Names starting with "Heuristics." are level 2, and every other match is level 3.
    f.level = signature.startsWith(QStringLiteral("Heuristics.")) ? 2 : 3;
    f.signature = signature;
    // For a running program the finding names its on-disk path, not the /proc link.
    f.path = t.viaProc ? t.display : t.path;
    f.title = Tr(f.level == 3 ? "病毒-" : "可疑文件-") + Clean(signature);
    f.detail = Clean(t.display);
    // The kernel ends the exe link's text with " (deleted)" when the image has been removed from
    // disk.
    if (t.viaProc && t.display.endsWith(QStringLiteral(" (deleted)")))
        f.detail += Tr("（正在运行，已从磁盘删除）");
    if (t.viaProc) {
        // A running program's image is quarantined from its place on disk, when it still has one.
        struct stat disk {};
        // When the on-disk name is gone or now holds another inode, the finding becomes a setting
        // so that Quarantine refuses it.
        if (::lstat(QFile::encodeName(t.display).constData(), &disk) != 0 || quint64(disk.st_ino) != t.ino)
            f.kind = FindingKind::Setting;
    }
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtimeNs = MtimeNs(st);
    // The id always uses File as the kind, so it stays the same whether or not the image is still
    // on disk.
    f.id = MakeId(category, FindingKind::File, f.path, signature);
    Report(f);
}

// Files of one category on a few threads: libclamav's compiled engine is shared by them.
void QuickScan::ScanFiles(int category, const QList<Target> &files, double base)
{
    const qsizetype n = files.size();
    if (n == 0)
        return;
    // next hands out indices to all threads; done counts finished files, for progress and for
    // counting what was left.
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < n && !Stopped(); i = next++) {
            const Target &t = files.at(i);
            ScanOne(category, t);
            // Each category spans 0.2 of the bar, e.g. category 3 starts at 0.4 and is at 0.5 when
            // half its files are done.
            Progress(t.display, base + 0.2 * double(++done) / double(n));
        }
    };
    // Between 1 and 4 threads, and at most one per 16 files rounded up: 20 files give 2 threads, 5
    // files give 1, the calling thread alone.
    const int threads = int(std::min<qsizetype>(std::clamp(QThread::idealThreadCount(), 1, 4), (n + 15) / 16));
    QList<QThread *> helpers;
    for (int i = 1; i < threads; ++i) {
        helpers << QThread::create(work);
        helpers.last()->start();
    }
    // The calling thread works as well; the helpers are joined before next, done and files, which
    // they capture by reference, go out of scope.
    work();
    for (QThread *t : std::as_const(helpers)) {
        t->wait();
        delete t;
    }
    // Every file the threads did not get to was left because the time ran out (or the
    // scan was stopped, which needs no count).
    if (done.load() < n && !FStop.load()) {
        FTimeLimit = true;
        FUnscanned += n - done.load();
    }
}

// Waits for the signatures, reports when none could be loaded, then runs five categories, each
// collecting, reporting its findings and scanning its new files; the findings are returned even
// when stopped.
QList<Finding> QuickScan::Run()
{
    // FStartMs is the reference point for ScanOne's settled test.
    FStartMs = QDateTime::currentMSecsSinceEpoch();
    FClock.start();
    InitClamOnce();
    // The page says so while the signatures load; loaded ones are used at once.
    if (!FDb->Loaded())
        Progress(Tr("正在加载病毒库"), 0.0, true);
    bool loaded = true;
    // Waiting in 100 ms steps lets a stop or the time limit end the wait within a tenth of a
    // second.
    while (!FDb->WaitLoaded(100)) {
        if (FStop.load())
            return FFound;
        if (TimeUp()) {
            loaded = false; // the scan ends below with nothing looked at
            break;
        }
    }
    if (loaded && !FDb->Engine()) {
        // Without signatures no file can be judged: that is said, not passed over as clean.
        Finding f;
        f.category = 1;
        f.kind = FindingKind::Setting;
        f.level = 2;
        f.title = Tr("系统设置-病毒库无法加载");
        f.detail = Clean(FDb->Error());
        f.signature = QStringLiteral("signatures-missing");
        // A fixed id, so trusting this finding hides it in later scans as well.
        f.id = MakeId(1, f.kind, QString(), f.signature);
        Report(f);
    }

    for (int category = 1; category <= 5; ++category) {
        if (FStop.load())
            break;
        if (TimeUp()) {
            // The places of this category and the next were never walked.
            FTimeLimit = true;
            FWalkCut = true;
            break;
        }
        // Called at the start of each category from 2 on, with that category's number, once the
        // previous category has been scanned.
        if (category > 1 && FEvents.categoryDone && !FStop.load())
            FEvents.categoryDone(category);
        Pending p{category, {}, {}};
        // With explicit targets, categories 1 to 4 collect nothing and only category 5 walks the
        // targets, while progress still steps through all five.
        if (!FTargets.isEmpty()) {
            if (category == 5)
                CollectPlaces(p, FTargets);
        } else {
            switch (category) {
            case 1: CollectSettings(p); break;
            case 2: CollectPrograms(p); break;
            case 3: CollectProcesses(p); break;
            case 4: CollectAutostart(p); break;
            default:
                // The default places are the download folder, the desktop and the temporary
                // folder.
                CollectPlaces(p, {UserDir(QStringLiteral("DOWNLOAD"), QStringLiteral("Downloads")),
                                  UserDir(QStringLiteral("DESKTOP"), QStringLiteral("Desktop")), QDir::tempPath()});
                break;
            }
        }
        const double base = (category - 1) / 5.0;
        Progress(QString::fromUtf8(CategoryName(category)), base, true);
        // Found already: reported even when the time is up.
        for (const Finding &f : std::as_const(p.findings)) {
            if (FStop.load())
                break;
            Report(f);
        }
        QList<Target> todo;
        todo.reserve(p.files.size());
        // FSeen spans the whole scan, so a file already listed in this or an earlier category is
        // not scanned again.
        for (const Target &t : std::as_const(p.files)) {
            const QPair<quint64, quint64> key{t.dev, t.ino};
            if (!FSeen.contains(key)) {
                FSeen.insert(key);
                todo << t;
            }
        }
        ScanFiles(category, todo, base);
    }
    // Summary is sent before the final 1.0 progress, and neither is sent once the scan is stopped.
    if (!FStop.load()) {
        if (FEvents.finished)
            FEvents.finished(Summary());
        Progress(Tr("扫描完成"), 1.0, true, true);
    }
    return FFound;
}

} // namespace guard
