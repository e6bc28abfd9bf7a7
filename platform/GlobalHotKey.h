// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A key combination for the whole desktop: the key reaches the client whichever
// window has the focus. On X11 it is a passive grab of the key on the root
// window. In a Wayland session the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts on the session bus) bind it where the
// session offers them: that answer comes later, so IsPending() is true until
// Ready(grabbed) tells the outcome (the desktop may ask the user, and may bind
// another key the user prefers). Where no grab can be made (no portal,
// offscreen, the key already grabbed by another program) IsGrabbed() is false,
// Error() says why, and the caller falls back to shortcuts of its own windows.
// The grab or the portal's binding ends when the object goes.

#include <QKeyCombination>
#include <QObject>

#include <memory>

namespace qor::platform {

class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    // key: a modifier set (Alt, Ctrl, Shift, Meta) and one key. name: how the
    // desktop's list of shortcuts names it (the portal's shortcut id); empty:
    // the key's own text.
    explicit GlobalHotKey(QKeyCombination key, QObject *parent = nullptr, const QString &name = {});
    ~GlobalHotKey() override;

    QKeyCombination Key() const { return FKey; }
    // Whether the desktop-wide grab is in place.
    bool IsGrabbed() const;
    // Whether the desktop's answer is still awaited (Ready follows).
    bool IsPending() const;
    // Why there is no grab (empty while grabbed).
    QString Error() const { return FError; }
    // The portal's trigger text of a key ("ALT+F12"), empty for keys it cannot name.
    static QString PortalTrigger(QKeyCombination key);

signals:
    void Activated();
    // The pending binding has ended: grabbed or not (then Error() says why).
    void Ready(bool grabbed);

private:
    class Impl;
    class Portal;
    void PortalDone(bool bound, const QString &why);

    QKeyCombination FKey;
    QString FError;
    std::unique_ptr<Impl> FImpl;
    Portal *FPortal = nullptr; // a child: it may end inside its own signal
    bool FPortalBound = false;
};

} // namespace qor::platform
