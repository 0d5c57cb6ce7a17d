/*
 * Shows forms modally and decides when they may close. ShowModal blocks in a nested event loop
 * whose address, kept in modalLoop_, tells the other methods that the form is modal. A result set
 * meanwhile queues one check, which asks CloseQuery and then ends the loop or clears the result. A
 * close event from the window asks the same query at once, and outside a modal run closing the
 * main form terminates the application.
 */
#include "platform/forms/Form.h"

#include "platform/forms/Application.h"
#include "platform/forms/Guard.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

TForm::TForm(QWidget* parent)
    : QMainWindow(parent)
{
    setFont(DefaultFont());
    SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
}

TForm::~TForm()
{
    if (modalLoop_)
        modalLoop_->exit();
}

QFont TForm::DefaultFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

void TForm::SetClientSize(int width, int height)
{
    if (QWidget* client = centralWidget())
        client->setFixedSize(width, height);
    // The menu's height is added so that the client area keeps the size asked for: 300 with a 20
    // pixel menu makes the window 320.
    const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    // A single fixed border: the user cannot resize the window.
    setFixedSize(width, height + menuHeight);
}

void TForm::SetBorderIcons(unsigned icons)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::MSWindowsFixedSizeDialogHint;
    if (icons & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons & biMinimize)
        flags |= Qt::WindowMinimizeButtonHint;
    if (icons & biMaximize)
        flags |= Qt::WindowMaximizeButtonHint;
    // setWindowFlags hides a window that is already visible, so this belongs before show().
    setWindowFlags(flags);
}

void TForm::SetColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

int TForm::ShowModal()
{
    if (modalLoop_ || isVisible())
        throw std::runtime_error("Cannot make a visible window modal");
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();

    QEventLoop loop;
    modalLoop_ = &loop;
    if (!(Application && Application->Terminated()))
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;

    hide();
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::Close()
{
    if (modalLoop_) {
        // Only recorded: the modal loop carries it out after the running handler returns.
        SetModalResult(mrCancel);
        return;
    }
    close();
}

void TForm::SetModalResult(int result)
{
    modalResult_ = result;
    // The result is stored even while a check is pending, so the last one wins: mrOk then mrCancel
    // in one handler queues one check and ends with mrCancel. Setting mrNone withdraws the
    // request, as the check then finds nothing to do.
    if (!modalLoop_ || result == mrNone || modalCheckPending_)
        return;
    modalCheckPending_ = true;
    QMetaObject::invokeMethod(this, [this] { CarryOutModalClose(); }, Qt::QueuedConnection);
}

void TForm::CarryOutModalClose()
{
    modalCheckPending_ = false;
    if (!modalLoop_ || modalResult_ == mrNone)
        return;
    if (CloseQuery())
        modalLoop_->exit();
    else
        modalResult_ = mrNone;
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        forms::Guard([&] { OnCloseQuery(canClose); });
    return canClose;
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (modalLoop_) {
        // A result already recorded survives; closing the window without one counts as mrCancel.
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        modalLoop_->exit();
        return;
    }
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate)
        forms::Guard(OnActivate);
}

void TForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, as on restoring a minimised window; the
    // form then stays where the user put it.
    if (!event->spontaneous())
        CentreOnScreen();
}

void TForm::CentreOnScreen()
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QSize frame = frameGeometry().size();
    // Half the spare room, divided as integers toward zero, as the old platform did.
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}
