// SPDX-License-Identifier: GPL-2.0-or-later
// The client's side of a restart, as a program of its own so that a test can run
// it as any user: sends the restart command for CLIENT to the companion, on
// SOCKET or else on this user's own companion socket.
//   qor_restartrequest CLIENT [SOCKET]
// Exit code 0 when the command was sent; else 1, with the reason on stderr.
#include "client/workers/UpdateThread.h"
#include "common/CompanionChannel.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const QString socket = argc == 3 ? QString::fromLocal8Bit(argv[2]) : CompanionChannel::SocketName();
    QString error;
    if (!TUpdateThread::SendRestartCommand(socket, QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
