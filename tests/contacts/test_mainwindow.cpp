// Start-up, the main window's layout and menu tree, and start-up failures.

#include "tests/support/MainWindowFixture.h"
#include "contacts/Contact.h"
#include "platform/grid/DBGrid.h"
#include "tests/support/Modal.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <limits>

// Qt Test runs the slots in the order they are declared here, which the closing tests at the end
// rely on. The start-up failure tests make no MainWindowFixture, since they need the creation of
// the window itself to fail.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startupStatementAndClauseStrings();
    void gridShowsTitlesAndRowsInTableOrder();
    void emptyTableOpensWithTitlesOnly();
    void windowSettings();
    void controls_data();
    void controls();
    void menuTree();
    void startupFailureShowsCauseAndCreatesNothing_data();
    void startupFailureShowsCauseAndCreatesNothing();
    // Last: closing the main window ends the application's loops for good.
    void closeWhileEditingPostsAndAsksNothing_data();
    void closeWhileEditingPostsAndAsksNothing();
};

void MainWindowTest::startupStatementAndClauseStrings()
{
    MainWindowFixture f;
    TQuery& q = f.Query();
    QVERIFY(q.Active());
    QVERIFY(q.RequestLive);
    QVERIFY(q.DatabaseName.isEmpty());
    QCOMPARE(q.SQL.Count(), 5);
    QCOMPARE(q.SQL[0], BaseSelect);
    for (int i = 1; i < 5; ++i)
        QVERIFY(q.SQL[i].isEmpty());

    // The lengths pin the strings to the character, so a stray blank in a clause is noticed. In
    // both defaults the count of 22 includes the quotes around the percent sign.
    QCOMPARE(BaseSelect.size(), 250);
    QCOMPARE(DefaultWhere, QStringLiteral("where (jmeno like \"%\")"));
    QCOMPARE(DefaultWhere.size(), 22);
    QCOMPARE(DefaultGroup, QStringLiteral("and (skupina like \"%\")"));
    QCOMPARE(DefaultGroup.size(), 22);
    // The current clauses start out equal to the defaults although the statement's own lines are
    // empty, so the two are separate state.
    QCOMPARE(CurrentWhere, WhereClause::Fixed(DefaultWhere));
    QCOMPARE(CurrentGroup, DefaultGroup);
    // The query can be edited, but the grid is read-only and the data source does not begin
    // editing by itself. Editing has to be started on purpose, as Button7 does in the closing
    // test.
    QVERIFY(Form1->DBGrid1->ReadOnly());
    QVERIFY(!Form1->DataSource1->AutoEdit);
}

void MainWindowTest::gridShowsTitlesAndRowsInTableOrder()
{
    MainWindowFixture f;
    QAbstractItemModel* model = Form1->DBGrid1->model();
    QVERIFY(model);
    QCOMPARE(model->columnCount(), 11);
    // The titles come from contact::Fields, so the columns must stand in the order of that table.
    for (int c = 0; c < 11; ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(contact::Fields[c].title));
    const auto rows = fixture::SampleContacts();
    // The expected rows are in the order of the sample list, which shows that the start-up
    // statement neither sorts nor filters.
    QCOMPARE(model->rowCount(), int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < 11; ++c)
            QCOMPARE(model->index(r, c).data().toString(), rows[r][c]);
}

void MainWindowTest::emptyTableOpensWithTitlesOnly()
{
    // No rows must not mean a closed query: it stays active and still supplies the eleven columns
    // for the titles.
    MainWindowFixture f(std::vector<fixture::Row>{});
    QVERIFY(f.Query().Active());
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
    QCOMPARE(Form1->DBGrid1->model()->columnCount(), 11);
    QVERIFY(Form1->DBGrid1->ReadOnly());
}

void MainWindowTest::windowSettings()
{
    MainWindowFixture f;
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Korvel v2.1"));
    // The central widget is measured, not the window, so the menu bar and the frame do not enter
    // into the numbers.
    QCOMPARE(Form1->centralWidget()->size(), QSize(781, 411));
    // Equal minimum and maximum sizes keep the user from resizing the window, which suits the
    // fixed positions checked in controls().
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    const Qt::WindowFlags flags = Form1->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form1->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(Form1->font().pixelSize(), 11);
    QCOMPARE(Form1->DBGrid1->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(Form1->DBGrid1->horizontalHeader()->font().pixelSize(), 12);
    QVERIFY(Form1->DBGrid1->horizontalHeader()->font().bold());
}

// Positions are relative to the parent named in the same row, so moving a control to another
// parent changes its numbers even if it stays in place on the screen.
void MainWindowTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("hint");
    // The object name also serves as the name of the test row, so a failure says which control is
    // wrong. Captions and hints go through fromUtf8 because they hold Czech letters.
    const auto row = [](const char* name, const char* parent, const char* caption, QRect g, const char* hint = "") {
        QTest::newRow(name) << QString(name) << QString(parent) << QString::fromUtf8(caption) << g << QString::fromUtf8(hint);
    };
    row("GroupBox1", "centralwidget", "Hledej:", {8, 8, 265, 153});
    row("RadioButton1", "GroupBox1", "Jméno", {16, 24, 57, 17}, "Hledej znak(y) ve jméně");
    row("RadioButton2", "GroupBox1", "Příjmení", {88, 24, 65, 17}, "Hledej znak(y) v příjmení");
    row("RadioButton3", "GroupBox1", "Telefoní číslo", {168, 24, 89, 17}, "Hledej znak(y) ve všech číslech vč. faxu");
    row("Edit1", "GroupBox1", "", {72, 80, 121, 21});
    row("Button1", "GroupBox1", "Zobraz", {96, 112, 75, 25});
    row("RadioButton4", "GroupBox1", "E-mail", {16, 48, 49, 17}, "Hledej znak(y) v e-mailech");
    row("RadioButton5", "GroupBox1", "Url", {88, 48, 41, 17}, "Hledej znak(y) v Url adresách");
    row("RadioButton6", "GroupBox1", "v poznámce", {168, 48, 81, 17}, "Hledej znak(y) v poznámkách");
    row("GroupBox2", "centralwidget", "Administrace:", {8, 192, 265, 113});
    row("Button7", "GroupBox2", "Editovat záznam", {16, 32, 110, 25});
    row("GroupBox3", "centralwidget", "Data:", {288, 8, 489, 393});
    row("DBGrid1", "GroupBox3", "", {2, 15, 485, 376});
    row("GroupBox4", "centralwidget", "Řazení podle:", {8, 336, 265, 65});
    row("Button2", "GroupBox4", "Jména", {8, 24, 75, 25});
    row("Button3", "GroupBox4", "Příjmení", {88, 24, 75, 25});
    row("Button4", "GroupBox4", "Mob. tel. čísla", {168, 24, 91, 25});
    // Button5 and Button6 lie within the area of GroupBox2 but are its siblings, not its children:
    // x runs from 144 to 256 inside 8 to 273, y from 224 to 249 inside 192 to 305. They must be
    // stacked above the group box to get the mouse.
    row("Button5", "centralwidget", "Smazat záznam", {144, 224, 112, 25});
    row("Button6", "centralwidget", "Zobraz celou databázi bez žádných kritérií", {24, 264, 233, 25});
}

void MainWindowTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(QString, hint);
    MainWindowFixture f;
    auto* w = Form1->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->toolTip(), hint);
    // Stays empty for a widget of any other kind, such as the grid, whose row expects an empty
    // caption.
    QString text;
    // QAbstractButton covers push buttons and radio buttons alike.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
    QCOMPARE(text, caption);
    // A line edit in Qt stops at 32767 characters unless told otherwise, so the window has to
    // raise the limit explicitly.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        QCOMPARE(e->maxLength(), std::numeric_limits<int>::max()); // no limit, not even Qt's own
    if (name == QLatin1String("RadioButton1"))
        QVERIFY(Form1->RadioButton1->isChecked());
}

void MainWindowTest::menuTree()
{
    MainWindowFixture f;
    // Each entry: depth, object name, caption.
    const QStringList expected = {
        "0 Soubor1 &Soubor", "1 Zavt1 &Zavřít",
        "0 Data1 &Data", "1 Vlozznam1 &Vlož záznam", "1 Tisk1 &Tisk",
        "2 Aktulnvbr1 &Aktuální výběr", "2 Celdatabze1 &Celá databáze",
        "2 Jenskupinu1 Jen &skupinu", "3 Jenfirmy1 Jen &firmy", "3 Jenostatn1 Jen &jiné", "3 Jen1 Jen &přátele",
        "3 Jenrodinu1 Jen &rodinu",
        "2 Jenopertora1 Jen &operátora", "3 JenEurotel1 Jen &Eurotel", "3 JenOskar1 Jen &Oskar",
        "3 JenTMobile1 Jen &T-Mobile", "3 JenPevnlinky1 Jen &Pevné linky",
        "1 Zobrazslaopertor1 Zobraz čísla &operátorů", "2 Eurotel1 &Eurotel", "2 Oskar1 &Oskar",
        "2 TMobile1 &T-Mobile", "2 Pevnlinka1 &Pevná linka", "2 Vechnyskupiny2 &Všechny skupiny",
        "1 Zobrazslaveskupin1 Zobraz čísla ve &skupině", "2 Firmy1 &Firmy", "2 Jin1 &Jiné", "2 Ptel1 &Přátelé",
        "2 Rodina1 &Rodina", "2 Vechnyskupiny1 &Všechny skupiny",
        "0 Rady1 &Help", "1 Rady2 &Rady",
        "0 Vyrobil1 &About ...",
    };
    QStringList actual;
    // A std::function, because the lambda calls itself and needs a name to capture. It lists an
    // entry before its submenu, so the position and the depth number together fix the whole tree.
    std::function<void(const QList<QAction*>&, int)> walk = [&](const QList<QAction*>& actions, int depth) {
        for (QAction* a : actions) {
            // For a submenu the object name is on the QMenu and not on the action that opens it.
            const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
            // Gives lines such as "1 Zavt1 &Zavřít". Name and text are filled in by one call, so a
            // percent sign in either is not taken for a placeholder.
            actual << QStringLiteral("%1 %2 %3").arg(depth).arg(name, a->text());
            // The ampersands in the captions give access letters; a shortcut would be a separate
            // key, and no entry may have one.
            QVERIFY(a->shortcut().isEmpty());
            if (a->menu())
                walk(a->menu()->actions(), depth + 1);
        }
    };
    QCOMPARE(Form1->MainMenu1->objectName(), QStringLiteral("MainMenu1"));
    walk(Form1->MainMenu1->actions(), 0);
    QCOMPARE(actual, expected);
}

// Four ways for the data file to be unusable: absent, no database, a database without the table,
// and a table lacking a field. Each message has to name the thing that is wrong.
void MainWindowTest::startupFailureShowsCauseAndCreatesNothing_data()
{
    QTest::addColumn<QString>("setup"); // what the working directory holds
    QTest::addColumn<QString>("expectedInMessage");
    QTest::newRow("no data.db") << "none" << "data.db";
    QTest::newRow("a text file") << "text" << "data.db";
    QTest::newRow("no table") << "notable" << "data";
    QTest::newRow("a field missing") << "nofield" << "poznamka";
}

void MainWindowTest::startupFailureShowsCauseAndCreatesNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, expectedInMessage);
    fixture::TempWorkDir dir;
    if (setup == "text") {
        QFile file(dir.DbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Jan Novák 602123456\n");
    } else if (setup == "notable") {
        // A proper contact database is made first and then damaged, so the file opens and the
        // failure comes from its contents.
        fixture::CreateContactDb(dir.DbPath(), {});
        fixture::Exec(dir.DbPath(), "drop table data; create table other (x text)");
    } else if (setup == "nofield") {
        fixture::CreateContactDb(dir.DbPath(), {});
        fixture::Exec(dir.DbPath(), "alter table data drop column poznamka");
    }
    // SQLite by default creates a file that it is asked to open and does not find. The listing
    // taken before and after, hidden files included, would show such a file or a leftover journal.
    const QStringList before = QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QByteArray hash = fixture::FileHash(dir.DbPath());

    QString seen;
    int icon = -1;
    // Arranged beforehand, because the box is opened inside Execute, which goes on only after it
    // has been answered.
    modal::AnswerMessageBox("OK", &seen, &icon);
    TForm1* created = nullptr;
    // Creation and the main loop run inside Execute, which turns the failure into a box and status
    // 1 instead of letting an exception reach the test.
    const int status = Application->Execute([&] {
        Application->CreateForm(created);
        Application->Run();
    });
    QCOMPARE(status, 1);
    // The pointer stays null, so no half-built window is handed out.
    QVERIFY(!created);
    QVERIFY2(seen.contains(expectedInMessage), qPrintable(seen));
    if (setup == "none")
        QVERIFY2(seen.contains(dir.DbPath()), qPrintable(seen)); // where it was looked for
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The same contents as before: the failed start must not repair or rewrite a file that it
    // could not use.
    QCOMPARE(fixture::FileHash(dir.DbPath()), hash);
}

void MainWindowTest::closeWhileEditingPostsAndAsksNothing_data()
{
    QTest::addColumn<QString>("close");
    QTest::addColumn<bool>("refused"); // the file refuses the change
    // The refused one first: once the application has ended, its boxes no longer wait.
    QTest::newRow("Zavřít, refused") << "menu" << true;
    QTest::newRow("Zavřít") << "menu" << false;
    QTest::newRow("title bar") << "window" << false;
}

// A cell typed over in the grid, then the window closes: no question, and the change is
// written; a refused one is shown by the default exception message, and the window closes.
void MainWindowTest::closeWhileEditingPostsAndAsksNothing()
{
    QFETCH(QString, close);
    QFETCH(bool, refused);
    // In the refused case the fixture also gets SQL that makes the file reject updates, so the
    // post made on closing fails.
    MainWindowFixture f(fixture::SampleContacts(),
                        refused ? fixture::RefuseUpdates : QString());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Puts the query into edit state, without which the grid would not accept the typing.
    Form1->Button7->click();
    QCOMPARE(f.Query().State(), TDataSetState::dsEdit);
    // Row 0, column 1 is the first name of the first contact. The change is left unposted, so that
    // closing the window has to write it.
    TypeInGridCell(0, 1, QStringLiteral("Změněno"));
    QString seen;
    // Arranged in every case: it answers the expected box after a refusal, and otherwise seen
    // staying empty proves that nothing was asked.
    modal::AnswerMessageBox("OK", &seen);
    if (close == "menu")
        Form1->Zavt1->trigger();
    else
        Form1->close();
    // The window closes and the application ends even when the change was refused.
    QVERIFY(Application->Terminated());
    QVERIFY(!Form1->isVisible());
    // The file is read after the window is gone, so the comparison sees what was really written
    // and not what the open query still held.
    delete Form1;
    auto expected = fixture::SampleContacts();
    // After a refusal the sample contacts must be in the file unchanged; otherwise they differ in
    // the one cell typed over.
    if (!refused)
        expected[0][1] = QStringLiteral("Změněno");
    QCOMPARE(fixture::Select(f.dir.DbPath()), expected);
    QCOMPARE(fixture::Select(f.dir.DbPath(), QStringLiteral("PRAGMA integrity_check"))[0][0], QStringLiteral("ok"));
    if (refused)
        QVERIFY2(seen.contains(QLatin1String("refused")), qPrintable(seen));
    else
        QCOMPARE(seen, QString());
}

int main(int argc, char** argv)
{
    // Must exist before the first window is made. It is shared by all the tests here, so an
    // application ended by one of them stays ended for the next.
    TApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
