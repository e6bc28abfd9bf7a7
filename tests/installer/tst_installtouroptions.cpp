// SPDX-License-Identifier: GPL-2.0-or-later
// The picture tour's options in the command line of an installer built with it.

#include "installer/tour/InstallTour.h"

#include <QCommandLineParser>
#include <QtTest>

// Feeds a data table of argument lists through a command-line parser that InstallTourOptions::Add
// fills. Each row first checks whether parsing succeeds. Only for rows that parse does it then
// compare the refusal text that InstallTourOptions::Check returns against the expected one.
class TestInstallTourOptions : public QObject {
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void TestInstallTourOptions::check_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("refusal"); // empty: the options can be used
    QTest::newRow("no tour") << QStringList() << true << QString();
    QTest::newRow("tour") << QStringList{QStringLiteral("--screenshot"), QStringLiteral("out"),
                                         QStringLiteral("--folder"), QStringLiteral("/tmp/QorOrvik")}
                          << true << QString();
    QTest::newRow("tour without folder") << QStringList{QStringLiteral("--screenshot"), QStringLiteral("out")} << true
                                         << QStringLiteral("--screenshot needs --folder");
    // With no value after --screenshot, parse() fails, so Check is never reached for this row.
    QTest::newRow("tour without its folder value") << QStringList{QStringLiteral("--screenshot")} << false << QString();
}

void TestInstallTourOptions::check()
{
    QFETCH(QStringList, args);
    QFETCH(bool, parses);
    QFETCH(QString, refusal);
    QCommandLineParser parser;
    InstallTourOptions::Add(parser);
    // QCommandLineParser::parse takes the first element as the program name and skips it, so
    // without this the first option would be lost.
    args.prepend(QStringLiteral("Install"));
    QCOMPARE(parser.parse(args), parses);
    // Check is only meaningful on a parser that accepted its arguments.
    if (parses)
        QCOMPARE(InstallTourOptions::Check(parser), refusal);
}

QTEST_GUILESS_MAIN(TestInstallTourOptions)
#include "tst_installtouroptions.moc"
