// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service client with its transport replaced by answers taken from the
// fuzzer's input. Input: records separated by the byte 0x1E; the first byte of
// a record chooses how the request ends, the rest is the body:
//   '0' transport error, '4' status 404, '5' status 500, '3' status 302 (no
//   error, not 200), anything else status 200 with that byte kept in the body.
// Requests after the last record end with a transport error. Pauses are skipped.

#include "FuzzSupport.h"
#include "client/service/UKXInterface.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <vector>

namespace fuzz {

struct Served {
    THttpResult result;
    QString address;
};

inline std::vector<THttpResult> SplitAnswers(const QByteArray &input)
{
    std::vector<THttpResult> out;
    if (input.isEmpty())
        return out;
    for (const QByteArray &record : input.split('\x1e')) {
        THttpResult r;
        const char kind = record.isEmpty() ? '2' : record.at(0);
        const QByteArray body = record.isEmpty() ? QByteArray() : record.mid(1);
        switch (kind) {
        case '0':
            r.ok = false;
            r.error = QStringLiteral("connection refused");
            break;
        case '4':
        case '5':
            r.ok = false;
            r.status = kind == '4' ? 404 : 500;
            r.body = body;
            break;
        case '3':
            r.ok = true;
            r.status = 302;
            r.body = body;
            break;
        default:
            r.ok = true;
            r.status = 200;
            r.body = record;
            break;
        }
        out.push_back(r);
    }
    return out;
}

class TServedInterface : public TKXInterface {
public:
    TServedInterface(TConfig *config, TUserInfo *record) : TKXInterface(QString(), config, record) {}

    void Serve(std::vector<THttpResult> answers)
    {
        FAnswers = std::move(answers);
        FNext = 0;
        FServed.clear();
    }
    // Every request made, with the answer it got.
    const std::vector<Served> &ServedRequests() const { return FServed; }

    // The JSON objects among the bodies served.
    std::vector<QJsonObject> ServedObjects() const
    {
        std::vector<QJsonObject> out;
        for (const Served &s : FServed) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(s.result.body, &error);
            if (error.error == QJsonParseError::NoError && doc.isObject())
                out.push_back(doc.object());
        }
        return out;
    }

protected:
    THttpResult HttpGet(const QString &address) override { return Next(address); }
    THttpResult HttpPostForm(TCurlHttp &, const QString &address, const QList<QPair<QString, QString>> &) override
    {
        return Next(address);
    }
    void Pause(int) override {}

private:
    THttpResult Next(const QString &address)
    {
        THttpResult r;
        if (FNext < FAnswers.size())
            r = FAnswers[FNext++];
        else
            r.error = QStringLiteral("no more answers");
        FServed.push_back({r, address});
        return r;
    }

    std::vector<THttpResult> FAnswers;
    size_t FNext = 0;
    std::vector<Served> FServed;
};

} // namespace fuzz
