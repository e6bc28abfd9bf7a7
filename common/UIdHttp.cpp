#include "UIdHttp.h"

#include "FileFun.h"
#include "Logger_Unt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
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
    explicit EDownload(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString ErrnoText(const QString &what, const QString &file)
{
    return QStringLiteral("%1 %2: %3").arg(what, file, QString::fromLocal8Bit(std::strerror(errno)));
}

// A regional format part, made fit for reading back: the time zone is left out
// and a two-digit year is written with four digits.
QString ReadableFormat(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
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
    return out.simplified();
}

QString SideDateFormat()
{
    const QLocale loc = QLocale::system();
    return ReadableFormat(loc.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') +
           ReadableFormat(loc.timeFormat(QLocale::LongFormat));
}

bool IsZero(const QDateTime &dt)
{
    return !dt.isValid() || dt.toMSecsSinceEpoch() == TIdHttp2::ZeroDateTime().toMSecsSinceEpoch();
}

bool SameDateTime(const QDateTime &a, const QDateTime &b)
{
    const bool za = IsZero(a), zb = IsZero(b);
    if (za || zb)
        return za == zb;
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

qint64 ToInt64(const QByteArray &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// part * 100 / total rounded to the nearest integer, halves to even.
qint64 RoundPercent(qint64 part, qint64 total)
{
    const __int128 num = static_cast<__int128>(part) * 100;
    __int128 q = num / total;
    __int128 r = num % total;
    if (r < 0) {
        r += total;
        q -= 1;
    }
    if (2 * r > total || (2 * r == total && (q & 1)))
        ++q;
    if (q > INT_MAX)
        return INT_MAX;
    if (q < INT_MIN)
        return INT_MIN;
    return static_cast<qint64>(q);
}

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
    ~TSideFile() { Close(); }

    void Clear() { FItems.clear(); }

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

    QByteArray Value(const char *name) const
    {
        for (const Item &item : FItems)
            if (item.hasValue && item.name == name)
                return item.value;
        return {};
    }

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
            const ssize_t n = ::pwrite(FFd, FText.constData() + done, static_cast<size_t>(FText.size() - done), done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw EDownload(ErrnoText(QStringLiteral("cannot write"), path));
            done += n;
        }
        if (FLength != FText.size() && ::ftruncate(FFd, FText.size()) != 0)
            throw EDownload(ErrnoText(QStringLiteral("cannot write"), path));
        FLength = FText.size();
    }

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
        bool hasValue = true;
    };
    std::vector<Item> FItems;
    QByteArray FText;
    QString FPath;
    int FFd = -1;
    qint64 FLength = -1;
};

// libcurl's callbacks, with the exact types it calls them with.
struct TIdHttp2Glue {
    static size_t Write(char *data, size_t size, size_t count, void *p)
    {
        auto *self = static_cast<TIdHttp2 *>(p);
        const size_t bytes = size * count;
        if (self->FAbort.load(std::memory_order_relaxed))
            return 0;
        // Only a successful answer's body belongs to the download.
        if (self->FResponse.status < 200 || self->FResponse.status > 299 || self->FTempFd < 0)
            return bytes;
        if (!self->FInWork)
            self->BeginWork(self->FResponse.contentLength);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pwrite(self->FTempFd, data + done, bytes - done, self->FTempPos + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                self->FWriteError = ErrnoText(QStringLiteral("cannot write"), TIdHttp2::TempFileName(self->FFileName));
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        self->FTempPos += static_cast<qint64>(bytes);
        try {
            self->DoWork(wmRead, static_cast<qint64>(bytes));
        } catch (const std::exception &e) {
            self->FWriteError = QString::fromUtf8(e.what());
            return 0;
        } catch (...) {
            self->FWriteError = QStringLiteral("work event failed");
            return 0;
        }
        return bytes;
    }

    static size_t Header(char *data, size_t size, size_t count, void *p)
    {
        auto *self = static_cast<TIdHttp2 *>(p);
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response begins (redirections and interim answers come first).
            const QList<QByteArray> parts = line.split(' ');
            self->FResponse.status = parts.size() > 1 ? parts[1].toLong() : 0;
            self->FResponse.statusLine = QString::fromLatin1(line);
            self->FResponse.contentLength = -1;
            self->FProgLength.store(-1);
        } else if (line.size() > 15 && qstrnicmp(line.constData(), "content-length:", 15) == 0) {
            bool ok = false;
            const qint64 v = line.mid(15).trimmed().toLongLong(&ok);
            self->FResponse.contentLength = ok && v >= 0 ? v : -1;
            self->FProgLength.store(self->FResponse.contentLength);
        }
        return bytes;
    }

    static int XferInfo(void *p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<TIdHttp2 *>(p)->FAbort.load(std::memory_order_relaxed) ? 1 : 0;
    }

    static curl_socket_t OpenSocket(void *p, curlsocktype, struct curl_sockaddr *address)
    {
        auto *self = static_cast<TIdHttp2 *>(p);
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        std::lock_guard<std::mutex> guard(self->FSocketLock);
        self->FSockets.insert(fd);
        if (self->FAbort.load())
            ::shutdown(fd, SHUT_RDWR);
        return fd;
    }

    static int CloseSocket(void *p, curl_socket_t fd)
    {
        auto *self = static_cast<TIdHttp2 *>(p);
        {
            std::lock_guard<std::mutex> guard(self->FSocketLock);
            self->FSockets.erase(fd);
        }
        return ::close(fd);
    }
};

TIdHttp2::TIdHttp2(bool installerMode) : FInstallerMode(installerMode)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FCurl = curl_easy_init();
}

TIdHttp2::~TIdHttp2()
{
    CloseTemp();
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL *>(FCurl));
}

QString TIdHttp2::TempFileName(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return fileName.left(slash + 1) + base + QStringLiteral(".tmp");
}

QString TIdHttp2::SideFileName(const QString &fileName)
{
    QString temp = TempFileName(fileName);
    temp.chop(4);
    return temp + QStringLiteral(".downfile");
}

QDateTime TIdHttp2::ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString TIdHttp2::DateTimeToText(const QDateTime &localTime)
{
    QDateTime dt = IsZero(localTime) ? ZeroDateTime() : localTime.toLocalTime();
    dt.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return QLocale::system().toString(dt, SideDateFormat());
}

QDateTime TIdHttp2::TextToDateTime(const QString &text)
{
    const QDateTime dt = QLocale::system().toDateTime(text.trimmed(), SideDateFormat());
    return dt.isValid() ? dt : ZeroDateTime();
}

void TIdHttp2::Disconnect()
{
    FAbort.store(true);
    std::lock_guard<std::mutex> guard(FSocketLock);
    for (int fd : FSockets)
        ::shutdown(fd, SHUT_RDWR);
}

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
    if (FAbort.load())
        throw EDownload(QStringLiteral("Disconnected."));
}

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

void TIdHttp2::BeginWork(qint64 countMax)
{
    FInWork = true;
    FWorkCount = 0;
    if (OnWorkBegin)
        OnWorkBegin(this, wmRead, countMax);
}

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
        SetDownSize(FDownSize + count);
        Flst->Save(FSideName);
    }
    FWorkCount += count;
    if (OnWork)
        OnWork(this, mode, FWorkCount);
}

void TIdHttp2::Perform(const QByteArray &url, bool head)
{
    CheckAbort();
    CURL *c = static_cast<CURL *>(FCurl);
    if (!c)
        throw EDownload(QStringLiteral("HTTP client unavailable"));
    curl_easy_reset(c);
    FResponse = TResponse{};
    FHead = head;
    FInWork = false;
    FWriteError.clear();
    FProgLength.store(-1);
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, FHandleRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
    // A host that cannot be reached gives up after the connect time-out; a live
    // transfer, however slow, is never cut. Keep-alive probes find dead peers.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TIdHttp2Glue::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TIdHttp2Glue::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TIdHttp2Glue::XferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &TIdHttp2Glue::OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &TIdHttp2Glue::CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    if (head)
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (!IsZero(FLastModified) && FLastModified.toSecsSinceEpoch() > 0) {
        curl_easy_setopt(c, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
        curl_easy_setopt(c, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(FLastModified.toSecsSinceEpoch()));
    }
    QByteArray range;
    if (!FRanges.empty()) {
        range = QByteArray::number(FRanges.front().first) + '-' + QByteArray::number(FRanges.front().second);
        curl_easy_setopt(c, CURLOPT_RANGE, range.constData());
    }
    if (FFreshConnect) {
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        FFreshConnect = false;
    }

    const CURLcode rc = curl_easy_perform(c);
    EndWork();

    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    FResponse.status = code;
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        FResponse.contentLength = length;
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(c, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime > 0)
        FResponse.lastModified = QDateTime::fromSecsSinceEpoch(fileTime).toLocalTime();
    long unmet = 0;
    curl_easy_getinfo(c, CURLINFO_CONDITION_UNMET, &unmet);
    // A fresh handle after reset: the error buffer on the stack goes out of scope.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    if (rc != CURLE_OK) {
        if (FAbort.load())
            throw EDownload(QStringLiteral("Disconnected."));
        if (!FWriteError.isEmpty())
            throw EDownload(FWriteError);
        throw EDownload(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)));
    }
    if (unmet || code == 304) {
        FResponse.status = 304;
        throw EDownload(code == 304 && !FResponse.statusLine.isEmpty() ? FResponse.statusLine
                                                                      : QStringLiteral("HTTP/1.1 304 Not Modified"));
    }
    if (code < 200 || code > 299)
        throw EDownload(FResponse.statusLine.isEmpty() ? QStringLiteral("HTTP error %1").arg(code)
                                                       : FResponse.statusLine);
}

bool TIdHttp2::DownFile(const QString &AUrl, const QString &AFileName, bool bResume)
{
    const QString tempName = TempFileName(AFileName);
    FSideName = SideFileName(AFileName);
    const QByteArray tempPath = QFile::encodeName(tempName);
    QDir().mkpath(QFileInfo(tempName).absolutePath());
    Flst = std::make_unique<TSideFile>();
    FFileName = AFileName;
    FDownUrl = AUrl;

    bool result = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (FAbort.load()) {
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
            FDownSize = ToInt64(Flst->Value("DownSize"));
            FProgDownSize.store(FDownSize);

            FLastModified = T;
            FRanges.clear();
            FProgRangeEnd.store(-1);
            qint64 L = -1;
            QString headError;
            try {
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
                if (L < tempSize || !SameDateTime(T, stored)) {
                    if (::ftruncate(FTempFd, 0) != 0)
                        throw EDownload(ErrnoText(QStringLiteral("cannot write"), tempName));
                    FTempPos = 0;
                    SetDownSize(0);
                } else {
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

            Perform(url, false);
            const qint64 S = FdSize(FTempFd);
            CloseTemp();
            Flst->Close();

            if (bResume && S != L) {
                FFreshConnect = true;
                result = false;
                continue;
            }

            if (FResponse.lastModified.isValid())
                FileFun::SetFileModified(tempName, FResponse.lastModified);
            QDir().mkpath(QFileInfo(AFileName).absolutePath());
            // The complete copy takes the target's place in one step.
            if (::rename(tempPath.constData(), QFile::encodeName(AFileName).constData()) != 0)
                throw EDownload(ErrnoText(QStringLiteral("cannot replace"), AFileName));
            QFile::remove(FSideName);
            break;
        } catch (const std::exception &e) {
            CloseTemp();
            Flst->Close();
            if (FInstallerMode.load())
                WriteLog(QStringLiteral("下载失败") + QString::fromUtf8(e.what()), true);
            if (FResponse.status == 304) {
                QFile::remove(tempName);
                QFile::remove(FSideName);
                result = true;
                break;
            }
            if (attempt == 3)
                result = false;
        }
    }

    CloseTemp();
    Flst.reset();
    FProgDownSize.store(0);
    FProgRangeEnd.store(-1);
    FAbort.store(false);
    return result;
}
