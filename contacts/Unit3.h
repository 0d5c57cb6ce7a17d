#pragma once
// The entry dialog: appends contacts, one after another, through the main window's query.

#include "platform/forms/Form.h"
#include "ui_Unit3.h"

class TForm3 : public TForm, public Ui::TForm3 {
    Q_OBJECT
public:
    TForm3();
    void Button1Click(QObject* Sender);
};

extern TForm3* Form3;
