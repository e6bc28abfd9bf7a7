// SPDX-License-Identifier: GPL-2.0-or-later
#include "PNGButton.h"

#include <QEnterEvent>
#include <QPainter>

TPNGButton::TPNGButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void TPNGButton::SetImageNormal(const QPixmap &p)
{
    FNormal = p;
    update();
}

void TPNGButton::SetImageDown(const QPixmap &p)
{
    FDown = p;
    update();
}

void TPNGButton::SetImageOver(const QPixmap &p)
{
    FOver = p;
    update();
}

void TPNGButton::SetImageDisabled(const QPixmap &p)
{
    FDisabled = p;
    update();
}

void TPNGButton::LoadNormal(const QString &file)
{
    FNormalFile = file;
    SetImageNormal(QPixmap(file));
}

void TPNGButton::LoadDown(const QString &file)
{
    FDownFile = file;
    SetImageDown(QPixmap(file));
}

void TPNGButton::LoadOver(const QString &file)
{
    FOverFile = file;
    SetImageOver(QPixmap(file));
}

void TPNGButton::LoadDisabled(const QString &file)
{
    FDisabledFile = file;
    SetImageDisabled(QPixmap(file));
}

QString TPNGButton::CurrentFile() const
{
    if (!isEnabled() && !FDisabled.isNull())
        return FDisabledFile;
    if (isDown() && !FDown.isNull())
        return FDownFile;
    if (FHover && !FOver.isNull())
        return FOverFile;
    return FNormalFile;
}

QPixmap TPNGButton::CurrentPicture() const
{
    if (!isEnabled() && !FDisabled.isNull())
        return FDisabled;
    if (isDown() && !FDown.isNull())
        return FDown;
    if (FHover && !FOver.isNull())
        return FOver;
    return FNormal;
}

QSize TPNGButton::sizeHint() const
{
    return FNormal.isNull() ? QSize(26, 22) : FNormal.size() / FNormal.devicePixelRatio();
}

void TPNGButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap pic = CurrentPicture();
    if (pic.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), pic);
}

void TPNGButton::enterEvent(QEnterEvent *event)
{
    FHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TPNGButton::leaveEvent(QEvent *event)
{
    FHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
