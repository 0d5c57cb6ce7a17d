#pragma once
// Edit boxes that never hold half a character. A box's length limit counts UTF-16 units,
// so a character beyond 16 bits (an emoji) typed, pasted or set at the limit would keep
// only its first half, which has no form in the file and would be stored as U+FFFD.

#include <QValidator>

class QWidget;

class TWholeCharacters : public QValidator {
public:
    using QValidator::QValidator;
    // Drops every unpaired surrogate; the text is then always acceptable.
    State validate(QString& input, int& pos) const override;
};

namespace forms {

// Gives every edit box under root that has no validator of its own a TWholeCharacters.
void KeepWholeCharacters(QWidget* root);

} // namespace forms
