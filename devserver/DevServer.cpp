// SPDX-License-Identifier: GPL-2.0-or-later
#include "DevServer.h"

#include "Control.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace devserver {

namespace {

struct ModuleEntry {
    std::string name;
    ModuleFn fn;
};

// The list is a function-local static, so registrars in other translation units find it built
// whatever the order of static initialization.
std::vector<ModuleEntry> &Modules()
{
    static std::vector<ModuleEntry> modules;
    return modules;
}

} // namespace

// Runs during static initialization. Modules are later called in the order they registered.
ModuleRegistrar::ModuleRegistrar(const char *name, ModuleFn fn)
{
    Modules().push_back(ModuleEntry{name, std::move(fn)});
}

DevServer::DevServer(Options options_) : options(std::move(options_)), control(std::make_shared<Control>())
{
    // The core handlers are installed before any module runs, so each listener already has its
    // control and logging hooks when modules add routes.
    InstallCore(backoffice, "backoffice");
    InstallCore(account, "account");
    InstallCore(recharge, "recharge");
    InstallCore(web, "web");
    for (const ModuleEntry &m : Modules())
        m.fn(*this);
}

void DevServer::InstallCore(httplib::Server &server, const char *name)
{
    // A raw pointer is captured. The Control is owned by this DevServer and lives as long as the
    // listeners.
    Control *c = control.get();
    server.set_pre_routing_handler(
        [c, name](const httplib::Request &req, httplib::Response &res) { return c->PreRouting(name, req, res); });
    server.set_post_routing_handler([c](const httplib::Request &req, httplib::Response &res) { c->PostRouting(req, res); });
    server.set_logger([this, name](const httplib::Request &req, const httplib::Response &res) {
        if (options.quiet)
            return;
        // Logs the announced Content-Length when there is one, else the in-memory body size (0 for
        // a provider without a length).
        std::string bytes = res.get_header_value("Content-Length");
        if (bytes.empty())
            bytes = std::to_string(res.body.size());
        Log(std::string("[") + name + "] " + req.method + " " + req.path + " " + std::to_string(res.status) + " " +
            bytes);
    });
    // Large downloads go over one connection; let a client keep it for a while.
    server.set_keep_alive_max_count(1000);
}

std::string DevServer::BaseUrl(int port) const
{
    return "http://" + options.host + ":" + std::to_string(port);
}

// Serialised because listeners log from their own threads, and lines must not interleave.
void DevServer::Log(const std::string &line)
{
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

int DevServer::Run()
{
    struct Listener {
        httplib::Server *server;
        int *port;
        const char *name;
    };
    Listener listeners[] = {{&backoffice, &options.backofficePort, "backoffice"},
                            {&account, &options.accountPort, "account"},
                            {&recharge, &options.rechargePort, "recharge"},
                            {&web, &options.webPort, "web"}};
    // All listeners are bound before any listens, so one failed bind ends Run with 1 and nothing
    // is served. A port of 0 takes any free port and writes it back into options.
    for (Listener &l : listeners) {
        if (*l.port == 0) {
            int chosen = l.server->bind_to_any_port(options.host);
            if (chosen <= 0) {
                std::fprintf(stderr, "qor-devserver: cannot bind the %s listener\n", l.name);
                // Marks the run as ended, so a Stop waiting for the binding returns instead of
                // blocking.
                MarkEnded();
                return 1;
            }
            *l.port = chosen;
        } else if (!l.server->bind_to_port(options.host, *l.port)) {
            std::fprintf(stderr, "qor-devserver: cannot bind the %s listener to %s:%d\n", l.name,
                         options.host.c_str(), *l.port);
            MarkEnded();
            return 1;
        }
    }
    // Written to stdout after binding, with the ports actually chosen. It is flushed so a reader
    // of the pipe sees it at once.
    std::printf("PORTS backoffice=%d account=%d recharge=%d web=%d\n", options.backofficePort, options.accountPort,
                options.rechargePort, options.webPort);
    std::fflush(stdout);

    {
        std::lock_guard<std::mutex> guard(runLock);
        // Lets a waiting Stop go on to stop the listeners.
        bound = true;
    }
    runChanged.notify_all();

    // Runs one thread per listener. Run returns only after every listener has stopped.
    std::vector<std::thread> threads;
    for (Listener &l : listeners)
        threads.emplace_back([server = l.server] { server->listen_after_bind(); });
    for (std::thread &t : threads)
        t.join();
    MarkEnded();
    return 0;
}

void DevServer::MarkEnded()
{
    {
        std::lock_guard<std::mutex> guard(runLock);
        ended = true;
    }
    runChanged.notify_all();
}

void DevServer::Stop()
{
    // Ends injected waits first. It then waits until Run has either bound every listener or given
    // up.
    control->Stopping();
    std::unique_lock<std::mutex> guard(runLock);
    runChanged.wait(guard, [this] { return bound || ended; });
    if (ended)
        return;
    // A listener stops only once it runs; a stop that comes right after the
    // start waits for that briefly.
    for (httplib::Server *server : {&backoffice, &account, &recharge, &web}) {
        // Waits up to 200 × 10 ms = 2 s for a listener to start running before stopping it.
        for (int i = 0; i < 200 && !server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server->stop();
    }
}

} // namespace devserver
