// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Picture button without caption: a normal, a down, a hover and a disabled
// picture, and an integer tag its owner may use (the navigation buttons keep
// their "was selected" mark in it). Pictures are loaded sharp on high-density
// screens. The keyboard reaches it with Tab (a mouse click does not take the
// focus) and presses it with Space or Enter; it shows a frame while it has the
// focus. Screen readers read its text, or else its tool tip, unless it was
// given an accessible name of its own.

#include <QAbstractButton>
#include <QPixmap>

class TPNGButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    explicit TPNGButton(QWidget *parent = nullptr);

    QPixmap ImageNormal() const { return FNormal; }
    QPixmap ImageDown() const { return FDown; }
    QPixmap ImageOver() const { return FOver; }
    QPixmap ImageDisabled() const { return FDisabled; }
    void SetImageNormal(const QPixmap &p);
    void SetImageDown(const QPixmap &p);
    void SetImageOver(const QPixmap &p);
    void SetImageDisabled(const QPixmap &p);
    // Loads a picture file; a missing file gives an empty picture. The file name
    // is kept so that tests and tools can tell which picture is shown.
    void LoadNormal(const QString &file);
    void LoadDown(const QString &file);
    void LoadOver(const QString &file);
    void LoadDisabled(const QString &file);
    QString NormalFile() const { return FNormalFile; }
    QString DownFile() const { return FDownFile; }
    QString OverFile() const { return FOverFile; }
    QString DisabledFile() const { return FDisabledFile; }
    // The picture for the button's present state.
    QPixmap CurrentPicture() const;
    QString CurrentFile() const;

    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap FNormal, FDown, FOver, FDisabled;
    QString FNormalFile, FDownFile, FOverFile, FDisabledFile;
    bool FHover = false;
    bool FNameFromTip = false; // the accessible name is the tool tip's text
    int FTag = 0;
};
