// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The time limits of every HTTP request the programs make, in one place.
//
// Every request gets the connect limit and the stall limit: a transfer that
// moves no byte, in either direction, for StallTimeoutMs ends as a failure.
// API calls (small requests with small answers) also get an overall limit;
// file downloads and uploads have none, however long they take, as long as
// bytes keep moving.

struct TNetLimits {
    int connectMs;  // setting up the connection (name look-up, TCP, TLS)
    int stallMs;    // longest time without a byte moving
    int apiTotalMs; // whole API call, from sending to the last byte of the answer
};

namespace NetLimits {

inline constexpr int ConnectTimeoutMs = 15000;
inline constexpr int StallTimeoutMs = 30000;
inline constexpr int ApiTotalTimeoutMs = 60000;

inline constexpr TNetLimits Defaults{ConnectTimeoutMs, StallTimeoutMs, ApiTotalTimeoutMs};

// The limits requests start with now (any thread).
TNetLimits Current();

// Tests only: other limits for the requests started from now on, in the
// whole process, so that a test against a silent server stays short.
void SetForTests(const TNetLimits &limits);
// Back to Defaults.
void ResetForTests();

} // namespace NetLimits
