// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountDialogs.h"

#include "Pages.h"

#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmChangePwd.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

TAccountDialogs::TAccountDialogs(QWidget *window, QObject *parent)
    : QObject(parent), FWindow(window), FFrmLogin(std::make_unique<TFrmLogin>()),
      FFrmReg(std::make_unique<TFrmReg>()), FFrmBindAgent(std::make_unique<TFrmBindAgent>())
{
    setObjectName(QStringLiteral("AccountDialogs"));
    FFrmLogin->setObjectName(QStringLiteral("FrmLogin"));
    FFrmReg->setObjectName(QStringLiteral("FrmReg"));
    FFrmBindAgent->setObjectName(QStringLiteral("FrmBindAgent"));
}

// The dialogs' runners are detached by the dialogs themselves.
TAccountDialogs::~TAccountDialogs() = default;

void TAccountDialogs::ShowAccountDialog(TAccountDialogKind which)
{
    switch (which) {
    case TAccountDialogKind::Login:
        FFrmLogin->ShowCentredOn(FWindow);
        break;
    case TAccountDialogKind::Register:
        FFrmReg->ShowCentredOn(FWindow);
        break;
    case TAccountDialogKind::BindAgent:
        FFrmBindAgent->ShowCentredOn(FWindow);
        break;
    case TAccountDialogKind::ChangePassword: {
        TFrmChangePwd dialog(FWindow);
        dialog.setObjectName(QStringLiteral("FrmChangePwd"));
        dialog.exec();
        break;
    }
    }
}

void TAccountDialogs::ConnectTo(TAccountPanel *panel, TBrowsers *browsers)
{
    connect(panel, &TAccountPanel::DialogRequested, this, &TAccountDialogs::ShowAccountDialog);
    connect(FFrmLogin.get(), &TAccountDialog::Closed, panel, &TAccountPanel::FrmLoginClose);
    connect(FFrmReg.get(), &TAccountDialog::Closed, panel, &TAccountPanel::FrmRegClose);
    connect(FFrmBindAgent.get(), &TAccountDialog::Closed, panel, &TAccountPanel::FrmBindAgentClose);
    connect(FFrmLogin.get(), &TFrmLogin::RequestActiveTicket, panel, &TAccountPanel::ActiveTicket);
    connect(FFrmLogin.get(), &TAccountDialog::EndSessionRequested, panel, &TAccountPanel::EndSessionForSignIn);
    connect(FFrmReg.get(), &TAccountDialog::EndSessionRequested, panel, &TAccountPanel::EndSessionForSignIn);
    connect(FFrmLogin.get(), &TFrmLogin::RequestBrowserForm, browsers, &TBrowsers::ShowBrowserForm);
}
