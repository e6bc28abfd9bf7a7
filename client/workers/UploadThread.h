// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Uploads the files a page picked, one after another, to the address the page
// gave: a multipart POST with the file in the form field "Filedata". Reports
// each file's progress (OnWork, whole percent, truncated), each file's outcome
// (OnDone: success with the answer's body as its text, or failure with
// "失败") and the end of the batch (OnAllDone), all on the window thread with
// the page's request identifier. A file that cannot be read fails and the
// batch goes on. The worker
// frees itself after OnAllDone.

#include "common/Base_Thread.h"
#include "common/WorkerClient.h"
#include "client/service/ServiceResult.h"

#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TUploadThread;
class TCurlHttp;

using TWorkEvent = std::function<void(TUploadThread *Sender, const QString &AID, int AProgress)>;
using TDoneEvent = std::function<void(TUploadThread *Sender, const QString &AID, const TServiceResult &AResult)>;
using TAllDoneEvent = std::function<void(TUploadThread *Sender, const QString &AID)>;

// A multipart/form-data body of file parts, read in order by the HTTP client.
class TIdMultiPartFormDataStream2 {
public:
    TIdMultiPartFormDataStream2();
    ~TIdMultiPartFormDataStream2();

    // Adds a file part. The file name in the part header is the name without
    // folder, percent-encoded (ParamsEncode); the content type is AContentType,
    // else the one known for the file's extension, else
    // "application/octet-stream". Throws std::runtime_error when the file
    // cannot be opened.
    void AddFile1(const QString &AFieldName, const QString &AFileName, const QString &AContentType);

    QString Boundary() const { return FBoundary; }
    // "multipart/form-data; boundary=..."
    QByteArray RequestContentType() const;
    qint64 Size() const;
    // Back to the first byte (for another attempt).
    bool Reset();
    // Copies up to maxSize bytes; 0 at the end, -1 on a read error.
    qint64 Read(char *data, qint64 maxSize);
    // The header of each part, as sent.
    QList<QByteArray> PartHeaders() const;

private:
    struct Part {
        QByteArray header;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
    };
    qint64 SegmentCount() const { return qint64(FParts.size()) * 3 + 1; }

    QString FBoundary;
    std::vector<Part> FParts;
    QByteArray FTrailer;
    // Reading position: segment (part header, part content, part end... then
    // the closing boundary) and offset in it.
    qint64 FSegment = 0;
    qint64 FOffset = 0;
};

class TUploadThread : public TBaseThread {
    Q_OBJECT
public:
    TUploadThread();
    ~TUploadThread() override;

    // Set before Resume.
    QString Url() const { return FUrl; }
    void SetUrl(const QString &value) { FUrl = value; }
    QString ID() const { return FID; }
    void SetID(const QString &value) { FID = value; }
    QStringList FileList() const { return FFileList; }
    void SetFileList(const QStringList &value) { FFileList = value; }
    // The browser whose page asked; only the event handlers use it.
    QObject *Chrm() const { return FChrm; }
    void SetChrm(QObject *value) { FChrm = value; }

    // Called on the window thread.
    void SetOnWork(TWorkEvent value) { FOnWork = std::move(value); }
    void SetOnDone(TDoneEvent value) { FOnDone = std::move(value); }
    void SetOnAllDone(TAllDoneEvent value) { FOnAllDone = std::move(value); }

    // Result text and progress of the file under way (last reported values).
    QString Message() const;
    int Progress() const;

    static constexpr int Attempts = 3;
    static constexpr int RetryPauseMs = 300;

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;

private:
    struct Answer {
        bool transportOk = false; // a complete answer with a status below 400
        long status = 0;
        QByteArray body;
        QString error;
    };
    TServiceResult UploadFile(const QString &fileName);
    Answer Post(TIdMultiPartFormDataStream2 &body);
    void Work(qint64 sent);

    TWorkerClient<TCurlHttp> FHttp; // transfer limits: connect and stall
    QStringList FFileList;
    TDoneEvent FOnDone;
    TWorkEvent FOnWork;
    QString FUrl;
    QString FMessage;
    QString FID;
    int FProgress = 0;
    qint64 FSize = 0;
    qint64 FLastSent = -1;
    TAllDoneEvent FOnAllDone;
    QPointer<QObject> FChrm;

    std::atomic<bool> FDisconnect{false};
    mutable std::mutex FLock; // FMessage, FProgress
};
