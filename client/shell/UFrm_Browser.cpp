// SPDX-License-Identifier: GPL-2.0-or-later
#include "UFrm_Browser.h"
#include "ui_UFrm_Browser.h"

#include "client/browser/Chromium.h"
#include "FormShape.h"
#include "Images.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

TFrm_Browser::TFrm_Browser(QWidget *parent) : QWidget(parent), ui(new Ui::TFrm_Browser)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    TResizeEdges::Install(this);
    setWindowIcon(Images::AppIcon());
    chrm1 = ui->chrm1;
    rzfrmshp1 = ui->rzfrmshp1;
    lblTitle = ui->lblTitle;
    btnClose = ui->btnClose;
    rzpgcntrl1 = ui->rzpgcntrl1;

    lblTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    chrm1->SetPopups(TChromium::PopupMode::SystemBrowser);
    connect(btnClose, &QAbstractButton::clicked, this, &TFrm_Browser::btnCloseClick);
    resize(900, 600);
}

TFrm_Browser::~TFrm_Browser()
{
    delete ui;
}

void TFrm_Browser::CenterOnDesktop()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TFrm_Browser::ShowModal()
{
    if (FModal) {
        raise();
        activateWindow();
        return;
    }
    FModal = true;
    // A window that blocks every other one must take input itself, also when
    // an account dialog open beneath it has disabled it.
    setEnabled(true);
    // The modality of a window takes effect when it is shown.
    if (isVisible())
        hide();
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    QMetaObject::Connection c = connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    while (isVisible()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    disconnect(c);
    setWindowModality(Qt::NonModal);
    FModal = false;
}

void TFrm_Browser::btnCloseClick()
{
    close();
}

void TFrm_Browser::FormClose()
{
    chrm1->Load(QStringLiteral("about:blank"));
}

void TFrm_Browser::closeEvent(QCloseEvent *event)
{
    if (FOnClose)
        FOnClose();
    else
        FormClose();
    event->accept(); // hidden, never destroyed: the window lives for the whole run
}

void TFrm_Browser::showEvent(QShowEvent *event)
{
    // The pictures are read when the window is first shown, not at start-up.
    if (!FPictures) {
        FPictures = true;
        rzfrmshp1->LoadPicture(Images::Path(QStringLiteral("dlg/head_browser.png")));
        btnClose->LoadNormal(Images::Path(QStringLiteral("head/tips_close.png")));
        btnClose->LoadDown(Images::Path(QStringLiteral("head/tips_close_click.png")));
        btnClose->LoadOver(Images::Path(QStringLiteral("head/tips_close_hover.png")));
    }
    QWidget::showEvent(event);
}

void TFrm_Browser::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    btnClose->move(width() - 27, 0);
    lblTitle->resize(qMax(0, width() - 24 - 40), lblTitle->height());
}
