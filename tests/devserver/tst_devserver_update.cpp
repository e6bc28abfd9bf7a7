// SPDX-License-Identifier: GPL-2.0-or-later
// qor-devserver's update descriptions: generated from a folder of programs at
// start, signed with the development key (checked with our verifier and with
// the minisign tool), and a published newer client.
#include "tests/support/DevServerProcess.h"
#include "common/sign/Minisign.h"
#include "tests/support/RunProgram.h"

#include "platform/VersionRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestDevServerUpdate : public QObject {
    Q_OBJECT

    QTemporaryDir FPrograms;
    // Created in initTestCase once the programs folder is ready, and destroyed in cleanupTestCase.
    std::unique_ptr<DevServerProcess> FServer;

    QString Kavo(const QString &rel) const { return FServer->ContentDir() + QStringLiteral("/Kavo/") + rel; }

    // Verified with the development key; returns the trusted comment (empty when not verified).
    static QString Verified(const QString &file)
    {
        Minisign::PublicKey key;
        // A key that cannot be read or parsed gives the same empty answer as a bad signature.
        QFile pub(qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.pub"));
        if (!pub.open(QIODevice::ReadOnly) || !Minisign::ParsePublicKey(QString::fromUtf8(pub.readAll()), &key))
            return QString();
        QString comment;
        if (!Minisign::VerifyFile(file, file + QStringLiteral(".minisig"), key, &comment))
            return QString();
        return comment;
    }

    static QString Item(const QString &description, const QString &attribute)
    {
        QFile f(description);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype at = text.indexOf(QStringLiteral(" %1=\"").arg(attribute));
        if (at < 0)
            return QString();
        const qsizetype start = at + attribute.size() + 3;
        return text.mid(start, text.indexOf(QLatin1Char('"'), start) - start);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FPrograms.isValid());
        const QString client = FPrograms.filePath(QStringLiteral("Ventrell"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), client));
        // The copy gets owner write permission so WriteVersionRecord can change it.
        QFile::setPermissions(client, QFile::permissions(client) | QFile::WriteOwner);
        QVERIFY(qor::platform::WriteVersionRecord(client, QStringLiteral("1.0.0.7")));
        FServer = std::make_unique<DevServerProcess>(
            DevServerProcess::Options().Quiet().Args({QStringLiteral("--programs"), FPrograms.path()}));
        QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    }

    void cleanupTestCase() { FServer.reset(); }

    void channelsAreSigned_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::newRow("release") << "release";
        QTest::newRow("debug") << "debug";
        QTest::newRow("debug2") << "debug2";
    }

    void channelsAreSigned()
    {
        QFETCH(QString, channel);
        const QString desc = Kavo(channel + QStringLiteral("/Update.xml"));
        // The trusted comment ends by naming the signed file relative to the content folder.
        QVERIFY(Verified(desc).endsWith(QStringLiteral(" file:Kavo/") + channel + QStringLiteral("/Update.xml")));
        QCOMPARE(Item(desc, QStringLiteral("Name")), QStringLiteral("Ventrell"));
        QCOMPARE(Item(desc, QStringLiteral("Ver")), QStringLiteral("1.0.0.7"));
        QByteArray body;
        // The signature is also served over HTTP under /update/.
        QCOMPARE(DevServerProcess::Get(FServer->WebBase() + QStringLiteral("/update/Kavo/") + channel
                                           + QStringLiteral("/Update.xml.minisig"),
                                       &body),
                 200L);
        // Url is relative to the channel's folder.
        const QString file = Kavo(channel + QStringLiteral("/") + Item(desc, QStringLiteral("Url")));
        QString name, version;
        QVERIFY(Minisign::ParseUpdateComment(Verified(file), &name, &version));
        QCOMPARE(name, QStringLiteral("Ventrell"));
        QCOMPARE(version, QStringLiteral("1.0.0.7"));
        // The signature format is minisign's own.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        QVERIFY2(!tool.isEmpty(), "minisign is installed by scripts/deps");
        QByteArray out;
        // -V verifies, -q keeps it quiet, -p gives the public key, and -m gives the signed file.
        // Exit code 0 means the signature checked out.
        QCOMPARE(RunProgram(tool, {QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-p"),
                                   qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.pub"),
                                   QStringLiteral("-m"), file},
                            QByteArray(), out),
                 0);
    }

    void publishNewerClient()
    {
        QByteArray body;
        QCOMPARE(DevServerProcess::Post(FServer->WebBase() + QStringLiteral("/_update/publish?name=Ventrell&channel=debug"),
                                        {}, &body),
                 200L);
        QVERIFY2(body.contains("\"version\":\"1.0.0.8\""), body.constData());
        const QString debug = Kavo(QStringLiteral("debug/Update.xml"));
        QVERIFY(!Verified(debug).isEmpty());
        QCOMPARE(Item(debug, QStringLiteral("Ver")), QStringLiteral("1.0.0.8"));
        const QString file = Kavo(QStringLiteral("debug/") + Item(debug, QStringLiteral("Url")));
        // The published copy carries the new version in its record.
        QCOMPARE(qor::platform::ReadVersionRecord(file), QStringLiteral("1.0.0.8"));
        QVERIFY(Verified(file).contains(QStringLiteral(" version:1.0.0.8 file:Ventrell")));
        // Only the channel asked for; the built program itself is untouched.
        QCOMPARE(Item(Kavo(QStringLiteral("release/Update.xml")), QStringLiteral("Ver")), QStringLiteral("1.0.0.7"));
        QCOMPARE(qor::platform::ReadVersionRecord(FPrograms.filePath(QStringLiteral("Ventrell"))),
                 QStringLiteral("1.0.0.7"));
        // A name holding an encoded "../" is answered with 404.
        QCOMPARE(DevServerProcess::Post(FServer->WebBase() + QStringLiteral("/_update/publish?name=..%2Fx"), {}),
                 404L);
    }
};

QTEST_GUILESS_MAIN(TestDevServerUpdate)
#include "tst_devserver_update.moc"
