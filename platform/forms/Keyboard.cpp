/*
 * Filters events to give push buttons and radio buttons inside a TForm their own key handling.
 * Enter and the arrow keys end in a click on a button, and a true result keeps the event from the
 * widget. Tab stops are set again for a whole radio group when a member is shown, toggled or loses
 * focus. The group is read afresh from the window's focus chain each time, so no list of members
 * can go stale.
 */
#include "platform/forms/Keyboard.h"

#include "platform/forms/Form.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

namespace forms {
namespace {

bool InForm(const QWidget* widget)
{
    return qobject_cast<const TForm*>(widget->window()) != nullptr;
}

// A button group on either side decides alone; otherwise auto-exclusive buttons under one parent
// belong together. A button matches itself in either case, so a lone one forms a group of one.
bool SameGroup(const QRadioButton* a, const QRadioButton* b)
{
    if (a->group() || b->group())
        return a->group() == b->group();
    return a == b || (a->autoExclusive() && b->autoExclusive() && a->parentWidget() == b->parentWidget());
}

// The buttons of radio's group, in the tab order of its window.
QList<QRadioButton*> GroupInTabOrder(QRadioButton* radio)
{
    QList<QRadioButton*> group;
    QWidget* window = radio->window();
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (auto* other = qobject_cast<QRadioButton*>(w); other && SameGroup(radio, other))
            group << other;
    return group;
}

void SetTabStop(QWidget* widget, bool tabStop)
{
    const int policy = widget->focusPolicy();
    widget->setFocusPolicy(Qt::FocusPolicy(tabStop ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
}

bool PressFocusedButton(QPushButton* button, const QKeyEvent* key)
{
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that one is let through, while Ctrl, Shift or Alt
    // leaves the key to Qt.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled())
        return false;
    button->click();
    return true;
}

bool MoveWithinGroup(QRadioButton* radio, const QKeyEvent* key)
{
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Up: step = -1; break;
    default: return false;
    }
    if (key->modifiers() & Qt::AltModifier)
        return false;
    const QList<QRadioButton*> group = GroupInTabOrder(radio);
    const qsizetype at = group.indexOf(radio);
    if (at < 0)
        return false;
    const qsizetype n = group.size();
    for (qsizetype i = 1; i < n; ++i) {
        // Adding n keeps the index from going negative: with 3 buttons, Left from 0 gives -1 % 3 =
        // -1, then 2.
        QRadioButton* next = group[((at + step * i) % n + n) % n];
        if (next->isEnabled() && next->isVisible()) {
            next->setFocus(Qt::OtherFocusReason);
            next->click();
            break;
        }
    }
    // The arrow is consumed even when no other button can take the selection, so Qt does not move
    // the focus itself.
    return true;
}

// Makes the selected button of radio's group its only tab stop.
void KeepSelectedAsTabStop(QRadioButton* radio)
{
    for (QRadioButton* member : GroupInTabOrder(radio))
        SetTabStop(member, member->isChecked());
}

} // namespace

bool FormKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (auto* button = qobject_cast<QPushButton*>(watched); button && InForm(button))
            return PressFocusedButton(button, static_cast<QKeyEvent*>(event));
        if (auto* radio = qobject_cast<QRadioButton*>(watched); radio && InForm(radio))
            return MoveWithinGroup(radio, static_cast<QKeyEvent*>(event));
        break;
    case QEvent::Show:
        if (auto* radio = qobject_cast<QRadioButton*>(watched); radio && InForm(radio)) {
            // A radio button can be shown many times; the unique connection keeps it to one
            // RadioToggled call per toggle.
            connect(radio, &QAbstractButton::toggled, this, &FormKeyboard::RadioToggled, Qt::UniqueConnection);
            KeepSelectedAsTabStop(radio);
        }
        break;
    case QEvent::FocusOut:
        // Qt makes a focused button its group's tab stop, selected or not; put it back.
        if (auto* radio = qobject_cast<QRadioButton*>(watched); radio && InForm(radio))
            KeepSelectedAsTabStop(radio);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FormKeyboard::RadioToggled()
{
    if (auto* radio = qobject_cast<QRadioButton*>(sender()))
        KeepSelectedAsTabStop(radio);
}

} // namespace forms
