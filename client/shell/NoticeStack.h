// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The notice pop-ups: one window per notice, stacked upwards from the bottom
// right corner of the work area, 1 pixel apart. A closed pop-up is freed; an
// empty notice frees the rest when none of them is showing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class TFrmNotice;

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

private:
    QList<QPointer<TFrmNotice>> FFrmNotice;
    std::function<void(const QString &)> FOnViewLink;
};
