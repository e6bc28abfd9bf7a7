// SPDX-License-Identifier: GPL-2.0-or-later
// Chinese typed through a real input method wherever a person types text: the
// desktop's input method (fcitx5 with pinyin, started in the test's own session
// bus and reached through its Qt frontend) composes "nihao" + space into 你好,
// with the keys sent through XTest as a keyboard sends them. The fields of the
// sign-in, registration and agent dialogs and a text field of a page in an
// embedded browser all take it; password fields take no input method (their
// keys arrive as typed, nothing is composed or shown by the input method).

#include "client/browser/Chromium.h"

#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmChangePwd.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

#include "client/config/UserInfo.h"
#include "client/globals/GlobalVars_Unt.h"

#include "tests/client/workers/WorkerTestCase.h"
#include "tests/support/GlDrivers.h"
#include "tests/support/XTestKeyboard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int LoadWait = 60000; // the first load starts the browser engine
const QString kComposed = QString::fromUtf8("你好");

bool Activate(QWidget *w)
{
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

bool WriteFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

class TestInputMethod : public WorkerTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void dialogFieldsCompose_data();
    void dialogFieldsCompose();
    void passwordFieldsTakeNoInputMethod();
    void pageFieldInEmbeddedBrowserComposes();

private:
    // Whether the input method has an input context of this program with the
    // focus (the frontend makes one for a window once the window has the focus).
    static bool InputContextFocused();
    // Clicks into the field of the shown window, waits until the input method
    // serves it, types "nihao" and space.
    bool TypePinyin(QWidget *field);

    QProcess FInputMethod;
    qortest::XTestKeyboard FKeys;
};

void TestInputMethod::initTestCase()
{
    WorkerTestCase::initTestCase();
    QVERIFY(FKeys.Ok());
    QCOMPARE(qEnvironmentVariable("QT_IM_MODULE"), QStringLiteral("fcitx"));
    const QString fcitx = QStandardPaths::findExecutable(QStringLiteral("fcitx5"));
    QVERIFY2(!fcitx.isEmpty(), "fcitx5 is missing (packages fcitx5, fcitx5-chinese-addons, fcitx5-frontend-qt6)");
    // The user's input method set-up: US keyboard and pinyin, Ctrl+Space between
    // them, pinyin on from the start in every field.
    const QString config = QDir::homePath() + QStringLiteral("/.config/fcitx5/");
    QVERIFY(WriteFile(config + QStringLiteral("profile"),
                      "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n"
                      "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n"
                      "[Groups/0/Items/1]\nName=pinyin\nLayout=\n"
                      "[GroupOrder]\n0=Default\n"));
    QVERIFY(WriteFile(config + QStringLiteral("config"),
                      "[Hotkey/TriggerKeys]\n0=Control+space\n"
                      "[Behavior]\nActiveByDefault=True\nShareInputState=All\n"));
    FInputMethod.setProgram(fcitx);
    FInputMethod.setArguments({QStringLiteral("--disable=wayland,cloudpinyin")});
    FInputMethod.setProcessChannelMode(QProcess::MergedChannels);
    FInputMethod.setStandardOutputFile(FDir.filePath(QStringLiteral("fcitx5.log")));
    FInputMethod.start();
    QVERIFY2(FInputMethod.waitForStarted(), qPrintable(FInputMethod.errorString()));
    // Ready once it serves its name on the session bus (the Qt frontend connects then).
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY(bus);
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5")), LoadWait);
}

void TestInputMethod::cleanupTestCase()
{
    TChromium::FreeSharedProfile();
    // Asked to end as the desktop's session asks it.
    QProcess::execute(QStringLiteral("fcitx5-remote"), {QStringLiteral("-e")});
    if (!FInputMethod.waitForFinished()) {
        FInputMethod.kill();
        FInputMethod.waitForFinished();
    }
    WorkerTestCase::cleanupTestCase();
}

bool TestInputMethod::InputContextFocused()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1"),
        QStringLiteral("DebugInfo"));
    const QString info = QDBusConnection::sessionBus().call(call).arguments().value(0).toString();
    const QString program = QStringLiteral("program:") + QCoreApplication::applicationName() + QLatin1Char(' ');
    for (const QString &line : info.split(QLatin1Char('\n')))
        if (line.contains(program) && line.contains(QStringLiteral("focus:1")))
            return true;
    return false;
}

bool TestInputMethod::TypePinyin(QWidget *field)
{
    // Keys typed before the window's input context is there go by the input
    // method, as they would for a person who types at once; like that person,
    // the test leaves the field, clicks into it again and types again (into the
    // emptied field) until the characters come.
    auto *edit = qobject_cast<QLineEdit *>(field);
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 0; waited.elapsed() < LoadWait; ++attempt) {
        if (attempt > 0) {
            qInfo("attempt %d: the field holds \"%s\"", attempt, edit ? qPrintable(edit->text()) : "");
            if (edit)
                edit->clear();
            field->clearFocus();
        }
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(10, field->height() / 2));
        if (!QTest::qWaitFor([field] { return field->hasFocus() && InputContextFocused(); }, 10000))
            continue;
        if (!FKeys.Type(QStringLiteral("nihao")) || !FKeys.Press(qortest::kKeySpace))
            return false;
        if (!edit || QTest::qWaitFor([edit] { return edit->text() == kComposed; }, 5000))
            return true;
    }
    return false;
}

void TestInputMethod::dialogFieldsCompose_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field");
    QTest::newRow("sign-in, account") << QStringLiteral("login") << QStringLiteral("edtUser");
    QTest::newRow("registration, account") << QStringLiteral("reg") << QStringLiteral("edtUser");
    QTest::newRow("registration, e-mail") << QStringLiteral("reg") << QStringLiteral("edtEmail");
    QTest::newRow("registration, agent") << QStringLiteral("reg") << QStringLiteral("edtTjr");
    QTest::newRow("agent") << QStringLiteral("bind") << QStringLiteral("edtAgentID");
}

void TestInputMethod::dialogFieldsCompose()
{
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    GUserInfo->SetCID(dialog == QLatin1String("bind") ? QStringLiteral("10014") : QString());
    std::unique_ptr<TAccountDialog> dlg;
    if (dialog == QLatin1String("login"))
        dlg = std::make_unique<TFrmLogin>();
    else if (dialog == QLatin1String("reg"))
        dlg = std::make_unique<TFrmReg>();
    else
        dlg = std::make_unique<TFrmBindAgent>();
    dlg->ShowCentredOn(nullptr);
    QVERIFY(Activate(dlg.get()));
    auto *edit = dlg->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    // Nothing in the dialog shuts the input method out of a field that is no
    // password; the password fields tell it that their text is hidden.
    const Qt::InputMethodHints hidden = Qt::ImhHiddenText | Qt::ImhSensitiveData;
    for (QLineEdit *e : dlg->findChildren<QLineEdit *>()) {
        QVERIFY2(e->testAttribute(Qt::WA_InputMethodEnabled), qPrintable(e->objectName()));
        if (e->echoMode() == QLineEdit::Normal)
            QVERIFY2(!(e->inputMethodHints() & hidden), qPrintable(e->objectName()));
        else
            QVERIFY2((e->inputMethodHints() & hidden) == hidden, qPrintable(e->objectName()));
    }
    edit->clear();
    QVERIFY(TypePinyin(edit));
    // Composed by the input method: the characters, not the letters typed.
    QTRY_COMPARE(edit->text(), kComposed);
    dlg->close();
}

void TestInputMethod::passwordFieldsTakeNoInputMethod()
{
    // A password field shows nothing of what is typed, so the input method (whose
    // window would show the letters) composes nothing there: the keys arrive as typed.
    TFrmLogin login;
    login.ShowCentredOn(nullptr);
    QVERIFY(Activate(&login));
    auto *user = login.findChild<QLineEdit *>(QStringLiteral("edtUser"));
    auto *pwd = login.findChild<QLineEdit *>(QStringLiteral("edtPwd"));
    QVERIFY(user && pwd);
    // The window's input context composes in the name field...
    user->clear();
    QVERIFY(TypePinyin(user));
    QTRY_COMPARE(user->text(), kComposed);
    // ... and, Tab on, not in the password field.
    pwd->clear();
    QVERIFY(FKeys.Press(qortest::kKeyTab));
    QTRY_VERIFY(pwd->hasFocus());
    QVERIFY(FKeys.Type(QStringLiteral("nihao")) && FKeys.Press(qortest::kKeySpace));
    QTRY_COMPARE(pwd->text(), QStringLiteral("nihao "));
    // Back in the name field, pinyin is on again.
    user->clear();
    QVERIFY(TypePinyin(user));
    QTRY_COMPARE(user->text(), kComposed);
    login.close();
}

void TestInputMethod::pageFieldInEmbeddedBrowserComposes()
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("form.html"));
    QVERIFY(WriteFile(page, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                            "<body style=\"margin:0\"><input id=\"q\" type=\"text\" "
                            "style=\"position:absolute;left:20px;top:20px;width:300px;height:30px\"></body></html>"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new TChromium(&window);
    layout->addWidget(view);
    window.resize(480, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy loaded(view, &TChromium::LoadEnd);
    view->Load(page);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), LoadWait);
    QVERIFY(loaded.last().at(1).toBool());
    QVERIFY(Activate(&window));

    // A script's answer; shared, since the answer may come after a wait gave up.
    const auto js = [view](const QString &script) {
        auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        view->RunJavaScript(script, [answer](const QVariant &v) { *answer = {true, v}; });
        (void)QTest::qWaitFor([answer] { return answer->first; }, LoadWait);
        return answer->second;
    };
    // The page's field, clicked where it is drawn. The input method serves the
    // view if the page has told it that an editable field has the focus by the time
    // the view gets the focus, which may come later; like a person whose first
    // characters did not come, the test clicks outside the page and into the field
    // again and types again until they do.
    QTRY_VERIFY(view->InputWidget() != nullptr);
    const auto fieldValue = [&] { return js(QStringLiteral("document.getElementById('q').value")).toString(); };
    QElapsedTimer waited;
    waited.start();
    bool composed = false;
    QString last;
    while (!composed && waited.elapsed() < LoadWait) {
        if (!last.isEmpty())
            qInfo("%s", qPrintable(last));
        // Out of the view and into the field again: the view tells the input method
        // that it takes text when it gets the focus.
        js(QStringLiteral("document.getElementById('q').value = ''; true"));
        QWidget *surface = view->InputWidget();
        surface->clearFocus();
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 35));
        last = QStringLiteral("the page's field did not take the focus");
        if (!QTest::qWaitFor([&] {
                return js(QStringLiteral("document.activeElement && document.activeElement.id")).toString()
                       == QLatin1String("q");
            }, 5000))
            continue;
        // The field takes text from the input method, whose input context has the focus.
        last = QStringLiteral("the input method did not serve the page's field (focus %1, enabled %2, context %3)");
        if (!QTest::qWaitFor([surface] {
                return surface->hasFocus() && surface->testAttribute(Qt::WA_InputMethodEnabled) && InputContextFocused();
            }, 5000)) {
            last = last.arg(surface->hasFocus()).arg(surface->testAttribute(Qt::WA_InputMethodEnabled)).arg(InputContextFocused());
            continue;
        }
        QVERIFY(FKeys.Type(QStringLiteral("nihao")) && FKeys.Press(qortest::kKeySpace));
        composed = QTest::qWaitFor([&] { return fieldValue() == kComposed; }, 5000);
        last = QStringLiteral("the page's field holds \"%1\"").arg(fieldValue());
    }
    QVERIFY2(composed, qPrintable(last));
    qortest::KeepGlDriversLoaded();
    window.close();
    delete view;
}

QTEST_MAIN(TestInputMethod)
#include "tst_inputmethod.moc"
