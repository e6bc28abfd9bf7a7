// SPDX-License-Identifier: GPL-2.0-or-later
#include "NoticeStack.h"

#include "UFrmNotice.h"

#include "common/Logger_Unt.h"

#include "platform/Notifications.h"
#include "platform/Windowing.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TNoticeStack::TNoticeStack(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("NoticeStack"));
}

TNoticeStack::~TNoticeStack()
{
    // The guarded pointers read null for pop-ups that are already freed. Deleting null does
    // nothing, so only live pop-ups are deleted here.
    FNotifier.reset();
    for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
        delete f.data();
}

QList<TFrmNotice *> TNoticeStack::FrmNotice() const
{
    // Freed pop-ups are skipped without pruning the list, because this method is const.
    QList<TFrmNotice *> out;
    for (const QPointer<TFrmNotice> &f : FFrmNotice)
        if (f)
            out << f.data();
    return out;
}

// The pop-up's right edge sits 5 pixels in and its bottom 2 pixels up, and each pop-up below adds
// its height plus 1. For a 1920x1040 area at 0,0 and a 300x100 pop-up, n=0 gives (1615, 938) and
// n=1 gives (1615, 837).
QPoint TNoticeStack::NoticePosition(const QRect &workArea, const QSize &size, int n)
{
    return QPoint(workArea.x() + workArea.width() - size.width() - 5,
                  workArea.y() + workArea.height() - (n + 1) * size.height() - n - 2);
}

void TNoticeStack::ShowNoticeWindow(QObject *, const QString &AContent, const QString &AUrl, bool AHide)
{
    // Freed pop-ups are dropped first, so the loops below touch only live pointers.
    FFrmNotice.removeIf([](const QPointer<TFrmNotice> &f) { return f.isNull(); });
    // While any pop-up is visible, an empty notice frees nothing. Once none is visible, it frees
    // all of them together.
    if (AContent.isEmpty() && AUrl.isEmpty()) {
        for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
            if (f->isVisible())
                return;
        for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
            delete f.data();
        FFrmNotice.clear();
        return;
    }
    if (UsesDesktopNotifications()) {
        ShowDesktopNotification(AContent, AUrl, AHide);
        return;
    }
    ShowPopup(AContent, AUrl, AHide);
}

bool TNoticeStack::UsesDesktopNotifications() const
{
    return !qor::platform::CanPlaceWindows() && qor::platform::DesktopNotifier::HasSessionBus();
}

void TNoticeStack::ShowDesktopNotification(const QString &AContent, const QString &AUrl, bool AHide)
{
    // The notifier is made on the first desktop notice, and its three handlers are connected only
    // then.
    if (!FNotifier) {
        FNotifier = std::make_unique<qor::platform::DesktopNotifier>();
        connect(FNotifier.get(), &qor::platform::DesktopNotifier::Failed, this, [this](quint64 key, const QString &why) {
            // The failed notice leaves FSent and is shown as a pop-up with the same text, address
            // and hiding. The fallback is logged only once for the life of the stack.
            const TSentNotice notice = FSent.take(key);
            if (!FFallbackLogged) {
                FFallbackLogged = true;
                WriteLog(QStringLiteral("notices: the desktop's notification service did not take a notice (") + why
                         + QStringLiteral("); notices show as pop-ups"));
            }
            ShowPopup(notice.content, notice.url, notice.hide);
        });
        connect(FNotifier.get(), &qor::platform::DesktopNotifier::ActionInvoked, this,
                [this](quint64 key, const QString &action) {
                    const auto it = FSent.constFind(key);
                    // Only the default action opens a notice, and only when the notice has an
                    // address.
                    if (it == FSent.cend() || action != QLatin1String("default") || it->url.isEmpty())
                        return;
                    // As "查看" of a pop-up: the address goes through the same check.
                    const QString url = it->url;
                    // The address is copied out of the entry, so the handler and Close do not
                    // depend on that entry still being in FSent.
                    if (FOnViewLink)
                        FOnViewLink(url);
                    FNotifier->Close(key);
                });
        connect(FNotifier.get(), &qor::platform::DesktopNotifier::Closed, this,
                [this](quint64 key) { FSent.remove(key); });
    }
    qor::platform::Notification n;
    n.appName = QStringLiteral("QorTessaro");
    n.summary = QStringLiteral("QorTessaro");
    n.body = AContent;
    if (!AUrl.isEmpty())
        n.actions.append({QStringLiteral("default"), QStringLiteral("查看")});
    // A notice that closes by itself goes after the pop-up's 8 seconds; any
    // other one stays until the user closes it.
    n.timeoutMs = AHide ? 8000 : 0;
    // The key that Show returns ties this notice's later failure, action and close reports back to
    // its content.
    FSent.insert(FNotifier->Show(n), {AContent, AUrl, AHide});
}

void TNoticeStack::ShowPopup(const QString &AContent, const QString &AUrl, bool AHide)
{
    FFrmNotice.removeIf([](const QPointer<TFrmNotice> &f) { return f.isNull(); });
    // Only visible pop-ups are counted, and the new one takes the slot above them.
    int n = 0;
    for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
        if (f->isVisible())
            ++n;
    // The pop-up has no parent. The stack frees it on an empty notice or in its destructor.
    auto *notice = new TFrmNotice(nullptr);
    FFrmNotice.append(notice);
    QScreen *s = QGuiApplication::primaryScreen();
    // Without a primary screen, the pop-up is placed as in a 1024x768 area at 0,0.
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    notice->move(NoticePosition(area, notice->size(), n));
    notice->lblInfo->setText(AContent);
    notice->SetUrl(AUrl);
    // The timers run only for a notice that hides itself; for any other notice they are stopped.
    if (AHide) {
        notice->tmr1->start();
        notice->tmrClose->start();
    } else {
        notice->tmr1->stop();
        notice->tmrClose->stop();
    }
    notice->SetOnViewLink(FOnViewLink);
    notice->show();
}
