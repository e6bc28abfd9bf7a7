// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pictures of the client for the run command and the documentation: after the
// main window is shown it visits every page, waits until its browser has
// loaded, and saves a picture of the window for each (plus a notice pop-up and
// a separate browser window); then it signs in through the sign-in dialog with
// each demonstration account and saves the account column with its notice page
// (and the account dialogs on the way), asks the updater for a check and saves
// the version label, answers the updater's question with "OK" (the companion
// then restarts the client, which puts the new program in place), and ends.
// The client restarted that way takes only one picture: its window once its
// first update check has ended, the version label showing the new version.

#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTemporaryDir;

class TFrmMain;

class TScreenshotTour : public QObject {
    Q_OBJECT
public:
    // file: picture of the main window's welcome page; the other pictures go
    // beside it as "<stem>-<page>.png".
    TScreenshotTour(TFrmMain *main, const QString &file, QObject *parent = nullptr);
    ~TScreenshotTour() override;
    // The demonstration accounts to sign in with (password "demo1234").
    void SetAccounts(const QStringList &accounts) { FAccounts = accounts; }
    void Start();
    // The restarted client's picture (saved as file itself), then the end.
    void StartAfterRestart();
    // The security tab as a person uses it, then the end: its button, a quick scan,
    // "信任" clicked in the report's row of a file named keep-me (when there is
    // one), "立即处理" clicked; pictures "<stem>-1-start" to "<stem>-4-healthy", and
    // on standard output what the engine then holds ("scan: quarantined ...",
    // "scan: trusted ...") or "scan: FAILED ...". Run it in a demonstration home:
    // the scan acts on the files of the user it runs as.
    void StartScan();

private:
    // One step of the second part: runs when ready() holds (or after about 40 s).
    struct TTask {
        std::function<bool()> ready;
        std::function<void()> run;
        int looks = 200; // looks at ready(), 200 ms apart, before it runs anyway
    };
    void Step();
    void QueueAccountTasks();
    // Signed in: the bridge page of the tools application and pictures uploaded
    // from the shop's product page.
    void QueueBridgeTasks();
    void QueueScanTasks();
    // Three product pictures in a temporary folder; their file names.
    QStringList MakePictures();
    void RunTasks();
    bool Settled() const;
    void Save(QWidget *window, const QString &name);

    TFrmMain *FMain;
    QString FFile;
    int FStep = 0;
    int FWaited = 0;
    QStringList FAccounts;
    QList<TTask> FTasks;
    std::unique_ptr<QTemporaryDir> FPictures;
};

// Drives the client for the memory measurements (bench/bench_memory). Once
// signed in (the web link on the command line signs in) and loaded, it opens
// every page of the main window once, each until its browsers have loaded,
// goes back to the welcome page and prints on standard output one
// "url ADDRESS" line per browser showing a page, "browsers N" (all the
// window's browsers) and "visited". With a cycle period it then keeps the
// client busy the way a long day does: every period the next page is opened
// and its browsers reloaded; after each round of the pages the updater is
// asked for a check and "round N" is printed. The cycling starts a pause
// after "visited" (the idle state to compare the end with), with "cycling";
// with a duration it stops that long after it started, back on the welcome
// page, and "idle" is printed; with more than one phase, the cycling starts
// again a pause later, as often as asked. Anything that goes wrong is printed as "failed: ..." and the tour
// stops.
class TMeasureTour : public QObject {
    Q_OBJECT
public:
    TMeasureTour(TFrmMain *main, int cycleMs, int durationMs = 0, int pauseMs = 0, int phases = 1,
                 QObject *parent = nullptr);
    void Start();

private:
    void WaitThen(const std::function<bool()> &ready, int timeoutMs, const QString &what,
                  const std::function<void()> &then);
    void VisitPage(int index);
    void Visited();
    void StartCycling();
    void Cycle();
    static void Print(const QString &line);

    TFrmMain *FMain;
    int FCycleMs;
    int FDurationMs;
    int FPauseMs;
    int FPhasesLeft;
    QElapsedTimer FCycling;
    int FCyclePage = 0;
    int FRound = 0;
};
