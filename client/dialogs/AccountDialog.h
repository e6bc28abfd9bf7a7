// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Common ground of the account dialogs.
//
// A dialog's outcome is its modal result: mrOk after the operation succeeded,
// mrAbort when the user asked for the other dialog (sign-in <-> registration),
// mrNone when it was closed. ShowCentredOn shows a dialog non-modally, centred
// on its owner, with every other window of the client disabled until it
// closes; Closed is emitted once those windows are enabled again, so the
// owner's handler may open further windows at once.
//
// Dialogs are top-level windows without a parent: a parent would be disabled
// together with the other windows, and the dialog with it.
//
// The header picture given to InstallDragHandle moves the window while a mouse
// button is held on it.

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>

class QLabel;
class QMovie;
class QPushButton;
class QCheckBox;
class QKeyEvent;
class TInterThread;

class TAccountDialog : public QDialog {
    Q_OBJECT
public:
    enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };

    explicit TAccountDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TAccountDialog() override;

    // Shows the dialog non-modally, centred on owner (on the screen when owner
    // is null or hidden), and disables the client's other visible windows.
    void ShowCentredOn(QWidget *owner);
    // The result of the last closing; mrNone while the dialog is open.
    int ModalResult() const { return FModalResult; }

    // The dialogs' pictures: program folder + "img/" + name, or the copy built
    // into the program.
    static QString ImagePath(const QString &name);
    // The text of the application's message box (window title "QorTessaro").
    static void ShowMessage(QWidget *parent, const QString &text);

signals:
    // The dialog has closed with this result; the windows it disabled are
    // enabled again.
    void Closed(int modalResult);
    // The dialog's new session is about to take the session record (or a
    // registration, which clears the record, is about to start): the owner
    // ends a live session first.
    void EndSessionRequested();

protected:
    // Sets the modal result and closes the dialog.
    void CloseWithResult(int result) { done(result); }
    void done(int r) override;
    void showEvent(QShowEvent *event) override;
    // Enter presses the button that has the focus (the buttons are not
    // default buttons, so Enter in a field presses none).
    void keyPressEvent(QKeyEvent *event) override;

    void InstallDragHandle(QWidget *handle);
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The waiting animation ("img/head/one.gif") into target, running.
    void LoadAnimation(QLabel *target);
    // Pictures and colours shared by the dialogs' controls.
    void ApplyLook(const QString &headPicture);
    void SetPrimaryButton(QPushButton *button);
    void SetCloseButton(QPushButton *button);

    // Forgets a runner: its events no longer reach the dialog and its
    // operation is stopped. Safe with a runner that has already ended.
    static void DetachRunner(QPointer<TInterThread> &runner);

    // Window dragging by the header picture.
    bool FMove = false;
    QPoint PStart;

private:
    void EnableWindows();

    QList<QPointer<QWidget>> FWindowList;
    QList<QObject *> FDragHandles;
    int FModalResult = mrNone;
    QMovie *FMovie = nullptr;
};
