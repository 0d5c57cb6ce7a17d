// Search, sort, show all and the filters, driven through the real main window.

#include "tests/support/MainWindowFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/Modal.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The search clauses hold a :pattern placeholder where the text would stand, so a search changes
// the bound value and leaves the statement's wording alone.
const QString NameSearch = "where (jmeno like :pattern)";
const QString SurnameSearch = "where (prijmeni like :pattern)";
// The outer parentheses matter once a group line follows: "and" binds tighter than "or", so
// without them the group would narrow just the fax test.
const QString NumberSearch =
    "where ((mobilni_telefoni_cislo like :pattern) or (druhe_tel_cislo like :pattern) or (fax like :pattern))";
const QString EmailSearch = "where ((email1 like :pattern) or (email2 like :pattern))";
const QString UrlSearch = "where (url like :pattern)";
const QString NoteSearch = "where (poznamka like :pattern)";
// Matches any first name that is not null. It keeps a where clause in place, so the group line,
// which begins with "and", still has something to follow.
const QString DefWhere = "where (jmeno like \"%\")";
const QString DefGroup = "and (skupina like \"%\")";

} // namespace

// Drives the main window with short commands such as "search:2:ov", then checks the query's lines,
// the bound pattern, CurrentWhere and CurrentGroup, and the grid's rows. The statement has five
// lines: the base select, where, group, order and an empty last one. CurrentWhere and CurrentGroup
// are kept apart from these lines, since after show all or a failed open the two differ. Tests
// build a fresh fixture, so the expected values start from the default clauses; Qt Test runs a
// slot once for each row of the _data slot of the same name.
class SelectionTest : public QObject {
    Q_OBJECT
private slots:
    void commandSequences_data();
    void commandSequences();
    void fixedClauseLengths_data();
    void fixedClauseLengths();
    void sortsInCzechOrder_data();
    void sortsInCzechOrder();
    void searchTextNeverChangesTheStatement_data();
    void searchTextNeverChangesTheStatement();
    void failedOpenKeepsLinesAndStringsAndRecovers();
    void longSearchTextIsSearchedWhole();
};

// Values must be streamed in the order and with the types of the columns below. The lines tell
// what was sent to the engine, the current values what the next command will build on.
void SelectionTest::commandSequences_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("lines");     // lines 2 to 4 afterwards
    // "-" cannot be mistaken for a real pattern, because even an empty search text is bound as
    // "%%".
    QTest::addColumn<QString>("pattern");       // bound pattern, "-" when none
    QTest::addColumn<QString>("currentWhere");
    QTest::addColumn<QString>("currentPattern"); // "-" when none
    QTest::addColumn<QString>("currentGroup");
    QTest::addColumn<QStringList>("surnames");  // the grid's rows

    const QString Firmy = "and (skupina like \"Firmy\")";
    const QString Rodina = "and (skupina like \"Rodina\")";
    const QString Jine = "and (skupina like \"Jiné\")";
    const QString Eurotel = "where (operator like \"Eurotel\")";
    const QString TMobile = "where (operator like \"T-Mobile\")";
    const QString AnyOp = "where (operator like \"%\")";
    // A second number counts as present when it is neither empty nor a single blank, hence the two
    // tests.
    const QString Landline = "where (druhe_tel_cislo <> \"\") and (druhe_tel_cislo <> \" \")";
    // Table order, which is what a statement without an order line is expected to give; the lists
    // are compared with their order.
    const QStringList all = {"Novák", "Černá", "Dvořák", "Adamová", "Bílý", "Zelená"};

    QTest::newRow("search first name") << QStringList{"search:1:Jan"} << QStringList{NameSearch, DefGroup, ""}
        << "%Jan%" << NameSearch << "%Jan%" << DefGroup << QStringList{"Novák", "Černá", "Bílý"};
    // The text is wrapped in percent signs, so "ov" is found inside a name: N-ov-ák and Adam-ov-á.
    QTest::newRow("search surname") << QStringList{"search:2:ov"} << QStringList{SurnameSearch, DefGroup, ""}
        << "%ov%" << SurnameSearch << "%ov%" << DefGroup << QStringList{"Novák", "Adamová"};
    QTest::newRow("search numbers") << QStringList{"search:3:602"} << QStringList{NumberSearch, DefGroup, ""}
        << "%602%" << NumberSearch << "%602%" << DefGroup << QStringList{"Novák", "Bílý"};
    QTest::newRow("search e-mails") << QStringList{"search:4:firma"} << QStringList{EmailSearch, DefGroup, ""}
        << "%firma%" << EmailSearch << "%firma%" << DefGroup << QStringList{"Dvořák", "Bílý"};
    QTest::newRow("search url") << QStringList{"search:5:novak"} << QStringList{UrlSearch, DefGroup, ""}
        << "%novak%" << UrlSearch << "%novak%" << DefGroup << QStringList{"Novák"};
    QTest::newRow("search note, accented") << QStringList{"search:6:í"} << QStringList{NoteSearch, DefGroup, ""}
        << "%í%" << NoteSearch << "%í%" << DefGroup << QStringList{"Bílý", "Zelená"};
    // SQLite's built-in "like" folds case for ASCII letters alone, so finding Černá by "čer" needs
    // folding that also knows accented letters.
    QTest::newRow("search folds case of accented letters") << QStringList{"search:2:čer"}
        << QStringList{SurnameSearch, DefGroup, ""} << "%čer%" << SurnameSearch << "%čer%" << DefGroup
        << QStringList{"Černá"};
    QTest::newRow("search then sort keeps the pattern") << QStringList{"search:1:Jan", "sort:mobile"}
        << QStringList{NameSearch, DefGroup, "order by Mobilní_číslo"} << "%Jan%" << NameSearch << "%Jan%"
        << DefGroup << QStringList{"Novák", "Černá", "Bílý"};
    // The where and group lines are empty after start-up; a sort writes the default clauses out in
    // full.
    QTest::newRow("sort right after start-up") << QStringList{"sort:mobile"}
        << QStringList{DefWhere, DefGroup, "order by Mobilní_číslo"} << "-" << DefWhere << "-" << DefGroup
        << QStringList{"Zelená", "Novák", "Černá", "Dvořák", "Adamová", "Bílý"};
    // There is one order line and the second sort replaces it, so mobile numbers do not remain as
    // a first key.
    QTest::newRow("sort then sort: the last one holds") << QStringList{"sort:mobile", "sort:surname"}
        << QStringList{DefWhere, DefGroup, "order by příjmení"} << "-" << DefWhere << "-" << DefGroup
        << QStringList{"Adamová", "Bílý", "Černá", "Dvořák", "Novák", "Zelená"};
    QTest::newRow("sort by first name within a group") << QStringList{"group:Jiné", "sort:name"}
        << QStringList{DefWhere, Jine, "order by jméno"} << "-" << DefWhere << "-" << Jine
        << QStringList{"Zelená", "Adamová"};
    // Show all empties the clause lines and puts CurrentWhere back to its default, dropping the
    // search for good.
    QTest::newRow("show all") << QStringList{"search:1:Jan", "all"} << QStringList{"", "", ""} << "-"
        << DefWhere << "-" << DefGroup << all;
    // CurrentGroup survives show all: the full list appears, but the next sort narrows it to Firmy
    // again.
    QTest::newRow("show all then sort keeps the group") << QStringList{"group:Firmy", "all", "sort:mobile"}
        << QStringList{DefWhere, Firmy, "order by Mobilní_číslo"} << "-" << DefWhere << "-" << Firmy
        << QStringList{"Dvořák", "Bílý"};
    // Order matters between these two filters. A group chosen after an operator is combined with
    // it: Eurotel has Novák and Adamová, Jiné has Adamová and Zelená, and Adamová is in both.
    QTest::newRow("operator then group") << QStringList{"op:Eurotel", "group:Jiné"} << QStringList{Eurotel, Jine, ""}
        << "-" << Eurotel << "-" << Jine << QStringList{"Adamová"};
    // The other way round, the operator empties the group line and resets CurrentGroup, so Černá
    // and Zelená appear though they are not in Firmy.
    QTest::newRow("group then operator drops the group") << QStringList{"group:Firmy", "op:T-Mobile"}
        << QStringList{TMobile, "", ""} << "-" << TMobile << "-" << DefGroup << QStringList{"Černá", "Bílý", "Zelená"};
    // 602 alone finds Novák and Bílý; Rodina then leaves Novák, with the pattern still bound.
    QTest::newRow("numbers search then group narrows every alternative") << QStringList{"search:3:602", "group:Rodina"}
        << QStringList{NumberSearch, Rodina, ""} << "%602%" << NumberSearch << "%602%" << Rodina
        << QStringList{"Novák"};
    QTest::newRow("e-mail search then group") << QStringList{"search:4:firma", "group:Firmy"}
        << QStringList{EmailSearch, Firmy, ""} << "%firma%" << EmailSearch << "%firma%" << Firmy
        << QStringList{"Dvořák", "Bílý"};
    // Operator and search share the where line, so the search replaces Oskar instead of narrowing
    // it.
    QTest::newRow("search after operator filter") << QStringList{"op:Oskar", "search:1:Jan"}
        << QStringList{NameSearch, DefGroup, ""} << "%Jan%" << NameSearch << "%Jan%" << DefGroup
        << QStringList{"Novák", "Černá", "Bílý"};
    // A search keeps the group: of Novák, Černá and Bílý, just Bílý is in Firmy.
    QTest::newRow("search within a group") << QStringList{"group:Firmy", "search:1:Jan"}
        << QStringList{NameSearch, Firmy, ""} << "%Jan%" << NameSearch << "%Jan%" << Firmy << QStringList{"Bílý"};
    QTest::newRow("every operator drops search and group") << QStringList{"search:1:Jan", "group:Firmy", "op:any"}
        << QStringList{AnyOp, "", ""} << "-" << AnyOp << "-" << DefGroup << all;
    QTest::newRow("every group keeps the search") << QStringList{"search:1:Jan", "group:Firmy", "group:any"}
        << QStringList{NameSearch, DefGroup, ""} << "%Jan%" << NameSearch << "%Jan%" << DefGroup
        << QStringList{"Novák", "Černá", "Bílý"};
    QTest::newRow("landline") << QStringList{"op:landline"} << QStringList{Landline, "", ""} << "-" << Landline << "-"
        << DefGroup << QStringList{"Černá", "Bílý"};
    QTest::newRow("group after show all uses the current where") << QStringList{"op:Eurotel", "all", "group:Rodina"}
        << QStringList{DefWhere, Rodina, ""} << "-" << DefWhere << "-" << Rodina << QStringList{"Novák"};
    // A filter rebuilds the statement with an empty order line, so Adamová is back before Zelená;
    // by mobile number Zelená came first.
    QTest::newRow("filter after sort drops the order") << QStringList{"sort:mobile", "group:Jiné"}
        << QStringList{DefWhere, Jine, ""} << "-" << DefWhere << "-" << Jine << QStringList{"Adamová", "Zelená"};
    QTest::newRow("no option checked changes nothing") << QStringList{"search:0:Jan"} << QStringList{"", "", ""}
        << "-" << DefWhere << "-" << DefGroup << all;
    QTest::newRow("empty text") << QStringList{"search:1:"} << QStringList{NameSearch, DefGroup, ""} << "%%"
        << NameSearch << "%%" << DefGroup << all;
    // Wildcards in the text keep their meaning. "_á" needs some letter before an á, which every
    // surname here has except Bílý.
    QTest::newRow("underscore is one letter") << QStringList{"search:2:_á"} << QStringList{SurnameSearch, DefGroup, ""}
        << "%_á%" << SurnameSearch << "%_á%" << DefGroup << QStringList{"Novák", "Černá", "Dvořák", "Adamová", "Zelená"};
    QTest::newRow("percent is any run") << QStringList{"search:2:N%k"} << QStringList{SurnameSearch, DefGroup, ""}
        << "%N%k%" << SurnameSearch << "%N%k%" << DefGroup << QStringList{"Novák"};
    // The text is not trimmed: the blank after the second colon reaches the pattern.
    QTest::newRow("blanks belong to the text") << QStringList{"search:6: příjmení"}
        << QStringList{NoteSearch, DefGroup, ""} << "% příjmení%" << NoteSearch << "% příjmení%" << DefGroup
        << QStringList{"Zelená"};
}

void SelectionTest::commandSequences()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, lines);
    QFETCH(QString, pattern);
    QFETCH(QString, currentWhere);
    QFETCH(QString, currentPattern);
    QFETCH(QString, currentGroup);
    QFETCH(QStringList, surnames);

    MainWindowFixture f;
    for (const QString& c : commands)
        Run(c);
    TQuery& q = f.Query();
    QVERIFY(q.Active());
    QCOMPARE(q.SQL.Count(), 5);
    QCOMPARE(q.SQL[0], BaseSelect);
    // The extra parentheses keep the commas of the braced list from being taken as separators of
    // the macro's arguments.
    QCOMPARE((QStringList{q.SQL[1], q.SQL[2], q.SQL[3]}), lines);
    QVERIFY(q.SQL[4].isEmpty());
    // Without a pattern the placeholder must be gone too, or the statement would wait for a value
    // that no longer belongs to it.
    if (pattern == "-")
        QVERIFY(!q.SQL[1].contains(":pattern"));
    else
        QCOMPARE(q.Param("pattern"), pattern);
    QCOMPARE(CurrentWhere.Text, currentWhere);
    QCOMPARE(CurrentWhere.HasPattern, currentPattern != "-");
    if (currentPattern != "-")
        QCOMPARE(CurrentWhere.Pattern, currentPattern);
    QCOMPARE(CurrentGroup, currentGroup);
    QCOMPARE(f.Column(0), surnames);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), surnames.size());
}

void SelectionTest::sortsInCzechOrder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("names"); // the grid's rows; empty: SQLite's byte order
    const fixture::CzechRegister r = fixture::CzechContacts();
    QTest::newRow("Příjmení") << "sort:surname" << r.bySurname;
    QTest::newRow("Jména") << "sort:name" << r.byFirstName;
    // The empty list makes the test work out the expected order from the database file.
    QTest::newRow("Mob. tel. čísla") << "sort:mobile" << QStringList{};
}

void SelectionTest::sortsInCzechOrder()
{
    QFETCH(QString, command);
    QFETCH(QStringList, names);
    MainWindowFixture f(fixture::CzechContacts().rows);
    // Rows are joined as "surname/first name", the form in which the grid's names are compared
    // below.
    if (names.isEmpty()) {
        // Mobile numbers are digit strings: they keep the order they had, ties in table order.
        for (const auto& row : fixture::Select(f.dir.DbPath(), "select prijmeni, jmeno from data "
                                                               "order by mobilni_telefoni_cislo, rowid"))
            names << row.join(u'/');
    }
    Run(command);
    QVERIFY(f.Query().Active());
    QCOMPARE(fixture::NamePairs(f.Column(0), f.Column(1)), names);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), names.size());
}

// Guards the exact spelling of the clauses, since a lost blank or an accent stored as a separate
// character changes the length. "order by jméno" is 9 + 5 = 14.
void SelectionTest::fixedClauseLengths_data()
{
    QTest::addColumn<QString>("command");
    // Counted from 0 as in SQL[]: 1 is where, 2 is group, 3 is order.
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("length");
    QTest::newRow("order by first name") << "sort:name" << 3 << 14;
    QTest::newRow("order by surname") << "sort:surname" << 3 << 17;
    QTest::newRow("order by mobile") << "sort:mobile" << 3 << 22;
    QTest::newRow("Eurotel") << "op:Eurotel" << 1 << 31;
    QTest::newRow("Oskar") << "op:Oskar" << 1 << 29;
    QTest::newRow("T-Mobile") << "op:T-Mobile" << 1 << 32;
    QTest::newRow("landline") << "op:landline" << 1 << 58;
    QTest::newRow("every operator") << "op:any" << 1 << 25;
    QTest::newRow("Firmy") << "group:Firmy" << 2 << 26;
    QTest::newRow("Jiné") << "group:Jiné" << 2 << 25;
    QTest::newRow("Přátelé") << "group:Přátelé" << 2 << 28;
    QTest::newRow("Rodina") << "group:Rodina" << 2 << 27;
    QTest::newRow("every group") << "group:any" << 2 << 22;
}

void SelectionTest::fixedClauseLengths()
{
    QFETCH(QString, command);
    QFETCH(int, line);
    QFETCH(int, length);
    MainWindowFixture f;
    Run(command);
    QCOMPARE(f.Query().SQL[line].size(), length);
}

void SelectionTest::searchTextNeverChangesTheStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("surnames");
    // Pasted into a statement, quotes could end a string literal early; as bound values they are
    // plain text that no sample note contains.
    QTest::newRow("double quote") << "\"" << QStringList{};
    QTest::newRow("apostrophe") << "'" << QStringList{};
    QTest::newRow("injection") << "x' or '1'='1" << QStringList{};
    QTest::newRow("statement") << "\"); drop table data; --" << QStringList{};
    QTest::newRow("backslash") << "\\" << QStringList{};
    QTest::newRow("keyword") << "select" << QStringList{};
    // Shows that the search does find notes, so the empty results above mean something.
    QTest::newRow("a real value") << "kadeřnice" << QStringList{"Adamová"};
}

void SelectionTest::searchTextNeverChangesTheStatement()
{
    QFETCH(QString, text);
    QFETCH(QStringList, surnames);
    MainWindowFixture f;
    Run("search:6:" + text);
    QVERIFY(f.Query().Active());
    QCOMPARE(f.Query().SQL[1], NoteSearch);
    QCOMPARE(f.Query().Param("pattern"), "%" + text + "%");
    QCOMPARE(f.Column(0), surnames);
    // The file is read as well, to show that text such as "drop table" removed no contact.
    QCOMPARE(f.FileRows().size(), fixture::SampleContacts().size());
}

// A command writes its lines and pattern into the query before opening it, but CurrentWhere and
// CurrentGroup change only when the open succeeds. The test takes the database file away, lets two
// commands fail, then brings it back.
void SelectionTest::failedOpenKeepsLinesAndStringsAndRecovers()
{
    MainWindowFixture f;
    Run("group:Firmy");
    QVERIFY(QFile::rename(f.dir.DbPath(), f.dir.DbPath() + ".away"));

    QString seen;
    // Set up before the command, because a modal box holds the command up until it is answered.
    modal::AnswerMessageBox("OK", &seen);
    Run("search:1:Jan");
    QVERIFY2(seen.contains("data.db"), qPrintable(seen));
    TQuery& q = f.Query();
    QVERIFY(!q.Active());
    QCOMPARE(q.SQL.Count(), 5);
    QCOMPARE(q.SQL[1], NameSearch);
    QCOMPARE(q.SQL[2], QStringLiteral("and (skupina like \"Firmy\")"));
    QCOMPARE(q.Param("pattern"), QStringLiteral("%Jan%"));
    QCOMPARE(CurrentWhere, WhereClause::Fixed(DefWhere)); // unchanged
    QCOMPARE(CurrentGroup, QStringLiteral("and (skupina like \"Firmy\")"));
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
    // SQLite by default creates a missing file on opening. An empty one left here would also make
    // the rename back fail, as QFile::rename does not overwrite.
    QVERIFY(!QFile::exists(f.dir.DbPath()));

    // An operator filter normally resets the group; when its open fails, Firmy must stay.
    modal::AnswerMessageBox("OK", &seen);
    Run("op:Eurotel");
    QVERIFY(!q.Active());
    QCOMPARE(CurrentGroup, QStringLiteral("and (skupina like \"Firmy\")"));

    QVERIFY(QFile::rename(f.dir.DbPath() + ".away", f.dir.DbPath()));
    // The sort builds on the kept values, not on the lines of the failed commands: with Jan still
    // applied, Dvořák would be missing.
    Run("sort:mobile"); // the previous where clause, ordered
    QVERIFY(q.Active());
    QCOMPARE(q.SQL[1], DefWhere);
    QCOMPARE(f.Column(0), (QStringList{"Dvořák", "Bílý"}));
}

// A search text pasted into the search box is searched whole: the box has no length limit.
void SelectionTest::longSearchTextIsSearchedWhole()
{
    // Longer than QLineEdit's default limit of 32767 characters. The two notes differ in their
    // last character alone, so a text cut short could not tell them apart.
    const QString common(40000, QLatin1Char('a'));
    auto rows = fixture::SampleContacts();
    // Field 10 has to be the one that RadioButton6 searches.
    rows[0][10] = common + QStringLiteral("X");
    rows[1][10] = common + QStringLiteral("Y");
    MainWindowFixture f(rows);
    QTest::mouseClick(Form1->RadioButton6, Qt::LeftButton);
    Form1->Edit1->clear();
    Form1->Edit1->insert(common + QStringLiteral("X")); // as a paste puts it in
    // Checked before the search, so that a cut in the box is told apart from one made later.
    QCOMPARE(Form1->Edit1->text().size(), common.size() + 1);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(f.Column(0), QStringList{QStringLiteral("Novák")});
    QCOMPARE(CurrentWhere.Pattern, QStringLiteral("%") + common + QStringLiteral("X%"));
}

int main(int argc, char** argv)
{
    // Widgets need the application object, so it is created before any test runs.
    TApplication app(argc, argv);
    SelectionTest test;
    // The number of failed tests becomes the exit code, zero meaning success.
    return QTest::qExec(&test, argc, argv);
}

#include "test_selection.moc"
