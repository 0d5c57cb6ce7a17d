// The entry dialog: validation, appending through the main query, failures.

#include "tests/support/MainWindowFixture.h"
#include "contacts/Unit3.h"
#include "tests/support/Keys.h"
#include "tests/support/Modal.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Both texts are compared whole with what the message box showed, so a change of one character in
// the dialog's wording fails these tests.
const QString NoNameText = QStringLiteral("Nezadaly jste žádné jméno ani příjmení !");
const QString InsertFailedText = QStringLiteral("Došlo k chybě při vkládání záznamu!");

// A dialog as the menu command makes it, shown so that it takes keys.
TForm3* NewDialog()
{
    // CreateForm puts the new dialog into the global Form3, so the pointer returned here and Form3
    // are the same object until the next call.
    Application->CreateForm(Form3);
    // show() returns at once, where a modal run would block, so the test body itself can fill in
    // the boxes and click.
    Form3->show();
    return Form3;
}

// Clearing first makes a second call replace the text instead of adding to it;
// twoAddsKeepTheChoicesAndShowTheWholeTable types into Edit2 twice.
void Type(QLineEdit* box, const QString& text)
{
    box->clear();
    keys::Type(box, text);
}

// The order is that of the Edit numbers, so index 3 is Edit4, the note. The lists of texts and
// limits below are lined up with it by index, and a new box must be added to all three.
QList<QLineEdit*> Boxes(TForm3* d)
{
    return {d->Edit1, d->Edit2, d->Edit3, d->Edit4, d->Edit5, d->Edit6, d->Edit7, d->Edit8, d->Edit9};
}

} // namespace

// Each test builds its own MainWindowFixture and so starts from its own contacts. It then drives
// the dialog and compares FileRows, the query's state and the dialog's controls.
class EntryTest : public QObject {
    Q_OBJECT
private slots:
    void validation_data();
    void validation();
    void addWritesAllElevenFields();
    void addToAWiderTableLeavesTheRestToTheTable_data();
    void addToAWiderTableLeavesTheRestToTheTable();
    void twoAddsKeepTheChoicesAndShowTheWholeTable();
    void failingPostShowsBoxEmptiesBoxesAndLeavesRecordPending();
    void lengthLimitsAreEnforcedByTheBoxes();
    void menuCommandOpensAFreshDialogEachTime();
};

// The rows mark where a name begins to count: nothing or a single blank is no name, while two
// blanks are taken as one. Either name is enough.
void EntryTest::validation_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("both empty") << "" << "" << "" << false;
    QTest::newRow("first name one blank") << " " << "" << "" << false;
    QTest::newRow("both one blank") << " " << " " << "" << false;
    // A phone number does not stand in for a name, so this is refused like an empty form.
    QTest::newRow("only other boxes filled") << "" << "" << "602111222" << false;
    QTest::newRow("surname only") << "" << "Horák" << "" << true;
    // Accepted, and the added row must hold both blanks unchanged, since its field 1 is compared
    // with the typed text.
    QTest::newRow("first name two blanks") << "  " << "" << "" << true;
    QTest::newRow("one blank and a surname") << " " << "Horák" << "" << true;
}

void EntryTest::validation()
{
    QFETCH(QString, first);
    QFETCH(QString, surname);
    QFETCH(QString, mobile);
    QFETCH(bool, accepted);
    MainWindowFixture f;
    Form1->Firmy1->trigger(); // a selection that the dialog must replace when it adds
    const auto before = f.FileRows();
    TForm3* d = NewDialog();
    Type(d->Edit1, first);
    Type(d->Edit2, surname);
    Type(d->Edit3, mobile);

    QString seen;
    // The answer has to be arranged before the click, because the box opens inside mouseClick and
    // holds it until somebody closes the box.
    if (!accepted)
        modal::AnswerMessageBox("OK", &seen);
    QTest::mouseClick(d->Button1, Qt::LeftButton);

    const auto after = f.FileRows();
    if (accepted) {
        QCOMPARE(after.size(), before.size() + 1);
        // A new contact is the last row. The table puts the surname before the first name, so
        // Edit2 lands in field 0 and Edit1 in field 1.
        const fixture::Row& added = after.back();
        QCOMPARE(added[0], surname);
        QCOMPARE(added[1], first);
        // No radio button was clicked, so T-Mobile and Jiné are the choices a fresh dialog starts
        // with.
        QCOMPARE(added[3], QStringLiteral("T-Mobile"));
        QCOMPARE(added[6], QStringLiteral("Jiné"));
        for (QLineEdit* box : Boxes(d))
            QVERIFY(box->text().isEmpty());
        QVERIFY(f.Query().SQL[1].isEmpty()); // the whole table again
    } else {
        QCOMPARE(seen, NoNameText);
        QCOMPARE(after, before);
        // A refused entry keeps what was typed, so the user can complete it instead of starting
        // over.
        QCOMPARE(d->Edit1->text(), first);
        QCOMPARE(d->Edit2->text(), surname);
        QCOMPARE(d->Edit3->text(), mobile);
        QCOMPARE(f.Query().SQL[2], QStringLiteral("and (skupina like \"Firmy\")")); // untouched
    }
    QVERIFY(d->isVisible()); // the button never closes the dialog
}

void EntryTest::addWritesAllElevenFields()
{
    // The table starts empty, so rows[0] below can be nothing but the added contact.
    MainWindowFixture f(std::vector<fixture::Row>{});
    TForm3* d = NewDialog();
    // Every box gets a different text, even the two numbers that differ in the last digit, so two
    // swapped fields cannot go unnoticed.
    const QStringList texts = {"Marie", "Nováková", "603111222", "teta z Brna", "541222333", "541222334",
                               "marie@example.cz", "m.novakova@example.cz", "www.marie.example"};
    const QList<QLineEdit*> boxes = Boxes(d);
    for (int i = 0; i < boxes.size(); ++i)
        Type(boxes[i], texts[i]);
    QTest::mouseClick(d->RadioButton2, Qt::LeftButton);
    QTest::mouseClick(d->RadioButton6, Qt::LeftButton);
    QTest::mouseClick(d->Button1, Qt::LeftButton);

    const auto rows = f.FileRows();
    QCOMPARE(rows.size(), size_t(1));
    // Table order, not box order: the first two texts change places, and the fourth, the note,
    // moves to the end. RadioButton2 gives Oskar and RadioButton6 gives Přátelé.
    QCOMPARE(rows[0], (fixture::Row{"Nováková", "Marie", "603111222", "Oskar", "541222333", "541222334", "Přátelé",
                                   "marie@example.cz", "m.novakova@example.cz", "www.marie.example", "teta z Brna"}));
}

// Each row gives the table one column that the dialog knows nothing of. The add must leave that
// column out, so that the table's own key, default or null fills it.
void EntryTest::addToAWiderTableLeavesTheRestToTheTable_data()
{
    QTest::addColumn<QString>("first");  // a field declared before the eleven, or empty
    QTest::addColumn<QString>("last");   // a field declared after them, or empty
    QTest::addColumn<QString>("check");  // a select of what the table put into the new row
    QTest::addColumn<QString>("expected");
    // The row Starý, inserted with the table, gets id 1, so the added contact gets 2. The typeof
    // part proves that a real integer was stored.
    QTest::newRow("numbered by the table") << QStringLiteral("id INTEGER PRIMARY KEY") << QString()
                                           << QStringLiteral("select typeof(id) || ':' || id from data where prijmeni = 'Nový'")
                                           << QStringLiteral("integer:2");
    // The comparison gives 1 when the column holds a time in SQLite's own form, which datetime()
    // returns unchanged; for text that is no time, datetime() gives null instead.
    QTest::newRow("stamped by the table")
        << QString() << QStringLiteral("created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP")
        << QStringLiteral("select created = datetime(created) from data where prijmeni = 'Nový'") << QStringLiteral("1");
    // The check refuses anything but the two listed words, so the add succeeds if the default is
    // left to act.
    QTest::newRow("checked, with a default")
        << QString() << QStringLiteral("stav TEXT NOT NULL DEFAULT 'nový' CHECK (stav IN ('nový', 'hotový'))")
        << QStringLiteral("select stav from data where prijmeni = 'Nový'") << QStringLiteral("nový");
    // With no default, an omitted column becomes null, which the check allows; a text that is not
    // a number would be refused.
    QTest::newRow("a number or nothing")
        << QString() << QStringLiteral("vek INTEGER CHECK (typeof(vek) IN ('integer', 'null'))")
        << QStringLiteral("select typeof(vek) from data where prijmeni = 'Nový'") << QStringLiteral("null");
}

void EntryTest::addToAWiderTableLeavesTheRestToTheTable()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    const QString fields = QStringLiteral(
        "prijmeni VARCHAR(20) DEFAULT '', jmeno VARCHAR(20) DEFAULT '', mobilni_telefoni_cislo VARCHAR(15) DEFAULT '', "
        "operator VARCHAR(8) DEFAULT '', druhe_tel_cislo VARCHAR(15) DEFAULT '', Fax VARCHAR(15) DEFAULT '', "
        "skupina VARCHAR(7) DEFAULT '', email1 VARCHAR(31) DEFAULT '', email2 VARCHAR(31) DEFAULT '', "
        "url VARCHAR(30) DEFAULT '', poznamka VARCHAR(250) DEFAULT ''");
    // A field put first shifts the eleven by one position, so values matched to columns by
    // position instead of by name would land in the wrong places.
    QStringList declared{fields};
    if (!first.isEmpty())
        declared.prepend(first);
    if (!last.isEmpty())
        declared.append(last);
    const QString elevenFields = QStringLiteral("prijmeni, jmeno, mobilni_telefoni_cislo, operator, druhe_tel_cislo, "
                                                "Fax, skupina, email1, email2, url, poznamka");
    // The SQL replaces the fixture's table with the wider one. Its single contact shows whether an
    // add disturbs existing rows.
    MainWindowFixture f(std::vector<fixture::Row>{},
                        QStringLiteral("DROP TABLE data; CREATE TABLE data (%1);"
                                       "INSERT INTO data (prijmeni, jmeno) VALUES ('Starý', 'Jan');")
                            .arg(declared.join(QStringLiteral(", "))));
    TForm3* d = NewDialog();
    Type(d->Edit1, "Jiří");
    Type(d->Edit2, "Nový");
    QString seen;
    // No box is expected here. If one does open, it is closed so that the click can return, and
    // its text then fails the comparison of seen with a useful message.
    modal::WhenModal([&](QWidget* w) {
        seen = qobject_cast<QMessageBox*>(w)->text();
        w->close();
    }, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
    QTest::mouseClick(d->Button1, Qt::LeftButton);

    QCOMPARE(seen, QString());
    // The eleven fields are selected by name, so the rows compare with fixture::Contact wherever
    // the extra column stands; rowid keeps the order of insertion.
    const auto rows = fixture::Select(f.dir.DbPath(), QStringLiteral("select %1 from data order by rowid").arg(elevenFields));
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0], fixture::Contact("Starý", "Jan"));
    QCOMPARE(rows[1], fixture::Contact("Nový", "Jiří", "", "T-Mobile", "", "", "Jiné"));
    QCOMPARE(fixture::Select(f.dir.DbPath(), check)[0][0], expected);
    QCOMPARE(fixture::Select(f.dir.DbPath(), QStringLiteral("PRAGMA integrity_check"))[0][0], QStringLiteral("ok"));
}

void EntryTest::twoAddsKeepTheChoicesAndShowTheWholeTable()
{
    MainWindowFixture f;
    Form1->Eurotel1->trigger();
    // A copy, taken while the Eurotel filter is set, to compare with after the adds.
    const WhereClause where = CurrentWhere;
    TForm3* d = NewDialog();
    QTest::mouseClick(d->RadioButton1, Qt::LeftButton);
    QTest::mouseClick(d->RadioButton5, Qt::LeftButton);
    Type(d->Edit2, "První");
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    // The radio buttons are not clicked again: the second contact must get Eurotel and Rodina from
    // the choices left by the first.
    Type(d->Edit2, "Druhý");
    QTest::mouseClick(d->Button1, Qt::LeftButton);

    const auto rows = f.FileRows();
    QCOMPARE(rows.size(), fixture::SampleContacts().size() + 2);
    for (const auto& added : {rows[rows.size() - 2], rows.back()}) {
        QCOMPARE(added[3], QStringLiteral("Eurotel"));
        QCOMPARE(added[6], QStringLiteral("Rodina"));
    }
    QCOMPARE(rows.back()[0], QStringLiteral("Druhý"));
    QVERIFY(d->RadioButton1->isChecked());
    QVERIFY(d->RadioButton5->isChecked());
    // The grid shows every contact; the clause strings still hold the filter.
    QCOMPARE(f.Query().RecordCount(), int(rows.size()));
    QCOMPARE(CurrentWhere, where);
}

void EntryTest::failingPostShowsBoxEmptiesBoxesAndLeavesRecordPending()
{
    // The trigger aborts the insert for one surname and no other, so the same file can refuse the
    // first add and take the second.
    MainWindowFixture f(fixture::SampleContacts(),
                        "create trigger refuse before insert on data when new.prijmeni = 'Odmítnutý' "
                        "begin select raise(abort, 'refused'); end");
    const auto before = f.FileRows();
    TForm3* d = NewDialog();
    Type(d->Edit2, "Odmítnutý");
    Type(d->Edit3, "777000111");
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    QTest::mouseClick(d->Button1, Qt::LeftButton);

    QCOMPARE(seen, InsertFailedText);
    for (QLineEdit* box : Boxes(d))
        QVERIFY(box->text().isEmpty());
    QVERIFY(d->RadioButton3->isChecked());
    // The failed record stays in the query in insert state, while the file is unchanged.
    QCOMPARE(f.Query().State(), TDataSetState::dsInsert);
    QCOMPARE(f.FileRows(), before);

    // The next add drops the pending record and appends its own.
    Type(d->Edit2, "Přijatý");
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    const auto after = f.FileRows();
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.back()[0], QStringLiteral("Přijatý"));
    // The refused record had the number 777000111; an empty field here shows that nothing of it
    // leaked into the next one.
    QCOMPARE(after.back()[2], QString());
    QCOMPARE(f.Query().State(), TDataSetState::dsBrowse);
}

void EntryTest::lengthLimitsAreEnforcedByTheBoxes()
{
    MainWindowFixture f;
    TForm3* d = NewDialog();
    // In the order of Boxes, with the note's 250 in fourth place. The numbers equal the VARCHAR
    // widths in the wider table above: 20 for a name, 31 for an e-mail.
    const QList<int> limits = {20, 20, 15, 250, 15, 15, 31, 31, 30};
    const QList<QLineEdit*> boxes = Boxes(d);
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->setFocus();
        // Five characters too many: for Edit1, 25 are typed and 20 must remain. The letter ž is
        // one QChar but two bytes in UTF-8, so the limit has to count characters.
        keys::Type(boxes[i], QString(limits[i] + 5, QChar(u'ž')));
        QCOMPARE(boxes[i]->text().size(), limits[i]);
    }
}

void EntryTest::menuCommandOpensAFreshDialogEachTime()
{
    MainWindowFixture f;
    QList<TForm3*> seen;
    for (int i = 0; i < 2; ++i) {
        // Set up before the trigger, since the menu command returns only when its dialog has been
        // closed, which the handler does at its end.
        modal::WhenModal([&](QWidget* w) {
            auto* d = qobject_cast<TForm3*>(w);
            QVERIFY(d);
            seen << d;
            QVERIFY(d->Edit1->text().isEmpty());
            QVERIFY(d->RadioButton3->isChecked());
            QVERIFY(d->RadioButton8->isChecked());
            QCOMPARE(d->windowTitle(), QStringLiteral("Vložit záznam do databáze"));
            QCOMPARE(d->centralWidget()->size(), QSize(665, 232));
            // Change it, so that a reused dialog would show.
            d->Edit1->setText("stopa");
            d->RadioButton1->setChecked(true);
            d->close();
        });
        Form1->Vlozznam1->trigger();
    }
    QCOMPARE(seen.size(), 2);
    // The addresses can be compared because the first dialog still exists after closing; it is
    // even asked below whether it is visible.
    QVERIFY(seen[0] != seen[1]);
    QCOMPARE(Form3, seen[1]);
    QVERIFY(!seen[0]->isVisible());
}

int main(int argc, char** argv)
{
    // Widgets can be made only once an application object exists, so it comes before the test
    // object and outlives it. The number of failed tests becomes the exit code.
    TApplication app(argc, argv);
    EntryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_entry.moc"
