// SPDX-License-Identifier: GPL-2.0-or-later
#include "PNGButton.h"

#include "common/widgets/SharpPicture.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextDocumentFragment>

TPNGButton::TPNGButton(QWidget *parent) : QAbstractButton(parent)
{
    // With Tab focus only, a mouse click does not take the focus. WA_Hover makes the button
    // repaint when the mouse enters and leaves.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void TPNGButton::SetImageNormal(const QPixmap &p)
{
    // Each setter repaints at once, because the new picture may be the one on show.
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
    // The name is stored before loading, so it is kept even when the load gives an empty picture.
    FNormalFile = file;
    SetImageNormal(SharpPicture::Load(file));
}

void TPNGButton::LoadDown(const QString &file)
{
    FDownFile = file;
    SetImageDown(SharpPicture::Load(file));
}

void TPNGButton::LoadOver(const QString &file)
{
    FOverFile = file;
    SetImageOver(SharpPicture::Load(file));
}

void TPNGButton::LoadDisabled(const QString &file)
{
    FDisabledFile = file;
    SetImageDisabled(SharpPicture::Load(file));
}

// This must keep the same order as CurrentPicture: disabled, down, hover, normal, each taken only
// when its picture is loaded. For example, a disabled button under the mouse with no disabled
// picture reports the hover file.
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
    // The hint is the logical size: a 52x44 pixmap at device pixel ratio 2 gives 26x22. 26x22 is
    // also the size used when there is no picture.
    return FNormal.isNull() ? QSize(26, 22) : FNormal.size() / FNormal.devicePixelRatio();
}

bool TPNGButton::event(QEvent *event)
{
    // The tool tip names the button for screen readers unless the button was given a name of its
    // own. FNameFromTip lets later tip changes keep updating a name that came from a tip, and rich
    // text is cut down to plain text.
    if (event->type() == QEvent::ToolTipChange && (FNameFromTip || accessibleName().isEmpty())) {
        const QString tip = toolTip();
        setAccessibleName(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip);
        FNameFromTip = true;
    }
    return QAbstractButton::event(event);
}

void TPNGButton::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter from either key block clicks the button once, with the press shown. It must
    // have no other modifier and must not be a repeat. Space and all other keys go to the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TPNGButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap pic = CurrentPicture();
    if (!pic.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), pic);
    }
    if (hasFocus()) {
        // Seen on the accent colour and on white alike: a dark outer and a white inner line.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x0B, 0x3F, 0x94), 1));
        // The outer rectangle sits one pixel in from the right and bottom, so the 1-pixel pen
        // stays inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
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
