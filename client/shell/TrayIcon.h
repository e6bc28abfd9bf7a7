// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The notification-area icon with its menu ("打开主窗口", "开机启动", "退出")
// and the client's auto-start entry. A left click on the icon and
// "打开主窗口" ask for the main window; "退出" asks to end the client.

#include <QObject>
#include <QMenu>
#include <QPointer>

class QAction;
class QSystemTrayIcon;
class QWidget;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // menuParent: the window the menu belongs to (its actions are found below it).
    explicit TTrayIcon(QWidget *menuParent, QObject *parent = nullptr);
    ~TTrayIcon() override;

    // Name of the auto-start entry.
    static QString AutoStartName();
    static bool IsAutoStart();
    static void SetAutoStart(const QString &name, const QString &path, bool on);

    // The menu opens: its check mark shows whether auto-start is on.
    void pm1Popup();
    // Toggles auto-start; the check mark follows the click even when the entry
    // could not be written.
    void N_AutoStartClick();

    QMenu *Menu() const { return FMenu; }

signals:
    void RestoreRequested();
    void ExitRequested();

private:
    QSystemTrayIcon *FIcon = nullptr;
    QPointer<QMenu> FMenu;
    QAction *FAutoStart = nullptr;
};
