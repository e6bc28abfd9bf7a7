// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Fixture of the account dialogs' tests: the worker tests' devserver and
// settings, plus a clean sign-in state before each test function, and helpers
// that answer the dialogs' message boxes and read their balloon tips.

#include "tests/client/workers/WorkerTestCase.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

class QWidget;

// While it lives, records every message box and balloon tip that shows and
// closes the message boxes with their OK button.
class PopupCatcher : public QObject {
    Q_OBJECT
public:
    PopupCatcher();
    QStringList messages;  // message box texts, in order
    QStringList tips;      // balloon tip texts
    QStringList tipTitles; // balloon tip titles

private:
    void Poll();
    QTimer FTimer;
};

class DialogTestCase : public WorkerTestCase {
    Q_OBJECT
protected:
    void Prepare() override;
    // Every runner has ended and freed itself.
    static bool RunnersEnded();
    // Saves a picture of the widget as <name>.png in $QOR_SHOT_DIR (when set).
    static void Shot(QWidget *widget, const QString &name);
    // The value of a key in the settings file as written.
    QString IniValue(const QString &key) const;
    // The password in the secret store for the test's settings file; "<error>" when unreachable.
    static QString StoredPassword();
    // Makes w the active window so that its fields get focus events.
    static bool Activate(QWidget *w);
};
