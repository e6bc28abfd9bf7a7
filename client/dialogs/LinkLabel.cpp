// SPDX-License-Identifier: GPL-2.0-or-later
#include "LinkLabel.h"

#include "common/widgets/LinkRole.h"

#include <QMouseEvent>

// Turns a label into a link with a hand cursor, the qorLink property and plain text, and emits
// clicked after a complete left click or through LinkRole's callback.
TLinkLabel::TLinkLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setProperty("qorLink", true);
    setTextFormat(Qt::PlainText);
    LinkRole::Mark(this, [this] { emit clicked(); });
}

void TLinkLabel::mousePressEvent(QMouseEvent *event)
{
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press on the label and a left release inside it; releasing outside its
    // rectangle emits nothing.
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    if (click)
        emit clicked();
}
