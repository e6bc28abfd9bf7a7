// SPDX-License-Identifier: GPL-2.0-or-later
// The client's entry.
#include "Startup.h"

int main(int argc, char *argv[])
{
    return Startup::RunClient(argc, argv);
}
