// SPDX-License-Identifier: GPL-2.0-or-later
#include "FormShape.h"

#include "common/widgets/SharpPicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

TFormShape::TFormShape(QWidget *parent) : QWidget(parent) {}

void TFormShape::LoadPicture(const QString &file)
{
    FFile = file;
    SetPicture(SharpPicture::Load(file));
}

void TFormShape::SetPicture(const QPixmap &p)
{
    FPicture = p;
    update();
}

void TFormShape::SetStretch(bool value)
{
    FStretch = value;
    update();
}

void TFormShape::paintEvent(QPaintEvent *)
{
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (FStretch)
        painter.drawPixmap(rect(), FPicture);
    else
        painter.drawPixmap(QPoint(0, 0), FPicture);
}

void TFormShape::mousePressEvent(QMouseEvent *event)
{
    if (!FDraggable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit DragStarted();
    QWidget *top = window();
    // The window manager moves the window as if its caption were dragged; without
    // one the window follows the mouse itself.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        FManualDrag = false;
        return;
    }
    FManualDrag = true;
    FDragOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void TFormShape::mouseMoveEvent(QMouseEvent *event)
{
    if (FManualDrag && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - FDragOffset);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TFormShape::mouseReleaseEvent(QMouseEvent *event)
{
    FManualDrag = false;
    QWidget::mouseReleaseEvent(event);
}
