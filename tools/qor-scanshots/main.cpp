// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one quick scan on the scan page, repairs what it found, and saves a picture of
// each of the four pages: start, scanning, result and healthy.
//   qor-scanshots FOLDER
// Meant for a demonstration home: HOME and the XDG folders should point at a folder
// prepared for it, with the engine registered there.
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/scan/ScanPage.h"
#include "client/shell/Startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QThread>
#include <QWebEngineView>

#include <cstdio>

namespace {

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qor-scanshots FOLDER\n");
        return 2;
    }
    const QDir shots(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(shots.path());
    GlobalVarsInit(QDir::home().filePath(QStringLiteral("KX.ini")));
    QString error;
    if (!Startup::UnpackLocalPages(FileFun::GetAppPath(), &error)) {
        std::fprintf(stderr, "cannot unpack the local pages: %s\n", qPrintable(error));
        return 1;
    }
    QStringList messages;
    TScanPage::MessageHook = [&messages](const QString &text) { messages << text; };

    QStackedWidget stack;
    stack.setWindowTitle(QStringLiteral("商务安全"));
    stack.setStyleSheet(QStringLiteral("QStackedWidget > QWidget{background:white}"));
    stack.resize(901, 528);
    TScanPage page(&stack);
    stack.show();
    const auto current = [&stack] { return stack.currentWidget()->objectName(); };
    const auto save = [&](const char *name) {
        WaitFor([] { return false; }, 600); // let the pictures and the page settle
        const QString file = shots.filePath(QLatin1String(name));
        const bool ok = stack.grab().save(file);
        std::printf("%s %s\n", ok ? "saved" : "COULD NOT SAVE", qPrintable(file));
        return ok;
    };

    bool ok = save("scan-1-start.png");
    stack.findChild<QPushButton *>(QStringLiteral("btnSDCheck"))->click();
    if (!messages.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(messages.join(QLatin1Char('\n'))));
        return 1;
    }
    WaitFor([&] { return current() != QStringLiteral("rs_AQ_Search") || page.SMed() > 0; }, 60000);
    if (current() == QStringLiteral("rs_AQ_Search"))
        ok = save("scan-2-scanning.png") && ok;
    if (!WaitFor([&] { return current() != QStringLiteral("rs_AQ_Search"); }, 900000)) {
        std::fprintf(stderr, "the scan did not end\n");
        return 1;
    }
    if (current() == QStringLiteral("rs_AQ_Result")) {
        bool loaded = false;
        QObject::connect(page.ResultBrowser(), &QWebEngineView::loadFinished, &page, [&](bool) {
            loaded = page.ResultBrowser()->url() == QUrl::fromLocalFile(page.ReportFile());
        });
        WaitFor([&] { return loaded; }, 30000);
        WaitFor([] { return false; }, 2500); // the first frame of the report
        ok = save("scan-3-result.png") && ok;
        // Repair every finding with a check box, as "立即处理" with all selected would.
        QFile f(page.ReportFile());
        QStringList ids;
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            auto it = QRegularExpression(QStringLiteral("<input type=\"checkbox\" value=\"([^\"]+)\"")).globalMatch(text);
            while (it.hasNext())
                ids << it.next().captured(1);
        }
        for (const QString &id : ids)
            std::printf("repairing %s\n", qPrintable(id));
        page.dealResult(ids.join(QLatin1Char(',')));
        stack.findChild<QPushButton *>(QStringLiteral("btn_AQ_Result_Deal"))->click();
        // And scan again: the repaired files are in the quarantine now.
        stack.findChild<QPushButton *>(QStringLiteral("lbl_AQ_S_Rescan"))->click();
        if (!WaitFor([&] { return current() != QStringLiteral("rs_AQ_Search"); }, 900000)) {
            std::fprintf(stderr, "the second scan did not end\n");
            return 1;
        }
        std::printf("second scan ended on %s\n", qPrintable(current()));
    }
    ok = save("scan-4-healthy.png") && ok;
    GlobalVarsFinalize();
    return ok ? 0 : 1;
}
