// Without a reachable secret store the password is remembered for this run
// only, the settings say so, and nothing secret reaches the file.

#include "KXConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestKXConfigNoStore : public QObject {
    Q_OBJECT

private slots:
    void runOnly()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("KX.ini"));
        {
            TConfig c(ini);
            QVERIFY(!c.PasswordStoreAvailable());
            QVERIFY(!c.LastPasswordStoreError().isEmpty());
            c.SetPwd(QStringLiteral("only-this-run"));
            QCOMPARE(c.GetPwd(), QStringLiteral("only-this-run"));
            QVERIFY(!c.PasswordStoreAvailable());
        }
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(!text.contains("\nPwd=") && !text.startsWith("Pwd="));
        QVERIFY(!text.contains("only-this-run"));
        TConfig again(ini);
        QVERIFY(again.GetPwd().isEmpty());
    }

    // A password left by an older client stays where it is until a store can take it.
    void oldPasswordKept()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("KX.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Login]\nPwd=b2xkLXBhc3M=\n");
        }
        {
            TConfig c(ini);
            QCOMPARE(c.GetPwd(), QStringLiteral("old-pass"));
        }
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Pwd=b2xkLXBhc3M=\n"));
    }
};

QTEST_GUILESS_MAIN(TestKXConfigNoStore)
#include "tst_kxconfig_nostore.moc"
