// SPDX-License-Identifier: GPL-2.0-or-later
// The real main window, its dialogs and a notice pop-up on a high-density
// screen (the test runs with QT_SCALE_FACTOR 2 and, as a second test, 1.5):
// every picture of the header, the picture buttons, the dialogs' headers and
// the pop-up is drawn from pixels at least as dense as the screen's (the
// twice-as-large twin of each picture, marked with device pixel ratio 2) at its
// ordinary logical size, and no text of a label, a check box or a button is cut.
// With QOR_SHOT_DIR set it saves the main window as main-window-<ratio>x.png.

#include "client/shell/FormShape.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"
#include "client/shell/UFrmNotice.h"
#include "client/shell/UFrm_Browser.h"
#include "client/shell/UMain.h"
#include "client/dialogs/MessageBox.h"
#include "client/browser/Chromium.h"

#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmChangePwd.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

#include "client/globals/GlobalVars_Unt.h"
#include "common/Base_Thread.h"
#include "common/FileFun.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString Describe(const QWidget *w)
{
    QStringList names;
    for (const QWidget *p = w; p; p = p->parentWidget())
        names.prepend(p->objectName().isEmpty() ? QLatin1String(p->metaObject()->className()) : p->objectName());
    return names.join(QLatin1Char('/'));
}

// A picture is sharp when it has at least as many pixels per logical pixel as the screen.
bool Sharp(const QPixmap &p)
{
    return p.isNull() || p.devicePixelRatio() >= qApp->devicePixelRatio() - 0.001;
}

// Every picture of the window's picture buttons, shapes and labels that is not
// sharp, and every text on screen that does not fit its control.
void CheckWindow(QWidget *window, QStringList &blurred, QStringList &cut)
{
    for (auto *b : window->findChildren<TPNGButton *>()) {
        for (const QPixmap &p : {b->ImageNormal(), b->ImageDown(), b->ImageOver(), b->ImageDisabled()})
            if (!Sharp(p))
                blurred << Describe(b) + QStringLiteral(" ") + b->NormalFile();
        // Drawn at the button's logical size: the picture's logical size.
        if (!b->ImageNormal().isNull() && b->ImageNormal().deviceIndependentSize().toSize() != b->size())
            blurred << Describe(b) + QStringLiteral(" is %1x%2, its picture %3x%4")
                                         .arg(b->width())
                                         .arg(b->height())
                                         .arg(b->ImageNormal().deviceIndependentSize().width())
                                         .arg(b->ImageNormal().deviceIndependentSize().height());
    }
    for (auto *s : window->findChildren<TFormShape *>())
        if (!Sharp(s->Picture()))
            blurred << Describe(s) + QStringLiteral(" ") + s->PictureFile();
    for (auto *l : window->findChildren<QLabel *>()) {
        if (!Sharp(l->pixmap()))
            blurred << Describe(l);
        if (!l->isVisibleTo(window) || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull())
            continue;
        const QSize need = l->sizeHint();
        if (need.width() > l->width() || need.height() > l->height())
            cut << QStringLiteral("%1 \"%2\": %3x%4 in %5x%6")
                       .arg(Describe(l), l->text())
                       .arg(need.width())
                       .arg(need.height())
                       .arg(l->width())
                       .arg(l->height());
    }
    for (auto *b : window->findChildren<QAbstractButton *>()) {
        if (qobject_cast<TPNGButton *>(b) || !b->isVisibleTo(window) || b->text().isEmpty())
            continue;
        // A check box needs its box and its text; a push button its text and the frame's margins.
        const QSize need = b->sizeHint();
        if (need.width() > b->width())
            cut << QStringLiteral("%1 \"%2\": %3 wide in %4").arg(Describe(b), b->text()).arg(need.width()).arg(b->width());
    }
}

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void screenIsDense();
    void mainWindowSharpAndUncut();
    void dialogsSharpAndUncut_data();
    void dialogsSharpAndUncut();
    void noticeSharpAndUncut();

private:
    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
    std::unique_ptr<TFrm_Browser> FB1, FB2;
    std::unique_ptr<TFrmMain> FMain;
};

void TestHighDpi::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    const QString ini = WriteKxIni(FServer, FDir.filePath(QStringLiteral("KX.ini")), KxIniPageLines(FServer));
    QVERIFY(!ini.isEmpty());
    GlobalVarsInit(ini);
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    TMessageBox::SetHook([](QWidget *, const QString &, const QString &, TMessageBox::TKind) {});
    FB1 = std::make_unique<TFrm_Browser>();
    FB2 = std::make_unique<TFrm_Browser>();
    FMain = std::make_unique<TFrmMain>(FB1.get(), FB2.get());
    FMain->move(0, 0);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
}

void TestHighDpi::cleanupTestCase()
{
    FMain.reset();
    FB2.reset();
    FB1.reset();
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

void TestHighDpi::screenIsDense()
{
    // The set-up itself: the scale asked for reached the window.
    const qreal asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    QVERIFY(asked > 1.0);
    QCOMPARE(FMain->devicePixelRatioF(), asked);
}

void TestHighDpi::mainWindowSharpAndUncut()
{
    // The header's pictures in particular, at their ordinary logical sizes.
    for (const char *name : {"btnWelcome", "btnCheck", "btnSecure", "btn_FrmSet", "btn_Close"}) {
        auto *b = FMain->findChild<TPNGButton *>(QLatin1String(name));
        QVERIFY(b);
        QCOMPARE(b->ImageNormal().devicePixelRatio(), 2.0);
        QCOMPARE(b->ImageNormal().deviceIndependentSize().toSize(), b->size());
    }
    auto *logo = FMain->findChild<TFormShape *>(QStringLiteral("rzfrmshpLogo"));
    QVERIFY(logo);
    QCOMPARE(logo->Picture().devicePixelRatio(), 2.0);
    QCOMPARE(logo->Picture().deviceIndependentSize().toSize(), QSize(178, 70));

    auto *pages = FMain->findChild<QStackedWidget *>(QStringLiteral("pg_Control"));
    QVERIFY(pages);
    QStringList blurred, cut;
    // Every page, as the header shows it.
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        CheckWindow(FMain.get(), blurred, cut);
    }
    pages->setCurrentIndex(0);
    blurred.removeDuplicates();
    cut.removeDuplicates();
    QVERIFY2(blurred.isEmpty(), qPrintable(blurred.join(QLatin1Char('\n'))));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    const QString shots = qEnvironmentVariable("QOR_SHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        const QPixmap shot = FMain->grab();
        QCOMPARE(shot.devicePixelRatio(), FMain->devicePixelRatioF());
        QVERIFY(shot.save(shots + QStringLiteral("/main-window-%1x.png").arg(FMain->devicePixelRatioF())));
    }
}

void TestHighDpi::dialogsSharpAndUncut_data()
{
    QTest::addColumn<QString>("dialog");
    for (const char *d : {"login", "reg", "bind", "pwd"})
        QTest::newRow(d) << QString::fromLatin1(d);
}

void TestHighDpi::dialogsSharpAndUncut()
{
    QFETCH(QString, dialog);
    std::unique_ptr<TAccountDialog> dlg;
    if (dialog == QLatin1String("login"))
        dlg = std::make_unique<TFrmLogin>();
    else if (dialog == QLatin1String("reg"))
        dlg = std::make_unique<TFrmReg>();
    else if (dialog == QLatin1String("bind"))
        dlg = std::make_unique<TFrmBindAgent>();
    else
        dlg = std::make_unique<TFrmChangePwd>();
    dlg->ShowCentredOn(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // The header picture.
    bool header = false;
    for (QLabel *l : dlg->findChildren<QLabel *>())
        if (l->property("qorHeader").toBool()) {
            header = true;
            QCOMPARE(l->pixmap().devicePixelRatio(), 2.0);
        }
    QVERIFY(header);
    QStringList blurred, cut;
    // The texts of every page (the waiting page too) and the messages beside the fields.
    auto *pages = dlg->findChild<QStackedWidget *>(QStringLiteral("pg_Control"));
    QVERIFY(pages);
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        for (QLabel *l : pages->currentWidget()->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                l->show();
        CheckWindow(dlg.get(), blurred, cut);
    }
    blurred.removeDuplicates();
    cut.removeDuplicates();
    QVERIFY2(blurred.isEmpty(), qPrintable(blurred.join(QLatin1Char('\n'))));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    dlg->close();
}

void TestHighDpi::noticeSharpAndUncut()
{
    auto *notice = new TFrmNotice;
    notice->lblInfo->setText(QStringLiteral("您有新的消息"));
    notice->lblLink->show();
    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    QCOMPARE(notice->rzfrmshp1->Picture().devicePixelRatio(), 2.0);
    QCOMPARE(notice->btnClose->ImageNormal().devicePixelRatio(), 2.0);
    QStringList blurred, cut;
    CheckWindow(notice, blurred, cut);
    QVERIFY2(blurred.isEmpty(), qPrintable(blurred.join(QLatin1Char('\n'))));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    notice->close(); // frees itself
}

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
