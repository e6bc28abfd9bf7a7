// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service layer's plain HTTP requests, over the programs' HTTP client
// (HttpClient.h, which this header brings in) with its time limits.

#include "common/HttpClient.h"

#include <QString>

// The body of a GET of AUrl (redirections followed), decoded as UTF-8; empty
// when the request failed, timed out or was answered with an error status.
// Has the limits of an API call (NetLimits). Blocks the calling thread.
QString HttpGetText(const QString &AUrl);
