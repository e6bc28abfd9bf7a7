// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tells when a window has been painted for the first time, and when a browser's
// first page has been painted: the first successful load of the page, then two
// animation frames of the page (the first frame after the load has been
// produced by then). Used to time the start-up and, in the main window, to
// put off what can wait until it is on the screen; the start-up benchmark's plain
// browser program measures with this same header. Header-only on purpose: the
// plain program links nothing of the client.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace PaintProbe {

namespace Detail {

inline void Poll(QPointer<QWebEnginePage> page, std::shared_ptr<std::function<void()>> done)
{
    if (!page)
        return;
    page->runJavaScript(QStringLiteral("window.__qorPainted === 1"), [page, done](const QVariant &painted) {
        if (!page)
            return;
        if (painted.toBool()) {
            (*done)();
            return;
        }
        QTimer::singleShot(2, page, [page, done] { Poll(page, done); });
    });
}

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

// Calls done once, after page's first successful load has been painted.
inline void WhenFirstPainted(QWebEnginePage *page, std::function<void()> done)
{
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<QWebEnginePage> guarded = page;
    *connection = QObject::connect(page, &QWebEnginePage::loadFinished, page, [guarded, once, connection](bool ok) {
        if (!ok || !guarded)
            return;
        // Copies first: disconnecting lets go of this very function.
        const QPointer<QWebEnginePage> target = guarded;
        const auto done = once;
        QObject::disconnect(*connection);
        target->runJavaScript(QStringLiteral("requestAnimationFrame(function () {"
                                             "  requestAnimationFrame(function () { window.__qorPainted = 1; });"
                                             "});"));
        Detail::Poll(target, done);
    });
}

} // namespace PaintProbe
