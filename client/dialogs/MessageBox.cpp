// SPDX-License-Identifier: GPL-2.0-or-later
#include "MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

// Builds the client's boxes on QMessageBox. Information, Warning and Error all go through Show,
// which gives the message to the hook when one is set and otherwise runs a modal box. Confirm
// blocks in exec and maps OK to true. Ask builds a box on the heap, opens it without waiting, and
// reports the answer through the callback when the box finishes.
QString TMessageBox::DefaultCaption()
{
    return QStringLiteral("QorTessaro");
}

TMessageBox::THook &TMessageBox::Hook()
{
    // A function-local static, created on first use, so SetHook and Show share one hook.
    static THook hook;
    return hook;
}

void TMessageBox::SetHook(THook hook)
{
    Hook() = std::move(hook);
}

void TMessageBox::Information(QWidget *parent, const QString &text, const QString &caption)
{
    Show(parent, caption, text, TKind::Information);
}

void TMessageBox::Warning(QWidget *parent, const QString &text, const QString &caption)
{
    Show(parent, caption, text, TKind::Warning);
}

void TMessageBox::Error(QWidget *parent, const QString &text, const QString &caption)
{
    Show(parent, caption, text, TKind::Error);
}

void TMessageBox::Show(QWidget *parent, const QString &caption, const QString &text, TKind kind)
{
    if (const THook &hook = Hook()) {
        hook(parent, caption, text, kind);
        return;
    }
    QMessageBox box(kind == TKind::Warning ? QMessageBox::Warning
                    : kind == TKind::Error ? QMessageBox::Critical
                                           : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("qorMessage"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TMessageBox::Confirm(QWidget *parent, const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}

void TMessageBox::Ask(QWidget *parent, const QString &text, std::function<void(bool yes)> answered)
{
    auto *box = new QMessageBox(QMessageBox::Question, DefaultCaption(), text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("QuestionBox"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("否"), QMessageBox::NoRole);
    // With "否" as both default and escape button, Enter and Escape answer no.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [box, yes, answered = std::move(answered)](int) {
        // deleteLater defers the deletion to the event loop, so clickedButton can still be read on
        // the next line.
        box->deleteLater();
        if (answered)
            answered(box->clickedButton() == yes);
    });
    box->open();
}
