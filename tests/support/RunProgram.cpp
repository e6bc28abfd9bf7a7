// SPDX-License-Identifier: GPL-2.0-or-later
#include "RunProgram.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

int RunProgram(const QString &program, const QStringList &args, const QByteArray &input, QByteArray &out)
{
    // store owns the encoded bytes and argv holds pointers into them, so store must not change
    // after argv is filled and must outlive the spawn.
    QList<QByteArray> store{QFile::encodeName(program)};
    for (const QString &a : args)
        store << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], outp[2];
    // O_CLOEXEC keeps all pipe ends out of the child except the two copies dup2 places on its
    // stdin and stdout, which lose the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(outp, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outp[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that its own read sees end-of-file once the child's
    // stdout closes.
    close(in[0]);
    close(outp[1]);
    if (rc == 0 && !input.isEmpty())
        (void)!write(in[1], input.constData(), size_t(input.size()));
    // in[1] is closed even when nothing was written, so the child sees end-of-input at once.
    close(in[1]);
    char buf[4096];
    ssize_t n = 0;
    // After a failed spawn the loop is skipped and no child is waited for; otherwise output is
    // collected until the child's stdout closes.
    while (rc == 0 && (n = read(outp[0], buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    close(outp[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
