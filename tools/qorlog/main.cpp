// SPDX-License-Identifier: GPL-2.0-or-later
// Prints event-log files (.LOG1) unscrambled, one line per record.
#include "common/Log.h"
#include "common/ProgramInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(argc, argv, QStringLiteral("qorlog"),
                                                        QStringLiteral("usage: qorlog FILE.LOG1 [FILE.LOG1 ...]"));
        rc >= 0)
        return rc;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty()) {
        err << "usage: qorlog FILE.LOG1 [FILE.LOG1 ...]\n";
        return 2;
    }
    // An unreadable file sets the status to 1 but does not stop the loop, so the remaining files
    // are still printed.
    int rc = 0;
    for (const QString &path : args) {
        if (!QFileInfo(path).isReadable()) {
            err << "qorlog: cannot read " << path << '\n';
            rc = 1;
            continue;
        }
        // EventLog::ReadFile returns the records already unscrambled as text lines. Each line is
        // written with a line feed, and the stream is flushed when out goes out of scope at
        // return.
        for (const QString &line : EventLog::ReadFile(path))
            out << line << '\n';
    }
    return rc;
}
