// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A notification service (org.freedesktop.Notifications) on the test's own
// session bus, through a bus connection of its own: the program under test
// reaches it over the bus as it reaches a desktop's service. It keeps every
// message it is given and clicks them on request (ActionInvoked), as a user
// does on a desktop's message.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qortest {

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Message {
        uint id = 0;
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label, ...
        QVariantMap hints;
        int timeoutMs = -1;
        bool closed = false;
    };

    explicit NotificationServer(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")},
                                QObject *parent = nullptr);
    ~NotificationServer() override;

    // Whether it owns the service's name on the bus.
    bool Running() const { return FRunning; }
    QString Error() const { return FError; }
    // Gives the name up (the service leaves the bus).
    void Stop();

    const QList<Message> &Messages() const { return FMessages; }
    // The user clicks the message (action "default") or one of its buttons.
    void InvokeAction(uint id, const QString &action = QStringLiteral("default"));

public slots:
    // The service's methods, as the bus calls them.
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);

private:
    void SendClosed(uint id, uint reason);

    QDBusConnection FBus;
    QStringList FCapabilities;
    QList<Message> FMessages;
    uint FNextId = 1;
    bool FRunning = false;
    QString FError;
};

} // namespace qortest
