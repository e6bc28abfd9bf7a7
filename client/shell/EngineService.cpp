// SPDX-License-Identifier: GPL-2.0-or-later
#include "EngineService.h"

#include "AccountJobThread.h"

#include "client/service/CurlHttp.h"
#include "common/FileFun.h"

#include "platform/Process.h"

#include <QFileInfo>

TEngineService::TEngineService(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("EngineService"));
}

// Jobs already destroyed are skipped through QPointer; Detach is called on each one still alive.
TEngineService::~TEngineService()
{
    for (const QPointer<TAccountJobThread> &job : std::as_const(FJobs))
        if (job)
            job->Detach();
}

// A job counts until its object is destroyed, whether or not it has reported yet.
int TEngineService::Running() const
{
    int n = 0;
    for (const QPointer<TAccountJobThread> &job : FJobs)
        if (job)
            ++n;
    return n;
}

void TEngineService::CallDuzIzovHttp(const QString &AUrl)
{
    // The request does not wait for a program started now.
    if (!FileFun::IsProcessRunning(QStringLiteral("KavoYQ"))) {
        const QString program = FileFun::GetAppPath() + QStringLiteral("YQ/KavoYQ");
        if (QFileInfo(program).isExecutable())
            qor::platform::StartDetached(program);
    }
    // Dead entries are dropped before each new job, so the list does not keep growing with
    // finished jobs.
    FJobs.removeIf([](const QPointer<TAccountJobThread> &p) { return p.isNull(); });
    auto *worker = new TAccountJobThread(
        [AUrl](TAccountJobThread &self) {
            const THttpResult r = self.Http().Get(AUrl);
            // A failed request gives empty text, the same as an answer with an empty body.
            return TAccountJobThread::TValues{{QStringLiteral("text"), r.ok ? QString::fromUtf8(r.body) : QString()}};
        },
        [this, AUrl](TAccountJobThread *sender, const TAccountJobThread::TValues &values) {
            // Removes both this job and any other job already destroyed.
            FJobs.removeIf([sender](const QPointer<TAccountJobThread> &p) { return p.isNull() || p == sender; });
            emit HttpTextReady(AUrl, values.value(QStringLiteral("text")));
        });
    FJobs.append(worker);
    worker->Resume();
}
