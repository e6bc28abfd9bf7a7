// SPDX-License-Identifier: GPL-2.0-or-later
// The single sign-on answers: the ticket-granting-ticket answer (a page whose
// form action ends in the ticket) and the service-ticket answer. The ticket
// taken from the first never changes the address of the second beyond its one
// path segment, and the service ticket is the body of a successful answer.
// Input: the answers (ServedAnswers.h): the ticket-granting-ticket answer
// first, then those of the service-ticket attempts.

#include "ServedAnswers.h"

#include "client/config/KXConfig.h"
#include "client/config/UserInfo.h"

#include <QUrl>

namespace {

TConfig *Config()
{
    static TConfig *config = new TConfig(fuzz::WorkDir() + QStringLiteral("/KX.ini"));
    return config;
}

const QString kCenter = QStringLiteral("https://sso.qortessaro.example/v1/tickets");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TUserInfo record;
    static fuzz::TServedInterface api(Config(), &record);
    const QByteArray input = fuzz::Bytes(data, size);

    // The expression on its own, over the whole input as one answer.
    QString action;
    const QString ticket = TKXInterface::ExtractTicket(QString::fromUtf8(input), &action);
    FUZZ_CHECK(!ticket.contains(QLatin1Char('/')) && !ticket.contains(QLatin1Char('"')) &&
                   !ticket.contains(QLatin1Char('\n')),
               ticket);
    if (!ticket.isEmpty() || !action.isEmpty())
        FUZZ_CHECK(action.endsWith(QLatin1Char('/') + ticket) && !action.contains(QLatin1Char('\n')),
                   action + QStringLiteral(" / ") + ticket);

    // The whole exchange.
    const std::vector<THttpResult> answers = fuzz::SplitAnswers(input);
    api.Serve(answers);
    const QString service = QStringLiteral("https://shop.qortessaro.example");
    const QString st = api.GetTicket(kCenter, QStringLiteral("user"), QStringLiteral("pwd"), service, false);
    const auto &served = api.ServedRequests();
    QString detail = QStringLiteral("-> \"") + st + QStringLiteral("\"\n");
    for (const fuzz::Served &s : served)
        detail += s.address + QStringLiteral(" : ") + QString::number(s.result.status) + QLatin1Char('\n');

    FUZZ_CHECK(!served.empty() && served.front().address == kCenter, detail);
    // At most four service-ticket attempts.
    FUZZ_CHECK(served.size() <= 5, detail);
    QString tgt;
    if (!answers.empty() && answers.front().ok)
        tgt = TKXInterface::ExtractTicket(QString::fromUtf8(answers.front().body), nullptr);
    for (size_t i = 1; i < served.size(); ++i) {
        const QString &address = served[i].address;
        FUZZ_CHECK(address.startsWith(kCenter + QLatin1Char('/')), detail);
        const QString segment = address.mid(kCenter.size() + 1);
        // One path segment, percent-encoded: nothing of the ticket can add a
        // folder, a query or a fragment, or break the address.
        for (const QChar ch : segment)
            FUZZ_CHECK(ch.isLetterOrNumber() || QStringLiteral("-._~%").contains(ch), detail);
        FUZZ_CHECK(QUrl::fromPercentEncoding(segment.toLatin1()) == tgt, detail);
        const QUrl url(address, QUrl::StrictMode);
        FUZZ_CHECK(url.isValid() && url.host() == QStringLiteral("sso.qortessaro.example") &&
                       !url.hasQuery() && !url.hasFragment(),
                   detail);
    }
    // The service ticket: the body of the first answer with status 200.
    QString expected;
    for (size_t i = 1; i < served.size(); ++i)
        if (served[i].result.ok && served[i].result.status == 200) {
            expected = QString::fromUtf8(served[i].result.body);
            break;
        }
    FUZZ_CHECK(st == expected, detail);
    if (!tgt.isEmpty())
        FUZZ_CHECK(api.LogoutUrl().endsWith(QLatin1Char('/') + tgt), detail + api.LogoutUrl());
    return 0;
}
