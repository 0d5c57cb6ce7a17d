// A write-protected data.db or folder: the contacts show, and add, edit and delete each show
// their own error box while the file stays as it was; a change left unfinished in such a
// file, or a file replaced under the open program, is named for what it is; and reading
// leaves nothing behind.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <cstdio>
#include <sqlite3.h>

namespace {

// The tests compare these for equality with the text of the box that appears, so a change of
// wording in the program has to be made here too.
const QString EditFailed = QStringLiteral("Záznam se nepodařilo editovat!");
const QString DeleteFailed = QStringLiteral("Záznam se nepodařilo odstranit!");
const QString InsertFailed = QStringLiteral("Došlo k chybě při vkládání záznamu!");
const QString Confirm = QStringLiteral("Opravdu chcete smazat tento záznam?");

// In octal these are 0444, 0555, 0755 and 0644. The folder modes keep the execute bits, because
// without them the files inside could not be opened even for reading. Root is not held back by
// such bits, so the tests need an ordinary user.
constexpr QFileDevice::Permissions ReadOnlyFile = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions ReadOnlyFolder = ReadOnlyFile | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions WritableFolder = ReadOnlyFolder | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions WritableFile = ReadOnlyFile | QFileDevice::WriteOwner;

// Used where a test opens a query without a form. The surname has to stay the first column, since
// readingLeavesNothingBehind compares column 0 with the first field of each contact.
const QString kBaseSelect = QStringLiteral(
    "select prijmeni as Příjmení, jmeno as Jméno, mobilni_telefoni_cislo as Mobilní_číslo, operator as Operátor, "
    "druhe_tel_cislo as Pevná_linka, Fax as Fax, skupina as Skupina, email1 as Email1, email2 as Email2, url as URL, "
    "poznamka as Poznámka from data");

// Protects the file or its folder for the test's length.
struct Protection {
    QString path;
    bool folder;
    // The path is chosen from the parameter and not from the member folder, which is declared
    // later and so is not yet set at this point.
    Protection(const fixture::TempWorkDir& dir, bool protectFolder)
        : path(protectFolder ? dir.Path() : dir.DbPath()), folder(protectFolder)
    {
        QFile::setPermissions(path, folder ? ReadOnlyFolder : ReadOnlyFile);
    }
    // Runs also when a failed check returns early from the block. It sets fixed modes and does not
    // bring back the ones found before.
    ~Protection() { QFile::setPermissions(path, folder ? WritableFolder : WritableFile); }
};

// data.db as a crash leaves it in the middle of a change: the file half written and its
// journal, which the next program to read it must roll back first.
void LeaveUnfinishedChange(const fixture::TempWorkDir& dir)
{
    // The change is made in a copy in a subfolder, so the open connection and its locks belong to
    // that copy and never to the data.db under test.
    const QString source = dir.Path() + QStringLiteral("/writer");
    QVERIFY(QDir().mkdir(source));
    QVERIFY(QFile::copy(dir.DbPath(), source + QStringLiteral("/data.db")));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open((source + QStringLiteral("/data.db")).toUtf8().constData(), &db), SQLITE_OK);
    // A cache of two pages spills the change into the file before its end.
    QCOMPARE(sqlite3_exec(db,
                          "PRAGMA cache_size=2; BEGIN IMMEDIATE; UPDATE data SET poznamka = 'změna';"
                          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 60) "
                          "INSERT INTO data (prijmeni, poznamka) SELECT 'P' || x, hex(randomblob(1500)) FROM n;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // The transaction is still open here. Its 60 rows of 3000 hex characters come to some 180,000,
    // more than two pages of any size can hold, so part of it is already in the file and the old
    // pages are in the journal. The old data.db goes first because QFile::copy does not overwrite.
    QVERIFY(QFile::remove(dir.DbPath()));
    QVERIFY(QFile::copy(source + QStringLiteral("/data.db"), dir.DbPath()));
    // SQLite finds a journal by its name alone: the database's name with "-journal" added, in the
    // same folder.
    QVERIFY(QFile::copy(source + QStringLiteral("/data.db-journal"), dir.DbPath() + QStringLiteral("-journal")));
    // Only after both copies: a rollback puts the old pages back and ends the journal, and there
    // would be no unfinished change left to copy.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Leaves just data.db and its journal from this function, before the caller records the state
    // of the folder.
    QVERIFY(QDir(source).removeRecursively());
}

} // namespace

class ReadOnlyTest : public QObject {
    Q_OBJECT
private slots:
    void commandsFailAndTheFileStays_data();
    void commandsFailAndTheFileStays();
    void unfinishedChangeIsNamed_data();
    void unfinishedChangeIsNamed();
    void readingLeavesNothingBehind_data();
    void readingLeavesNothingBehind();
    void replacedFileIsNamed();
};

// The other two _data slots call this as well; Qt adds the column and rows to the table of
// whichever test is being prepared.
void ReadOnlyTest::commandsFailAndTheFileStays_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file 0444") << false;
    QTest::newRow("folder 0555") << true;
}

void ReadOnlyTest::commandsFailAndTheFileStays()
{
    QFETCH(bool, folder);
    fixture::TempWorkDir dir;
    const auto contacts = fixture::SampleContacts();
    fixture::CreateContactDb(dir.DbPath(), contacts);
    // Protected before the form exists, because creating the form already opens Query1: the checks
    // below find it active without a call to Open.
    QVERIFY(folder ? QFile::setPermissions(dir.Path(), ReadOnlyFolder) : QFile::setPermissions(dir.DbPath(), ReadOnlyFile));
    const auto before = faults::FolderState(dir.Path());

    Application->CreateForm(Form1);
    StartupDone = true;
    TQuery& q = *Form1->Query1;

    // The contacts show.
    QVERIFY(q.Active());
    QVERIFY(q.IsReadOnlyFile());
    QCOMPARE(q.RecordCount(), int(contacts.size()));
    for (int row = 0; row < q.RecordCount(); ++row)
        for (int column = 0; column < 11; ++column)
            QCOMPARE(q.Value(row, column), contacts[row][column]);

    // Edit.
    QString seen;
    // Set up before the click, which does not return until the box has been answered.
    modal::AnswerMessageBox("OK", &seen);
    Form1->Button7->click();
    QCOMPARE(seen, EditFailed);
    QCOMPARE(q.State(), TDataSetState::dsBrowse);

    // Delete, confirmed.
    QString asked;
    seen.clear();
    // One click brings two boxes in turn, so both answers are prepared beforehand. The second
    // handler accepts only a box with the Critical icon and so leaves the question to the first.
    modal::AnswerMessageBox("&Yes", &asked);
    modal::WhenModal([&](QWidget* w) {
        seen = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    }, [](QWidget* w) { auto* b = qobject_cast<QMessageBox*>(w); return b && b->icon() == QMessageBox::Critical; });
    q.MoveTo(2);
    Form1->Button5->click();
    QCOMPARE(asked, Confirm);
    QCOMPARE(seen, DeleteFailed);
    QCOMPARE(q.RecordCount(), int(contacts.size()));

    // Add through the entry dialog.
    Application->CreateForm(Form3);
    Form3->show();
    // With no name entered the dialog would stop at its own message, and the insert would not be
    // tried.
    Form3->Edit1->setText(QStringLiteral("Jiří"));
    Form3->Edit2->setText(QStringLiteral("Nový"));
    seen.clear();
    modal::AnswerMessageBox("OK", &seen);
    Form3->Button1->click();
    QCOMPARE(seen, InsertFailed);
    Form3->hide();

    // The grid's own keys cannot reach the file either: no question, no new row.
    int boxes = 0;
    // Expected never to run. It closes the box as well as counting it, so that an unexpected one
    // does not hold up the test.
    modal::WhenModal([&](QWidget* w) { ++boxes; w->close(); },
                     [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, 300);
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Insert);
    QTest::qWait(400);
    QCOMPARE(boxes, 0);
    QCOMPARE(q.State(), TDataSetState::dsBrowse);

    // The folder is compared first, while still protected, because the two checks after it open
    // the file themselves.
    QCOMPARE(faults::FolderState(dir.Path()), before);
    QCOMPARE(fixture::Select(dir.DbPath()), contacts);
    QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));

    // The form goes before the folder becomes writable again. A read-only file needs no such step:
    // removing it takes write access to its folder, not to the file.
    delete Form1;
    if (folder)
        QFile::setPermissions(dir.Path(), WritableFolder);
}

void ReadOnlyTest::unfinishedChangeIsNamed_data()
{
    commandsFailAndTheFileStays_data();
}

// SQLite must roll back the journal before it can read a row. With the file protected it cannot
// write the old pages back; with the folder protected it cannot remove the journal. Opening
// therefore has to fail, and has to leave both files as they were.
void ReadOnlyTest::unfinishedChangeIsNamed()
{
    QFETCH(bool, folder);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    LeaveUnfinishedChange(dir);
    const auto before = faults::FolderState(dir.Path());
    {
        const Protection protection(dir, folder);
        TQuery q;
        q.SQL.Add(kBaseSelect);
        // Stays empty if Open does not throw, and the check for "rolled back" then fails.
        QString error;
        try {
            q.Open();
        } catch (const EDatabaseError& e) {
            error = e.Message();
        }
        QVERIFY2(error.contains(QLatin1String("rolled back")) && error.contains(QLatin1String("write access")),
                 qPrintable(error));
        // SQLite's own wording must not come through, as it would not tell the user about the
        // unfinished change.
        QVERIFY2(!error.contains(QLatin1String("readonly database")), qPrintable(error));
        QVERIFY(!q.Active());
    }
    QCOMPARE(faults::FolderState(dir.Path()), before);
}

void ReadOnlyTest::readingLeavesNothingBehind_data()
{
    commandsFailAndTheFileStays_data();
}

// WAL mode is stored in the file, so the query meets it on opening. Reading such a file normally
// puts -wal and -shm files beside it, which a protected folder does not allow and which must not
// remain in the other case either.
void ReadOnlyTest::readingLeavesNothingBehind()
{
    QFETCH(bool, folder);
    fixture::TempWorkDir dir;
    const auto contacts = fixture::SampleContacts();
    fixture::CreateContactDb(dir.DbPath(), contacts, QStringLiteral("PRAGMA journal_mode=WAL;"));
    const auto before = faults::FolderState(dir.Path());
    {
        const Protection protection(dir, folder);
        TQuery q;
        q.SQL.Add(kBaseSelect);
        q.Open();
        QCOMPARE(q.RecordCount(), int(contacts.size()));
        for (int row = 0; row < q.RecordCount(); ++row)
            QCOMPARE(q.Value(row, 0), contacts[row][0]);
        // Closed while the protection still holds, so closing cannot make use of restored write
        // access.
        q.Close();
    }
    QCOMPARE(faults::FolderState(dir.Path()), before);
    QCOMPARE(fixture::Select(dir.DbPath()), contacts);
}

// Another program renames a new data.db over the open one: the edit fails, saying so, and the
// next command shows the new file.
void ReadOnlyTest::replacedFileIsNamed()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    // Two rows against the six sample contacts, so the count alone tells which file is being
    // shown.
    const auto replacement = std::vector<fixture::Row>{fixture::Contact("Nahradil", "Někdo"), fixture::Contact("Druhý", "Řádek")};
    const QString newFile = dir.Path() + QStringLiteral("/new.db");
    fixture::CreateContactDb(newFile, replacement);

    Application->CreateForm(Form1);
    StartupDone = true;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    TQuery& q = *Form1->Query1;
    // Starts an edit and changes a field, so that a change is waiting to be written when the file
    // is swapped.
    Form1->Button7->click();
    q.FieldByName(QStringLiteral("Jméno"))->SetAsString(QStringLiteral("Změna"));
    // std::rename replaces an existing target on POSIX systems, where QFile::rename would refuse.
    // The open connection keeps the old file, which no longer has a name in the folder.
    QCOMPARE(std::rename(newFile.toLocal8Bit().constData(), dir.DbPath().toLocal8Bit().constData()), 0);

    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    TDBGrid* grid = Form1->DBGrid1;
    // Clicking the second row leaves the edited one, which makes the program try to write the
    // waiting change.
    const QModelIndex other = grid->model()->index(1, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(other).center());
    QVERIFY2(seen.contains(QLatin1String("replaced")) && seen.contains(QLatin1String("next command")), qPrintable(seen));
    QVERIFY2(!seen.contains(QLatin1String("readonly database")), qPrintable(seen));
    // The refused change must not have reached the new file, whose rows are still exactly those it
    // was created with.
    QCOMPARE(fixture::Select(dir.DbPath()), replacement);
    QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));

    // Show all: the change still held is tried once more and refused the same way; then the new file.
    seen.clear();
    modal::AnswerMessageBox("OK", &seen);
    QTest::mouseClick(Form1->Button6, Qt::LeftButton);
    QVERIFY2(seen.contains(QLatin1String("replaced")), qPrintable(seen));
    QCOMPARE(q.RecordCount(), int(replacement.size()));
    QCOMPARE(q.Value(0, 0), QStringLiteral("Nahradil"));
    delete Form1;
}

// The application object comes first because Qt cannot create widgets, such as the forms, without
// one. The exit code is the result of qExec, which is zero only if no test failed.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ReadOnlyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_readonly.moc"
