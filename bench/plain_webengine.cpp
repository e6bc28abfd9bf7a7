// The baseline of the start-up and memory benchmarks: the least a Qt WebEngine
// program does to show pages. One window (the size of the client's main window)
// with one plain view per address in a stack, the first one shown.
//   plain-webengine ADDRESS...
// Prints "shown" once the window has been painted, "painted" once the first
// view's page has been painted (the same probe the client uses) and "loaded N"
// once every view has finished its first load.

#include "client/shell/PaintProbe.h"

#include <QApplication>
#include <QStackedWidget>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <memory>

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
        QObject::connect(view, &QWebEngineView::loadFinished, &window, [&loaded, &addresses, first](bool) {
            if (!*first)
                return;
            *first = false;
            if (++loaded == addresses.size()) {
                std::printf("loaded %d\n", loaded);
                std::fflush(stdout);
            }
        });
        if (window.count() == 1)
            PaintProbe::WhenFirstPainted(view->page(), [] {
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
