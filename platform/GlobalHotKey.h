// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A key combination for the whole desktop: the key reaches the client whichever
// window has the focus. On X11 it is a passive grab of the key on the root
// window; where no grab can be made (Wayland, offscreen, the key already
// grabbed by another program) IsGrabbed() is false and the caller falls back to
// shortcuts of its own windows. The grab is released when the object goes.

#include <QKeyCombination>
#include <QObject>

#include <memory>

namespace qor::platform {

class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    // key: a modifier set (Alt, Ctrl, Shift, Meta) and one key.
    explicit GlobalHotKey(QKeyCombination key, QObject *parent = nullptr);
    ~GlobalHotKey() override;

    QKeyCombination Key() const { return FKey; }
    // Whether the desktop-wide grab is in place.
    bool IsGrabbed() const;
    // Why there is no grab (empty while grabbed).
    QString Error() const { return FError; }

signals:
    void Activated();

private:
    class Impl;
    QKeyCombination FKey;
    QString FError;
    std::unique_ptr<Impl> FImpl;
};

} // namespace qor::platform
