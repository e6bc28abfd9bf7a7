// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A label that acts as a link: drawn in the highlight colour with a hand
// cursor, and clicked by a mouse button released over it.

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
