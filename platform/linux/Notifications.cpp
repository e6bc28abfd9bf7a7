// SPDX-License-Identifier: GPL-2.0-or-later
// Messages through the desktop's notification service over D-Bus. The calls are
// asynchronous, so that a slow or hung service never holds the window thread;
// a service that is not running is started by the bus where it can be
// (activation), and an answer with an error reports Failed.

#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace qor::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage Call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Only the service's own signals count: the bus gives the sender, and Qt
    // matches it against the owner of the service's name.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(OnActionInvoked(uint, QString)));
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(OnClosed(uint, uint)));
    // The messages' actions end with this object: they leave the desktop too.
    for (auto it = FIds.cbegin(); it != FIds.cend(); ++it) {
        QDBusMessage m = Call(QStringLiteral("CloseNotification"));
        m << it.key();
        bus.send(m);
    }
}

bool DesktopNotifier::HasSessionBus()
{
    return QDBusConnection::sessionBus().isConnected();
}

quint64 DesktopNotifier::Show(const Notification &notification)
{
    const quint64 key = FNextKey++;
    if (!HasSessionBus()) {
        const QString why = QDBusConnection::sessionBus().lastError().message();
        QMetaObject::invokeMethod(
            this, [this, key, why] { emit Failed(key, why.isEmpty() ? QStringLiteral("no session bus") : why); },
            Qt::QueuedConnection);
        return key;
    }
    if (FKnowCapabilities) {
        Send(key, notification);
        return key;
    }
    FWaiting.append({key, notification});
    AskCapabilities();
    return key;
}

void DesktopNotifier::AskCapabilities()
{
    if (FAsking)
        return;
    FAsking = true;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(Call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        FAsking = false;
        const QDBusPendingReply<QStringList> reply = *w;
        const QList<Pending> waiting = std::exchange(FWaiting, {});
        if (reply.isError()) {
            // No service (or a broken one): every waiting message fails, and the
            // next one asks again, as a service may start later.
            const QString why = reply.error().name() + QStringLiteral(": ") + reply.error().message();
            for (const Pending &p : waiting) {
                FCloseAsked.remove(p.key);
                emit Failed(p.key, why);
            }
            return;
        }
        FCapabilities = reply.value();
        FKnowCapabilities = true;
        for (const Pending &p : waiting)
            Send(p.key, p.notification);
    });
}

void DesktopNotifier::Send(quint64 key, const Notification &n)
{
    QStringList actions;
    for (const auto &a : n.actions)
        actions << a.first << a.second;
    QVariantMap hints;
    if (!n.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), n.desktopEntry);
    // A service that reads markup in the body gets the text escaped, so that it
    // shows as it is.
    const bool markup = FCapabilities.contains(QLatin1String("body-markup"));
    QDBusMessage m = Call(QStringLiteral("Notify"));
    m << n.appName << uint(0) << n.icon << n.summary << (markup ? n.body.toHtmlEscaped() : n.body) << actions
      << hints << qint32(n.timeoutMs);
    FInFlight.insert(key);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        FInFlight.remove(key);
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // The service went away since it answered: ask it afresh next time.
            FKnowCapabilities = false;
            FCloseAsked.remove(key);
            emit Failed(key, reply.error().name() + QStringLiteral(": ") + reply.error().message());
            return;
        }
        const uint id = reply.value();
        FIds.insert(id, key);
        emit Shown(key);
        if (FCloseAsked.take(key))
            Close(key);
    });
}

void DesktopNotifier::Close(quint64 key)
{
    for (auto it = FIds.cbegin(); it != FIds.cend(); ++it) {
        if (it.value() != key)
            continue;
        QDBusMessage m = Call(QStringLiteral("CloseNotification"));
        m << it.key();
        QDBusConnection::sessionBus().send(m);
        return;
    }
    // Not answered yet: closed as soon as the service names it.
    for (const Pending &p : std::as_const(FWaiting))
        if (p.key == key) {
            FCloseAsked.insert(key, true);
            return;
        }
    if (FInFlight.contains(key))
        FCloseAsked.insert(key, true);
}

void DesktopNotifier::OnActionInvoked(uint id, const QString &action)
{
    const auto it = FIds.constFind(id);
    if (it != FIds.cend())
        emit ActionInvoked(it.value(), action);
}

void DesktopNotifier::OnClosed(uint id, uint)
{
    const auto it = FIds.constFind(id);
    if (it == FIds.cend())
        return;
    const quint64 key = it.value();
    FIds.erase(it);
    emit Closed(key);
}

} // namespace qor::platform
