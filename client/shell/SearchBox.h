// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The welcome page's search box: the text box, its suggestion list and the
// search button. Typing starts one keyword look-up per change; the answer for
// the text still in the box fills the list; the arrow keys move through the
// list with the box showing the item they are about to select; Return or the
// button opens the portal's search page in the system's web browser.
//
// The box owns its look-ups: when it goes, the ones still running are stopped
// and nothing of theirs reaches it any more.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class QLineEdit;
class QListWidget;
class TGetKeyThread;

class TSearchBox : public QObject {
    Q_OBJECT
public:
    // Item height of the list and the height given to it per item (at most 200).
    static constexpr int ItemHeight = 15;
    static constexpr int RowHeight = 17;
    static constexpr int MaxListHeight = 200;

    TSearchBox(QLineEdit *edtSearch, QListWidget *lstSearch, QAbstractButton *btnSearch, QObject *parent = nullptr);
    ~TSearchBox() override;

    // The portal root of suggestions and the search page, ending in "/"
    // (default: the look-up's own default).
    QString Portal() const { return FPortal; }
    void SetPortal(const QString &url) { FPortal = url; }
    // Opens an address in the system's web browser (replaceable, so that a
    // caller can show it elsewhere).
    void SetOpener(std::function<void(const QString &)> opener) { FOpener = std::move(opener); }

    // The search page address for a text (the text percent-encoded).
    QString SearchPageUrl(const QString &text) const;
    // Look-ups started and not yet ended.
    int RunningLookUps() const;

    void edtSearchEnter();
    void edtSearchExit();
    void edtSearchChange();
    // The answer of a look-up; Sender is the look-up (its keyword is compared
    // with the text now in the box).
    void OnKeyEnd(QObject *Sender, const QString &AReturn);
    void lstSearchClick();
    void btnSearchClick();
    // A key pressed in the box or in the list, before the widget's own
    // handling; true when the key was handled here.
    bool edtSearchKeyDown(int key);
    bool lstSearchKeyDown(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Selects a row (or none, -1) as a key does: the list reports the change
    // like a click.
    void SelectByKey(int row);

    QLineEdit *FEdit;
    QListWidget *FList;
    QAbstractButton *FButton;
    QString FPortal;
    std::function<void(const QString &)> FOpener;
    QList<QPointer<TGetKeyThread>> FLookUps;
    bool FChangeBound = false;
};
