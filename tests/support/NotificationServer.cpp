// SPDX-License-Identifier: GPL-2.0-or-later
#include "NotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace qortest {

namespace {
// The well-known bus name and object path of the desktop notification service, which clients look
// up on the session bus.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Numbers each instance's private connection name, so several servers in one process never share a
// connection.
int GConnections = 0;
} // namespace

NotificationServer::NotificationServer(QStringList capabilities, QObject *parent)
    : QObject(parent),
      FBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("qortest-notifications-%1").arg(++GConnections))),
      FCapabilities(std::move(capabilities))
{
    // Each failed step stores a message in FError and returns with FRunning still false.
    if (!FBus.isConnected()) {
        FError = FBus.lastError().message();
        return;
    }
    if (!FBus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)) {
        FError = QStringLiteral("cannot register the object");
        return;
    }
    // Fails, with the bus error kept in FError, when the name cannot be taken, for example while
    // another owner holds it.
    if (!FBus.registerService(kName)) {
        FError = FBus.lastError().message();
        return;
    }
    FRunning = true;
}

// Releases the name first, then the object, then closes this object's own connection.
NotificationServer::~NotificationServer()
{
    Stop();
    FBus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(FBus.name());
}

void NotificationServer::Stop()
{
    if (!FRunning)
        return;
    // Releasing only the name lets clients see the service disappear while the object stays
    // registered until destruction.
    FBus.unregisterService(kName);
    FRunning = false;
}

uint NotificationServer::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                                const QString &summary, const QString &body, const QStringList &actions,
                                const QVariantMap &hints, int expire_timeout)
{
    Message m;
    // A nonzero replaces_id reuses that id and appends a new record instead of updating the old
    // one; 0 takes the next counter value.
    m.id = replaces_id ? replaces_id : FNextId++;
    m.appName = app_name;
    m.icon = app_icon;
    m.summary = summary;
    m.body = body;
    m.actions = actions;
    m.hints = hints;
    m.timeoutMs = expire_timeout;
    FMessages.append(m);
    return m.id;
}

void NotificationServer::CloseNotification(uint id)
{
    // Every open record with this id is closed and sends its own NotificationClosed; closed
    // records and unknown ids send nothing.
    for (Message &m : FMessages)
        if (m.id == id && !m.closed) {
            m.closed = true;
            SendClosed(id, 3); // closed by a call
        }
}

QStringList NotificationServer::GetCapabilities()
{
    return FCapabilities;
}

// The out-parameters are sent back as extra reply values after the returned name.
QString NotificationServer::GetServerInformation(QString &vendor, QString &version, QString &spec_version)
{
    vendor = QStringLiteral("QorTessaro tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("test notifications");
}

void NotificationServer::InvokeAction(uint id, const QString &action)
{
    // Emits ActionInvoked on the service's interface as a click would, then closes the message.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    signal << id << action;
    FBus.send(signal);
    // A clicked message leaves the screen, as on a desktop.
    for (Message &m : FMessages)
        if (m.id == id && !m.closed) {
            m.closed = true;
            SendClosed(id, 2); // dismissed by the user
        }
}

void NotificationServer::SendClosed(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    FBus.send(signal);
}

} // namespace qortest
