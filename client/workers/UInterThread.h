// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs one account operation of the shared service client GInterface on a
// worker thread: Login (the whole sign-in with profile and tickets), Reg,
// CheckAgent, BindAgent, ChangePwd or CheckUserName.
//
// Use: create it on the window thread, set the events and UserInfo, call one
// start method. OnBegin, OnSessionReady and OnActiveTicket (sign-in only) and
// OnEnd run on the window thread while the worker waits; handlers read the
// results from the Sender. The runner frees itself after OnEnd: drop every
// reference to it in the OnEnd handler.
//
// A sign-in gathers the new session (account, profile, tickets) apart from the
// session record. Once all of it is in, OnSessionReady runs (its handler ends
// the session signed in until then, if any), the new session is written into
// the record, and OnActiveTicket follows in the same turn of the window thread.
// A sign-in that fails or is abandoned before that point leaves the record as
// it was: whoever was signed in stays signed in.
//
// To abandon a running operation clear OnEnd and call StopJob: the runner
// then ends without reporting. A sign-in abandoned after its session was
// written leaves the session record cleared.
//
// Runners take turns on GInterface: an operation waits until the one before
// it has ended, so two never share the connection, and StopJob stops
// GInterface only while this runner's own operation is running.

#include "common/Base_Thread.h"
#include "client/service/ServiceResult.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class TKXInterface;
class TUserInfo;

class TInterThread : public TBaseThread {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TInterThread *Sender)>;

    TInterThread();
    ~TInterThread() override;

    // Start methods (window thread, once per runner). The text result is
    // always empty; the outcome arrives through OnEnd.
    QString Login(const QString &AUser, const QString &APwd, bool AMW);
    QString Reg(const QString &AUser, const QString &APwd, const QString &AEmail, const QString &AGent);
    QString CheckAgent(const QString &AAgentID);
    QString BindAgent(const QString &AAgentID, const QString &AUserID);
    QString ChangePwd(const QString &ACID, const QString &AOldPwd, const QString &ANewPwd);
    QString CheckUserName(const QString &AUserName);

    // Abandons the operation (any thread): stops GInterface while this
    // runner's operation runs on it; an operation not yet begun is skipped.
    void StopJob() override;

    // The operation's outcome: Succeeded, and the text the user is shown
    // (ReturnResult).
    TServiceResult Outcome() const;
    bool Succeeded() const { return Outcome().ok; }
    QString ReturnResult() const { return Outcome().message; }
    QString Company() const;
    QString Tel() const;
    QString Address() const;
    // The customer ID a registration returned.
    QString UserID() const;
    bool IsStart() const { return FIsStart.load(); }
    void SetIsStart(bool value) { FIsStart.store(value); }
    int FunctionIndex() const { return FFunctionIndex; }

    // The session record a sign-in fills; callers pass GUserInfo.
    TUserInfo *UserInfo() const { return FUserInfo; }
    void SetUserInfo(TUserInfo *value) { FUserInfo = value; }

    // Set and cleared on the window thread; read there only.
    TNotifyEvent OnBegin() const { return FOnBegin; }
    void SetOnBegin(TNotifyEvent value) { FOnBegin = std::move(value); }
    TNotifyEvent OnEnd() const { return FOnEnd; }
    void SetOnEnd(TNotifyEvent value) { FOnEnd = std::move(value); }
    TNotifyEvent OnActiveTicket() const { return FOnActiveTicket; }
    void SetOnActiveTicket(TNotifyEvent value) { FOnActiveTicket = std::move(value); }
    TNotifyEvent OnSessionReady() const { return FOnSessionReady; }
    void SetOnSessionReady(TNotifyEvent value) { FOnSessionReady = std::move(value); }

protected:
    void DoJob() override;

private:
    void Start(int index, const QStringList &params);
    void RunOperation();
    void SignIn();
    bool Abandoned() const;
    QString Param(int index) const;

    TKXInterface *FInterface = nullptr; // declared; the runner uses GInterface
    void SetOutcome(const TServiceResult &value);

    TServiceResult FOutcome;
    TNotifyEvent FOnBegin;
    TNotifyEvent FOnEnd;
    TNotifyEvent FOnActiveTicket;
    TNotifyEvent FOnSessionReady;
    // The sign-in's new session until it replaces the record; made on the
    // window thread with the runner, written by the worker before the hand-over.
    std::unique_ptr<TUserInfo> FStaged;
    QStringList FParamList;
    int FFunctionIndex = 0;
    std::atomic<bool> FIsStart{false};
    TUserInfo *FUserInfo = nullptr;
    QString FUserID;
    QString FCompany;
    QString FTel;
    QString FAddress;

    std::atomic<bool> FAbandoned{false};
    mutable std::mutex FLock; // the result fields
};
