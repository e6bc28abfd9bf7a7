// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A server on loopback that accepts every connection and never answers: the
// peer a request's stall limit is for. Header only; the test links
// Qt6::Network. Connections are counted while the test's event loop runs
// (QTRY_*, QSignalSpy::wait); without it the system still accepts them.
//
//     SilentServer silent;
//     QVERIFY(silent.Start());
//     ... request silent.Base() + "/x" ...
//     QTRY_VERIFY(silent.Connections() >= 2);

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class SilentServer {
public:
    bool Start()
    {
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                ++FConnections;
                // Kept open (a child of the server), never read, never answered.
                Q_UNUSED(socket);
            }
        });
        return FServer.listen(QHostAddress::LocalHost, 0);
    }
    // "http://127.0.0.1:<port>", no trailing slash.
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    int Connections() const { return FConnections; }

private:
    QTcpServer FServer;
    int FConnections = 0;
};
