// SPDX-License-Identifier: GPL-2.0-or-later
#include "Navigation.h"

#include "client/browser/Chromium.h"
#include "Images.h"
#include "Pages.h"
#include "PNGButton.h"

#include <QStackedWidget>

#include <iterator>

TNavigation::TNavigation(QStackedWidget *pages, QList<TPage> table, std::function<bool()> signedIn, QObject *parent)
    : QObject(parent), FStack(pages), FPages(std::move(table)), FSignedIn(std::move(signedIn))
{
    setObjectName(QStringLiteral("Navigation"));
    // The handlers are listed in page-index order, and the i-th button is connected to the i-th
    // handler. The table must therefore follow TMainPage order. Pages past the seventh get no
    // connection, and neither do entries without a button.
    void (TNavigation::*const clicks[])() = {
        &TNavigation::btnWelcomeClick, &TNavigation::btnCheckClick,   &TNavigation::btnPublishClick,
        &TNavigation::btnWebSiteClick, &TNavigation::btnServiceClick, &TNavigation::btnSecureClick,
        &TNavigation::btnSoftwareClick,
    };
    for (int i = 0; i < FPages.size() && i < int(std::size(clicks)); ++i)
        if (FPages.at(i).button)
            connect(FPages.at(i).button, &QAbstractButton::clicked, this, clicks[i]);
}

// Each handler finds its page by TMainPage, so it relies on that same table order.
void TNavigation::btnWelcomeClick() { Click(PageIndex(TMainPage::Welcome)); }
void TNavigation::btnCheckClick() { Click(PageIndex(TMainPage::Check)); }
void TNavigation::btnPublishClick() { Click(PageIndex(TMainPage::Publish)); }
void TNavigation::btnWebSiteClick() { Click(PageIndex(TMainPage::Website)); }
void TNavigation::btnServiceClick() { Click(PageIndex(TMainPage::Service)); }
void TNavigation::btnSecureClick() { Click(PageIndex(TMainPage::Security)); }
void TNavigation::btnSoftwareClick() { Click(PageIndex(TMainPage::Tools)); }

int TNavigation::CurrentIndex() const
{
    return FStack->currentIndex();
}

QString TNavigation::ButtonPicture(const QString &id, const QString &suffix)
{
    // For example, id "check" with suffix "_click" gives Images::Path("btn/nav_check_click.png").
    return Images::Path(QStringLiteral("btn/nav_") + id + suffix + QStringLiteral(".png"));
}

void TNavigation::LoadPictures()
{
    // Every entry must have a button here. The disabled look reuses the "_click" picture, so a
    // button that disables itself on its click still looks selected.
    for (const TPage &p : std::as_const(FPages)) {
        p.button->LoadNormal(ButtonPicture(p.picture));
        p.button->LoadDown(ButtonPicture(p.picture, QStringLiteral("_click")));
        p.button->LoadOver(ButtonPicture(p.picture, QStringLiteral("_hover")));
        p.button->LoadDisabled(ButtonPicture(p.picture, QStringLiteral("_click")));
        p.button->setToolTip(p.page->windowTitle());
    }
}

void TNavigation::InitBtn()
{
    // Tag 1 marks a button that was given the selected look. Only those buttons get their normal
    // picture back; all buttons are enabled again.
    for (const TPage &p : std::as_const(FPages))
        p.button->setEnabled(true);
    // The welcome button is marked by its disabled picture alone.
    for (const TPage &p : std::as_const(FPages))
        if (p.button->Tag() == 1) {
            p.button->LoadNormal(ButtonPicture(p.picture));
            p.button->update();
        }
}

// Select takes the same steps as Click, but it sends no browser anywhere. Index 0, the welcome
// page, never gets the selected picture.
void TNavigation::Select(int index)
{
    if (index < 0 || index >= FPages.size())
        return;
    const TPage &p = FPages.at(index);
    InitBtn();
    if (index != 0) {
        p.button->SetTag(1);
        p.button->LoadNormal(ButtonPicture(p.picture, QStringLiteral("_click")));
        p.button->update();
    }
    FStack->setCurrentIndex(index);
    if (p.disablesItself)
        p.button->setEnabled(false);
}

// The buttons are reset and this one is marked. The page is shown before or after its browser is
// sent, and then the button is disabled if the page asks for that.
void TNavigation::Click(int index)
{
    if (index < 0 || index >= FPages.size())
        return;
    const TPage &p = FPages.at(index);
    InitBtn();
    if (index != 0) {
        p.button->SetTag(1);
        p.button->LoadNormal(ButtonPicture(p.picture, QStringLiteral("_click")));
        if (p.reloadsAllPictures) {
            p.button->LoadDown(ButtonPicture(p.picture, QStringLiteral("_click")));
            p.button->LoadDisabled(ButtonPicture(p.picture, QStringLiteral("_click")));
            p.button->LoadOver(ButtonPicture(p.picture, QStringLiteral("_hover")));
        }
        p.button->update();
    }
    if (p.showBeforeLoad)
        FStack->setCurrentIndex(index);
    if (p.browser && p.home) {
        // A signed-out user is sent to the placeholder on every click. Home, taken fresh from
        // home(), is loaded only when the main frame is not exactly at that address.
        if (p.placeholder.isEmpty() || FSignedIn()) {
            const QString home = p.home();
            if (p.browser->MainFrameUrl() != home)
                p.browser->Load(home);
        } else {
            p.browser->Load(p.placeholder);
        }
    }
    if (!p.showBeforeLoad)
        FStack->setCurrentIndex(index);
    if (p.disablesItself)
        p.button->setEnabled(false);
}

// Because 0 stands for the active page, the welcome page is reached only while it is shown. An
// index of -1, whether passed in or read from a stack with no current page, blanks browsers
// instead of sending one home.
void TNavigation::GoHome(int index)
{
    if (index == 0)
        index = FStack->currentIndex();
    if (index == -1) {
        for (const TPage &p : std::as_const(FPages))
            if (p.activeBrowser && p.browser)
                p.browser->Load(QStringLiteral("about:blank"));
        for (TChromium *c : std::as_const(FAlsoBlanked))
            c->Load(QStringLiteral("about:blank"));
        return;
    }
    if (index < 0 || index >= FPages.size())
        return;
    const TPage &p = FPages.at(index);
    // A page without an active browser, or without a home, runs its button's click instead.
    if (p.activeBrowser && p.browser && p.home)
        p.browser->Load(p.home());
    else
        Click(index);
}

TChromium *TNavigation::GetActiveChrm() const
{
    const int index = FStack->currentIndex();
    if (index < 0 || index >= FPages.size())
        return nullptr;
    const TPage &p = FPages.at(index);
    // Only pages flagged activeBrowser count; a page that has a browser without the flag gives
    // null.
    return p.activeBrowser ? p.browser : nullptr;
}

TChromium *TNavigation::Browser(int index) const
{
    return index >= 0 && index < FPages.size() ? FPages.at(index).browser : nullptr;
}
