// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace devserver {

namespace {

// Keeps a development server's accounts and agents, loaded from a JSON seed file, along with
// in-memory login tickets and canned replies that tests install over HTTP. For gives each
// DevServer one shared store, made on first use. Reload rereads the seed and drops all tickets and
// canned replies. lock guards the seed data and sign key, and FCannedLock guards tickets, canned
// replies and controlled servers. Answer and AnswerText first consume a canned reply for the
// request's path if one is set. gRegistryLock guards the registry map.
std::mutex gRegistryLock;
std::map<const DevServer *, std::shared_ptr<AccountStore>> &Registry()
{
    static std::map<const DevServer *, std::shared_ptr<AccountStore>> registry;
    return registry;
}

// Each random byte becomes two hex digits, so 16 bytes give 32 digits.
QString RandomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString JsonText(const QJsonValue &v)
{
    // The seed may write ids as strings or as numbers; a number is truncated, so 20001.0 becomes
    // "20001". Any other JSON type gives an empty string.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return QString();
}

constexpr qint64 kServiceTicketSeconds = 300;

} // namespace

QString Param(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_param_value(name));
}

std::shared_ptr<AccountStore> AccountStore::For(DevServer &server)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    // operator[] inserts an empty slot on a server's first call, and the check below fills it. The
    // key is the server object's address.
    auto &slot = Registry()[&server];
    if (!slot) {
        std::string dir = server.options.dataDir;
        // Without a data directory option, the seed file comes from the source tree's data folder.
        if (dir.empty())
            dir = std::string(QOR_DEVSERVER_SOURCE_DIR) + "/data";
        slot = std::make_shared<AccountStore>(dir + "/accounts.json");
        if (slot->SignKey().isEmpty())
            server.Log("[accounts] no signKey in " + dir + "/accounts.json: every signed request will be refused");
    }
    return slot;
}

AccountStore::AccountStore(std::string seedFile) : FSeedFile(std::move(seedFile))
{
    Reload();
}

void AccountStore::Reload()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        LoadLocked();
    }
    std::lock_guard<std::mutex> guard(FCannedLock);
    FCanned.clear();
    FTgts.clear();
    FSts.clear();
}

void AccountStore::LoadLocked()
{
    // Clearing comes first, so a missing file leaves no accounts and no agents, with the cid
    // counter at 20001.
    accounts.clear();
    agents.clear();
    FNextCid = 20001;
    QFile f(QString::fromStdString(FSeedFile));
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON gives an empty object, which leaves the store with an empty sign key, no
    // agents and no accounts.
    const QJsonObject seed = QJsonDocument::fromJson(f.readAll()).object();
    FSignKey = seed.value(QLatin1String("signKey")).toString();
    for (const QJsonValue &v : seed.value(QLatin1String("agents")).toArray()) {
        const QJsonObject o = v.toObject();
        agents.push_back(SvcAgent{JsonText(o.value(QLatin1String("agentId"))), o.value(QLatin1String("company")).toString(),
                                  o.value(QLatin1String("tele")).toString(), o.value(QLatin1String("address")).toString(),
                                  o.value(QLatin1String("email")).toString(), o.value(QLatin1String("relation")).toString(),
                                  o.value(QLatin1String("mobile")).toString()});
    }
    for (const QJsonValue &v : seed.value(QLatin1String("accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        SvcAccount a;
        a.cid = JsonText(o.value(QLatin1String("cid")));
        a.userName = o.value(QLatin1String("userName")).toString();
        // The seed holds passwords as plain text; only their lowercase MD5 hex is kept.
        a.passwordMd5 = Md5Lower(o.value(QLatin1String("password")).toString());
        a.email = o.value(QLatin1String("email")).toString();
        a.realName = o.value(QLatin1String("realName")).toString();
        a.sex = o.value(QLatin1String("sex")).toInt();
        a.level = o.value(QLatin1String("level")).toInt();
        a.jifen = o.value(QLatin1String("jifen")).toInt();
        a.company = o.value(QLatin1String("company")).toString();
        a.companyComplete = o.value(QLatin1String("companyComplete")).toBool();
        a.products = o.value(QLatin1String("products")).toInt();
        a.edition = o.value(QLatin1String("edition")).toString(QStringLiteral("2"));
        // "endDays": the edition ends that many days from now (negative: ended).
        if (o.contains(QLatin1String("endDays")))
            a.endTime = QString::number(QDateTime::currentSecsSinceEpoch() +
                                        qint64(o.value(QLatin1String("endDays")).toDouble() * 86400));
        else
            a.endTime = JsonText(o.value(QLatin1String("endTime")));
        const QJsonValue money = o.value(QLatin1String("money"));
        a.hasMoney = money.isArray();
        a.total = money.toArray().at(0).toDouble();
        a.frozen = money.toArray().at(1).toDouble();
        a.agentId = JsonText(o.value(QLatin1String("agentId")));
        // The next cid is one past the largest seeded cid and never below 20001; a cid that is not
        // a number counts as 0.
        FNextCid = std::max(FNextCid, a.cid.toInt() + 1);
        accounts.push_back(a);
    }
}

QString AccountStore::Md5Lower(const QString &text)
{
    QByteArray bytes;
    for (const char32_t c : text.toUcs4())
        bytes.append(c < 128 ? char(c) : '?');
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString AccountStore::SignKey() const
{
    std::lock_guard<std::mutex> guard(lock);
    return FSignKey;
}

bool AccountStore::SignatureOk(const QString &md5key, const QString &checkKey) const
{
    const QString key = SignKey();
    // md5key must equal the MD5 of the sign key followed by checkKey, compared without regard to
    // case. With an empty sign key, every request fails.
    return !key.isEmpty() && md5key.compare(Md5Lower(key + checkKey), Qt::CaseInsensitive) == 0;
}

SvcAccount *AccountStore::ByName(const QString &userName)
{
    for (SvcAccount &a : accounts)
        if (a.userName.compare(userName, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

SvcAccount *AccountStore::ByCid(const QString &cid)
{
    for (SvcAccount &a : accounts)
        if (!cid.isEmpty() && a.cid == cid)
            return &a;
    return nullptr;
}

const SvcAgent *AccountStore::Agent(const QString &agentId) const
{
    for (const SvcAgent &a : agents)
        if (!agentId.isEmpty() && a.agentId == agentId)
            return &a;
    return nullptr;
}

QString AccountStore::NextCid()
{
    // Hands out the counter's value, then increments it: 20001, then 20002, after an empty seed.
    return QString::number(FNextCid++);
}

QString AccountStore::NewTicketGrantingTicket(const QString &userName)
{
    std::lock_guard<std::mutex> guard(FCannedLock);
    // The leading number is the count of tickets held plus one, so it can recur after DestroyTgt;
    // 32 random hex digits follow it.
    const QString tgt = QStringLiteral("TGT-%1-%2").arg(FTgts.size() + 1).arg(RandomHex(16));
    FTgts[tgt] = Tgt{userName};
    return tgt;
}

std::optional<QString> AccountStore::TgtUser(const QString &tgt)
{
    std::lock_guard<std::mutex> guard(FCannedLock);
    auto it = FTgts.find(tgt);
    if (it == FTgts.end())
        return std::nullopt;
    return it->second.userName;
}

void AccountStore::DestroyTgt(const QString &tgt)
{
    std::lock_guard<std::mutex> guard(FCannedLock);
    FTgts.erase(tgt);
}

QString AccountStore::NewServiceTicket(const QString &tgt, const QString &service)
{
    std::lock_guard<std::mutex> guard(FCannedLock);
    auto it = FTgts.find(tgt);
    if (it == FTgts.end())
        return QString();
    const QString st = QStringLiteral("ST-%1-%2").arg(FSts.size() + 1).arg(RandomHex(12));
    // A service ticket records the service it was asked for, the TGT's user and an expiry 300
    // seconds ahead.
    FSts[st] = St{service, it->second.userName, QDateTime::currentSecsSinceEpoch() + kServiceTicketSeconds};
    return st;
}

std::optional<QString> AccountStore::ValidateServiceTicket(const QString &service, const QString &ticket)
{
    std::lock_guard<std::mutex> guard(FCannedLock);
    auto it = FSts.find(ticket);
    if (it == FSts.end())
        return std::nullopt;
    const St st = it->second;
    FSts.erase(it); // single use, whatever the outcome
    // The service must match exactly, and expiry is inclusive: a ticket made at t=1000 still
    // validates at t=1300 but not at t=1301.
    if (st.service != service || st.expires < QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    return st.userName;
}

std::optional<AccountStore::Canned> AccountStore::TakeCanned(const std::string &path)
{
    std::lock_guard<std::mutex> guard(FCannedLock);
    auto it = FCanned.find(path);
    if (it == FCanned.end())
        return std::nullopt;
    Canned c = it->second;
    // A count of 0 or less keeps the reply for every request. A positive count goes down by one
    // per use and removes the entry at zero, so count 2 answers two requests.
    if (it->second.count > 0 && --it->second.count == 0)
        FCanned.erase(it);
    return c;
}

void AccountStore::InstallControl(httplib::Server &server)
{
    {
        std::lock_guard<std::mutex> guard(FCannedLock);
        // The routes are added once per httplib server; a second call for the same server returns
        // early.
        if (!FControlled.insert(&server).second)
            return;
    }
    server.Post("/_svc/answer", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string path = req.get_param_value("path");
        if (path.empty()) {
            res.status = 400;
            res.set_content("path missing\n", "text/plain");
            return;
        }
        Canned c;
        if (req.has_param("status"))
            c.status = std::atoi(req.get_param_value("status").c_str());
        if (req.has_param("body"))
            c.body = req.get_param_value("body");
        if (req.has_param("count"))
            c.count = std::atoll(req.get_param_value("count").c_str());
        {
            std::lock_guard<std::mutex> guard(FCannedLock);
            // A new reply for a path replaces the earlier one.
            FCanned[path] = c;
        }
        res.set_content("ok\n", "text/plain");
    });
    server.Post("/_svc/reset", [this](const httplib::Request &, httplib::Response &res) {
        Reload();
        res.set_content("ok\n", "text/plain");
    });
}

void AccountStore::AnswerText(const httplib::Request &req, httplib::Response &res, const std::string &text,
                              const char *type, int status)
{
    // A canned reply sets the status. With a body, it also replaces the content, always as JSON;
    // without one, the handler's own text goes out under the canned status.
    if (const auto canned = TakeCanned(req.path)) {
        res.status = canned->status;
        if (canned->body) {
            res.set_content(*canned->body, "application/json; charset=utf-8");
            return;
        }
    } else {
        res.status = status;
    }
    res.set_content(text, type);
}

void AccountStore::Answer(const httplib::Request &req, httplib::Response &res, const QJsonObject &json, int status)
{
    AnswerText(req, res, QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(),
               "application/json; charset=utf-8", status);
}

} // namespace devserver
