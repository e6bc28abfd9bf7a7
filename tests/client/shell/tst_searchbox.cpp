// SPDX-License-Identifier: GPL-2.0-or-later
// The search box on real widgets of the X11 platform: suggestions from a
// private devserver's portal while typing, the list's keys as real key events,
// the mouse pick, the search page, and look-ups that outlive the box.

#include "client/shell/SearchBox.h"

#include "common/Base_Thread.h"
#include "client/workers/UGetKeyThread.h"

#include "tests/support/DevServerProcess.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The welcome page's search area as the main window lays it out.
struct SearchArea {
    SearchArea()
    {
        window.resize(700, 400);
        edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("edtSearch"));
        edit->setGeometry(260, 54, 380, 29);
        button = new QPushButton(QStringLiteral("搜索"), &window);
        button->setObjectName(QStringLiteral("btnSearch"));
        button->setGeometry(645, 54, 54, 29);
        list = new QListWidget(&window);
        list->setObjectName(QStringLiteral("lstSearch"));
        list->setGeometry(259, 81, 381, 34);
        list->setStyleSheet(QStringLiteral("QListWidget::item { height: 15px; }"));
        box = std::make_unique<TSearchBox>(edit, list, button);
        box->SetOpener([this](const QString &url) { opened << url; });
        window.show();
        window.activateWindow(); // no window manager activates it
    }
    QWidget window;
    QLineEdit *edit = nullptr;
    QListWidget *list = nullptr;
    QPushButton *button = nullptr;
    std::unique_ptr<TSearchBox> box;
    QStringList opened;

    // Fills the list as an answer for the text in the box would.
    void Answer(const QStringList &words)
    {
        QString json = QStringLiteral("{\"Code\":\"succ\",\"data\":[");
        for (int i = 0; i < words.size(); ++i)
            json += (i ? QStringLiteral(",") : QString()) + QStringLiteral("{\"keywords\":\"") + words[i]
                + QStringLiteral("\"}");
        json += QStringLiteral("]}");
        TGetKeyThread sender;
        sender.SetKeyword(edit->text());
        box->OnKeyEnd(&sender, json);
    }
    int SelectedRow() const
    {
        const QList<QListWidgetItem *> s = list->selectedItems();
        return s.isEmpty() ? -1 : list->row(s.first());
    }
};

} // namespace

class TestSearchBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void typingShowsSuggestions();
    void answers_data();
    void answers();
    void keys_data();
    void keys();
    void mousePick();
    void lookUpsEndWithTheBox();

private:
    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
};

void TestSearchBox::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
}

void TestSearchBox::cleanup()
{
    QTRY_COMPARE(TBaseThread::LiveCount(), 0);
    QVERIFY(FServer.Reset());
}

void TestSearchBox::typingShowsSuggestions()
{
    SearchArea a;
    a.box->SetPortal(FServer.WebBase() + QStringLiteral("/portal/"));
    QVERIFY(QTest::qWaitForWindowActive(&a.window));
    a.edit->setFocus();
    QTRY_VERIFY(a.edit->hasFocus());
    QTest::keyClicks(a.edit, QStringLiteral("LED"));
    // One look-up per change; only the answer for "LED" fills the list.
    QTRY_COMPARE(FServer.RequestCount(QStringLiteral("/portal/getautokeywords.php")), 3);
    QTRY_VERIFY(a.list->isVisible());
    QTRY_COMPARE(TBaseThread::LiveCount(), 0);
    QCOMPARE(a.list->count(), 3);
    QCOMPARE(a.list->item(0)->text(), QStringLiteral("LED灯"));
    QCOMPARE(a.list->height(), 3 * TSearchBox::RowHeight);
    QCOMPARE(a.list->visualItemRect(a.list->item(0)).height(), TSearchBox::ItemHeight);

    // Text that the list puts into the box starts no look-up.
    QTest::keyClick(a.edit, Qt::Key_Down);
    QTest::keyClick(a.list, Qt::Key_Down);
    QCOMPARE(a.edit->text(), QStringLiteral("LED灯"));
    // A look-up starts with the change itself: none is running now, and none
    // has run to its end.
    QCOMPARE(TBaseThread::LiveCount(), 0);
    QCOMPARE(FServer.RequestCount(QStringLiteral("/portal/getautokeywords.php")), 3);

    // Clearing the box hides the list at once.
    a.edit->setFocus();
    QTRY_VERIFY(a.edit->hasFocus());
    a.edit->clear();
    QVERIFY(!a.list->isVisible());
}

void TestSearchBox::answers_data()
{
    QTest::addColumn<QString>("keyword"); // of the look-up; the box holds "杯"
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("items"); // -1: as before (two)
    QTest::addColumn<int>("height");
    auto list = [](int n) {
        QString s = QStringLiteral("{\"Code\":\"succ\",\"data\":[");
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("%1{\"keywords\":\"杯%2\"}").arg(i ? QStringLiteral(",") : QString()).arg(i);
        return s + QStringLiteral("]}");
    };
    QTest::newRow("two") << "杯" << list(2) << true << 2 << 34;
    QTest::newRow("one hides") << "杯" << list(1) << false << 0 << 0;
    QTest::newRow("twelve: at most 200") << "杯" << list(12) << true << 12 << 200;
    QTest::newRow("other code hides") << "杯" << "{\"Code\":\"none\",\"data\":[]}" << false << -1 << 0;
    QTest::newRow("not json hides") << "杯" << "<html>" << false << -1 << 0;
    QTest::newRow("data not an array hides") << "杯" << "{\"Code\":\"succ\",\"data\":3}" << false << -1 << 0;
    QTest::newRow("empty keeps the list") << "杯" << "" << true << -1 << 34;
    QTest::newRow("earlier text ignored") << "杯子" << list(3) << true << -1 << 34;
}

void TestSearchBox::answers()
{
    QFETCH(QString, keyword);
    QFETCH(QString, answer);
    QFETCH(bool, visible);
    QFETCH(int, items);
    QFETCH(int, height);
    SearchArea a;
    a.edit->setText(QStringLiteral("杯"));
    a.Answer({QStringLiteral("a"), QStringLiteral("b")});
    QVERIFY(a.list->isVisible());
    TGetKeyThread sender;
    sender.SetKeyword(keyword);
    a.box->OnKeyEnd(&sender, answer);
    QCOMPARE(a.list->isVisible(), visible);
    QCOMPARE(a.list->count(), items < 0 ? 2 : items);
    if (visible)
        QCOMPARE(a.list->height(), height);
}

void TestSearchBox::keys_data()
{
    // Keys: "D" Down, "U" Up, "R" Return, "E" Escape; lower case: in the box,
    // upper case: wherever the focus is. The box holds "x", the list a, b, c.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("hiddenFirst"); // the list hidden before the keys
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");          // selected row, -1 none
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("focusInList");
    QTest::addColumn<QString>("opened");   // text searched for; "-" none
    QTest::newRow("down in the box: focus to the list, nothing picked") << "D" << false << "x" << -1 << true << true << "-";
    QTest::newRow("down in the box, list hidden: focus stays") << "D" << true << "x" << -1 << false << false << "-";
    QTest::newRow("down: first item") << "DD" << false << "a" << 0 << true << true << "-";
    QTest::newRow("down twice: second item") << "DDD" << false << "b" << 1 << true << true << "-";
    QTest::newRow("down to the last") << "DDDD" << false << "c" << 2 << true << true << "-";
    QTest::newRow("down on the last clears the selection") << "DDDDD" << false << "c" << -1 << true << true << "-";
    QTest::newRow("down after that: first again") << "DDDDDD" << false << "a" << 0 << true << true << "-";
    QTest::newRow("up: the item above") << "DDDU" << false << "a" << 0 << true << true << "-";
    QTest::newRow("up on the first: past the end") << "DDU" << false << "a" << -1 << true << true << "-";
    QTest::newRow("up with nothing selected: past the end") << "DU" << false << "x" << -1 << true << true << "-";
    QTest::newRow("down after past the end: first") << "DDUD" << false << "a" << 0 << true << true << "-";
    QTest::newRow("return in the list searches") << "DDDR" << false << "b" << 1 << false << false << "b";
    QTest::newRow("return in the box searches") << "R" << false << "x" << -1 << false << false << "x";
    QTest::newRow("return in the box, list hidden") << "R" << true << "x" << -1 << false << false << "x";
    QTest::newRow("escape in the list changes nothing") << "DDE" << false << "a" << 0 << true << true << "-";
}

void TestSearchBox::keys()
{
    QFETCH(QString, keys);
    QFETCH(bool, hiddenFirst);
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(bool, visible);
    QFETCH(bool, focusInList);
    QFETCH(QString, opened);
    SearchArea a;
    QVERIFY(QTest::qWaitForWindowActive(&a.window));
    a.edit->setText(QStringLiteral("x"));
    a.Answer({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    if (hiddenFirst)
        a.list->hide();
    a.edit->setFocus();
    QTRY_VERIFY(a.edit->hasFocus());
    for (const QChar k : keys) {
        const Qt::Key key = k == u'D' ? Qt::Key_Down : k == u'U' ? Qt::Key_Up : k == u'R' ? Qt::Key_Return
                                                                                          : Qt::Key_Escape;
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    QCOMPARE(a.edit->text(), text);
    QCOMPARE(a.SelectedRow(), row);
    QCOMPARE(a.list->isVisible(), visible);
    QCOMPARE(a.list->hasFocus(), focusInList);
    if (opened == QLatin1String("-")) {
        QVERIFY(a.opened.isEmpty());
    } else {
        QCOMPARE(a.opened.size(), 1);
        QCOMPARE(a.opened.first(), a.box->SearchPageUrl(opened));
    }
}

void TestSearchBox::mousePick()
{
    SearchArea a;
    QVERIFY(QTest::qWaitForWindowActive(&a.window));
    a.edit->setText(QStringLiteral("x"));
    a.Answer({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const QRect r = a.list->visualItemRect(a.list->item(1));
    QTest::mouseClick(a.list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(a.edit->text(), QStringLiteral("b"));
    QVERIFY(!a.list->isVisible());
    // The button searches with the box's text.
    QTest::mouseClick(a.button, Qt::LeftButton);
    QCOMPARE(a.opened, QStringList{a.box->SearchPageUrl(QStringLiteral("b"))});
    QVERIFY(a.box->SearchPageUrl(QStringLiteral("a b&c")).endsWith(QStringLiteral("search.htm?q=a%20b%26c")));
}

void TestSearchBox::lookUpsEndWithTheBox()
{
    // The portal takes its time; the box goes while its look-ups wait. Nothing
    // of theirs may reach the freed box, and they end.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/portal/getautokeywords.php")).Always().Delay(3000)));
    {
        SearchArea a;
        a.box->SetPortal(FServer.WebBase() + QStringLiteral("/portal/"));
        QVERIFY(QTest::qWaitForWindowActive(&a.window));
        a.edit->setFocus();
        QTRY_VERIFY(a.edit->hasFocus());
        QTest::keyClicks(a.edit, QStringLiteral("LE"));
        QCOMPARE(a.box->RunningLookUps(), 2);
        QTRY_COMPARE(FServer.RequestCount(QStringLiteral("/portal/getautokeywords.php")), 2);
    }
    QTRY_COMPARE(TBaseThread::LiveCount(), 0);
}

QTEST_MAIN(TestSearchBox)
#include "tst_searchbox.moc"
