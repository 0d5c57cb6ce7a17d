#include "platform/forms/Application.h"

#include "platform/forms/Form.h"
#include "platform/forms/Guard.h"
#include "platform/forms/Keyboard.h"

#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <algorithm>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    Application = this;
    InstallFontSubstitutes();
    // The classic look the forms were laid out for: captions sit in group box frames.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows")))
        setStyle(classic);
    // The program ends when its main form closes, not when its last window does.
    setQuitOnLastWindowClosed(false);
    installEventFilter(new forms::FormKeyboard(this));
}

TApplication::~TApplication()
{
    // Newest first, so that a form never outlives what it was created after.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        delete *it;
    owned_.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Own(QObject* object)
{
    owned_.push_back(object);
    QObject::connect(object, &QObject::destroyed, this, [this, object] {
        owned_.erase(std::remove(owned_.begin(), owned_.end(), object), owned_.end());
        if (mainForm_ == object)
            mainForm_ = nullptr;
    });
    if (!mainForm_)
        if (auto* form = qobject_cast<TForm*>(object))
            mainForm_ = form;
}

void TApplication::Run()
{
    if (!mainForm_ || terminated_)
        return;
    mainForm_->show();
    mainForm_->activateWindow();
    exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    // exit() leaves every running event loop, nested ones (previews, modal forms) included.
    exit(0);
}

void TApplication::ShowException(const QString& message)
{
    // On the heap, for the reason MessageDlg gives.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, applicationName(), message, QMessageBox::Ok,
                                                activeWindow());
    box->exec();
    delete box;
}

void TApplication::ShowException(const std::exception& error)
{
    ShowException(QString::fromUtf8(error.what()));
}

int TApplication::Execute(const std::function<void()>& body)
{
    try {
        body();
        return 0;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    return 1;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Last net only: handlers are connected through forms::Bind, which guards them.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    return false;
}

void TApplication::InstallFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
}

namespace forms {

void Guard(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    } catch (...) {
        if (Application)
            Application->ShowException(QStringLiteral("Unknown error"));
    }
}

} // namespace forms
