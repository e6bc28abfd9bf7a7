// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountDialog.h"
#include "MessageBox.h"

#include "common/FileFun.h"
#include "client/pages/QorPages.h"
#include "client/workers/UInterThread.h"
#include "common/widgets/SharpPicture.h"

#include "platform/Windowing.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

TAccountDialog::TAccountDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

// EnableWindows empties FWindowList, so after done has already run, this call finds nothing to
// enable.
TAccountDialog::~TAccountDialog()
{
    // A dialog destroyed while open gives the client's windows back.
    EnableWindows();
}

QString TAccountDialog::ImagePath(const QString &name)
{
    // A file under img/ beside the application takes precedence over the built-in resource of the
    // same name.
    const QString file = FileFun::GetAppPath() + QStringLiteral("img/") + name;
    if (QFileInfo::exists(file))
        return file;
    return QorPages::ImageResource(name);
}

void TAccountDialog::ShowMessage(QWidget *parent, const QString &text)
{
    TMessageBox::Information(parent, text);
}

void TAccountDialog::ShowCentredOn(QWidget *owner)
{
    FModalResult = mrNone;
    // Disable first, so that nothing but the dialog takes input once it shows.
    EnableWindows();
    // Only windows that are visible and enabled get disabled and recorded, so a window that was
    // already disabled stays disabled after the dialog closes. Tool tips, popups and the desktop
    // are left alone.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isWindow() || !w->isVisible() || !w->isEnabled())
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::Desktop)
            continue;
        w->setEnabled(false);
        // A QPointer lets EnableWindows skip a window that was destroyed while the dialog was
        // open.
        FWindowList.append(QPointer<QWidget>(w));
    }
    // The dialog centres over the owner's frame when the owner is visible; otherwise it uses the
    // available area of the owner's screen, or else the primary screen. Example: area
    // (0,0,1920×1040) has centre (959,519), so a 400×300 dialog moves to (759,369).
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    // Where the client cannot place its windows the compositor places the
    // dialog: as a window that belongs to its owner it goes over the owner.
    if (!qor::platform::CanPlaceWindows() && owner && owner->window()->windowHandle()) {
        // winId() forces the native window into being, so windowHandle() is non-null for
        // setTransientParent.
        winId();
        if (windowHandle())
            windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    show();
    raise();
    activateWindow();
}

void TAccountDialog::EnableWindows()
{
    const QList<QPointer<QWidget>> list = std::exchange(FWindowList, {});
    for (const QPointer<QWidget> &w : list)
        if (w)
            w->setEnabled(true);
}

void TAccountDialog::done(int r)
{
    // The result is stored and the windows are enabled before Closed is emitted, so receivers
    // already see both.
    FModalResult = r;
    FMove = false;
    // A closed dialog draws no frames; the next waiting page starts afresh.
    if (FMovie)
        FMovie->stop();
    QDialog::done(r);
    EnableWindows();
    emit Closed(r);
}

void TAccountDialog::showEvent(QShowEvent *event)
{
    // Also resets the result for showings that do not go through ShowCentredOn.
    FModalResult = mrNone;
    QDialog::showEvent(event);
}

void TAccountDialog::InstallDragHandle(QWidget *handle)
{
    FDragHandles.append(handle);
    // Every mouse press, move and release on a handle is consumed, whether or not a drag is
    // running.
    handle->installEventFilter(this);
}

bool TAccountDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (FDragHandles.contains(watched)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The window system moves the window as if its caption were
            // dragged; without its help the window follows the mouse itself,
            // where the client can place its windows.
            FMove = false;
            // When the window system accepts the move, FMove stays false and the drag is no longer
            // handled here.
            if (windowHandle() && windowHandle()->startSystemMove())
                return true;
            // With neither a system move nor client placement, the press is consumed and the
            // window stays where it is.
            if (!qor::platform::CanPlaceWindows())
                return true;
            // PStart is in handle coordinates and the handle moves with the window. Example: press
            // at (10,5), mouse at (14,7) moves the window by (4,2), after which the cursor is
            // again at (10,5) in the handle.
            PStart = static_cast<QMouseEvent *>(event)->position().toPoint();
            FMove = true;
            return true;
        case QEvent::MouseMove:
            if (FMove) {
                // The picture moves with the window, so the start point stays.
                const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
                move(pos() + (p - PStart));
            }
            return true;
        case QEvent::MouseButtonRelease:
            FMove = false;
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAccountDialog::LoadAnimation(QLabel *target)
{
    // Each showing starts the animation afresh.
    auto *movie = new QMovie(ImagePath(QStringLiteral("head/one.gif")), QByteArray(), target);
    target->setMovie(movie);
    movie->start();
    // The previous movie is deleted later rather than now, since its label may still be showing it
    // at this point.
    if (FMovie && FMovie != movie)
        FMovie->deleteLater();
    FMovie = movie;
}

void TAccountDialog::DetachRunner(QPointer<TInterThread> &runner)
{
    // The caller's pointer is cleared first, and all four callbacks are removed before StopJob, so
    // a stopping job reports nothing back to this dialog.
    TInterThread *t = runner.data();
    runner = nullptr;
    if (!t)
        return;
    t->SetOnEnd(nullptr);
    t->SetOnActiveTicket(nullptr);
    t->SetOnSessionReady(nullptr);
    t->SetOnBegin(nullptr);
    t->StopJob();
}

void TAccountDialog::SetPrimaryButton(QPushButton *button)
{
    // No button is ever the default. Return reaches keyPressEvent, which clicks the focused button
    // instead.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // This dynamic property is what the qorPrimary selectors in ApplyLook's style sheet match.
    button->setProperty("qorPrimary", true);
}

void TAccountDialog::SetCloseButton(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    // The close button shows only the images set by the qorClose style rules.
    button->setText(QString());
    button->setProperty("qorClose", true);
}

void TAccountDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only plain Return or Enter is handled here, with the keypad modifier allowed so the keypad's
    // Enter works; auto-repeat is ignored. Anything else goes to QDialog.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto *b = qobject_cast<QPushButton *>(focusWidget()); b && b->isEnabled() && b->isVisible()) {
            event->accept();
            // animateClick shows the pressed state briefly, then emits clicked.
            b->animateClick();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TAccountDialog::ApplyLook(const QString &headPicture)
{
    const auto url = [](const QString &name) {
        return QStringLiteral("url(\"%1\")").arg(ImagePath(name));
    };
    // Every header picture of the dialog.
    for (QLabel *l : findChildren<QLabel *>()) {
        // Labels marked with the qorHeader property get the header picture, scaled to the label's
        // size.
        if (l->property("qorHeader").toBool()) {
            l->setPixmap(SharpPicture::Load(ImagePath(headPicture)));
            l->setScaledContents(true);
        }
    }
    // This includes buttons never passed to SetPrimaryButton or SetCloseButton, so none of them
    // can take Return as the default.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // The first arg() fills %1 to %9 and leaves %10 in place; the second arg() then replaces the
    // lowest marker left, which is %10.
    QString css = QStringLiteral(
        "TAccountDialog { background: #1F6FE5; }"
        "QStackedWidget, QStackedWidget > QWidget { background: #FAFAFA; }"
        "QWidget[qorPanel=\"true\"] { background: #FAFAFA; }"
        "QLabel { color: #26303D; }"
        "QLabel[qorInfo=\"true\"] { background: #FCDBA7; color: #A53205; font-weight: bold;"
        "  font-family: '宋体', 'Noto Sans CJK SC', 'WenQuanYi Micro Hei'; font-size: 12px; }"
        "QLabel[qorNote=\"true\"] { color: #A53205; font-size: 12px; }"
        "QLabel[qorLink=\"true\"] { color: palette(highlight);"
        "  font-family: '宋体', 'Noto Sans CJK SC', 'WenQuanYi Micro Hei'; font-size: 13px; }"
        "QLabel[qorLink=\"true\"]:hover { text-decoration: underline; }"
        "QLabel[qorMessage=\"true\"] { color: #E5484D; font-size: 12px; }"
        "QLineEdit { border: 1px solid #C9D0DA; border-radius: 2px; background: #FFFFFF; padding: 0 3px;"
        "  lineedit-password-character: 42;"
        "  font-family: '宋体', 'Noto Sans CJK SC', 'WenQuanYi Micro Hei'; font-size: 13px; }"
        "QLineEdit:focus { border-color: #1F6FE5; }"
        "QCheckBox { font-family: '宋体', 'Noto Sans CJK SC', 'WenQuanYi Micro Hei'; font-size: 13px; spacing: 4px; }"
        "QCheckBox:focus { background: #D6E4FB; }"
        "QCheckBox::indicator { width: 16px; height: 16px; }"
        "QCheckBox::indicator:unchecked { image: %1; }"
        "QCheckBox::indicator:unchecked:hover { image: %2; }"
        "QCheckBox::indicator:checked { image: %3; }"
        "QCheckBox::indicator:checked:hover { image: %4; }"
        "QPushButton[qorPrimary=\"true\"] { color: #FFFFFF; border-image: %5 6 6 6 6 stretch; border-width: 6px;"
        "  padding: -6px; font-size: 13px; }"
        "QPushButton[qorPrimary=\"true\"]:hover { border-image: %6 6 6 6 6 stretch; }"
        "QPushButton[qorPrimary=\"true\"]:pressed { border-image: %7 6 6 6 6 stretch; }"
        "QPushButton[qorPrimary=\"true\"]:disabled { color: #DDE6F5; }"
        "QPushButton[qorPrimary=\"true\"]:focus { color: #FFFFFF; text-decoration: underline; font-weight: bold; }"
        "QPushButton[qorClose=\"true\"] { border: none; image: %8; }"
        "QPushButton[qorClose=\"true\"]:hover { image: %9; }"
        "QPushButton[qorClose=\"true\"]:pressed { image: %10; }")
        .arg(url(QStringLiteral("dlg/check_off.png")), url(QStringLiteral("dlg/check_off_hover.png")),
             url(QStringLiteral("dlg/check_on.png")), url(QStringLiteral("dlg/check_on_hover.png")),
             url(QStringLiteral("btn/primary.png")), url(QStringLiteral("btn/primary_hover.png")),
             url(QStringLiteral("btn/primary_click.png")), url(QStringLiteral("head/tips_close.png")),
             url(QStringLiteral("head/tips_close_hover.png")))
        .arg(url(QStringLiteral("head/tips_close_click.png")));
    // A style sheet set on the dialog applies to all its child widgets, so the property selectors
    // reach every marked child.
    setStyleSheet(css);
}
