/*
 * Adds one contact from nine text boxes and two sets of radio buttons. The constructor sets up the
 * window and ties the button to Button1Click, which checks the name, has the main window rebuild
 * its selection, appends the record and empties the boxes. The record goes through the main
 * window's own Query1, so Form1 must exist before the button is pressed.
 */
#include "contacts/Unit3.h"

#include "contacts/Unit1.h"
#include "platform/data/Query.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/EditBox.h"
#include "platform/forms/Guard.h"

#include <QPalette>

TForm3* Form3 = nullptr;

TForm3::TForm3()
{
    setupUi(this);
    SetBorderIcons(biSystemMenu);
    SetClientSize(665, 232);
    SetColor(palette().color(QPalette::Button));

    // Labels size themselves to their text from their top-left corner.
    for (QLabel* label : centralWidget()->findChildren<QLabel*>())
        label->adjustSize();
    QFont bold = Label7->font();
    bold.setBold(true);
    Label7->setFont(bold);
    // The loop above measured this label in its regular face; bold text can differ in width, so it
    // is measured again.
    Label7->adjustSize();
    for (QLabel* note : {Label11, Label12, Label13}) {
        QPalette p = note->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        note->setPalette(p);
    }

    // The limits count UTF-16 units: a character cut in two at a limit is dropped whole.
    forms::KeepWholeCharacters(centralWidget());

    forms::Bind(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

void TForm3::Button1Click(QObject*)
{
    // A name box is filled unless it is empty or exactly one blank; nothing is trimmed.
    const auto filled = [](const QString& text) { return !text.isEmpty() && text != QLatin1String(" "); };
    // One filled name is enough. With one blank in Edit1 and nothing in Edit2 the entry is refused
    // and the boxes keep their text; two blanks in either box would pass.
    if (!filled(Edit1->text()) && !filled(Edit2->text())) {
        MessageDlg(QStringLiteral("Nezadaly jste žádné jméno ani příjmení !"), mtError, mbOK);
        return;
    }

    // Outside the error handler: a failed reopen reaches the default exception message.
    Form1->Reselect(WhereClause(), QString(), QString());
    // An exception from Reselect leaves the handler before this point, so nothing is appended and
    // the boxes keep what was typed.
    TQuery& query = *Form1->Query1;

    try {
        query.Append();
        query.FieldByName(QStringLiteral("jméno"))->SetAsString(Edit1->text());
        query.FieldByName(QStringLiteral("příjmení"))->SetAsString(Edit2->text());
        query.FieldByName(QStringLiteral("mobilní_číslo"))->SetAsString(Edit3->text());
        query.FieldByName(QStringLiteral("poznámka"))->SetAsString(Edit4->text());
        query.FieldByName(QStringLiteral("pevná_linka"))->SetAsString(Edit5->text());
        query.FieldByName(QStringLiteral("fax"))->SetAsString(Edit6->text());
        query.FieldByName(QStringLiteral("email1"))->SetAsString(Edit7->text());
        query.FieldByName(QStringLiteral("email2"))->SetAsString(Edit8->text());
        query.FieldByName(QStringLiteral("url"))->SetAsString(Edit9->text());
        // With none of these three buttons checked the operator field is not assigned at all; the
        // group field below works the same way.
        if (RadioButton1->isChecked())
            query.FieldByName(QStringLiteral("operátor"))->SetAsString(QStringLiteral("Eurotel"));
        else if (RadioButton2->isChecked())
            query.FieldByName(QStringLiteral("operátor"))->SetAsString(QStringLiteral("Oskar"));
        else if (RadioButton3->isChecked())
            query.FieldByName(QStringLiteral("operátor"))->SetAsString(QStringLiteral("T-Mobile"));
        if (RadioButton5->isChecked())
            query.FieldByName(QStringLiteral("skupina"))->SetAsString(QStringLiteral("Rodina"));
        else if (RadioButton6->isChecked())
            query.FieldByName(QStringLiteral("skupina"))->SetAsString(QStringLiteral("Přátelé"));
        else if (RadioButton7->isChecked())
            query.FieldByName(QStringLiteral("skupina"))->SetAsString(QStringLiteral("Firmy"));
        else if (RadioButton8->isChecked())
            query.FieldByName(QStringLiteral("skupina"))->SetAsString(QStringLiteral("Jiné"));
        query.Post();
    } catch (...) {
        MessageDlg(QStringLiteral("Došlo k chybě při vkládání záznamu!"), mtError, mbOK);
    }

    // Only the text boxes are emptied; the radio buttons keep their choice for the next contact.
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9})
        box->setText(QString());
}
