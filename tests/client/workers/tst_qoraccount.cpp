// SPDX-License-Identifier: GPL-2.0-or-later
// The support tool qor-account against the development server.
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"
#include "tests/support/RunProgram.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The test starts its own development server and writes a KX.ini for it into a temporary
// directory. It then runs the qor-account binary from QOR_BIN_DIR against that directory, feeding
// stdin and checking the exit code and output text.
class TestQorAccount : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
        QVERIFY(FDir.isValid());
        // WriteKxIni must return a non-empty value, or the tool would run without the settings for
        // this server.
        QVERIFY(!WriteKxIni(FServer, FDir.filePath(QStringLiteral("KX.ini"))).isEmpty());
    }
    void cleanupTestCase() { FServer.Stop(); }

    void run_data()
    {
        // The absent column lists text that must not appear anywhere in the output.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");

        // "-" makes the tool read the password from a stdin line. The output must show it masked
        // and must never show the plain password.
        QTest::newRow("login, password from stdin")
            << QStringList{QStringLiteral("login"), QStringLiteral("demo"), QStringLiteral("-")} << QByteArray("demo1234\n") << 0
            << QStringList{QStringLiteral("ReturnResult: 成功"), QStringLiteral("UserName:demo"), QStringLiteral("CID:10001"), QStringLiteral("Password:********"),
                           QStringLiteral("Company:深圳市星河电子有限公司"), QStringLiteral("ProductCount:12"), QStringLiteral("IsCompanyFinish:True"), QStringLiteral("OnActiveTicket")}
            << QStringList{QStringLiteral("demo1234")};
        // A refused sign-in exits with 1 and prints no CID, tickets or OnActiveTicket line.
        QTest::newRow("wrong password") << QStringList{QStringLiteral("login"), QStringLiteral("demo"), QStringLiteral("nope")} << QByteArray() << 1
                                        << QStringList{QStringLiteral("ReturnResult: 密码错误")}
                                        << QStringList{QStringLiteral("CID:"), QStringLiteral("TGTicket:"), QStringLiteral("OnActiveTicket")};
        QTest::newRow("agent") << QStringList{QStringLiteral("checkagent"), QStringLiteral("8001")} << QByteArray() << 0
                               << QStringList{QStringLiteral("ReturnResult: 成功"), QStringLiteral("Company: 杭州启航网络科技有限公司"),
                                              QStringLiteral("Tel: 0571-88861234"), QStringLiteral("Address: 浙江省杭州市西湖区文三路188号")}
                               << QStringList{};
        QTest::newRow("name taken") << QStringList{QStringLiteral("checkname"), QStringLiteral("demo")} << QByteArray() << 1
                                    << QStringList{QStringLiteral("ReturnResult: 用户名已存在")} << QStringList{};
        // Both "-" are read from stdin in order: the old password line, then the new one. The new
        // password must not be echoed.
        QTest::newRow("change password, both from stdin")
            << QStringList{QStringLiteral("changepwd"), QStringLiteral("10006"), QStringLiteral("-"), QStringLiteral("-")} << QByteArray("demo1234\nnewpass99\n") << 0
            << QStringList{QStringLiteral("ReturnResult: 成功")} << QStringList{QStringLiteral("newpass99")};
    }
    void run()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);

        QByteArray output;
        // --dir comes first so the tool uses the KX.ini written for this server.
        const int rc = RunProgram(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor-account"),
                                  QStringList{QStringLiteral("--dir"), FDir.path()} + args, input, output);
        const QString out = QString::fromUtf8(output);
        // The failure message carries the exit code and the full output.
        QVERIFY2(rc == exitCode, qPrintable(QString::number(rc) + QLatin1Char('\n') + out));
        for (const QString &e : expected)
            QVERIFY2(out.contains(e), qPrintable(e + QStringLiteral(" missing in:\n") + out));
        for (const QString &a : absent)
            QVERIFY2(!out.contains(a), qPrintable(a + QStringLiteral(" shown in:\n") + out));
        if (args.first() == QLatin1String("login") && exitCode == 0) {
            // For a successful sign-in, each ticket label must be followed by at least one
            // non-space character. "TGTicket: TGT-1" matches, while "TGTicket: " followed by a
            // line end does not.
            for (const char *t : {"TGTicket: ", "SPTicket: ", "TGWS_Ticket: ", "USERWS_Ticket: ", "BBWS_Ticket: ",
                                  "WTLQ_Ticket: "}) {
                const QRegularExpression re(QLatin1String(t) + QStringLiteral("\\S+"));
                QVERIFY2(re.match(out).hasMatch(), t);
            }
        }
    }

    void usage()
    {
        QByteArray output;
        // A sign-in given a user name but no password argument exits with 2.
        QCOMPARE(RunProgram(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor-account"),
                            {QStringLiteral("--dir"), FDir.path(), QStringLiteral("login"), QStringLiteral("demo")},
                            QByteArray(), output),
                 2);
    }

private:
    // Quiet is passed when the server is built.
    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
};

QTEST_GUILESS_MAIN(TestQorAccount)
#include "tst_qoraccount.moc"
