// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The password dialog: old password, new password and its confirmation; the
// change runs on a TInterThread while a waiting page shows, which cannot be
// cancelled. Created per use and shown modally (exec); on success the session
// record's password is the new one and a message box confirms.

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class TFrmChangePwd;
}
class TInterThread;

class TFrmChangePwd : public TAccountDialog {
    Q_OBJECT
public:
    explicit TFrmChangePwd(QWidget *parent = nullptr);
    ~TFrmChangePwd() override;

public slots:
    void reject() override; // Escape: as the close button, on the input page only

private slots:
    void btnOKClick();
    void btn2Click();
    void edtPwdExit();
    void edtPwdAgainExit();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ChangePwdOnEnd(TInterThread *Sender);

    std::unique_ptr<Ui::TFrmChangePwd> ui;
    QPointer<TInterThread> FChangePwdThread;
};
