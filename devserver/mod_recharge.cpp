// SPDX-License-Identifier: GPL-2.0-or-later
// Recharge page, on the recharge listener (port 7092; the client's ChargeUrl
// is "http://127.0.0.1:7092/recharge"):
//
//   GET  /recharge?customerId&userType=1&checkKey&md5key&type=6
//        the recharge page of the customer (403 page for a wrong md5key,
//        404 page for an unknown customer)
//   POST /recharge/pay   form: customerId, amount, checkKey, md5key
//        adds the amount to the customer's funds (in memory) and shows the
//        new balance.
// Canned answers: see AccountStore.h.

#include "AccountStore.h"

namespace {

using devserver::AccountStore;
using devserver::Param;

// Both %1 slots take the escaped title, but the body goes in as it is, so callers must escape
// every value they put into it.
std::string Page(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body)
        .toStdString();
}

void Register(devserver::DevServer &srv)
{
    auto store = AccountStore::For(srv);
    AccountStore *s = store.get();
    httplib::Server &web = srv.recharge;
    // The store's control endpoints are installed on the recharge listener as well, not only on
    // the web listener.
    store->InstallControl(web);

    // Serves both the page (GET) and the payment (POST); notice is the status line shown above the
    // account, empty for a plain view.
    auto show = [s](const httplib::Request &req, httplib::Response &res, const QString &notice) {
        const QString checkKey = Param(req, "checkKey");
        const QString md5key = Param(req, "md5key");
        // The signature is checked before the customer lookup, so a wrong md5key gets the 403 page
        // even for a customer who does not exist.
        if (!s->SignatureOk(md5key, checkKey)) {
            s->AnswerText(req, res, Page(QStringLiteral("签名错误"), QString()), "text/html; charset=utf-8", 403);
            return;
        }
        QString body;
        {
            // The lock is held across the lookup, the top-up and the formatting, so the shown
            // balance is the one just written.
            std::lock_guard<std::mutex> guard(s->lock);
            devserver::SvcAccount *a = s->ByCid(Param(req, "customerId"));
            if (!a) {
                s->AnswerText(req, res, Page(QStringLiteral("用户不存在"), QString()), "text/html; charset=utf-8",
                              404);
                return;
            }
            // Only a POST changes funds; a GET with an amount parameter just shows the page.
            if (req.method == "POST") {
                bool ok = false;
                const double amount = Param(req, "amount").toDouble(&ok);
                // A non-number, zero, negative or too large amount is ignored, and the page still
                // shows its notice: amount=100 on total 50 gives total 150.
                if (ok && amount > 0 && amount < 1e9) {
                    a->total += amount;
                    a->hasMoney = true;
                }
            }
            // Available funds are total minus frozen, e.g. total 150 and frozen 50.5 show 99.50
            // and 50.50; the hidden fields carry checkKey and md5key back, so the next payment
            // passes the same signature check.
            body = QStringLiteral("<p>%1</p><p id=\"account\">账户：%2</p>"
                                  "<p id=\"balance\">可用资金：%3 元，冻结资金：%4 元</p>"
                                  "<form method=\"POST\" action=\"/recharge/pay\">"
                                  "<input type=\"hidden\" name=\"customerId\" value=\"%5\">"
                                  "<input type=\"hidden\" name=\"checkKey\" value=\"%6\">"
                                  "<input type=\"hidden\" name=\"md5key\" value=\"%7\">"
                                  "充值金额：<input type=\"text\" name=\"amount\" value=\"100\">"
                                  "<input type=\"submit\" value=\"充值\"></form>")
                       .arg(notice.toHtmlEscaped(), a->userName.toHtmlEscaped(),
                            QString::number(a->total - a->frozen, 'f', 2), QString::number(a->frozen, 'f', 2),
                            a->cid.toHtmlEscaped(), checkKey.toHtmlEscaped(), md5key.toHtmlEscaped());
        }
        // Answered after the lock is released.
        s->AnswerText(req, res, Page(QStringLiteral("账户充值"), body), "text/html; charset=utf-8");
    };
    web.Get("/recharge", [show](const httplib::Request &req, httplib::Response &res) { show(req, res, QString()); });
    web.Post("/recharge/pay", [show](const httplib::Request &req, httplib::Response &res) {
        show(req, res, QStringLiteral("充值成功"));
    });
}

} // namespace

QOR_DEVSERVER_MODULE(recharge, Register);
