// SPDX-License-Identifier: GPL-2.0-or-later
// The service's web applications and the product web site, on the web listener,
// each under its own path prefix (the client's test settings point there):
//
//   /bb/    check reports ("商务检测")     sign-out: /bb/index.php?m=Public&a=logout
//                                          messages: /bb/index.php?s=/Message-index.html
//   /tg/    promotion ("商务推广")          sign-out: /tg/index.php?m=Public&a=logout
//   /shop/  shop site ("商务网站")          sign-out: /shop/Public-casLoginOut.html
//           company-info.html, company-info-fromlink-ws.html (from the notices),
//           product-index.html, product-upload.html
//   /fw/    services ("商务服务")
//   /tool/  tools ("商务工具")
//   /user/  user centre ("用户中心"); password recovery: /user/customers/findpassword/view?type=5
//   /hr/User/  employer sub-site ("招聘中心")
//   /www/   the product web site: home page (about), buy?type=client&customerId=C
//
// Signed out, every application shows its public page. Arriving with
// "?ticket=T", an application validates T with the single sign-on service for its
// own service text (web base + prefix without the trailing "/", for the employer
// sub-site with it: "http://127.0.0.1:7093/hr/User/") and, when valid, starts a
// session (a cookie for its prefix) and shows the signed-in account. Repeated
// slashes after the prefix are accepted ("/bb//index.php" is "/bb/index.php").
//
//   GET /webapps/_sessions   JSON {"<app>":["account",...],...} of the open sessions.

#include "AccountStore.h"
#include "DevServer.h"
#include "Sso.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using devserver::AccountStore;
using devserver::DevServer;

// One entry in an application's page table. The route handler picks the page whose path equals the
// address after the prefix, with leading slashes removed. The list order is the order of the
// navigation bar. The body is inserted as HTML without escaping, so it must be well-formed markup.
struct SubPage {
    const char *path;  // below the prefix; "" is the home page
    const char *title;
    const char *body;  // HTML of the signed-in page
    bool open = false; // shown signed out as well (it needs no session)
};

// One web application. Register adds one GET route per entry and captures a pointer to it, so
// entries must stay at a fixed address for as long as the server runs. The function-local static
// vector in Apps() ensures this.
struct App {
    const char *id;       // cookie and session name
    // Register drops the last character to build the route pattern, so a missing trailing "/"
    // would cut off a real path character. WebBase() plus this prefix also forms the sign-on
    // service text.
    const char *prefix;   // path prefix, starting and ending with "/"
    const char *title;
    const char *tagline;
    const char *accent;
    // For example, "/hr/User/" keeps its slash and gives ".../hr/User/". The check application's
    // "/bb/" loses it and gives ".../bb". The single sign-on check compares this exact text.
    bool serviceWithSlash; // the service text keeps the prefix's trailing "/"
    // If two entries shared a path, the lookup loop would keep the later one. The page with path
    // "" is the one shown for the bare prefix and for "index.php".
    std::vector<SubPage> pages;
    // Shown as tiles only on the signed-out public page. Signed-in pages never use them.
    std::vector<const char *> features; // public page
};

// The tools application's page for trying the client's script bridge by hand:
// a button per member of cef.external, the answers listed below.
const char BridgePage[] = R"(<h3>客户端接口</h3><p id="bridgeState"></p><div class="tiles" id="bridgeButtons"></div>
<input id="bridgeArg" placeholder="参数（逗号分隔）" style="width:60%"><ol id="bridgeLog"></ol>
<script>
(function () {
  var has = window.cef && cef.external;
  document.getElementById('bridgeState').textContent = has ? '客户端接口可用' : '客户端接口不可用（请在客户端中打开）';
  var log = document.getElementById('bridgeLog');
  function note(text) { var li = document.createElement('li'); li.textContent = text; log.appendChild(li); }
  function args() { var v = document.getElementById('bridgeArg').value; return v === '' ? [] : v.split(','); }
  var members = ['checklogin', 'login', 'DoSomething', 'getUserInfo', 'dealResult', 'believe', 'openUrl', 'reload',
    'reloadTicket', 'closeBrower', 'upload', 'copy', 'view', 'buy', 'viewFromChrome', 'closeform', 'setappinfo',
    'test_object'];
  var box = document.getElementById('bridgeButtons');
  members.concat(['test_param 读', 'test_param 写']).forEach(function (m) {
    var b = document.createElement('button'); b.textContent = m; b.id = 'btn_' + m.replace(' ', '_');
    b.onclick = function () {
      if (!has) { note(m + '：客户端接口不可用'); return; }
      try {
        var r;
        if (m === 'test_param 读') r = cef.external.test_param;
        else if (m === 'test_param 写') { cef.external.test_param = args()[0]; r = cef.external.test_param; }
        else r = cef.external[m].apply(cef.external, args());
        note(m + '(' + args().join(', ') + ') → ' + (r === undefined ? 'undefined' : JSON.stringify(r)));
      } catch (e) { note(m + '：' + e); }
    };
    box.appendChild(b);
  });
  window.onSelectError = function (id, c) { note('onSelectError(' + id + ', ' + c + ')'); };
  window.onProgress = function (id, p) { note('onProgress(' + id + ', ' + p + ')'); };
  window.onUploadSuccess = function (id, m) { note('onUploadSuccess(' + id + ', ' + m + ')'); };
  window.onUploadError = function (id, m) { note('onUploadError(' + id + ', ' + m + ')'); };
  window.onUploadComplete = function (id) { note('onUploadComplete(' + id + ')'); };
})();
</script>)";

// The shop's product pictures: uploaded through the client, with a progress
// bar and the result per request, and each picture shown once it is stored.
const char ProductUploadPage[] = R"(<h3>发布产品</h3><p>填写产品名称、分类、价格与图片，发布后即可在网店展示。</p>
<form onsubmit="return false"><label>产品名称 <input name="name"></label>
<label>价格 <input name="price"></label><button>发布</button></form>
<h3>产品图片</h3><p>每张图片不超过 2 MB，最多 4 张。</p><button id="btnUpload">选择图片上传</button>
<div id="uploads"></div>
<script>
(function () {
  var n = 0, rows = {};
  function row(id) { return rows[id]; }
  document.getElementById('btnUpload').onclick = function () {
    if (!(window.cef && cef.external)) { alert('请在客户端中上传图片'); return; }
    var id = 'pic' + (++n);
    var div = document.createElement('div');
    div.innerHTML = '<progress max="100" value="0"></progress> <span></span>';
    document.getElementById('uploads').appendChild(div);
    rows[id] = div;
    cef.external.upload(location.origin + '/upload/pics', '2097152', '图片|*.jpg;*.jpeg;*.png;*.gif', id, true, 4, 3);
  };
  function say(id, text) { var d = row(id); if (d) d.querySelector('span').textContent += text + ' '; }
  window.onProgress = function (id, p) { var d = row(id); if (d) d.querySelector('progress').value = p; };
  window.onUploadSuccess = function (id, m) {
    say(id, '已上传：' + m.split('/').pop());
    var d = row(id);
    if (d && m.indexOf(location.origin + '/upload/files/') === 0) {
      var img = document.createElement('img'); img.src = m; img.alt = ''; img.height = 96; img.style.margin = '6px 6px 0 0';
      d.appendChild(img);
    }
  };
  window.onUploadError = function (id, m) { say(id, '上传失败'); };
  window.onSelectError = function (id, c) { say(id, c === 3 ? '图片太多' : '图片太大或无法读取'); };
  window.onUploadComplete = function (id) { say(id, '完成'); };
})();
</script>)";

// Built once, on the first call, and never changed afterwards. This keeps the App addresses
// captured by the routes valid. The "other applications" bar also relies on those addresses to
// recognise the current application.
const std::vector<App> &Apps()
{
    static const std::vector<App> apps = {
        {"bb", "/bb/", "商务检测", "检测您的网店与产品信息，及时发现问题", "#1F6FE5", false,
         {{"", "检测概况",
           "<div class=\"grid\"><div class=\"stat\"><b>98</b><span>店铺健康分</span></div>"
           "<div class=\"stat\"><b>3</b><span>待处理问题</span></div>"
           "<div class=\"stat\"><b>126</b><span>已检测产品</span></div></div>"
           "<h3>最近的检测</h3><table><tr><th>检测项目</th><th>结果</th><th>时间</th></tr>"
           "<tr><td>产品标题完整性</td><td class=\"ok\">通过</td><td>今天 09:12</td></tr>"
           "<tr><td>公司资料</td><td class=\"warn\">需完善</td><td>今天 09:12</td></tr>"
           "<tr><td>产品图片质量</td><td class=\"warn\">2 项建议</td><td>昨天 17:40</td></tr></table>"},
          {"report.html", "检测报告",
           "<h3>检测报告</h3><p>报告按周生成，列出店铺与产品信息的问题及改进建议。</p>"
           "<ul><li>第 12 周检测报告 —— 3 个问题</li><li>第 11 周检测报告 —— 5 个问题</li>"
           "<li>第 10 周检测报告 —— 无问题</li></ul>"},
          {"message.html", "消息",
           "<h3>消息</h3><ul><li>您的检测报告已生成。</li><li>公司资料尚未完善，完善后可提升排名。</li></ul>"}},
         {"店铺健康检测，一键发现问题", "产品信息质量评分", "每周检测报告与改进建议", "问题提醒及时送达"}},
        {"tg", "/tg/", "商务推广", "让更多采购商找到您的产品", "#1FA971", false,
         {{"", "推广概况",
           "<div class=\"grid\"><div class=\"stat\"><b>2,480</b><span>本周曝光</span></div>"
           "<div class=\"stat\"><b>312</b><span>本周点击</span></div>"
           "<div class=\"stat\"><b>18</b><span>询盘</span></div></div>"
           "<h3>推广中的计划</h3><table><tr><th>计划</th><th>关键词</th><th>状态</th></tr>"
           "<tr><td>春季新品</td><td>不锈钢水杯</td><td class=\"ok\">推广中</td></tr>"
           "<tr><td>工厂直供</td><td>保温杯 批发</td><td class=\"ok\">推广中</td></tr></table>"},
          {"plan.html", "推广计划",
           "<h3>推广计划</h3><p>为产品选择关键词与投放时段，计划即时生效。</p>"
           "<ul><li>春季新品 —— 12 个关键词</li><li>工厂直供 —— 8 个关键词</li></ul>"},
          {"stats.html", "效果统计",
           "<h3>效果统计</h3><p>最近 7 天：曝光 2,480 次，点击 312 次，询盘 18 条。</p>"}},
         {"关键词推广，精准触达采购商", "多渠道同步发布产品", "推广效果实时统计", "询盘集中管理"}},
        {"shop", "/shop/", "商务网站", "您的企业网店，展示公司与产品", "#F2A516", false,
         {{"", "网店首页",
           "<h3>网店概况</h3><div class=\"grid\"><div class=\"stat\"><b>126</b><span>在线产品</span></div>"
           "<div class=\"stat\"><b>1,024</b><span>本月访客</span></div>"
           "<div class=\"stat\"><b>4.8</b><span>买家评分</span></div></div>"
           "<p>管理您的公司介绍与产品，网店内容会同步到商务平台。</p>"},
          {"company-info.html", "公司资料",
           "<h3>公司资料</h3><p>完善公司名称、主营产品、联系方式与营业执照，资料完整的公司更受采购商信任。</p>"},
          {"company-info-fromlink-ws.html", "公司资料",
           "<h3>完善公司资料</h3><p>填写公司名称、主营产品与联系方式，资料完整后即可发布产品。</p>"
           "<form onsubmit=\"return false\"><label>公司名称 <input name=\"company\"></label>"
           "<label>联系电话 <input name=\"tel\"></label><button>保存</button></form>"},
          {"product-index.html", "产品列表",
           "<h3>产品列表</h3><table><tr><th>产品</th><th>价格</th><th>状态</th></tr>"
           "<tr><td>304 不锈钢保温杯 500ml</td><td>¥ 18.00</td><td class=\"ok\">已上架</td></tr>"
           "<tr><td>便携运动水壶</td><td>¥ 12.50</td><td class=\"ok\">已上架</td></tr>"
           "<tr><td>陶瓷马克杯 定制</td><td>¥ 6.80</td><td class=\"warn\">审核中</td></tr></table>"},
          {"product-upload.html", "发布产品", ProductUploadPage}},
         {"专业企业网店，一站式展示", "产品发布与管理", "公司资料认证", "访客与询盘统计"}},
        {"fw", "/fw/", "商务服务", "为您的生意提供专业服务", "#7B5CE5", false,
         {{"", "服务大厅",
           "<h3>服务大厅</h3><div class=\"tiles\"><div>网店装修</div><div>产品拍摄</div>"
           "<div>代运营</div><div>培训课程</div></div>"},
          {"orders.html", "我的服务", "<h3>我的服务</h3><p>暂无进行中的服务订单。</p>"}},
         {"网店装修与产品拍摄", "专业代运营团队", "电子商务培训课程", "一对一服务顾问"}},
        {"tool", "/tool/", "商务工具", "提高效率的实用工具", "#0FA3B1", false,
         {{"", "工具箱",
           "<h3>工具箱</h3><div class=\"tiles\"><div>汇率换算</div><div>运费估算</div>"
           "<div>标题优化</div><div>图片压缩</div></div>"},
          {"rates.html", "汇率换算", "<h3>汇率换算</h3><p>1 美元 ≈ 7.2 元人民币（示例数据）。</p>"},
          {"bridge.html", "客户端接口", BridgePage, true}},
         {"汇率换算与运费估算", "产品标题优化", "图片批量压缩", "常用单据模板"}},
        {"user", "/user/", "用户中心", "管理您的账号与资料", "#1F6FE5", false,
         {{"", "账号概况", "<h3>账号概况</h3><p>在这里查看与修改账号资料、安全设置和发票信息。</p>"},
          {"security.html", "安全设置", "<h3>安全设置</h3><p>建议定期修改密码，并绑定手机号码。</p>"}},
         {"账号资料管理", "安全设置", "发票与合同"}},
        {"hr", "/hr/User/", "招聘中心", "为企业寻找合适的人才", "#E5484D", true,
         {{"", "招聘概况",
           "<h3>招聘概况</h3><div class=\"grid\"><div class=\"stat\"><b>3</b><span>在招职位</span></div>"
           "<div class=\"stat\"><b>27</b><span>新简历</span></div></div>"},
          {"jobs.html", "职位管理", "<h3>职位管理</h3><ul><li>外贸业务员</li><li>网店运营</li><li>美工设计</li></ul>"}},
         {"发布招聘职位", "简历筛选与管理", "人才库"}},
    };
    return apps;
}

// Used for every value that comes from accounts or the query: account names, company names and the
// recovery form's user name. Page titles and bodies from the tables are inserted raw.
QString Esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// Each "%1" in the style sheet becomes the accent colour through a single QString::arg. With
// "#1F6FE5", the header background, active tab, statistic numbers and buttons all take that
// colour.
QString Css(const char *accent)
{
    return QStringLiteral(
               "*{box-sizing:border-box}body{margin:0;font-family:\"Noto Sans CJK SC\",\"WenQuanYi Micro Hei\","
               "sans-serif;color:#26303D;background:#F4F6F9;font-size:14px}"
               "header{background:%1;color:#fff;padding:0 24px;height:56px;display:flex;align-items:center;"
               "justify-content:space-between}header h1{font-size:18px;margin:0}header .acct{font-size:13px}"
               "header a{color:#fff;margin-left:12px}nav{background:#fff;border-bottom:1px solid #E6EAF0;"
               "padding:0 24px}nav a{display:inline-block;padding:12px 14px;color:#26303D;text-decoration:none;"
               "border-bottom:3px solid transparent}nav a.on{border-color:%1;color:%1;font-weight:bold}"
               "main{padding:20px 24px}.card{background:#fff;border:1px solid #E6EAF0;border-radius:8px;"
               "padding:18px 20px;margin-bottom:16px}h3{margin:0 0 12px;font-size:16px}"
               ".grid{display:flex;gap:14px;margin-bottom:16px}.stat{flex:1;background:#F7FAFF;border:1px solid"
               " #E6EAF0;border-radius:8px;padding:14px}.stat b{display:block;font-size:24px;color:%1}"
               ".stat span{color:#7D8896;font-size:12px}table{width:100%;border-collapse:collapse}"
               "th,td{text-align:left;padding:8px;border-bottom:1px solid #EEF1F5}th{color:#7D8896;"
               "font-weight:normal}.ok{color:#1FA971}.warn{color:#D98E07}.tiles{display:flex;gap:12px;"
               "flex-wrap:wrap}.tiles div{width:150px;height:80px;border-radius:8px;background:#F7FAFF;"
               "border:1px solid #E6EAF0;display:flex;align-items:center;justify-content:center;color:%1;"
               "font-weight:bold}.hero{background:#fff;border-radius:10px;border:1px solid #E6EAF0;"
               "padding:32px;text-align:center}.hero h2{margin:0 0 8px;color:%1}.hero p{color:#7D8896}"
               ".feat{display:flex;gap:12px;justify-content:center;flex-wrap:wrap;margin-top:20px}"
               ".feat div{background:#F7FAFF;border:1px solid #E6EAF0;border-radius:8px;padding:14px 16px;"
               "width:180px}.apps a{margin-right:14px;color:%1}.note{color:#7D8896;font-size:12px}"
               "form label{display:block;margin:8px 0}input{border:1px solid #D5DBE3;border-radius:4px;"
               "padding:6px 8px;margin-left:8px}button{background:%1;color:#fff;border:0;border-radius:4px;"
               "padding:7px 18px}")
        .arg(QLatin1String(accent));
}

// The document title is "<page title> - <application title>". An empty account shows "未登录" in the
// header. The nav and content strings go in unchanged, so callers must escape anything that came
// from outside.
QString Shell(const App &app, const QString &title, const QString &account, const QString &nav,
              const QString &content)
{
    // The account is escaped here, so callers pass it as plain text.
    QString acct;
    if (account.isEmpty())
        acct = QStringLiteral("<span class=\"acct\">未登录</span>");
    else
        acct = QStringLiteral("<span class=\"acct\">当前账号：") + Esc(account) + QStringLiteral("</span>");
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + Esc(title)
        + QStringLiteral(" - ") + QString::fromUtf8(app.title) + QStringLiteral("</title><style>")
        + Css(app.accent) + QStringLiteral("</style></head><body><header><h1>") + QString::fromUtf8(app.title)
        + QStringLiteral("</h1>") + acct + QStringLiteral("</header>") + nav + QStringLiteral("<main>") + content
        + QStringLiteral("</main></body></html>");
}

// One object is shared through a shared_ptr by every application route and by /webapps/_sessions.
// Handlers may run on several server threads, so every use of byToken happens under the lock.
struct Sessions {
    std::mutex lock;
    // All applications share one map. Each entry stores the issuing application's id, so a token
    // is honoured only by that application.
    std::map<std::string, std::pair<std::string, std::string>> byToken; // token -> (app, account)
};

// The result is four 64-bit random numbers written in hex and joined together. Leading zeros are
// not padded, so the length varies, up to 64 characters. The result is never empty.
std::string NewToken()
{
    QString t;
    for (int i = 0; i < 4; ++i)
        t += QString::number(QRandomGenerator::system()->generate64(), 16);
    return t.toStdString();
}

// For example, "QORSID_bb". Each application uses its own cookie name, so one sign-in does not
// carry over to another prefix.
std::string CookieName(const App &app)
{
    return std::string("QORSID_") + app.id;
}

// Splits the Cookie header on ';', drops leading blanks, and returns the value of the first part
// that begins with "name=". An absent header or an absent cookie gives "". For example, "x=1;
// QORSID_bb=ff0" with name "QORSID_bb" gives "ff0".
std::string CookieValue(const httplib::Request &req, const std::string &name)
{
    const std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(pos, end - pos);
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        // The comparison includes the "=", so a cookie such as "QORSID_bbx" is not taken for
        // "QORSID_bb". A part shorter than the name simply fails to compare equal.
        if (part.compare(0, name.size() + 1, name + "=") == 0)
            return part.substr(name.size() + 1);
        // Skips the semicolon. After the last part, end equals the size, so pos moves past it and
        // the loop ends.
        pos = end + 1;
    }
    return {};
}

// Returns an empty string for an unknown account, and the welcome line then omits the
// parenthesised company. The store lock is held only while looking up the account and copying its
// company.
QString Company(DevServer &srv, const QString &userName)
{
    auto store = AccountStore::For(srv);
    std::lock_guard<std::mutex> guard(store->lock);
    const devserver::SvcAccount *a = store->ByName(userName);
    return a ? a->company : QString();
}

// Adds one route per application, then the product site, then the session listing. Every
// application route shares the same session table.
void Register(DevServer &srv)
{
    auto sessions = std::make_shared<Sessions>();

    // The reference from Apps() is to the static vector, so taking element addresses below is
    // stable.
    for (const App &app : Apps()) {
        const App *a = &app;
        // "/bb/" becomes "/bb(/.*)?", so "/bb", "/bb/" and "/bb/report.html" all reach the same
        // handler. "/hr/User/" becomes "/hr/User(/.*)?".
        const std::string pattern = std::string(app.prefix).substr(0, std::string(app.prefix).size() - 1) + "(/.*)?";
        srv.web.Get(pattern, [a, sessions, &srv](const httplib::Request &req, httplib::Response &res) {
            // The group is absent for the bare "/bb", which is treated as an empty remainder,
            // meaning the home page.
            std::string rest = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
            // Strips every leading slash, so "/bb//index.php" becomes "index.php" and "/bb/"
            // becomes "".
            while (!rest.empty() && rest.front() == '/')
                rest.erase(rest.begin());
            // Browsers may keep a blank that ends an address as "%20".
            while (!rest.empty() && rest.back() == ' ')
                rest.pop_back();
            const std::string cookie = CookieName(*a);
            // The cookie is scoped to the application's own prefix. The browser then sends it only
            // under that prefix, and sign-out clears it at the same path.
            const std::string cookiePath = std::string(a->prefix);

            // Stays empty when the visitor is signed out. A valid ticket further down may fill it
            // in.
            std::string account;
            {
                std::lock_guard<std::mutex> guard(sessions->lock);
                // Without the cookie the lookup key is "". NewToken never produces that, so the
                // request counts as signed out.
                auto it = sessions->byToken.find(CookieValue(req, cookie));
                // A token that exists but belongs to another application is ignored.
                if (it != sessions->byToken.end() && it->second.first == a->id)
                    account = it->second.second;
            }

            // Sign-out addresses.
            const bool logout = (rest == "index.php" && req.get_param_value("m") == "Public"
                                 && req.get_param_value("a") == "logout")
                || (std::string(a->id) == "shop" && rest == "Public-casLoginOut.html");
            // The index.php sign-out form works under every prefix, not only /bb/ and /tg/. The
            // shop also accepts its own address. Sign-out is handled before any ticket, so a
            // ticket sent with a sign-out address is not checked.
            if (logout) {
                {
                    std::lock_guard<std::mutex> guard(sessions->lock);
                    // If no cookie was sent, this erases the key "", which matches no session.
                    sessions->byToken.erase(CookieValue(req, cookie));
                }
                // Max-Age=0 with the same name and path removes the cookie in the browser.
                res.set_header("Set-Cookie", cookie + "=; Path=" + cookiePath + "; Max-Age=0; HttpOnly");
                const QString body = QStringLiteral("<div class=\"hero\"><h2>您已安全退出</h2><p>")
                    + QString::fromUtf8(a->title) + QStringLiteral("已退出登录。</p><p><a href=\"")
                    + QString::fromUtf8(a->prefix) + QStringLiteral("\">返回首页</a></p></div>");
                // The sign-out page always shows the signed-out header and no navigation bar.
                res.set_content(Shell(*a, QStringLiteral("退出"), QString(), QString(), body).toStdString(),
                                "text/html; charset=utf-8");
                return;
            }

            // A service ticket from the client's single sign-on.
            QString ticketNote;
            // A ticket is checked on any address under the prefix, including ones that turn out to
            // be missing pages. The cookie is therefore set even on a 404 answer.
            const std::string ticket = req.get_param_value("ticket");
            if (!ticket.empty()) {
                std::string service = srv.WebBase() + a->prefix;
                if (!a->serviceWithSlash)
                    service.pop_back();
                // The result is tested for truth and then dereferenced for the account name. A
                // false result means the ticket was refused.
                const auto user = devserver::ValidateServiceTicket(srv, service, ticket);
                if (user) {
                    // Each valid ticket opens a new session and replaces the cookie. A token the
                    // browser sent before stays in the table.
                    const std::string token = NewToken();
                    {
                        std::lock_guard<std::mutex> guard(sessions->lock);
                        sessions->byToken[token] = {a->id, *user};
                    }
                    res.set_header("Set-Cookie", cookie + "=" + token + "; Path=" + cookiePath + "; HttpOnly");
                    account = *user;
                    srv.Note(std::string("webapps: ") + a->id + " signed in " + *user);
                } else {
                    // Appears only on the signed-out public page. A visitor who already has a
                    // valid session never sees it.
                    ticketNote = QStringLiteral("<p class=\"note\">登录凭证无效或已过期，请在客户端中重新打开。</p>");
                }
            }

            // The user centre's password recovery, open to everybody (the sign-in dialog's "忘记密码").
            if (std::string(a->id) == "user" && rest == "customers/findpassword/view") {
                // The recovery page sits outside the page table and is checked before it. It
                // therefore has no navigation bar, and it answers the same way whether or not the
                // user name exists. The name comes from the query and is trimmed, then escaped
                // before it is shown.
                const QString name = QString::fromStdString(req.get_param_value("userName")).trimmed();
                QString body = QStringLiteral("<div class=\"card\"><h3>找回密码</h3>");
                // The form's hidden type=5 makes the submitted address match the one the sign-in
                // dialog opens.
                if (name.isEmpty())
                    body += QStringLiteral("<form method=\"get\"><input type=\"hidden\" name=\"type\" value=\"5\">"
                                           "<p>账号：<input name=\"userName\"></p><p>邮箱：<input name=\"email\"></p>"
                                           "<p><button type=\"submit\">发送重置邮件</button></p></form>");
                else
                    body += QStringLiteral("<p>如果账号“") + Esc(name)
                        + QStringLiteral("”与邮箱相符，重置密码的邮件已发出，请查收。</p>");
                body += QStringLiteral("</div>");
                res.set_content(Shell(*a, QStringLiteral("找回密码"), QString::fromStdString(account), QString(), body)
                                    .toStdString(),
                                "text/html; charset=utf-8");
                return;
            }

            // The page asked for (the check site's messages live at index.php?s=/Message-index.html).
            std::string pagePath = rest == "index.php" ? std::string() : rest;
            // This mapping applies under every prefix. Only the check application has a
            // "message.html" page, so the others answer 404.
            if (rest == "index.php" && req.get_param_value("s") == "/Message-index.html")
                pagePath = "message.html";
            const SubPage *page = nullptr;
            // An exact string comparison, so case and any leftover query text must match exactly.
            for (const SubPage &p : a->pages)
                if (pagePath == p.path)
                    page = &p;
            // The 404 page still shows the signed-in account in the header, but without a
            // navigation bar.
            if (!page) {
                res.status = 404;
                const QString body = QStringLiteral("<div class=\"hero\"><h2>页面不存在</h2><p><a href=\"")
                    + QString::fromUtf8(a->prefix) + QStringLiteral("\">返回首页</a></p></div>");
                res.set_content(Shell(*a, QStringLiteral("页面不存在"), QString::fromStdString(account), QString(), body)
                                    .toStdString(),
                                "text/html; charset=utf-8");
                return;
            }

            const QString acct = QString::fromStdString(account);
            // Every page of the application is listed, and the current one gets class "on". The
            // home page's link is the bare prefix, because its path is "".
            QString nav = QStringLiteral("<nav>");
            for (const SubPage &p : a->pages)
                nav += QStringLiteral("<a href=\"") + QString::fromUtf8(a->prefix) + QString::fromUtf8(p.path)
                    + QStringLiteral("\"") + (&p == page ? QStringLiteral(" class=\"on\"") : QString())
                    + QStringLiteral(">") + QString::fromUtf8(p.title) + QStringLiteral("</a>");
            nav += QStringLiteral("</nav>");

            QString content;
            // Three cases. A signed-out visitor on an open page, such as the tools bridge page,
            // sees the page itself. A signed-out visitor on any other page sees the public page,
            // whichever page was asked for. A signed-in visitor sees the welcome line, the page
            // and links to the other applications.
            if (acct.isEmpty() && page->open) {
                content = QStringLiteral("<div class=\"card\">") + QString::fromUtf8(page->body)
                    + QStringLiteral("</div>");
            } else if (acct.isEmpty()) {
                content = QStringLiteral("<div class=\"hero\"><h2>") + QString::fromUtf8(a->title)
                    + QStringLiteral("</h2><p>") + QString::fromUtf8(a->tagline)
                    + QStringLiteral("</p><p>请在 QorTessaro 客户端中登录后使用全部功能。</p>") + ticketNote
                    + QStringLiteral("<div class=\"feat\">");
                for (const char *f : a->features)
                    content += QStringLiteral("<div>") + QString::fromUtf8(f) + QStringLiteral("</div>");
                content += QStringLiteral("</div></div>");
            } else {
                // The session lock is no longer held here, so only the account store's lock is
                // taken.
                const QString company = Company(srv, acct);
                content = QStringLiteral("<div class=\"card\"><b>欢迎您，") + Esc(acct) + QStringLiteral("</b>")
                    + (company.isEmpty() ? QString() : QStringLiteral("（") + Esc(company) + QStringLiteral("）"))
                    + QStringLiteral("</div><div class=\"card\">") + QString::fromUtf8(page->body)
                    + QStringLiteral("</div><div class=\"card apps\"><span class=\"note\">其他应用：</span>");
                // Address comparison skips the current application. From /bb/ this lists the other
                // six applications in table order.
                for (const App &other : Apps())
                    if (&other != a)
                        content += QStringLiteral("<a href=\"") + QString::fromUtf8(other.prefix)
                            + QStringLiteral("\">") + QString::fromUtf8(other.title) + QStringLiteral("</a>");
                content += QStringLiteral("</div>");
            }
            res.set_content(Shell(*a, QString::fromUtf8(page->title), acct, nav, content).toStdString(),
                            "text/html; charset=utf-8");
        });
    }

    // The product web site.
    srv.web.Get(R"(/www(/.*)?)", [&srv](const httplib::Request &req, httplib::Response &res) {
        // The product site has no sessions or tickets and always shows a signed-out header. The
        // buy page is the exception, showing the account found by customer id.
        std::string rest = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
        while (!rest.empty() && rest.front() == '/')
            rest.erase(rest.begin());
        // Used only for Shell's title and accent colour. Its empty page and feature lists are
        // never read.
        static const App site{"www", "/www/", "QorTessaro", "", "#1F6FE5", false, {}, {}};
        // The first tab is marked only for the empty remainder and the second only for "buy".
        const QString nav = QStringLiteral("<nav><a href=\"/www/\"") + (rest.empty() ? QStringLiteral(" class=\"on\"") : QString())
            + QStringLiteral(">产品介绍</a><a href=\"/www/buy?type=client\"")
            + (rest == "buy" ? QStringLiteral(" class=\"on\"") : QString()) + QStringLiteral(">购买正式版</a></nav>");
        // Both "/www/" and "/www/index.html" show the home page.
        if (rest.empty() || rest == "index.html") {
            const QString body = QStringLiteral(
                "<div class=\"hero\"><h2>QorTessaro</h2><p>捍卫您电子商务时代的地位和尊严！</p>"
                "<div class=\"feat\"><div>一站式登录商务检测、推广、网站与服务</div><div>快速安全扫描，守护您的电脑</div>"
                "<div>重要通知即时提醒</div><div>自动更新，始终最新</div></div></div>");
            res.set_content(Shell(site, QStringLiteral("产品介绍"), QString(), nav, body).toStdString(),
                            "text/html; charset=utf-8");
            return;
        }
        if (rest == "buy") {
            // Read from the query. If it is missing or matches no account, the name stays empty,
            // the account line is left out and the header shows "未登录".
            const QString cid = devserver::Param(req, "customerId");
            QString who;
            {
                auto store = AccountStore::For(srv);
                std::lock_guard<std::mutex> guard(store->lock);
                // The user name is copied while the store lock is held, so it stays valid after
                // the lock is released.
                if (const devserver::SvcAccount *acc = store->ByCid(cid))
                    who = acc->userName;
            }
            QString body = QStringLiteral("<div class=\"card\"><h3>购买 QorTessaro 正式版</h3>");
            if (!who.isEmpty())
                body += QStringLiteral("<p>账号：") + Esc(who) + QStringLiteral("</p>");
            body += QStringLiteral(
                "<table><tr><th>版本</th><th>期限</th><th>价格</th></tr>"
                "<tr><td>正式版</td><td>1 年</td><td>¥ 980</td></tr>"
                "<tr><td>正式版</td><td>2 年</td><td>¥ 1,680</td></tr></table>"
                "<p class=\"note\">开发服务器：此页面仅作演示，不会发生真实付款。</p></div>");
            res.set_content(Shell(site, QStringLiteral("购买正式版"), who, nav, body).toStdString(),
                            "text/html; charset=utf-8");
            return;
        }
        // Any other address under /www answers 404 with the site's navigation bar.
        res.status = 404;
        res.set_content(Shell(site, QStringLiteral("页面不存在"), QString(), nav,
                              QStringLiteral("<div class=\"hero\"><h2>页面不存在</h2></div>"))
                            .toStdString(),
                        "text/html; charset=utf-8");
    });

    // Groups the account names by application id. An application with no sessions is absent. An
    // account signed in twice appears twice, for example {"bb":["a1","a1"],"shop":["a2"]}. Within
    // a list, names follow the map's token order.
    srv.web.Get("/webapps/_sessions", [sessions](const httplib::Request &, httplib::Response &res) {
        QJsonObject o;
        // Held until the whole object is built, so the listing is a consistent snapshot of the
        // table.
        std::lock_guard<std::mutex> guard(sessions->lock);
        for (const auto &[token, s] : sessions->byToken) {
            // value() returns a copy, and an application not yet seen gives an empty array. The
            // updated copy must therefore be inserted back, replacing the old entry.
            QJsonArray list = o.value(QString::fromStdString(s.first)).toArray();
            list.append(QString::fromStdString(s.second));
            o.insert(QString::fromStdString(s.first), list);
        }
        res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

} // namespace

QOR_DEVSERVER_MODULE(webapps, Register);
