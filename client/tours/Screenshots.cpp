// SPDX-License-Identifier: GPL-2.0-or-later
#include "Screenshots.h"

#include "AccountPanel.h"
#include "BrowserHost.h"
#include "client/browser/Chromium.h"
#include "NoticeStack.h"
#include "UFrmNotice.h"
#include "UFrm_Browser.h"
#include "UMain.h"
#include "Navigation.h"
#include "Pages.h"
#include "client/dialogs/MessageBox.h"
#include "UpdaterStatus.h"


#include "client/globals/GlobalVars_Unt.h"
#include "client/config/UserInfo.h"
#include "client/scan/GuardEngineQor_TLB.h"
#include "client/scan/ScanPage.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdio>
#include <memory>

namespace {

// Every browser of the window (and the overlay) has finished loading.
bool AllLoaded(TFrmMain *m)
{
    // The host's temporary browser is checked along with the window's own, and its merely being
    // visible also counts as not yet settled.
    TChromium *overlay = m->BrowserHost()->FChrmTmp();
    QList<TChromium *> browsers = m->findChildren<TChromium *>();
    // The overlay is appended without checking whether findChildren already returned it or whether
    // it is null; the null test in the loop skips a missing one.
    browsers << overlay;
    for (TChromium *c : std::as_const(browsers))
        if (c && c->IsLoading())
            return false;
    // The browser form is checked on its own because findChildren only searches the main window's
    // descendants, and this form's browser is reached through the browser host instead.
    if (m->Browsers()->BrowserForm1() && m->Browsers()->BrowserForm1()->chrm1->IsLoading())
        return false;
    // True only when no browser is loading and the overlay is either absent or hidden.
    return !overlay || !overlay->isVisible();
}

// Whether every web application page in sight names the account in its header,
// that is, was loaded again with the account's ticket after the sign-in. The pages
// are asked on each look; their answers count from the next one.
std::function<bool()> PagesNaming(TFrmMain *m, const QString &account)
{
    // Shared by every copy of the returned predicate, this maps each browser to the last header
    // text its page reported; an entry is only replaced when a newer answer arrives.
    auto seen = std::make_shared<QHash<const TChromium *, QString>>();
    return [m, account, seen] {
        bool all = true;
        for (TChromium *c : m->findChildren<TChromium *>()) {
            if (!c->isVisible())
                continue;
            // The answer arrives through the callback, so the value read just below is the one
            // stored by an earlier look, not by this call.
            c->RunJavaScript(
                QStringLiteral("(function () { var a = document.querySelector('header .acct');"
                               " return a ? a.textContent : '-'; })()"),
                [seen, c](const QVariant &v) { seen->insert(c, v.toString()); });
            const QString header = seen->value(c);
            // On a browser's first look nothing is stored yet, so the empty header fails both
            // tests and the result is false. A page without a header account element answers "-",
            // which counts as naming. For account freeuser, a header ending in the full-width
            // colon followed by freeuser passes.
            if (header != QLatin1String("-") && !header.endsWith(QString::fromUtf8("：") + account))
                all = false;
        }
        return all;
    };
}

// The notice windows currently known to the notice stack, in its order.
QList<TFrmNotice *> Notices(TFrmMain *m)
{
    return m->Notices()->FrmNotice();
}

// Each line is flushed at once, so a process reading standard output sees it as soon as it is
// written.
void Say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Matches the message box hook's signature. The parent, title and kind are ignored, and only the
// text is printed after a "scan: message " prefix.
void SayMessage(QWidget *, const QString &, const QString &text, TMessageBox::TKind)
{
    Say(QStringLiteral("scan: message ") + text);
}

// A left click of the mouse at a place of a browser, where its page takes input.
void ClickAt(TChromium *view, const QPoint &at)
{
    // The browser's separate input widget gets the events when it has one, because that is where
    // the page takes input; otherwise the view itself does.
    QWidget *target = view->InputWidget() ? view->InputWidget() : view;
    const QPointF global = target->mapToGlobal(QPointF(at));
    // The press reports the left button as held and the release reports no buttons, following Qt's
    // rule that buttons() describes the state after the event.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the press is handled before the release is built.
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// Returns the first visible top-level widget with this object name. Hidden widgets are skipped, so
// a dialog that is closed but not yet destroyed counts as gone.
QWidget *TopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// FFile is the base picture path; every other picture name in both tours' file-saving code is
// derived from its directory and base name.
TScreenshotTour::TScreenshotTour(TFrmMain *main, const QString &file, QObject *parent)
    : QObject(parent), FMain(main), FFile(file)
{
}

TScreenshotTour::~TScreenshotTour() = default;

// The first step runs after 1.5 s, and Step then keeps itself going on timers.
void TScreenshotTour::Start()
{
    QTimer::singleShot(1500, this, &TScreenshotTour::Step);
}

// Queues two tasks: one waits for an update check to start and then finish with the version label
// shown and everything loaded, then takes the picture under FFile; the other exits the client.
void TScreenshotTour::StartAfterRestart()
{
    // The flag survives from look to look, so the check must be seen running at least once.
    // Without it, a look made before the check began would already pass.
    auto seenChecking = std::make_shared<bool>(false);
    FTasks.append({[this, seenChecking] {
                       auto *status = FMain->UpdaterStatus();
                       auto *label = FMain->findChild<QLabel *>(QStringLiteral("lblUpdate"));
                       // Without the updater status or its label there is nothing to wait for, so
                       // the task counts as ready and the picture is taken anyway.
                       if (!status || !label)
                           return true;
                       *seenChecking = *seenChecking || status->Checking();
                       // Example: look 1 sees the check running and sets the flag; look 2 still
                       // sees it running, so the test is false; look 3 sees it finished with the
                       // label starting with "主程序版本", so it is ready once AllLoaded holds.
                       return *seenChecking && !status->Checking()
                           && label->text().startsWith(QStringLiteral("主程序版本")) && AllLoaded(FMain);
                   },
                   [this] { Save(FMain, QString()); }});
    // An always-ready exit task, so it runs 600 ms after the picture.
    FTasks.append({[] { return true; }, [this] { FMain->N_ExitClick(); }});
    QTimer::singleShot(1500, this, &TScreenshotTour::RunTasks);
}

// The step chain's wait test; it is the same test as AllLoaded for the main window.
bool TScreenshotTour::Settled() const
{
    return AllLoaded(FMain);
}

void TScreenshotTour::Save(QWidget *window, const QString &name)
{
    // processEvents lets the raise take effect before the screen is captured.
    window->raise();
    QApplication::processEvents();
    // The picture as the display shows it (the browsers draw through the GPU
    // path, which a widget's own rendering does not always include).
    QPixmap pic;
    // A null result (no screen, or a failed grab) falls back to the widget's own rendering.
    if (QScreen *s = window->screen())
        pic = s->grabWindow(window->winId());
    if (pic.isNull())
        pic = window->grab();
    const QFileInfo fi(FFile);
    // With an empty name the picture goes to FFile itself. Otherwise, for FFile /out/shot.png and
    // name check, the file is /out/shot-check.png; completeBaseName keeps inner dots, so a.b.png
    // gives a.b-check.png.
    const QString file = name.isEmpty() ? FFile
                                        : fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName()
            + QLatin1Char('-') + name + QStringLiteral(".png");
    // The target directory is created first, because QPixmap::save does not create directories.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The format follows the file's suffix; a failed save is not reported.
    pic.save(file);
}

void TScreenshotTour::Step()
{
    // Wait for the loads of the previous step (at most about 20 s).
    if (!Settled() && FWaited < 100) {
        ++FWaited;
        QTimer::singleShot(200, this, &TScreenshotTour::Step);
        return;
    }
    // FWaited is also used by RunTasks, which takes over after the last step, so it is cleared
    // here.
    FWaited = 0;
    // Steps: 0 welcome, then each page (click, wait, picture), then a notice and a
    // separate browser window.
    struct PageShot {
        const char *name;
        void (TNavigation::*click)();
    };
    // The order of this table is the order in which pages are clicked and their pictures taken.
    static const PageShot pages[] = {
        {"check", &TNavigation::btnCheckClick},     {"publish", &TNavigation::btnPublishClick},
        {"website", &TNavigation::btnWebSiteClick}, {"service", &TNavigation::btnServiceClick},
        {"security", &TNavigation::btnSecureClick}, {"tools", &TNavigation::btnSoftwareClick},
    };
    // Six pages, so the picture steps are 1 to 6, the notice step is 7 and the browser-window step
    // is 8.
    constexpr int pageCount = sizeof(pages) / sizeof(pages[0]);
    // FStep is post-incremented, so each call handles one step and the next call handles the one
    // after it.
    const int step = FStep++;
    // Odd steps after the first click a page, even steps take its picture.
    if (step == 0) {
        // Step 0 saves the welcome page under FFile itself and opens the first page. Step k, for k
        // from 1 to 6, saves page k-1 (check, publish and so on) and opens page k.
        Save(FMain, QString());
        (FMain->Navigation()->*pages[0].click)();
    } else if (step <= pageCount) {
        Save(FMain, QLatin1String(pages[step - 1].name));
        if (step < pageCount) {
            (FMain->Navigation()->*pages[step].click)();
        } else {
            // After the last page's picture, step 6 returns to welcome and raises a notice, so
            // that step 7 can take its picture.
            FMain->Navigation()->btnWelcomeClick();
            FMain->Notices()->ShowNoticeWindow(nullptr, QString::fromUtf8("您有一条新消息：您发布的产品已通过审核。"),
                                    QStringLiteral("about:blank"), false);
        }
    } else if (step == pageCount + 1) {
        // Step 7 saves only the newest notice, closes every notice, and opens the separate 800×500
        // browser window on the product site.
        const QList<TFrmNotice *> notices = Notices(FMain);
        if (!notices.isEmpty())
            Save(notices.last(), QStringLiteral("notice"));
        for (TFrmNotice *n : notices)
            n->close();
        FMain->Browsers()->ShowBrowserForm(800, 500, QString::fromUtf8("关于QorTessaro"), TAccountPanel::ProductSiteUrl(),
                                           false);
    } else if (step == pageCount + 2) {
        // Step 8 saves and hides the browser window when it exists, then hands over to the task
        // queue. Step is not rescheduled, so the step chain ends here.
        if (TFrm_Browser *form = FMain->Browsers()->BrowserForm1()) {
            Save(form, QStringLiteral("browser"));
            form->hide();
        }
        QueueAccountTasks();
        RunTasks();
        return;
    }
    // Waits 800 ms before the next step, and that step then adds its own Settled wait.
    QTimer::singleShot(800, this, &TScreenshotTour::Step);
}

void TScreenshotTour::StartScan()
{
    // Scan tasks are queued first, and the queue starts 1.5 s later.
    QueueScanTasks();
    QTimer::singleShot(1500, this, &TScreenshotTour::RunTasks);
}

void TScreenshotTour::QueueScanTasks()
{
    // The security tab's page stack, whose current page's object name tells which stage of the
    // scan is on screen.
    auto *stack = FMain->findChild<QStackedWidget *>(QStringLiteral("rzpg_AQ"));
    TChromium *report = FMain->Browsers()->ScanReport();
    const auto end = [this] { FMain->N_ExitClick(); };
    // Without the stack or the report browser, only a failure line is printed and the exit task is
    // queued.
    if (!stack || !report) {
        Say(QStringLiteral("scan: FAILED the security tab is missing"));
        FTasks.append({[] { return true; }, end});
        return;
    }
    // What the scan page and the bridge would show in message boxes is printed.
    TMessageBox::SetHook(SayMessage);
    // Returns an empty name when the stack has no current page.
    const auto shown = [stack] { return stack->currentWidget() ? stack->currentWidget()->objectName() : QString(); };
    // A button that is not found is skipped without a message.
    const auto click = [this](const char *name) {
        if (auto *b = FMain->findChild<QAbstractButton *>(QLatin1String(name)))
            b->click();
    };
    // An answer of the report page's script, asked again on every look.
    const auto pageValue = [report](const QString &script) {
        auto value = std::make_shared<QString>();
        return [report, script, value] {
            report->RunJavaScript(script, [value](const QVariant &v) { *value = v.toString(); });
            return *value;
        };
    };
    // A script expression that gives the first nested table under .ant whose text contains
    // keep-me, or undefined when there is none.
    const QString keepRow = QStringLiteral(
        "Array.prototype.filter.call(document.querySelectorAll('.ant table table'),"
        " function (t) { return t.textContent.indexOf('keep-me') >= 0; })[0]");

    // The tab's button, then the scan's.
    FTasks.append({[this] { return AllLoaded(FMain); }, [click] { click("btnSecure"); }});
    // Once the index page shows, its picture is taken and the scan is started.
    FTasks.append({[shown] { return shown() == QStringLiteral("rs_AQ_Index"); },
                   [this, click] {
                       Save(FMain, QStringLiteral("1-start"));
                       click("btnSDCheck");
                   }});
    // Ready once the stack has moved off the search page, or the scanned-object count no longer
    // reads zero; the scanning picture is taken only if the search page is still shown.
    FTasks.append({[this, shown] {
                       auto *count = FMain->findChild<QLabel *>(QStringLiteral("lblSM"));
                       return shown() != QStringLiteral("rs_AQ_Search")
                           || (count && count->text() != QStringLiteral("已扫描对象：0"));
                   },
                   [this, shown] {
                       if (shown() == QStringLiteral("rs_AQ_Search"))
                           Save(FMain, QStringLiteral("2-scanning"));
                   }});
    // The report, loaded with the bridge in it (the scan may take minutes).
    const auto bridgeReady =
        pageValue(QStringLiteral("document.readyState + ',' + typeof (window.cef && cef.external && cef.external.believe)"));
    // This task may look 5×60×15 = 4500 times at 200 ms each, about 15 minutes. It is never ready
    // while searching. Any page other than the result page makes it ready at once, so the run
    // reports the failure. The result page must hold a local file that has finished loading, with
    // the bridge function present.
    FTasks.append({[shown, report, bridgeReady] {
                       if (shown() == QStringLiteral("rs_AQ_Search"))
                           return false;
                       return shown() != QStringLiteral("rs_AQ_Result")
                           || (report->url().isLocalFile() && !report->IsLoading()
                               && bridgeReady() == QStringLiteral("complete,function"));
                   },
                   [this, shown] {
                       if (shown() == QStringLiteral("rs_AQ_Result"))
                           Save(FMain, QStringLiteral("3-result"));
                       else
                           Say(QStringLiteral("scan: FAILED the scan found nothing (page %1)").arg(shown()));
                   },
                   5 * 60 * 15});
    // "信任" in the row of keep-me, clicked where a person clicks it.
    const auto trustAt = pageValue(QStringLiteral("(function () { var r = %1; if (!r) return 'none';"
                                                  " var a = r.querySelector('a[onclick^=setTrust]'); a.scrollIntoView();"
                                                  " var b = a.getBoundingClientRect();"
                                                  " return Math.round(b.left + b.width / 2) + ',' + Math.round(b.top + b.height / 2); })()")
                                       .arg(keepRow));
    auto trusting = std::make_shared<bool>(false);
    // Ready when the result page is gone or the script has answered once. An answer of none splits
    // into one part, so the run returns without clicking and trusting stays false.
    FTasks.append({[shown, trustAt] { return shown() != QStringLiteral("rs_AQ_Result") || !trustAt().isEmpty(); },
                   [shown, report, trustAt, trusting] {
                       // Calling trustAt again here returns the last stored answer and sends one
                       // more query.
                       const QStringList at = trustAt().split(QLatin1Char(','));
                       if (shown() != QStringLiteral("rs_AQ_Result") || at.size() != 2)
                           return;
                       *trusting = true;
                       // The page's rounded viewport coordinates of the link's centre are passed
                       // unchanged as widget-local coordinates.
                       ClickAt(report, QPoint(at.at(0).toInt(), at.at(1).toInt()));
                   }});
    const auto rowLeft = pageValue(QStringLiteral("String(!!(%1))").arg(keepRow));
    // With no trust click made, this is ready at once; otherwise it waits until the keep-me row
    // reports false, that is, it has left the table.
    FTasks.append({[trusting, rowLeft] { return !*trusting || rowLeft() == QStringLiteral("false"); },
                   [this, shown, click] {
                       if (shown() != QStringLiteral("rs_AQ_Result"))
                           return;
                       Save(FMain, QStringLiteral("3-trusted"));
                       click("btn_AQ_Result_Deal"); // "立即处理"
                   }});
    // The healthy page, and what the engine holds now.
    FTasks.append({[] { return true; },
                   [this, shown, end] {
                       if (shown() == QStringLiteral("rs_AQ_Successful")) {
                           Save(FMain, QStringLiteral("4-healthy"));
                           if (auto *label = FMain->findChild<QLabel *>(QStringLiteral("lbl_AQ_Success")))
                               Say(QStringLiteral("scan: ") + label->text());
                       } else {
                           Say(QStringLiteral("scan: FAILED \"立即处理\" left the page on %1").arg(shown()));
                       }
                       // Engine failures that throw std::exception are printed as failures, and
                       // the exit call after the try still runs.
                       try {
                           using namespace GuardEngineQor_TLB;
                           TGuardEngine engine;
                           TScanner scanner;
                           // The raw scanner reference from GetScanner is released here, once the
                           // wrapper has been connected to it.
                           _Scanner *s = engine.GetScanner();
                           scanner.ConnectTo(s);
                           s->Release();
                           // The ignore list is newline-separated with tab-separated fields;
                           // section from 1 keeps the second field onward, so a\tb\tc prints b\tc.
                           for (const QString &line : scanner.GetIngoreList().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                               Say(QStringLiteral("scan: trusted ") + line.section(QLatin1Char('\t'), 1));
                           IScannerTools *tools = nullptr;
                           // The quarantine list comes through a second interface and is read only
                           // when the query succeeds and returns an interface.
                           if (Succeeded(scanner.DefaultInterface()->QueryInterface(IID_IScannerTools,
                                                                                    reinterpret_cast<void **>(&tools)))
                               && tools) {
                               BSTR text = nullptr;
                               tools->GetQuarantineList(&text);
                               // Here only the second field is printed: a\tb\tc prints b.
                               for (const QString &line : FromBstr(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                                   Say(QStringLiteral("scan: quarantined ") + line.section(QLatin1Char('\t'), 1, 1));
                               SysFreeString(text);
                               tools->Release();
                           }
                       } catch (const std::exception &e) {
                           Say(QStringLiteral("scan: FAILED the engine: ") + QString::fromLocal8Bit(e.what()));
                       }
                       end();
                   }});
}

void TScreenshotTour::QueueAccountTasks()
{
    TAccountPanel *panel = FMain->AccountPanel();
    // Without an account panel, only the exit task is queued.
    if (!panel) {
        FTasks.append({[] { return true; }, [this] { FMain->N_ExitClick(); }});
        return;
    }
    // Signed out means the panel shows its before page, has no running jobs and no sign-in in
    // progress.
    const auto signedOut = [panel] {
        return panel->pg_login->currentWidget() == panel->rs_before && panel->JobsRunning() == 0
            && !panel->SignInRunning();
    };
    const auto always = [] { return true; };
    // The column's picture: the account panel and the notice page below it.
    const auto saveColumn = [this, panel](const QString &name) {
        QWidget *column = panel->parentWidget();
        Save(FMain, QStringLiteral("account-") + name);
        QPixmap pic = column->grab();
        const QFileInfo fi(FFile);
        pic.save(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("-panel-") + name
                 + QStringLiteral(".png"));
    };

    // The registration dialog, then the sign-in dialog for each account.
    FTasks.append({signedOut, [panel] { panel->urlRegClick(); }});
    FTasks.append({[] { return TopLevel(QStringLiteral("FrmReg")) != nullptr; },
                   [this] {
                       QWidget *reg = TopLevel(QStringLiteral("FrmReg"));
                       Save(reg, QStringLiteral("dialog-register"));
                       reg->close();
                   }});
    // Only the first account saves the login dialog and queues the bridge tasks.
    bool first = true;
    for (const QString &account : std::as_const(FAccounts)) {
        FTasks.append({signedOut, [panel] { panel->btnLoginClick(); }});
        FTasks.append({[] { return TopLevel(QStringLiteral("FrmLogin")) != nullptr; },
                       [this, account, first] {
                           QWidget *login = TopLevel(QStringLiteral("FrmLogin"));
                           // Fields are found by object name and used without a null check; both
                           // remember options are cleared before the login button is clicked.
                           login->findChild<QLineEdit *>(QStringLiteral("edtUser"))->setText(account);
                           login->findChild<QLineEdit *>(QStringLiteral("edtPwd"))->setText(QStringLiteral("demo1234"));
                           login->findChild<QCheckBox *>(QStringLiteral("rzchckPwd"))->setChecked(false);
                           login->findChild<QCheckBox *>(QStringLiteral("rzchckAutoLogin"))->setChecked(false);
                           if (first)
                               Save(login, QStringLiteral("dialog-login"));
                           login->findChild<QPushButton *>(QStringLiteral("btnLogin"))->click();
                       }});
        // Each account gets its own PagesNaming predicate, whose cache of header answers lives as
        // long as this task.
        FTasks.append({[this, panel, account, named = PagesNaming(FMain, account)] {
                           return !TopLevel(QStringLiteral("FrmLogin")) && panel->pg_login->currentWidget() == panel->rs_after
                               && panel->JobsRunning() == 0 && AllLoaded(FMain) && named();
                       },
                       [saveColumn, account] { saveColumn(account); }});
        // The bridge tasks go between the first account's panel picture and its logout, so they
        // run while that account is signed in.
        if (first)
            QueueBridgeTasks();
        if (account == QStringLiteral("freeuser")) {
            // Without an agent: the agent dialog from "【绑定】"; and the password dialog.
            FTasks.append({always, [panel] { panel->lbl_After_AgentCopmanyVClick(); }});
            FTasks.append({[] { return TopLevel(QStringLiteral("FrmBindAgent")) != nullptr; },
                           [this] {
                               QWidget *bind = TopLevel(QStringLiteral("FrmBindAgent"));
                               Save(bind, QStringLiteral("dialog-agent"));
                               bind->close();
                           }});
            // Ready only once the agent dialog is gone, so its close has taken effect before the
            // password dialog is opened.
            FTasks.append({[] { return !TopLevel(QStringLiteral("FrmBindAgent")); },
                           [this] {
                               // The password dialog runs modally: its picture is taken from
                               // within its own loop.
                               QTimer::singleShot(800, this, [this] {
                                   if (QWidget *pwd = TopLevel(QStringLiteral("FrmChangePwd"))) {
                                       Save(pwd, QStringLiteral("dialog-password"));
                                       pwd->close();
                                   }
                               });
                               FMain->AccountPanel()->N_ChangePwdClick();
                           }});
        }
        // Logout is always ready; the next account's login waits on signedOut.
        FTasks.append({always, [panel] { panel->N_LogoutClick(); }});
        first = false;
    }
    // "检测更新": the run command publishes a newer build once it sees the
    // signed-out picture (and says so with a file beside it); then a check
    // against the update host, and the version label.
    FTasks.append({signedOut, [this] { Save(FMain, QStringLiteral("signedout")); }});
    // Waits for a file named <base>-published beside FFile, for example /out/shot-published for
    // /out/shot.png.
    FTasks.append({[this] {
                       const QFileInfo fi(FFile);
                       return QFileInfo::exists(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName()
                                                + QStringLiteral("-published"));
                   },
                   [this] { FMain->UpdaterStatus()->MakeUpdate(); }});
    // A separate flag from the one in StartAfterRestart, with the same rule: the check must be
    // seen running and then finished.
    auto seenChecking = std::make_shared<bool>(false);
    FTasks.append({[this, seenChecking] {
                       auto *status = FMain->UpdaterStatus();
                       auto *label = FMain->findChild<QLabel *>(QStringLiteral("lblUpdate"));
                       if (!status || !label)
                           return true;
                       *seenChecking = *seenChecking || status->Checking();
                       return *seenChecking && !status->Checking()
                           && label->text().startsWith(QStringLiteral("主程序版本"));
                   },
                   [this, panel] {
                       // The whole window and the account column, the latter as -panel-update.png.
                       Save(FMain, QStringLiteral("update"));
                       panel->parentWidget()->grab().save(QFileInfo(FFile).absolutePath() + QLatin1Char('/')
                                                          + QFileInfo(FFile).completeBaseName()
                                                          + QStringLiteral("-panel-update.png"));
                   }});
    FTasks.append({always, [this] { FMain->N_ExitClick(); }});
}

void TScreenshotTour::QueueBridgeTasks()
{
    const auto loaded = [this] { return AllLoaded(FMain); };
    // The browser of the page shown: the tools page has its own, apart from the
    // web applications' active browser.
    const auto shown = [this]() -> TChromium * {
        if (TChromium *tools = FMain->Browsers()->Page(TMainPage::Tools); tools && tools->isVisible())
            return tools;
        return FMain->Browsers()->GetActiveChrm();
    };
    // Loads a page of the service's site in the browser now shown, by its path.
    const auto open = [shown](const char *path) {
        // An absolute path resolved against the current page keeps its scheme and host and
        // replaces its path and query.
        if (TChromium *c = shown())
            c->Load(QUrl(c->MainFrameUrl()).resolved(QUrl(QString::fromLatin1(path))).toString());
    };
    // Builds a predicate that holds when the shown browser's URL contains the given text and every
    // browser has finished loading.
    const auto showing = [shown, loaded](const char *page) {
        return [shown, loaded, page] {
            TChromium *c = shown();
            return c && c->MainFrameUrl().contains(QLatin1String(page)) && loaded();
        };
    };
    // A number the page's script computes, asked again on every look.
    const auto pageNumber = [shown](const QString &script) {
        // Like pageValue in the scan tasks, but the value starts at 0; an answer that is not a
        // number also becomes 0.
        auto value = std::make_shared<int>(0);
        return [shown, script, value] {
            if (TChromium *c = shown())
                c->RunJavaScript(script, [value](const QVariant &v) { *value = v.toInt(); });
            return *value;
        };
    };

    // The tools application's bridge page: a few members called with its buttons.
    FTasks.append({loaded, [this] { FMain->Navigation()->btnSoftwareClick(); }});
    FTasks.append({showing("/tool"), [open] { open("/tool/bridge.html"); }});
    // The script presses six bridge buttons in order, filling the argument field before each press
    // and clearing it afterwards.
    FTasks.append({showing("bridge.html"), [shown] {
                       if (TChromium *c = shown())
                           c->RunJavaScript(QStringLiteral(
                               "(function () {"
                               "  function press(m, arg) { document.getElementById('bridgeArg').value = arg || '';"
                               "    document.getElementById('btn_' + m).click(); }"
                               "  press('checklogin'); press('test_object'); press('test_param_写', 'QorTessaro');"
                               "  press('test_param_读'); press('copy', '产品编号 A-1024'); press('openUrl', 'javascript:alert(1)');"
                               "  document.getElementById('bridgeArg').value = '';"
                               "})()"));
                   }});
    const auto answers = pageNumber(QStringLiteral("document.querySelectorAll('#bridgeLog li').length"));
    // Six list entries, the number of presses made above, must appear before the picture is taken.
    FTasks.append({[answers] { return answers() >= 6; }, [this] { Save(FMain, QStringLiteral("bridge")); }});

    // The shop's product page: three pictures chosen in the file dialog go up.
    FTasks.append({loaded, [this] { FMain->Navigation()->btnWebSiteClick(); }});
    FTasks.append({showing("/shop"), [open] { open("/shop/product-upload.html"); }});
    FTasks.append({showing("product-upload.html"), [shown] {
                       if (TChromium *c = shown())
                           c->RunJavaScript(QStringLiteral("document.getElementById('btnUpload').click()"));
                   }});
    // RunTasks' timers keep firing inside the file dialog's own event loop, so this task can find
    // and drive the modal dialog.
    FTasks.append({[] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
                   [this] {
                       auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                       // The pictures are made only when the dialog has appeared. On failure the
                       // dialog is rejected, and the later wait for three pictures has nothing to
                       // see.
                       const QStringList names = MakePictures();
                       if (!dialog || names.isEmpty()) {
                           if (dialog)
                               dialog->reject();
                           return;
                       }
                       dialog->resize(900, 480); // room for the preview beside the list
                       dialog->setDirectory(FPictures->path());
                       dialog->selectFile(names.first()); // the preview shows the first one
                       QStringList quoted;
                       for (const QString &n : names)
                           quoted << QLatin1Char('"') + n + QLatin1Char('"');
                       // For three names the field reads "product-1.png" "product-2.png"
                       // "product-3.png", each in double quotes and separated by spaces.
                       if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                           edit->setText(quoted.join(QLatin1Char(' ')));
                       // With the dialog as the context object, the call is dropped if the dialog
                       // is destroyed first.
                       QTimer::singleShot(800, dialog, [this, dialog] {
                           Save(dialog, QStringLiteral("upload-dialog"));
                           static_cast<QDialog *>(dialog)->accept(); // the dialog's own "Open"
                       });
                   }});
    // Counts only images that have finished loading with a nonzero natural width, so broken images
    // are not counted.
    const auto pictures = pageNumber(QStringLiteral(
        "Array.prototype.filter.call(document.querySelectorAll('#uploads img'),"
        " function (i) { return i.complete && i.naturalWidth > 0; }).length"));
    FTasks.append({[pictures] { return pictures() >= 3; }, [shown] {
                       if (TChromium *c = shown())
                           c->RunJavaScript(
                               QStringLiteral("document.getElementById('btnUpload').scrollIntoView()"));
                   }});
    // The last bridge task; the first account's logout task follows it in the queue.
    FTasks.append({[] { return true; }, [this] { Save(FMain, QStringLiteral("upload")); }});
}

QStringList TScreenshotTour::MakePictures()
{
    // Replacing the previous temporary directory destroys it, and QTemporaryDir removes its
    // directory by default.
    FPictures = std::make_unique<QTemporaryDir>();
    // An unusable directory gives an empty list, and the caller then rejects the dialog.
    if (!FPictures->isValid())
        return {};
    const QColor colors[] = {QColor(0x1F, 0x6F, 0xE5), QColor(0x1F, 0xA9, 0x71), QColor(0xF2, 0xA5, 0x16)};
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        QImage image(480, 360, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colors[i]);
        p.setPen(Qt::NoPen);
        // The 200-wide card sits at x 140, so it is horizontally centred on the 480-wide image.
        p.drawRoundedRect(QRectF(140, 60, 200, 220), 30, 30);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(36);
        p.setFont(font);
        p.drawText(QRectF(140, 60, 200, 220), Qt::AlignCenter, QString::fromUtf8("产品 %1").arg(i + 1));
        p.end();
        const QString name = QStringLiteral("product-%1.png").arg(i + 1);
        // A picture that fails to save is left out of the list.
        if (image.save(FPictures->filePath(name)))
            names << name;
    }
    return names;
}

void TScreenshotTour::RunTasks()
{
    // An empty queue ends the chain; the last task queued by each tour exits the client.
    if (FTasks.isEmpty())
        return;
    // The updater's question about a downloaded program: its picture, then "OK":
    // the companion ends this client and starts it again.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        Save(box, QStringLiteral("update-ask"));
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
    // The head task runs either when it is ready or when its look budget is used up. Example:
    // looks 4500 allows 4500 retries of 200 ms before it runs anyway.
    if (!FTasks.first().ready() && FWaited < FTasks.first().looks) {
        ++FWaited;
        QTimer::singleShot(200, this, &TScreenshotTour::RunTasks);
        return;
    }
    FWaited = 0;
    // Taken off the queue before it runs, so tasks it appends go after the rest and a second timer
    // cannot run it again.
    const TTask task = FTasks.takeFirst();
    task.run();
    // Each run is followed by a 600 ms pause before the next head task is looked at.
    QTimer::singleShot(600, this, &TScreenshotTour::RunTasks);
}

// ------------------------------------------------------------------------ measuring tour

namespace {

// The page buttons in the order of the navigation, welcome first.
constexpr int MeasurePageCount = 7;
// Indices 1 to 6 open the pages in navigation order; 0, 7 and any other value open the welcome
// page.
void OpenPage(TFrmMain *main, int index)
{
    TNavigation *nav = main->Navigation();
    switch (index) {
    case 1: nav->btnCheckClick(); break;
    case 2: nav->btnPublishClick(); break;
    case 3: nav->btnWebSiteClick(); break;
    case 4: nav->btnServiceClick(); break;
    case 5: nav->btnSecureClick(); break;
    case 6: nav->btnSoftwareClick(); break;
    default: nav->btnWelcomeClick(); break;
    }
}

// A browser that shows a page (not one still blank).
bool ShowsPage(const QString &url)
{
    // An empty URL or about:blank counts as still blank.
    return !url.isEmpty() && url != QStringLiteral("about:blank");
}

} // namespace

// A phase count below 1 is raised to 1.
TMeasureTour::TMeasureTour(TFrmMain *main, int cycleMs, int durationMs, int pauseMs, int phases, QObject *parent)
    : QObject(parent), FMain(main), FCycleMs(cycleMs), FDurationMs(durationMs), FPauseMs(pauseMs),
      FPhasesLeft(std::max(1, phases))
{
}

void TMeasureTour::Print(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Looks every 200 ms, taking 200 from the remaining time each time. With 60000 this allows about
// 300 retries. On timeout it prints failed: <what>, then is not called again and does not run the
// continuation.
void TMeasureTour::WaitThen(const std::function<bool()> &ready, int timeoutMs, const QString &what,
                            const std::function<void()> &then)
{
    // A question of the updater (a newer program on the update host) is not
    // answered by a measurement: it is turned down.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        box->reject();
    // When ready on the first look, the continuation runs synchronously inside this call.
    if (ready()) {
        then();
        return;
    }
    if (timeoutMs <= 0) {
        Print(QStringLiteral("failed: ") + what);
        return;
    }
    QTimer::singleShot(200, this, [this, ready, timeoutMs, what, then] { WaitThen(ready, timeoutMs - 200, what, then); });
}

void TMeasureTour::Start()
{
    TAccountPanel *panel = FMain->AccountPanel();
    if (!panel) {
        Print(QStringLiteral("failed: no account panel"));
        return;
    }
    // The account must be signed in with the panel on its after page, no jobs or sign-in running,
    // and every browser loaded.
    const auto signedIn = [this, panel] {
        return TAccountPanel::SignedIn() && panel->pg_login->currentWidget() == panel->rs_after
            && panel->JobsRunning() == 0 && !panel->SignInRunning() && AllLoaded(FMain);
    };
    // Waits up to two minutes for sign-in, then walks the pages starting from the first one after
    // welcome.
    WaitThen(signedIn, 120000, QStringLiteral("not signed in"), [this] {
        Print(QStringLiteral("signed-in"));
        VisitPage(1);
    });
}

void TMeasureTour::VisitPage(int index)
{
    // Indices 1 to 7 are opened; 7 % 7 is 0, which returns to welcome. Index 8 ends the walk.
    if (index > MeasurePageCount) {
        Visited();
        return;
    }
    // Index MeasurePageCount: back to the welcome page.
    OpenPage(FMain, index % MeasurePageCount);
    // The wait for loads starts 300 ms after the click, so the first AllLoaded look comes after
    // the click has had that time to start its loads.
    QTimer::singleShot(300, this, [this, index] {
        WaitThen([this] { return AllLoaded(FMain); }, 60000, QStringLiteral("page %1 did not load").arg(index),
                 [this, index] { VisitPage(index + 1); });
    });
}

void TMeasureTour::Visited()
{
    const QList<TChromium *> browsers = FMain->findChildren<TChromium *>();
    for (TChromium *c : browsers) {
        // Blank browsers are not listed, but the browser count below includes them.
        if (!ShowsPage(c->MainFrameUrl()))
            continue;
        // Without the single sign-on ticket it arrived with (spent, and not
        // for printing).
        QUrl url(c->MainFrameUrl());
        QUrlQuery query(url);
        // Example: a query of a=1&ticket=X prints as a=1.
        query.removeAllQueryItems(QStringLiteral("ticket"));
        url.setQuery(query);
        Print(QStringLiteral("url ") + url.toString());
    }
    Print(QStringLiteral("browsers %1").arg(browsers.size()));
    Print(QStringLiteral("visited"));
    // Cycling follows only when a cycle period was given, after the pause.
    if (FCycleMs > 0)
        QTimer::singleShot(FPauseMs, this, &TMeasureTour::StartCycling);
}

void TMeasureTour::StartCycling()
{
    Print(QStringLiteral("cycling"));
    // Measures the phase's length, which Cycle compares against FDurationMs.
    FCycling.start();
    QTimer::singleShot(FCycleMs, this, &TMeasureTour::Cycle);
}

void TMeasureTour::Cycle()
{
    WaitThen([this] { return AllLoaded(FMain); }, 60000, QStringLiteral("a page did not load"), [this] {
        // With FDurationMs at 0 or below, a phase never ends and cycling runs until the process
        // stops.
        if (FDurationMs > 0 && FCycling.elapsed() >= FDurationMs) {
            FMain->Navigation()->btnWelcomeClick();
            Print(QStringLiteral("idle"));
            // Example: phases 2 gives a second phase after the pause, and after it FPhasesLeft
            // reaches 0, so no more cycles start. FCyclePage and FRound carry over between phases.
            if (--FPhasesLeft > 0)
                QTimer::singleShot(FPauseMs, this, &TMeasureTour::StartCycling);
            return;
        }
        // The pages wrap around 0 to 6, so every seventh cycle returns to welcome.
        FCyclePage = (FCyclePage + 1) % MeasurePageCount;
        OpenPage(FMain, FCyclePage);
        // The browsers of the page now shown are loaded again.
        const QList<TChromium *> browsers = FMain->findChildren<TChromium *>();
        // Only visible browsers that show a page are reloaded; hidden pages keep what they have.
        for (TChromium *c : browsers)
            if (c->isVisible() && ShowsPage(c->MainFrameUrl()))
                c->Reload();
        // Each return to welcome starts an update check and prints the next round number.
        if (FCyclePage == 0) {
            FMain->UpdaterStatus()->MakeUpdate();
            Print(QStringLiteral("round %1").arg(++FRound));
        }
        QTimer::singleShot(FCycleMs, this, &TMeasureTour::Cycle);
    });
}
