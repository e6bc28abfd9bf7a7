#include "UploadThread.h"

#include "Logger_Unt.h"
#include "UrlEncode.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <curl/curl.h>

#include <cstring>
#include <stdexcept>

namespace {

const QString kFailed = QStringLiteral("失败");

void CurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The HTTP client's hooks: body reading, answer writing and work events.
struct UploadCallbacks {
    static size_t ReadBody(char *data, size_t size, size_t count, void *user)
    {
        auto *body = static_cast<TIdMultiPartFormDataStream2 *>(user);
        const qint64 n = body->Read(data, qint64(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }
    static size_t WriteAnswer(char *data, size_t size, size_t count, void *user)
    {
        static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
        return size * count;
    }
    static int XferInfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto *self = static_cast<TUploadThread *>(user);
        if (self->FDisconnect.load())
            return 1;
        self->Work(qint64(ulnow));
        return self->FDisconnect.load() ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------
// TIdMultiPartFormDataStream2

TIdMultiPartFormDataStream2::TIdMultiPartFormDataStream2()
{
    FBoundary = QStringLiteral("--------%1%2")
                    .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    FTrailer = "--" + FBoundary.toLatin1() + "--\r\n";
}

TIdMultiPartFormDataStream2::~TIdMultiPartFormDataStream2() = default;

void TIdMultiPartFormDataStream2::AddFile1(const QString &AFieldName, const QString &AFileName,
                                           const QString &AContentType)
{
    auto file = std::make_unique<QFile>(AFileName);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(AFileName, file->errorString()).toStdString());

    QString name = QFileInfo(AFileName).fileName();
    try {
        name = ParamsEncode(name);
    } catch (...) {
        WriteLog(QStringLiteral("TIdURI.ParamsEncode失败"));
    }
    QString type = AContentType;
    if (type.isEmpty()) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(AFileName, QMimeDatabase::MatchExtension);
        type = mime.isValid() && !mime.isDefault() ? mime.name() : QStringLiteral("application/octet-stream");
    }

    Part part;
    part.header = "--" + FBoundary.toLatin1() + "\r\n" + "Content-Disposition: form-data; name=\""
        + AFieldName.toUtf8() + "\"; filename=\"" + name.toUtf8() + "\"\r\n" + "Content-Type: " + type.toUtf8()
        + "\r\n\r\n";
    part.size = file->size();
    part.file = std::move(file);
    FParts.push_back(std::move(part));
}

QByteArray TIdMultiPartFormDataStream2::RequestContentType() const
{
    return "multipart/form-data; boundary=" + FBoundary.toLatin1();
}

qint64 TIdMultiPartFormDataStream2::Size() const
{
    qint64 size = FTrailer.size();
    for (const Part &p : FParts)
        size += p.header.size() + p.size + 2;
    return size;
}

QList<QByteArray> TIdMultiPartFormDataStream2::PartHeaders() const
{
    QList<QByteArray> out;
    for (const Part &p : FParts)
        out << p.header;
    return out;
}

bool TIdMultiPartFormDataStream2::Reset()
{
    FSegment = 0;
    FOffset = 0;
    for (Part &p : FParts)
        if (!p.file->seek(0))
            return false;
    return true;
}

qint64 TIdMultiPartFormDataStream2::Read(char *data, qint64 maxSize)
{
    static const QByteArray kPartEnd("\r\n");
    qint64 done = 0;
    while (done < maxSize && FSegment < SegmentCount()) {
        const qint64 partIndex = FSegment / 3;
        const int kind = int(FSegment % 3);
        const QByteArray *bytes = nullptr;
        if (partIndex == qint64(FParts.size()))
            bytes = &FTrailer;
        else if (kind == 0)
            bytes = &FParts[size_t(partIndex)].header;
        else if (kind == 2)
            bytes = &kPartEnd;
        if (bytes) {
            const qint64 n = std::min<qint64>(maxSize - done, bytes->size() - FOffset);
            std::memcpy(data + done, bytes->constData() + FOffset, size_t(n));
            done += n;
            FOffset += n;
            if (FOffset >= bytes->size()) {
                ++FSegment;
                FOffset = 0;
            }
            continue;
        }
        Part &p = FParts[size_t(partIndex)];
        const qint64 want = std::min<qint64>(maxSize - done, p.size - FOffset);
        if (want <= 0) {
            ++FSegment;
            FOffset = 0;
            continue;
        }
        const qint64 n = p.file->read(data + done, want);
        if (n <= 0)
            return -1; // shorter than announced, or unreadable
        done += n;
        FOffset += n;
    }
    return done;
}

// ---------------------------------------------------------------------------
// TUploadThread

TUploadThread::TUploadThread() : TBaseThread(true, 5)
{
    SetFreeOnTerminate(true);
}

TUploadThread::~TUploadThread()
{
    StopAndWait();
}

QString TUploadThread::Message() const
{
    std::lock_guard g(FLock);
    return FMessage;
}

int TUploadThread::Progress() const
{
    std::lock_guard g(FLock);
    return FProgress;
}

void TUploadThread::InitJob()
{
    SetFreeOnTerminate(true);
    CurlGlobalInit();
    FHttp = curl_easy_init();
}

void TUploadThread::DoneJob()
{
    TBaseThread::DoneJob();
    if (FHttp)
        curl_easy_cleanup(static_cast<CURL *>(FHttp));
    FHttp = nullptr;
}

void TUploadThread::StopJob()
{
    FDisconnect.store(true);
}

void TUploadThread::DoJob()
{
    if (FFileList.isEmpty())
        return;
    for (const QString &file : FFileList) {
        if (Terminated())
            break;
        const QString message = UploadFile(file);
        {
            std::lock_guard g(FLock);
            FMessage = message;
        }
        Synchronize([this, message] {
            if (FOnDone)
                FOnDone(this, FID, message);
        });
    }
    Synchronize([this] {
        if (FOnAllDone)
            FOnAllDone(this, FID);
    });
}

QString TUploadThread::UploadFile(const QString &fileName)
{
    FSize = 0;
    TIdMultiPartFormDataStream2 body;
    try {
        body.AddFile1(QStringLiteral("Filedata"), fileName, QString());
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("上传失败：") + QString::fromUtf8(e.what()));
        return kFailed;
    }
    QString result = kFailed;
    for (int attempt = 1; attempt <= Attempts && !Terminated(); ++attempt) {
        if (!body.Reset()) {
            WriteLog(QStringLiteral("上传失败：无法重读 ") + fileName);
            return kFailed;
        }
        const Answer answer = Post(body);
        if (answer.transportOk && answer.status == 200) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(answer.body);
            return utf8.hasError() ? QString() : text;
        }
        if (answer.transportOk) {
            // Another status the client does not treat as an error: at once again.
            result = kFailed;
            continue;
        }
        WriteLog(QStringLiteral("上传失败：%1 %2").arg(answer.error, fileName));
        if (attempt < Attempts) {
            for (int slept = 0; slept < RetryPauseMs && !Terminated(); slept += 100)
                QThread::msleep(100);
        }
    }
    return result;
}

TUploadThread::Answer TUploadThread::Post(TIdMultiPartFormDataStream2 &body)
{
    Answer answer;
    CURL *curl = static_cast<CURL *>(FHttp);
    if (!curl) {
        answer.error = QStringLiteral("no HTTP client");
        return answer;
    }
    FSize = body.Size();
    FLastSent = -1;
    const QByteArray address = FUrl.toUtf8();
    const QByteArray contentType = "Content-Type: " + body.RequestContentType();
    curl_slist *headers = curl_slist_append(nullptr, contentType.constData());
    headers = curl_slist_append(headers, "Expect:");
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FSize));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &UploadCallbacks::ReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &UploadCallbacks::WriteAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &UploadCallbacks::XferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        answer.error = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status >= 400) {
        answer.error = QStringLiteral("HTTP status %1").arg(answer.status);
        return answer;
    }
    answer.transportOk = true;
    return answer;
}

void TUploadThread::Work(qint64 sent)
{
    // Sending phase only: a new count of bytes sent.
    if (FSize <= 0 || sent <= FLastSent || sent > FSize)
        return;
    if (FLastSent < 0 && sent == 0) {
        FLastSent = 0;
        return;
    }
    FLastSent = sent;
    const int progress = int(sent * 100 / FSize);
    {
        std::lock_guard g(FLock);
        FProgress = progress;
    }
    Synchronize([this, progress] {
        if (FOnWork)
            FOnWork(this, FID, progress);
    });
}
