// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The registration dialog: account, e-mail, password twice and an optional
// agent ("服务商ID"). Each field is checked when it is left (a mark or a short
// message beside it); the registration runs on a TInterThread while a waiting
// page shows.
//
// One instance for the whole run, shown with ShowCentredOn. Outcome (modal
// result): mrOk after a successful registration (the sign-in options are then
// stored when "记住密码" is checked), mrAbort after "立即登录", mrNone after
// the close button.

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class TFrmReg;
}
class TInterThread;
class QLineEdit;

class TFrmReg : public TAccountDialog {
    Q_OBJECT
public:
    explicit TFrmReg(QWidget *parent = nullptr);
    ~TFrmReg() override;

    // The field rules, on the trimmed text of a field.
    static bool AccountValid(const QString &text);
    static bool EmailValid(const QString &text);
    // A password may not hold a Chinese character (U+4E00 to U+9FA5).
    static bool PasswordCharsValid(const QString &text);
    static bool AgentValid(const QString &text);

public slots:
    void reject() override; // Escape: as the close button of the page shown

private slots:
    void btnRegClick();
    void btnCancelClick();
    void btn2Click();
    void lblLoginClick();
    void rzchckAutoLoginClick();
    void rzRemkPwdClick();
    void edtUserExit();
    void edtEmailExit();
    void edtPwdExit();
    void edtPwdAgainExit();
    void edtTjrEnter();
    void edtTjrExit();
    void edtTjrChange();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void ShowPage(QWidget *page);
    void RegOnEnd(TInterThread *Sender);
    void SetTjrHint(bool hint);
    static void ShowMark(QWidget *mark, QWidget *message, bool valid);

    std::unique_ptr<Ui::TFrmReg> ui;
    QPointer<TInterThread> FRegThread;
    bool FTjrHint = true; // the agent field shows its grey hint
};
