// SPDX-License-Identifier: GPL-2.0-or-later
// qor-devserver: the service's web services on loopback.
//   qor-devserver [--backoffice-port N] [--account-port N] [--recharge-port N] [--web-port N]
//                 [--content DIR] [--data DIR] [--upload DIR] [--programs DIR] [--update-key FILE]
//                 [--quiet] [--exit-with-parent]
// A port of 0 picks a free port. The chosen ports are printed on stdout as one line
// "PORTS backoffice=.. account=.. recharge=.. web=..". SIGTERM or SIGINT stop the server.

#include "DevServer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifndef QOR_DEVSERVER_SOURCE_DIR
#define QOR_DEVSERVER_SOURCE_DIR "."
#endif

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: qor-devserver [--backoffice-port N] [--account-port N] [--recharge-port N]\n"
                 "                     [--web-port N] [--content DIR] [--data DIR] [--upload DIR]\n"
                 "                     [--programs DIR] [--update-key FILE] [--quiet] [--exit-with-parent]\n");
}

bool ParsePort(const char *text, int &port)
{
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || v < 0 || v > 65535)
        return false;
    port = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    devserver::Options options;
    bool exitWithParent = false;
    options.contentDir = QOR_DEVSERVER_SOURCE_DIR "/content";
    options.dataDir = QOR_DEVSERVER_SOURCE_DIR "/data";
    // The development key: for development and tests only (see devserver/keys/README).
    options.updateKeyFile = QOR_DEVSERVER_SOURCE_DIR "/keys/update-dev.key";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        int *port = arg == "--backoffice-port" ? &options.backofficePort
                    : arg == "--account-port"  ? &options.accountPort
                    : arg == "--recharge-port" ? &options.rechargePort
                    : arg == "--web-port"      ? &options.webPort
                                               : nullptr;
        if (port) {
            if (!value || !ParsePort(value, *port)) {
                Usage();
                return 2;
            }
            ++i;
        } else if (arg == "--content" || arg == "--data" || arg == "--upload") {
            if (!value) {
                Usage();
                return 2;
            }
            (arg == "--content" ? options.contentDir : arg == "--data" ? options.dataDir : options.uploadDir) = value;
            ++i;
        } else if (arg == "--programs" || arg == "--update-key") {
            if (!value) {
                Usage();
                return 2;
            }
            (arg == "--programs" ? options.programsDir : options.updateKeyFile) = value;
            ++i;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--exit-with-parent") {
            exitWithParent = true;
        } else {
            Usage();
            return 2;
        }
    }

    // Signals are taken by one thread; every other thread (the listeners' pools
    // included) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (exitWithParent) {
        // The parent's end sends SIGTERM; a parent that is already gone ends us now.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Reparented already (to init or a subreaper): the starter is gone.
        if (parent == 1 || getppid() != parent)
            return 0;
    }

    devserver::DevServer server(options);
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (!ended.load())
            server.Stop();
    });
    int rc = server.Run();
    // Run ends after Stop, or at once when a port could not be bound.
    ended.store(true);
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return rc;
}
