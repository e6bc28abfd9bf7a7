// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Percent-encoding of request parameters as the service's portal expects it.

#include <QString>

// Every character whose code is 32 or less or above 128, and every one of
// * < > # % " { } | \ ^ [ ] `, is written as "%" and two upper-case hex digits
// per byte of its UTF-8 form (a surrogate pair is one character); all other
// characters, "&", "=", "+", "?" and "/" included, are copied unchanged.
QString ParamsEncode(const QString &value);
