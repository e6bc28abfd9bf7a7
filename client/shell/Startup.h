// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's entry, from the process start to the message loop and back. The
// start-up steps it runs are those of client/startup.

#include "client/startup/Startup.h"

#include <QString>

#include <functional>

class QCommandLineParser;
class QObject;
class TFrmMain;

namespace Startup {

// What a build adds to the client's command line (the tours of client/tours):
// addOptions adds options to the parser; prepare refuses unusable values (error
// receives the message) and applies what must be set before the window is made;
// start runs once the main window shows and returns the object it started
// (deleted before the window), or nullptr.
struct TClientExtras {
    std::function<void(QCommandLineParser &)> addOptions;
    std::function<bool(const QCommandLineParser &, QString *error)> prepare;
    std::function<QObject *(TFrmMain *, const QCommandLineParser &)> start;
};

// The client's command line (arguments with the program first): --help, --version,
// the options of extras and at most one web link of the client's scheme (further
// links are ignored, anything else is refused). Qt's own options (-platform, -style
// ...) are accepted for the application; everything from "--webEngineArgs" on is
// the browser engine's. Returns -1 when the client is to run (link receives the web
// link, or stays empty), otherwise the exit code: 0 once --help or --version is
// answered (beside any argument, not beside an unknown option), 2 when the
// command line is refused (the reason on standard error).
int ParseCommandLine(const QStringList &arguments, QCommandLineParser &parser, const TClientExtras &extras,
                     QString *link);

// The end of a run, in this order: stops and joins every worker (the self-freeing
// ones included) while the windows that receive their events still exist, running
// the calls they make meanwhile; refuses further calls to the window thread; then
// destroys the windows (destroyWindows). True when every worker ended within
// timeoutMs: only then may the process-wide objects be freed. A worker that did not
// end is logged and left alone.
bool EndRun(const std::function<void()> &destroyWindows, int timeoutMs = 10000);

// The whole entry; returns the exit code.
int RunClient(int argc, char *argv[], const TClientExtras &extras = {});

} // namespace Startup
