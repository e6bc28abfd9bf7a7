#pragma once
// Pictures of the client for the run command and the documentation: after the
// main window is shown it visits every page, waits until its browser has
// loaded, and saves a picture of the window for each (plus a notice pop-up and
// a separate browser window), then ends the client.

#include <QObject>
#include <QString>

class TFrmMain;

class TScreenshotTour : public QObject {
    Q_OBJECT
public:
    // file: picture of the main window's welcome page; the other pictures go
    // beside it as "<stem>-<page>.png".
    TScreenshotTour(TFrmMain *main, const QString &file, QObject *parent = nullptr);
    void Start();

private:
    void Step();
    bool Settled() const;
    void Save(QWidget *window, const QString &name);

    TFrmMain *FMain;
    QString FFile;
    int FStep = 0;
    int FWaited = 0;
};
