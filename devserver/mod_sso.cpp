// SPDX-License-Identifier: GPL-2.0-or-later
// Single sign-on service, on the web listener under the prefix "/sso/" (the
// client's CenterTicketService is "http://127.0.0.1:7093/sso/v1/tickets"):
//
//   POST /sso/v1/tickets            form: username, password (the MD5 the
//        account API expects). 201 Created with Location and an HTML form
//        whose action is the new ticket-granting ticket's address;
//        401 for refused credentials.
//   POST /sso/v1/tickets/<TGT>      form: service. 200 with a service ticket
//        (text/plain) for that service; 404 for an unknown ticket-granting ticket.
//   DELETE /sso/v1/tickets/<TGT>    ends the ticket-granting ticket.
//   GET  /sso/serviceValidate?service=S&ticket=T
//        for the web applications: 200 with the account name when T was
//        issued for exactly S; 404 "INVALID_TICKET" otherwise. Service tickets
//        are single-use and last 5 minutes.
//
// Other roles on the web listener use their own prefixes: the client's test
// defaults are /tool/, /tg/, /shop/, /bb/, /fw/, /user/, /notice/ and /wss/.

#include "AccountStore.h"
#include "Sso.h"

namespace devserver {

std::optional<std::string> ValidateServiceTicket(DevServer &server, const std::string &service,
                                                 const std::string &ticket)
{
    const auto name = AccountStore::For(server)->ValidateServiceTicket(QString::fromStdString(service),
                                                                       QString::fromStdString(ticket));
    if (!name)
        return std::nullopt;
    return name->toStdString();
}

} // namespace devserver

namespace {

using devserver::AccountStore;
using devserver::Param;

void Register(devserver::DevServer &srv)
{
    auto store = AccountStore::For(srv);
    AccountStore *s = store.get();
    devserver::DevServer *server = &srv;
    store->InstallControl(srv.web);

    srv.web.Post("/sso/v1/tickets", [s, server](const httplib::Request &req, httplib::Response &res) {
        QString user;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            const devserver::SvcAccount *a = s->ByName(Param(req, "username"));
            if (a && Param(req, "password").compare(a->passwordMd5, Qt::CaseInsensitive) == 0)
                user = a->userName;
        }
        if (user.isEmpty()) {
            s->AnswerText(req, res, "error.authentication.credentials.bad", "text/plain", 401);
            return;
        }
        const QString tgt = s->NewTicketGrantingTicket(user);
        const std::string location = server->WebBase() + "/sso/v1/tickets/" + tgt.toStdString();
        res.set_header("Location", location);
        const std::string html =
            "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"><html><head><title>201 Created</title></head>"
            "<body><h1>TGT Created</h1><form action=\"" + location +
            "\" method=\"POST\">Service:<input type=\"text\" name=\"service\" value=\"\"><br>"
            "<input type=\"submit\" value=\"Submit\"></form></body></html>";
        s->AnswerText(req, res, html, "text/html;charset=UTF-8", 201);
    });

    srv.web.Post(R"(/sso/v1/tickets/(.*))", [s](const httplib::Request &req, httplib::Response &res) {
        const QString tgt = QString::fromStdString(req.matches[1]);
        const QString service = Param(req, "service");
        if (!s->TgtUser(tgt)) {
            s->AnswerText(req, res, "TGT not found", "text/plain", 404);
            return;
        }
        if (service.isEmpty()) {
            s->AnswerText(req, res, "service missing", "text/plain", 400);
            return;
        }
        s->AnswerText(req, res, s->NewServiceTicket(tgt, service).toStdString(), "text/plain");
    });

    srv.web.Delete(R"(/sso/v1/tickets/(.*))", [s](const httplib::Request &req, httplib::Response &res) {
        s->DestroyTgt(QString::fromStdString(req.matches[1]));
        s->AnswerText(req, res, "", "text/plain");
    });

    srv.web.Get("/sso/serviceValidate", [s](const httplib::Request &req, httplib::Response &res) {
        const auto name = s->ValidateServiceTicket(Param(req, "service"), Param(req, "ticket"));
        if (!name) {
            s->AnswerText(req, res, "INVALID_TICKET", "text/plain", 404);
            return;
        }
        s->AnswerText(req, res, name->toStdString(), "text/plain; charset=utf-8");
    });
}

} // namespace

QOR_DEVSERVER_MODULE(sso, Register);
