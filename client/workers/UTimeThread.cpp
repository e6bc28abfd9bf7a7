// SPDX-License-Identifier: GPL-2.0-or-later
#include "UTimeThread.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

TTimeThread::TTimeThread() : TBaseThread(true, 5) {}

TTimeThread::~TTimeThread()
{
    StopAndWait();
}

void TTimeThread::InitJob()
{
    FIsUpdate.store(false);
    auto client = std::make_unique<TKXInterface>(GConfig ? GConfig->UserUrl() : QString());
    std::lock_guard g(FClientLock);
    FKXInterface = std::move(client);
}

void TTimeThread::DoneJob()
{
    std::unique_ptr<TKXInterface> client;
    {
        std::lock_guard g(FClientLock);
        client = std::move(FKXInterface);
    }
}

void TTimeThread::StopJob()
{
    // Ends the request under way, so that the worker is not held up at exit.
    std::lock_guard g(FClientLock);
    if (FKXInterface)
        FKXInterface->Stop();
}

void TTimeThread::DoJob()
{
    while (!Terminated()) {
        Refresh();
        int elapsed = 0;
        while (!Terminated() && elapsed <= FPeriod && !FIsUpdate.load()) {
            QThread::msleep(100);
            elapsed += 100;
        }
        FIsUpdate.store(false);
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
    if (Terminated())
        return;
    Synchronize([this] {
        if (FOnShowLoginInfo)
            FOnShowLoginInfo(this);
    });
}
