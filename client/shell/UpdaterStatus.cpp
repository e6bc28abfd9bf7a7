// SPDX-License-Identifier: GPL-2.0-or-later
#include "UpdaterStatus.h"

#include "common/widgets/LinkRole.h"

#include "client/workers/UpdateThread.h"

#include "common/AppInfo.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/dialogs/MessageBox.h"
#include "common/Logger_Unt.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace {

// Turns a UTF-8 literal into a QString; no translation is looked up.
QString Tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The default Ask hook: a confirmation with no parent window, titled with the application's
// display name, returning the user's answer.
bool AskWithMessageBox(const QString &text)
{
    return TMessageBox::Confirm(nullptr, text, QApplication::applicationDisplayName());
}

} // namespace

TUpdaterStatus::TUpdaterStatus(QLabel *label, QAction *checkAction, Hooks hooks, QObject *parent)
    : QObject(parent), FLabel(label), FCheckAction(checkAction), FHooks(std::move(hooks)),
      FUpdater(std::make_unique<TUpdateThread>())
{
    // Missing hooks fall back to defaults, so OnMainUpdateEnd can call both without checking them.
    if (!FHooks.Ask)
        FHooks.Ask = AskWithMessageBox;
    if (!FHooks.Quit)
        FHooks.Quit = [] { QCoreApplication::quit(); };
    // The debug flags are copied from the configuration once; later changes reach the updater only
    // through SetDebug2.
    if (GConfig) {
        FUpdater->SetDebug2(GConfig->Debug2());
        FUpdater->SetDebug(GConfig->Debug());
    }
    FUpdater->SetOnNotice([this](TUpdateThread *) { OnNotice(); });
    FUpdater->SetOnAfterCheckUpdate([this](TUpdateThread *, bool &) { OnAfterCheckUpdate(); });
    FUpdater->SetOnMainUpdateEnd([this](TUpdateThread *, bool &need) { OnMainUpdateEnd(need); });
    // Starts as checking, so clicks do nothing and the menu item stays off until the first check
    // ends.
    SetChecking(true);
    if (FLabel) {
        FLabel->installEventFilter(this);
        // Both the event filter and the link role lead to lblUpdateClick.
        LinkRole::Mark(FLabel, [this] { lblUpdateClick(); });
    }
    if (FCheckAction)
        connect(FCheckAction, &QAction::triggered, this, &TUpdaterStatus::lblUpdateClick);
}

TUpdaterStatus::~TUpdaterStatus()
{
    // Its events reach this object: it ends before this object does. Events
    // still waiting meanwhile ask nothing.
    FClosing = true;
    // Waits for the updater thread to end, so none of its callbacks reaches this object after it
    // is freed.
    FUpdater->StopAndWait();
    FUpdater.reset();
}

void TUpdaterStatus::Start()
{
    FUpdater->Resume();
}

void TUpdaterStatus::MakeUpdate()
{
    // A click during a check is dropped, not queued.
    if (!FChecking)
        FUpdater->MakeUpdate();
}

void TUpdaterStatus::lblUpdateClick()
{
    MakeUpdate();
}

bool TUpdaterStatus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FLabel && event->type() == QEvent::MouseButtonRelease) {
        lblUpdateClick();
        // The release is consumed and goes no further.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TUpdaterStatus::HotKeyTestMode()
{
    if (!GConfig)
        return;
    // The message appears only the first time; later presses only push the current value to the
    // updater and save again.
    if (!GConfig->Debug2()) {
        TMessageBox::Information(FLabel ? FLabel->window() : nullptr, Tr("已开启内测模式！"));
        GConfig->SetDebug2(true);
    }
    SetDebug2(GConfig->Debug2());
    try {
        // A failed save is logged and not passed on.
        GConfig->SaveConfig();
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("SaveConfig: ") + QString::fromUtf8(e.what()));
    }
}

void TUpdaterStatus::SetDebug2(bool value)
{
    FUpdater->SetDebug2(value);
}

QString TUpdaterStatus::VersionText()
{
    return Tr("主程序版本:") + AppInfo::VersionTag();
}

bool TUpdaterStatus::ProbeCompanion(const QString &name)
{
    return TUpdateThread::CompanionListens(name);
}

void TUpdaterStatus::SetChecking(bool value)
{
    FChecking = value;
    if (FCheckAction)
        FCheckAction->setEnabled(!value);
}

void TUpdaterStatus::OnNotice()
{
    // A notice arriving between checks begins a new round, clearing the previous round's failure
    // and blocked texts.
    if (!FChecking) {
        FFailure.clear();
        FBlocked.clear();
        SetChecking(true);
    }
    const QString info = FUpdater->Info();
    if (info.contains(Tr("校验失败")))
        FFailure = info;
    // A folder this user cannot write gets no update at all: the reason stays
    // in view (its path may hold any digits, "100" included).
    if (info.startsWith(Tr("无法写入安装文件夹")))
        FBlocked = info;
    if (!FLabel)
        return;
    if (!FBlocked.isEmpty()) {
        ShowBlocked();
        return;
    }
    // A notice containing "100" shows the version text instead of the raw notice.
    FLabel->setText(info.contains(QLatin1String("100")) ? VersionText() : info);
}

void TUpdaterStatus::ShowBlocked()
{
    FLabel->setText(FBlocked);
    FLabel->setToolTip(FBlocked);
}

void TUpdaterStatus::OnAfterCheckUpdate()
{
    SetChecking(false);
    if (!FLabel)
        return;
    if (!FBlocked.isEmpty()) {
        ShowBlocked();
        return;
    }
    // A refused update stays visible until the next check.
    FLabel->setText(FFailure.isEmpty() ? VersionText() : VersionText() + Tr("（更新校验失败）"));
    FLabel->setToolTip(FFailure.isEmpty() ? Tr("检测新版本") : FFailure);
}

void TUpdaterStatus::OnMainUpdateEnd(bool &NeedUpdate)
{
    // While the object is being destroyed no question is asked and the update is declined.
    if (FClosing) {
        NeedUpdate = false;
        return;
    }
    // The companion is probed before asking, so the answer does not depend on how long the user
    // takes.
    const bool companion = ProbeCompanion(FUpdater->CompanionSocket());
    if (!FHooks.Ask(Tr("主程序更新完成，是否马上启动更新！"))) {
        NeedUpdate = false;
        return;
    }
    // With a listening companion the update goes ahead; without one the client quits through the
    // Quit hook, leaving NeedUpdate as it came.
    if (companion)
        NeedUpdate = true;
    else
        FHooks.Quit();
}
