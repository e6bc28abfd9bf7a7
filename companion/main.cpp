// SPDX-License-Identifier: GPL-2.0-or-later
// The companion program "Fendrel": restarts the client beside it on request.
#include "Companion.h"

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
    // The client's settings lie in its data folder, which is this program's too.
    const int port = TCompanion::ConfiguredPort(FileFun::GetDataPath());
    QString error;
    if (!companion.Listen(port, &error)) {
        CompanionLog(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(error));
        return 1;
    }
    CompanionLog(QStringLiteral("listening on 127.0.0.1:%1").arg(port));
    return app.exec();
}
