// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A picture that gives a borderless window its look. Pressing the mouse on it
// drags the window (unless Draggable is off); Stretch draws the picture over
// the whole control.

#include <QWidget>
#include <QPoint>

class TFormShape : public QWidget {
    Q_OBJECT
public:
    explicit TFormShape(QWidget *parent = nullptr);

    void LoadPicture(const QString &file);
    QString PictureFile() const { return FFile; }
    void SetPicture(const QPixmap &p);
    QPixmap Picture() const { return FPicture; }
    bool Draggable() const { return FDraggable; }
    void SetDraggable(bool value) { FDraggable = value; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);

signals:
    void DragStarted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap FPicture;
    QString FFile;
    bool FDraggable = true;
    bool FStretch = true;
    bool FManualDrag = false;
    QPoint FDragOffset;
};
