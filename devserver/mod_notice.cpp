// SPDX-License-Identifier: GPL-2.0-or-later
// Notice service, on the web listener under the prefix "/notice/" (the test
// value of Server/PortUrl is "http://127.0.0.1:7093/notice/"):
//
//   GET  /notice/getUnMessage?olmId=&guid=&username=&ver=
//        The unread messages of the account as XML; each message is answered
//        once. The client puts a "/" after PortUrl, so "/notice//getUnMessage"
//        is served too. Messages are queued per account, keyed by customer ID
//        (olmId) or by account name.
//   POST /notice/_push   (form or query) olmId or username; content, link,
//        is_hide — each optional: a missing field leaves its element out of
//        the answer, so malformed messages can be queued on purpose.
//   POST /notice/_raw   (form or query) olmId or username, body: the next
//        poll of that account is answered with that body as it is (without a
//        "body" field: with the request's own body), for unreadable answers.
//   GET  /notice/_requests  the raw targets of every poll so far, one a line
//        (what the client sent, before any decoding).
// Error statuses and dropped connections come from the core's faults
// (/__control/fault with path=/notice//getUnMessage: the client's request has
// the double slash).
//
// Seed: notices.json in the data folder, {"accounts": {"<olmId or user
// name>": [{"content": "...", "link": "...", "is_hide": 1}, ...]}}.

#include "DevServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace {

struct Notice {
    std::optional<std::string> content;
    std::optional<std::string> link;
    std::optional<std::string> isHide;
};

struct NoticeState {
    std::mutex lock;
    std::map<std::string, std::deque<Notice>> queues;
    std::map<std::string, std::string> raw;
    std::vector<std::string> requests;
};

std::string XmlEscape(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<std::string> JsonField(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isDouble())
        return QString::number(v.toDouble()).toStdString();
    return v.toVariant().toString().toStdString();
}

void LoadSeed(NoticeState &state, const std::string &dataDir)
{
    if (dataDir.empty())
        return;
    QFile f(QString::fromStdString(dataDir) + QStringLiteral("/notices.json"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject accounts = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("accounts")).toObject();
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        auto &queue = state.queues[it.key().toStdString()];
        for (const QJsonValue &m : it.value().toArray()) {
            const QJsonObject o = m.toObject();
            queue.push_back({JsonField(o, "content"), JsonField(o, "link"), JsonField(o, "is_hide")});
        }
    }
}

std::optional<std::string> Param(const httplib::Request &req, const char *name)
{
    if (!req.has_param(name))
        return std::nullopt;
    return req.get_param_value(name);
}

void Register(devserver::DevServer &srv)
{
    auto state = std::make_shared<NoticeState>();
    LoadSeed(*state, srv.options.dataDir);

    srv.web.Get(R"(/notice/+getUnMessage)", [state](const httplib::Request &req, httplib::Response &res) {
        std::deque<Notice> messages;
        std::string raw;
        bool haveRaw = false;
        {
            std::lock_guard g(state->lock);
            state->requests.push_back(req.target);
            for (const std::string &key : {req.get_param_value("olmId"), req.get_param_value("username")}) {
                if (key.empty())
                    continue;
                auto r = state->raw.find(key);
                if (!haveRaw && r != state->raw.end()) {
                    raw = r->second;
                    haveRaw = true;
                    state->raw.erase(r);
                }
                auto it = state->queues.find(key);
                if (!haveRaw && it != state->queues.end()) {
                    messages.insert(messages.end(), it->second.begin(), it->second.end());
                    it->second.clear();
                }
            }
        }
        if (haveRaw) {
            res.set_content(raw, "text/xml; charset=utf-8");
            return;
        }
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messages>\n";
        for (const Notice &n : messages) {
            xml += "  <message>";
            if (n.content)
                xml += "<content>" + XmlEscape(*n.content) + "</content>";
            if (n.link)
                xml += "<link>" + XmlEscape(*n.link) + "</link>";
            if (n.isHide)
                xml += "<is_hide>" + XmlEscape(*n.isHide) + "</is_hide>";
            xml += "</message>\n";
        }
        xml += "</messages>\n";
        res.set_content(xml, "text/xml; charset=utf-8");
    });

    srv.web.Post("/notice/_push", [state, &srv](const httplib::Request &req, httplib::Response &res) {
        std::string key = req.get_param_value("olmId");
        if (key.empty())
            key = req.get_param_value("username");
        if (key.empty()) {
            res.status = 400;
            res.set_content("olmId or username required\n", "text/plain");
            return;
        }
        Notice n{Param(req, "content"), Param(req, "link"), Param(req, "is_hide")};
        size_t queued = 0;
        {
            std::lock_guard g(state->lock);
            auto &queue = state->queues[key];
            queue.push_back(std::move(n));
            queued = queue.size();
        }
        srv.Note("notice queued for " + key);
        res.set_content("queued " + std::to_string(queued) + "\n", "text/plain");
    });

    srv.web.Post("/notice/_raw", [state](const httplib::Request &req, httplib::Response &res) {
        std::string key = req.get_param_value("olmId");
        if (key.empty())
            key = req.get_param_value("username");
        if (key.empty()) {
            res.status = 400;
            res.set_content("olmId or username required\n", "text/plain");
            return;
        }
        std::lock_guard g(state->lock);
        state->raw[key] = req.has_param("body") ? req.get_param_value("body") : req.body;
        res.set_content("ok\n", "text/plain");
    });

    srv.web.Get("/notice/_requests", [state](const httplib::Request &, httplib::Response &res) {
        std::string out;
        {
            std::lock_guard g(state->lock);
            for (const std::string &r : state->requests)
                out += r + "\n";
        }
        res.set_content(out, "text/plain; charset=utf-8");
    });
}

} // namespace

QOR_DEVSERVER_MODULE(notice, Register);
