// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A notice pop-up: a small borderless window above the other windows with the
// notice's text. With both timers on it closes itself 8 seconds after it was
// shown or after the mouse last left it. Closing it stops its timers and
// frees it.

#include <QTimer>
#include <QWidget>

#include <functional>

namespace Ui {
class TFrmNotice;
}
class TFormShape;
class TPNGButton;
class QLabel;
class QPropertyAnimation;

class TFrmNotice : public QWidget {
    Q_OBJECT
public:
    explicit TFrmNotice(QWidget *parent = nullptr);
    ~TFrmNotice() override;

    TFormShape *rzfrmshp1 = nullptr;
    TPNGButton *btnClose = nullptr;
    QLabel *lblInfo = nullptr;
    QLabel *lblLink = nullptr;
    QTimer *tmr1 = nullptr;
    QTimer *tmrClose = nullptr;

    QString Url() const { return FUrl; }
    void SetUrl(const QString &url) { FUrl = url; }
    // Called by "查看" with the notice's address (the main window shows it in
    // the first separate browser window).
    void SetOnViewLink(std::function<void(const QString &)> handler) { FOnViewLink = std::move(handler); }

public slots:
    void tmr1Timer();
    void tmrCloseTimer();
    void btnCloseClick();
    void lblLinkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::TFrmNotice *ui;
    QString FUrl;
    std::function<void(const QString &)> FOnViewLink;
    QPropertyAnimation *FSlide = nullptr;
};
