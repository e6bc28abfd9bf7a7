// SPDX-License-Identifier: GPL-2.0-or-later
// The companion program "Fendrel": restarts the client beside it on request.
#include "Companion.h"

#include "common/CompanionChannel.h"
#include "common/FileFun.h"
#include "platform/InstanceLock.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // One companion per user.
    qor::platform::InstanceLock instance(QStringLiteral("QorFendrel"));
    if (!instance.TryAcquire())
        return 0;
    const QString folder = FileFun::GetAppPath();
    TCompanion companion(folder);
    const QString name = CompanionChannel::SocketName();
    QString error;
    if (!companion.Listen(name, &error)) {
        CompanionLog(QStringLiteral("cannot listen on %1: %2").arg(name, error));
        return 1;
    }
    CompanionLog(QStringLiteral("listening on %1").arg(name));
    return app.exec();
}
