// Input that arrives while a command's modal box is open: a second click, clicks from a
// timer, the program's own close. The command writes exactly once (or, when
// the program ends under the box, not at all) and nothing crashes.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/Modal.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString Confirm = QStringLiteral("Opravdu chcete smazat tento záznam?");
const QString NoName = QStringLiteral("Nezadaly jste žádné jméno ani příjmení !");

// A click through the window system, as a user's would arrive; a modal box blocks it.
void UserClick(QWidget* widget)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(top, widget->rect().center()));
}

// Shown, so that clicks reach it through the window system as a user's would.
struct Window : MainWindowFixture {
    Window()
    {
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }
};

std::vector<fixture::Row> Without(int row)
{
    auto rows = fixture::SampleContacts();
    rows.erase(rows.begin() + row);
    return rows;
}

} // namespace

class ReentryTest : public QObject {
    Q_OBJECT
private slots:
    void userClicksReachTheWindow();
    void duringTheDeleteQuestion_data();
    void duringTheDeleteQuestion();
    void entryDialogAddClickedTwice();
    void programClosedUnderTheQuestion(); // last: the program has ended afterwards
};

// The control for the cases below: without a box, the same clicks work.
void ReentryTest::userClicksReachTheWindow()
{
    Window w;
    UserClick(Form1->Button7);
    QCOMPARE(w.Query().State(), TDataSetState::dsEdit);
    w.Query().Cancel();
}

void ReentryTest::duringTheDeleteQuestion_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("second click on the delete button") << "second click";
    QTest::newRow("Yes double-clicked") << "double yes";
    QTest::newRow("a timer clicking the window") << "timer";
}

void ReentryTest::duringTheDeleteQuestion()
{
    QFETCH(QString, what);
    Window w;
    w.Query().MoveTo(2);
    int questions = 0;
    QTimer clicker;
    clicker.setInterval(15);
    QObject::connect(&clicker, &QTimer::timeout, [] {
        UserClick(Form1->Button5);
        UserClick(Form1->Button7);
        UserClick(Form1->Button6);
    });

    std::function<void(QWidget*)> answer = [&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ++questions;
        QCOMPARE(box->text(), Confirm);
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (what == "second click") {
            UserClick(Form1->Button5);
        } else if (what == "timer") {
            clicker.start();
            QTest::qWait(200);
            clicker.stop();
        }
        if (what == "double yes") {
            // Two clicks through the window system; the second falls on whatever lies under
            // the pointer once the box has gone.
            const QPoint global = yes->mapToGlobal(yes->rect().center());
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, Qt::NoModifier, box->windowHandle()->mapFromGlobal(global));
            QVERIFY(!box->isVisible());
            QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, Qt::NoModifier, Form1->windowHandle()->mapFromGlobal(global));
        } else {
            yes->click();
        }
        // Anything that got through would show a second question.
        modal::WhenModal([&](QWidget* again) { ++questions; qobject_cast<QMessageBox*>(again)->button(QMessageBox::No)->click(); },
                         [](QWidget* x) { return qobject_cast<QMessageBox*>(x) != nullptr; }, 300);
    };
    modal::WhenModal(answer, [](QWidget* x) { return qobject_cast<QMessageBox*>(x) != nullptr; });
    Form1->Button5->click();
    QTest::qWait(400);

    QCOMPARE(questions, 1);
    QCOMPARE(w.FileRows(), Without(2)); // exactly one row went, the one asked about
    QCOMPARE(w.Query().RecordCount(), 5);
    QCOMPARE(w.Query().State(), TDataSetState::dsBrowse);
    QCOMPARE(faults::Integrity(w.dir.DbPath()), QStringLiteral("ok"));
    QVERIFY(!Application->Terminated());
}

// A double click on the add button: the first click adds and empties the boxes, the second
// finds no name and says so; one row is written.
void ReentryTest::entryDialogAddClickedTwice()
{
    Window w;
    Application->CreateForm(Form3);
    Form3->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form3));
    Form3->Edit2->setText(QStringLiteral("Jednou"));
    QString told;
    modal::AnswerMessageBox("OK", &told);
    QWidget* top = Form3;
    const QPoint at = Form3->Button1->mapTo(top, Form3->Button1->rect().center());
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(200);
    QCOMPARE(told, NoName);
    const auto rows = w.FileRows();
    QCOMPARE(rows.size(), fixture::SampleContacts().size() + 1);
    QCOMPARE(rows.back()[0], QStringLiteral("Jednou"));
    Form3->hide();
}

// "Zavřít" carried out while the delete question is open (from a timer: the menu itself is
// blocked): the program ends, the unanswered question deletes nothing, nothing crashes.
void ReentryTest::programClosedUnderTheQuestion()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    int questions = 0;
    QTimer::singleShot(100, [] { Form1->Button5->click(); });
    modal::WhenModal([&](QWidget*) {
        ++questions;
        Form1->Zavt1->trigger();
    }, [](QWidget* x) { return qobject_cast<QMessageBox*>(x) != nullptr; });
    const int status = Application->Execute([] {
        Application->CreateForm(Form1);
        StartupDone = true;
        Application->Run();
    });
    QCOMPARE(status, 0);
    QCOMPARE(questions, 1);
    QVERIFY(Application->Terminated());
    QCOMPARE(fixture::Select(dir.DbPath()), fixture::SampleContacts());
    QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));
    delete Form1;
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ReentryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_reentry.moc"
