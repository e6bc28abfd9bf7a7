// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A demonstration run of the wizard: it goes through the four pages the way a user
// does (the terms opened from page 1, the folder typed on page 2), waits for the
// installation and saves a picture of every page, then ends the installer with 0
// when the installation finished, else 1. Used by scripts/run (Install --screenshot).

#include <QObject>
#include <QString>

class TFrmMain;
class TFrmService;
class QWidget;

class TInstallTour : public QObject {
    Q_OBJECT
public:
    // Pictures go into folder as install-<page>.png; the client is installed into target.
    TInstallTour(TFrmMain *main, TFrmService *service, const QString &folder, const QString &target,
                 QObject *parent = nullptr);
    void Start();

private:
    void Step();
    void Save(QWidget *window, const QString &name);
    QString Page() const;

    TFrmMain *FMain;
    TFrmService *FService;
    QString FFolder;
    QString FTarget;
    int FStep = 0;
    int FTicks = 0;
    bool FProgressSaved = false;
};

class QCommandLineParser;

// The tour's part of the installer's command line: --screenshot FOLDER with
// --folder PATH.
namespace InstallTourOptions {
void Add(QCommandLineParser &parser);
// Empty when the options can be used, else why not.
QString Check(const QCommandLineParser &parser);
// The tour the options ask for, started; nullptr when they ask for none.
TInstallTour *Start(TFrmMain *main, TFrmService *service, const QCommandLineParser &parser);
} // namespace InstallTourOptions
