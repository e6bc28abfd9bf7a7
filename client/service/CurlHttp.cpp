// SPDX-License-Identifier: GPL-2.0-or-later
#include "CurlHttp.h"

QString HttpGetText(const QString &AUrl)
{
    // An exception from building the client or sending the request ends as an empty text, like a
    // failed request.
    try {
        TCurlHttp http(true, TCurlHttp::Kind::Api);
        const THttpResult r = http.Get(AUrl);
        return r.ok ? QString::fromUtf8(r.body) : QString();
    } catch (const std::exception &) {
        return QString();
    }
}
