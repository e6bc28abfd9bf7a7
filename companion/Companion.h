// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The companion program: a small windowless program beside the client, one per
// user, that restarts the client on request. It listens on a local socket in
// the user's private folder (CompanionChannel::SocketName()), takes connections
// of processes of its own user only, and one line per connection:
//
//     RESET <path>\r\n
//
// where <path> is the full path of the client executable, UTF-8. Only the
// client beside the companion is ever restarted: a path naming anything else is
// refused. The running client of that path is asked to end (SIGTERM; processes
// of this user only), ended with SIGKILL when it is still there after a few
// seconds, and started again from that path without arguments. Anything else
// on the port is ignored and logged; a connection that sends nothing (a probe)
// is simply closed.

#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class TCompanion : public QObject {
    Q_OBJECT
public:
    // The client executable's name in the companion's folder.
    static QString ClientName();
    // Longest line taken; a connection that sends more without a line end is cut.
    static constexpr int MaxLine = 4096;
    // How long a connection may stay without completing its line.
    static constexpr int IdleMs = 10000;

    // folder: the companion's folder, with trailing "/".
    explicit TCompanion(const QString &folder, QObject *parent = nullptr);
    ~TCompanion() override;

    // Listens on the local socket name (a path), replacing a socket left there by
    // an earlier run.
    bool Listen(const QString &name, QString *error);

    // One received line (without its line end). Returns what was done, for the log.
    QString HandleLine(const QByteArray &line);
    // True when path names the client executable in the companion's folder.
    bool IsOwnClient(const QString &path) const;
    // Ends every process of this user running path and starts path again.
    // termWaitMs: how long a process may take to end after SIGTERM.
    bool RestartClient(const QString &path, int termWaitMs = 3000);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString FFolder;
    QLocalServer *FServer = nullptr;
    QHash<QLocalSocket *, QByteArray> FBuffers;
};

// The companion's own daily log, log/Fendrel-yyyymmdd.LOG in its folder, lines
// written like the client's diagnostic log.
void CompanionLog(const QString &text);
