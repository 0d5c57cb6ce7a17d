/*
 * Sends text and single keys to widgets as QTest key events: Type aims at the widget it is given,
 * Press and FocusName go by the focus at the moment of the call.
 */
#include "tests/support/Keys.h"

#include <QApplication>
#include <QTest>

namespace keys {

void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // An é (0xE9) lies outside this range, so it goes as Key_unknown with the letter as the
        // event's text.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Backtab)
        modifiers |= Qt::ShiftModifier;
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(target, key, modifiers);
}

QString FocusName()
{
    const QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("<none>");
}

} // namespace keys
