/*
 * Filters the text of edit boxes through a validator that removes surrogates without a partner,
 * and installs it on boxes that have none.
 */
#include "platform/forms/EditBox.h"

#include <QLineEdit>

QValidator::State TWholeCharacters::validate(QString& input, int& pos) const
{
    QString whole;
    whole.reserve(input.size());
    const int cursor = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        if (c.isHighSurrogate() && i + 1 < input.size() && input[i + 1].isLowSurrogate()) {
            whole += c;
            whole += input[++i];
        } else if (!c.isSurrogate()) {
            whole += c;
        } else if (i < cursor) {
            // Counted against the original cursor: "a", a lone half and "b" with the cursor at 2
            // give "ab" and 1.
            --pos;
        }
    }
    input = whole;
    return Acceptable;
}

namespace forms {

void KeepWholeCharacters(QWidget* root)
{
    for (QLineEdit* box : root->findChildren<QLineEdit*>())
        if (!box->validator())
            box->setValidator(new TWholeCharacters(box));
}

} // namespace forms
