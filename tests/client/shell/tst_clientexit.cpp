// SPDX-License-Identifier: GPL-2.0-or-later
// The end of a run while requests hang: a keyword look-up, a notice poll and a
// profile refresh wait on a server that accepts and never answers. The run's end
// stops and joins them all before the window that receives their events is
// destroyed, so none of them reaches freed memory (AddressSanitizer watches), and
// it ends within its limit.

#include "client/shell/Startup.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/workers/NoticeThread.h"
#include "client/workers/UGetKeyThread.h"
#include "client/workers/UTimeThread.h"
#include "client/config/UserInfo.h"

#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Stands for the main window: owns its periodic workers (stopped and joined in
// its destructor) and receives the events of every worker, the look-ups included.
class Receiver {
public:
    ~Receiver()
    {
        for (TBaseThread *t : {static_cast<TBaseThread *>(Notices.get()), static_cast<TBaseThread *>(Refresh.get())})
            if (t)
                t->StopAndWait();
    }
    void Touch() { ++Events; }

    std::unique_ptr<TNoticeThread> Notices;
    std::unique_ptr<TTimeThread> Refresh;
    int Events = 0;
};

} // namespace

class TestClientExit : public QObject {
    Q_OBJECT
private slots:
    void endWhileRequestsHang()
    {
        // Accepts every connection, reads the request line and never answers.
        QTcpServer hang;
        QVERIFY(hang.listen(QHostAddress::LocalHost));
        QStringList requests;
        connect(&hang, &QTcpServer::newConnection, &hang, [&] {
            while (QTcpSocket *s = hang.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s, &requests] {
                    if (s->canReadLine() && !s->property("seen").toBool()) {
                        s->setProperty("seen", true);
                        requests << QString::fromLatin1(s->readLine().trimmed());
                    }
                });
            }
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(hang.serverPort());

        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("KX.ini"));
        QVERIFY(qortest::WriteText(ini, QStringLiteral("[Set]\nDebug=1\n[Server]\nOlmUrl=%1/olm/\nUserUrl=%1/user/\n"
                                                           "PortUrl=%1/notice/\n")
                                            .arg(base)));
        GlobalVarsInit(ini);
        GUserInfo->SetCID(QStringLiteral("4711"));
        GUserInfo->SetUserName(QStringLiteral("demo"));
        const int before = TBaseThread::LiveCount();

        auto *window = new Receiver;
        window->Notices = std::make_unique<TNoticeThread>(QStringLiteral("1.0.0.0"));
        window->Notices->SetStartDelay(0);
        window->Notices->SetPollInterval(100);
        window->Notices->SetOnNotice([window](TNoticeThread *, const QString &, const QString &, bool) { window->Touch(); });
        window->Notices->Resume();
        window->Refresh = std::make_unique<TTimeThread>();
        window->Refresh->SetPeriod(100);
        window->Refresh->SetOnShowLoginInfo([window](TTimeThread *) { window->Touch(); });
        window->Refresh->Resume();
        // The look-up frees itself and reports to the window, as the search box's do.
        auto *lookUp = new TGetKeyThread;
        lookUp->SetHost(base + QStringLiteral("/portal/"));
        lookUp->SetKeyword(QStringLiteral("abc"));
        lookUp->SetOnEnd([window](TGetKeyThread *, const QString &) { window->Touch(); });
        lookUp->Resume();

        // All three wait for an answer.
        auto hanging = [&requests](const char *path) {
            for (const QString &r : requests)
                if (r.contains(QLatin1String(path)))
                    return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(hanging("/portal/") && hanging("/notice/") && hanging("/olm/"),
                                  qPrintable(requests.join(QLatin1Char('\n'))), 30000);

        // Every worker ends within the run's limit of a few seconds, and the window
        // is destroyed only afterwards.
        QVERIFY(Startup::EndRun([&] { delete window; }, 5000));
        QCOMPARE(TBaseThread::LiveCount(), before); // the look-up freed itself
        TBaseThread::ReopenSynchronize();
        GlobalVarsFinalize();
    }
};

QTEST_GUILESS_MAIN(TestClientExit)
#include "tst_clientexit.moc"
