// SPDX-License-Identifier: GPL-2.0-or-later
#include "SearchBox.h"

#include "Images.h"
#include "PNGButton.h"

#include "client/workers/UGetKeyThread.h"

#include "platform/Process.h"

#include <QAbstractButton>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

// The default portal comes from the look-up's own default, and the default opener hands the
// address to the desktop; both can be replaced later through SetPortal and SetOpener.
TSearchBox::TSearchBox(QLineEdit *edtSearch, QListWidget *lstSearch, QAbstractButton *btnSearch, QObject *parent)
    : QObject(parent), FEdit(edtSearch), FList(lstSearch), FButton(btnSearch),
      FPortal(TGetKeyThread::DefaultPortalUrl()),
      FOpener([](const QString &url) { qor::platform::OpenWithDesktop(url); })
{
    setObjectName(QStringLiteral("SearchBox"));
    // Pictures are loaded only when the button is a TPNGButton; any other button keeps its own
    // look.
    if (auto *picture = qobject_cast<TPNGButton *>(FButton)) {
        picture->LoadNormal(Images::Path(QStringLiteral("main/btn_search.png")));
        picture->LoadDown(Images::Path(QStringLiteral("main/btn_search_click.png")));
        picture->LoadOver(Images::Path(QStringLiteral("main/btn_search_hover.png")));
    }
    // The list stays hidden until an answer with at least two words arrives; raise keeps it drawn
    // above the widgets it overlaps.
    FList->hide();
    FList->raise();
    FList->setFocusPolicy(Qt::StrongFocus);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setUniformItemSizes(true);
    // Both widgets' focus changes and key presses go through eventFilter below, before the widgets
    // handle them.
    FEdit->installEventFilter(this);
    FList->installEventFilter(this);
    // A mouse pick; the keys report their own picks (SelectByKey). The list's
    // current row alone (set when it takes the focus) is no pick.
    connect(FList, &QListWidget::itemClicked, this, &TSearchBox::lstSearchClick);
    connect(FButton, &QAbstractButton::clicked, this, &TSearchBox::btnSearchClick);
}

TSearchBox::~TSearchBox()
{
    // The look-ups still running are stopped; their answers find no receiver
    // (each holds only a guarded pointer to this box) and they free themselves.
    for (const QPointer<TGetKeyThread> &t : std::as_const(FLookUps))
        if (t)
            t->Stop();
}

QString TSearchBox::SearchPageUrl(const QString &text) const
{
    return TGetKeyThread::SearchPageUrl(FPortal, text);
}

// Entries whose look-up is already gone or has finished are not counted; gone entries are only
// pruned when the text changes.
int TSearchBox::RunningLookUps() const
{
    int n = 0;
    for (const QPointer<TGetKeyThread> &t : FLookUps)
        if (t && !t->isFinished())
            ++n;
    return n;
}

// The text is watched only while the box has the focus, so the texts the arrow keys write while
// the list has the focus start no look-up; FChangeBound keeps a second focus-in from connecting
// twice (which would start two look-ups per change).
void TSearchBox::edtSearchEnter()
{
    if (!FChangeBound) {
        connect(FEdit, &QLineEdit::textChanged, this, &TSearchBox::edtSearchChange);
        FChangeBound = true;
    }
}

void TSearchBox::edtSearchExit()
{
    if (FChangeBound) {
        disconnect(FEdit, &QLineEdit::textChanged, this, &TSearchBox::edtSearchChange);
        FChangeBound = false;
    }
}

// Each change starts its own look-up; none is cancelled, and stale answers are dropped in OnKeyEnd
// instead.
void TSearchBox::edtSearchChange()
{
    if (FEdit->text().isEmpty()) {
        FList->hide();
        return;
    }
    // Finished look-ups have deleted themselves, so their null entries are dropped here to keep
    // the list from growing.
    FLookUps.removeIf([](const QPointer<TGetKeyThread> &t) { return t.isNull(); });
    auto *worker = new TGetKeyThread();
    worker->SetHost(FPortal);
    worker->SetKeyword(FEdit->text());
    // The answer reaches the box only while it exists; after the box is gone the callback does
    // nothing.
    QPointer<TSearchBox> self(this);
    worker->SetOnEnd([self](TGetKeyThread *sender, const QString &result) {
        if (self)
            self->OnKeyEnd(sender, result);
    });
    FLookUps.append(worker);
    worker->Resume();
}

// An empty answer leaves the list as it is; a rejection hides it whatever the keyword; only then
// is the answer checked against the current text, so a stale bad answer cannot hide a list that
// belongs to the current text.
void TSearchBox::OnKeyEnd(QObject *Sender, const QString &AReturn)
{
    QStringList words;
    const TGetKeyThread::TAnswer answer = TGetKeyThread::ParseAnswer(AReturn, &words);
    if (answer == TGetKeyThread::TAnswer::Empty)
        return;
    if (answer == TGetKeyThread::TAnswer::Rejected) {
        FList->hide();
        return;
    }
    const auto *worker = qobject_cast<TGetKeyThread *>(Sender);
    const QString keyword = worker ? worker->Keyword() : QString();
    if (keyword != FEdit->text())
        return; // an answer for an earlier state of the text
    if (answer == TGetKeyThread::TAnswer::BadData) {
        FList->hide();
        return;
    }
    FList->clear();
    for (const QString &w : std::as_const(words)) {
        auto *item = new QListWidgetItem(w, FList);
        item->setSizeHint(QSize(0, ItemHeight));
    }
    // Example: 5 words give 5 × 17 = 85 pixels; 12 words give 204, capped at 200.
    FList->resize(FList->width(), qMin(RowHeight * FList->count(), MaxListHeight));
    // A single suggestion is not shown, since the box already holds about that much.
    FList->setVisible(FList->count() >= 2);
    FList->raise();
}

// Down goes into the list only when there is something to move through; otherwise the line edit
// keeps the key. Return and Enter are always consumed.
bool TSearchBox::edtSearchKeyDown(int key)
{
    if (key == Qt::Key_Down) {
        if (FList->isVisible() && FList->count() > 0) {
            FList->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick();
        return true;
    }
    return false;
}

// Any out-of-range row (-1 or count) means "nothing selected"; both ends of the arrow movement use
// it.
void TSearchBox::SelectByKey(int row)
{
    if (row < 0 || row >= FList->count()) {
        FList->clearSelection();
        FList->setCurrentItem(nullptr);
        return;
    }
    FList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    lstSearchClick();
}

// Example with 3 items and nothing selected: Down writes item 0 into the box and selects it; Down
// at row 2 clears the selection; Up at row 0 (or with nothing selected) clears it too.
bool TSearchBox::lstSearchKeyDown(int key)
{
    // The selected row; the list's current row alone (as on taking the focus)
    // selects nothing.
    const QList<QListWidgetItem *> selected = FList->selectedItems();
    const int row = selected.isEmpty() ? -1 : FList->row(selected.first());
    const int count = FList->count();
    if (key == Qt::Key_Up) {
        if (row <= 0) {
            // Past the end: nothing is selected any more.
            SelectByKey(count);
            return true;
        }
        FEdit->setText(FList->item(row - 1)->text());
        SelectByKey(row - 1);
        return true;
    }
    if (key == Qt::Key_Down) {
        if (row < count - 1) {
            FEdit->setText(FList->item(row + 1)->text());
            SelectByKey(row + 1);
            return true;
        }
        SelectByKey(-1);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick();
        return true;
    }
    return false;
}

// A key pick has already written the item's text into the box, so the texts match and the list
// stays open; a mouse pick on another text fills the box and closes the list.
void TSearchBox::lstSearchClick()
{
    const QList<QListWidgetItem *> selected = FList->selectedItems();
    QListWidgetItem *item = selected.isEmpty() ? FList->currentItem() : selected.first();
    if (!item)
        return;
    if (FEdit->text() != item->text()) {
        FEdit->setText(item->text());
        FList->hide();
    }
}

// The list is hidden first; with no opener set, the button only closes the list.
void TSearchBox::btnSearchClick()
{
    FList->hide();
    if (FOpener)
        FOpener(SearchPageUrl(FEdit->text()));
}

// Returning true swallows a key handled here; every other event goes on to the widget.
bool TSearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FEdit) {
        if (event->type() == QEvent::FocusIn)
            edtSearchEnter();
        else if (event->type() == QEvent::FocusOut)
            edtSearchExit();
        else if (event->type() == QEvent::KeyPress && edtSearchKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    } else if (watched == FList) {
        if (event->type() == QEvent::KeyPress && lstSearchKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
