// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The main window's part for the updater: owns the TUpdateThread, shows its
// status in the version label (a click on it asks for a check), enables
// "检测更新" only while no check runs, switches on the internal-test channel,
// asks the user when a new main program is ready and probes the companion
// program before the updater asks it to restart the client.
//
//     auto *status = new TUpdaterStatus(lblUpdate, mniCheckUpdate, {ask, quit}, this);
//     status->Start();
//
// The updater is stopped and joined in the destructor, before the label and the
// action it reports to go away (destroy this part before them).

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class TUpdateThread;

class TUpdaterStatus : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The OK/Cancel question; true for OK. Default: a message box.
        std::function<bool(const QString &text)> Ask;
        // Ends the client. Default: QCoreApplication::quit.
        std::function<void()> Quit;
    };

    // label: the version and update label; checkAction: "检测更新" (may be
    // null). A click on either asks for a check.
    TUpdaterStatus(QLabel *label, QAction *checkAction, Hooks hooks = {}, QObject *parent = nullptr);
    ~TUpdaterStatus() override;

    // The updater, to adjust before Start (tests) and for the internal-test switch.
    TUpdateThread *Updater() const { return FUpdater.get(); }
    // Starts the updater (its first check runs at once).
    void Start();
    // A check now, unless one runs.
    void MakeUpdate();
    bool Checking() const { return FChecking; }
    // The internal-test channel.
    void SetDebug2(bool value);
    // The test-mode hot key: switches the internal-test channel on for good
    // (saying so the first time) and saves the settings.
    void HotKeyTestMode();

    // "主程序版本:" and the client's version.
    static QString VersionText();
    // True when this user's companion accepts a connection on the local socket name.
    static bool ProbeCompanion(const QString &name);

    // The updater's events.
    void OnNotice();
    void OnAfterCheckUpdate();
    void OnMainUpdateEnd(bool &NeedUpdate);

public slots:
    // The version label's click and "检测更新".
    void lblUpdateClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetChecking(bool value);
    void ShowBlocked();

    QPointer<QLabel> FLabel;
    QPointer<QAction> FCheckAction;
    Hooks FHooks;
    std::unique_ptr<TUpdateThread> FUpdater;
    bool FChecking = true;
    bool FClosing = false;
    QString FFailure;
    // Why this client cannot be updated (its folder is not writable), until a
    // check finds otherwise.
    QString FBlocked;
};
