#include "info/Unit6.h"

#include "platform/forms/Guard.h"

#include <QTimer>

TForm6* Form6 = nullptr;

TForm6::TForm6()
{
    setupUi(this);
    SetBorderIcons(0);
    SetClientSize(153, 201);
    SetColor(Qt::white);
    Label1->adjustSize();
    Label1->move((centralWidget()->width() - Label1->width()) / 2, Label1->y());

    // The timer counts from the window's creation, before FormCreate and before showing.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    forms::Bind(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Timer1->start();

    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(this, canClose); };
    FormCreate(this);
}

TForm6::~TForm6()
{
    if (Form6 == this)
        Form6 = nullptr;
}

void TForm6::FormCreate(QObject*)
{
    CloseAllowed = false;
}

void TForm6::FormCloseQuery(QObject*, bool& CanClose)
{
    CanClose = CloseAllowed;
}

void TForm6::Timer1Timer(QObject*)
{
    // While modal the request is only recorded; it is carried out after this returns,
    // by which time the close is allowed.
    Close();
    CloseAllowed = true;
}
