// SPDX-License-Identifier: GPL-2.0-or-later
#include "BrowserEngine.h"

#include "LocalPages.h"

#include "common/FileFun.h"
#include "common/Logger_Unt.h"

#include "platform/Platform.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>

// Qt's context that every OpenGL context of the program shares; the engine
// composes its pages in contexts sharing it. Part of QtGui's exported interface
// without a public header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

namespace BrowserEngine {

namespace {

TEngine *GEngine = nullptr;
bool GTried = false;
QOpenGLContext *GShareContext = nullptr;

const THost &Host()
{
    static const THost host{
        qor::platform::HtmlCacheFolder(),
        [](const QUrl &url) { return LocalPages::IsLocalPage(url); },
        [](const QUrl &url) { qor::platform::OpenWithDesktop(url.toString(QUrl::FullyEncoded)); },
    };
    return host;
}

// The share context is made here, not with the application object (where a
// program linked against the engine has it made): creating an OpenGL context
// loads the system's OpenGL driver, which the window does not wait for.
void MakeShareContext()
{
    if (qt_gl_global_share_context())
        return;
    GShareContext = new QOpenGLContext;
    GShareContext->setFormat(QSurfaceFormat::defaultFormat());
    GShareContext->create();
    qt_gl_set_global_share_context(GShareContext);
    // The widgets that compose the engine's pages ask for the attribute that
    // would have made the context; Qt warns that it is set late, which it is on
    // purpose.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if ((type != QtWarningMsg || !text.startsWith(QLatin1String("Attribute"))) && previous)
            previous(type, context, text);
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
}

TEngine *Load()
{
    GTried = true;
    MakeShareContext();
    static QLibrary module;
    module.setFileName(FileFun::GetAppPath() + ModuleFile);
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        WriteLog(QStringLiteral("browser engine not loaded: ") + module.errorString());
        return nullptr;
    }
    const auto entry = reinterpret_cast<TEntry>(module.resolve("qor_browser_engine"));
    if (!entry) {
        WriteLog(QStringLiteral("browser engine not loaded: no entry in ") + module.fileName());
        return nullptr;
    }
    TEngine *engine = entry(InterfaceVersion, &Host());
    if (!engine)
        WriteLog(QStringLiteral("browser engine not loaded: it was made for another version of the client"));
    return engine;
}

} // namespace

TEngine *Get()
{
    if (!GTried)
        GEngine = Load();
    return GEngine;
}

bool Loaded()
{
    return GEngine != nullptr;
}

void FreeProfile()
{
    if (GEngine)
        GEngine->FreeProfile();
}

} // namespace BrowserEngine
