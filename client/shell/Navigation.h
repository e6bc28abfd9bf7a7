// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The main window's navigation: one table of pages, each with its button, its
// place in the page control, its browser, home address, placeholder page for
// signed-out users and the pictures that mark its button as selected. A click
// on a page's button selects the button, sends the page's browser home (or to
// the placeholder) unless it is exactly there already, and shows the page.
// The buttons' clicks are connected here, to the handlers of their names.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QStackedWidget;
class QWidget;
class TChromium;
class TPNGButton;

class TNavigation : public QObject {
    Q_OBJECT
public:
    struct TPage {
        TPNGButton *button = nullptr;
        QWidget *page = nullptr;
        TChromium *browser = nullptr;      // none on the welcome and security pages
        std::function<QString()> home;     // the home address; empty: none
        QString placeholder;               // shown while signed out; empty: home always
        QString picture;                   // picture name of the button: "img/btn/nav_<picture>.png"
        // Options of the page's click.
        bool disablesItself = false;       // the button's disabled picture marks the selection
        bool showBeforeLoad = false;       // the page shows before its browser loads
        bool reloadsAllPictures = false;   // selecting loads the down, disabled and hover pictures anew
        bool activeBrowser = false;        // its browser is the active page's browser (GoHome loads home)
    };

    // pages in page-index order; signedIn tells whether a customer is signed in.
    TNavigation(QStackedWidget *pages, QList<TPage> table, std::function<bool()> signedIn,
                QObject *parent = nullptr);

    int Count() const { return int(FPages.size()); }
    const TPage &Page(int index) const { return FPages.at(index); }
    int CurrentIndex() const;

    // The picture file of a navigation button ("img/btn/nav_<id><suffix>.png").
    static QString ButtonPicture(const QString &id, const QString &suffix = QString());

    // Loads the normal, down, hover and disabled pictures of every button.
    void LoadPictures();
    // All buttons back to the unselected look.
    void InitBtn();
    // The click of a page's button.
    void Click(int index);
    // Gives a page's button the selected look and shows the page, loading nothing.
    void Select(int index);
    // Sends a page home: 0 the active page; a page with an active browser
    // loads its home address; others run their button's click; -1 blanks the
    // active browsers and those given to SetAlsoBlanked.
    void GoHome(int index);
    void SetAlsoBlanked(QList<TChromium *> browsers) { FAlsoBlanked = std::move(browsers); }
    // The active page's browser, or none.
    TChromium *GetActiveChrm() const;
    // The browser of a page, or none.
    TChromium *Browser(int index) const;

public slots:
    // The buttons' clicks, by page (welcome, check, publish, website, service,
    // security, tools).
    void btnWelcomeClick();
    void btnCheckClick();
    void btnPublishClick();
    void btnWebSiteClick();
    void btnServiceClick();
    void btnSecureClick();
    void btnSoftwareClick();

private:
    QStackedWidget *FStack;
    QList<TPage> FPages;
    std::function<bool()> FSignedIn;
    QList<TChromium *> FAlsoBlanked;
};
