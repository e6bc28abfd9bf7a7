// SPDX-License-Identifier: GPL-2.0-or-later
#include "Companion.h"

#include "common/AppInfo.h"
#include "common/FileFun.h"

#include "platform/Platform.h"
#include "platform/PrivateRuntime.h"
#include "platform/Process.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace {

// A text fit for one log line: control characters are shown as escapes and
// long texts are cut.
QString Printable(const QByteArray &bytes)
{
    QString out;
    const QByteArray head = bytes.left(200);
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    if (bytes.size() > head.size())
        out += QStringLiteral("...(%1 bytes)").arg(bytes.size());
    return out;
}

QList<qint64> ClientProcesses(const QString &path)
{
    QList<qint64> pids;
    for (const qor::platform::ProcessInfo &p : qor::platform::ListProcesses())
        if (p.ownedByUser && p.pid != qor::platform::CurrentProcessId() && qor::platform::ProcessMatchesPath(p, path))
            pids << p.pid;
    return pids;
}

// Waits for the ends of the processes pids and of every client of path (one
// started meanwhile is waited for too), at most ms. A process is waited for by
// its id until the whole of it has ended: its path in /proc is gone as soon as
// its main thread has let go of its memory, while its other threads still hold
// its files for a while, the client's single-instance lock among them; a client
// started then would find the lock taken and end at once.
bool WaitGone(const QString &path, QList<qint64> pids, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        for (const qint64 pid : ClientProcesses(path))
            if (!pids.contains(pid))
                pids << pid;
        if (pids.isEmpty())
            return true;
        const qint64 left = ms - t.elapsed();
        if (left <= 0 || !qor::platform::WaitProcessesEnd(pids, int(left)))
            return false;
        pids.clear();
    }
}

} // namespace

void CompanionLog(const QString &text)
{
    static std::mutex lock;
    std::lock_guard g(lock);
    const QString folder = FileFun::GetDataPath() + QStringLiteral("log/");
    if (!QDir().mkpath(folder))
        return;
    QFile file(folder + QStringLiteral("Fendrel-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
               + QStringLiteral(".LOG"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QStringLiteral("%1[%2]:%3\r\n").arg(AppInfo::Now(), AppInfo::VersionTag(), text).toUtf8());
}

QString TCompanion::ClientName()
{
    return QStringLiteral("Ventrell");
}

TCompanion::TCompanion(const QString &folder, QObject *parent)
    : QObject(parent), FFolder(FileFun::IncludeBackslash(folder)), FServer(new QLocalServer(this))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TCompanion::OnNewConnection);
}

TCompanion::~TCompanion() = default;

bool TCompanion::Listen(const QString &name, QString *error)
{
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private folder for the socket");
        return false;
    }
    // Only one companion per user runs (its lock): a socket there is a left-over.
    QLocalServer::removeServer(name);
    if (FServer->listen(name))
        return true;
    if (error)
        *error = FServer->errorString();
    return false;
}

void TCompanion::OnNewConnection()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // Only this user's processes may have the client ended and started.
        const qint64 uid = qor::platform::LocalPeerUid(socket->socketDescriptor());
        if (!qor::platform::LocalPeerIsOwnUser(socket->socketDescriptor())) {
            CompanionLog(QStringLiteral("refused: a connection of user %1").arg(uid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        FBuffers.insert(socket, QByteArray());
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(IdleMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            FBuffers.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError) {
            FBuffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TCompanion::OnReadyRead(QLocalSocket *socket)
{
    auto it = FBuffers.find(socket);
    if (it == FBuffers.end())
        return;
    it->append(socket->read(MaxLine + 2 - it->size()));
    const qsizetype end = it->indexOf('\n');
    if (end < 0) {
        if (it->size() > MaxLine) {
            CompanionLog(QStringLiteral("ignored: a line longer than %1 bytes").arg(MaxLine));
            FBuffers.erase(it);
            socket->abort();
        }
        return;
    }
    QByteArray line = it->left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    // One command per connection.
    FBuffers.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    CompanionLog(HandleLine(line));
}

QString TCompanion::HandleLine(const QByteArray &line)
{
    static const QByteArray reset("RESET ");
    if (!line.startsWith(reset))
        return QStringLiteral("ignored: ") + Printable(line);
    const QByteArray raw = line.mid(reset.size());
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decode(raw);
    if (decode.hasError() || raw.contains('\0') || raw.isEmpty())
        return QStringLiteral("ignored: RESET with an unreadable path ") + Printable(raw);
    if (!IsOwnClient(path))
        return QStringLiteral("refused: RESET of ") + Printable(raw) + QStringLiteral(", not the client beside ")
               + FFolder;
    return RestartClient(path) ? QStringLiteral("restarted ") + path
                               : QStringLiteral("restart failed: ") + path;
}

bool TCompanion::IsOwnClient(const QString &path) const
{
    const QFileInfo given(path);
    if (!given.isAbsolute() || !given.isFile() || !given.isExecutable())
        return false;
    const QFileInfo own(FFolder + ClientName());
    const QString a = given.canonicalFilePath();
    return !a.isEmpty() && a == own.canonicalFilePath();
}

bool TCompanion::RestartClient(const QString &path, int termWaitMs)
{
    const QString exe = QFileInfo(path).canonicalFilePath();
    const QList<qint64> running = ClientProcesses(exe);
    for (const qint64 pid : running)
        qor::platform::RequestProcessEnd(pid);
    if (!WaitGone(exe, running, termWaitMs)) {
        CompanionLog(QStringLiteral("the client did not end within %1 ms; killing it").arg(termWaitMs));
        qor::platform::TerminateProcessesByPath(exe);
        if (!WaitGone(exe, running, 5000)) {
            CompanionLog(QStringLiteral("the client is still running: not started again"));
            return false;
        }
    }
    const qint64 pid = qor::platform::StartDetached(exe, {}, QFileInfo(exe).absolutePath());
    if (pid == 0)
        return false;
    CompanionLog(QStringLiteral("started %1 (pid %2)").arg(exe).arg(pid));
    return true;
}
