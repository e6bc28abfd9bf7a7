// SPDX-License-Identifier: GPL-2.0-or-later
// The client's entry.
#include "Startup.h"

#include "common/ProgramInfo.h"

int main(int argc, char *argv[])
{
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(
            argc, argv, QStringLiteral("qortessaro"),
            QStringLiteral("usage: qortessaro [kavo:LINK]\n"
                           "Starts the QorTessaro client. A web link of the kavo: scheme is handed to\n"
                           "the client, to the one already running when there is one.\n"));
        rc >= 0)
        return rc;
    return Startup::RunClient(argc, argv);
}
