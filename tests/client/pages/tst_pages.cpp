// SPDX-License-Identifier: GPL-2.0-or-later
// The local page set and the pictures: what the resource holds, that every page
// finds its files, and that the pages' scripts do what the client relies on.
#include "tst_pages.h"

#include "client/pages/QorPages.h"

#include <JlCompress.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Stands in for the client's document-creation script: a cef.external whose
// members record their calls, so the test sees what a page asks of the client.
const char *kRecorder = R"JS(
window.cef = window.cef || {};
window.__calls = [];
window.cef.external = {};
["login", "buy", "openUrl", "viewFromChrome", "dealResult", "believe"].forEach(function (n) {
    window.cef.external[n] = function () {
        window.__calls.push([n].concat(Array.prototype.slice.call(arguments)));
    };
});
)JS";

// The pictures the client loads by name from program folder + "img/".
QStringList namedPictures()
{
    // Builds 40 names: normal and "_click" for six navigation buttons, "_hover" for "bb" only,
    // three states each for "max" and "revert", "one.gif", and four states for each of the five
    // categories, e.g. "head/s_常用软件_blue.gif".
    QStringList names;
    for (const char *b : {"bb", "tg", "sp", "fw", "aq", "rj"}) {
        names << QStringLiteral("btn/nav_%1.png").arg(QLatin1String(b))
              << QStringLiteral("btn/nav_%1_click.png").arg(QLatin1String(b));
    }
    names << QStringLiteral("btn/nav_bb_hover.png");
    for (const char *w : {"max", "revert"}) {
        for (const char *s : {"", "_click", "_hover"})
            names << QStringLiteral("head/tips_%1%2.png").arg(QLatin1String(w), QLatin1String(s));
    }
    names << QStringLiteral("head/one.gif");
    for (const QString &cat : {QStringLiteral("系统设置"), QStringLiteral("常用软件"), QStringLiteral("内存活跃"),
                               QStringLiteral("开机启动"), QStringLiteral("关键位置")}) {
        for (const char *state : {"gray", "blue", "green", "yellow"})
            names << QStringLiteral("head/s_%1_%2.gif").arg(cat, QLatin1String(state));
    }
    return names;
}

} // namespace

void TestPages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The archive is read straight from the Qt resource named by QorPages::ZipResource; its entry
    // list is kept for the later tests.
    QFile zip(QString::fromLatin1(QorPages::ZipResource));
    QVERIFY2(zip.open(QIODevice::ReadOnly), "the resource :/ZIP/OTHER is missing");
    m_entries = JlCompress::getFileList(&zip);
    QVERIFY(!m_entries.isEmpty());
    // A second file object on the same resource is used for extraction.
    QFile again(QString::fromLatin1(QorPages::ZipResource));
    QVERIFY(again.open(QIODevice::ReadOnly));
    // extractDir returns the files it wrote; the same count as the listing means every entry
    // landed in m_dir.
    QCOMPARE(JlCompress::extractDir(&again, m_dir.path()).size(), m_entries.size());

    m_profile = new QWebEngineProfile(this); // off the record: nothing is written to HOME
    QWebEngineScript recorder;
    recorder.setName(QStringLiteral("recorder"));
    // Injected at document creation in the main world, the recorder exists before any page script
    // runs, and page scripts see the same window.cef.
    recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
    recorder.setWorldId(QWebEngineScript::MainWorld);
    recorder.setSourceCode(QString::fromLatin1(kRecorder));
    m_profile->scripts()->insert(recorder);
}

void TestPages::zipHoldsEveryPage_data()
{
    QTest::addColumn<QString>("page");
    for (const char *p : {"check.html", "publish.html", "shop.html", "loading.html", "error.html", "default.html",
                          "buy.html", "xufei.html", "wansan.html", "createProduct.html", "createFiveModel.html",
                          "sdresultModel.html"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestPages::zipHoldsEveryPage()
{
    QFETCH(QString, page);
    // Entries are paths relative to the archive root, so each page is expected under "report/".
    QVERIFY2(m_entries.contains(QStringLiteral("report/") + page), qPrintable(page));
    QFile f(pagePath(page));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // This is a literal text search, so only charset="utf-8" with double quotes and lower case
    // passes.
    QVERIFY2(html.contains(QLatin1String("charset=\"utf-8\"")), "pages declare UTF-8");
}

void TestPages::zipHoldsOnlyReport()
{
    // Every entry of the archive must lie under "report/".
    for (const QString &e : std::as_const(m_entries))
        QVERIFY2(e.startsWith(QLatin1String("report/")), qPrintable(e));
    // Written by the client at run time, never shipped.
    QVERIFY(!m_entries.contains(QStringLiteral("report/report.html")));
    QVERIFY(!m_entries.contains(QStringLiteral("report/createFive.html")));
    // jQuery and its plug-in are real copies, not stubs.
    for (const char *js : {"report/js/jquery.min.js", "report/js/jquery.nicescroll.min.js"}) {
        QFile f(m_dir.path() + QLatin1Char('/') + QLatin1String(js));
        QVERIFY2(f.open(QIODevice::ReadOnly), js);
        // More than 20000 bytes is what counts as a real copy here.
        QVERIFY2(f.size() > 20000, js);
    }
}

void TestPages::referencedFilesExist()
{
    // Group 1 takes a quoted src or href value, group 2 a url(...) value with optional quotes;
    // e.g. url('img/a.png') gives "img/a.png" in group 2.
    static const QRegularExpression ref(
        QStringLiteral(R"re((?:src|href)\s*=\s*"([^"]*)"|url\(\s*['"]?([^'")]+)['"]?\s*\))re"));
    int checked = 0;
    QDirIterator it(m_dir.path(), {QStringLiteral("*.html"), QStringLiteral("*.css")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        auto m = ref.globalMatch(text);
        while (m.hasNext()) {
            const auto hit = m.next();
            const QString target = hit.captured(1).isEmpty() ? hit.captured(2) : hit.captured(1);
            // Empty targets, javascript: links, fragments and data: URIs name no file and are
            // skipped.
            if (target.isEmpty() || target.startsWith(QLatin1String("javascript:")) ||
                target.startsWith(QLatin1Char('#')) || target.startsWith(QLatin1String("data:")))
                continue;
            // Any "://" fails the test, so pages may refer only to files they ship.
            QVERIFY2(!target.contains(QLatin1String("://")), qPrintable(file + QStringLiteral(": ") + target));
            // A target is resolved against the folder of the file that refers to it, not against
            // the archive root.
            const QString resolved = QFileInfo(file).dir().absoluteFilePath(target);
            QVERIFY2(QFileInfo::exists(resolved), qPrintable(file + QStringLiteral(" refers to missing ") + target));
            // cleanPath folds ".." away, so "../x.png" from "report/" resolves outside "report/"
            // and fails here even when the file exists.
            QVERIFY2(QDir::cleanPath(resolved).startsWith(m_dir.path() + QStringLiteral("/report/")),
                     qPrintable(target));
            ++checked;
        }
    }
    // More than 30 references must have been checked, so a pattern that matched nothing could not
    // pass.
    QVERIFY(checked > 30);
}

void TestPages::pictures_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &n : namedPictures())
        QTest::newRow(qPrintable(n)) << n;
}

void TestPages::pictures()
{
    QFETCH(QString, name);
    // Each picture is checked twice: in the program folder given by QOR_BIN_DIR and in the
    // resource from QorPages::ImageResource.
    const QString onDisk = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/img/") + name;
    for (const QString &path : {onDisk, QorPages::ImageResource(name)}) {
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
        // A name matching none of the prefixes leaves the invalid QSize, which no read image
        // equals.
        QSize expected;
        if (name.startsWith(QLatin1String("btn/nav_")))
            expected = QSize(81, 70);
        else if (name.startsWith(QLatin1String("head/tips_")))
            expected = QSize(26, 22);
        else if (name.startsWith(QLatin1String("head/s_")))
            expected = QSize(156, 255);
        else if (name == QLatin1String("head/one.gif"))
            expected = QSize(32, 32);
        QCOMPARE(image.size(), expected);
        // "one.gif" and every "_blue.gif" must be animated with more than one frame; a new reader
        // is opened for that check.
        if (name == QLatin1String("head/one.gif") || name.endsWith(QLatin1String("_blue.gif"))) {
            QImageReader anim(path);
            QVERIFY2(anim.supportsAnimation() && anim.imageCount() > 1, qPrintable(path + QStringLiteral(" is not animated")));
        }
    }
}

void TestPages::buttonStatesDiffer()
{
    // The selected look must be told apart from the normal one (and hover from both).
    const QString dir = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/img/");
    // Unlike namedPictures, this list includes "nav_sy" and "tips_close" and needs a "_hover"
    // picture for every name.
    for (const char *b : {"btn/nav_sy", "btn/nav_bb", "btn/nav_tg", "btn/nav_sp", "btn/nav_fw", "btn/nav_aq",
                          "btn/nav_rj", "head/tips_max", "head/tips_revert", "head/tips_close"}) {
        const QImage normal(dir + QLatin1String(b) + QStringLiteral(".png"));
        const QImage click(dir + QLatin1String(b) + QStringLiteral("_click.png"));
        const QImage hover(dir + QLatin1String(b) + QStringLiteral("_hover.png"));
        QVERIFY2(!normal.isNull() && !click.isNull() && !hover.isNull(), b);
        // QImage equality compares size, format and pixels, so two files with the same pixels
        // count as equal.
        QVERIFY2(normal != click && normal != hover && click != hover, b);
    }
    // Each navigation button has its own picture.
    const QStringList ids = {QStringLiteral("sy"), QStringLiteral("bb"), QStringLiteral("tg"), QStringLiteral("sp"),
                             QStringLiteral("fw"), QStringLiteral("aq"), QStringLiteral("rj")};
    // All pairs of the seven ids are compared, 21 comparisons in all.
    for (int i = 0; i < ids.size(); ++i) {
        for (int j = i + 1; j < ids.size(); ++j) {
            const QImage a(dir + QStringLiteral("btn/nav_%1.png").arg(ids[i]));
            const QImage b(dir + QStringLiteral("btn/nav_%1.png").arg(ids[j]));
            QVERIFY2(a != b, qPrintable(ids[i] + QLatin1Char('/') + ids[j]));
        }
    }
}

void TestPages::reportTemplate()
{
    QFile f(pagePath(QStringLiteral("sdresultModel.html")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // Exactly one marker, since reportFunctions replaces every marker and each row adds a single
    // new one.
    QCOMPARE(html.count(QStringLiteral("<!--替换-->")), 1);
    QVERIFY(html.contains(QStringLiteral("<title>杀毒界面-扫描威胁</title>")));
    QVERIFY(html.contains(QLatin1String("class=\"ant\"")));
    // The product-count template carries the marker too.
    QFile five(pagePath(QStringLiteral("createFiveModel.html")));
    QVERIFY(five.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(five.readAll()).contains(QStringLiteral("目前您才创建<b><!--替换--></b>条！")));
}

namespace {
// One report row as the scan page writes it.
QString reportRow(const QString &id, const QString &title, const QString &detail, int level)
{
    // Levels 0 and 2 give an unchecked yellow box, 3 a checked box, and 1 or any other level a
    // "safe" item with no box.
    QString s = QStringLiteral("<table width=\"100%\" border=\"0\"><tr>  <td><ul>");
    if (level == 0 || level == 2)
        s += QStringLiteral(" <li><input type=\"checkbox\" value=\"%1\" id=\"check-%1\" name=\"sd_id\">"
                            "<label for=\"check-%1\" class=\"s-tittle yellow\">%2</label></li>")
                 .arg(id, title);
    else if (level == 3)
        s += QStringLiteral(" <li><input type=\"checkbox\" value=\"%1\" checked=\"checked\" id=\"check-%1\" "
                            "name=\"sd_id\"><label for=\"check-%1\" class=\"s-tittle\">%2</label></li>")
                 .arg(id, title);
    else
        s += QStringLiteral("<li class=\"safe\">%1</li>").arg(title);
    // The detail item's title joins title and detail; showView shows that title.
    s += QStringLiteral("<li class=\"txt\" title=\"%1%2\">%2</li>").arg(title, detail);
    const QString view = QStringLiteral(
        "<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"showView(this);\">查看</a></td>");
    // Safe rows carry only the "查看" link; the others add greyed "尝试修复" text and a trust link, so
    // trust is the second link of the row.
    if (level == 1) {
        s += QStringLiteral("</ul></td><td width=\"135\" ><p class=\"green\">安全</p></td>");
        s += QStringLiteral("<td width=\"50\"></td><td width=\"100\"></td>") + view;
    } else {
        s += level == 3 ? QStringLiteral("</ul></td><td width=\"135\" ><p>危险</p></td>")
                        : QStringLiteral("</ul></td><td width=\"135\" ><p class=\"yellow\">可疑</p></td>");
        s += view + QStringLiteral("<td width=\"100\"><span class=\"gray3\">尝试修复</span></td>") +
             QStringLiteral("<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"setTrust(this);\">信任</a></td>");
    }
    // Each row ends with a fresh marker, so the next replacement goes after it and the rows keep
    // the order k3, k2, k1, k0.
    s += QStringLiteral("</tr> </table>  \r <!--替换--> ");
    return s;
}
} // namespace

void TestPages::reportFunctions()
{
    QFile f(pagePath(QStringLiteral("sdresultModel.html")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString html = QString::fromUtf8(f.readAll());
    const QList<std::tuple<QString, QString, QString, int>> rows = {
        {QStringLiteral("k3"), QStringLiteral("木马-Trojan"), QStringLiteral("/home/u/a.exe"), 3},
        {QStringLiteral("k2"), QStringLiteral("可疑-启动项"), QStringLiteral("autostart/x.desktop"), 2},
        {QStringLiteral("k1"), QStringLiteral("软件-浏览器"), QStringLiteral("已是最新版本"), 1},
        {QStringLiteral("k0"), QStringLiteral("设置-主页"), QStringLiteral("主页被修改"), 0}};
    for (const auto &[id, title, detail, level] : rows)
        html.replace(QStringLiteral("<!--替换-->"), reportRow(id, title, detail, level));
    // The filled page is written into the extracted folder, so its relative paths to scripts and
    // styles resolve.
    QFile out(pagePath(QStringLiteral("report.html")));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(html.toUtf8());
    out.close();

    RecordingPage page(m_profile);
    QVERIFY(load(page, QUrl::fromLocalFile(out.fileName())));
    for (const char *fn : {"dealResult", "checkPurview", "setTrust", "showView"})
        QCOMPARE(eval(page, QStringLiteral("typeof %1").arg(QLatin1String(fn))).toString(), QStringLiteral("function"));

    // Only the dangerous finding starts checked; its label carries the checked look.
    QCOMPARE(eval(page, QStringLiteral("$('label.checked').length")).toInt(), 1);
    // It returns what it sent (the client reads the answer of "立即处理" from it).
    QCOMPARE(eval(page, QStringLiteral("dealResult()")).toString(), QStringLiteral("k3"));
    QCOMPARE(calls(page), QJsonArray({QJsonArray({QStringLiteral("dealResult"), QStringLiteral("k3")})}));

    // Checking all selects every box in document order; k1 has no box, so "k3,k2,k0" is sent.
    eval(page, QStringLiteral("window.__calls = []; checkPurview(true); dealResult()"));
    QCOMPARE(calls(page), QJsonArray({QJsonArray({QStringLiteral("dealResult"), QStringLiteral("k3,k2,k0")})}));
    QCOMPARE(eval(page, QStringLiteral("$('label.s-tittle.checked').length")).toInt(), 3);

    // Nothing checked: nothing is sent; the client asks for a choice itself.
    QCOMPARE(eval(page, QStringLiteral("window.__calls = []; checkPurview(false); dealResult()")).toString(), QString());
    QCOMPARE(calls(page), QJsonArray());
    QCOMPARE(eval(page, QStringLiteral("$('label.checked').length")).toInt(), 0);

    // A click on a label toggles its box and its look.
    eval(page, QStringLiteral("window.__calls = []; document.querySelector('label[for=\"check-k2\"]').click(); dealResult()"));
    QCOMPARE(calls(page), QJsonArray({QJsonArray({QStringLiteral("dealResult"), QStringLiteral("k2")})}));
    QVERIFY(eval(page, QStringLiteral("$('label[for=\"check-k2\"]').hasClass('checked')")).toBool());

    // Trusting a finding tells the client and removes its row.
    eval(page, QStringLiteral("window.__calls = []; setTrust($('#check-k2').closest('table').find('a')[1])"));
    QCOMPARE(calls(page), QJsonArray({QJsonArray({QStringLiteral("believe"), QStringLiteral("k2")})}));
    QCOMPARE(eval(page, QStringLiteral("$('#check-k2').length")).toInt(), 0);
    // The boxes of k3 and k0 remain.
    QCOMPARE(eval(page, QStringLiteral("$('input[name=sd_id]').length")).toInt(), 2);

    // "查看" shows the type and the detail line's title.
    eval(page, QStringLiteral("showView($('#check-k3').closest('table').find('a')[0])"));
    // Alerts arrive asynchronously, so the count is polled.
    QTRY_COMPARE(page.alerts.size(), 1);
    // The alert is "类型：" plus the title, a newline, then the detail item's title, e.g. "木马-Trojan"
    // followed by "/home/u/a.exe".
    QCOMPARE(page.alerts.at(0), QStringLiteral("类型：木马-Trojan\n木马-Trojan/home/u/a.exe"));
    eval(page, QStringLiteral("showView($('li.safe').closest('table').find('a')[0])"));
    QTRY_COMPARE(page.alerts.size(), 2);
    QCOMPARE(page.alerts.at(1), QStringLiteral("类型：软件-浏览器\n软件-浏览器已是最新版本"));
}

void TestPages::placeholders_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("check") << QStringLiteral("check.html");
    QTest::newRow("publish") << QStringLiteral("publish.html");
    QTest::newRow("shop") << QStringLiteral("shop.html");
}

void TestPages::placeholders()
{
    QFETCH(QString, page);
    RecordingPage p(m_profile);
    QVERIFY(load(p, QUrl::fromLocalFile(pagePath(page))));
    // Each page must hold exactly four tiles.
    QCOMPARE(eval(p, QStringLiteral("document.querySelectorAll('#tiles .tile').length")).toInt(), 4);
    // Every tile, not only the container, leads to the sign-in.
    for (int i = 0; i < 4; ++i) {
        // The paragraph inside each tile is clicked; each click adds one alert and one "login"
        // call, so the alert count is the tile index plus one.
        eval(p, QStringLiteral("window.__calls = []; document.querySelectorAll('#tiles .tile')[%1]"
                               ".querySelector('p').click()")
                    .arg(i));
        QTRY_COMPARE(p.alerts.size(), i + 1);
        QCOMPARE(p.alerts.at(i), QStringLiteral("只有注册用户才能使用该服务！马上注册！"));
        QCOMPARE(calls(p), QJsonArray({QJsonArray({QStringLiteral("login")})}));
    }
    // The heading is not a tile.
    eval(p, QStringLiteral("window.__calls = []; document.querySelector('h1').click()"));
    QCOMPARE(calls(p), QJsonArray());
}

void TestPages::noticeLinks_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("link");
    // default.html has no link, so its row has an empty link and an empty expected call.
    QTest::addColumn<QString>("expected"); // the call as JSON; "SHOP" stands for the shop site root
    QTest::newRow("buy") << "buy.html" << "购买！" << R"(["buy"])";
    QTest::newRow("xufei") << "xufei.html" << "续费" << R"(["buy"])";
    QTest::newRow("wansan") << "wansan.html" << "完善公司资料"
                            << R"(["openUrl","SHOPcompany-info-fromlink-ws.html","公司资料",920,620,2])";
    QTest::newRow("createProduct") << "createProduct.html" << "创建产品！"
                                   << R"(["viewFromChrome","SHOPproduct-upload.html",3])";
    QTest::newRow("createFiveModel") << "createFiveModel.html" << "马上创建！"
                                     << R"(["viewFromChrome","SHOPproduct-upload.html",3])";
    QTest::newRow("default") << "default.html" << QString() << QString();
}

void TestPages::noticeLinks()
{
    QFETCH(QString, page);
    QFETCH(QString, link);
    QFETCH(QString, expected);
    RecordingPage p(m_profile);
    QVERIFY(load(p, QUrl::fromLocalFile(pagePath(page))));
    QCOMPARE(eval(p, QStringLiteral("document.querySelector('.head h1').textContent")).toString(),
             QStringLiteral("欢迎使用QorTessaro！"));
    QCOMPARE(eval(p, QStringLiteral("document.querySelector('.head p').textContent")).toString(),
             QStringLiteral("捍卫您电子商务时代的地位和尊严！"));
    const int links = eval(p, QStringLiteral("document.querySelectorAll('a').length")).toInt();
    if (link.isEmpty()) {
        QCOMPARE(links, 0);
        return;
    }
    QCOMPARE(links, 1);
    QCOMPARE(eval(p, QStringLiteral("document.querySelector('a').textContent")).toString(), link);
    // The shop root comes from the page itself and must end with '/' so that appending a page name
    // gives a path such as "SHOP" + "product-upload.html".
    const QString shop = eval(p, QStringLiteral("QorSites.shop")).toString();
    QVERIFY(shop.endsWith(QLatin1Char('/')));
    eval(p, QStringLiteral("document.querySelector('a').click()"));
    QString want = expected;
    want.replace(QStringLiteral("SHOP"), shop);
    // The click must record exactly one call, equal to the expected one.
    QCOMPARE(calls(p), QJsonArray({QJsonDocument::fromJson(want.toUtf8()).array()}));
    QVERIFY(p.alerts.isEmpty());
}

void TestPages::statusPages()
{
    RecordingPage p(m_profile);
    QVERIFY(load(p, QUrl::fromLocalFile(pagePath(QStringLiteral("loading.html")))));
    QVERIFY(eval(p, QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("数据加载中，请稍等！.")));
    // A natural width above zero shows that the picture loaded from the extracted files.
    QVERIFY(eval(p, QStringLiteral("document.querySelector('img').naturalWidth")).toInt() > 0);
    QVERIFY(load(p, QUrl::fromLocalFile(pagePath(QStringLiteral("error.html")))));
    const QString text = eval(p, QStringLiteral("document.body.innerText")).toString();
    QVERIFY(text.contains(QStringLiteral("抱歉，您的操作失败")));
    QVERIFY(text.contains(QStringLiteral("重新加载")));
    QVERIFY(eval(p, QStringLiteral("document.querySelector('img').naturalWidth")).toInt() > 0);
}

void TestPages::errorPageRetriesFailedAddress()
{
    // An address that refuses connections.
    QTcpServer probe;
    // Listening on a free port and closing it at once leaves a port that refuses connections.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QUrl failed(QStringLiteral("http://127.0.0.1:%1/index.html").arg(probe.serverPort()));
    probe.close();

    RecordingPage p(m_profile);
    // load returns false because the refused load finishes unsuccessfully.
    QVERIFY(!load(p, failed));
    // The client then shows its error page in the same browser.
    const QUrl errorPage = QUrl::fromLocalFile(pagePath(QStringLiteral("error.html")));
    QVERIFY(load(p, errorPage));
    QSignalSpy started(&p, &QWebEnginePage::loadStarted);
    // The retry link starts a new load, and the page ends up at the address that failed before.
    eval(p, QStringLiteral("document.getElementById('retry').click()"));
    QTRY_VERIFY(started.count() > 0);
    QTRY_COMPARE(p.url(), failed);
}

bool TestPages::load(RecordingPage &page, const QUrl &url)
{
    // The spy is created before load so a load that finishes quickly is not missed.
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    if (!finished.wait(30000))
        return false;
    // The last finish counts, and its argument tells whether the load succeeded; a wait of 30
    // seconds without one gives false.
    return finished.last().at(0).toBool();
}

QVariant TestPages::eval(RecordingPage &page, const QString &js)
{
    QVariant result;
    bool done = false;
    // runJavaScript is asynchronous; the callback stores the result, and the wait below spins the
    // event loop until it has run.
    page.runJavaScript(js, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done; }, 30000))
        qWarning("script did not finish: %s", qPrintable(js));
    return result;
}

QJsonArray TestPages::calls(RecordingPage &page)
{
    // The recorder's list is stringified in the page, then parsed back; each call is an array of
    // the member name followed by its arguments.
    return QJsonDocument::fromJson(eval(page, QStringLiteral("JSON.stringify(window.__calls)")).toString().toUtf8())
        .array();
}

int main(int argc, char **argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and this attribute must be set before the
    // QApplication exists, hence a main of its own instead of QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPages t;
    return QTest::qExec(&t, argc, argv);
}

