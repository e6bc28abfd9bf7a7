// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountDialogs.h"

#include "Pages.h"

#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmChangePwd.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

// The window is held through a QPointer, so once the main window is destroyed the dialogs are
// centred on null rather than on a dangling pointer.
TAccountDialogs::TAccountDialogs(QWidget *window, QObject *parent) : QObject(parent), FWindow(window)
{
    setObjectName(QStringLiteral("AccountDialogs"));
}

// The dialogs' runners are detached by the dialogs themselves.
TAccountDialogs::~TAccountDialogs() = default;

// Sign-in, registration and binding reuse the one dialog made on first request and show it without
// waiting; the password dialog is built afresh for each request, parented to the window, and exec
// blocks this slot until it closes, after which it is destroyed.
void TAccountDialogs::ShowAccountDialog(TAccountDialogKind which)
{
    switch (which) {
    case TAccountDialogKind::Login:
        FrmLogin()->ShowCentredOn(FWindow);
        break;
    case TAccountDialogKind::Register:
        FrmReg()->ShowCentredOn(FWindow);
        break;
    case TAccountDialogKind::BindAgent:
        FrmBindAgent()->ShowCentredOn(FWindow);
        break;
    case TAccountDialogKind::ChangePassword: {
        TFrmChangePwd dialog(FWindow);
        dialog.setObjectName(QStringLiteral("FrmChangePwd"));
        dialog.exec();
        break;
    }
    }
}

// Dialogs already made before this call stay without the panel's and browsers' connections,
// because the makers connect only when they first create a dialog.
void TAccountDialogs::ConnectTo(TAccountPanel *panel, TBrowsers *browsers)
{
    FPanel = panel;
    FBrowsers = browsers;
    connect(panel, &TAccountPanel::DialogRequested, this, &TAccountDialogs::ShowAccountDialog);
}

TFrmLogin *TAccountDialogs::FrmLogin()
{
    // Made once, without a parent: the unique_ptr owns it, so it lives as long as this object.
    if (!FFrmLogin) {
        FFrmLogin = std::make_unique<TFrmLogin>();
        FFrmLogin->setObjectName(QStringLiteral("FrmLogin"));
        // If the panel is gone or ConnectTo has not run yet, the dialog stays unconnected for
        // good, since later calls find it already made.
        if (TAccountPanel *panel = FPanel) {
            connect(FFrmLogin.get(), &TAccountDialog::Closed, panel, &TAccountPanel::FrmLoginClose);
            connect(FFrmLogin.get(), &TFrmLogin::RequestActiveTicket, panel, &TAccountPanel::ActiveTicket);
            connect(FFrmLogin.get(), &TAccountDialog::EndSessionRequested, panel, &TAccountPanel::EndSessionForSignIn);
        }
        // Only the sign-in dialog asks the browsers for a separate window.
        if (TBrowsers *browsers = FBrowsers)
            connect(FFrmLogin.get(), &TFrmLogin::RequestBrowserForm, browsers, &TBrowsers::ShowBrowserForm);
    }
    return FFrmLogin.get();
}

TFrmReg *TAccountDialogs::FrmReg()
{
    if (!FFrmReg) {
        FFrmReg = std::make_unique<TFrmReg>();
        FFrmReg->setObjectName(QStringLiteral("FrmReg"));
        // Registration reports its closing and the end of a live session, but no tickets.
        if (TAccountPanel *panel = FPanel) {
            connect(FFrmReg.get(), &TAccountDialog::Closed, panel, &TAccountPanel::FrmRegClose);
            connect(FFrmReg.get(), &TAccountDialog::EndSessionRequested, panel, &TAccountPanel::EndSessionForSignIn);
        }
    }
    return FFrmReg.get();
}

TFrmBindAgent *TAccountDialogs::FrmBindAgent()
{
    if (!FFrmBindAgent) {
        FFrmBindAgent = std::make_unique<TFrmBindAgent>();
        FFrmBindAgent->setObjectName(QStringLiteral("FrmBindAgent"));
        // The binding dialog reports only its closing.
        if (TAccountPanel *panel = FPanel)
            connect(FFrmBindAgent.get(), &TAccountDialog::Closed, panel, &TAccountPanel::FrmBindAgentClose);
    }
    return FFrmBindAgent.get();
}
