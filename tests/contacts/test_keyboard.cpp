// The keyboard in the program's windows, worked as a user of the old program would:
// the tab order of every window, Enter on the focused button, radio groups by Tab and arrows.

#include "tests/support/MainWindowFixture.h"
#include "info/Unit2.h"
#include "info/Unit5.h"
#include "info/Unit6.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

// Opens the named window as its menu command makes it, shown and active but not modal:
// the keys go where they would in the modal window.
TForm* Open(const QString& window)
{
    // Any name not listed below, such as "main", means the main window, which the caller's
    // MainWindowFixture must have made already.
    TForm* form = Form1;
    if (window == "entry") {
        Application->CreateForm(Form3);
        form = Form3;
    } else if (window == "about") {
        Application->CreateForm(Form2);
        form = Form2;
    } else if (window == "tips") {
        Application->CreateForm(Form5);
        form = Form5;
    } else if (window == "splash") {
        Application->CreateForm(Form6);
        // Stopped so that the timer cannot act on the window while a test is pressing keys in it.
        Form6->Timer1->stop();
        form = Form6;
    }
    form->show();
    form->activateWindow();
    // Keys reach a widget through the focus of the active window, so a window that does not become
    // active in time is reported as null; callers check that before the first key.
    return QTest::qWaitForWindowActive(form) ? form : nullptr;
}

// The keys go to whatever has the focus, so a count passed here is a number of stops in the tab
// order. Changing that order means changing the counts in the tests below.
void Tab(int times = 1)
{
    for (int i = 0; i < times; ++i)
        keys::Press(Qt::Key_Tab);
}

} // namespace

// The tests address keys to the focused control, not to a named one, and read back where the focus
// went. A control that drops out of the tab order therefore shows up as a wrong name.
class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void tabOrderOfEveryWindow_data();
    void tabOrderOfEveryWindow();
    void zobrazAfterTabSearchesOnEnter_data();
    void zobrazAfterTabSearchesOnEnter();
    void entryDialogByKeyboardAlone_data();
    void entryDialogByKeyboardAlone();
    void enterInAnEntryBoxAddsNothing();
};

// Each row lists the expected names in full, the starting one included. In a radio group the
// selected button is the one stop, so the names depend on the selection.
void KeyboardTest::tabOrderOfEveryWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("select");   // a radio button clicked first, if any
    QTest::addColumn<QString>("start");    // the control focused first; empty: the window's own first focus
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("focus"); // at the start, then after each key

    const int tab = Qt::Key_Tab;
    const int back = Qt::Key_Backtab;
    // The grid keeps Tab to itself, moving from cell to cell.
    QTest::newRow("main window from the start") << "main" << "" << "" << tab
        << QStringList{"RadioButton1", "Edit1", "Button1", "Button7", "DBGrid1", "DBGrid1"};
    // Backwards, the grid can be entered from Button2, although Tab does not lead out of it; the
    // rows that go round therefore start at Button6.
    QTest::newRow("main window back from the last button") << "main" << "" << "Button6" << back
        << QStringList{"Button6", "Button5", "Button4", "Button3", "Button2", "DBGrid1"};
    QTest::newRow("main window round from the last button") << "main" << "" << "Button6" << tab
        << QStringList{"Button6", "RadioButton1", "Edit1"};
    // The stop of the search field group moves with its selection: RadioButton4 comes after
    // Button1, while RadioButton1 and RadioButton3 come before Edit1.
    QTest::newRow("main window, search field E-mail") << "main" << "RadioButton4" << "Edit1" << tab
        << QStringList{"Edit1", "Button1", "RadioButton4", "Button7"};
    QTest::newRow("main window, search field Telefoní číslo, back") << "main" << "RadioButton3" << "Button7" << back
        << QStringList{"Button7", "Button1", "Edit1", "RadioButton3", "Button6"};

    // Edit4, the note, comes after Edit9 and just before the button, not between Edit3 and Edit5.
    // Twelve Tabs visit the twelve stops and end on Edit1 again.
    QTest::newRow("entry dialog from the start") << "entry" << "" << "" << tab
        << QStringList{"Edit1", "Edit2", "Edit3", "RadioButton3", "Edit5", "Edit6", "RadioButton8",
                       "Edit7", "Edit8", "Edit9", "Edit4", "Button1", "Edit1"};
    QTest::newRow("entry dialog back from the button") << "entry" << "" << "Button1" << back
        << QStringList{"Button1", "Edit4", "Edit9", "Edit8", "Edit7", "RadioButton8", "Edit6", "Edit5",
                       "RadioButton3", "Edit3", "Edit2", "Edit1", "Button1"};
    // RadioButton2 takes the place that RadioButton3 has by default; the stops after it stay the
    // same.
    QTest::newRow("entry dialog, Oskar selected") << "entry" << "RadioButton2" << "Edit3" << tab
        << QStringList{"Edit3", "RadioButton2", "Edit5", "Edit6", "RadioButton8"};
    QTest::newRow("entry dialog, Přátelé, back") << "entry" << "RadioButton6" << "Edit7" << back
        << QStringList{"Edit7", "RadioButton6", "Edit6", "Edit5", "RadioButton3"};

    // With a single control that takes the focus, Tab and Shift+Tab both come back to it.
    QTest::newRow("about box") << "about" << "" << "" << tab << QStringList{"Button1", "Button1"};
    QTest::newRow("about box back") << "about" << "" << "" << back << QStringList{"Button1", "Button1"};
    QTest::newRow("tips window") << "tips" << "" << "" << tab << QStringList{"Button1", "Button1"};
    QTest::newRow("tips window back") << "tips" << "" << "" << back << QStringList{"Button1", "Button1"};
    QTest::newRow("splash: nothing takes the focus") << "splash" << "" << "" << tab << QStringList{"<none>", "<none>"};
}

void KeyboardTest::tabOrderOfEveryWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, select);
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QStringList, focus);
    MainWindowFixture f;
    TForm* form = Open(window);
    QVERIFY(form);
    // Selected before the start control is focused, because the click can move the focus itself.
    if (!select.isEmpty())
        QTest::mouseClick(form->findChild<QRadioButton*>(select), Qt::LeftButton);
    if (!start.isEmpty())
        form->findChild<QWidget*>(start)->setFocus(Qt::OtherFocusReason);

    QStringList seen{keys::FocusName()};
    // One key fewer than there are names, as the first name is read before any key: thirteen names
    // take twelve presses.
    while (seen.size() < focus.size()) {
        keys::Press(Qt::Key(key));
        seen << keys::FocusName();
    }
    QCOMPARE(seen, focus);
    form->hide();
}

void KeyboardTest::zobrazAfterTabSearchesOnEnter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The keypad's Enter is a key of its own in Qt and comes with the keypad modifier, so it needs
    // its own row beside Return.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void KeyboardTest::zobrazAfterTabSearchesOnEnter()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    MainWindowFixture f;
    QVERIFY(Open("main"));
    // All six sample contacts are shown before the search; the same count after Return in the box
    // proves that no search ran.
    QCOMPARE(f.Query().RecordCount(), 6);
    Tab(); // from the search field to the search box
    QCOMPARE(keys::FocusName(), QString("Edit1"));
    keys::Type(Form1->Edit1, "Jan");
    // Enter in the search box is no search: the window has no default button.
    keys::Press(Qt::Key_Return);
    QCOMPARE(f.Query().RecordCount(), 6);
    Tab();
    QCOMPARE(keys::FocusName(), QString("Button1"));
    keys::Press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Column 1 is the first name. The typed text is wrapped in percent signs, so Jan finds Jana as
    // well.
    QCOMPARE(f.Column(1), (QStringList{"Jan", "Jana", "Jan"}));
    QCOMPARE(CurrentWhere.Pattern, QString("%Jan%"));
    Form1->hide();
}

// The keys start from the default choices, the last of each group: T-Mobile after Eurotel and
// Oskar, Jiné after Rodina, Přátelé and Firmy. Left and Up go back, Right and Down go on, and past
// the end comes the first.
void KeyboardTest::entryDialogByKeyboardAlone_data()
{
    QTest::addColumn<QList<int>>("operatorKeys"); // pressed in the group "Operátor:" after Tab
    QTest::addColumn<QList<int>>("groupKeys");    // pressed in the group "Skupina:" after Tab
    QTest::addColumn<int>("addKey");              // pressed on "Vlož záznamy do databáze" after Tab
    // QFETCH declares a variable with the column's name, and operator is a C++ keyword, hence the
    // underscore.
    QTest::addColumn<QString>("operator_");
    QTest::addColumn<QString>("group");
    const int space = Qt::Key_Space;
    // Space on a button that is already selected leaves it selected.
    QTest::newRow("Tab and Space keep the choices") << QList<int>{space} << QList<int>{space}
                                                    << int(Qt::Key_Return) << "T-Mobile" << "Jiné";
    QTest::newRow("Left and Up: the previous ones") << QList<int>{Qt::Key_Left} << QList<int>{Qt::Key_Up}
                                                    << int(Qt::Key_Enter) << "Oskar" << "Firmy";
    QTest::newRow("Right from the last: round to the first")
        << QList<int>{Qt::Key_Right} << QList<int>{Qt::Key_Right} << int(Qt::Key_Return) << "Eurotel" << "Rodina";
    // Two steps with one wrap: T-Mobile, Eurotel, Oskar. Backwards in the other group: Jiné,
    // Firmy, Přátelé.
    QTest::newRow("Down twice, Left twice") << QList<int>{Qt::Key_Down, Qt::Key_Down}
                                            << QList<int>{Qt::Key_Left, Qt::Key_Left} << int(Qt::Key_Space)
                                            << "Oskar" << "Přátelé";
}

void KeyboardTest::entryDialogByKeyboardAlone()
{
    QFETCH(QList<int>, operatorKeys);
    QFETCH(QList<int>, groupKeys);
    QFETCH(int, addKey);
    QFETCH(QString, operator_);
    QFETCH(QString, group);
    MainWindowFixture f;
    TForm* dialog = Open("entry");
    QVERIFY(dialog);
    QCOMPARE(keys::FocusName(), QString("Edit1"));
    Tab();
    keys::Type(Form3->Edit2, "Horák");
    // Past Edit3 to the selected operator. An arrow key moves the selection and the focus
    // together, so the next Tab leaves the group from the new choice.
    Tab(2);
    for (int key : operatorKeys)
        keys::Press(Qt::Key(key));
    // Edit5, Edit6, then the selected group button.
    Tab(3);
    for (int key : groupKeys)
        keys::Press(Qt::Key(key));
    // Edit7, Edit8, Edit9, Edit4, then the button, as the next line confirms.
    Tab(5);
    QCOMPARE(keys::FocusName(), QString("Button1"));
    keys::Press(Qt::Key(addKey), addKey == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    const auto rows = f.FileRows();
    // The six sample contacts and the new one.
    QCOMPARE(rows.size(), size_t(7));
    // Table order: prijmeni, jmeno, mobil, operator, druhe, fax, skupina, ...
    QCOMPARE(rows.back()[0], QString("Horák"));
    QCOMPARE(rows.back()[3], operator_);
    QCOMPARE(rows.back()[6], group);
    QVERIFY(Form3->Edit2->text().isEmpty());
    QVERIFY(dialog->isVisible());
    dialog->hide();
}

void KeyboardTest::enterInAnEntryBoxAddsNothing()
{
    MainWindowFixture f;
    TForm* dialog = Open("entry");
    QVERIFY(dialog);
    // With a name filled in, an add would be accepted, so if Enter did press the button, a seventh
    // contact would appear.
    keys::Type(Form3->Edit1, "Jan");
    for (QLineEdit* box : {Form3->Edit1, Form3->Edit4}) {
        box->setFocus(Qt::OtherFocusReason);
        keys::Press(Qt::Key_Return);
        keys::Press(Qt::Key_Enter, Qt::KeypadModifier);
    }
    QCOMPARE(f.FileRows().size(), size_t(6));
    // A successful add empties the boxes, so the remaining text is a second sign that none took
    // place.
    QCOMPARE(Form3->Edit1->text(), QString("Jan"));
    QVERIFY(dialog->isVisible());
    dialog->hide();
}

int main(int argc, char** argv)
{
    // Constructed first, because the windows the tests open need an application object for as long
    // as they live.
    TApplication app(argc, argv);
    KeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keyboard.moc"
