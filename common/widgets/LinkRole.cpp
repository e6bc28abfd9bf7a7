// SPDX-License-Identifier: GPL-2.0-or-later
#include "LinkRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

namespace {

// Kept as a child of the label: its action and the keys that run it.
class TLinkAction : public QObject {
public:
    // Turns a QLabel into a link that the keyboard and screen readers can operate, by attaching a
    // named child object that holds the callback and filters the label's key presses. ActionOf
    // finds that child by name, and the child is the mark. The accessibility factory, installed on
    // the first Mark, gives a Link interface only to labels that have such a child. That
    // interface's press action and Activate run the same callback. Mark deletes any earlier child
    // before adding its own.
    TLinkAction(QLabel *label, std::function<void()> activate)
        : QObject(label), FActivate(std::move(activate))
    {
        setObjectName(QStringLiteral("qorLinkAction"));
        label->installEventFilter(this);
    }
    void Run() const
    {
        if (FActivate)
            FActivate();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const int k = key->key();
            // Return, Enter or Space with no modifiers runs the action once per press; the
            // keypad's Enter carries KeypadModifier, which the mask ignores. Auto-repeats and all
            // other keys pass on to the label.
            if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && !key->isAutoRepeat()
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                Run();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FActivate;
};

TLinkAction *ActionOf(const QObject *label)
{
    return label ? label->findChild<TLinkAction *>(QStringLiteral("qorLinkAction"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

// What a screen reader sees of a marked label: a link named by its text, with
// the press action beside the focus action.
class TAccessibleLink : public QAccessibleWidget {
public:
    explicit TAccessibleLink(QLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            // An explicit accessible name wins; otherwise the label's own text names the link.
            return name.isEmpty() ? static_cast<QLabel *>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press is listed first, and only while the label is enabled; doAction checks again, so a
        // disabled label ignores it.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && widget()->isEnabled()) {
            if (TLinkAction *a = ActionOf(widget()))
                a->Run();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *LinkFactory(const QString &, QObject *object)
{
    // Returning null for any other object leaves the object to Qt's other factories.
    if (auto *label = qobject_cast<QLabel *>(object); label && ActionOf(label))
        return new TAccessibleLink(label);
    return nullptr;
}

} // namespace

namespace LinkRole {

void Mark(QLabel *label, std::function<void()> activate)
{
    // The function-local static runs the installation once per process, on the first Mark, even if
    // several threads reach it.
    static const bool installed = [] {
        QAccessible::installFactory(LinkFactory);
        return true;
    }();
    (void)installed;
    // Deleting the old child also removes its event filter, so a label marked twice does not run
    // two actions per key.
    if (TLinkAction *old = ActionOf(label))
        delete old;
    new TLinkAction(label, std::move(activate));
    label->setFocusPolicy(Qt::TabFocus);
    // The focus shows as a tint behind the text (no border: the text keeps its room).
    QString css = label->styleSheet();
    // A style sheet of bare declarations is wrapped in a QLabel selector so that the focus rule
    // can be appended; e.g. "color: blue;" becomes "QLabel { color: blue; }" followed by the focus
    // rule.
    if (!css.isEmpty() && !css.contains(QLatin1Char('{')))
        css = QStringLiteral("QLabel { %1 }").arg(css);
    css += QStringLiteral(" QLabel:focus { background: #D6E4FB; }");
    label->setStyleSheet(css);
}

bool Activate(QLabel *label)
{
    TLinkAction *a = ActionOf(label);
    if (a)
        a->Run();
    return a != nullptr;
}

} // namespace LinkRole
