// The program block: the application object, the main window, the report, the loop.

#include "app/Version.h"
#include "contacts/Unit1.h"
#include "contacts/Unit4.h"
#include "platform/forms/Application.h"

#include <QIcon>

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    SetVersionInfo(application);
    application.setWindowIcon(QIcon(QStringLiteral(":/korvel.png")));
    return application.Execute([] {
        Application->CreateForm(Form1);
        Application->CreateForm(QuickReport4);
        Application->Run();
    });
}
