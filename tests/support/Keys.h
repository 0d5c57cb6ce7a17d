#pragma once
// Typing as a user would, accented letters included (QTest::keyClicks takes ASCII only).

#include <QString>

class QWidget;

namespace keys {

void Type(QWidget* widget, const QString& text);

} // namespace keys
