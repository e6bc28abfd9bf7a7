// SPDX-License-Identifier: GPL-2.0-or-later
// The session record: PrintClass, Clear, Assign, and use from several threads.

#include "client/config/UserInfo.h"

#include "common/Base_Thread.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Gives every settable field a value, with each string starting with the tag, so two records
// filled with different tags differ in every text field. Examples: tag "s" gives UserName "sname"
// and TGTicket "stgt". The numbers (Sex 2, Level 3, Money 1234.5, ProductCount 12) are the same
// for every tag.
void Fill(TUserInfo &u, const QString &tag)
{
    u.SetUserName(tag + QStringLiteral("name"));
    u.SetUserID(QStringLiteral("0"));
    u.SetToken(tag + QStringLiteral("token"));
    u.SetPassword(tag + QStringLiteral("pwd"));
    u.SetCurrent(tag + QStringLiteral("current"));
    u.SetCID(tag + QStringLiteral("cid"));
    u.SetRealName(tag + QStringLiteral("real"));
    u.SetSex(2);
    u.SetCompany(tag + QStringLiteral("company"));
    u.SetLevel(3);
    u.SetJifen(40);
    u.SetAgentCompany(tag + QStringLiteral("agent"));
    u.SetAgentEmail(tag + QStringLiteral("mail"));
    u.SetAgentRaletion(tag + QStringLiteral("contact"));
    u.SetAgentMobile(tag + QStringLiteral("mobile"));
    u.SetMoney(1234.5);
    u.SetFreezeMoney(0.125);
    u.SetProjectState(QStringLiteral("3"));
    u.SetEndTime(QStringLiteral("1800000000"));
    u.SetProductCount(12);
    u.SetTGTicket(tag + QStringLiteral("tgt"));
    u.SetSPTicket(tag + QStringLiteral("sp"));
    u.SetTGWS_Ticket(tag + QStringLiteral("tg"));
    u.SetUSERWS_Ticket(tag + QStringLiteral("user"));
    u.SetBBWS_Ticket(tag + QStringLiteral("bb"));
    u.SetWTLQ_Ticket(tag + QStringLiteral("wtlq"));
    u.SetIsActiveTicketed(true);
    u.SetIsCompanyFinish(true);
    u.SetServerTime(tag + QStringLiteral("time"));
}

} // namespace

class TestUserInfo : public QObject {
    Q_OBJECT

private slots:
    void printClassFresh()
    {
        TUserInfo u;
        const QString text = u.PrintClass();
        // PrintClass separates its entries with CR alone. A fresh record still prints the UserName
        // entry, with an empty value.
        QVERIFY(text.startsWith(QStringLiteral("UserName:\r")));
        QVERIFY(!text.contains(QLatin1Char('\n')));
        const QStringList lines = text.split(QLatin1Char('\r'));
        // The final CR leaves an empty piece after splitting, so 17 entries give 18 pieces.
        QCOMPARE(lines.size(), 18); // 17 lines, each ended by CR
        QVERIFY(lines.last().isEmpty());
        // On a fresh record, ProductCount prints as 0.
        QCOMPARE(lines[15], QStringLiteral("ProductCount:0"));
        QCOMPARE(lines[16], QStringLiteral("IsCompanyFinish:False"));
    }

    // The expected text lists only the 17 printed fields, in order. Sex, the agent contacts, the
    // tickets and the server time never appear in PrintClass.
    void printClassFilled()
    {
        TUserInfo u;
        Fill(u, QStringLiteral("a"));
        QLocale locale = QLocale::system();
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // Money is expected with the system locale, two decimals and no group separator. In an
        // English locale 1234.5 gives "1234.50" rather than "1,234.50".
        const QString money = locale.toString(1234.5, 'f', 2);
        const QString frozen = locale.toString(0.125, 'f', 2);
        const QStringList expected{
            QStringLiteral("UserName:aname"), QStringLiteral("UserID:0"), QStringLiteral("Token:atoken"),
            QStringLiteral("Password:apwd"), QStringLiteral("Current:acurrent"), QStringLiteral("CID:acid"),
            QStringLiteral("RealName:areal"), QStringLiteral("Company:acompany"), QStringLiteral("Level:3"),
            QStringLiteral("Jifen:40"), QStringLiteral("AgentCompany:aagent"), QStringLiteral("Money:") + money,
            QStringLiteral("FreezeMoney:") + frozen, QStringLiteral("ProjectState:3"),
            QStringLiteral("EndTime:1800000000"), QStringLiteral("ProductCount:12"),
            QStringLiteral("IsCompanyFinish:True")};
        QCOMPARE(u.PrintClass(), expected.join(QLatin1Char('\r')) + QLatin1Char('\r'));
        u.SetMoney(0);
        // A zero amount is still printed as a full entry between two CRs, not left out.
        QVERIFY(u.PrintClass().contains(QStringLiteral("\rMoney:") + locale.toString(0.0, 'f', 2) + QLatin1Char('\r')));
    }

    // Checks which fields Clear resets, and to what, and which it leaves alone.
    void clear()
    {
        TUserInfo u;
        Fill(u, QStringLiteral("a"));
        u.Clear();
        for (const QString &v : {u.UserName(), u.UserID(), u.Password(), u.CID(), u.EndTime(), u.RealName(),
                                 u.Company(), u.Token(), u.TGTicket(), u.SPTicket(), u.TGWS_Ticket(),
                                 u.USERWS_Ticket(), u.BBWS_Ticket(), u.WTLQ_Ticket()})
            QVERIFY(v.isEmpty());
        // After Clear, ProjectState reads "2", not empty.
        QCOMPARE(u.ProjectState(), QStringLiteral("2"));
        QCOMPARE(u.Money(), 0.0);
        QCOMPARE(u.FreezeMoney(), 0.0);
        QCOMPARE(u.Level(), 0);
        QCOMPARE(u.Jifen(), 0);
        // After Clear, ProductCount reads -1, while a fresh record prints 0.
        QCOMPARE(u.ProductCount(), -1);
        QVERIFY(!u.IsCompanyFinish());
        QVERIFY(!u.IsActiveTicketed());
        // Kept:
        QCOMPARE(u.Current(), QStringLiteral("acurrent"));
        QCOMPARE(u.Sex(), 2);
        QCOMPARE(u.AgentCompany(), QStringLiteral("aagent"));
        QCOMPARE(u.AgentEmail(), QStringLiteral("amail"));
        QCOMPARE(u.AgentRaletion(), QStringLiteral("acontact"));
        QCOMPARE(u.AgentMobile(), QStringLiteral("amobile"));
        QCOMPARE(u.ServerTime(), QStringLiteral("atime"));
    }

    // Both records are filled first, with tags "s" and "t", so any field Assign skips still shows
    // a "t" value afterwards.
    void assign()
    {
        TUserInfo source, target;
        Fill(source, QStringLiteral("s"));
        Fill(target, QStringLiteral("t"));
        source.SetIsActiveTicketed(false);
        source.SetProductCount(7);
        target.Assign(source);
        // Equal PrintClass output covers only the 17 printed fields. Fields outside that text are
        // compared one by one below.
        QCOMPARE(target.PrintClass(), source.PrintClass());
        QCOMPARE(target.AgentEmail(), QStringLiteral("smail"));
        QCOMPARE(target.AgentRaletion(), QStringLiteral("scontact"));
        QCOMPARE(target.AgentMobile(), QStringLiteral("smobile"));
        QCOMPARE(target.Sex(), 2);
        // The false that was set on the source is copied over the target's true.
        QVERIFY(!target.IsActiveTicketed());
        // Tickets and the server time are not copied.
        QCOMPARE(target.TGTicket(), QStringLiteral("ttgt"));
        QCOMPARE(target.SPTicket(), QStringLiteral("tsp"));
        QCOMPARE(target.TGWS_Ticket(), QStringLiteral("ttg"));
        QCOMPARE(target.USERWS_Ticket(), QStringLiteral("tuser"));
        QCOMPARE(target.BBWS_Ticket(), QStringLiteral("tbb"));
        QCOMPARE(target.WTLQ_Ticket(), QStringLiteral("twtlq"));
        QCOMPARE(target.ServerTime(), QStringLiteral("ttime"));
        // Assigning a record to itself must keep its values, as the CID check afterwards shows.
        target.Assign(target); // harmless
        QCOMPARE(target.CID(), QStringLiteral("scid"));
    }

    // The password of a sign-in by web link is the service's digest: it is
    // kept as such through a copy, and a typed password or sign-out ends it.
    void passwordDigest()
    {
        TUserInfo u, copy;
        Fill(u, QStringLiteral("d"));
        // A password from SetPassword is reported with kind false. SetPasswordDigest stores the
        // digest as the password and sets the kind to true.
        QCOMPARE(u.PasswordAndKind(), std::make_pair(QStringLiteral("dpwd"), false));
        u.SetPasswordDigest(QStringLiteral("0123abcd"));
        QCOMPARE(u.Password(), QStringLiteral("0123abcd"));
        QCOMPARE(u.PasswordAndKind(), std::make_pair(QStringLiteral("0123abcd"), true));
        copy.Assign(u);
        QCOMPARE(copy.PasswordAndKind(), std::make_pair(QStringLiteral("0123abcd"), true));
        copy.SetPassword(QStringLiteral("changed"));
        // Setting a password on the copy turns the digest kind back to false.
        QCOMPARE(copy.PasswordAndKind(), std::make_pair(QStringLiteral("changed"), false));
        u.Clear();
        QCOMPARE(u.PasswordAndKind(), std::make_pair(QString(), false));
    }

    // The notifier tells of changes on the record's thread, once for changes
    // made close together, from any thread; the same value again and the
    // service clock are no change.
    void notifierTellsChanges()
    {
        TUserInfo u;
        // The spy counts Changed signals from the record's notifier. Every count below is read
        // only after settle.
        QSignalSpy changed(u.Notifier(), &TSessionNotifier::Changed);
        // Everything queued before it has run once this has.
        const auto settle = [] {
            bool marker = false;
            QVERIFY(TBaseThread::Queue([&marker] { marker = true; }));
            QTRY_VERIFY(marker);
        };
        u.SetCID(QStringLiteral("10001"));
        u.SetUserName(QStringLiteral("demo"));
        u.SetMoney(12.5);
        // The three setter calls above give no signal at once, and only one signal after settling.
        QCOMPARE(changed.count(), 0); // queued, not at once
        settle();
        QCOMPARE(changed.count(), 1);

        // Setting the CID to its current value, and setting the server time, raise no signal, so
        // the count stays 1.
        u.SetCID(QStringLiteral("10001"));
        u.SetServerTime(QStringLiteral("1700000000"));
        settle();
        QCOMPARE(changed.count(), 1);

        bool onRecordThread = false;
        // This extra connection records whether delivery happens on the test object's thread.
        connect(u.Notifier(), &TSessionNotifier::Changed, this,
                [&] { onRecordThread = QThread::currentThread() == thread(); });
        // These writes come from a plain std::thread that is joined before settling. The two
        // changes still give a single signal, delivered on the test's thread.
        std::thread([&u] {
            u.SetCompany(QStringLiteral("星河"));
            u.SetProductCount(12);
        }).join();
        settle();
        QCOMPARE(changed.count(), 2);
        QVERIFY(onRecordThread);

        // Clear, Assign and the change of password kind each add one signal. The last case changes
        // only the kind, since the text "pw" is the same.
        u.Clear();
        settle();
        QCOMPARE(changed.count(), 3);
        TUserInfo other;
        other.SetUserName(QStringLiteral("other"));
        u.Assign(other);
        settle();
        QCOMPARE(changed.count(), 4);
        QCOMPARE(u.UserName(), QStringLiteral("other"));
        u.SetPassword(QStringLiteral("pw"));
        u.SetPasswordDigest(QStringLiteral("pw")); // the kind changed
        settle();
        QCOMPARE(changed.count(), 5);
    }

    // A worker writes the record while the window thread reads it and
    // copies it (and another record copies back): no torn values, no race.
    void concurrentUse()
    {
        // The worker writes shared and copies copy into it. Meanwhile the main thread reads shared
        // and copies it into copy, so each record is read and written from both threads.
        TUserInfo shared, copy;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < 2000; ++i) {
                shared.SetCompany(i % 2 ? QStringLiteral("odd company") : QStringLiteral("even company"));
                shared.SetMoney(i);
                shared.SetProductCount(i);
                // At i == 0 both Clear and Assign run. Clear runs 20 times over the loop and
                // Assign 40 times.
                if (i % 100 == 0)
                    shared.Clear();
                if (i % 50 == 0)
                    shared.Assign(copy);
            }
            // The main loop below keeps reading until this flag is set.
            done = true;
        });
        bool torn = false;
        while (!done) {
            const QString company = shared.Company();
            // The company is empty after Clear. An Assign can bring in the empty company of a
            // cleared copy, or whatever the main thread last copied. Any other text would mean a
            // torn read.
            if (!(company.isEmpty() || company == QLatin1String("odd company") || company == QLatin1String("even company")))
                torn = true;
            (void)shared.PrintClass();
            copy.Assign(shared);
        }
        writer.join();
        QVERIFY(!torn);
    }
};

QTEST_GUILESS_MAIN(TestUserInfo)
#include "tst_userinfo.moc"
