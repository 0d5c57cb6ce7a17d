// Editing and deleting the current contact, and the grid's read-only switching.

#include "tests/support/MainWindowFixture.h"
#include "contacts/Unit3.h"
#include "platform/grid/DBGrid.h"
#include "tests/support/Modal.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the main window's edit button (Button7) and delete button (Button5) over a fixture
// database and compares three things: the query's state, the grid's read-only flag and the rows in
// the file. Editing makes the grid writable, and moving to another row posts a change and locks
// the grid again. Each test builds its own fixture, so no edits carry over. Answers to modal boxes
// are registered before the click that opens them, because the click does not return until the box
// is closed.
const QString EditFailedText = QStringLiteral("Záznam se nepodařilo editovat!");
const QString DeleteFailedText = QStringLiteral("Záznam se nepodařilo odstranit!");
const QString ConfirmText = QStringLiteral("Opravdu chcete smazat tento záznam?");

bool GridReadOnly()
{
    return Form1->DBGrid1->ReadOnly();
}

// Takes column 0 of each row, enough to tell which contacts remain and in what order.
QStringList Surnames(const std::vector<fixture::Row>& rows)
{
    QStringList names;
    for (const auto& r : rows)
        names << r[0];
    return names;
}

} // namespace

class EditingTest : public QObject {
    Q_OBJECT
private slots:
    void editChangeAndMoveWritesTheRow();
    void editMoveWithoutChangeWritesNothing();
    void editTwiceChangesNothing();
    void cancelKeepsTheGridWritable();
    void editOnEmptyResultStartsABlankRow();
    void editOnClosedQueryShowsTheBox();
    void deleteAnswers_data();
    void deleteAnswers();
    void deleteOnEmptyResultShowsTheBox();
    void deleteInInsertStateDropsTheBlankRow();
    void deleteWhileEditingDropsTheChanges();
    void changeInTheGridIsPostedBeforeAReopen_data();
    void changeInTheGridIsPostedBeforeAReopen();
    void untouchedNewRowIsDroppedSilently();
    void editAfterSortWorks();
};

void EditingTest::editChangeAndMoveWritesTheRow()
{
    MainWindowFixture f;
    int posts = 0;
    // The handler already set is kept and called from the counter, so whatever it does after a
    // post still happens.
    auto handler = f.Query().AfterPost;
    f.Query().AfterPost = [&](TQuery* q) { ++posts; handler(q); };
    f.Query().MoveTo(1);
    Form1->Button7->click();
    QVERIFY(!GridReadOnly());
    QCOMPARE(f.Query().State(), TDataSetState::dsEdit);
    f.Query().FieldByName("Poznámka")->SetAsString("nová poznámka");
    f.Query().MoveTo(2);
    QCOMPARE(posts, 1);
    QVERIFY(GridReadOnly());
    QCOMPARE(f.Query().State(), TDataSetState::dsBrowse);
    // Row 1 was edited and row 2 is where the query moved, so checking both shows that the change
    // landed in the row being left.
    QCOMPARE(f.FileRows()[1][10], QStringLiteral("nová poznámka"));
    QCOMPARE(f.FileRows()[2], fixture::SampleContacts()[2]);
}

void EditingTest::editMoveWithoutChangeWritesNothing()
{
    MainWindowFixture f;
    const QByteArray hash = fixture::FileHash(f.dir.DbPath());
    Form1->Button7->click();
    f.Query().MoveTo(3);
    QVERIFY(GridReadOnly());
    QCOMPARE(f.Query().State(), TDataSetState::dsBrowse);
    // Comparing the hash of the file, not its rows, can also catch a write that stores the same
    // values again.
    QCOMPARE(fixture::FileHash(f.dir.DbPath()), hash);
}

void EditingTest::editTwiceChangesNothing()
{
    MainWindowFixture f;
    Form1->Button7->click();
    f.Query().FieldByName("Jméno")->SetAsString("Honza");
    // The second click must neither post nor restart the edit: the typed name stays and the state
    // is still dsEdit.
    Form1->Button7->click();
    QCOMPARE(f.Query().State(), TDataSetState::dsEdit);
    QCOMPARE(f.Query().FieldByName("Jméno")->AsString(), QStringLiteral("Honza"));
    QVERIFY(!GridReadOnly());
}

void EditingTest::cancelKeepsTheGridWritable()
{
    MainWindowFixture f;
    Form1->Button7->click();
    f.Query().FieldByName("Jméno")->SetAsString("Honza");
    f.Query().Cancel();
    QCOMPARE(f.Query().State(), TDataSetState::dsBrowse);
    QCOMPARE(f.Query().FieldByName("Jméno")->AsString(), QStringLiteral("Jan"));
    QVERIFY(!GridReadOnly()); // no event: still writable until the next move
    // This move locks the grid again, and as the edit was cancelled it has nothing to write.
    f.Query().MoveTo(1);
    QVERIFY(GridReadOnly());
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void EditingTest::editOnEmptyResultStartsABlankRow()
{
    MainWindowFixture f(std::vector<fixture::Row>{});
    Form1->Button7->click();
    QCOMPARE(f.Query().State(), TDataSetState::dsInsert);
    QVERIFY(GridReadOnly()); // the new row raised after-scroll at once
    // The pending blank row counts as a record until Cancel takes it away; the file never receives
    // it.
    QCOMPARE(f.Query().RecordCount(), 1);
    f.Query().Cancel();
    QCOMPARE(f.Query().RecordCount(), 0);
    QVERIFY(f.FileRows().empty());
}

void EditingTest::editOnClosedQueryShowsTheBox()
{
    MainWindowFixture f;
    f.Query().Close();
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    Form1->Button7->click();
    QCOMPARE(seen, EditFailedText);
    // The failed edit still leaves the grid writable, and it does not reopen the query.
    QVERIFY(!GridReadOnly());
    QVERIFY(!f.Query().Active());
}

void EditingTest::deleteAnswers_data()
{
    // Row numbers count from 0. Deleting row 2 of 6 leaves the query at 2, now the former row 3;
    // deleting row 5 of 6 steps back to 4; deleting the only row gives -1, no current row.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("deleted");    // row index removed from the file, -1 for none
    QTest::addColumn<int>("newCurrent"); // the query's row afterwards
    QTest::newRow("No") << 6 << 2 << "&No" << -1 << 2;
    QTest::newRow("Yes in the middle: the following row") << 6 << 2 << "&Yes" << 2 << 2;
    QTest::newRow("Yes on the last row: the preceding row") << 6 << 5 << "&Yes" << 5 << 4;
    QTest::newRow("Yes on the only row") << 1 << 0 << "&Yes" << 0 << -1;
}

void EditingTest::deleteAnswers()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(QString, answer);
    QFETCH(int, deleted);
    QFETCH(int, newCurrent);
    auto contacts = fixture::SampleContacts();
    // Cuts the sample from the end. A case must not ask for more rows than the sample has, or
    // resize would add empty ones.
    contacts.resize(rows);
    MainWindowFixture f(contacts);
    f.Query().MoveTo(current);
    QString seen;
    modal::AnswerMessageBox(answer, &seen);
    Form1->Button5->click();
    QCOMPARE(seen, ConfirmText);

    auto expected = contacts;
    if (deleted >= 0)
        expected.erase(expected.begin() + deleted);
    QCOMPARE(Surnames(f.FileRows()), Surnames(expected));
    QCOMPARE(f.Query().RecordCount(), int(expected.size()));
    QCOMPARE(f.Query().RecNo(), newCurrent);
    QVERIFY(GridReadOnly());
    // With -1 there is no current record to read and no expected row to index.
    if (newCurrent >= 0)
        QCOMPARE(f.Query().FieldByName("Příjmení")->AsString(), expected[newCurrent][0]);
}

void EditingTest::deleteOnEmptyResultShowsTheBox()
{
    MainWindowFixture f(std::vector<fixture::Row>{});
    modal::AnswerMessageBox("&Yes");
    QString seen;
    // Two boxes come up in turn. The predicate accepts only the critical icon, so this handler
    // passes over the confirmation, which the answer above deals with.
    modal::WhenModal([&](QWidget* w) {
        seen = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    }, [](QWidget* w) { auto* b = qobject_cast<QMessageBox*>(w); return b && b->icon() == QMessageBox::Critical; });
    Form1->Button5->click();
    QCOMPARE(seen, DeleteFailedText);
    QVERIFY(!GridReadOnly());
}

void EditingTest::deleteInInsertStateDropsTheBlankRow()
{
    MainWindowFixture f;
    f.Query().Append();
    QCOMPARE(f.Query().State(), TDataSetState::dsInsert);
    int boxes = 0;
    modal::AnswerMessageBox("&Yes");
    modal::WhenModal([&](QWidget* w) { ++boxes; w->close(); },
                     [](QWidget* w) { auto* b = qobject_cast<QMessageBox*>(w); return b && b->icon() == QMessageBox::Critical; },
                     500);
    Form1->Button5->click();
    // Keeps the event loop running after the click, so an error box that opens late can still be
    // noticed before the count is checked.
    QTest::qWait(600);
    QCOMPARE(boxes, 0);
    QCOMPARE(f.Query().State(), TDataSetState::dsBrowse);
    QCOMPARE(f.Query().RecordCount(), int(fixture::SampleContacts().size()));
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
    QVERIFY(GridReadOnly());
}

void EditingTest::deleteWhileEditingDropsTheChanges()
{
    MainWindowFixture f;
    f.Query().MoveTo(1);
    Form1->Button7->click();
    f.Query().FieldByName("Jméno")->SetAsString("Změna");
    modal::AnswerMessageBox("&Yes");
    Form1->Button5->click();
    // Whole rows are compared, not just surnames, so the abandoned name would show up if it had
    // been written to any row.
    auto expected = fixture::SampleContacts();
    expected.erase(expected.begin() + 1);
    QCOMPARE(f.FileRows(), expected);
}

void EditingTest::changeInTheGridIsPostedBeforeAReopen_data()
{
    // The text before the colon picks the command. The test body looks for the prefixes "add" and
    // "sort" to decide what else to expect, so a new command that adds a contact needs a name
    // starting with "add".
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused"); // the file refuses the change
    QTest::newRow("sort") << "sort:name" << false;
    QTest::newRow("search") << "search:1:Jan" << false;
    QTest::newRow("show all") << "all" << false;
    QTest::newRow("operator filter") << "op:Eurotel" << false;
    QTest::newRow("group filter") << "group:Firmy" << false;
    QTest::newRow("entry dialog's add") << "add:Nový" << false;
    QTest::newRow("sort, refused") << "sort:name" << true;
    QTest::newRow("entry dialog's add, refused") << "add:Nový" << true;
}

// "Editovat záznam", a cell typed over and its editor still open, then a command that
// reopens the query: the change is written as leaving the row writes it; a refused one is
// shown by the default exception message, and the command goes on.
void EditingTest::changeInTheGridIsPostedBeforeAReopen()
{
    QFETCH(QString, command);
    QFETCH(bool, refused);
    MainWindowFixture f(fixture::SampleContacts(),
                        refused ? fixture::RefuseUpdates : QString());
    // The window is really shown here, unlike in the other tests, because this one types into a
    // grid cell.
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    f.Query().MoveTo(1);
    Form1->Button7->click();
    TypeInGridCell(1, 1, QStringLiteral("Změněno"));
    // Makes sure the editor is still open. Had it closed already, the case would no longer cover a
    // change that only the command itself brings to the query.
    QVERIFY(Form1->DBGrid1->CellEditor());
    QString seen;
    // Registered for the accepted cases too, where the text must stay empty to show that no box
    // came up.
    modal::AnswerMessageBox("OK", &seen);

    Run(command);

    // Only the update can be refused, not the insert. For "add:Nový" refused, the file holds the
    // untouched sample plus the new contact; accepted, row 1 also has "Změněno" in column 1.
    auto expected = fixture::SampleContacts();
    if (!refused)
        expected[1][1] = QStringLiteral("Změněno");
    if (command.startsWith(QLatin1String("add")))
        expected.push_back(fixture::Contact("Nový", "", "", "T-Mobile", "", "", "Jiné"));
    QCOMPARE(f.FileRows(), expected);
    QCOMPARE(fixture::Select(f.dir.DbPath(), QStringLiteral("PRAGMA integrity_check"))[0][0], QStringLiteral("ok"));
    if (refused)
        QVERIFY2(seen.contains(QLatin1String("refused")), qPrintable(seen));
    else
        QCOMPARE(seen, QString());
    // The command went on as always.
    QVERIFY(f.Query().Active());
    QCOMPARE(f.Query().State(), TDataSetState::dsBrowse);
    QVERIFY(GridReadOnly());
    // The order clause is the fourth line of the query text; finding it there shows that the sort
    // took effect even after a refusal.
    if (command.startsWith(QLatin1String("sort")))
        QCOMPARE(f.Query().SQL[3], QStringLiteral("order by jméno"));
}

void EditingTest::untouchedNewRowIsDroppedSilently()
{
    MainWindowFixture f(std::vector<fixture::Row>{});
    Form1->Button7->click(); // a blank new row on the empty result
    Form1->Button7->click(); // the grid writable for it
    QCOMPARE(f.Query().State(), TDataSetState::dsInsert);
    QVERIFY(!GridReadOnly());
    int boxes = 0;
    // Any message box counts here, so neither a question nor an error may appear when the reopen
    // drops the blank row.
    modal::WhenModal([&](QWidget* w) { ++boxes; w->close(); },
                     [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, 500);
    Run("sort:name");
    QCOMPARE(boxes, 0);
    QCOMPARE(f.Query().RecordCount(), 0);
    QVERIFY(f.FileRows().empty());
}

void EditingTest::editAfterSortWorks()
{
    MainWindowFixture f;
    Form1->Button3->click(); // order by příjmení: Adamová first
    Form1->Button7->click();
    f.Query().FieldByName("Jméno")->SetAsString("Evička");
    f.Query().MoveTo(1);
    // After the sort, result row 0 is file row 3. Finding the new name there shows that the post
    // finds its record by identity and not by its position in the result.
    QCOMPARE(f.FileRows()[3][1], QStringLiteral("Evička"));
}

int main(int argc, char** argv)
{
    // Must exist before the tests run, since the fixture creates the form through Application.
    TApplication app(argc, argv);
    EditingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_editing.moc"
