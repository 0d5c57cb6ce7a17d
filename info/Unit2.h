#pragma once
// The about box: title, version, icon, the link to the maker's web page and "OK".

#include "platform/forms/Form.h"
#include "ui_Unit2.h"

class TForm2 : public TForm, public Ui::TForm2 {
    Q_OBJECT
public:
    TForm2();
    ~TForm2() override;

    void Button1Click(QObject* Sender);
    void Label6Click(QObject* Sender);
    void Label6MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm2* Form2;

// The maker's web page, which the link shows without its scheme.
inline const QString MakerPage = QStringLiteral("http://www.quendel.example");
