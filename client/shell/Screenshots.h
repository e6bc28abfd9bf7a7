#pragma once
// Pictures of the client for the run command and the documentation: after the
// main window is shown it visits every page, waits until its browser has
// loaded, and saves a picture of the window for each (plus a notice pop-up and
// a separate browser window); then it signs in through the sign-in dialog with
// each demonstration account and saves the account column with its notice page
// (and the account dialogs on the way), asks the updater for a check and saves
// the version label, and ends the client.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TFrmMain;

class TScreenshotTour : public QObject {
    Q_OBJECT
public:
    // file: picture of the main window's welcome page; the other pictures go
    // beside it as "<stem>-<page>.png".
    TScreenshotTour(TFrmMain *main, const QString &file, QObject *parent = nullptr);
    // The demonstration accounts to sign in with (password "demo1234").
    void SetAccounts(const QStringList &accounts) { FAccounts = accounts; }
    void Start();

private:
    // One step of the second part: runs when ready() holds (or after about 40 s).
    struct TTask {
        std::function<bool()> ready;
        std::function<void()> run;
    };
    void Step();
    void QueueAccountTasks();
    void RunTasks();
    bool Settled() const;
    void Save(QWidget *window, const QString &name);

    TFrmMain *FMain;
    QString FFile;
    int FStep = 0;
    int FWaited = 0;
    QStringList FAccounts;
    QList<TTask> FTasks;
};
