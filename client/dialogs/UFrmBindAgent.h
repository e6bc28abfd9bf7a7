// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The agent dialog: the user types a service agent's identifier, may look the
// agent up ("检测": name, telephone, address) and binds it to the signed-in
// account ("绑定"). Both run on a TInterThread while a waiting page shows.
//
// One instance for the whole run, shown with ShowCentredOn. Outcome (modal
// result): mrOk after a successful binding, which has put the agent's company
// and telephone into the session record; mrNone after a close button.

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class TFrmBindAgent;
}
class TInterThread;

class TFrmBindAgent : public TAccountDialog {
    Q_OBJECT
public:
    explicit TFrmBindAgent(QWidget *parent = nullptr);
    ~TFrmBindAgent() override;

    // End handlers of the look-up and of the binding.
    void OnCheckEnd(TInterThread *Sender);
    void OnBindkEnd(TInterThread *Sender);

public slots:
    void reject() override; // Escape: as the close buttons

private slots:
    void lblCheckClick();
    void btnBindClick();
    void btnCancelClick();
    void btn2Click();
    void edtAgentIDEnter();
    void edtAgentIDExit();
    void edtAgentIDChange();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void ShowPage(QWidget *page);
    void SetAgentInfoVisible(bool visible);
    void SetHint(bool hint);
    void ShowInfo(const QString &text);

    std::unique_ptr<Ui::TFrmBindAgent> ui;
    QPointer<TInterThread> FBindThread;
    bool FHint = true; // the field shows its grey hint
};
