#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

int MessageDlg(const QString& message, TMsgDlgType type, unsigned buttons, int /*helpContext*/)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    switch (type) {
    case mtWarning: icon = QMessageBox::Warning; caption = QStringLiteral("Warning"); break;
    case mtError: icon = QMessageBox::Critical; caption = QStringLiteral("Error"); break;
    case mtInformation: icon = QMessageBox::Information; caption = QStringLiteral("Information"); break;
    case mtConfirmation: icon = QMessageBox::Question; caption = QStringLiteral("Confirm"); break;
    case mtCustom: caption = QApplication::applicationName(); break;
    }
    QMessageBox::StandardButtons standard;
    if (buttons & mbYes) standard |= QMessageBox::Yes;
    if (buttons & mbNo) standard |= QMessageBox::No;
    if (buttons & mbOK) standard |= QMessageBox::Ok;
    if (buttons & mbCancel) standard |= QMessageBox::Cancel;
    if (!standard)
        standard = QMessageBox::Ok;

    // On the heap: the window it belongs to may be deleted while the box is open, and a
    // child on the stack would then be freed twice.
    // A window just closed can still count as active until the activation moves on; a box
    // given to it would go down with it, unseen, when it is deleted.
    QWidget* owner = QApplication::activeWindow();
    if (owner && !owner->isVisible())
        owner = nullptr;
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, message, standard, owner);
    const int answer = box->exec();
    const bool answered = !box.isNull();
    delete box;
    if (!answered)
        return mrCancel;
    switch (answer) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Ok: return mrOk;
    default: return mrCancel;
    }
}
