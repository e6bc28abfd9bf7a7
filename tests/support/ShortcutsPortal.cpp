// SPDX-License-Identifier: GPL-2.0-or-later
#include "ShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMetaType>
#include <QTimer>

namespace qortest {

// Marshals one shortcut as the (sa{sv}) structure: id first, then its properties map; operator>>
// below reads them back in the same order.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

namespace {

const QString kName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
// Numbers the connections made in this process so each portal gets its own connection name, e.g.
// qortest-portal-1 then qortest-portal-2; a reused name would give back the same connection.
int GConnections = 0;

// A session's Close, which ends its bindings.
class Session : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    // FOnClose runs on every bus call of Close; the object stays registered afterwards.
    Session(std::function<void()> onClose, QObject *parent) : QObject(parent), FOnClose(std::move(onClose)) {}
public slots:
    void Close() { FOnClose(); }

private:
    std::function<void()> FOnClose;
};

} // namespace

ShortcutsPortal::ShortcutsPortal(bool refuse, QObject *parent)
    : QObject(parent),
      FBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("qortest-portal-%1").arg(++GConnections))),
      FRefuse(refuse)
{
    // The metatypes are registered before the object is exported so that the QList<PortalShortcut>
    // argument of BindShortcuts can be demarshalled.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    if (!FBus.isConnected()) {
        FError = FBus.lastError().message();
        return;
    }
    // The name is claimed only after the object is exported, so a caller that finds the name also
    // finds the object; each failure leaves FRunning false and FError saying which step failed.
    if (!FBus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)) {
        FError = QStringLiteral("cannot register the object");
        return;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        FBus.interface()->registerService(kName);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // A valid reply other than ServiceRegistered, such as a queued request, is reported by its
        // enum number.
        FError = reply.isValid() ? QStringLiteral("the name is taken (%1)").arg(int(reply.value()))
                                 : reply.error().message();
        return;
    }
    FRunning = true;
}

ShortcutsPortal::~ShortcutsPortal()
{
    // The name is released only if it was owned; the object is unregistered and the named
    // connection dropped either way.
    if (FRunning)
        FBus.unregisterService(kName);
    FBus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(FBus.name());
}

QDBusObjectPath ShortcutsPortal::Respond(const QDBusMessage &message, const QVariantMap &options, uint response,
                                         const QVariantMap &results)
{
    QString sender = message.service();
    // The sender's unique name loses its leading ':' and its dots become underscores, e.g. :1.42
    // becomes 1_42, giving the path .../request/1_42/<handle_token>.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
        + options.value(QStringLiteral("handle_token")).toString();
    // The Response signal is queued to the event loop so that it leaves after the method's reply,
    // once the caller knows the request path.
    QTimer::singleShot(0, this, [this, request, response, results] {
        QDBusMessage signal =
            QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        FBus.send(signal);
    });
    return QDBusObjectPath(request);
}

QDBusObjectPath ShortcutsPortal::CreateSession(const QVariantMap &options, const QDBusMessage &message)
{
    QString sender = message.service();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // A counter follows the token so that two sessions with the same token get different paths,
    // e.g. token s twice gives .../s1 and then .../s2.
    const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender + QLatin1Char('/')
        + options.value(QStringLiteral("session_handle_token")).toString() + QString::number(++FSessions);
    auto *object = new Session(
        [this, session] {
            // Closing a session marks its bindings closed instead of removing them, so a test can
            // still inspect them.
            for (Binding &b : FBindings)
                if (b.session == session)
                    b.closed = true;
        },
        this);
    FBus.registerObject(session, object, QDBusConnection::ExportAllSlots);
    // The session objects are children of the portal and are freed with it.
    FSessionObjects << object;
    return Respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
}

QDBusObjectPath ShortcutsPortal::BindShortcuts(const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts,
                                               const QString &, const QVariantMap &options, const QDBusMessage &message)
{
    // With refuse set nothing is recorded, and the request answers with response 1 and empty
    // results.
    if (FRefuse)
        return Respond(message, options, 1, {});
    // Each shortcut becomes one binding under the session's path; an id repeated in the same
    // session is appended again, not merged.
    for (const PortalShortcut &s : shortcuts)
        FBindings.append({session.path(), s.id, s.properties.value(QStringLiteral("preferred_trigger")).toString(),
                          s.properties.value(QStringLiteral("description")).toString()});
    // The shortcuts are returned as they were given, under the results key "shortcuts".
    return Respond(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}});
}

void ShortcutsPortal::Press(const Binding &binding)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
    // Activated carries the session path, the binding's id, timestamp 0 and empty options; closed
    // is not consulted here.
    signal << QVariant::fromValue(QDBusObjectPath(binding.session)) << binding.id << qulonglong(0) << QVariantMap();
    FBus.send(signal);
}

} // namespace qortest

#include "ShortcutsPortal.moc"
