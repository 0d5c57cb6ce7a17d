#pragma once
// Answers modal windows and message boxes from a timer, as a person would click.

#include <QString>
#include <functional>

class QWidget;

namespace modal {

// Calls action on the first modal widget that appears after this call and that
// match() accepts (any new one when match is empty); gives up after timeoutMs.
void WhenModal(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> match = {},
               int timeoutMs = 5000);

// Clicks the button captioned buttonText ("OK", "&Yes", ...) on the next message box;
// its text goes to *seenText and its icon to *seenIcon (QMessageBox::Icon) when given.
void AnswerMessageBox(const QString& buttonText, QString* seenText = nullptr, int* seenIcon = nullptr,
                      int timeoutMs = 5000);

// Number of message boxes answered through AnswerMessageBox so far.
int AnsweredCount();

} // namespace modal
