// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The notice pop-ups: one window per notice, stacked upwards from the bottom
// right corner of the work area, 1 pixel apart. A closed pop-up is freed; an
// empty notice frees the rest when none of them is showing.
// Where the client cannot place its windows (Wayland) a pop-up would show
// wherever the compositor puts it: there the notice goes to the desktop's
// notification service instead, which shows it in the desktop's own place;
// a click on it opens the notice's address as "查看" of a pop-up does. When no
// notification service answers, the notice shows as a pop-up after all.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class TFrmNotice;
namespace qor::platform {
class DesktopNotifier;
}

class TNoticeStack : public QObject {
    Q_OBJECT
public:
    explicit TNoticeStack(QObject *parent = nullptr);
    ~TNoticeStack() override;

    // The notice poller's event: a notice, or an empty one.
    void ShowNoticeWindow(QObject *Sender, const QString &AContent, const QString &AUrl, bool AHide);
    // The place of a new pop-up when n others are showing.
    static QPoint NoticePosition(const QRect &workArea, const QSize &size, int n);
    // "查看" of a pop-up shows the notice's address through this.
    void SetOnViewLink(std::function<void(const QString &)> handler) { FOnViewLink = std::move(handler); }

    // The pop-ups made and not yet freed, oldest first.
    QList<TFrmNotice *> FrmNotice() const;
    // Whether notices go to the desktop's notification service (the client
    // cannot place its pop-ups and a session bus is there).
    bool UsesDesktopNotifications() const;
    // The notices on their way to the service or shown by it.
    int DesktopNotificationCount() const { return static_cast<int>(FSent.size()); }

private:
    struct TSentNotice {
        QString content;
        QString url;
        bool hide = false;
    };
    void ShowPopup(const QString &AContent, const QString &AUrl, bool AHide);
    void ShowDesktopNotification(const QString &AContent, const QString &AUrl, bool AHide);

    QList<QPointer<TFrmNotice>> FFrmNotice;
    std::function<void(const QString &)> FOnViewLink;
    std::unique_ptr<qor::platform::DesktopNotifier> FNotifier;
    QHash<quint64, TSentNotice> FSent;
    bool FFallbackLogged = false;
};
