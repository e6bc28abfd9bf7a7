// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sign-in dialog: account name and password, "记住密码" and "自动登录",
// and a waiting page while the sign-in runs on a TInterThread.
//
// One instance for the whole run, shown with ShowCentredOn. Outcome (modal
// result): mrOk after a successful sign-in, mrAbort after "注册账号", mrNone
// after a close button. The two boxes write the settings at once.
//
// The owner connects RequestActiveTicket (the new tickets are in the session
// record and should go into the browsers) and RequestBrowserForm (show a page
// in the client's separate browser window).

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class TFrmLogin;
}
class TInterThread;

class TFrmLogin : public TAccountDialog {
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget *parent = nullptr);
    ~TFrmLogin() override;

    // The password-recovery page of the customer web site.
    static QString FindPasswordUrl();

signals:
    void RequestActiveTicket();
    void RequestBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl, bool AShowModel);

public slots:
    void reject() override; // Escape and the window manager's close: as the close buttons

private slots:
    void btnLoginClick();
    void btnCancelClick();
    void btn3Click();
    void rzchckAutoLoginClick();
    void rzchckPwdClick();
    void lblRegClick();
    void lblforgetPwdClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void ShowPage(QWidget *page);
    void rs_AnimationShow();
    void LoginOnEnd(TInterThread *Sender);
    void LoginOnSessionReady(TInterThread *Sender);
    void LoginOnActiveTicket(TInterThread *Sender);
    void UpdateStoreNote();

    std::unique_ptr<Ui::TFrmLogin> ui;
    QPointer<TInterThread> FLoginThread;
};
