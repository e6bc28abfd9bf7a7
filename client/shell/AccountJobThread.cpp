// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountJobThread.h"

#include "client/service/CurlHttp.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/service/UKXInterface.h"

TAccountJobThread::TAccountJobThread(TJob job, TDoneEvent onDone)
    : TBaseThread(true, 5), FJob(std::move(job)), FOnDone(std::move(onDone))
{
    // The worker frees itself once its job ends, so its owner must not delete it.
    SetFreeOnTerminate(true);
}

TAccountJobThread::~TAccountJobThread()
{
    // Breaks off any request under way and waits for the thread.
    StopAndWait();
}

void TAccountJobThread::Detach()
{
    // Cleared first: the handler is looked up on the window thread when the result arrives, so a
    // result after Detach reaches nobody.
    FOnDone = nullptr;
    Stop();
}

TKXInterface &TAccountJobThread::Service()
{
    return *FService.Get();
}

TCurlHttp &TAccountJobThread::Http()
{
    return *FHttp.Get();
}

void TAccountJobThread::InitJob()
{
    TBaseThread::InitJob();
    // Each run gets fresh clients of its own; with no GConfig the service starts with an empty
    // domain.
    FService.Make(std::make_unique<TKXInterface>(GConfig ? GConfig->UserUrl() : QString()));
    FHttp.Make(std::make_unique<TCurlHttp>(false));
}

void TAccountJobThread::DoneJob()
{
    FService.Release();
    FHttp.Release();
    TBaseThread::DoneJob();
}

void TAccountJobThread::StopJob()
{
    FService.Abort();
    FHttp.Abort();
}

void TAccountJobThread::DoJob()
{
    // Without a job or both clients no values are produced and the handler is not called.
    if (Terminated() || !FJob || !FService || !FHttp)
        return;
    TValues values;
    try {
        values = FJob(*this);
    } catch (...) {
        // A throwing job reports the exception and never reaches the done handler.
        ReportJobException();
        return;
    }
    if (Terminated())
        return;
    // The values are copied into the call, which runs on the window thread.
    Synchronize([this, values] {
        if (FOnDone)
            FOnDone(this, values);
    });
}
