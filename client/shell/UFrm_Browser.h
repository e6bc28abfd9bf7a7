// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A separate browser window: borderless, a title bar picture that drags it, a
// close button and one browser. Closing it only hides it.

#include <QWidget>

#include <functional>

namespace Ui {
class TFrm_Browser;
}
class TChromium;
class TFormShape;
class TPNGButton;
class QLabel;
class QStackedWidget;

class TFrm_Browser : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_Browser(QWidget *parent = nullptr);
    ~TFrm_Browser() override;

    TChromium *chrm1 = nullptr;
    TFormShape *rzfrmshp1 = nullptr;
    QLabel *lblTitle = nullptr;
    TPNGButton *btnClose = nullptr;
    QStackedWidget *rzpgcntrl1 = nullptr;

    // Replaces the window's own close step (FormClose).
    void SetOnClose(std::function<void()> handler) { FOnClose = std::move(handler); }
    // Centres the window on the desktop's work area.
    void CenterOnDesktop();
    // Shows the window and waits until it is hidden again, all other windows
    // of the client blocked meanwhile.
    void ShowModal();
    bool IsModalShowing() const { return FModal; }

public slots:
    void btnCloseClick();
    // The window's own close step: the browser goes back to a blank page.
    void FormClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::TFrm_Browser *ui;
    std::function<void()> FOnClose;
    bool FModal = false;
    bool FPictures = false;
};
