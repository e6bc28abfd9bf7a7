// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the client: notes its start (its process id, one line in
// "starts.txt" of its folder) and waits to be ended. With a file "ignore-term"
// in its folder it ignores SIGTERM. With a file "slow-end" it ends as a big
// client does: on SIGTERM its main thread ends at once, while another thread
// keeps the process a second longer; starts and ends are noted in that order in
// "order.txt" ("start PID", "end PID").
#include <climits>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

std::string folder;

void Note(const char *file, const char *what)
{
    if (FILE *f = std::fopen((folder + file).c_str(), "a")) {
        std::fprintf(f, "%s%ld\n", what, static_cast<long>(getpid()));
        std::fclose(f);
    }
}

// Keeps the process once the main thread has ended (SIGUSR1), then ends it.
void *Remainder(void *)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    int sig = 0;
    sigwait(&set, &sig);
    usleep(1000 * 1000);
    Note("order.txt", "end ");
    _exit(0);
}

} // namespace

int main()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return 1;
    folder.assign(buf, static_cast<size_t>(n));
    folder = folder.substr(0, folder.rfind('/') + 1);
    if (access((folder + "ignore-term").c_str(), F_OK) == 0)
        signal(SIGTERM, SIG_IGN);
    const bool slowEnd = access((folder + "slow-end").c_str(), F_OK) == 0;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_t remainder{};
    if (slowEnd) {
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        if (pthread_create(&remainder, nullptr, Remainder, nullptr) != 0)
            return 1;
        Note("order.txt", "start ");
    }
    Note("starts.txt", "");
    if (slowEnd) {
        sigdelset(&set, SIGUSR1);
        int sig = 0;
        sigwait(&set, &sig);
        pthread_kill(remainder, SIGUSR1);
        pthread_exit(nullptr);
    }
    for (;;)
        pause();
}
