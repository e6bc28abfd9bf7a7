// SPDX-License-Identifier: GPL-2.0-or-later
// Shop administration service, on the web listener under the prefix "/wss/"
// (the client's WSService is "http://127.0.0.1:7093/wss/"). Not signed:
//
//   GET /wss/InterFace-getProductCount.html?olm_id=CID&rnd=N
//        {"s":1,"count":N}; {"s":-1,"r":"用户不存在"} for an unknown customer
//   GET /wss/InterFace-checkCompanyInfo.html?olm_id=CID&rnd=N
//        {"s":1,"set":1} when the company profile is complete, "set":0 when
//        not; {"s":0,"r":"用户不存在"} for an unknown customer
//
// Canned answers: see AccountStore.h.

#include "AccountStore.h"

namespace {

using devserver::AccountStore;
using devserver::Param;

void Register(devserver::DevServer &srv)
{
    auto store = AccountStore::For(srv);
    AccountStore *s = store.get();
    store->InstallControl(srv.web);

    srv.web.Get("/wss/InterFace-getProductCount.html", [s](const httplib::Request &req, httplib::Response &res) {
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            const devserver::SvcAccount *a = s->ByCid(Param(req, "olm_id"));
            answer = a ? QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("count"), a->products}}
                       : QJsonObject{{QStringLiteral("s"), -1}, {QStringLiteral("r"), QStringLiteral("用户不存在")}};
        }
        s->Answer(req, res, answer);
    });

    srv.web.Get("/wss/InterFace-checkCompanyInfo.html", [s](const httplib::Request &req, httplib::Response &res) {
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            const devserver::SvcAccount *a = s->ByCid(Param(req, "olm_id"));
            answer = a ? QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("set"), a->companyComplete ? 1 : 0}}
                       : QJsonObject{{QStringLiteral("s"), 0}, {QStringLiteral("r"), QStringLiteral("用户不存在")}};
        }
        s->Answer(req, res, answer);
    });
}

} // namespace

QOR_DEVSERVER_MODULE(wss, Register);
