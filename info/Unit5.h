#pragma once
// The tips window: fourteen lines of advice on using the main window.

#include "platform/forms/Form.h"
#include "ui_Unit5.h"

class TForm5 : public TForm, public Ui::TForm5 {
    Q_OBJECT
public:
    TForm5();
    ~TForm5() override;

    void Button1Click(QObject* Sender);
};

extern TForm5* Form5;
