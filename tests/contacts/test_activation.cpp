// The splash on the main window's first activation, and only then.

#include "contacts/Unit1.h"
#include "info/Unit2.h"
#include "info/Unit6.h"
#include "platform/forms/Application.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QAction>
#include <QTest>
#include <QTimer>

// Shows the main window for the first time, samples the splash while it is up, then opens and
// closes the about box to prove that a later activation brings no second splash.
class ActivationTest : public QObject {
    Q_OBJECT
private slots:
    void splashShowsOnceOnFirstActivation();
};

void ActivationTest::splashShowsOnceOnFirstActivation()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    Application->CreateForm(Form1);
    QVERIFY(!StartupDone);
    QVERIFY(!Form6);

    bool splashUpWhileFlagClear = false;
    // Fires from the event loop that the wait below keeps running. It only records what it sees,
    // because a QVERIFY in here would leave just the lambda.
    QTimer::singleShot(400, [&] {
        splashUpWhileFlagClear = Form6 && Form6->isVisible() && QApplication::activeModalWidget() == Form6
            && !StartupDone;
    });
    QElapsedTimer clock;
    clock.start();
    Form1->show();
    Form1->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(StartupDone, 20000);
    QVERIFY(splashUpWhileFlagClear);
    // The clock started before show, so this is a lower bound on how long startup takes with the
    // splash.
    QVERIFY(clock.elapsed() >= 800);
    TForm6* splash = Form6;
    QVERIFY(!splash->isVisible());

    // Later activations (here: back from the about box) show no splash.
    modal::WhenModal([](QWidget* w) { w->close(); }, [](QWidget* w) { return qobject_cast<TForm2*>(w); });
    Form1->Vyrobil1->trigger();
    QTest::qWait(200);
    Form1->activateWindow();
    QTest::qWait(200);
    // The same pointer as before shows that no new splash was created.
    QCOMPARE(Form6, splash);
    QVERIFY(!splash->isVisible());
    QVERIFY(StartupDone);
    delete Form1;
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ActivationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_activation.moc"
