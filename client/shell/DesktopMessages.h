// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What reaches the client from outside its windows: the line "MAIN-UPDATED" on
// the client's local socket (another program has replaced the main program),
// the line "LINK <argument>" (a second start of the client was given a web
// link of the client's scheme) and the two desktop-wide hot keys, Alt+2 ("QorHotKey", test mode) and
// Alt+F12 ("QorDevToolKey", developer tools). A hot key that cannot be grabbed
// for the whole desktop becomes a shortcut of the client's own windows (the log
// says why, once). Where the desktop portal is asked for the key (Wayland), the
// key is a shortcut of the client's windows until the portal has bound it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QShortcut;
class QWidget;

namespace qor::platform {
class GlobalHotKey;
}

class TDesktopMessages : public QObject {
    Q_OBJECT
public:
    // window: where the fallback shortcuts live.
    explicit TDesktopMessages(QWidget *window, QObject *parent = nullptr);
    ~TDesktopMessages() override;

    // Name of the local socket that receives "MAIN-UPDATED" and "LINK": a path in
    // this user's private folder, empty when there is none. Both ends take only a
    // peer that runs as this user.
    static QString LocalSocketName();
    // Starts listening on the local socket; false (and logged) when it cannot.
    bool StartLocalServer();

    // The web-link argument of a "LINK" line; empty unless it is a link of the
    // client's scheme without control characters.
    static QString LinkLineArgument(const QByteArray &line);
    // A second start: hands its web-link argument to the running client's
    // local socket. False when no client listens or the line was not written.
    static bool SendLink(const QString &argument, int timeoutMs = 2000);

    void RegisterHotKeys();
    void UnregisterHotKeys();
    // Whether each key is grabbed for the whole desktop (false: a shortcut of
    // the client's windows, or not registered).
    bool TestModeKeyGrabbed() const;
    bool DevToolKeyGrabbed() const;
    // Whether the desktop's answer for a key is still awaited.
    bool HotKeysPending() const;

signals:
    void MainUpdated();
    void LinkReceived(const QString &argument);
    void TestModeKey();
    void DevToolKey();

private:
    struct HotKey {
        std::unique_ptr<qor::platform::GlobalHotKey> grab;
        QPointer<QShortcut> shortcut;
    };
    void Register(HotKey &key, QKeyCombination combination, const QString &name,
                  void (TDesktopMessages::*signal)());
    void AddShortcut(HotKey &key, QKeyCombination combination, void (TDesktopMessages::*signal)());
    void LogNoGrab(QKeyCombination combination, const QString &why);
    static void Unregister(HotKey &key);

    QPointer<QWidget> FWindow;
    QLocalServer *FLocalServer = nullptr;
    HotKey FTestModeKey;
    HotKey FDevToolKey;
    QStringList FNoGrabLogged; // the reasons said so far
};
