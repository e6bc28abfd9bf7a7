// SPDX-License-Identifier: GPL-2.0-or-later
// Without a reachable secret store the password is remembered for this run
// only, the settings say so, and nothing secret reaches the file.

#include "client/config/KXConfig.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

using qortest::ReadAll;

// The folder's own permissions; root ignores them, so the saving part runs in a
// child of this test as an ordinary user then.
const char *const ChildIniVar = "QOR_TEST_READONLY_FOLDER_INI";

} // namespace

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

    // Unchecking "remember" (an empty password) or a new password removes the old
    // one from the file even without a store: the next start must not load it again.
    void oldPasswordForgotten_data()
    {
        QTest::addColumn<QString>("newPwd");
        QTest::newRow("forget") << QString();
        QTest::newRow("new password") << QStringLiteral("new-pass");
    }
    void oldPasswordForgotten()
    {
        QFETCH(QString, newPwd);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("KX.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Login]\nUserName=demo\nPwd=b2xkLXBhc3M=\nRemeberPwd=1\n");
        }
        {
            TConfig c(ini);
            QCOMPARE(c.GetPwd(), QStringLiteral("old-pass"));
            c.SetPwd(newPwd);
            QCOMPARE(c.GetPwd(), newPwd); // kept for this run only
        }
        const QByteArray text = ReadAll(ini);
        QVERIFY2(!text.contains("Pwd=b2xk") && !text.contains("\nPwd="), text.constData());
        QVERIFY(!text.contains("new-pass"));
        QVERIFY(text.contains("UserName=demo"));
        QVERIFY(TConfig(ini).GetPwd().isEmpty());
    }

    // KX.ini that the user may write in a program folder they may not: saving
    // writes the file in place. A file they may not write still reports the failure.
    void readOnlyFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
        const QString folder = dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkdir(folder));
        const QString ini = folder + QStringLiteral("/KX.ini");
        const QString locked = folder + QStringLiteral("/locked.ini");
        for (const QString &file : {ini, locked}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Login]\nUserName=before\n");
        }
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                         | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY(QFile::setPermissions(ini, all));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildIniVar), ini);
        child.setProcessEnvironment(env);
        const QStringList args{QStringLiteral("readOnlyFolderChild")};
        if (::geteuid() == 0)
            child.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()}
                            + args);
        else
            child.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestKXConfigNoStore::readOnlyFolderChild"), out.constData());
        QVERIFY(ReadAll(ini).contains("UserName=after"));
        QVERIFY(ReadAll(locked).contains("UserName=before"));
        QCOMPARE(QFileInfo(ini).permissions() & all, all);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2); // nothing left beside them
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The saving part of readOnlyFolder, run as the folder's non-owner.
    void readOnlyFolderChild()
    {
        const QString ini = qEnvironmentVariable(ChildIniVar);
        if (ini.isEmpty())
            QSKIP("run by readOnlyFolder");
        {
            QFile probe(QFileInfo(ini).dir().filePath(QStringLiteral("probe")));
            QVERIFY2(!probe.open(QIODevice::WriteOnly), "the folder must not be writable");
        }
        TConfig c(ini);
        c.SetUserName(QStringLiteral("after"));
        QVERIFY2(c.SaveConfig(), qPrintable(c.LastSaveError()));
        QVERIFY(c.LastSaveError().isEmpty());
        TConfig l(QFileInfo(ini).dir().filePath(QStringLiteral("locked.ini")));
        l.SetUserName(QStringLiteral("after"));
        QVERIFY(!l.SaveConfig());
        QVERIFY(!l.LastSaveError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKXConfigNoStore)
#include "tst_kxconfig_nostore.moc"
