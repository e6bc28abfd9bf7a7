// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountJobThread.h"

#include "client/service/CurlHttp.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/service/UKXInterface.h"

TAccountJobThread::TAccountJobThread(TJob job, TDoneEvent onDone)
    : TBaseThread(true, 5), FJob(std::move(job)), FOnDone(std::move(onDone))
{
    SetFreeOnTerminate(true);
}

TAccountJobThread::~TAccountJobThread()
{
    StopAndWait();
}

void TAccountJobThread::Detach()
{
    FOnDone = nullptr;
    Stop();
}

TKXInterface &TAccountJobThread::Service()
{
    return *FService;
}

TCurlHttp &TAccountJobThread::Http()
{
    return *FHttp;
}

void TAccountJobThread::InitJob()
{
    TBaseThread::InitJob();
    auto service = std::make_unique<TKXInterface>(GConfig ? GConfig->UserUrl() : QString());
    auto http = std::make_unique<TCurlHttp>(false);
    std::lock_guard g(FClientLock);
    FService = std::move(service);
    FHttp = std::move(http);
}

void TAccountJobThread::DoneJob()
{
    std::unique_ptr<TKXInterface> service;
    std::unique_ptr<TCurlHttp> http;
    {
        std::lock_guard g(FClientLock);
        service = std::move(FService);
        http = std::move(FHttp);
    }
    TBaseThread::DoneJob();
}

void TAccountJobThread::StopJob()
{
    std::lock_guard g(FClientLock);
    if (FService)
        FService->Stop();
    if (FHttp)
        FHttp->Abort();
}

void TAccountJobThread::DoJob()
{
    if (Terminated() || !FJob || !FService || !FHttp)
        return;
    TValues values;
    try {
        values = FJob(*this);
    } catch (...) {
        ReportJobException();
        return;
    }
    if (Terminated())
        return;
    Synchronize([this, values] {
        if (FOnDone)
            FOnDone(this, values);
    });
}
