// SPDX-License-Identifier: GPL-2.0-or-later
#include "UIdHttp.h"

#include "HttpClient.h"
#include "FileFun.h"
#include "Logger_Unt.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

// A failed step of a download attempt; never leaves DownFile.
class EDownload : public std::runtime_error {
public:
    // The message is kept as UTF-8 bytes; the catch sites turn e.what() back with
    // QString::fromUtf8.
    explicit EDownload(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Must be called right after the failing call, before anything else can change errno.
QString ErrnoText(const QString &what, const QString &file)
{
    return QStringLiteral("%1 %2: %3").arg(what, file, QString::fromLocal8Bit(std::strerror(errno)));
}

// A regional format part, made fit for reading back: the time zone is left out
// and a two-digit year is written with four digits.
QString ReadableFormat(const QString &format)
{
    // Letters of a run are copied, replaced or dropped as a whole; quoted text passes through
    // unchanged.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // A quote toggles literal mode and is itself kept, so a letter such as 't' inside quotes
        // is not taken for the time zone.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (quoted) {
            out += c;
            ++i;
            continue;
        }
        // Counts how often the letter repeats: in "dd/MM/yy" the run "yy" has length 2 and becomes
        // "yyyy", while a run "yyyy" is copied as it is.
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        if (c == QLatin1Char('t')) {
            // time zone: left out
        } else if (c == QLatin1Char('y') && run == 2) {
            out += QStringLiteral("yyyy");
        } else {
            out += format.mid(i, run);
        }
        i += run;
    }
    // simplified() folds the space left where a time-zone run was removed, so "HH:mm:ss t" becomes
    // "HH:mm:ss".
    return out.simplified();
}

// The system short date followed by the long time, both made readable back. DateTimeToText and
// TextToDateTime share it, so text written on one system parses again there.
QString SideDateFormat()
{
    const QLocale loc = QLocale::system();
    return ReadableFormat(loc.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') +
           ReadableFormat(loc.timeFormat(QLocale::LongFormat));
}

// An invalid value counts as the zero date.
bool IsZero(const QDateTime &dt)
{
    return !dt.isValid() || dt.toMSecsSinceEpoch() == TIdHttp2::ZeroDateTime().toMSecsSinceEpoch();
}

// Two zero dates are equal, and a zero date never equals a real one; otherwise the instants are
// compared to the millisecond.
bool SameDateTime(const QDateTime &a, const QDateTime &b)
{
    const bool za = IsZero(a), zb = IsZero(b);
    if (za || zb)
        return za == zb;
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

// Empty or malformed text gives 0, as for a side file without a DownSize line.
qint64 ToInt64(const QByteArray &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// part * 100 / total rounded to the nearest integer, halves to even.
qint64 RoundPercent(qint64 part, qint64 total)
{
    // 128-bit, so that part * 100 cannot overflow for any qint64 part.
    const __int128 num = static_cast<__int128>(part) * 100;
    __int128 q = num / total;
    __int128 r = num % total;
    // Division truncates toward zero. For a negative part, this moves q down by one and r into [0,
    // total), so the rounding below works on the floor quotient. total must be positive; Progress
    // calls this only then.
    if (r < 0) {
        r += total;
        q -= 1;
    }
    // Rounds up past the half, and at exactly the half only when q is odd: 1 of 8 is 12.5 and
    // gives 12, 3 of 8 is 37.5 and gives 38.
    if (2 * r > total || (2 * r == total && (q & 1)))
        ++q;
    // Clamped to the int range because Progress returns an int.
    if (q > INT_MAX)
        return INT_MAX;
    if (q < INT_MIN)
        return INT_MIN;
    return static_cast<qint64>(q);
}

// Bytes of a body written before they are sent on to the disk together.
constexpr qint64 kWritebackStretch = 8 * 1024 * 1024;
// A block of body bytes: written, counted and reported together once it holds
// this many bytes or has been gathering for this long.
constexpr qsizetype kBlockSize = 256 * 1024;
constexpr qint64 kBlockMs = 100;

// 0 when fstat fails, the same as for an empty file.
qint64 FdSize(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

} // namespace

// The side file: lines of name=value, CR LF, read and written as a whole. While a
// transfer runs it is kept open and rewritten in place after every block, so each
// rewrite costs one write (and a truncation only when the text got shorter).
class TIdHttp2::TSideFile {
public:
    // Closes the descriptor that Save keeps open between rewrites.
    ~TSideFile() { Close(); }

    void Clear() { FItems.clear(); }

    // A trailing CR is dropped from each line. A line without '=' is kept as a name-only item, so
    // Save writes it back unchanged. Returns false only when the file cannot be opened, and the
    // list is then empty.
    bool Load(const QString &path)
    {
        FItems.clear();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = f.readAll();
        for (QByteArray line : all.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype eq = line.indexOf('=');
            if (eq < 0)
                FItems.push_back(Item{line, {}, false});
            else
                FItems.push_back(Item{line.left(eq), line.mid(eq + 1), true});
        }
        // The last line end does not start another line.
        if (!FItems.empty() && !FItems.back().hasValue && FItems.back().name.isEmpty())
            FItems.pop_back();
        return true;
    }

    // The first item with a value and this name wins; a missing name gives an empty array.
    QByteArray Value(const char *name) const
    {
        for (const Item &item : FItems)
            if (item.hasValue && item.name == name)
                return item.value;
        return {};
    }

    // Replaces the value of the first item with this name, or appends a new item, so existing
    // lines keep their order.
    void SetValue(const char *name, const QByteArray &value)
    {
        for (Item &item : FItems) {
            if (item.hasValue && item.name == name) {
                item.value = value;
                return;
            }
        }
        FItems.push_back(Item{name, value, true});
    }

    void Save(const QString &path)
    {
        FText.clear();
        for (const Item &item : FItems) {
            FText += item.name;
            if (item.hasValue) {
                FText += '=';
                FText += item.value;
            }
            FText += "\r\n";
        }
        // Reopens only for another path. Without O_TRUNC the old bytes stay until the ftruncate
        // below cuts the file to the new text.
        if (FFd < 0 || path != FPath) {
            Close();
            FFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (FFd < 0)
                throw EDownload(ErrnoText(QStringLiteral("cannot write"), path));
            FPath = path;
            FLength = -1;
        }
        qint64 done = 0;
        while (done < FText.size()) {
            // pwrite from offset 0 rewrites the file in place without moving any file position; a
            // short write is continued and EINTR is retried.
            const ssize_t n = ::pwrite(FFd, FText.constData() + done, static_cast<size_t>(FText.size() - done), done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw EDownload(ErrnoText(QStringLiteral("cannot write"), path));
            done += n;
        }
        // FLength is -1 after opening, so the first Save on a descriptor always truncates; later
        // saves truncate only when the text length differs from the last one.
        if (FLength != FText.size() && ::ftruncate(FFd, FText.size()) != 0)
            throw EDownload(ErrnoText(QStringLiteral("cannot write"), path));
        FLength = FText.size();
    }

    // Clearing FPath makes the next Save open the file again.
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        FPath.clear();
    }

private:
    struct Item {
        QByteArray name;
        QByteArray value;
        // False for a line without '='; Save then writes the name alone.
        bool hasValue = true;
    };
    std::vector<Item> FItems;
    QByteArray FText;
    QString FPath;
    int FFd = -1;
    // Length of the file after the last Save; -1 when it is not yet known.
    qint64 FLength = -1;
};

bool TIdHttp2::Body(const char *data, qint64 bytes)
{
    // Only a successful answer's body belongs to the download.
    if (FResponse.status < 200 || FResponse.status > 299 || FTempFd < 0)
        return true;
    // Work begins with the first byte of a 2xx body, with the announced Content-Length (-1 when
    // unknown) as its maximum.
    if (!FInWork)
        BeginWork(FResponse.contentLength);
    // libcurl hands the body over in small pieces; they are gathered into
    // blocks, each written, counted into the side file and reported at once.
    // A slow transfer still reports every tenth of a second.
    if (FPending.isEmpty())
        FPendingClock.start();
    FPending.append(data, static_cast<qsizetype>(bytes));
    // With 16 KiB pieces, for example, a block is written after 16 pieces (256 KiB), or sooner
    // once 100 ms have passed since its first piece.
    if (FPending.size() >= kBlockSize || FPendingClock.elapsed() >= kBlockMs)
        return WritePending();
    return true;
}

bool TIdHttp2::WritePending()
{
    const qint64 bytes = FPending.size();
    if (bytes == 0)
        return true;
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t n = ::pwrite(FTempFd, FPending.constData() + done, static_cast<size_t>(bytes - done), FTempPos + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The block is dropped on failure: Perform then throws FWriteError, and the attempt
            // does not keep these bytes.
            FPending.resize(0);
            FWriteError = ErrnoText(QStringLiteral("cannot write"), TempFileName(FFileName));
            return false;
        }
        done += n;
    }
    FPending.resize(0); // keeps its capacity for the next block
    FTempPos += bytes;
    // The body goes to disk while it arrives: the flush before the rename then
    // waits for the last stretch only, not for the whole file.
    if (FTempPos - FWritebackFrom >= kWritebackStretch) {
        // Asks the platform to start writing back each 8 MiB stretch; FWritebackFrom marks where
        // the next stretch begins.
        qor::platform::StartWriteback(FTempFd, FWritebackFrom, FTempPos - FWritebackFrom);
        FWritebackFrom = FTempPos;
    }
    try {
        // DoWork can throw from the side-file Save or from an OnWork handler. The exception is
        // turned into FWriteError here, so it does not travel back through the HTTP client's body
        // callback.
        DoWork(wmRead, bytes);
    } catch (const std::exception &e) {
        FWriteError = QString::fromUtf8(e.what());
        return false;
    } catch (...) {
        FWriteError = QStringLiteral("work event failed");
        return false;
    }
    return true;
}

void TIdHttp2::HeaderLine(const QByteArray &rawLine)
{
    const QByteArray line = rawLine.trimmed();
    // Each status line resets the status, the length and the progress length, so only the final
    // answer's headers remain: a 302 with Content-Length 0 followed by a 200 with 5000 leaves 200
    // and 5000.
    if (line.startsWith("HTTP/")) {
        // A new response begins (redirections and interim answers come first).
        const QList<QByteArray> parts = line.split(' ');
        // The second space-separated word, as 206 from "HTTP/1.1 206 Partial Content"; 0 when it
        // is missing or not a number.
        FResponse.status = parts.size() > 1 ? parts[1].toLong() : 0;
        FResponse.statusLine = QString::fromLatin1(line);
        FResponse.contentLength = -1;
        FProgLength.store(-1);
    } else if (line.size() > 15 && qstrnicmp(line.constData(), "content-length:", 15) == 0) {
        // A negative or unparsable length is treated as unknown (-1).
        bool ok = false;
        const qint64 v = line.mid(15).trimmed().toLongLong(&ok);
        FResponse.contentLength = ok && v >= 0 ? v : -1;
        FProgLength.store(FResponse.contentLength);
    }
}

// A Transfer client, with connect and stall limits but no overall limit. Its own redirect setting
// is off; each request passes FHandleRedirects instead.
TIdHttp2::TIdHttp2(bool installerMode)
    : FHttp(std::make_unique<TCurlHttp>(false, TCurlHttp::Kind::Transfer)), FInstallerMode(installerMode)
{
}

TIdHttp2::~TIdHttp2()
{
    CloseTemp();
}

// The permission bits together with setuid, setgid and sticky (07777); -1 when stat fails, as for
// a target that does not exist yet.
int TIdHttp2::FileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Replaces the last extension with .tmp in the same folder: "/opt/app/tool.bin" gives
// "/opt/app/tool.tmp", and "a/README" gives "a/README.tmp".
QString TIdHttp2::TempFileName(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return fileName.left(slash + 1) + base + QStringLiteral(".tmp");
}

// chop(4) removes ".tmp", so "dir/x.zip" gives "dir/x.downfile".
QString TIdHttp2::SideFileName(const QString &fileName)
{
    QString temp = TempFileName(fileName);
    temp.chop(4);
    return temp + QStringLiteral(".downfile");
}

// IsZero compares against this value, and an unparsable side-file date is read back as it.
QDateTime TIdHttp2::ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString TIdHttp2::DateTimeToText(const QDateTime &localTime)
{
    QDateTime dt = IsZero(localTime) ? ZeroDateTime() : localTime.toLocalTime();
    // Milliseconds are dropped; only hours, minutes and seconds are kept.
    dt.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return QLocale::system().toString(dt, SideDateFormat());
}

QDateTime TIdHttp2::TextToDateTime(const QString &text)
{
    // Text that does not parse gives the zero date, which SameDateTime matches only with another
    // zero date.
    const QDateTime dt = QLocale::system().toDateTime(text.trimmed(), SideDateFormat());
    return dt.isValid() ? dt : ZeroDateTime();
}

void TIdHttp2::Disconnect()
{
    // Callable from another thread through TCurlHttp::Abort. It ends the running request, and
    // every later Perform throws "Disconnected." until the next DownFile resets the flag.
    FHttp->Abort();
}

// Percent of the range end when a range was asked for, else of the announced length; 0 when
// neither is known. 750 of 1000 gives 75. Outside installer mode, a count past the total can
// exceed 100.
int TIdHttp2::Progress() const
{
    const qint64 down = FProgDownSize.load();
    qint64 total = FProgRangeEnd.load();
    if (total < 0)
        total = FProgLength.load();
    if (total <= 0)
        return 0;
    qint64 p = RoundPercent(down, total);
    if (FInstallerMode.load() && p > 100)
        p = 100;
    return static_cast<int>(p);
}

void TIdHttp2::CheckAbort() const
{
    if (FHttp->Aborted())
        throw EDownload(QStringLiteral("Disconnected."));
}

// Keeps three copies in step: the member, the side file's DownSize (saved to disk by DoWork), and
// the atomic that Progress reads.
void TIdHttp2::SetDownSize(qint64 value)
{
    FDownSize = value;
    Flst->SetValue("DownSize", QByteArray::number(value));
    FProgDownSize.store(value);
}

void TIdHttp2::CloseTemp()
{
    if (FTempFd >= 0)
        ::close(FTempFd);
    FTempFd = -1;
}

// FWorkCount counts only this transfer, unlike FDownSize, which includes resumed bytes.
void TIdHttp2::BeginWork(qint64 countMax)
{
    FInWork = true;
    FWorkCount = 0;
    if (OnWorkBegin)
        OnWorkBegin(this, wmRead, countMax);
}

// Does nothing unless BeginWork ran, so an answer without a 2xx body raises no end event.
void TIdHttp2::EndWork()
{
    if (!FInWork)
        return;
    FInWork = false;
    if (OnWorkEnd)
        OnWorkEnd(this, wmRead);
}

void TIdHttp2::DoWork(TWorkMode mode, qint64 count)
{
    // The count first, so that OnWork handlers read the Progress of this block.
    if (Flst && FResponse.contentLength != -1) {
        // Progress goes into the side file only when the length is known; a body of unknown length
        // is counted for OnWork only.
        SetDownSize(FDownSize + count);
        Flst->Save(FSideName);
    }
    FWorkCount += count;
    if (OnWork)
        OnWork(this, mode, FWorkCount);
}

// Runs one HEAD or GET with the current date and range, and throws EDownload for anything but a
// complete 2xx answer.
void TIdHttp2::Perform(const QByteArray &url, bool head)
{
    CheckAbort();
    FResponse = TResponse{};
    FHead = head;
    FInWork = false;
    FWriteError.clear();
    FProgLength.store(-1);

    THttpRequest request;
    request.method = head ? THttpRequest::Head : THttpRequest::Get;
    request.url = url;
    request.followRedirects = FHandleRedirects;
    // If-Modified-Since is sent only for a real target date after 1970; a 304 answer then ends the
    // download as up to date.
    if (!IsZero(FLastModified) && FLastModified.toSecsSinceEpoch() > 0)
        request.ifModifiedSince = FLastModified.toSecsSinceEpoch();
    // Only the first range is asked for.
    if (!FRanges.empty())
        request.range = QByteArray::number(FRanges.front().first) + '-' + QByteArray::number(FRanges.front().second);
    request.freshConnect = FFreshConnect;
    // A fresh connection is used once, for the request after an incomplete resume.
    FFreshConnect = false;
    request.onBody = [this](const char *data, qint64 bytes) { return Body(data, bytes); };
    request.onHeader = [this](const QByteArray &line) { HeaderLine(line); };

    const THttpResult r = FHttp->Perform(request);
    // What arrived of the body is written and counted, whatever ended the transfer.
    if (FWriteError.isEmpty())
        WritePending();
    // Cleared even when a write error skipped the flush, so no stale bytes reach the next
    // request's first block.
    FPending.resize(0);
    EndWork();

    const long code = r.status;
    FResponse.status = code;
    FResponse.contentLength = r.contentLength;
    if (r.fileTime > 0)
        FResponse.lastModified = QDateTime::fromSecsSinceEpoch(r.fileTime).toLocalTime();

    // The order matters: an abort wins over a write error, and a write error wins over the
    // transport, 304 and status checks.
    if (r.aborted)
        throw EDownload(QStringLiteral("Disconnected."));
    if (!FWriteError.isEmpty())
        throw EDownload(FWriteError);
    if (!r.ok && (r.timedOut || code == 0 || !FWriteError.isEmpty())) {
        if (!FWriteError.isEmpty())
            throw EDownload(FWriteError);
        throw EDownload(r.error);
    }
    // A 304 is thrown as well; DownFile recognises it by FResponse.status and counts it as
    // success.
    if (r.conditionUnmet || code == 304) {
        FResponse.status = 304;
        throw EDownload(code == 304 && !FResponse.statusLine.isEmpty() ? FResponse.statusLine
                                                                      : QStringLiteral("HTTP/1.1 304 Not Modified"));
    }
    if (code < 200 || code > 299)
        throw EDownload(FResponse.statusLine.isEmpty() ? QStringLiteral("HTTP error %1").arg(code)
                                                       : FResponse.statusLine);
    if (!r.ok)
        throw EDownload(r.error);
}

// Makes up to four attempts. Each opens or resumes the temporary file, asks HEAD for the length,
// fetches the body and renames the result over AFileName. Returns true on success or on a 304, and
// false after an abort or when the last attempt fails.
bool TIdHttp2::DownFile(const QString &AUrl, const QString &AFileName, bool bResume, int newFileMode)
{
    // A Disconnect before this call belongs to an earlier download.
    FHttp->ResetAbort();
    const QString tempName = TempFileName(AFileName);
    FSideName = SideFileName(AFileName);
    const QByteArray tempPath = QFile::encodeName(tempName);
    QDir().mkpath(QFileInfo(tempName).absolutePath());
    Flst = std::make_unique<TSideFile>();
    FFileName = AFileName;
    FDownUrl = AUrl;

    bool result = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (FHttp->Aborted()) {
            result = false;
            break;
        }
        result = true;
        FResponse = TResponse{};
        try {
            const QByteArray url = QUrl(AUrl, QUrl::TolerantMode).toEncoded();
            QDateTime T;
            qint64 targetSize = 0;
            FileFun::GetFileDateSize(AFileName, T, targetSize);

            // Resuming needs both the temporary file and its side file. Otherwise the temporary
            // file starts empty, and the side file records the target's current date.
            if (QFile::exists(tempName) && QFile::exists(FSideName)) {
                FTempFd = ::open(tempPath.constData(), O_WRONLY | O_CLOEXEC);
                if (FTempFd < 0)
                    throw EDownload(ErrnoText(QStringLiteral("cannot open"), tempName));
                if (!Flst->Load(FSideName))
                    throw EDownload(ErrnoText(QStringLiteral("cannot read"), FSideName));
            } else {
                FTempFd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (FTempFd < 0)
                    throw EDownload(ErrnoText(QStringLiteral("cannot create"), tempName));
                Flst->Clear();
                Flst->SetValue("date", DateTimeToText(T).toUtf8());
            }
            FTempPos = 0;
            // What earlier attempts counted; 0 for a new side file.
            FDownSize = ToInt64(Flst->Value("DownSize"));
            FProgDownSize.store(FDownSize);

            FLastModified = T;
            FRanges.clear();
            FProgRangeEnd.store(-1);
            qint64 L = -1;
            QString headError;
            try {
                // HEAD supplies the length to compare against. When not resuming, a HEAD failure
                // is only logged, and the GET goes on.
                Perform(url, true);
                L = FResponse.contentLength;
            } catch (const std::exception &e) {
                if (bResume)
                    throw;
                headError = QString::fromUtf8(e.what());
            }

            if (bResume) {
                const qint64 tempSize = FdSize(FTempFd);
                const QDateTime stored = TextToDateTime(QString::fromUtf8(Flst->Value("date")));
                // The partial file is discarded when the server's length is smaller than it, which
                // includes L = -1 (unknown), or when the target's date changed since the partial
                // file was started.
                if (L < tempSize || !SameDateTime(T, stored)) {
                    if (::ftruncate(FTempFd, 0) != 0)
                        throw EDownload(ErrnoText(QStringLiteral("cannot write"), tempName));
                    FTempPos = 0;
                    SetDownSize(0);
                } else {
                    // Resumes 4096 bytes back from the counted size, as a 1-based position capped
                    // at one past the file's end. With DownSize 10000 and 10000 bytes on disk, d
                    // is 5904, and the body is written from offset 5903.
                    qint64 d = FDownSize - 4096;
                    if (d < 1)
                        d = 1;
                    // Never past what the temporary file holds: that would leave a gap.
                    if (d > tempSize + 1)
                        d = tempSize + 1;
                    SetDownSize(d);
                    FTempPos = d - 1;
                }
                Flst->SetValue("Size", QByteArray::number(L));
                // The range starts at DownSize - 1, the offset FTempPos points at, or at 0 for an
                // empty temporary file.
                FRanges.clear();
                // An empty body has no range to ask for.
                if (L > 0)
                    FRanges.emplace_back(FdSize(FTempFd) > 0 ? FDownSize - 1 : 0, L);
                FProgRangeEnd.store(FRanges.empty() ? -1 : L);
            } else {
                if (!headError.isEmpty())
                    WriteLog(QStringLiteral("head出错") + headError, true);
                if (::ftruncate(FTempFd, 0) != 0)
                    throw EDownload(ErrnoText(QStringLiteral("cannot write"), tempName));
                FTempPos = 0;
                SetDownSize(0);
                FRanges.clear();
                FProgRangeEnd.store(-1);
            }

            FWritebackFrom = FTempPos;
            Perform(url, false);
            // The size on disk after the GET. When resuming it must equal the HEAD length, or the
            // attempt repeats on a fresh connection.
            const qint64 S = FdSize(FTempFd);
            // The data is on disk before the name can point at it. A disk that
            // cannot take it fails the attempt; what the temporary file holds is
            // then not to be trusted, so nothing of it is resumed.
            if (::fsync(FTempFd) != 0 || ::close(std::exchange(FTempFd, -1)) != 0) {
                const QString error = ErrnoText(QStringLiteral("cannot write"), tempName);
                CloseTemp();
                Flst->Close();
                QFile::remove(tempName);
                QFile::remove(FSideName);
                throw EDownload(error);
            }
            Flst->Close();

            if (bResume && S != L) {
                FFreshConnect = true;
                result = false;
                continue;
            }

            // The server's Last-Modified is put on the copy before the rename, so the target
            // carries it.
            if (FResponse.lastModified.isValid())
                FileFun::SetFileModified(tempName, FResponse.lastModified);
            QDir().mkpath(QFileInfo(AFileName).absolutePath());
            // The copy gets the permission bits asked for, else those of the
            // file it replaces (a program stays executable).
            const int mode = newFileMode >= 0 ? newFileMode : FileMode(AFileName);
            if (mode >= 0 && ::chmod(tempPath.constData(), static_cast<mode_t>(mode)) != 0)
                throw EDownload(ErrnoText(QStringLiteral("cannot set the mode of"), tempName));
            // The complete copy takes the target's place in one step.
            if (::rename(tempPath.constData(), QFile::encodeName(AFileName).constData()) != 0)
                throw EDownload(ErrnoText(QStringLiteral("cannot replace"), AFileName));
            // The side file is removed only after the rename succeeded, so an earlier failure
            // leaves the partial download resumable.
            QFile::remove(FSideName);
            break;
        } catch (const std::exception &e) {
            CloseTemp();
            Flst->Close();
            if (FInstallerMode.load())
                WriteLog(QStringLiteral("下载失败") + QString::fromUtf8(e.what()), true);
            // A 304 means the target is already current: the leftovers are removed and the call
            // succeeds.
            if (FResponse.status == 304) {
                QFile::remove(tempName);
                QFile::remove(FSideName);
                result = true;
                break;
            }
            // result is set to true at the start of each attempt, so only a failure of the fourth
            // attempt turns it false.
            if (attempt == 3)
                result = false;
        }
    }

    CloseTemp();
    Flst.reset();
    // Progress reads 0 between downloads.
    FProgDownSize.store(0);
    FProgRangeEnd.store(-1);
    return result;
}
