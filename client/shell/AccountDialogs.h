// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The account column's dialogs: sign-in, registration and agent binding, each
// made once, at its first use (not with the main window, which they would hold
// up), as a window of its own (without a parent) and shown centred on the main
// window, and the password dialog, made modal on the window for each use.
// The dialogs report to the account column (their close handlers, the tickets,
// the end of a live session) and ask the browsers for the first separate
// window (password recovery).

#include "AccountPanel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;
class TBrowsers;
class TFrmBindAgent;
class TFrmLogin;
class TFrmReg;

class TAccountDialogs : public QObject {
    Q_OBJECT
public:
    explicit TAccountDialogs(QWidget *window, QObject *parent = nullptr);
    ~TAccountDialogs() override;

    // The dialogs, made (and connected) on the first call.
    TFrmLogin *FrmLogin();
    TFrmReg *FrmReg();
    TFrmBindAgent *FrmBindAgent();

    // Connects the account column's requests, and the reports of the dialogs
    // (those made later as they are made).
    void ConnectTo(TAccountPanel *panel, TBrowsers *browsers);

public slots:
    void ShowAccountDialog(TAccountDialogKind which);

private:
    QPointer<QWidget> FWindow;
    QPointer<TAccountPanel> FPanel;
    QPointer<TBrowsers> FBrowsers;
    std::unique_ptr<TFrmLogin> FFrmLogin;
    std::unique_ptr<TFrmReg> FFrmReg;
    std::unique_ptr<TFrmBindAgent> FFrmBindAgent;
};
