// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one check of the updater in a given folder, as the client would, and
// ends: used by the tests that end the process at awkward moments.
//   qor_updaterunner FOLDER UPDATE-ROOT
#include "common/Base_Thread.h"
#include "client/workers/UpdateThread.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    TUpdateThread updater;
    updater.SetDebug(true);
    updater.SetAppPath(QString::fromLocal8Bit(argv[1]) + QLatin1Char('/'));
    updater.SetUpdateUrl(QString::fromLocal8Bit(argv[2]));
    updater.SetCompanionSocket(QString()); // no companion
    updater.SetOnMainUpdateEnd([](TUpdateThread *, bool &need) { need = false; });
    // Each status text on a line of its own, for the tests that read them.
    updater.SetOnNotice([](TUpdateThread *t) { std::fprintf(stdout, "%s\n", t->Info().toUtf8().constData()); });
    updater.SetOnAfterCheckUpdate([](TUpdateThread *, bool &) { QCoreApplication::quit(); });
    updater.Resume();
    const int rc = app.exec();
    updater.StopAndWait();
    return rc;
}
