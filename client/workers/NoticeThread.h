// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Polls the notice service for the signed-in account's unread messages and
// raises OnNotice on the window thread once per message (the main window's
// ShowNoticeWindow shows each as a pop-up). An answer with a status other than
// 200 raises one OnNotice with empty content and link, which lets the main
// window free pop-ups that are no longer shown. A poll that fails (no
// connection, a dropped answer, an answer that is not XML) is logged and the
// worker polls again next round.
//
// A long-lived worker: created by the main window, it does not free itself;
// its owner ends it with StopAndWait (also done by the destructor and by
// TBaseThread::ShutdownAll), which also breaks off a poll under way.

#include "common/Base_Thread.h"
#include "common/WorkerClient.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QByteArray;
class TCurlHttp;
class TUserInfo;

class TNoticeThread : public TBaseThread {
    Q_OBJECT
public:
    using TNoticeEvent =
        std::function<void(TNoticeThread *Sender, const QString &AContent, const QString &AUrl, bool AHide)>;

    explicit TNoticeThread(const QString &AFileVer);
    ~TNoticeThread() override;

    QString Url() const;
    QString Content() const;
    bool Hide() const;
    QString FileVer() const { return FFileVer; }

    // Set before Resume; called on the window thread.
    TNoticeEvent OnNotice() const { return FOnNotice; }
    void SetOnNotice(TNoticeEvent value) { FOnNotice = std::move(value); }

    // The session record whose account is polled (default GUserInfo).
    void SetUserInfo(TUserInfo *value) { FUserInfo = value; }

    // Pause before the first poll and between polls, in milliseconds; set
    // before Resume.
    static constexpr int DefaultStartDelay = 1000;
    static constexpr int DefaultPollInterval = 30000;
    void SetStartDelay(int ms) { FStartDelay = ms; }
    void SetPollInterval(int ms) { FPollInterval = ms; }

    // The address of one poll, each value percent-encoded.
    static QString RequestUrl(const QString &portUrl, const QString &cid, const QString &machineId,
                              const QString &userName, const QString &fileVer);

    // Reads one answer of the notice service: each message with a non-empty
    // content goes to each in order, until each returns false. False (with
    // the parser's reason and line) when the answer is not XML.
    using TNoticeSink = std::function<bool(const QString &content, const QString &link, bool hide)>;
    static bool ParseAnswer(const QByteArray &body, const TNoticeSink &each, QString *error = nullptr,
                            int *line = nullptr);

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;

private:
    void Poll(const QString &cid, const QString &userName);
    void Report(const QString &content, const QString &url, bool hide);
    void HandleAnswer(const QByteArray &body);

    TWorkerClient<TCurlHttp> FHttp;
    QString FUrl;
    QString FContent;
    bool FHide = false;
    QString FFileVer;
    TNoticeEvent FOnNotice;
    TUserInfo *FUserInfo = nullptr;
    int FStartDelay = DefaultStartDelay;
    int FPollInterval = DefaultPollInterval;
    mutable std::mutex FLock; // FUrl, FContent, FHide
};
