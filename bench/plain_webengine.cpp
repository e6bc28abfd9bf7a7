// SPDX-License-Identifier: GPL-2.0-or-later
// The baseline of the start-up and memory benchmarks: the least a Qt WebEngine
// program does to show pages. One window (the size of the client's main window)
// with one plain view per address in a stack, the first one shown.
//   plain-webengine ADDRESS...
// Prints "shown" once the window has been painted, "painted" once the first
// view's page has been painted (the same probe the client uses) and "loaded N"
// once every view has finished its first load and has been shown once (each in
// turn for half a second, as a user opens each page; then the first again).

#include "client/shell/PaintProbe.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <memory>

namespace {

// Shows the view at index for a while, then the next; after the last one the
// first again, and "loaded N".
void ShowEach(QStackedWidget *window, int index, int loaded)
{
    if (index >= window->count()) {
        window->setCurrentIndex(0);
        std::printf("loaded %d\n", loaded);
        std::fflush(stdout);
        return;
    }
    window->setCurrentIndex(index);
    QTimer::singleShot(500, window, [window, index, loaded] { ShowEach(window, index + 1, loaded); });
}

PaintProbe::TPage ProbePage(QWebEnginePage *page)
{
    return {page,
            [page](std::function<void(bool)> loaded) {
                return QObject::connect(page, &QWebEnginePage::loadFinished, page, std::move(loaded));
            },
            [page](const QString &script, std::function<void(const QVariant &)> done) {
                if (done)
                    page->runJavaScript(script, std::move(done));
                else
                    page->runJavaScript(script);
            }};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList addresses = app.arguments().mid(1);
    if (addresses.isEmpty()) {
        std::fprintf(stderr, "usage: plain-webengine ADDRESS...\n");
        return 2;
    }
    QStackedWidget window;
    window.resize(903, 600);
    int loaded = 0;
    for (const QString &address : addresses) {
        auto *view = new QWebEngineView(&window);
        window.addWidget(view);
        auto first = std::make_shared<bool>(true);
        QObject::connect(view, &QWebEngineView::loadFinished, &window, [&window, &loaded, &addresses, first](bool) {
            if (!*first)
                return;
            *first = false;
            if (++loaded == addresses.size())
                ShowEach(&window, 1, loaded);
        });
        if (window.count() == 1)
            PaintProbe::WhenFirstPainted(ProbePage(view->page()), [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
            });
        view->load(QUrl::fromUserInput(address));
    }
    PaintProbe::WhenWindowPainted(&window, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    });
    window.show();
    return app.exec();
}
