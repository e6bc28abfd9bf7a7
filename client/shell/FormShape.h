// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A picture that gives a borderless window its look. Pressing the mouse on it
// drags the window (unless Draggable is off); Stretch draws the picture over
// the whole control. The window system moves the window as if its caption
// were dragged; where it cannot (X11 without a window manager that offers it)
// the window follows the mouse itself, where the client can place windows.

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

// The edges of a borderless window: a press within Border pixels of an edge or
// corner asks the window system to resize the window from there, as with the
// frame of an ordinary window; the pointer shows the resize shape there.
class TResizeEdges : public QObject {
    Q_OBJECT
public:
    // Gives window (a top-level widget) its edges; they live as long as it does.
    static TResizeEdges *Install(QWidget *window, int border = 4);
    ~TResizeEdges() override;
    // The edges at pos (in the window) of a window of size.
    static Qt::Edges EdgesAt(const QSize &size, const QPoint &pos, int border);
    // Whether the last press on an edge reached the window system.
    bool LastResizeStarted() const { return FLastStarted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TResizeEdges(QWidget *window, int border);
    void SetShape(Qt::Edges edges);

    QWidget *FWindow;
    int FBorder;
    bool FShapeSet = false;
    Qt::CursorShape FShape = Qt::ArrowCursor;
    bool FLastStarted = false;
};
