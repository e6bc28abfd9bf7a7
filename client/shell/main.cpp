// SPDX-License-Identifier: GPL-2.0-or-later
// The client's entry.
#include "Startup.h"

#ifdef QOR_WITH_TOURS
#include "client/tours/ClientTours.h"
#endif

// Runs the client's start-up, adding the tours' command-line hooks only when built with
// QOR_WITH_TOURS, and returns its exit code.
int main(int argc, char *argv[])
{
    Startup::TClientExtras extras;
#ifdef QOR_WITH_TOURS
    extras = ClientTours::Extras();
#endif
    return Startup::RunClient(argc, argv, extras);
}
