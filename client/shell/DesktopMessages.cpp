// SPDX-License-Identifier: GPL-2.0-or-later
#include "DesktopMessages.h"

#include "common/FileFun.h"
#include "common/Logger_Unt.h"

#include "platform/GlobalHotKey.h"
#include "platform/Platform.h"
#include "platform/PrivateRuntime.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QShortcut>
#include <QWidget>

#include <unistd.h>

TDesktopMessages::TDesktopMessages(QWidget *window, QObject *parent) : QObject(parent), FWindow(window)
{
    setObjectName(QStringLiteral("DesktopMessages"));
}

// Hot keys go before the server closes; the server is a child of this object and is deleted with
// it.
TDesktopMessages::~TDesktopMessages()
{
    UnregisterHotKeys();
    if (FLocalServer)
        FLocalServer->close();
}

QString TDesktopMessages::LocalSocketName()
{
    // In this user's private folder: nobody else can put a socket in its place.
    return qor::platform::PrivateSocketPath(QStringLiteral("QorKavo"));
}

// The line comes trimmed and starts with "LINK ", five bytes that mid drops. "LINK kavo:x" gives
// "kavo:x", while another scheme or any control character such as a tab gives an empty string,
// which callers take as no link.
QString TDesktopMessages::LinkLineArgument(const QByteArray &line)
{
    // Only a web link of the client's own scheme, as the second start passes it on.
    const QString argument = QString::fromUtf8(line.mid(5)).trimmed();
    if (!argument.startsWith(QStringLiteral("kavo:"), Qt::CaseInsensitive))
        return QString();
    for (QChar c : argument)
        if (c.category() == QChar::Other_Control)
            return QString();
    return argument;
}

// False without writing when the name is empty, no server answers within timeoutMs, or the peer
// runs as another user; otherwise whether the line was written within the timeout.
bool TDesktopMessages::SendLink(const QString &argument, int timeoutMs)
{
    const QString name = LocalSocketName();
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The account and password in the link go to this user's client only.
    if (!qor::platform::LocalPeerIsOwnUser(socket.socketDescriptor())) {
        WriteLog(QStringLiteral("local socket ") + name + QStringLiteral(": listened on by another user"));
        socket.abort();
        return false;
    }
    QByteArray line = "LINK " + argument.toUtf8();
    // Line breaks in the argument become spaces, so the receiver reads exactly one line.
    line.replace('\n', ' ').replace('\r', ' ');
    socket.write(line + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

// Can be called again: the server and its handler are made once, and a server already listening
// returns true at once.
bool TDesktopMessages::StartLocalServer()
{
    if (!FLocalServer) {
        FLocalServer = new QLocalServer(this);
        // The socket file is limited to this user; the uid check below refuses other users too.
        FLocalServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(FLocalServer, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = FLocalServer->nextPendingConnection()) {
                // Only this user's programs may hand the client anything.
                const qint64 uid = qor::platform::LocalPeerUid(s->socketDescriptor());
                if (uid != qint64(::geteuid())) {
                    WriteLog(QStringLiteral("local socket: refused a connection of user %1").arg(uid));
                    s->abort();
                    s->deleteLater();
                    continue;
                }
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QLocalSocket::readyRead, this, [this, s] {
                    while (s->canReadLine()) {
                        const QByteArray line = s->readLine(4096).trimmed();
                        if (line == "MAIN-UPDATED") {
                            // Queued, so receivers of MainUpdated and LinkReceived run from the
                            // event loop after this handler returns, not inside it.
                            QMetaObject::invokeMethod(this, &TDesktopMessages::MainUpdated, Qt::QueuedConnection);
                        } else if (line.startsWith("LINK ")) {
                            const QString argument = LinkLineArgument(line);
                            if (!argument.isEmpty())
                                QMetaObject::invokeMethod(
                                    this, [this, argument] { emit LinkReceived(argument); }, Qt::QueuedConnection);
                        }
                    }
                    // What remains after the loop has no line break yet; past 4096 such bytes the
                    // peer is cut off rather than the buffer growing.
                    if (s->bytesAvailable() > 4096) // no line is that long
                        s->abort();
                });
            }
        });
    }
    if (FLocalServer->isListening())
        return true;
    const QString name = LocalSocketName();
    if (name.isEmpty()) {
        WriteLog(QStringLiteral("local socket: no private folder for it"));
        return false;
    }
    // Removes a socket file left by a run that did not close it, which would otherwise make listen
    // fail.
    QLocalServer::removeServer(name);
    if (!FLocalServer->listen(name)) {
        WriteLog(QStringLiteral("local socket ") + name + QStringLiteral(": ") + FLocalServer->errorString());
        return false;
    }
    return true;
}

// Drops the key's earlier grab and shortcut first. A key grabbed at once keeps only the grab. A
// refused key keeps only the shortcut, and the reason is logged. A pending key keeps both until
// Ready decides.
void TDesktopMessages::Register(HotKey &key, QKeyCombination combination, const QString &name,
                                void (TDesktopMessages::*signal)())
{
    Unregister(key);
    key.grab = std::make_unique<qor::platform::GlobalHotKey>(combination, nullptr, name);
    connect(key.grab.get(), &qor::platform::GlobalHotKey::Activated, this, signal);
    if (key.grab->IsGrabbed())
        return;
    // No grab for the whole desktop (no X11, or another program holds the key):
    // the key works while one of the client's windows is active.
    AddShortcut(key, combination, signal);
    if (!key.grab->IsPending()) {
        LogNoGrab(combination, key.grab->Error());
        key.grab.reset();
        return;
    }
    // The desktop portal answers later; until then the shortcut serves.
    HotKey *k = &key;
    // k points at a member of this object, and the connection ends with the grab or with this
    // object, so k is not used after either is gone.
    connect(key.grab.get(), &qor::platform::GlobalHotKey::Ready, this, [this, k, combination](bool grabbed) {
        if (grabbed) {
            delete k->shortcut.data();
            return;
        }
        LogNoGrab(combination, k->grab->Error());
        // With the pointer released, grab is empty, so the Grabbed and Pending queries report
        // false for this key; the shortcut stays.
        k->grab.release()->deleteLater(); // inside its own signal
    });
}

void TDesktopMessages::AddShortcut(HotKey &key, QKeyCombination combination, void (TDesktopMessages::*signal)())
{
    if (!FWindow)
        return;
    key.shortcut = new QShortcut(QKeySequence(combination), FWindow);
    // The key fires while any of the client's windows is active, not only FWindow.
    key.shortcut->setContext(Qt::ApplicationShortcut);
    connect(key.shortcut, &QShortcut::activated, this, signal);
}

// Without X11, Alt+2 and Alt+F12 fail for the same reason, so only the first of them is named in
// the log.
void TDesktopMessages::LogNoGrab(QKeyCombination combination, const QString &why)
{
    // One line per reason: without X11 both keys have the same one.
    if (FNoGrabLogged.contains(why))
        return;
    FNoGrabLogged << why;
    WriteLog(QStringLiteral("hot keys: ") + QKeySequence(combination).toString()
             + QStringLiteral(" (and any other key for the same reason) works in the client's windows only: ") + why);
}

void TDesktopMessages::Unregister(HotKey &key)
{
    key.grab.reset();
    delete key.shortcut.data();
}

void TDesktopMessages::RegisterHotKeys()
{
    Register(FTestModeKey, QKeyCombination(Qt::AltModifier, Qt::Key_2), QStringLiteral("QorHotKey"),
             &TDesktopMessages::TestModeKey);
    Register(FDevToolKey, QKeyCombination(Qt::AltModifier, Qt::Key_F12), QStringLiteral("QorDevToolKey"),
             &TDesktopMessages::DevToolKey);
}

void TDesktopMessages::UnregisterHotKeys()
{
    Unregister(FTestModeKey);
    Unregister(FDevToolKey);
}

bool TDesktopMessages::TestModeKeyGrabbed() const
{
    return FTestModeKey.grab && FTestModeKey.grab->IsGrabbed();
}

bool TDesktopMessages::DevToolKeyGrabbed() const
{
    return FDevToolKey.grab && FDevToolKey.grab->IsGrabbed();
}

// False once each key is grabbed, refused or unregistered.
bool TDesktopMessages::HotKeysPending() const
{
    for (const HotKey *k : {&FTestModeKey, &FDevToolKey})
        if (k->grab && k->grab->IsPending())
            return true;
    return false;
}
