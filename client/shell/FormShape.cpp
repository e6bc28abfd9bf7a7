// SPDX-License-Identifier: GPL-2.0-or-later
#include "FormShape.h"

#include "common/widgets/SharpPicture.h"
#include "platform/Windowing.h"

#include <QApplication>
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

// Without stretch the picture is drawn at its own size from the top-left, and any part outside the
// widget is cut off; smooth scaling only matters when stretched.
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
    // Other buttons, or a shape not set to drag, go to QWidget as usual.
    if (!FDraggable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit DragStarted();
    QWidget *top = window();
    // The window manager moves the window as if its caption were dragged; without
    // one the window follows the mouse itself, where the client places windows.
    FManualDrag = false;
    if (top->windowHandle() && top->windowHandle()->startSystemMove())
        return;
    if (!qor::platform::CanPlaceWindows())
        return;
    FManualDrag = true;
    // Example: a press at global (500, 300) with the frame's top-left at (400, 250) stores (100,
    // 50); a move to (520, 310) then puts the window at (420, 260).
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

// ------------------------------------------------------------------ TResizeEdges

TResizeEdges::TResizeEdges(QWidget *window, int border) : QObject(window), FWindow(window), FBorder(border)
{
    // The object is a child of the window and is deleted with it.
    setObjectName(QStringLiteral("ResizeEdges"));
    // The window system's window gets every mouse event of the window before
    // its children do; it exists once the widget is shown.
    FWindow->installEventFilter(this);
    // When there is no handle yet, the Show or WinIdChange event in eventFilter installs the
    // filter on it later.
    if (FWindow->windowHandle())
        FWindow->windowHandle()->installEventFilter(this);
}

TResizeEdges::~TResizeEdges()
{
    // The override cursor is application-wide, so one left pushed would stay after this object
    // goes.
    if (FShapeSet)
        QApplication::restoreOverrideCursor();
}

TResizeEdges *TResizeEdges::Install(QWidget *window, int border)
{
    return new TResizeEdges(window, border);
}

// A point outside the size gives no edges. Example: with size 800×600 and border 5, (2, 598) gives
// Left|Bottom, (400, 3) gives Top and (400, 300) gives none. Left and top win where the border
// bands overlap in a very small window.
Qt::Edges TResizeEdges::EdgesAt(const QSize &size, const QPoint &pos, int border)
{
    Qt::Edges edges;
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height())
        return edges;
    if (pos.x() < border)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= size.width() - border)
        edges |= Qt::RightEdge;
    if (pos.y() < border)
        edges |= Qt::TopEdge;
    else if (pos.y() >= size.height() - border)
        edges |= Qt::BottomEdge;
    return edges;
}

void TResizeEdges::SetShape(Qt::Edges edges)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    // FShapeSet means exactly one override cursor has been pushed: the first edge pushes it, later
    // edges replace it, and leaving all edges pops it.
    if (edges && (!FShapeSet || shape != FShape)) {
        if (FShapeSet)
            QApplication::changeOverrideCursor(QCursor(shape));
        else
            QApplication::setOverrideCursor(QCursor(shape));
        FShapeSet = true;
        FShape = shape;
    } else if (!edges && FShapeSet) {
        QApplication::restoreOverrideCursor();
        FShapeSet = false;
    }
}

bool TResizeEdges::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == FWindow) {
        if ((type == QEvent::Show || type == QEvent::WinIdChange) && FWindow->windowHandle()) {
            // Removing first keeps this filter on the handle once, however often the window is
            // shown.
            FWindow->windowHandle()->removeEventFilter(this);
            FWindow->windowHandle()->installEventFilter(this);
        }
        return false;
    }
    if (watched != FWindow->windowHandle())
        return false;
    if (type == QEvent::Leave) {
        SetShape({});
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove)
        return false;
    // A maximised or full-screen window has no edges to pull.
    if (FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        SetShape({});
        return false;
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    // In the window's own coordinates: no global position is needed (there is
    // none under Wayland).
    const Qt::Edges edges = EdgesAt(FWindow->size(), mouse->position().toPoint(), FBorder);
    if (type == QEvent::MouseMove) {
        // The cursor follows the edges only while no button is held; during a press it stays as it
        // was.
        if (mouse->buttons() == Qt::NoButton)
            SetShape(edges);
        return false;
    }
    if (!edges || mouse->button() != Qt::LeftButton)
        return false;
    // A started resize consumes the press, so the window's children do not also act on it;
    // FLastStarted keeps whether the last attempt started.
    FLastStarted = FWindow->windowHandle()->startSystemResize(edges);
    if (FLastStarted) {
        SetShape({});
        return true;
    }
    return false;
}
