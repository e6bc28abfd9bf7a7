// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Keeps the signed-in user's profile current: while the session record has a
// customer ID, every 30 seconds (or at once after MakUpdate) it fetches the
// profile, company, edition state, product count, balance and company-profile
// state into the record (which tells its changes itself) and raises
// OnShowLoginInfo on the window thread, without waiting for it. It has a service client of its
// own, so it never shares a connection with the account operations.
//
// A long-lived worker: created by the main window, it does not free itself.
// Its owner ends it with StopAndWait (also done by the destructor and by
// TBaseThread::ShutdownAll) before the session record and the settings are
// freed; a refresh under way is broken off.

#include "common/Base_Thread.h"
#include "common/WorkerClient.h"

#include <functional>
#include <mutex>

class TKXInterface;
class TUserInfo;

class TTimeThread : public TBaseThread {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TTimeThread *Sender)>;

    TTimeThread();
    ~TTimeThread() override;

    // The session record to refresh (normally GUserInfo); set before Resume.
    TUserInfo *UserInfo() const { return FUserInfo; }
    void SetUserInfo(TUserInfo *value) { FUserInfo = value; }

    // Asks for a refresh now (any thread).
    void MakUpdate()
    {
        FIsUpdate.store(true);
        Wake();
    }

    // Raised on the window thread after each refresh, without the worker
    // waiting for it. Set before Resume.
    TNotifyEvent OnShowLoginInfo() const { return FOnShowLoginInfo; }
    void SetOnShowLoginInfo(TNotifyEvent value) { FOnShowLoginInfo = std::move(value); }

    // Refresh period in milliseconds (the wait is rounded up to the next 100 ms);
    // set before Resume.
    static constexpr int DefaultPeriod = 30000;
    int Period() const { return FPeriod; }
    void SetPeriod(int ms) { FPeriod = ms; }

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;

private:
    void Refresh();

    TWorkerClient<TKXInterface> FKXInterface;
    TUserInfo *FUserInfo = nullptr;
    std::atomic<bool> FIsUpdate{false};
    TNotifyEvent FOnShowLoginInfo;
    int FPeriod = DefaultPeriod;
};
