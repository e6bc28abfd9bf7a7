// SPDX-License-Identifier: GPL-2.0-or-later
#include "UTimeThread.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

#include <algorithm>

TTimeThread::TTimeThread() : TBaseThread(true, 5) {}

TTimeThread::~TTimeThread()
{
    StopAndWait();
}

void TTimeThread::InitJob()
{
    FIsUpdate.store(false);
    FKXInterface.Make(std::make_unique<TKXInterface>(GConfig ? GConfig->UserUrl() : QString()));
}

void TTimeThread::DoneJob()
{
    FKXInterface.Release();
}

void TTimeThread::StopJob()
{
    // Ends the request under way, so that the worker is not held up at exit.
    FKXInterface.Abort();
}

void TTimeThread::DoJob()
{
    while (!Terminated()) {
        Refresh();
        // The period (as long as its former 100 ms steps), ended at once by
        // MakUpdate or a stop; a refresh asked for during this one comes now.
        if (FIsUpdate.exchange(false)) {
            WaitWake(0); // takes the wake that came with it
        } else {
            WaitWake((std::max(FPeriod, 0) / 100 + 1) * 100);
            FIsUpdate.store(false);
        }
    }
}

void TTimeThread::Refresh()
{
    TUserInfo *info = FUserInfo ? FUserInfo : GUserInfo;
    if (!info || info->CID().isEmpty() || !FKXInterface)
        return;
    TKXInterface &api = *FKXInterface;
    // Each call reads the customer ID afresh: a sign-out between two calls
    // leaves the rest of the cycle with an empty ID.
    const std::function<void()> steps[] = {
        [&] { api.GetUserInfo(info->CID(), *info); },
        [&] { api.GetCompanyInfo(info->CID(), *info); },
        [&] { api.GetProjectState(info->CID(), *info); },
        [&] { api.GetProductCount(info->CID(), *info); },
        [&] { api.GetMoney(info->CID(), *info); },
        [&] { info->SetIsCompanyFinish(api.IsCompanyInfoFinish(info->CID())); },
    };
    for (const auto &step : steps) {
        if (Terminated())
            return;
        step();
    }
    if (Terminated() || !FOnShowLoginInfo)
        return;
    // The record tells its own changes; this event needs no answer.
    Queue([this] {
        if (FOnShowLoginInfo)
            FOnShowLoginInfo(this);
    }, this);
}
