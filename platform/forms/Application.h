#pragma once
// The application object: owns every form and report, runs the message loop, and shows
// the default exception message for errors that no handler caught.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TForm;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Creates an object owned by the application; ref points to it from now on.
    // The first form so created becomes the main form.
    template <class T>
    void CreateForm(T*& ref)
    {
        T* object = new T();
        ref = object;
        Own(object);
    }
    void Own(QObject* object);

    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until it closes.
    void Run();

    // True once the main form has closed: nested loops (previews) must return.
    bool Terminated() const { return terminated_; }
    void Terminate();

    // The default exception message: the error's own text, an error icon, OK.
    void ShowException(const QString& message);
    void ShowException(const std::exception& error);

    // Start-up: runs body; a failure is shown in an error box and gives exit status 1.
    int Execute(const std::function<void()>& body);

    bool notify(QObject* receiver, QEvent* event) override;

    // The fonts the forms name, mapped to what this system has.
    static void InstallFontSubstitutes();

private:
    std::vector<QObject*> owned_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;
