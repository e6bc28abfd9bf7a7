// SPDX-License-Identifier: GPL-2.0-or-later
// Back-office API, on the back-office listener (port 7090; the client's
// OlmDomain is "http://127.0.0.1:7090/"):
//
//   GET /api/customer/user/gettime?rnd=N    the server time: seconds since 1970, as text
//   GET /api/agent/user/agentCustomer/check?agentId&projectType=5&md5key&checkKey
//        s=1, r={"company","tele","address"}; s=0 "服务商不存在"
//   GET /api/agent/user/agentCustomer/add?agentId&projectType=5&md5key&checkKey&customerId
//        binds the agent to the customer (in memory): s=1 with the agent as
//        above; s=0 with "服务商不存在", "用户不存在" or "已绑定服务商"
//
// A wrong md5key is answered with s=-1 and "签名错误". Canned answers: see
// AccountStore.h.

#include "AccountStore.h"

#include <QDateTime>

namespace {

using devserver::AccountStore;
using devserver::Param;

QJsonObject Fail(int s, const QString &message)
{
    return QJsonObject{{QStringLiteral("s"), s}, {QStringLiteral("r"), message}};
}

QJsonObject AgentAnswer(const devserver::SvcAgent &agent)
{
    return QJsonObject{{QStringLiteral("s"), 1},
                       {QStringLiteral("r"), QJsonObject{{QStringLiteral("agentId"), agent.agentId},
                                                         {QStringLiteral("company"), agent.company},
                                                         {QStringLiteral("tele"), agent.tele},
                                                         {QStringLiteral("address"), agent.address}}}};
}

void Register(devserver::DevServer &srv)
{
    auto store = AccountStore::For(srv);
    AccountStore *s = store.get();
    httplib::Server &api = srv.backoffice;
    store->InstallControl(api);

    api.Get("/api/customer/user/gettime", [s](const httplib::Request &req, httplib::Response &res) {
        s->AnswerText(req, res, std::to_string(QDateTime::currentSecsSinceEpoch()), "text/plain");
    });

    api.Get("/api/agent/user/agentCustomer/check", [s](const httplib::Request &req, httplib::Response &res) {
        if (!s->SignatureOk(Param(req, "md5key"), Param(req, "checkKey"))) {
            s->Answer(req, res, Fail(-1, QStringLiteral("签名错误")));
            return;
        }
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            const devserver::SvcAgent *agent = s->Agent(Param(req, "agentId"));
            answer = agent ? AgentAnswer(*agent) : Fail(0, QStringLiteral("服务商不存在"));
        }
        s->Answer(req, res, answer);
    });

    api.Get("/api/agent/user/agentCustomer/add", [s](const httplib::Request &req, httplib::Response &res) {
        if (!s->SignatureOk(Param(req, "md5key"), Param(req, "checkKey"))) {
            s->Answer(req, res, Fail(-1, QStringLiteral("签名错误")));
            return;
        }
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            const devserver::SvcAgent *agent = s->Agent(Param(req, "agentId"));
            devserver::SvcAccount *account = s->ByCid(Param(req, "customerId"));
            if (!agent)
                answer = Fail(0, QStringLiteral("服务商不存在"));
            else if (!account)
                answer = Fail(0, QStringLiteral("用户不存在"));
            else if (!account->agentId.isEmpty())
                answer = Fail(0, QStringLiteral("已绑定服务商"));
            else {
                account->agentId = agent->agentId;
                answer = AgentAnswer(*agent);
            }
        }
        s->Answer(req, res, answer);
    });
}

} // namespace

QOR_DEVSERVER_MODULE(backoffice, Register);
