// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts
// of org.freedesktop.portal.Desktop) on the test's own session bus, through a
// bus connection of its own, as a desktop that offers them: sessions are made,
// keys bound (or the user's refusal given), and a bound key is pressed on
// request (Activated).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace qortest {

// One shortcut as the portal passes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

class ShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    // refuse: the user declines every binding (Response 1).
    explicit ShortcutsPortal(bool refuse = false, QObject *parent = nullptr);
    ~ShortcutsPortal() override;

    bool Running() const { return FRunning; }
    QString Error() const { return FError; }

    struct Binding {
        QString session;
        QString id;
        QString trigger; // the preferred trigger the program asked for
        QString description;
        bool closed = false;
    };
    const QList<Binding> &Bindings() const { return FBindings; }
    // The user presses the key bound under id in session.
    void Press(const Binding &binding);

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message);
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<qortest::PortalShortcut> &shortcuts,
                                  const QString &parent_window, const QVariantMap &options,
                                  const QDBusMessage &message);

private:
    // Answers the request that the token names, as the portal does: after the call.
    QDBusObjectPath Respond(const QDBusMessage &message, const QVariantMap &options, uint response,
                            const QVariantMap &results);
    QDBusConnection FBus;
    bool FRefuse;
    bool FRunning = false;
    QString FError;
    int FSessions = 0;
    QList<Binding> FBindings;
    QList<QObject *> FSessionObjects;
};

} // namespace qortest

Q_DECLARE_METATYPE(qortest::PortalShortcut)
