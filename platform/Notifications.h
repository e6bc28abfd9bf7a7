// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the
// session bus): a message the desktop shows in its own place, with an action
// that comes back to the program when the user clicks the message.
// Everything is asynchronous: Show() returns at once with a key of this
// object; Shown(key) follows once the service has taken the message, or
// Failed(key, why) when there is no bus, no service or the service refused it.
// Use from the thread that made the object.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qor::platform {

struct Notification {
    QString appName;      // the program's name as the desktop shows it
    QString icon;         // an icon file or theme name; empty: none
    QString summary;      // the heading (plain text)
    QString body;         // the text (plain text; escaped where the service reads markup)
    // Actions as (key, label); the key "default" is what a click on the message does.
    QList<QPair<QString, QString>> actions;
    int timeoutMs = -1;   // -1: the service's choice, 0: stays until closed
    QString desktopEntry; // the program's launcher name without ".desktop"; empty: none
};

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Whether the session bus is reachable at all (the service may still be
    // missing: Show() then ends in Failed).
    static bool HasSessionBus();

    // Sends the message; the returned key (never 0) names it in the signals.
    quint64 Show(const Notification &notification);
    // Takes a shown message off the desktop (nothing when it is gone already).
    void Close(quint64 key);
    // The messages the service shows now for this object.
    int ShownCount() const { return static_cast<int>(FIds.size()); }

signals:
    void Shown(quint64 key);
    void Failed(quint64 key, const QString &reason);
    void ActionInvoked(quint64 key, const QString &action);
    void Closed(quint64 key);

private slots:
    void OnActionInvoked(uint id, const QString &action);
    void OnClosed(uint id, uint reason);

private:
    struct Pending {
        quint64 key;
        Notification notification;
    };
    void AskCapabilities();
    void Send(quint64 key, const Notification &notification);

    quint64 FNextKey = 1;
    bool FAsking = false;
    bool FKnowCapabilities = false;
    QStringList FCapabilities;
    QList<Pending> FWaiting;          // until the service's capabilities are known
    QHash<uint, quint64> FIds;        // the service's id -> our key
    QSet<quint64> FInFlight;          // sent, the service's id not yet known
    QHash<quint64, bool> FCloseAsked; // closed before the service answered with its id
};

} // namespace qor::platform
