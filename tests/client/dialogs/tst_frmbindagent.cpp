// SPDX-License-Identifier: GPL-2.0-or-later
// The agent dialog against devserver: the field's hint, the identifier rule,
// look-up, binding, refusals, cancel and close.

#include "DialogTestCase.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/dialogs/UFrmBindAgent.h"
#include "client/config/UserInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Drives TFrmBindAgent only through child widgets found by object name, so every name used here
// must match a widget of the dialog.
class TestFrmBindAgent : public DialogTestCase {
    Q_OBJECT

    template <typename T = QWidget>
    static T *Find(QWidget *dlg, const QString &name)
    {
        return dlg->findChild<T *>(name);
    }
    static QLineEdit *Field(TFrmBindAgent &dlg) { return Find<QLineEdit>(&dlg, QStringLiteral("edtAgentID")); }
    static QLabel *Info(TFrmBindAgent &dlg) { return Find<QLabel>(&dlg, QStringLiteral("lblInfo")); }
    static QString Page(TFrmBindAgent &dlg)
    {
        // The object name of the stacked widget's current page: "rs_Bind" while the user types,
        // "rs_Animation" while a request is in flight.
        return Find<QStackedWidget>(&dlg, QStringLiteral("pg_Control"))->currentWidget()->objectName();
    }
    static bool AgentShown(TFrmBindAgent &dlg)
    {
        // The company value label stands for the agent details; the tests expect it visible only
        // after a successful look-up.
        return Find(&dlg, QStringLiteral("lbl_Bind_CompanyV"))->isVisible();
    }
    void Open(TFrmBindAgent &dlg)
    {
        // The dialog is shown with no window to centre on, then made active so that Type can give
        // the field focus.
        dlg.ShowCentredOn(nullptr);
        QVERIFY(Activate(&dlg));
    }
    static void Type(TFrmBindAgent &dlg, const QString &text)
    {
        // Focus first, and wait for it, then select everything, the hint text included, so that
        // insert replaces it rather than appending to it.
        Field(dlg)->setFocus();
        QTRY_VERIFY(Field(dlg)->hasFocus());
        Field(dlg)->selectAll();
        Field(dlg)->insert(text);
    }

protected:
    void Prepare() override
    {
        DialogTestCase::Prepare();
        // Set after the base Prepare, which clears GUserInfo.
        GUserInfo->SetCID(QStringLiteral("10014")); // bindme, no agent yet
    }

private slots:
    void hintsAndRules_data();
    void hintsAndRules();
    void lookUp_data();
    void lookUp();
    void binds();
    void bindRefused();
    void cancelAndClose();
};

void TestFrmBindAgent::hintsAndRules_data()
{
    // The text typed (null: the field left in its hint state), the button, the
    // balloon tip, and whether "服务商ID不合法" shows.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("invalid");
    // A null text skips Type, so the button is pressed while the field still holds the hint that
    // the test checks right after opening.
    QTest::newRow("bind in hint state") << QString() << "btnBind" << "请输入服务商ID" << false;
    QTest::newRow("look up in hint state") << QString() << "lblCheck" << "请输入服务商ID" << false;
    QTest::newRow("bind with a letter") << "80a1" << "btnBind" << "请输入合法的服务商ID" << true;
    QTest::newRow("look up with a letter") << "80a1" << "lblCheck" << "请输入合法的服务商ID" << true;
    // Blanks alone count as empty, so they get the "enter an id" tip without the invalid label,
    // unlike "80a1", which is flagged while it is being typed.
    QTest::newRow("look up blanks") << "   " << "lblCheck" << "请输入服务商ID" << false;
}

void TestFrmBindAgent::hintsAndRules()
{
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, tip);
    QFETCH(bool, invalid);

    TFrmBindAgent dlg;
    Open(dlg);
    QCOMPARE(Field(dlg)->text(), QStringLiteral("输入服务商ID"));
    if (!text.isNull())
        Type(dlg, text);
    // The invalid label reacts to the typed text before any button is pressed.
    QCOMPARE(Info(dlg)->isVisible(), invalid);
    if (invalid) {
        QCOMPARE(Info(dlg)->text(), QStringLiteral("服务商ID不合法"));
        Shot(&dlg, QStringLiteral("bind-agent-invalid"));
    }
    PopupCatcher catcher;
    // btnBind is a QPushButton and can be clicked directly; lblCheck is a label, so it needs a
    // real mouse event.
    QWidget *target = Find(&dlg, button);
    if (auto *b = qobject_cast<QPushButton *>(target))
        b->click();
    else
        QTest::mouseClick(target, Qt::LeftButton);
    // Exactly one tip, with the dialog's title, and neither devserver path was requested: both
    // checks run in the dialog before any runner starts.
    QCOMPARE(catcher.tips, QStringList{tip});
    QCOMPARE(catcher.tipTitles, QStringList{QStringLiteral("Qor安全卫士绑定")});
    QCOMPARE(Page(dlg), QStringLiteral("rs_Bind"));
    QCOMPARE(FServer.RequestCount(QStringLiteral("/api/agent/user/agentCustomer/check")), 0);
    QCOMPARE(FServer.RequestCount(QStringLiteral("/api/agent/user/agentCustomer/add")), 0);
}

void TestFrmBindAgent::lookUp_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");
    // The blanks around the id must not stop the look-up from finding the agent.
    QTest::newRow("known") << " 8002 " << "广州云帆电子商务服务有限公司" << "020-38825678" << "广东省广州市天河区体育西路55号" << "";
    QTest::newRow("unknown") << "9999" << "" << "" << "" << "服务商不存在";
}

void TestFrmBindAgent::lookUp()
{
    QFETCH(QString, id);
    QFETCH(QString, company);
    QFETCH(QString, tel);
    QFETCH(QString, address);
    QFETCH(QString, error);

    TFrmBindAgent dlg;
    Open(dlg);
    Type(dlg, id);
    QVERIFY(!Info(dlg)->isVisible());
    // Switching to the animation page and disabling btnBind happen at once on click; the page goes
    // back to rs_Bind only when the runner's answer arrives, waited for up to 30 s.
    QTest::mouseClick(Find(&dlg, QStringLiteral("lblCheck")), Qt::LeftButton);
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblLoginInfo"))->text(), QStringLiteral("正在检测代理商ID"));
    QVERIFY(!Find(&dlg, QStringLiteral("btnBind"))->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(Page(dlg), QStringLiteral("rs_Bind"), 30000);
    QVERIFY(Find(&dlg, QStringLiteral("btnBind"))->isEnabled());
    // An empty error column means the known agent: its details fill the three value labels and the
    // invalid label stays hidden.
    if (error.isEmpty()) {
        QVERIFY(AgentShown(dlg));
        QVERIFY(!Info(dlg)->isVisible());
        QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lbl_Bind_CompanyV"))->text(), company);
        QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lbl_Bind_TelV"))->text(), tel);
        QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lbl_Bind_AddressV"))->text(), address);
        Shot(&dlg, QStringLiteral("bind-agent-found"));
        // Editing the identifier hides the agent again.
        Field(dlg)->setText(QStringLiteral("8001"));
        QVERIFY(!AgentShown(dlg));
    } else {
        QVERIFY(!AgentShown(dlg));
        // An unknown id is reported in the info label, not in a tip, and no details are shown.
        QCOMPARE(Info(dlg)->text(), error);
        QVERIFY(Info(dlg)->isVisible());
    }
    // Nothing was bound by a look-up.
    QVERIFY(GUserInfo->AgentCompany().isEmpty());
}

void TestFrmBindAgent::binds()
{
    TFrmBindAgent dlg;
    // The spy is made before Open so that it records the Closed emitted when the bind succeeds.
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    Type(dlg, QStringLiteral("8001"));
    Find<QPushButton>(&dlg, QStringLiteral("btnBind"))->click();
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblLoginInfo"))->text(), QStringLiteral("正在绑定代理商ID"));
    Shot(&dlg, QStringLiteral("bind-agent-waiting"));
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    // Closed carries the modal result as its first argument; a successful bind gives mrOk and
    // copies the agent's company and phone into GUserInfo.
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrOk));
    QCOMPARE(GUserInfo->AgentCompany(), QStringLiteral("杭州启航网络科技有限公司"));
    QCOMPARE(GUserInfo->AgentMobile(), QStringLiteral("0571-88861234"));
    // The service keeps the binding: a second one is refused.
    Open(dlg);
    // Clicking btnBind straight away works because the field still holds "8001" from the first
    // showing, so no typing is needed.
    QCOMPARE(Field(dlg)->text(), QStringLiteral("8001")); // kept between showings
    QVERIFY(!AgentShown(dlg));
    Find<QPushButton>(&dlg, QStringLiteral("btnBind"))->click();
    // The refusal comes from the service as lblInfo text within 30 s, and the dialog stays open.
    QTRY_VERIFY_WITH_TIMEOUT(Info(dlg)->isVisible(), 30000);
    QCOMPARE(Info(dlg)->text(), QStringLiteral("已绑定服务商"));
}

void TestFrmBindAgent::bindRefused()
{
    // A sentinel value that a refused bind must leave as it is.
    GUserInfo->SetAgentCompany(QStringLiteral("unchanged"));
    TFrmBindAgent dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    Type(dlg, QStringLiteral("9999"));
    Find<QPushButton>(&dlg, QStringLiteral("btnBind"))->click();
    // "9999" passes the local identifier rule, so the refusal can only come from devserver, shown
    // in lblInfo while the page returns to rs_Bind.
    QTRY_VERIFY_WITH_TIMEOUT(Info(dlg)->isVisible(), 30000);
    QCOMPARE(Info(dlg)->text(), QStringLiteral("服务商不存在"));
    QCOMPARE(Page(dlg), QStringLiteral("rs_Bind"));
    QVERIFY(!AgentShown(dlg));
    // No Closed at all: a refused bind keeps the dialog open.
    QCOMPARE(closed.count(), 0);
    QCOMPARE(GUserInfo->AgentCompany(), QStringLiteral("unchanged"));
}

void TestFrmBindAgent::cancelAndClose()
{
    // The check path is delayed by 1.5 s, so the look-up is still in flight once devserver has
    // counted the request and Cancel can be clicked.
    QVERIFY(FServer.SetFault(
        DevServerProcess::Fault(QStringLiteral("/api/agent/user/agentCustomer/check")).Delay(1500)));
    TFrmBindAgent dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    Type(dlg, QStringLiteral("8003"));
    QTest::mouseClick(Find(&dlg, QStringLiteral("lblCheck")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/agent/user/agentCustomer/check")), 1, 30000);
    Find<QPushButton>(&dlg, QStringLiteral("btnCancel"))->click();
    // Cancel returns to the input page at once, without waiting for the runner.
    QCOMPARE(Page(dlg), QStringLiteral("rs_Bind"));
    // The abandoned runner must end before its queued result is processed, so that the checks
    // below see whatever it would have done.
    QVERIFY(RunnersEnded());
    QCoreApplication::processEvents(); // what the ended runner left queued
    // The cancelled look-up never shows, and binding stays possible.
    QVERIFY(!AgentShown(dlg));
    QVERIFY(!Info(dlg)->isVisible());
    QVERIFY(Find(&dlg, QStringLiteral("btnBind"))->isEnabled());
    QCOMPARE(closed.count(), 0);

    // A close button empties the field: it shows its hint again.
    Find<QPushButton>(&dlg, QStringLiteral("btn2"))->click();
    // The close button emits Closed at once with mrNone, unlike a bind, and resets the field to
    // its hint.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrNone));
    QCOMPARE(Field(dlg)->text(), QStringLiteral("输入服务商ID"));
    Open(dlg);
    QCOMPARE(Field(dlg)->text(), QStringLiteral("输入服务商ID"));
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnBind"))->click();
    // After reopening, the field is back in its hint state, so bind warns exactly as in the
    // hint-state row of hintsAndRules.
    QCOMPARE(catcher.tips, QStringList{QStringLiteral("请输入服务商ID")});
}

QTEST_MAIN(TestFrmBindAgent)
#include "tst_frmbindagent.moc"
