#pragma once
// The form base class shared by the main window and the modal windows.
//
// A form has a single fixed border, is centred on the screen when shown, and uses
// "MS Sans Serif" 8 pt (11 px). Its client area is the central widget, laid out in
// pixels by the form definition. While a form is shown modally, Close() only records
// the request; the modal loop carries it out, consulting the close query, once the
// running handler has returned.

#include "platform/forms/Dialogs.h"

#include <QMainWindow>
#include <functional>

class QEventLoop;

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

class TForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // Window settings, applied after the form definition has been loaded.
    void SetClientSize(int width, int height);
    void SetBorderIcons(unsigned icons);
    void SetColor(const QColor& color);
    static QFont DefaultFont();

    int ShowModal();
    void Close();
    bool IsShownModally() const { return modalLoop_ != nullptr; }
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result);

    // Events bound by the derived form.
    std::function<void(bool& canClose)> OnCloseQuery;
    std::function<void()> OnActivate;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool CloseQuery();
    void CarryOutModalClose();
    void CentreOnScreen();

    QEventLoop* modalLoop_ = nullptr;
    int modalResult_ = mrNone;
    bool modalCheckPending_ = false;
};
