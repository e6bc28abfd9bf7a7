// SPDX-License-Identifier: GPL-2.0-or-later
#include "InstallTour.h"

#include "FrmMain.h"
#include "FrmService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

TInstallTour::TInstallTour(TFrmMain *main, TFrmService *service, const QString &folder, const QString &target,
                           QObject *parent)
    : QObject(parent), FMain(main), FService(service), FFolder(folder), FTarget(target)
{
}

// Creates the picture folder, then waits 800 ms on the event loop before the first step.
void TInstallTour::Start()
{
    QDir().mkpath(FFolder);
    QTimer::singleShot(800, this, &TInstallTour::Step);
}

// Returns the object name of the current page of the "pageControl" stack, such as "rs_Step3". It
// is empty when that stack or its page cannot be found.
QString TInstallTour::Page() const
{
    const auto *pages = FMain->findChild<QStackedWidget *>(QStringLiteral("pageControl"));
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

// A picture that cannot be saved is only reported on stderr; the tour goes on.
void TInstallTour::Save(QWidget *window, const QString &name)
{
    const QString file = FFolder + QStringLiteral("/install-") + name + QStringLiteral(".png");
    if (!window->grab().save(file))
        std::fprintf(stderr, "Install: cannot save %s\n", qPrintable(file));
}

// Each call does the work of step FStep and then schedules the next call after next ms. Steps 0 to
// 2 run once each, 600 ms apart. Every later call falls into the default branch and polls every 50
// ms.
void TInstallTour::Step()
{
    auto click = [this](const char *name) {
        if (auto *b = FMain->findChild<QAbstractButton *>(QLatin1String(name)))
            b->click();
    };
    int next = 600;
    switch (FStep) {
    case 0:
        Save(FMain, QStringLiteral("1-agreement"));
        // Opens the terms window from page 1, so that step 1 can take its picture.
        FMain->lbl1Click();
        break;
    case 1:
        Save(FService, QStringLiteral("terms"));
        FService->close();
        click("btn_Step1_Next");
        FMain->findChild<QLineEdit *>(QStringLiteral("edtPath"))->setText(FTarget);
        break;
    case 2:
        Save(FMain, QStringLiteral("2-options"));
        click("btn_Step2_Next");
        // Installation starts with this click, so polling begins after only 50 ms.
        next = 50;
        break;
    default: {
        // Page 3 while files are copied or the engine downloads, then page 4 (or the
        // message of a failed installation).
        const auto *info = FMain->findChild<QLabel *>(QStringLiteral("lbl_Step3_Info"));
        const auto *bar = FMain->findChild<QProgressBar *>(QStringLiteral("rzprogress"));
        const bool failed = info->property("failed").toBool();
        // The progress picture is taken at most once, and only after the bar has moved above 0
        // without a failure.
        if (Page() == QStringLiteral("rs_Step3") && !failed && !FProgressSaved && bar->value() > 0) {
            Save(FMain, QStringLiteral("3-progress"));
            FProgressSaved = true;
        }
        if (Page() == QStringLiteral("rs_Step4")) {
            Save(FMain, QStringLiteral("4-done"));
            std::printf("Install: installed into %s\n", qPrintable(FTarget));
            QApplication::exit(0);
            return;
        }
        // A folder the wizard refuses keeps page 2.
        if (failed || Page() == QStringLiteral("rs_Step2") || ++FTicks > 12000) {
            Save(FMain, QStringLiteral("3-failed"));
            std::fprintf(stderr, "Install: %s\n", qPrintable(info->text()));
            QApplication::exit(1);
            return;
        }
        next = 50;
        break;
    }
    }
    // FStep keeps growing past 3, and every such value lands in the default branch.
    ++FStep;
    QTimer::singleShot(next, this, &TInstallTour::Step);
}

namespace InstallTourOptions {

void Add(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Go through the wizard by itself and save its pages in folder."),
                                        QStringLiteral("folder")));
    parser.addOption(QCommandLineOption(QStringLiteral("folder"),
                                        QStringLiteral("Installation folder typed on page 2 (with --screenshot)."),
                                        QStringLiteral("path")));
}

QString Check(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("screenshot")) && !parser.isSet(QStringLiteral("folder")))
        return QStringLiteral("--screenshot needs --folder");
    return QString();
}

// The tour has no parent; the caller owns the returned object, and main keeps it in a unique_ptr
// until exec returns.
TInstallTour *Start(TFrmMain *main, TFrmService *service, const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("screenshot")))
        return nullptr;
    auto *tour = new TInstallTour(main, service, parser.value(QStringLiteral("screenshot")),
                                  parser.value(QStringLiteral("folder")));
    tour->Start();
    return tour;
}

} // namespace InstallTourOptions
