// SPDX-License-Identifier: GPL-2.0-or-later
#include "BalloonTip.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

namespace FileFun {

namespace {

// A frameless popup shaped as a speech balloon whose tail points up at its anchor point.
class TBalloonTip : public QWidget {
public:
    // Builds a frameless, always-on-top tooltip window shaped as a rounded box with a triangular
    // tail on top. It places the tail's tip on a point of a window or of the screen, and keeps the
    // tip up by running a nested event loop. Shape() gives the one outline that both the window
    // mask and the painting use, so the visible area and the window's area match. ShowBalloonTip
    // creates, shows, waits on and deletes the tip in one call. TailHeight is the tail's height in
    // pixels.
    static constexpr int TailHeight = 10;
    static constexpr int TailX = 18;   // where the tail's tip sits, from the left edge

    TBalloonTip(const QString &title, const QString &text, int icon)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("balloonTip"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto *outer = new QVBoxLayout(this);
        // The top margin is 8 pixels of padding plus the tail's height, so the labels start inside
        // the body rectangle that Shape() draws.
        outer->setContentsMargins(10, 8 + TailHeight, 10, 8);
        outer->setSpacing(4);
        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        // SP_CustomBase stands for "no icon": any icon value other than 1, 2 or 3 keeps it, and
        // then no icon label is added.
        QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
        switch (icon) {
        case 1: sp = QStyle::SP_MessageBoxInformation; break;
        case 2: sp = QStyle::SP_MessageBoxWarning; break;
        case 3: sp = QStyle::SP_MessageBoxCritical; break;
        default: break;
        }
        if (sp != QStyle::SP_CustomBase) {
            auto *iconLabel = new QLabel(this);
            iconLabel->setObjectName(QStringLiteral("balloonIcon"));
            iconLabel->setPixmap(style()->standardIcon(sp).pixmap(16, 16));
            head->addWidget(iconLabel);
        }
        auto *titleLabel = new QLabel(this);
        titleLabel->setObjectName(QStringLiteral("balloonTitle"));
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setText(title);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        // Stretch 1 gives the title the row's spare width, so the icon stays at its 16-pixel size.
        head->addWidget(titleLabel, 1);
        outer->addLayout(head);
        auto *textLabel = new QLabel(this);
        textLabel->setObjectName(QStringLiteral("balloonText"));
        textLabel->setTextFormat(Qt::PlainText);
        textLabel->setWordWrap(true);
        textLabel->setText(text);
        outer->addWidget(textLabel);
        // The size must be settled before the mask is set, because Shape() reads width() and
        // height(); resizeEvent sets the mask again for later sizes.
        adjustSize();
        setMask(QRegion(Shape().toFillPolygon().toPolygon()));
    }

    // Places the balloon so that its tail's tip is at the global point p.
    void PointAt(const QPoint &p) { move(p.x() - TailX, p.y()); }

protected:
    void resizeEvent(QResizeEvent *) override { setMask(QRegion(Shape().toFillPolygon().toPolygon())); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(palette().toolTipBase());
        // The 1-pixel pen follows a path inset by half a pixel, so the antialiased border falls on
        // whole pixels inside the mask.
        painter.setPen(QPen(palette().toolTipText().color(), 1));
        painter.drawPath(Shape());
    }

private:
    QPainterPath Shape() const
    {
        // The body is the widget's rectangle below the tail, inset by 0.5; e.g. a 200×60 widget
        // gives a body at (0.5, 10.5), 199 wide and 49 high.
        const QRectF body(0.5, TailHeight + 0.5, width() - 1.0, height() - TailHeight - 1.0);
        QPainterPath path;
        path.addRoundedRect(body, 6, 6);
        QPainterPath tail;
        // The tail is a triangle with a 16-pixel base centred on TailX. Its base lies 0.5 below
        // the body's top edge, so the united path has no seam there.
        tail.moveTo(TailX - 8, TailHeight + 1);
        tail.lineTo(TailX, 0.5);
        tail.lineTo(TailX + 8, TailHeight + 1);
        tail.closeSubpath();
        return path.united(tail);
    }
};

} // namespace

void ShowBalloonTip(QWidget *window, const QString &text, const QString &title, int ms, int icon)
{
    // Returns at once unless a widgets application exists and the caller is on its thread, since
    // the tip is a widget.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    auto *tip = new TBalloonTip(title, text, icon);
    QPoint anchor;
    if (window) {
        const QRect r(window->mapToGlobal(QPoint(0, 0)), window->size());
        // For example, a window at (100,50) sized 400×200 gives the anchor (200,150), and PointAt
        // then moves the tip's corner to (182,150).
        anchor = QPoint(r.left() + r.width() / 4, r.top() + r.height() / 2);
    } else if (const QScreen *s = QGuiApplication::primaryScreen()) {
        // With no window and no primary screen either, the anchor stays at (0,0).
        anchor = s->availableGeometry().center();
    }
    tip->PointAt(anchor);
    tip->show();
    // The guard turns null if the tip is destroyed during the wait, so the final delete then
    // deletes null.
    QPointer<QWidget> guard(tip);
    if (ms >= 0) {
        // Shown for ms (rounded up to the next 10 ms, as long as before) while
        // the window goes on; a tip closed meanwhile ends the wait.
        QEventLoop loop;
        // For example, ms = 25 waits (2+1)*10 = 30 ms, and ms = 30 waits 40 ms. A negative ms
        // skips the wait, so the tip is deleted straight after being shown.
        QTimer::singleShot((ms / 10 + 1) * 10, &loop, &QEventLoop::quit);
        QObject::connect(tip, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    delete guard.data();
}

} // namespace FileFun
