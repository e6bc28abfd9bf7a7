// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tells when a browser's first page has been painted: the first successful load
// of the page, then two animation frames of the page (the first frame after the
// load has been produced by then); and, from WindowPaintProbe.h, when a window
// has been painted for the first time. The start-up benchmark's plain browser
// program measures with this same header. Header-only on purpose: the plain
// program links nothing of the client.

#include "WindowPaintProbe.h"

#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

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

} // namespace Detail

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
