// SPDX-License-Identifier: GPL-2.0-or-later
#include "NoticeStack.h"

#include "UFrmNotice.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TNoticeStack::TNoticeStack(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("NoticeStack"));
}

TNoticeStack::~TNoticeStack()
{
    for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
        delete f.data();
}

QList<TFrmNotice *> TNoticeStack::FrmNotice() const
{
    QList<TFrmNotice *> out;
    for (const QPointer<TFrmNotice> &f : FFrmNotice)
        if (f)
            out << f.data();
    return out;
}

QPoint TNoticeStack::NoticePosition(const QRect &workArea, const QSize &size, int n)
{
    return QPoint(workArea.x() + workArea.width() - size.width() - 5,
                  workArea.y() + workArea.height() - (n + 1) * size.height() - n - 2);
}

void TNoticeStack::ShowNoticeWindow(QObject *, const QString &AContent, const QString &AUrl, bool AHide)
{
    FFrmNotice.removeIf([](const QPointer<TFrmNotice> &f) { return f.isNull(); });
    if (AContent.isEmpty() && AUrl.isEmpty()) {
        for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
            if (f->isVisible())
                return;
        for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
            delete f.data();
        FFrmNotice.clear();
        return;
    }
    int n = 0;
    for (const QPointer<TFrmNotice> &f : std::as_const(FFrmNotice))
        if (f->isVisible())
            ++n;
    auto *notice = new TFrmNotice(nullptr);
    FFrmNotice.append(notice);
    QScreen *s = QGuiApplication::primaryScreen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    notice->move(NoticePosition(area, notice->size(), n));
    notice->lblInfo->setText(AContent);
    notice->SetUrl(AUrl);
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
