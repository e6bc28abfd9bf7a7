// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the client: notes its start (its process id, one line in
// "starts.txt" of its folder) and waits to be ended. With a file "ignore-term"
// in its folder it ignores SIGTERM.
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return 1;
    std::string folder(buf, static_cast<size_t>(n));
    folder = folder.substr(0, folder.rfind('/') + 1);
    if (access((folder + "ignore-term").c_str(), F_OK) == 0)
        signal(SIGTERM, SIG_IGN);
    if (FILE *f = std::fopen((folder + "starts.txt").c_str(), "a")) {
        std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
        std::fclose(f);
    }
    for (;;)
        pause();
}
