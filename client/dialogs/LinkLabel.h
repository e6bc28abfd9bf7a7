// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A label that acts as a link: drawn in the highlight colour with a hand
// cursor, and clicked by a mouse button released over it, or by Enter or Space
// while it has the focus (Tab reaches it); screen readers see a link.

#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool FPressed = false;
};
