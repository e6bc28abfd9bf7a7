// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's message boxes: a message (information, warning, error) that the
// user closes with OK, an OK/Cancel question that waits for its answer, and a
// yes-or-no question ("是" / "否") that does not wait. Texts are plain text.
//
// Tests and scripted runs replace the messages (not the questions) by one
// hook: while it is set, a message goes to it instead of a box.

#include <QString>

#include <functional>

class QWidget;

class TMessageBox {
public:
    enum class TKind { Information, Warning, Error };
    using THook = std::function<void(QWidget *parent, const QString &caption, const QString &text, TKind kind)>;

    // The caption of the client's boxes.
    static QString DefaultCaption();

    // A message; returns once the user has closed it (or the hook has taken it).
    static void Information(QWidget *parent, const QString &text, const QString &caption = DefaultCaption());
    static void Warning(QWidget *parent, const QString &text, const QString &caption = DefaultCaption());
    static void Error(QWidget *parent, const QString &text, const QString &caption = DefaultCaption());
    static void Show(QWidget *parent, const QString &caption, const QString &text, TKind kind);

    // An OK/Cancel question ("QuestionBox"); true for OK. Waits for the answer.
    static bool Confirm(QWidget *parent, const QString &text, const QString &caption = DefaultCaption());
    // A yes-or-no question ("QuestionBox") window-modal on parent, "否" the
    // default; answered runs once the user has answered (closing the box
    // answers no). Returns at once.
    static void Ask(QWidget *parent, const QString &text, std::function<void(bool yes)> answered);

    // The hook for messages; an empty one shows boxes again.
    static void SetHook(THook hook);

private:
    static THook &Hook();
};
