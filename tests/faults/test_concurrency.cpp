// Other programs on the same data.db: a lock held for a while, a second engine writing
// at the same time, and rows changed or deleted behind the main window's back.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/Modal.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QSet>
#include <QTest>

namespace {

// Runs the real main window in this process while a separate writer process locks or changes the
// same file, then compares the file's rows, the boxes shown and the query's state with what is
// expected. The two lock tests share one table of cases and go through the same steps, which have
// to stay in order: make the command ready, take the lock, then write. A watcher answers message
// boxes meanwhile, because a modal box would otherwise block the click that raised it. One test
// opens no window: it runs two writer processes against each other and reconciles their output
// with the file.
const QString EditFailed = QStringLiteral("Záznam se nepodařilo editovat!");
const QString DeleteFailed = QStringLiteral("Záznam se nepodařilo odstranit!");
const QString InsertFailed = QStringLiteral("Došlo k chybě při vkládání záznamu!");
const QString ChangedByOther = QStringLiteral("changed or deleted by another program");
const QString Locked = QStringLiteral("database is locked (another program is using the database file)");

struct Window : MainWindowFixture {
    using MainWindowFixture::MainWindowFixture;
    // The user clicks a cell of another row: a pending change is posted first.
    void ClickRow(int row) const
    {
        // Sets the grid's current index directly, without a mouse event; leaving the edited row
        // this way is what triggers its post.
        Form1->DBGrid1->setCurrentIndex(Form1->DBGrid1->model()->index(row, 0));
    }
    // A committed cell editor in the current row.
    bool SetCell(int column, const QString& text) const
    {
        auto* model = Form1->DBGrid1->model();
        // RecNo serves as the model's row, so both count from zero: after MoveTo(1) the cell
        // written is in the second row. The result is false when the model refuses the value.
        return model->setData(model->index(Query().RecNo(), column), text, Qt::EditRole);
    }
};

void OtherProgram(const QString& sql)
{
    const auto r = faults::RunWriter({QStringLiteral("sql"), sql});
    // value(0) yields an empty string when the writer printed nothing, so silence fails the check
    // instead of reading past the list's end.
    QVERIFY2(r.exitCode == 0 && r.lines.value(0).startsWith(QLatin1String("done")), qPrintable(r.lines.join(u'\n')));
}

// Every box that shows while the object lives: its text; each is answered with Yes or OK.
struct Boxes {
    // Kept apart from Boxes because a pending watcher can outlive it; the watchers share ownership
    // of this state.
    struct State {
        QStringList texts;
        bool alive = true;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    // Refers into state, so it must be declared after it: members are initialised in the order of
    // their declaration.
    QStringList& texts = state->texts;

    Boxes() { Watch(state); }
    // A watcher still waiting is not removed; with alive false its condition matches no further
    // box.
    ~Boxes() { state->alive = false; }

    // Static and given the shared pointer by value, so the lambdas keep the State alive and hold
    // no pointer to the Boxes object.
    static void Watch(std::shared_ptr<State> s)
    {
        modal::WhenModal([s](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            s->texts << box->text();
            // Yes comes first so that the delete confirmation goes ahead; button() returns null
            // when a box has no such button, and then OK is pressed.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
            // A refused delete needs this second round: the confirmation shows first, then the
            // error.
            Watch(s); // the next one
        }, [s](QWidget* w) { return s->alive && qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible(); }, 60000);
    }
};

// Edit2 ends up in column 0 and Edit1 in column 1, which is why Done expects the surname first and
// "Zámek" second.
void FillDialog(const QString& surname)
{
    Application->CreateForm(Form3);
    Form3->show();
    Form3->Edit1->setText(QStringLiteral("Zámek"));
    Form3->Edit2->setText(surname);
}

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds; twoEnginesManyRounds has no
// partner and runs once.
class ConcurrencyTest : public QObject {
    Q_OBJECT
private slots:
    void lockShorterThanTheWait_data();
    void lockShorterThanTheWait();
    void lockLongerThanTheWait_data();
    void lockLongerThanTheWait();
    void twoEnginesManyRounds();
    void rowChangedElsewhere_data();
    void rowChangedElsewhere();
};

namespace {

// Two modes times three commands give six rows, such as "immediate lock, add". The mode is handed
// to the writer process as it stands.
void CommandTable()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("command");
    for (const char* mode : {"immediate", "exclusive"})
        for (const char* command : {"add", "edit", "delete"})
            QTest::newRow(qPrintable(QStringLiteral("%1 lock, %2").arg(mode, command))) << mode << command;
}

// Gets the command ready before the lock is taken: the entry dialog filled, or a changed cell.
void Ready(Window& w, const QString& command)
{
    if (command == "add") {
        FillDialog(QStringLiteral("Čekající"));
    } else if (command == "edit") {
        // Row 1 is the second contact, the same one that Done changes or removes.
        w.Query().MoveTo(1);
        // Button7 starts the edit, so the cell set next stays pending in the row until Run leaves
        // it.
        Form1->Button7->click();
        QVERIFY(w.SetCell(10, QStringLiteral("po zámku")));
    } else {
        w.Query().MoveTo(1);
    }
}

// The part of the command that writes.
void Run(Window& w, const QString& command)
{
    // An edit has no save button of its own here: moving to row 3 leaves row 1 and posts the
    // change. The call returns after the write has succeeded or been refused, so callers can time
    // it.
    if (command == "add")
        Form3->Button1->click();
    else if (command == "edit")
        w.ClickRow(3);
    else
        Form1->Button5->click();
}

// The file after the command succeeded.
std::vector<fixture::Row> Done(const QString& command)
{
    // Row order counts in the comparison: an add comes last, an edit touches column 10 of index 1,
    // and a delete closes the gap at index 1.
    auto rows = fixture::SampleContacts();
    if (command == "add")
        // with the dialog's default operator and group
        rows.push_back(fixture::Contact(QStringLiteral("Čekající"), QStringLiteral("Zámek"), {}, QStringLiteral("T-Mobile"), {}, {},
                                        QStringLiteral("Jiné")));
    else if (command == "edit")
        rows[1][10] = QStringLiteral("po zámku");
    else
        rows.erase(rows.begin() + 1);
    return rows;
}

} // namespace

void ConcurrencyTest::lockShorterThanTheWait_data()
{
    CommandTable();
}

void ConcurrencyTest::lockShorterThanTheWait()
{
    QFETCH(QString, mode);
    QFETCH(QString, command);
    Window w;
    Ready(w, command);
    auto holder = faults::StartWriter({QStringLiteral("lock"), mode, QStringLiteral("1000")}, QStringLiteral("locked"));
    Boxes boxes;
    QElapsedTimer clock;
    clock.start();
    Run(w, command);
    const qint64 waited = clock.elapsed();
    // The holder must have let go and exited before the file is read below, or its lock could
    // disturb that read.
    QVERIFY(faults::WaitForLine(*holder, QStringLiteral("released"), 5000));
    holder->waitForFinished();

    // A delete asks for confirmation even when all goes well, so one box is expected there; for
    // add and edit a single box is already a failure.
    const QStringList expectedBoxes = command == "delete" ? QStringList{QStringLiteral("Opravdu chcete smazat tento záznam?")}
                                                          : QStringList{};
    QCOMPARE(boxes.texts, expectedBoxes);
    // At least 500 ms shows that the command really waited for the lock; less than 3000 shows that
    // it went on soon after the release.
    QVERIFY2(waited >= 500 && waited < 3000, qPrintable(QString::number(waited)));
    QCOMPARE(w.FileRows(), Done(command));
    QCOMPARE(faults::Integrity(w.dir.DbPath()), QStringLiteral("ok"));
    // Browse state means the edit was posted and is not still open in the row.
    QCOMPARE(w.Query().State(), TDataSetState::dsBrowse);
}

void ConcurrencyTest::lockLongerThanTheWait_data()
{
    CommandTable();
}

void ConcurrencyTest::lockLongerThanTheWait()
{
    QFETCH(QString, mode);
    QFETCH(QString, command);
    Window w;
    Ready(w, command);
    // Read before the lock is taken, since an exclusive lock would keep this reader out too.
    const auto before = w.FileRows();
    // The lock is asked to last 4500 so that it outlives the command's own wait. The upper bound
    // of 4400 below then shows that the command gave up while the lock was still held.
    auto holder = faults::StartWriter({QStringLiteral("lock"), mode, QStringLiteral("4500")}, QStringLiteral("locked"));
    Boxes boxes;
    QElapsedTimer clock;
    clock.start();
    Run(w, command);
    const qint64 waited = clock.elapsed();

    // Told, after a bounded wait, and nothing written.
    QVERIFY2(waited >= 2500 && waited < 4400, qPrintable(QString::number(waited)));
    QVERIFY2(!boxes.texts.isEmpty(), "no box");
    // The last box counts, because a delete shows its confirmation before the error.
    const QString told = boxes.texts.last();
    // The message depends on the step that meets the lock. An immediate lock still lets others
    // read, so an add gets as far as the insert; an exclusive one stops reading as well.
    if (command == "add" && mode == "exclusive")
        QVERIFY2(told.contains(Locked) && told.contains(QLatin1String("data.db")), qPrintable(told)); // the reopen failed
    else if (command == "add")
        QCOMPARE(told, InsertFailed);
    else if (command == "edit")
        QVERIFY2(told.contains(QLatin1String("The record could not be saved")) && told.contains(Locked), qPrintable(told));
    else
        QCOMPARE(told, DeleteFailed);
    if (command == "edit") {
        // The change is kept in the row, not lost.
        QCOMPARE(w.Query().State(), TDataSetState::dsEdit);
        // Row 3 was asked for, but the refused post keeps the cursor on row 1.
        QCOMPARE(w.Query().RecNo(), 1);
        QCOMPARE(w.Query().Fields(10)->AsString(), QStringLiteral("po zámku"));
    }
    QVERIFY(faults::WaitForLine(*holder, QStringLiteral("released"), 8000));
    holder->waitForFinished();
    QCOMPARE(w.FileRows(), before);

    // The same command again, now that the file is free.
    boxes.texts.clear();
    // An add needs its dialog filled again. The edit still has its pending cell and the delete its
    // current row, so for these Run alone repeats the command.
    if (command == "add")
        FillDialog(QStringLiteral("Čekající"));
    Run(w, command);
    const QStringList expectedBoxes = command == "delete" ? QStringList{QStringLiteral("Opravdu chcete smazat tento záznam?")}
                                                          : QStringList{};
    QCOMPARE(boxes.texts, expectedBoxes);
    // Done holds the change once, so a leftover from the refused first attempt would show up here,
    // for example as a second added row.
    QCOMPARE(w.FileRows(), Done(command));
    QCOMPARE(faults::Integrity(w.dir.DbPath()), QStringLiteral("ok"));
}

// Two engines in two processes append rows and raise one shared counter at the same time.
void ConcurrencyTest::twoEnginesManyRounds()
{
    fixture::TempWorkDir dir;
    auto start = fixture::SampleContacts();
    // The counter is an ordinary contact: its name is in column 0 and its number, starting at 0,
    // in column 1.
    start.push_back(fixture::Contact(QStringLiteral("counter"), QStringLiteral("0")));
    fixture::CreateContactDb(dir.DbPath(), start);
    const int rounds = faults::InCi() ? 200 : 500;

    QList<std::shared_ptr<QProcess>> writers;
    // Both processes are started before either is waited for; waiting inside this loop would run
    // them one after the other, with no contention.
    for (const char* tag : {"alfa", "beta"}) {
        auto p = std::make_shared<QProcess>();
        // Errors go straight to the test's own error output, while standard output stays readable
        // for the parsing below.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(faults::WriterBinary(), {QStringLiteral("rounds"), QString::fromLatin1(tag), QString::number(rounds)});
        QVERIFY(p->waitForStarted());
        writers << p;
    }
    QMap<QString, QSet<int>> appended;
    int raised = 0, retried = 0;
    for (auto& p : writers) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        for (const QByteArray& raw : p->readAllStandardOutput().split('\n')) {
            // The output's last line break leaves an empty piece; splitting it still gives one
            // empty part, so parts[0] exists and matches no letter.
            const QStringList parts = QString::fromUtf8(raw).split(u' ');
            // "A alfa 17" acknowledges that alfa appended number 17, C stands for one raise of the
            // counter, and F for a refused post that was retried.
            if (parts[0] == "A") {
                // Checked before the insert, because a set would silently swallow a repeated
                // number.
                QVERIFY2(!appended[parts[1]].contains(parts[2].toInt()), "acknowledged twice");
                appended[parts[1]].insert(parts[2].toInt());
            } else if (parts[0] == "C") {
                ++raised;
            } else if (parts[0] == "F") {
                ++retried;
            }
        }
    }
    QCOMPARE(raised, 2 * rounds);
    const auto rows = fixture::Select(dir.DbPath());
    // A list rather than a set, so that a row stored twice shows in its size.
    QMap<QString, QList<int>> inFile;
    // Starts at -1 so that a missing counter row cannot pass for a total.
    int counter = -1;
    for (const auto& row : rows) {
        if (row[0] == "counter")
            counter = row[1].toInt();
        else if (row[0] == "alfa" || row[0] == "beta")
            inFile[row[0]] << row[1].toInt();
    }
    for (const QString& tag : {QStringLiteral("alfa"), QStringLiteral("beta")}) {
        // With 500 rounds a tag needs 500 acknowledged numbers, 500 rows in the file and the same
        // set of numbers in both; together these rule out lost, doubled and unacknowledged rows.
        QCOMPARE(appended[tag].size(), rounds);
        QCOMPARE(inFile[tag].size(), rounds); // none lost, none twice
        QCOMPARE(QSet<int>(inFile[tag].begin(), inFile[tag].end()), appended[tag]);
    }
    // Two engines with 500 rounds must leave 1000 here. If both had read the same old value before
    // writing, the total would fall short.
    QCOMPARE(counter, raised); // no raise lost to the other engine
    QCOMPARE(std::vector<fixture::Row>(rows.begin(), rows.begin() + 6), fixture::SampleContacts());
    QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));
    // A round is one append and one raise, so two engines make four writes a round: 2000 for 500
    // rounds.
    qInfo("%d rounds per engine, %d acknowledged writes, %d posts refused and retried", rounds, 4 * rounds, retried);
}

void ConcurrencyTest::rowChangedElsewhere_data()
{
    QTest::addColumn<QString>("command");  // edit: Button7, change a cell, leave the row; delete: Button5
    QTest::addColumn<bool>("editFirst");   // the edit began before the other program's change
    QTest::addColumn<QString>("other");    // what the other program does to the second contact
    QTest::addColumn<QString>("told");     // what the box says
    // rowid counts from one, so rowid 2 is the contact at index 1 in the grid.
    const QString del = QStringLiteral("delete from data where rowid = 2");
    // poznamka is column 10, while the test types into column 1, so the two changes touch
    // different fields and the post must still be refused.
    const QString change = QStringLiteral("update data set poznamka = 'jiná poznámka' where rowid = 2");
    // jmeno is column 1, the very cell that the test overwrites.
    const QString same = QStringLiteral("update data set jmeno = 'Johana' where rowid = 2");
    QTest::newRow("editing, deleted elsewhere") << "edit" << true << del << ChangedByOther;
    QTest::newRow("editing, another field changed elsewhere") << "edit" << true << change << ChangedByOther;
    QTest::newRow("editing, the same field changed elsewhere") << "edit" << true << same << ChangedByOther;
    QTest::newRow("shown, deleted elsewhere, then edit") << "edit" << false << del << EditFailed;
    QTest::newRow("shown, changed elsewhere, then delete") << "delete" << false << change << DeleteFailed;
    QTest::newRow("shown, deleted elsewhere, then delete") << "delete" << false << del << DeleteFailed;
}

void ConcurrencyTest::rowChangedElsewhere()
{
    QFETCH(QString, command);
    QFETCH(bool, editFirst);
    QFETCH(QString, other);
    QFETCH(QString, told);
    Window w;
    w.Query().MoveTo(1);
    // Confirms that the window holds the row's old values before the other program changes them;
    // the conflict depends on this copy being out of date.
    for (int c = 0; c < 11; ++c) // what the user sees of the row
        QCOMPARE(w.Query().Fields(c)->AsString(), fixture::SampleContacts()[1][c]);
    if (editFirst) {
        Form1->Button7->click();
        QCOMPARE(w.Query().State(), TDataSetState::dsEdit);
    }
    OtherProgram(other);
    // Taken after the other program's change, so it is the content the file must still have at the
    // end.
    const auto theirs = w.FileRows();

    Boxes boxes;
    if (command == "edit") {
        if (!editFirst)
            Form1->Button7->click();
        // When the row is already gone, Button7 is expected to report it and not start an edit,
        // and then there is no cell to change.
        if (w.Query().State() == TDataSetState::dsEdit) {
            QVERIFY(w.SetCell(1, QStringLiteral("Přepsaná")));
            w.ClickRow(3);
        }
    } else {
        Form1->Button5->click();
    }
    QVERIFY2(!boxes.texts.isEmpty(), "no box");
    QVERIFY2(boxes.texts.last().contains(told), qPrintable(boxes.texts.last()));

    // Their change stays, nothing of ours is written, no row comes back.
    QCOMPARE(w.FileRows(), theirs);
    QCOMPARE(faults::Integrity(w.dir.DbPath()), QStringLiteral("ok"));
    if (editFirst) {
        // The edit is still there to cancel; afterwards the window goes on normally.
        QCOMPARE(w.Query().State(), TDataSetState::dsEdit);
        // The pending change has to be dropped first; otherwise leaving the row would try to post
        // it again.
        w.Query().Cancel();
        w.ClickRow(4);
        QCOMPARE(w.Query().RecNo(), 4);
        QCOMPARE(w.FileRows(), theirs);
    }
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ConcurrencyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_concurrency.moc"
