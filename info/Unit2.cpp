/*
 * Shows an about box whose link changes colour under the pointer and opens a web page. The
 * constructor installs the window as event filter on Label6 and the central widget, and
 * eventFilter turns their mouse events into calls of the handlers below. Over the link the text
 * turns blue, over the bare surface black again.
 */
#include "info/Unit2.h"

#include "platform/forms/Guard.h"
#include "platform/system/System.h"

#include <QMouseEvent>

TForm2* Form2 = nullptr;

namespace {

void CentreHorizontally(QLabel* label, int clientWidth)
{
    // Sizing comes first because centring needs the final width: a label 100 wide in 192 is moved
    // to x = 46.
    label->adjustSize();
    label->move((clientWidth - label->width()) / 2, label->y());
}

} // namespace

TForm2::TForm2()
{
    setupUi(this);
    SetBorderIcons(0);
    SetClientSize(192, 243);
    SetColor(Qt::white);
    CentreHorizontally(Label4, 192);
    CentreHorizontally(Label6, 192);
    Button1->setFocus();

    // Pointer moves reach the link and the bare surface through this filter.
    Label6->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    forms::Bind(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

TForm2::~TForm2()
{
    if (Form2 == this)
        Form2 = nullptr;
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only these two types pass, and Qt delivers both as QMouseEvent, which the cast below relies
    // on.
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return TForm::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();

    if (watched == Label6) {
        // A release counts as a click only for the left button and inside the label; dragging off
        // the link before letting go opens nothing.
        if (type == QEvent::MouseMove)
            forms::Guard([&] { Label6MouseMove(Label6, mouse->modifiers(), pos.x(), pos.y()); });
        else if (mouse->button() == Qt::LeftButton && Label6->rect().contains(pos))
            forms::Guard([&] { Label6Click(Label6); });
        return true;
    }
    // A move that a label, the icon or the button let through is not over the bare surface.
    if (watched == centralWidget() && type == QEvent::MouseMove && !centralWidget()->childAt(pos))
        forms::Guard([&] { FormMouseMove(this, mouse->modifiers(), pos.x(), pos.y()); });
    return TForm::eventFilter(watched, event);
}

void TForm2::Button1Click(QObject*)
{
    MessageBeep(0);
    Close();
}

void TForm2::Label6Click(QObject*)
{
    WinExec(QStringLiteral("c:\\program files\\internet explorer\\iexplore.exe ") + MakerPage, SW_SHOW);
}

// The blue stays until a pointer move over the bare surface reaches FormMouseMove.
void TForm2::Label6MouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    QPalette p = Label6->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label6->setPalette(p);
}

void TForm2::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    QPalette p = Label6->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 0));
    Label6->setPalette(p);
}
