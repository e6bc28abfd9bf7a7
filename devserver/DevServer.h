// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service's web services on loopback, for the run command, demonstrations
// and tests. Each role lives in a module that registers its routes on one of
// the four listeners; modules register themselves with QOR_DEVSERVER_MODULE.
//
// Every listener answers, before any module sees the request:
//   POST /__control/fault    query fields: path=P (exact; "P*" is a prefix)
//                            [method=GET|HEAD|...] [count=N, default 1, -1 = until reset]
//                            and the effects: status=S (answer S at once), delay=MS (wait
//                            before answering), drop=N (close the connection after N body
//                            bytes), length=D (announce the body length plus D; the body is
//                            cut to a shorter announced length and the connection is closed
//                            after it), rate=B (send at most B body bytes per second).
//                            A request takes the first fault that matches it.
//   POST /__control/reset    forgets all faults and the request record.
//   GET  /__control/requests[?path=P]  JSON of the requests seen (control requests excepted):
//                            {"count":n,"methods":{"GET":n,...},
//                             "requests":[{"listener","method","path","range","ifModifiedSince",
//                                          "target" (path and query as sent)}]}
// The core owns the pre- and post-routing handlers and the logger of every listener;
// modules must not replace them. The core also leaves byte ranges to the handlers:
// httplib's own range handling is switched off, a handler reads the "Range" header.
//
// Update and download host (module "files", web listener): GET and HEAD of
// /download/<name> and /update/<name> serve the file <name> below options.contentDir
// with Last-Modified, If-Modified-Since (304) and single byte ranges (206, 416).
//
// Update descriptions (module "update", see mod_update.cpp): with options.programsDir
// set, the three channels' descriptions and the programs they list are written below
// options.contentDir + "/Kavo/" at start, signed with options.updateKeyFile, and
// served by the files module at /update/Kavo/...

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

struct Options {
    std::string host = "127.0.0.1";
    int backofficePort = 7090; // back-office API
    int accountPort = 7091;    // account API
    int rechargePort = 7092;   // recharge page
    int webPort = 7093;        // every other role, under its own path prefix
    std::string contentDir;    // files of the update and download host
    std::string dataDir;       // seeds and other data files (devserver/data in the source tree)
    std::string uploadDir;     // where uploads are stored
    std::string programsDir;   // built programs published by the update host (empty: none)
    std::string updateKeyFile; // secret key that signs the updates (minisign, no password)
    bool quiet = false;
};

class DevServer;
class Control;
using ModuleFn = std::function<void(DevServer &)>;

struct ModuleRegistrar {
    ModuleRegistrar(const char *name, ModuleFn fn);
};

#define QOR_DEVSERVER_MODULE(ident, fn) \
    static ::devserver::ModuleRegistrar qor_devserver_module_##ident(#ident, fn)

class DevServer {
public:
    explicit DevServer(Options options);
    Options options;
    httplib::Server backoffice; // :7090
    httplib::Server account;    // :7091
    httplib::Server recharge;   // :7092
    httplib::Server web;        // :7093
    // Base address of a listener, e.g. "http://127.0.0.1:7093".
    std::string BaseUrl(int port) const;
    std::string WebBase() const { return BaseUrl(options.webPort); }
    // One log line per request is written by the core; modules may add lines.
    void Log(const std::string &line);
    // A line about what a request did (not an error): left out with --quiet, like the request log.
    void Note(const std::string &line)
    {
        if (!options.quiet)
            Log(line);
    }
    // Runs all listeners until Stop() (blocking).
    int Run();
    void Stop();

private:
    std::mutex logLock;
    std::mutex runLock; // orders the binding in Run before the closing in Stop
    std::condition_variable runChanged;
    bool bound = false;
    bool ended = false;
    std::shared_ptr<Control> control;
    void InstallCore(httplib::Server &server, const char *name);
    void MarkEnded();
};

} // namespace devserver
