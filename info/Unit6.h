#pragma once
// The splash window: the maker's name over a picture, closing itself on its timer's first tick.

#include "platform/forms/Form.h"
#include "ui_Unit6.h"

class QTimer;

class TForm6 : public TForm, public Ui::TForm6 {
    Q_OBJECT
public:
    TForm6();
    ~TForm6() override;

    QTimer* Timer1 = nullptr;

    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void Timer1Timer(QObject* Sender);

private:
    bool CloseAllowed = false;
};

extern TForm6* Form6;
