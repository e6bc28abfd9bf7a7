// SPDX-License-Identifier: GPL-2.0-or-later
#include "UFrmNotice.h"
#include "ui_UFrmNotice.h"

#include "Images.h"
#include "common/widgets/LinkRole.h"

#include <QMouseEvent>
#include <QPropertyAnimation>

TFrmNotice::TFrmNotice(QWidget *parent) : QWidget(parent), ui(new Ui::TFrmNotice)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(260, 180);
    // A closed pop-up is done: it is freed, not kept hidden.
    setAttribute(Qt::WA_DeleteOnClose);
    rzfrmshp1 = ui->rzfrmshp1;
    btnClose = ui->btnClose;
    lblInfo = ui->lblInfo;
    lblLink = ui->lblLink;
    rzfrmshp1->SetDraggable(false);
    rzfrmshp1->LoadPicture(Images::Path(QStringLiteral("notice/notice_bg.png")));
    btnClose->LoadNormal(Images::Path(QStringLiteral("notice/close.png")));
    btnClose->LoadOver(Images::Path(QStringLiteral("notice/close_hover.png")));
    lblInfo->setTextFormat(Qt::PlainText);
    lblLink->hide();
    lblLink->installEventFilter(this);
    LinkRole::Mark(lblLink, [this] { lblLinkClick(); });

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(500);
    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setInterval(8000);
    connect(tmr1, &QTimer::timeout, this, &TFrmNotice::tmr1Timer);
    connect(tmrClose, &QTimer::timeout, this, &TFrmNotice::tmrCloseTimer);
    connect(btnClose, &QAbstractButton::clicked, this, &TFrmNotice::btnCloseClick);

    FSlide = new QPropertyAnimation(rzfrmshp1, "pos", this);
    FSlide->setDuration(500);
}

TFrmNotice::~TFrmNotice()
{
    delete ui;
}

void TFrmNotice::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Slides in from its bottom edge upwards; the window itself stays in place.
    FSlide->stop();
    FSlide->setStartValue(QPoint(0, height()));
    FSlide->setEndValue(QPoint(0, 0));
    FSlide->start();
    activateWindow();
}

void TFrmNotice::closeEvent(QCloseEvent *event)
{
    tmr1->stop();
    tmrClose->stop();
    FSlide->stop();
    QWidget::closeEvent(event);
}

void TFrmNotice::tmr1Timer()
{
    // Whether the pointer is over the pop-up, as the window system tells it:
    // there is no screen position of the pointer under Wayland.
    if (underMouse())
        tmrClose->stop();
    else if (isVisible() && !tmrClose->isActive())
        tmrClose->start(); // a running count is not restarted
}

void TFrmNotice::tmrCloseTimer()
{
    close();
}

void TFrmNotice::btnCloseClick()
{
    close();
}

void TFrmNotice::lblLinkClick()
{
    if (FOnViewLink)
        FOnViewLink(FUrl);
    close();
}

bool TFrmNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblLink && event->type() == QEvent::MouseButtonRelease) {
        lblLinkClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
