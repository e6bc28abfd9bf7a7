// SPDX-License-Identifier: GPL-2.0-or-later
// qor-setversion FILE VERSION: rewrites the version record of an executable or library
// built by this project, in place.

#include "platform/VersionRecord.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qor-setversion FILE VERSION\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString version = QString::fromLocal8Bit(argv[2]);
    QString error;
    if (!qor::platform::WriteVersionRecord(file, version, &error)) {
        std::fprintf(stderr, "qor-setversion: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
