// SPDX-License-Identifier: GPL-2.0-or-later
#include "UploadThread.h"

#include "common/HttpClient.h"
#include "common/Logger_Unt.h"
#include "UrlEncode.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cstring>
#include <stdexcept>

namespace {


} // namespace

// ---------------------------------------------------------------------------
// TIdMultiPartFormDataStream2

TIdMultiPartFormDataStream2::TIdMultiPartFormDataStream2()
{
    // The boundary is eight dashes followed by 16 hex digits of a random 64-bit value and 8 hex
    // digits of a random 32-bit value, each zero-padded, so it is always 32 characters long.
    FBoundary = QStringLiteral("--------%1%2")
                    .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The closing delimiter is "--", the boundary, then "--\r\n", which makes 38 bytes; each part
    // header starts with "--" and the boundary instead.
    FTrailer = "--" + FBoundary.toLatin1() + "--\r\n";
}

TIdMultiPartFormDataStream2::~TIdMultiPartFormDataStream2() = default;

void TIdMultiPartFormDataStream2::AddFile1(const QString &AFieldName, const QString &AFileName,
                                           const QString &AContentType)
{
    // The file stays open inside its part for as long as the body exists, and Read streams its
    // content from there instead of loading it into memory.
    auto file = std::make_unique<QFile>(AFileName);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(AFileName, file->errorString()).toStdString());

    QString name = QFileInfo(AFileName).fileName();
    // If encoding throws, the plain file name without folder is kept, the failure is only logged,
    // and the part is still added.
    try {
        name = ParamsEncode(name);
    } catch (...) {
        WriteLog(QStringLiteral("TIdURI.ParamsEncode失败"));
    }
    QString type = AContentType;
    if (type.isEmpty()) {
        // MatchExtension looks only at the name, never the content; an unknown extension gives the
        // default type, which falls back here.
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(AFileName, QMimeDatabase::MatchExtension);
        type = mime.isValid() && !mime.isDefault() ? mime.name() : QStringLiteral("application/octet-stream");
    }

    Part part;
    part.header = "--" + FBoundary.toLatin1() + "\r\n" + "Content-Disposition: form-data; name=\""
        + AFieldName.toUtf8() + "\"; filename=\"" + name.toUtf8() + "\"\r\n" + "Content-Type: " + type.toUtf8()
        + "\r\n\r\n";
    // The size is taken now, and both Size and Read rely on it: bytes appended to the file later
    // are not sent, and a file that shrinks makes Read return -1.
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
    // Each part counts its header, its content and the 2 bytes of "\r\n" after the content. For
    // example, a 150-byte header and a 1000-byte file with the 38-byte trailer give 150 + 1000 + 2
    // + 38 = 1190.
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

// Both the reading position and every file go back to the start; a failed seek gives false, and
// UploadFile then fails the file.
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
    // There are 3 segments per part (header, content, "\r\n") and then one for the trailer, so 2
    // parts give 7 segments and segment 6 has partIndex 2, which is the trailer. The loop stops
    // when the buffer is full or the trailer is done, and it returns 0 once everything has been
    // read.
    while (done < maxSize && FSegment < SegmentCount()) {
        const qint64 partIndex = FSegment / 3;
        const int kind = int(FSegment % 3);
        // A null pointer here means kind 1, a part's content, which is read from its file below.
        const QByteArray *bytes = nullptr;
        if (partIndex == qint64(FParts.size()))
            bytes = &FTrailer;
        else if (kind == 0)
            bytes = &FParts[size_t(partIndex)].header;
        else if (kind == 2)
            bytes = &kPartEnd;
        if (bytes) {
            // Only what fits is copied; the rest of the segment is continued from FOffset on the
            // next call.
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
        // want is 0 once the content has been fully read or the file is empty, and the read moves
        // on to the part's "\r\n".
        if (want <= 0) {
            ++FSegment;
            FOffset = 0;
            continue;
        }
        // A short read is fine, because the loop reads again for the remainder.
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
    // Created suspended, the worker runs only after Resume; when its thread finishes, TBaseThread
    // deletes it with deleteLater.
    SetFreeOnTerminate(true);
}

TUploadThread::~TUploadThread()
{
    // Stops the job and waits for the thread before the members it uses are destroyed.
    StopAndWait();
}

QString TUploadThread::Message() const
{
    // The worker writes FMessage and FProgress and other threads read them, both under FLock.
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
    // A stop before this point breaks the client off as it is made.
    FHttp.Make(std::make_unique<TCurlHttp>(false, TCurlHttp::Kind::Transfer));
}

void TUploadThread::DoneJob()
{
    // The base DoneJob drops the stop event under FStopJobLock before the HTTP client is released.
    TBaseThread::DoneJob();
    FHttp.Release();
}

void TUploadThread::StopJob()
{
    // Breaks off the request under way; the batch ends (no further attempt).
    FDisconnect.store(true);
    // Wake ends a retry pause in WaitWake at once, and Abort breaks off the transfer that is under
    // way.
    Wake();
    FHttp.Abort();
}

void TUploadThread::DoJob()
{
    // With an empty list the job returns without calling OnAllDone either.
    if (FFileList.isEmpty())
        return;
    for (const QString &file : FFileList) {
        if (Terminated() || FDisconnect.load())
            break;
        // Synchronize blocks this thread until the handler has run on the window thread or the
        // queue was closed, so each OnDone arrives in file order before the next upload starts.
        const TServiceResult result = UploadFile(file);
        {
            std::lock_guard g(FLock);
            FMessage = result.message;
        }
        Synchronize([this, result] {
            if (FOnDone)
                FOnDone(this, FID, result);
        });
    }
    // OnAllDone runs even when a stop broke the loop early.
    Synchronize([this] {
        if (FOnAllDone)
            FOnAllDone(this, FID);
    });
}

TServiceResult TUploadThread::UploadFile(const QString &fileName)
{
    // A zero size makes Work ignore any progress count until Post sets the new body's size.
    FSize = 0;
    TIdMultiPartFormDataStream2 body;
    try {
        // An unopenable file fails only itself, and DoJob goes on with the next one.
        body.AddFile1(QStringLiteral("Filedata"), fileName, QString());
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("上传失败：") + QString::fromUtf8(e.what()));
        return TServiceResult::Failure(KXResult::Failed);
    }
    // Up to Attempts (3) tries, ending early on a stop; each try rewinds the body, because an
    // earlier try may have consumed part of it.
    for (int attempt = 1; attempt <= Attempts && !Terminated() && !FDisconnect.load(); ++attempt) {
        if (!body.Reset()) {
            WriteLog(QStringLiteral("上传失败：无法重读 ") + fileName);
            return TServiceResult::Failure(KXResult::Failed);
        }
        const Answer answer = Post(body);
        // Only status 200 counts as success; a body that is not valid UTF-8 gives an empty text.
        if (answer.transportOk && answer.status == 200) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(answer.body);
            // Answered: the answer is the page's to read, whatever it says.
            return {true, utf8.hasError() ? QString() : text};
        }
        // A completed answer with any other status, such as 204 or 302, is tried again with no
        // pause and no log entry.
        if (answer.transportOk) {
            // Another status the client does not treat as an error: at once again.
            continue;
        }
        // A failed transfer is logged, then the thread pauses RetryPauseMs (300 ms) unless it was
        // the last attempt; Wake or a terminate ends the pause early.
        WriteLog(QStringLiteral("上传失败：%1 %2").arg(answer.error, fileName));
        // The pause before the next attempt ends at once on a stop.
        if (attempt < Attempts && !FDisconnect.load())
            WaitWake(RetryPauseMs);
    }
    // Reached when every attempt failed or a stop ended the loop.
    return TServiceResult::Failure(KXResult::Failed);
}

TUploadThread::Answer TUploadThread::Post(TIdMultiPartFormDataStream2 &body)
{
    Answer answer;
    // The client is made in InitJob; without it the attempt counts as a failed transfer.
    if (!FHttp) {
        answer.error = QStringLiteral("no HTTP client");
        return answer;
    }
    // The size is announced as the body length and used as the base for percent; FLastSent at -1
    // means nothing has been reported yet.
    FSize = body.Size();
    FLastSent = -1;

    THttpRequest request;
    request.method = THttpRequest::Post;
    request.url = FUrl.toUtf8();
    request.headers = {"Content-Type: " + body.RequestContentType(), "Expect:"};
    // The reader streams body by reference, and body lives in UploadFile's frame.
    request.reader = [&body](char *data, qint64 maxSize) { return body.Read(data, maxSize); };
    request.readerSize = FSize;
    // Only the uploaded count is used; the first argument is ignored.
    request.onProgress = [this](qint64, qint64 uploaded) { Work(uploaded); };

    const THttpResult r = FHttp->Perform(request);
    answer.status = r.status;
    answer.body = r.body;
    answer.error = r.error;
    answer.transportOk = r.ok;
    return answer;
}

void TUploadThread::Work(qint64 sent)
{
    // Sending phase only: a new count of bytes sent.
    if (FSize <= 0 || sent <= FLastSent || sent > FSize)
        return;
    // The first 0 is recorded without reporting, so 0% is never sent; after that, sent must grow
    // to report, e.g. 595 of 1190 gives 50 and 1189 gives 99 (truncated).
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
    // The worker waits here until OnWork has run on the window thread.
    Synchronize([this, progress] {
        if (FOnWork)
            FOnWork(this, FID, progress);
    });
}
