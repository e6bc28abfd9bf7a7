// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The accounts, agents and single sign-on tickets shared by the account API,
// the back-office API, the recharge page, the shop administration service and
// the single sign-on service. Seeded from <dataDir>/accounts.json; changes
// (registrations, password changes, agent bindings, recharges) stay in memory.
//
// The seed file also holds "signKey": the 29-character text that signs the
// account and back-office requests (md5key = MD5 of signKey + checkKey).
//
// Canned answers (tests and demonstrations), on every listener of these roles:
//   POST /_svc/answer   fields: path=P (exact), [status=S, default 200],
//                       [body=B, default: the answer the role would give],
//                       [count=N, default 1]. The next N requests to P get
//                       status S and body B (JSON type) instead of the normal
//                       answer (which is still computed, so the request has
//                       its usual effects when no body is given).
//   POST /_svc/reset    forgets the canned answers and reloads the seed.

#include "DevServer.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace devserver {

struct SvcAgent {
    QString agentId, company, tele, address, email, relation, mobile;
};

struct SvcAccount {
    QString cid, userName, passwordMd5, email, realName;
    int sex = 0, level = 0, jifen = 0;
    QString company;
    bool companyComplete = false;
    int products = 0;
    QString edition;   // projectState "1".."4"
    QString endTime;   // seconds since 1970, as text
    bool hasMoney = true;
    double total = 0, frozen = 0;
    QString agentId;
};

class AccountStore {
public:
    // The store of a server (created, and seeded, on first use).
    static std::shared_ptr<AccountStore> For(DevServer &server);

    explicit AccountStore(std::string seedFile);
    void Reload();

    // MD5 as the client computes it: characters above code 127 hashed as "?".
    static QString Md5Lower(const QString &text);
    // md5key == MD5(signKey + checkKey)
    bool SignatureOk(const QString &md5key, const QString &checkKey) const;
    QString SignKey() const;

    // Guards the accounts and agents and their contents; callers of ByName,
    // ByCid, Agent and NextCid hold it. The other members lock for themselves.
    mutable std::mutex lock;
    std::vector<SvcAccount> accounts;
    std::vector<SvcAgent> agents;
    SvcAccount *ByName(const QString &userName);
    SvcAccount *ByCid(const QString &cid);
    const SvcAgent *Agent(const QString &agentId) const;
    QString NextCid();

    // Single sign-on.
    QString NewTicketGrantingTicket(const QString &userName);
    std::optional<QString> TgtUser(const QString &tgt);
    void DestroyTgt(const QString &tgt);
    QString NewServiceTicket(const QString &tgt, const QString &service);
    // Consumes the ticket; the account name when it was valid for the service.
    std::optional<QString> ValidateServiceTicket(const QString &service, const QString &ticket);

    // Canned answers.
    struct Canned {
        int status = 200;
        std::optional<std::string> body;
        long long count = 1;
    };
    std::optional<Canned> TakeCanned(const std::string &path);

    // Registers the canned-answer control routes on a listener.
    void InstallControl(httplib::Server &server);
    // Sends the answer: a canned one for the path if any, else status and body given.
    void Answer(const httplib::Request &req, httplib::Response &res, const QJsonObject &json, int status = 200);
    void AnswerText(const httplib::Request &req, httplib::Response &res, const std::string &text,
                    const char *type, int status = 200);

private:
    void LoadLocked();

    std::string FSeedFile;
    QString FSignKey;
    int FNextCid = 20001;
    struct Tgt {
        QString userName;
    };
    struct St {
        QString service, userName;
        qint64 expires;
    };
    std::map<QString, Tgt> FTgts;
    std::map<QString, St> FSts;
    std::map<std::string, Canned> FCanned;
    std::mutex FCannedLock; // tickets and canned answers
    std::set<const httplib::Server *> FControlled;
};

// Reads the query fields of a request as text (UTF-8).
QString Param(const httplib::Request &req, const char *name);

} // namespace devserver
