#pragma once
// The keyboard of the original platform, for every control in a form:
// - Enter (Return or keypad Enter) presses the focused push button, as Space does; with
//   the focus elsewhere (an edit box) it does nothing, since no form has a default button;
// - of each radio group only the selected button is a tab stop, so Tab enters a group
//   at its selected button;
// - the arrow keys move the selection to the next (Right, Down) or previous (Left, Up)
//   button of the group in tab order, round from the last to the first.

#include <QObject>

namespace forms {

// The application's event filter that gives every form this keyboard.
class FormKeyboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void RadioToggled();
};

} // namespace forms
