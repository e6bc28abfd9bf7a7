// SPDX-License-Identifier: GPL-2.0-or-later
// The answers of the account and back-office services to every operation of
// the service client, over any number of attempts: no crash, a result text
// that is one of the client's own or the message the service sent, success
// only when the service said so, and a bounded number of requests.
// Input: one byte that chooses the operation, then the answers (ServedAnswers.h).

#include "ServedAnswers.h"

#include "client/config/KXConfig.h"
#include "client/config/UserInfo.h"

#include <QJsonArray>

#include <cmath>
#include <functional>

namespace {

TConfig *Config()
{
    static TConfig *config = new TConfig(fuzz::WorkDir() + QStringLiteral("/KX.ini"));
    return config;
}

// A result text matches a value the service sent when it is that value's text.
bool Matches(const QString &result, const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return result == v.toString();
    case QJsonValue::Bool:
        return result == (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QJsonValue::Double: {
        bool ok = false;
        const double d = result.toDouble(&ok);
        return ok && (d == v.toDouble() || std::fabs(d - v.toDouble()) <= 1e-9 * std::fabs(v.toDouble()));
    }
    case QJsonValue::Object:
    case QJsonValue::Array: {
        const QJsonDocument doc = QJsonDocument::fromJson(result.toUtf8());
        return v.isObject() ? doc.isObject() && doc.object() == v.toObject()
                            : doc.isArray() && doc.array() == v.toArray();
    }
    default:
        return result.isEmpty();
    }
}

// The status field as a number, in any form the service may send it.
bool StatusIs(const QJsonObject &o, const std::function<bool(qint64)> &test)
{
    const QJsonValue s = o.value(QLatin1String("s"));
    qint64 n = 0;
    if (s.isDouble() && std::isfinite(s.toDouble()) && std::fabs(s.toDouble()) < 9.2e18)
        n = qint64(s.toDouble());
    else if (s.isString())
        n = s.toString().trimmed().toLongLong();
    else if (s.isBool())
        n = s.toBool() ? 1 : 0;
    return test(n);
}

struct Check {
    fuzz::TServedInterface &api;
    QString result;
    QString op;
    bool ok = false;

    // An operation's outcome: its flag, and its text (a success reads as the
    // success text; a refusal may read as anything the service sent).
    void Take(const TServiceResult &outcome)
    {
        result = outcome.message;
        ok = outcome.ok;
        FUZZ_CHECK(!ok || result == KXResult::Success, QStringLiteral("success with another text: ") + Detail());
    }

    QString Detail() const
    {
        QString d = op + QStringLiteral(" -> \"") + result + QStringLiteral("\"\n");
        for (const fuzz::Served &s : api.ServedRequests())
            d += s.address + QStringLiteral(" : ") + QString::number(s.result.status) + QLatin1Char(' ') +
                QString::fromUtf8(s.result.body.left(200)) + QLatin1Char('\n');
        return d;
    }

    // The result is a text of the client or a message field of an answer.
    void TextIsKnown(const QStringList &own, const QStringList &fields) const
    {
        if (own.contains(result))
            return;
        for (const QJsonObject &o : api.ServedObjects())
            for (const QString &f : fields)
                if (Matches(result, o.value(f))) // an answer without the field: empty
                    return;
        FUZZ_CHECK(false, QStringLiteral("unknown result text: ") + Detail());
    }

    // Success needs an answer whose status passes test.
    void SuccessOnlyIf(const std::function<bool(qint64)> &test) const
    {
        if (!ok)
            return;
        for (const QJsonObject &o : api.ServedObjects())
            if (StatusIs(o, test))
                return;
        FUZZ_CHECK(false, QStringLiteral("success without the service's consent: ") + Detail());
    }
};

bool One(qint64 s)
{
    return s == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static TUserInfo record;
    static fuzz::TServedInterface api(Config(), &record);
    const int op = data[0] % 14;
    api.Serve(fuzz::SplitAnswers(fuzz::Bytes(data + 1, size - 1)));

    const QString cid = QStringLiteral("10086");
    const QStringList own = {KXResult::Success, KXResult::OtherError, KXResult::ServerError, KXResult::Failed};
    const QStringList ownOrNone = own + QStringList{QString()};
    const QStringList r = {QStringLiteral("r")};
    TUserInfo info;
    Check c{api, QString(), QString::number(op)};
    // Requests: up to three attempts, each after asking the server time (up
    // to three requests itself).
    size_t maxRequests = 12;

    switch (op) {
    case 0: {
        QString id, current, token;
        c.Take(api.Login(QStringLiteral("user"), QStringLiteral("pwd"), id, current, token, false));
        c.TextIsKnown(own, r);
        c.SuccessOnlyIf(One);
        break;
    }
    case 1: {
        QString newCid;
        c.Take(api.Reg(QStringLiteral("user"), QStringLiteral("pwd"), QStringLiteral("a@b.c"),
                           QStringLiteral("7"), newCid));
        c.TextIsKnown(own, r);
        c.SuccessOnlyIf(One);
        break;
    }
    case 2:
    case 3: {
        QString company, tel, address;
        c.Take(op == 2 ? api.CheckAgent(QStringLiteral("7"), company, tel, address)
                           : api.BindAgent(QStringLiteral("7"), cid, company, tel, address));
        c.TextIsKnown(ownOrNone, r);
        c.SuccessOnlyIf(One);
        break;
    }
    case 4:
        c.Take(api.GetUserInfo(cid, info));
        c.TextIsKnown(ownOrNone, r);
        c.SuccessOnlyIf(One);
        break;
    case 5:
        c.Take(api.ChangePwd(cid, QStringLiteral("old"), QStringLiteral("new")));
        c.TextIsKnown(own, r);
        c.SuccessOnlyIf(One);
        break;
    case 6: {
        const bool ok = api.GetProjectState(cid, info);
        c.ok = ok;
        c.result = ok ? KXResult::Success : QString();
        c.SuccessOnlyIf(One);
        break;
    }
    case 7:
        c.Take(api.GetMoney(cid, info));
        maxRequests = 6; // one server time, three attempts
        c.TextIsKnown(own, {QStringLiteral("m")});
        c.SuccessOnlyIf([](qint64 s) { return s >= 0; });
        if (c.ok)
            FUZZ_CHECK(std::isfinite(info.Money()) && std::isfinite(info.FreezeMoney()),
                       QStringLiteral("balance %1, frozen %2\n").arg(info.Money()).arg(info.FreezeMoney()) +
                           c.Detail());
        break;
    case 8:
        c.Take(api.GetCompanyInfo(cid, info));
        c.TextIsKnown(ownOrNone, r);
        c.SuccessOnlyIf(One);
        break;
    case 9:
        c.Take(api.GetProductCount(cid, info));
        maxRequests = 3;
        c.TextIsKnown(own, r);
        c.SuccessOnlyIf([](qint64 s) { return s >= 0; });
        break;
    case 10: {
        const bool finished = api.IsCompanyInfoFinish(cid);
        c.ok = finished;
        c.result = finished ? KXResult::Success : QString();
        maxRequests = 3;
        c.SuccessOnlyIf(One);
        break;
    }
    case 11: {
        bool valid = true;
        c.Take(api.GetUserNameValid(QStringLiteral("user"), valid));
        c.TextIsKnown(own, r);
        c.SuccessOnlyIf([](qint64 s) { return s > 0; });
        FUZZ_CHECK(valid == c.ok, c.Detail());
        break;
    }
    case 12:
        c.Take(api.GetAllInfo(cid, info));
        c.TextIsKnown(ownOrNone, r);
        c.SuccessOnlyIf(One);
        if (c.ok)
            FUZZ_CHECK(std::isfinite(info.Money()) && std::isfinite(info.FreezeMoney()),
                       QStringLiteral("balance %1, frozen %2\n").arg(info.Money()).arg(info.FreezeMoney()) +
                           c.Detail());
        break;
    case 13: {
        c.result = api.GetServerTime();
        maxRequests = 3;
        bool number = false;
        const int t = c.result.toInt(&number);
        FUZZ_CHECK(c.result.isEmpty() || (number && t > 0), c.Detail());
        if (!c.result.isEmpty())
            FUZZ_CHECK(record.ServerTime() == c.result, c.Detail());
        break;
    }
    }
    FUZZ_CHECK(api.ServedRequests().size() <= maxRequests, QStringLiteral("too many requests\n") + c.Detail());
    return 0;
}
