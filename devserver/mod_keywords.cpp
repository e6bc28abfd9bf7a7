// SPDX-License-Identifier: GPL-2.0-or-later
// Keyword suggestions and search page of the portal, on the web listener
// under the prefix "/portal/" (the client's test portal root is
// "http://127.0.0.1:7093/portal/"):
//
//   GET /portal/getautokeywords.php?hl=...&keywords=...&r=...
//       JSON {"Code":"succ","data":[{"keywords":"..."},...]} with up to 15
//       trade keywords that contain the given text; {"Code":"none","data":[]}
//       when nothing matches or the text is empty.
//   GET /portal/search.htm?q=...   a results page listing the matching keywords.
//   GET /portal/_requests          the raw targets of every suggestion request
//                                  so far, one a line (what the client sent,
//                                  before any decoding).

#include "DevServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace {

// The table order is the order of results. Matches walks it from the start and stops at the limit,
// so reordering changes which entries appear.
const char *const kKeywords[] = {
    "连衣裙", "连衣裙 夏季", "连衣裙 雪纺", "女装", "男装 衬衫", "T恤 纯棉", "牛仔裤", "运动鞋",
    "手机壳", "手机配件", "手机充电器", "蓝牙耳机", "数据线", "移动电源", "LED灯", "LED灯带",
    "LED显示屏", "太阳能路灯", "不锈钢管", "不锈钢板", "不锈钢餐具", "五金工具", "电动工具", "螺丝 螺母",
    "轴承", "阀门", "水泵", "电线电缆", "开关插座", "变压器", "电子元器件", "集成电路",
    "塑料包装", "包装盒", "纸箱", "编织袋", "办公家具", "办公椅", "实木家具", "床垫",
    "纺织面料", "棉布", "化纤面料", "汽车配件", "汽车脚垫", "轮胎", "机械设备", "数控机床",
    "注塑机", "食品机械", "茶叶", "坚果 炒货", "化妆品", "面膜", "母婴用品", "儿童玩具",
    "工艺品", "礼品定制", "钢材", "建筑材料", "瓷砖", "涂料", "化工原料", "农产品",
    "外贸 批发", "跨境电商", "厂家直销", "one piece 连衣裙", "R&D 服务",
};

// Shared between the suggestion route, which appends each raw target, and /portal/_requests, which
// lists them. The mutex guards the vector across listener threads, and nothing in these handlers
// removes entries.
struct PortalState {
    std::mutex lock;
    std::vector<std::string> requests;
};

// Trims the query, then keeps the keywords that contain it, ignoring case. "led" yields "LED灯",
// "LED灯带" and "LED显示屏" in table order. An empty or blank query returns nothing without scanning
// the table.
QStringList Matches(const QString &query, int limit)
{
    QStringList out;
    const QString text = query.trimmed();
    if (text.isEmpty())
        return out;
    for (const char *k : kKeywords) {
        const QString kw = QString::fromUtf8(k);
        if (kw.contains(text, Qt::CaseInsensitive)) {
            out << kw;
            if (out.size() >= limit)
                break;
        }
    }
    return out;
}

// Escapes &, <, > and double quotes, so "R&D 服务" becomes "R&amp;D 服务".
QString HtmlEscape(const QString &s)
{
    return s.toHtmlEscaped();
}

void Register(devserver::DevServer &srv)
{
    auto state = std::make_shared<PortalState>();

    srv.web.Get("/portal/getautokeywords.php", [state](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard g(state->lock);
            // The target is recorded before any matching, so a request that matches nothing is
            // still listed. It is kept as received, while get_param_value below yields the decoded
            // text.
            state->requests.push_back(req.target);
        }
        const QStringList found = Matches(QString::fromStdString(req.get_param_value("keywords")), 15);
        QJsonArray data;
        for (const QString &k : found)
            data.append(QJsonObject{{QStringLiteral("keywords"), k}});
        const QJsonObject answer{{QStringLiteral("Code"), found.isEmpty() ? QStringLiteral("none") : QStringLiteral("succ")},
                                 {QStringLiteral("data"), data}};
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
    });

    srv.web.Get("/portal/search.htm", [](const httplib::Request &req, httplib::Response &res) {
        const QString q = QString::fromStdString(req.get_param_value("q"));
        // The page allows up to 50 results, against 15 for suggestions. q is escaped in both the
        // title and the heading.
        const QStringList found = Matches(q, 50);
        QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>搜索 - ")
            + HtmlEscape(q) + QStringLiteral("</title></head>\n<body>\n<h1>搜索：") + HtmlEscape(q)
            + QStringLiteral("</h1>\n");
        if (found.isEmpty()) {
            html += QStringLiteral("<p>没有找到相关结果。</p>\n");
        } else {
            html += QStringLiteral("<ul>\n");
            for (const QString &k : found) {
                // The keyword is percent-encoded for the query and then HTML-escaped for the
                // attribute, so for "R&D 服务" the link starts "search.htm?q=R%26D%20". The link is
                // relative and resolves under /portal/.
                const QString href = QStringLiteral("search.htm?q=") + QString::fromLatin1(QUrl::toPercentEncoding(k));
                html += QStringLiteral("<li><a href=\"") + HtmlEscape(href) + QStringLiteral("\">") + HtmlEscape(k)
                    + QStringLiteral("</a></li>\n");
            }
            html += QStringLiteral("</ul>\n");
        }
        html += QStringLiteral("</body></html>\n");
        res.set_content(html.toStdString(), "text/html; charset=utf-8");
    });

    srv.web.Get("/portal/_requests", [state](const httplib::Request &, httplib::Response &res) {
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

QOR_DEVSERVER_MODULE(keywords, Register);
