// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tours' part of the client's command line, for a client built with them:
//   --screenshot FILE [--screenshot-accounts A,B,...] [--screenshot-scan]
//       the picture tour (TScreenshotTour): Start, or with --screenshot-scan the
//       security tab's scan (StartScan), signing in with the accounts listed;
//   --measure-pages, --measure-cycle MS, --measure-pause SECONDS,
//   --measure-for SECONDS, --measure-phases N
//       the memory benchmark's tour (TMeasureTour): every page opened once, then
//       after the pause pages opened and reloaded every MS for SECONDS (else until
//       the end), N times with the pause between;
//   --worker-period MS
//       the profile refresh and the notice poller every MS instead of 30 s;
//   --report-painted
//       "shown" on standard output at the window's first paint, "painted" once
//       the welcome page with its notice browser's page shows (start-up benchmark);
//   --report-first-page
//       the check page's button clicked at the window's first paint, "page" on
//       standard output once that page has been painted (start-up benchmark).
// Without any tour option, QOR_SCREENSHOT_AFTER_RESTART=FILE (passed on by the
// run command's companion to the client it starts again after an update, which
// gets no arguments) makes the client save that one picture once its first
// update check has ended, and end.

#include "client/shell/Startup.h"

namespace ClientTours {

Startup::TClientExtras Extras();

} // namespace ClientTours
