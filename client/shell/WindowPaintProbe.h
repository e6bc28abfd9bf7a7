// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tells when a window has been painted for the first time. Used to time the
// start-up and, in the main window, to put off what can wait until it is on the
// screen; the start-up benchmark's plain programs measure with this same header.
// Header-only on purpose: the plain programs link nothing of the client; no
// browser engine either (PaintProbe.h adds the probe of a browser's page).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace PaintProbe {

namespace Detail {

// Calls done once, after the window has first been exposed on the screen and
// painted: the window system's expose event is handled by painting the widgets
// and handing the picture over in one go, so the call queued here runs after it.
class TWindowPaintFilter : public QObject {
public:
    // Watches the whole application: the window system's window of a widget
    // may be made anew (a change of its flags) after this starts watching.
    TWindowPaintFilter(QWidget *window, std::function<void()> done)
        : QObject(window), FWindow(window), FDone(std::move(done))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !FDone || !FWindow)
            return false;
        auto *handle = qobject_cast<QWindow *>(watched);
        if (!handle || handle != FWindow->windowHandle() || !handle->isExposed())
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            const std::function<void()> done = std::move(FDone);
            FDone = nullptr;
            done();
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> FWindow;
    std::function<void()> FDone;
};

} // namespace Detail

inline void WhenWindowPainted(QWidget *window, std::function<void()> done)
{
    new Detail::TWindowPaintFilter(window, std::move(done));
}

} // namespace PaintProbe
