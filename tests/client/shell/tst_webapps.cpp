// SPDX-License-Identifier: GPL-2.0-or-later
// devserver's web applications: public pages signed out, single sign-on tickets,
// sessions, sign-out addresses and the product web site.

#include "tests/support/DevServerProcess.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QtTest>

// Drives a devserver's web listener over HTTP, with each request run to its end in a local event
// loop. initTestCase starts the server once, and every test builds its addresses from WebBase.
// ServiceTicket takes two form posts through FNam: the credentials post answers with a ticket
// address in its Location header, and posting the service to that address returns the ticket text.
// Tests that need a session pass Get a manager of their own with a new cookie jar, so one row's
// session never reaches another row or FNam.
class TestWebApps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signedOutPublicPages_data();
    void signedOutPublicPages();
    void ticketSignsIn_data();
    void ticketSignsIn();
    void signOutAddresses_data();
    void signOutAddresses();
    void productSite();

private:
    // The status stays 0 when the reply carries no HTTP status, since toInt of an empty attribute
    // gives 0.
    struct Answer {
        int status = 0;
        QString body;
    };
    Answer Get(const QString &url, QNetworkAccessManager *nam = nullptr);
    QString Post(const QString &url, const QByteArray &form, QByteArray *location = nullptr);
    QString ServiceTicket(const QString &service);

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    // The default manager for Get, and the only one Post uses, so both ServiceTicket steps go
    // through it.
    QNetworkAccessManager FNam;
};

TestWebApps::Answer TestWebApps::Get(const QString &url, QNetworkAccessManager *nam)
{
    // Blocks until finished in a nested event loop; deleteLater keeps the reply alive while its
    // status and body are read.
    QNetworkReply *r = (nam ? nam : &FNam)->get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QString::fromUtf8(r->readAll())};
    r->deleteLater();
    return a;
}

QString TestWebApps::Post(const QString &url, const QByteArray &form, QByteArray *location)
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *r = FNam.post(req, form);
    QEventLoop loop;
    connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Only the first ServiceTicket step asks for the header; it is empty when the server sends
    // none.
    if (location)
        *location = r->rawHeader("Location");
    // Trimmed so that whitespace around the ticket text is not carried into the address the ticket
    // is appended to.
    const QString body = QString::fromUtf8(r->readAll()).trimmed();
    r->deleteLater();
    return body;
}

QString TestWebApps::ServiceTicket(const QString &service)
{
    // The password is sent as the 32-character hex MD5 digest of the plain password, not as the
    // password itself.
    const QByteArray md5 = QCryptographicHash::hash("demo1234", QCryptographicHash::Md5).toHex();
    QByteArray tgt;
    Post(FServer.WebBase() + QStringLiteral("/sso/v1/tickets"), "username=demo&password=" + md5, &tgt);
    // Without a ticket address the result is empty, so the caller's "ST-" check fails rather than
    // a post going to a blank URL.
    if (tgt.isEmpty())
        return QString();
    // The service is a whole URL, so its ':' and '/' are percent-encoded to fit in the form body.
    return Post(QString::fromUtf8(tgt), "service=" + QUrl::toPercentEncoding(service));
}

void TestWebApps::initTestCase()
{
    // A failure here skips every test function, since all of them need the server.
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
}

void TestWebApps::signedOutPublicPages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("check") << "/bb/" << "商务检测";
    // The doubled slash is kept on purpose, and the page must still be served.
    QTest::newRow("check messages") << "/bb//index.php?s=/Message-index.html" << "商务检测";
    QTest::newRow("promotion") << "/tg/" << "商务推广";
    QTest::newRow("shop") << "/shop/" << "商务网站";
    // The path ends in an encoded blank, and must still give the shop page.
    QTest::newRow("shop product list") << "/shop/product-index.html%20" << "商务网站";
    QTest::newRow("services") << "/fw/" << "商务服务";
    QTest::newRow("tools") << "/tool/" << "商务工具";
    QTest::newRow("user centre") << "/user/" << "用户中心";
    QTest::newRow("employer") << "/hr/User/" << "招聘中心";
}

void TestWebApps::signedOutPublicPages()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    // Goes through the shared FNam with no ticket, so no session is expected.
    const Answer a = Get(FServer.WebBase() + path);
    QCOMPARE(a.status, 200);
    QVERIFY(a.body.contains(title));
    // Requires the marker text and forbids the greeting that ticketSignsIn expects once signed in.
    QVERIFY(a.body.contains(QString::fromUtf8("未登录")));
    QVERIFY(!a.body.contains(QString::fromUtf8("欢迎您")));
}

void TestWebApps::ticketSignsIn_data()
{
    QTest::addColumn<QString>("prefix");  // what the client loads, before "?ticket="
    QTest::addColumn<QString>("service"); // what the client asked a ticket for
    // A page of the same application, fetched with the same cookies after sign-in.
    QTest::addColumn<QString>("subpage");
    QTest::newRow("promotion") << "/tg" << "/tg" << "/tg/plan.html";
    QTest::newRow("check") << "/bb" << "/bb" << "/bb/report.html";
    QTest::newRow("shop") << "/shop" << "/shop" << "/shop/company-info.html";
    // Unlike the other rows, the employer row keeps its trailing slash in both prefix and service.
    QTest::newRow("employer") << "/hr/User/" << "/hr/User/" << "/hr/User/jobs.html";
}

void TestWebApps::ticketSignsIn()
{
    QFETCH(QString, prefix);
    QFETCH(QString, service);
    QFETCH(QString, subpage);
    QNetworkAccessManager browser; // its own cookies, like one browser profile
    // The jar is parented to browser, so it is freed together with it.
    browser.setCookieJar(new QNetworkCookieJar(&browser));
    const QString ticket = ServiceTicket(FServer.WebBase() + service);
    QVERIFY(ticket.startsWith(QLatin1String("ST-")));
    const Answer in = Get(FServer.WebBase() + prefix + QStringLiteral("?ticket=") + ticket, &browser);
    QCOMPARE(in.status, 200);
    QVERIFY(in.body.contains(QString::fromUtf8("欢迎您，demo")));
    // The session carries on to the application's other pages.
    const Answer next = Get(FServer.WebBase() + subpage, &browser);
    QVERIFY(next.body.contains(QString::fromUtf8("当前账号：demo")));
    // A ticket is good once, and only for its own service.
    const Answer again = Get(FServer.WebBase() + prefix + QStringLiteral("?ticket=") + ticket);
    QVERIFY(again.body.contains(QString::fromUtf8("登录凭证无效")));
    // A valid ticket, but one issued for "/fw", shown to this row's prefix.
    const QString other = ServiceTicket(FServer.WebBase() + QStringLiteral("/fw"));
    const Answer wrong = Get(FServer.WebBase() + prefix + QStringLiteral("?ticket=") + other);
    QVERIFY(!wrong.body.contains(QString::fromUtf8("欢迎您")));
}

void TestWebApps::signOutAddresses_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("logout");
    QTest::newRow("shop") << "/shop" << "/shop/Public-casLoginOut.html";
    QTest::newRow("promotion") << "/tg" << "/tg/index.php?m=Public&a=logout";
    QTest::newRow("check") << "/bb" << "/bb/index.php?m=Public&a=logout";
}

void TestWebApps::signOutAddresses()
{
    QFETCH(QString, app);
    QFETCH(QString, logout);
    QNetworkAccessManager browser;
    browser.setCookieJar(new QNetworkCookieJar(&browser));
    const QString ticket = ServiceTicket(FServer.WebBase() + app);
    // Signs in first, so that the sign-out address has a session to end.
    QVERIFY(Get(FServer.WebBase() + app + QStringLiteral("?ticket=") + ticket, &browser)
                .body.contains(QString::fromUtf8("欢迎您")));
    QVERIFY(Get(FServer.WebBase() + logout, &browser).body.contains(QString::fromUtf8("您已安全退出")));
    // The same cookies on the application's root must no longer show the greeting.
    QVERIFY(!Get(FServer.WebBase() + app + QStringLiteral("/"), &browser).body.contains(QString::fromUtf8("欢迎您")));
}

void TestWebApps::productSite()
{
    const Answer home = Get(FServer.WebBase() + QStringLiteral("/www/"));
    QCOMPARE(home.status, 200);
    // The home page must answer 200 and name the product.
    QVERIFY(home.body.contains(QStringLiteral("QorTessaro")));
    const Answer buy = Get(FServer.WebBase() + QStringLiteral("/www/buy?type=client&customerId=10001"));
    // With no session or ticket, the buy page still names the demo account.
    QVERIFY(buy.body.contains(QString::fromUtf8("购买 QorTessaro 正式版")));
    QVERIFY(buy.body.contains(QString::fromUtf8("账号：demo")));
    // An unknown path under "/www/" answers 404, not a fallback page.
    QCOMPARE(Get(FServer.WebBase() + QStringLiteral("/www/nothing")).status, 404);
}

QTEST_GUILESS_MAIN(TestWebApps)
#include "tst_webapps.moc"
