#include "info/Unit5.h"

#include "platform/forms/Guard.h"

#include <QLabel>

TForm5* Form5 = nullptr;

TForm5::TForm5()
{
    setupUi(this);
    SetBorderIcons(biSystemMenu);
    SetClientSize(336, 311);
    SetColor(palette().color(QPalette::Button));
    // Each line sizes itself to its text, from its left edge. The stand-in for the old
    // window face runs a few pixels wider; a line that would pass the right edge is set a
    // hair tighter so that it still shows whole.
    const int clientWidth = centralWidget()->width();
    for (QLabel* label : centralWidget()->findChildren<QLabel*>()) {
        const int excess = label->sizeHint().width() - (clientWidth - label->x());
        if (excess > 0) {
            QFont tighter = label->font();
            tighter.setLetterSpacing(QFont::AbsoluteSpacing, -qreal(excess + 1) / label->text().size());
            label->setFont(tighter);
        }
        label->adjustSize();
    }
    Button1->setFocus();

    forms::Bind(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

TForm5::~TForm5()
{
    if (Form5 == this)
        Form5 = nullptr;
}

void TForm5::Button1Click(QObject*)
{
    Close();
}
