// SPDX-License-Identifier: GPL-2.0-or-later
// The real main window and its dialogs as a screen reader finds them, through
// the desktop's accessibility bus (AT-SPI, read by a pyatspi helper): every
// control a person can press or type into has a role and a name (the visible
// text, or the tool tip of a picture button), the ones on screen take the
// keyboard focus, and the links and buttons can be pressed from there. Then a
// whole sign-in with the keyboard alone (keys sent through XTest): Tab to the
// sign-in button, Enter, the name, Tab, the password, Enter.

#include "client/shell/AccountDialogs.h"
#include "client/shell/AccountPanel.h"
#include "client/browser/Chromium.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"
#include "client/shell/UFrm_Browser.h"
#include "client/shell/UMain.h"
#include "client/dialogs/MessageBox.h"

#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

#include "client/config/KXConfig.h"
#include "client/config/UserInfo.h"
#include "client/globals/GlobalVars_Unt.h"
#include "common/Base_Thread.h"
#include "common/FileFun.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/GlDrivers.h"
#include "tests/support/KxIni.h"
#include "tests/support/XTestKeyboard.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int LoadWait = 60000; // the first load starts the browser engine

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

template <class T = QWidget> T *TopLevel(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return qobject_cast<T *>(w);
    return nullptr;
}

template <class T = QWidget> T *Child(QWidget *parent, const char *name)
{
    T *w = parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!w)
        qFatal("no %s", name);
    return w;
}

// One control as the screen reader sees it.
struct TNode {
    QString role, name;
    QStringList states, actions;
    QString path; // the roles and names from the window down, for messages
};

// The controls a person presses, picks or types into: each needs a name.
bool Interactive(const QString &role)
{
    static const QStringList roles{
        QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"), QStringLiteral("link"), QStringLiteral("menu item"),
        QStringLiteral("check menu item"), QStringLiteral("page tab"), QStringLiteral("combo box"),
        QStringLiteral("text"), QStringLiteral("entry"), QStringLiteral("password text"),
        QStringLiteral("spin button")};
    return roles.contains(role);
}

void Flatten(const QJsonObject &o, const QString &path, QList<TNode> &out)
{
    TNode n;
    n.role = o.value(QStringLiteral("role")).toString();
    n.name = o.value(QStringLiteral("name")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("states")).toArray())
        n.states << v.toString();
    for (const QJsonValue &v : o.value(QStringLiteral("actions")).toArray())
        n.actions << v.toString();
    n.path = path + QStringLiteral(" / ") + n.role + QLatin1Char(' ') + QLatin1Char('"') + n.name + QLatin1Char('"');
    out << n;
    for (const QJsonValue &c : o.value(QStringLiteral("children")).toArray())
        Flatten(c.toObject(), n.path, out);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void mainWindowNamesRolesAndFocus();
    void menusNamed();
    void scanPagePressedAndNamed();
    void dialogsNamesRolesAndFocus();
    void signInWithKeyboardAlone();

private:
    // Runs the helper; its JSON answer, or an empty object when it found nothing.
    QJsonObject View(const QStringList &args, QString *error);
    // The controls of the top-level window of that role and name, read once the
    // screen reader can see it.
    // (The main window, a plain top-level widget, is a "filler" to AT-SPI.)
    QList<TNode> Window(const QString &name, const QStringList &roles = {QStringLiteral("frame"), QStringLiteral("filler"),
                                                                         QStringLiteral("dialog"), QStringLiteral("window")});
    // Runs a control's press action through the accessibility bus.
    bool Press(const QString &role, const QString &name);
    // Fails the test for every interactive control without a name, and for every
    // one on screen that the keyboard cannot reach (except those given).
    static void CheckNamedAndFocusable(const QList<TNode> &nodes, const QStringList &notFocusable = {});
    static bool Has(const QList<TNode> &nodes, const QString &role, const QString &name);
    // Sends Tab through the keyboard until the widget has the focus; false when
    // the whole round passed without reaching it.
    bool TabTo(QWidget *target);

    TAccountPanel *Panel() const { return Child<TAccountPanel>(FMain.get(), "AccountPanel"); }
    QWidget *PanelPage() const { return Panel()->pg_login->currentWidget(); }

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
    QProcess FBus;
    qortest::XTestKeyboard FKeys;
    std::unique_ptr<TFrm_Browser> FB1, FB2;
    std::unique_ptr<TFrmMain> FMain;
};

void TestAccessibility::initTestCase()
{
    QVERIFY(FKeys.Ok());
    // The accessibility bus of this session, as the desktop starts it for a screen reader.
    FBus.setProgram(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
    FBus.setArguments({QStringLiteral("--launch-immediately")});
    FBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FBus.start();
    QVERIFY2(FBus.waitForStarted(), "at-spi-bus-launcher (package at-spi2-core) did not start");
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "python3 is missing");

    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    const QString ini = WriteKxIni(FServer, FDir.filePath(QStringLiteral("KX.ini")), KxIniPageLines(FServer));
    QVERIFY(!ini.isEmpty());
    GlobalVarsInit(ini);
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    TMessageBox::SetHook([](QWidget *, const QString &, const QString &, TMessageBox::TKind) {});
    GConfig->SetAutoLogin(false);
    GConfig->SetRememberPwd(false);
    GConfig->SetUserName(QString());
    GConfig->SetPwd(QString());

    FB1 = std::make_unique<TFrm_Browser>();
    FB1->setObjectName(QStringLiteral("FrmBrowser1"));
    FB2 = std::make_unique<TFrm_Browser>();
    FMain = std::make_unique<TFrmMain>(FB1.get(), FB2.get());
    FMain->move(0, 0);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    FMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FMain.get()));
}

void TestAccessibility::cleanupTestCase()
{
    qortest::KeepGlDriversLoaded();
    FMain.reset();
    FB2.reset();
    FB1.reset();
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
    FBus.terminate();
    FBus.waitForFinished();
}

QJsonObject TestAccessibility::View(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProgram(QStringLiteral("/usr/bin/python3"));
    p.setArguments(QStringList{qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/tests/client/shell/atspi_view.py"),
                               QString::number(QCoreApplication::applicationPid())}
                   + args);
    p.start();
    // The helper asks this program over the bus: the event loop answers it meanwhile.
    if (!p.waitForStarted() || !QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, LoadWait)) {
        p.kill();
        p.waitForFinished();
        *error = QStringLiteral("the AT-SPI helper did not end");
        return {};
    }
    *error = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QList<TNode> TestAccessibility::Window(const QString &name, const QStringList &roles)
{
    QList<TNode> nodes;
    QString error;
    QStringList seenWindows;
    // Until the window is on the bus (the bridge registers a new window on its own time).
    const bool seen = QTest::qWaitFor(
        [&] {
            const QJsonObject app = View({}, &error);
            seenWindows.clear();
            for (const QJsonValue &v : app.value(QStringLiteral("children")).toArray()) {
                const QJsonObject win = v.toObject();
                seenWindows << win.value(QStringLiteral("role")).toString() + QLatin1Char(' ')
                                   + win.value(QStringLiteral("name")).toString();
                if (roles.contains(win.value(QStringLiteral("role")).toString())
                    && win.value(QStringLiteral("name")).toString() == name) {
                    nodes.clear();
                    Flatten(win, QString(), nodes);
                    return true;
                }
            }
            return false;
        },
        LoadWait);
    if (!seen)
        qWarning("no window %s seen on the accessibility bus (windows seen: %s): %s", qPrintable(name),
                 qPrintable(seenWindows.join(QStringLiteral(", "))), qPrintable(error));
    return nodes;
}

bool TestAccessibility::Press(const QString &role, const QString &name)
{
    QString error;
    const QJsonObject answer = View({QStringLiteral("press"), role, name}, &error);
    if (answer.isEmpty())
        qWarning("pressing %s %s: %s", qPrintable(role), qPrintable(name), qPrintable(error));
    return !answer.isEmpty();
}

void TestAccessibility::CheckNamedAndFocusable(const QList<TNode> &nodes, const QStringList &notFocusable)
{
    QStringList unnamed, unreachable;
    for (const TNode &n : nodes) {
        if (!Interactive(n.role))
            continue;
        if (n.name.trimmed().isEmpty())
            unnamed << n.path;
        if (n.states.contains(QStringLiteral("showing")) && !n.states.contains(QStringLiteral("focusable"))
            && !notFocusable.contains(n.name))
            unreachable << n.path;
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name:\n") + unnamed.join(QLatin1Char('\n'))));
    QVERIFY2(unreachable.isEmpty(),
             qPrintable(QStringLiteral("not reached by the keyboard:\n") + unreachable.join(QLatin1Char('\n'))));
}

bool TestAccessibility::Has(const QList<TNode> &nodes, const QString &role, const QString &name)
{
    for (const TNode &n : nodes)
        if (n.role == role && n.name == name)
            return true;
    qWarning("no %s named %s", qPrintable(role), qPrintable(name));
    return false;
}

bool TestAccessibility::TabTo(QWidget *target)
{
    for (int i = 0; i < 200; ++i) {
        if (target->hasFocus())
            return true;
        QWidget *before = QApplication::focusWidget();
        if (!FKeys.Press(qortest::kKeyTab))
            return false;
        // The key has arrived once the focus moved (or the round is over).
        if (!QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }, 5000))
            return target->hasFocus();
    }
    return target->hasFocus();
}

// ------------------------------------------------------------------------------ the main window

void TestAccessibility::mainWindowNamesRolesAndFocus()
{
    const QList<TNode> nodes = Window(FMain->windowTitle());
    QVERIFY(!nodes.isEmpty());
    CheckNamedAndFocusable(nodes);
    // The header's picture buttons by the captions of their pages and by their tool tips.
    for (const char *name : {"欢迎页", "商务检测", "商务推广", "商务网站", "商务服务", "商务安全", "商务工具", "设置", "消息",
                             "最小化", "最大化", "关闭", "登录", "搜索"})
        QVERIFY(Has(nodes, QStringLiteral("push button"), U(name)));
    QVERIFY(Has(nodes, QStringLiteral("link"), U("免费注册")));
    QVERIFY(Has(nodes, QStringLiteral("link"), Child<QLabel>(FMain.get(), "lblUpdate")->text()));
    QVERIFY(Has(nodes, QStringLiteral("text"), U("搜索")));
}

// Pop-up menus are no children of the application on the bus: a screen reader
// follows them by the bridge's events, which carry what Qt's accessibility
// layer says of the menu and its items. That is read here.
static QStringList UnnamedMenuItems(QMenu *menu, QStringList *names)
{
    QStringList unnamed;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface *item = iface->child(i);
        if (!item || item->role() == QAccessible::Separator)
            continue;
        const QString name = item->text(QAccessible::Name);
        if (item->role() != QAccessible::MenuItem || name.isEmpty())
            unnamed << QStringLiteral("item %1 (role %2)").arg(i).arg(int(item->role()));
        *names << name;
    }
    return unnamed;
}

void TestAccessibility::menusNamed()
{
    // The settings menu, opened from its button with the keyboard.
    auto *set = Child<TPNGButton>(FMain.get(), "btn_FrmSet");
    QVERIFY(TabTo(set));
    QVERIFY(FKeys.Press(qortest::kKeySpace));
    auto *menu = FMain->findChild<QMenu *>(QStringLiteral("pmMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QStringList names;
    QStringList unnamed = UnnamedMenuItems(menu, &names);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    QCOMPARE(names, (QStringList{U("检测更新"), U("关于QorTessaro"), U("退出")}));
    QVERIFY(FKeys.Press(qortest::kKeyEscape));
    QTRY_VERIFY(!menu->isVisible());

    // The tray icon's menu, shown where the tray would show it.
    QMenu *tray = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("pm1"))
            tray = qobject_cast<QMenu *>(w);
    QVERIFY(tray);
    tray->popup(QPoint(600, 300));
    QTRY_VERIFY(tray->isVisible());
    names.clear();
    unnamed = UnnamedMenuItems(tray, &names);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    for (const char *name : {"打开主窗口", "退出"})
        QVERIFY2(names.contains(U(name)), qPrintable(names.join(QLatin1Char(','))));
    tray->hide();
    FMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FMain.get()));
}

void TestAccessibility::scanPagePressedAndNamed()
{
    auto *pages = Child<QStackedWidget>(FMain.get(), "pg_Control");
    const int before = pages->currentIndex();
    // A screen reader presses the header's "商务安全".
    QVERIFY(Press(QStringLiteral("push button"), U("商务安全")));
    QTRY_VERIFY(pages->currentIndex() != before);
    QCOMPARE(pages->currentWidget()->windowTitle(), U("商务安全"));
    const QList<TNode> nodes = Window(FMain->windowTitle());
    CheckNamedAndFocusable(nodes);
    QVERIFY(Has(nodes, QStringLiteral("push button"), U("快速查杀")));
    // The scan button takes the keyboard focus like the others.
    QVERIFY(TabTo(FMain->findChild<QWidget *>(QStringLiteral("btnSDCheck"))));
    // And back to the welcome page.
    QVERIFY(Press(QStringLiteral("push button"), U("欢迎页")));
    QTRY_COMPARE(pages->currentWidget()->windowTitle(), U("欢迎页"));
}

// ------------------------------------------------------------------------------ the dialogs

void TestAccessibility::dialogsNamesRolesAndFocus()
{
    // Sign-in: opened by pressing the column's button through the accessibility bus.
    QVERIFY(Press(QStringLiteral("push button"), U("登录")));
    // Made when it is first asked for: found once it shows.
    TFrmLogin *login = nullptr;
    QTRY_VERIFY((login = TopLevel<TFrmLogin>("FrmLogin")) && login->isVisible());
    QList<TNode> nodes = Window(login->windowTitle(), {QStringLiteral("dialog"), QStringLiteral("frame"), QStringLiteral("window")});
    QVERIFY(!nodes.isEmpty());
    // The header's close button is left to Escape.
    CheckNamedAndFocusable(nodes, {U("关闭")});
    QVERIFY(Has(nodes, QStringLiteral("text"), U("账号")));
    QVERIFY(Has(nodes, QStringLiteral("password text"), U("密码")));
    for (const char *name : {"记住密码", "自动登录"})
        QVERIFY(Has(nodes, QStringLiteral("check box"), U(name)));
    for (const char *name : {"登录", "关闭"})
        QVERIFY(Has(nodes, QStringLiteral("push button"), U(name)));
    for (const char *name : {"注册账号", "忘记密码"})
        QVERIFY(Has(nodes, QStringLiteral("link"), U(name)));

    // Registration: the sign-in dialog's link, pressed by the screen reader.
    QVERIFY(Press(QStringLiteral("link"), U("注册账号")));
    TFrmReg *reg = nullptr;
    QTRY_VERIFY((reg = TopLevel<TFrmReg>("FrmReg")) && reg->isVisible());
    QTRY_VERIFY(!login->isVisible());
    nodes = Window(reg->windowTitle(), {QStringLiteral("dialog"), QStringLiteral("frame"), QStringLiteral("window")});
    QVERIFY(!nodes.isEmpty());
    CheckNamedAndFocusable(nodes, {U("关闭")});
    for (const char *name : {"账号", "邮箱", "服务商ID"})
        QVERIFY(Has(nodes, QStringLiteral("text"), U(name)));
    for (const char *name : {"密码", "确认密码"})
        QVERIFY(Has(nodes, QStringLiteral("password text"), U(name)));
    QVERIFY(Has(nodes, QStringLiteral("push button"), U("注册")));
    QVERIFY(Has(nodes, QStringLiteral("link"), U("立即登录")));
    // Escape closes it.
    QVERIFY(QTest::qWaitForWindowActive(reg));
    QVERIFY(FKeys.Press(qortest::kKeyEscape));
    QTRY_VERIFY(!reg->isVisible());
    QTRY_VERIFY(FMain->isEnabled());

    // The agent dialog, as the window opens it.
    TFrmBindAgent *bind = FMain->AccountDialogs()->FrmBindAgent();
    QVERIFY(bind);
    bind->ShowCentredOn(FMain.get());
    QTRY_VERIFY(bind->isVisible());
    nodes = Window(bind->windowTitle(), {QStringLiteral("dialog"), QStringLiteral("frame"), QStringLiteral("window")});
    QVERIFY(!nodes.isEmpty());
    CheckNamedAndFocusable(nodes, {U("关闭")});
    QVERIFY(Has(nodes, QStringLiteral("text"), U("服务商ID")));
    QVERIFY(Has(nodes, QStringLiteral("link"), U("检测")));
    QVERIFY(Has(nodes, QStringLiteral("push button"), U("绑定")));
    QVERIFY(QTest::qWaitForWindowActive(bind));
    QVERIFY(FKeys.Press(qortest::kKeyEscape));
    QTRY_VERIFY(!bind->isVisible());
    QTRY_VERIFY(FMain->isEnabled());
    FMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FMain.get()));
}

// ------------------------------------------------------------------------------ the keyboard alone

void TestAccessibility::signInWithKeyboardAlone()
{
    QCOMPARE(PanelPage(), Panel()->rs_before);
    QVERIFY(GUserInfo->CID().isEmpty());
    QVERIFY(QTest::qWaitForWindowActive(FMain.get()));
    // From the search box, where the window starts.
    auto *search = Child<QLineEdit>(FMain.get(), "edtSearch");
    QTest::mouseClick(search, Qt::LeftButton);
    QTRY_VERIFY(search->hasFocus());
    QVERIFY(TabTo(Panel()->btnLogin));
    QVERIFY(FKeys.Press(qortest::kKeyReturn));
    // Made when it is first asked for: found once it shows.
    TFrmLogin *login = nullptr;
    QTRY_VERIFY((login = TopLevel<TFrmLogin>("FrmLogin")) && login->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(login));
    auto *user = Child<QLineEdit>(login, "edtUser");
    auto *pwd = Child<QLineEdit>(login, "edtPwd");
    QTRY_VERIFY(user->hasFocus());
    QVERIFY(FKeys.Type(QStringLiteral("demo")));
    QTRY_COMPARE(user->text(), QStringLiteral("demo"));
    QVERIFY(FKeys.Press(qortest::kKeyTab));
    QTRY_VERIFY(pwd->hasFocus());
    QVERIFY(FKeys.Type(QStringLiteral("demo1234")));
    QTRY_COMPARE(pwd->text(), QStringLiteral("demo1234"));
    QVERIFY(FKeys.Press(qortest::kKeyReturn));
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), Panel()->rs_after, LoadWait);
    QCOMPARE(Panel()->lblUserName->text(), QStringLiteral("demo"));
    QVERIFY(!GUserInfo->CID().isEmpty());
    // Signed in, the column's controls are named too.
    const QList<TNode> nodes = Window(FMain->windowTitle());
    CheckNamedAndFocusable(nodes);
    QVERIFY(Has(nodes, QStringLiteral("push button"), U("账户菜单")));
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->JobsRunning(), 0, LoadWait);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
