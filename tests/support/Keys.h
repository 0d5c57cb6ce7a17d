#pragma once
// Typing as a user would, accented letters included (QTest::keyClicks takes ASCII only),
// and keys pressed wherever the keyboard's input goes.

#include <QString>
#include <Qt>

class QWidget;

namespace keys {

void Type(QWidget* widget, const QString& text);

// Presses and releases key on the focused control, or on the active window when no
// control has the focus. Shift+Tab is sent as Backtab with Shift, as a keyboard sends it.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The object name of the focused control; "<none>" when no control has the focus.
QString FocusName();

} // namespace keys
