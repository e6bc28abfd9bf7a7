// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tells when a browser's first page has been painted: the first successful load
// of the page, then two animation frames of the page (the first frame after the
// load has been produced by then); and, from WindowPaintProbe.h, when a window
// has been painted for the first time. The start-up benchmark's plain browser
// program measures with this same header. Header-only on purpose: the plain
// program links nothing of the client, and the header names no browser: the
// caller says how to reach its page.

#include "WindowPaintProbe.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

namespace PaintProbe {

// How the probe reaches a page: guard lives as long as the page; onLoaded
// connects a function called with each load's outcome (and returns the
// connection); run runs a script in the page and hands its result on.
struct TPage {
    QPointer<QObject> guard;
    std::function<QMetaObject::Connection(std::function<void(bool)>)> onLoaded;
    std::function<void(const QString &, std::function<void(const QVariant &)>)> run;
};

namespace Detail {

inline void Poll(const TPage &page, std::shared_ptr<std::function<void()>> done)
{
    if (!page.guard)
        return;
    page.run(QStringLiteral("window.__qorPainted === 1"), [page, done](const QVariant &painted) {
        if (!page.guard)
            return;
        if (painted.toBool()) {
            (*done)();
            return;
        }
        QTimer::singleShot(2, page.guard, [page, done] { Poll(page, done); });
    });
}

} // namespace Detail

// Calls done once, after page's first successful load has been painted.
inline void WhenFirstPainted(const TPage &page, std::function<void()> done)
{
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = page.onLoaded([page, once, connection](bool ok) {
        if (!ok || !page.guard)
            return;
        // Copies first: disconnecting lets go of this very function.
        const TPage target = page;
        const auto done = once;
        QObject::disconnect(*connection);
        target.run(QStringLiteral("requestAnimationFrame(function () {"
                                  "  requestAnimationFrame(function () { window.__qorPainted = 1; });"
                                  "});"),
                   {});
        Detail::Poll(target, done);
    });
}

} // namespace PaintProbe
