// SPDX-License-Identifier: GPL-2.0-or-later
#include "Companion.h"

#include "common/AppInfo.h"
#include "common/FileFun.h"

#include "platform/Platform.h"
#include "platform/Process.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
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

bool WaitGone(const QString &path, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (ClientProcesses(path).isEmpty())
            return true;
        if (t.elapsed() >= ms)
            return false;
        QThread::msleep(100);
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
    : QObject(parent), FFolder(FileFun::IncludeBackslash(folder)), FServer(new QTcpServer(this))
{
    connect(FServer, &QTcpServer::newConnection, this, &TCompanion::OnNewConnection);
}

TCompanion::~TCompanion() = default;

int TCompanion::ConfiguredPort(const QString &folder)
{
    const QSettings ini(FileFun::IncludeBackslash(folder) + QStringLiteral("KX.ini"), QSettings::IniFormat);
    bool ok = false;
    const int port = ini.value(QStringLiteral("Server/FYDefaultPort")).toString().trimmed().toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : 28131;
}

bool TCompanion::Listen(int port, QString *error)
{
    if (FServer->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)))
        return true;
    if (error)
        *error = FServer->errorString();
    return false;
}

void TCompanion::OnNewConnection()
{
    while (QTcpSocket *socket = FServer->nextPendingConnection()) {
        FBuffers.insert(socket, QByteArray());
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(IdleMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            FBuffers.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
            FBuffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TCompanion::OnReadyRead(QTcpSocket *socket)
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
    if (!WaitGone(exe, termWaitMs)) {
        CompanionLog(QStringLiteral("the client did not end within %1 ms; killing it").arg(termWaitMs));
        qor::platform::TerminateProcessesByPath(exe);
        if (!WaitGone(exe, 5000)) {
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
