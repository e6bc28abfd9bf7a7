// SPDX-License-Identifier: GPL-2.0-or-later
// The engine service program.
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return 0;
}
