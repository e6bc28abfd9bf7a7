#pragma once
// The service's web services on loopback, for the run command, demonstrations
// and tests. Each role lives in a module that registers its routes on one of
// the four listeners; modules register themselves with QOR_DEVSERVER_MODULE.

#include <httplib.h>

#include <functional>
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
    bool quiet = false;
};

class DevServer;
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
    // Runs all listeners until Stop() (blocking).
    int Run();
    void Stop();

private:
    std::mutex logLock;
};

} // namespace devserver
