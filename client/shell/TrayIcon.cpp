// SPDX-License-Identifier: GPL-2.0-or-later
#include "TrayIcon.h"

#include "Images.h"

#include "platform/Desktop.h"
#include "platform/Platform.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

// The menu hangs below menuParent, not below this object, and its object names let code find its
// actions below that window.
TTrayIcon::TTrayIcon(QWidget *menuParent, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("TrayIcon"));
    FMenu = new QMenu(menuParent);
    FMenu->setObjectName(QStringLiteral("pm1"));
    QAction *main = FMenu->addAction(QStringLiteral("打开主窗口"));
    main->setObjectName(QStringLiteral("N_Main"));
    FAutoStart = FMenu->addAction(QStringLiteral("开机启动"));
    FAutoStart->setObjectName(QStringLiteral("N_AutoStart"));
    FAutoStart->setCheckable(true);
    QAction *exit = FMenu->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("N_Exit"));
    connect(main, &QAction::triggered, this, &TTrayIcon::RestoreRequested);
    connect(FAutoStart, &QAction::triggered, this, &TTrayIcon::N_AutoStartClick);
    connect(exit, &QAction::triggered, this, &TTrayIcon::ExitRequested);
    connect(FMenu, &QMenu::aboutToShow, this, &TTrayIcon::pm1Popup);

    FIcon = new QSystemTrayIcon(Images::AppIcon(), this);
    FIcon->setObjectName(QStringLiteral("rztrycn1"));
    FIcon->setToolTip(QStringLiteral("QorTessaro"));
    FIcon->setContextMenu(FMenu);
    // Only a plain click asks for the main window; the context click is left to the menu.
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit RestoreRequested();
    });
    FIcon->show();
}

// The menu is not a child of this object, so it is deleted here; if its window has already freed
// it, the guarded pointer is null and the delete does nothing.
TTrayIcon::~TTrayIcon()
{
    FIcon->hide();
    delete FMenu.data();
}

QString TTrayIcon::AutoStartName()
{
    return QStringLiteral("QorTessaro");
}

bool TTrayIcon::IsAutoStart()
{
    return qor::platform::AutostartExists(AutoStartName());
}

void TTrayIcon::SetAutoStart(const QString &name, const QString &path, bool on)
{
    if (on)
        qor::platform::CreateAutostart(name, path);
    else
        qor::platform::RemoveAutostart(name);
}

// The mark is read from the real entry each time the menu opens, so a mark that a failed write
// left wrong is corrected on the next opening.
void TTrayIcon::pm1Popup()
{
    FAutoStart->setChecked(IsAutoStart());
}

void TTrayIcon::N_AutoStartClick()
{
    // The action has toggled its own check mark already; the mark before the click decides.
    const bool wasChecked = !FAutoStart->isChecked();
    // Example: the mark was off, so the click has set it on; wasChecked is false and the entry is
    // created.
    SetAutoStart(AutoStartName(), qor::platform::ProgramFile(), !wasChecked);
    // The mark follows the request, not the result of the write.
    FAutoStart->setChecked(!wasChecked);
}
