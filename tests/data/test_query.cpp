// The query engine over a real data.db: the local dialect, updatable results, field lookup,
// the events, edits checked through a separate connection, and the failures of the file.

#include "platform/data/Query.h"
#include "tests/support/Fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

namespace {

// Most titles differ from the field names in accents or wording, so a test can tell whether a name
// was looked up among the titles or among the table's fields. Tests that read by number use 0 for
// the surname, 1 for the first name and 2 for the mobile number.
const QString kBaseSelect = QStringLiteral(
    "select prijmeni as Příjmení, jmeno as Jméno, mobilni_telefoni_cislo as Mobilní_číslo, operator as Operátor, "
    "druhe_tel_cislo as Pevná_linka, Fax as Fax, skupina as Skupina, email1 as Email1, email2 as Email2, url as URL, "
    "poznamka as Poznámka from data");

// Rows whose surnames hold the characters that must reach the engine as plain text.
const QString kAwkwardRows = QStringLiteral(
    "insert into data (prijmeni, jmeno) values ('O''Brien', 'Pat');"
    "insert into data (prijmeni, jmeno) values ('back\\slash', 'B');"
    "insert into data (prijmeni, jmeno) values ('x\" or \"1\"=\"1', 'Q');"
    "insert into data (prijmeni, jmeno) values ('semi;colon', 'S');"
    "insert into data (prijmeni, jmeno) values ('100%', 'P');"
    "insert into data (prijmeni, jmeno) values ('select', 'K');");

// Includes a row that is still pending, so an appended row without a surname shows as an empty
// text at its place. RecordCount is asked again on each turn.
QStringList Column(const TQuery& q, int column)
{
    QStringList values;
    for (int row = 0; row < q.RecordCount(); ++row)
        values << q.Value(row, column);
    return values;
}

// Reads through the fixture and not through the query under test, so it shows what really reached
// the file. Rowid order puts new rows last; a row without a first name reads as "Zelená/".
QString FileRows(const QString& path)
{
    QStringList rows;
    for (const auto& row : fixture::Select(path, QStringLiteral("select prijmeni, jmeno from data order by rowid")))
        rows << row.join(u'/');
    return rows.join(u',');
}

QString StateName(TDataSetState s)
{
    switch (s) {
    case TDataSetState::dsInactive: return QStringLiteral("inactive");
    case TDataSetState::dsBrowse: return QStringLiteral("browse");
    case TDataSetState::dsEdit: return QStringLiteral("edit");
    case TDataSetState::dsInsert: return QStringLiteral("insert");
    }
    return {};
}

// Clearing the lines also drops the bound values, so SetParam has to follow this call.
void SetLines(TQuery& q, const QStringList& lines)
{
    q.SQL.Clear();
    for (const QString& line : lines)
        q.SQL.Add(line);
}

// Records the two events as "scroll@row" and "post@row".
struct EventLog {
    // Attach gives the handlers the address of this log, so events go to this very object and not
    // to a copy of it. The row number is asked for when the event is raised, which is how a delete
    // that empties the result logs "scroll@-1".
    QStringList events;
    void Attach(TQuery& q)
    {
        q.AfterScroll = [this](TQuery* query) { events << QStringLiteral("scroll@%1").arg(query->RecNo()); };
        q.AfterPost = [this](TQuery* query) { events << QStringLiteral("post@%1").arg(query->RecNo()); };
    }
};

// Runs "action;action;..." on the query; an action written "!action" must fail.
void RunScript(TQuery& q, const QString& script)
{
    // Empty parts are skipped, so an empty script does nothing and a data row can leave out its
    // actions.
    for (QString action : script.split(u';', Qt::SkipEmptyParts)) {
        const bool mustFail = action.startsWith(u'!');
        if (mustFail)
            action.remove(0, 1);
        // Split at blanks: the second word is the field's title and the rest, joined again, is the
        // value. A value may thus hold blanks, while a title may not, which the underscores in the
        // titles allow for.
        const QStringList w = action.split(u' ');
        const QString& verb = w[0];
        bool failed = false;
        try {
            // An action that is not in this chain is reported as a failure, so a misspelt script
            // cannot pass for one that worked. QFAIL leaves this function alone; the test that
            // called it goes on but is recorded as failed.
            if (verb == "open") q.Open();
            else if (verb == "close") q.Close();
            else if (verb == "next") q.Next();
            else if (verb == "prior") q.Prior();
            else if (verb == "first") q.First();
            else if (verb == "last") q.Last();
            else if (verb == "move") q.MoveTo(w[1].toInt());
            else if (verb == "edit") q.Edit();
            else if (verb == "set") q.FieldByName(w[1])->SetAsString(w.mid(2).join(u' '));
            else if (verb == "post") q.Post();
            else if (verb == "cancel") q.Cancel();
            else if (verb == "delete") q.Delete();
            else if (verb == "append") q.Append();
            else if (verb == "insert") q.Insert();
            else QFAIL(qPrintable("unknown action " + verb));
        } catch (const EDatabaseError& e) {
            failed = true;
            if (!mustFail)
                QFAIL(qPrintable(QStringLiteral("%1 failed: %2").arg(action, e.Message())));
        }
        // An action marked to fail that succeeds is as much an error as the opposite case above.
        if (mustFail && !failed)
            QFAIL(qPrintable(action + " did not fail"));
    }
}

} // namespace

// Each test works in a TempWorkDir of its own, so writes, damage and changed permissions in one
// data row do not reach another. Tests named with _data supply the rows for the function of the
// same name.
class TestQuery : public QObject {
    Q_OBJECT
private slots:
    void dialect_data();
    void dialect();
    void likeCases_data();
    void likeCases();
    void orderByTitle_data();
    void orderByTitle();
    void czechOrder_data();
    void czechOrder();
    void mobileNumbersKeepByteOrder();
    void czechOrderWithoutRowIdentities();
    void orderByUnknownNameFails_data();
    void orderByUnknownNameFails();
    void fieldLookup_data();
    void fieldLookup();
    void updatable_data();
    void updatable();
    void states_data();
    void states();
    void signalOrder();
    void appendWritesEveryField();
    void nullReadsAsEmpty();
    void cellTextAsStored_data();
    void cellTextAsStored();
    void refusedRowStaysPending();
    void changedByAnotherProgram_data();
    void changedByAnotherProgram();
    void editShowsTheFileAsItIsNow();
    void writesInARowWriteTheirOwnValues();
    void lockedFileFailsPostClearly();
    void noLockHeldBetweenCalls();
    void largeResultFollowsChanges();
    void forwardRunFollowsChanges_data();
    void forwardRunFollowsChanges();
    void valuesOutliveTheMemoryOfTheirRows_data();
    void valuesOutliveTheMemoryOfTheirRows();
    void unreadableRowsSayWhy_data();
    void unreadableRowsSayWhy();
    void tablesOfOtherShapesReadWhole_data();
    void tablesOfOtherShapesReadWhole();
    void openFailures_data();
    void openFailures();
    void readOnlyFile_data();
    void readOnlyFile();
    void reopenSeesTheFileAsItIsNow_data();
    void reopenSeesTheFileAsItIsNow();
    void sqlLinesAndParams();
};

// ---------------------------------------------------------------- dialect

void TestQuery::dialect_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("param"); // the value bound to :p, when the lines use it
    QTest::addColumn<QStringList>("surnames");

    const QString select = QStringLiteral("select prijmeni from data");
    // The six surnames of the sample contacts followed by the six awkward ones. Their order does
    // not matter here, since both lists are sorted before they are compared.
    const QStringList all{"Novák", "Černá", "Dvořák", "Adamová", "Bílý", "Zelená", "O'Brien", "back\\slash",
                          "x\" or \"1\"=\"1", "semi;colon", "100%", "select"};
    QTest::newRow("double-quoted constant") << QStringList{select, "where operator = \"Eurotel\""} << QString()
                                            << QStringList{"Novák", "Adamová"};
    // Plain SQLite would take "prijmeni" for the field, compare it with itself and return the
    // rows. In this dialect it is a constant that no surname equals.
    QTest::newRow("double quotes never name a field") << QStringList{select, "where prijmeni = \"prijmeni\""}
                                                      << QString() << QStringList{};
    QTest::newRow("constant with an apostrophe") << QStringList{select, "where prijmeni = \"O'Brien\""} << QString()
                                                 << QStringList{"O'Brien"};
    QTest::newRow("single-quoted literal") << QStringList{select, "where operator = 'Oskar'"} << QString()
                                           << QStringList{"Dvořák"};
    // Zelená has no first name and must still be found: the program's filters use this pattern to
    // mean no restriction.
    QTest::newRow("like % takes empty fields") << QStringList{select, "where (jmeno like \"%\")"} << QString() << all;
    // SQLite's built-in LIKE folds the case of ASCII letters alone, so č against Č needs the
    // program's own comparison.
    QTest::newRow("like folds accented case") << QStringList{select, "where prijmeni like \"čer%\""} << QString()
                                              << QStringList{"Černá"};
    QTest::newRow("like folds upper accented") << QStringList{select, "where prijmeni like \"ČERNÁ\""} << QString()
                                               << QStringList{"Černá"};
    // Č takes two bytes in UTF-8, so a comparison by bytes would need two underscores here. The
    // next two cases fix the count from the other side: "__rná" spans Č and e, and "__erná" asks
    // for two letters before the e, where there is one.
    QTest::newRow("like _ is one letter, not one byte") << QStringList{select, "where prijmeni like \"_erná\""}
                                                        << QString() << QStringList{"Černá"};
    QTest::newRow("like __ is two letters") << QStringList{select, "where prijmeni like \"__rná\""} << QString()
                                            << QStringList{"Černá"};
    QTest::newRow("like _ needs a letter") << QStringList{select, "where prijmeni like \"__erná\""} << QString()
                                           << QStringList{};
    // Jan matches, but Jana does not, since nothing in the pattern allows for the last letter.
    QTest::newRow("like without wildcard is whole") << QStringList{select, "where jmeno like \"jan\""} << QString()
                                                    << QStringList{"Novák", "Bílý"};
    QTest::newRow("like inner run") << QStringList{select, "where poznamka like \"%DEŘ%\""} << QString()
                                    << QStringList{"Adamová"};
    QTest::newRow("not like") << QStringList{select, "where prijmeni not like \"%á\"", "and jmeno <> \"\""}
                              << QString() << QStringList{"Novák", "Dvořák", "Bílý", "O'Brien", "back\\slash",
                                                          "x\" or \"1\"=\"1", "semi;colon", "100%", "select"};
    // The first % is a wildcard and the one after ! is a plain character, so the pattern means a
    // text that ends with a percent sign.
    QTest::newRow("like escape") << QStringList{select, "where prijmeni like \"%!%\" escape \"!\""} << QString()
                                 << QStringList{"100%"};
    QTest::newRow("<> compares text") << QStringList{select, "where (druhe_tel_cislo <> \"\") and (druhe_tel_cislo <> \" \")"}
                                      << QString() << QStringList{"Černá", "Bílý"};
    // With no blank between the brackets and the word, the tokens alone must keep "and" apart.
    QTest::newRow("<> without blanks around and") << QStringList{select, "where (druhe_tel_cislo <> \" \")and(druhe_tel_cislo <> \"\")"}
                                                  << QString() << QStringList{"Černá", "Bílý"};
    // The program's queries have fixed lines of which some stay empty, so empty lines at the end
    // or between others must not change the statement.
    QTest::newRow("empty lines add nothing") << QStringList{select, "", "where operator = \"Oskar\"", "", "", ""}
                                             << QString() << QStringList{"Dvořák"};
    QTest::newRow("where and group lines") << QStringList{select, "where (jmeno like \"%\")", "and (skupina like \"Firmy\")", "", ""}
                                           << QString() << QStringList{"Dvořák", "Bílý"};
    QTest::newRow("placeholder") << QStringList{select, "where (jmeno like :p)"} << "%an%"
                                 << QStringList{"Novák", "Černá", "Bílý"};
    // One SetParam serves both places where :p stands.
    QTest::newRow("one value for every placeholder") << QStringList{select, "where (email1 like :p or email2 like :p)", "and (skupina like \"Firmy\")"}
                                                     << "%firma%" << QStringList{"Dvořák", "Bílý"};
    QTest::newRow("bound apostrophe") << QStringList{select, "where prijmeni like :p"} << "O'Brien"
                                      << QStringList{"O'Brien"};
    QTest::newRow("bound double quotes") << QStringList{select, "where prijmeni like :p"} << "x\" or \"1\"=\"1"
                                         << QStringList{"x\" or \"1\"=\"1"};
    // Pasted between double quotes, this value would turn the line into like "%" or ""="" and take
    // every row. As a bound value it is one long pattern, which no surname matches.
    QTest::newRow("bound quote attack") << QStringList{select, "where prijmeni like :p"} << "%\" or \"\"=\""
                                        << QStringList{};
    QTest::newRow("bound semicolon") << QStringList{select, "where prijmeni like :p"} << "%;%"
                                     << QStringList{"semi;colon"};
    // The unchanged hash of the file at the end of the test shows that the text was not run as a
    // statement.
    QTest::newRow("bound statement stays text") << QStringList{select, "where prijmeni like :p"}
                                                << "'; delete from data; --" << QStringList{};
    QTest::newRow("bound backslash") << QStringList{select, "where prijmeni like :p"} << "%\\%"
                                     << QStringList{"back\\slash"};
    QTest::newRow("bound keyword") << QStringList{select, "where prijmeni like :p"} << "SELECT"
                                   << QStringList{"select"};
    // Without an escape clause a backslash is an ordinary character, so the pattern asks for 0
    // followed by a backslash. If it escaped the %, the surname 100% would match.
    QTest::newRow("bound wildcard acts") << QStringList{select, "where prijmeni like :p"} << "%0\\%"
                                         << QStringList{};
    QTest::newRow("bound empty pattern %%") << QStringList{select, "where (jmeno like :p)"} << "%%" << all;
}

void TestQuery::dialect()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, param);
    QFETCH(QStringList, surnames);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts(), kAwkwardRows);
    // Taken after the file is complete and compared at the end: opening and reading a query must
    // not write to the file.
    const QByteArray before = fixture::FileHash(dir.DbPath());

    TQuery q;
    SetLines(q, lines);
    // A null string means that the lines have no placeholder, while an empty but non-null string
    // would still be bound.
    if (!param.isNull())
        q.SetParam(QStringLiteral("p"), param);
    q.Open();
    // Without an order line the engine promises no order, so both sides are sorted.
    QStringList got = Column(q, 0);
    got.sort();
    surnames.sort();
    QCOMPARE(got, surnames);
    QCOMPARE(fixture::FileHash(dir.DbPath()), before);
}

void TestQuery::likeCases_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escape"); // empty: no escape clause
    QTest::addColumn<bool>("matches");

    QTest::newRow("% takes the empty text") << "%" << "" << "" << true;
    QTest::newRow("empty pattern, empty text") << "" << "" << "" << true;
    QTest::newRow("empty pattern, a text") << "" << "a" << "" << false;
    QTest::newRow("run between") << "a%b" << "aXXb" << "" << true;
    // The run can stretch to the only b, but c is then left over and the pattern has nothing to
    // take it.
    QTest::newRow("run between, tail left") << "a%b" << "aXXbc" << "" << false;
    // The first run takes "a" up to the first b and the second takes "a" up to the last, so the
    // pattern ends together with the text.
    QTest::newRow("second try of a run") << "%b%b" << "abab" << "" << true;
    QTest::newRow("runs in a row") << "%%%x" << "abx" << "" << true;
    QTest::newRow("_ is one accented letter") << "_" << "č" << "" << true;
    QTest::newRow("_ is not two letters") << "_" << "ab" << "" << false;
    QTest::newRow("__ two accented letters") << "__" << "čř" << "" << true;
    QTest::newRow("_ in the middle") << "a_c" << "abc" << "" << true;
    QTest::newRow("_ needs a letter") << "a_c" << "ac" << "" << false;
    // The run must leave one letter for the underscore: it takes "Bí", the underscore takes l, and
    // ý closes the pattern.
    QTest::newRow("_ after a run") << "%_ý" << "Bílý" << "" << true;
    QTest::newRow("whole Czech sentence") << "ŽLUŤOUČKÝ KŮŇ" << "žluťoučký kůň" << "" << true;
    QTest::newRow("accented run inside") << "%ňo%" << "KŮŇOVÉ" << "" << true;
    // Folding removes the difference of case but not the accent, so n and ň stay two letters.
    QTest::newRow("accented letter differs from plain") << "%n%" << "ň" << "" << false;
    QTest::newRow("Greek") << "Σ%" << "σίγμα" << "" << true;
    // U+212A looks like K and folds to the ordinary k, though it is a different character and
    // takes three bytes in UTF-8.
    QTest::newRow("Kelvin sign folds to k") << "%k%" << "\u212A" << "" << true;
    QTest::newRow("escaped %") << "50!%" << "50%" << "!" << true;
    QTest::newRow("escaped % is no run") << "50!%" << "500" << "!" << false;
    QTest::newRow("escaped _") << "a!_b" << "a_b" << "!" << true;
    QTest::newRow("escaped _ is no letter") << "a!_b" << "axb" << "!" << false;
    // The escape may be a letter outside ASCII. Here č turns the second % into a plain one between
    // two wildcards, so the text must contain a percent sign.
    QTest::newRow("accented escape") << "%č%%" << "100%" << "č" << true;
}

void TestQuery::likeCases()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QString, escape);
    QFETCH(bool, matches);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    // The condition on rowid keeps one row, so the count is 1 for a match and 0 otherwise. Pattern
    // and text are both bound, which lets the cases hold any characters without quoting.
    q.SQL.Add("select count(*) from data where rowid = 1 and :t like :p" + QString(escape.isEmpty() ? "" : " escape :e"));
    q.SetParam("t", text);
    q.SetParam("p", pattern);
    // Bound even if the statement has no :e. A value for which there is no placeholder does not
    // hinder the open.
    q.SetParam("e", escape);
    q.Open();
    QCOMPARE(q.Value(0, 0), matches ? QStringLiteral("1") : QStringLiteral("0"));
}

void TestQuery::orderByTitle_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("surnames");

    // These lists are written out by hand: accented letters sort at their Czech places, Černá
    // after Bílý and before Dvořák, where byte order would put Č behind Z.
    const QStringList bySurname{"Adamová", "Bílý", "Černá", "Dvořák", "Novák", "Zelená"};
    // Zelená comes first because her first name is empty. The two called Jan are placed by the
    // second key, Bílý before Novák.
    const QStringList byName{"Zelená", "Adamová", "Bílý", "Novák", "Černá", "Dvořák"};
    const QStringList byMobile{"Zelená", "Novák", "Černá", "Dvořák", "Adamová", "Bílý"};
    // Each order is tried on a live result and on a read-only one, since both must list the same
    // rows in the same order whatever path the query takes to them.
    for (bool live : {true, false}) {
        const char* suffix = live ? " (live)" : " (read only)";
        QTest::addRow("order by příjmení%s", suffix) << QStringList{kBaseSelect, "", "", "order by příjmení", ""} << live << bySurname;
        QTest::addRow("order by jméno%s", suffix) << QStringList{kBaseSelect, "", "", "order by jméno, příjmení", ""} << live << byName;
        QTest::addRow("order by Mobilní_číslo%s", suffix) << QStringList{kBaseSelect, "", "", "order by Mobilní_číslo", ""} << live << byMobile;
        QTest::addRow("where and order by title%s", suffix)
            << QStringList{kBaseSelect, "where (jmeno like :p)", "and (skupina like \"%\")", "order by příjmení", ""} << live
            << QStringList{"Bílý", "Černá", "Novák"};
        QTest::addRow("title in where%s", suffix) << QStringList{kBaseSelect, "where Skupina = \"Firmy\"", "", "order by příjmení", ""}
                                                  << live << QStringList{"Bílý", "Dvořák"};
        QTest::addRow("order by column number%s", suffix) << QStringList{kBaseSelect, "", "", "order by 1", ""} << live << bySurname;
        // The title jmeno is given to the mobile number although the table has a field of that
        // name. In the order line the title wins, so the expected order is that of the mobile
        // numbers.
        QTest::addRow("alias naming another field%s", suffix)
            << QStringList{"select prijmeni as Příjmení, mobilni_telefoni_cislo as jmeno from data order by jmeno"} << live << byMobile;
        // Without an order line the rows come in rowid order, which is the order in which they
        // were inserted.
        QTest::addRow("table order%s", suffix) << QStringList{kBaseSelect, "", "", "", ""} << live
                                               << QStringList{"Novák", "Černá", "Dvořák", "Adamová", "Bílý", "Zelená"};
    }
}

void TestQuery::orderByTitle()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, live);
    QFETCH(QStringList, surnames);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = live;
    SetLines(q, lines);
    // Set after the lines, which would otherwise drop it. Most cases have no :p, and the value is
    // then simply not used.
    q.SetParam(QStringLiteral("p"), QStringLiteral("%an%"));
    q.Open();
    // The title keeps the spelling of the select, although the order line writes it in lower case.
    QCOMPARE(q.Fields(0)->FieldName(), QStringLiteral("Příjmení"));
    QCOMPARE(Column(q, 0), surnames);
    QCOMPARE(q.CanModify(), live);
}

// The titles of the main window, as the report's query gets them.
const std::vector<std::pair<QString, QString>> kTitles = {
    {"Příjmení", "prijmeni"}, {"Jméno", "jmeno"}, {"Mobilní_číslo", "mobilni_telefoni_cislo"}};

// "surname/first name" of every row, in result order; both kinds of select give them first.
QStringList Names(const TQuery& q)
{
    // Both values are read through the result, so surname and first name of a row are checked to
    // have stayed together while the rows were sorted.
    return fixture::NamePairs(Column(q, 0), Column(q, 1));
}

void TestQuery::czechOrder_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("titles"); // the query knows the window's titles
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("extraSql");
    QTest::addColumn<QStringList>("names");

    const fixture::CzechRegister r = fixture::CzechContacts();
    // An index that another program made: a range of it reads the rows in group order.
    const QString groupIndex = "create index groups on data (skupina)";
    // Each contact has a group, so the condition drops no row; it is there to let the engine read
    // through the index. Rows then arrive by group, and ties come out in table order only if the
    // rowid decides them.
    const QString everyGroup = "where skupina > \"\"";
    // Descending, the two Nováks still keep the table's order.
    QStringList descending(r.bySurname.rbegin(), r.bySurname.rend());
    // Turning the ascending list around also turned the two tied rows around. Swapping them back
    // gives a list that descends by surname while equal surnames keep the table's order.
    descending.swapItemsAt(descending.indexOf("Novák/Adam"), descending.indexOf("Novák/Petr"));
    // Two first names made NULL and two the number 7.
    QStringList withoutText = QStringList{"Čermák/", "Čermáková/", "Hájek/7", "Ábel/7"} + r.byFirstName;
    // These four rows were put in front with their new first names, so their old entries have to
    // go from the rest of the list.
    for (const QString& gone : QStringList{"Čermák/Cyril", "Čermáková/Alena", "Hájek/Čestmír", "Ábel/Hana"})
        withoutText.removeOne(gone);
    for (bool live : {true, false}) {
        const char* suffix = live ? " (live)" : " (read only)";
        QTest::addRow("surname title%s", suffix) << QStringList{kBaseSelect, "", "", "order by příjmení", ""} << false
                                                 << live << "" << r.bySurname;
        QTest::addRow("first name title%s", suffix) << QStringList{kBaseSelect, "", "", "order by jméno", ""} << false
                                                    << live << "" << r.byFirstName;
        QTest::addRow("the printed lists' order line%s", suffix)
            << QStringList{"select * from data", "order by prijmeni, jmeno"} << false << live << "" << r.bySurnameThenName;
        // The select has no titles of its own, so příjmení can only be understood through the
        // titles given to the query. That is the one case here with that column set.
        QTest::addRow("a title behind select *%s", suffix)
            << QStringList{"select * from data", "where (jmeno like \"%\")", "and (skupina like \"%\")",
                           "order by příjmení", ""}
            << true << live << "" << r.bySurname;
        QTest::addRow("qualified field%s", suffix) << QStringList{"select * from data order by data.jmeno"} << false
                                                   << live << "" << r.byFirstName;
        QTest::addRow("column number%s", suffix) << QStringList{kBaseSelect, "order by 2"} << false << live << ""
                                                 << r.byFirstName;
        QTest::addRow("descending%s", suffix) << QStringList{kBaseSelect, "order by příjmení desc"} << false << live << ""
                                              << descending;
        QTest::addRow("ties in table order, read by an index, surname%s", suffix)
            << QStringList{kBaseSelect, everyGroup, "", "order by příjmení", ""} << false << live << groupIndex
            << r.bySurname;
        // The engine's order between types holds: NULL, then numbers, then text. Within the two
        // NULLs and the two sevens the table's order decides, since their keys are equal.
        QTest::addRow("NULLs, then numbers, then texts; ties in table order%s", suffix)
            << QStringList{kBaseSelect, "", "", "order by jméno", ""} << false << live
            << "update data set jmeno = null where prijmeni in ('Čermák', 'Čermáková');"
               "update data set jmeno = 7 where prijmeni in ('Ábel', 'Hájek');"
            << withoutText;
        QTest::addRow("ties in table order, read by an index, first name%s", suffix)
            << QStringList{kBaseSelect, everyGroup, "", "order by jméno", ""} << false << live << groupIndex
            << r.byFirstName;
    }
}

void TestQuery::czechOrder()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, titles);
    QFETCH(bool, live);
    QFETCH(QString, extraSql);
    QFETCH(QStringList, names);
    fixture::TempWorkDir dir;
    // The extra SQL runs after the contacts are in, so its updates find their rows and its index
    // covers them.
    fixture::CreateContactDb(dir.DbPath(), fixture::CzechContacts().rows, extraSql);
    TQuery q;
    q.RequestLive = live;
    if (titles)
        q.FieldTitles = kTitles;
    SetLines(q, lines);
    // The engine's message is put into the failure, because an exception that left the test would
    // not say which order line was refused.
    try {
        q.Open();
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.Message()));
    }
    QCOMPARE(Names(q), names);
    QCOMPARE(q.CanModify(), live);
}

// Mobile numbers are digit strings, spaces and a leading "+": their order stays SQLite's
// byte order, ties in the table's order.
void TestQuery::mobileNumbersKeepByteOrder()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::CzechContacts().rows);
    // The engine gives the reference itself, with the rowid as second key, so the test depends on
    // no hand-written list of numbers.
    QStringList byteOrder;
    for (const auto& row : fixture::Select(dir.DbPath(), "select mobilni_telefoni_cislo, prijmeni from data "
                                                         "order by mobilni_telefoni_cislo, rowid"))
        byteOrder << row.join(u'/');
    for (bool live : {true, false}) {
        TQuery q;
        q.RequestLive = live;
        SetLines(q, {kBaseSelect, "", "", "order by Mobilní_číslo", ""});
        q.Open();
        // Mobile number and surname are joined as in the reference. The surname shows whether rows
        // with equal numbers stayed in the table's order.
        QStringList ours;
        for (int row = 0; row < q.RecordCount(); ++row)
            ours << q.Value(row, 2) + u'/' + q.Value(row, 0);
        QCOMPARE(ours, byteOrder);
    }
}

// A table that another program made without rowids still opens ordered, read only.
void TestQuery::czechOrderWithoutRowIdentities()
{
    // The rebuilt table keeps its rows by primary key, in byte order of surname and first name.
    // The names still have to come out in Czech order, so reading the table as it lies would not
    // do.
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::CzechContacts().rows,
                             "create table keyed (prijmeni, jmeno, mobilni_telefoni_cislo, operator, druhe_tel_cislo, "
                             "Fax, skupina, email1, email2, url, poznamka, primary key (prijmeni, jmeno)) without rowid;"
                             "insert into keyed select * from data; drop table data; alter table keyed rename to data;");
    TQuery q;
    q.RequestLive = true;
    SetLines(q, {kBaseSelect, "", "", "order by příjmení, jméno", ""});
    try {
        q.Open();
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.Message()));
    }
    QCOMPARE(Names(q), fixture::CzechContacts().bySurnameThenName);
    // Changing was asked for, but a table without rowids gives a row no number by which a write
    // could find it again.
    QVERIFY(!q.CanModify());
}

void TestQuery::orderByUnknownNameFails_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("titles");
    QTest::newRow("a title behind select *, no titles given") << QStringList{"select * from data", "order by příjmení"}
                                                              << false;
    // The i is plain where the title has í. An unaccented letter must not pass for the accented
    // one, so this name fails even with the titles given.
    QTest::newRow("neither field nor title") << QStringList{"select * from data", "order by přijmení"} << true;
    QTest::newRow("neither behind the base select") << QStringList{kBaseSelect, "", "", "order by telefon", ""} << true;
}

void TestQuery::orderByUnknownNameFails()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, titles);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    if (titles)
        q.FieldTitles = kTitles;
    SetLines(q, lines);
    // The engine's own complaint must reach the caller. Sorting by something else, or not at all,
    // would show a wrong list without a word.
    try {
        q.Open();
        QFAIL("the open did not fail");
    } catch (const EDatabaseError& e) {
        QVERIFY2(e.Message().contains("no such column"), qPrintable(e.Message()));
    }
    // A failed open leaves the query closed, with no half-opened result behind.
    QVERIFY(!q.Active());
}

// ---------------------------------------------------------------- field lookup

void TestQuery::fieldLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index"); // -1: no such field

    QTest::newRow("title as written") << "Jméno" << 1;
    QTest::newRow("lower case") << "jméno" << 1;
    // Upper and lower case count as equal for accented letters too, which a comparison folding
    // ASCII alone would miss.
    QTest::newRow("upper accented letters") << "JMÉNO" << 1;
    QTest::newRow("lower case with caron") << "příjmení" << 0;
    QTest::newRow("underscore title") << "mobilní_číslo" << 2;
    QTest::newRow("upper underscore title") << "MOBILNÍ_ČÍSLO" << 2;
    QTest::newRow("url") << "url" << 9;
    // The table's field is called jmeno, but the result's column is titled Jméno. Lookup goes by
    // the title and keeps accents apart, so the field name finds nothing.
    QTest::newRow("plain letter is not accented one") << "jmeno" << -1;
    QTest::newRow("field name is not the title") << "prijmeni" << -1;
    QTest::newRow("empty name") << "" << -1;
}

void TestQuery::fieldLookup()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.SQL.Add(kBaseSelect);
    q.Open();
    QCOMPARE(q.FieldCount(), 11);
    TField* f = q.FindField(name);
    if (index < 0) {
        // The two lookups differ in how they fail: FindField returns null, while FieldByName
        // throws and names the field in its message.
        QVERIFY(!f);
        try {
            q.FieldByName(name);
            QFAIL("FieldByName found no field and did not fail");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains(name), qPrintable(e.Message()));
        }
    } else {
        QVERIFY(f);
        QCOMPARE(f->Index(), index);
        // Both lookups hand out the same object, so a change made through one is seen through the
        // other.
        QCOMPARE(q.FieldByName(name), f);
        // After the open the first row is current, so a field reads from the first contact.
        QCOMPARE(f->AsString(), fixture::SampleContacts()[0][index]);
    }
}

// ---------------------------------------------------------------- updatable or not

void TestQuery::updatable_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("updatable");

    QTest::newRow("base select") << QStringList{kBaseSelect, "", "", "", ""} << true << true;
    QTest::newRow("select *") << QStringList{"select * from data"} << true << true;
    // The qualified names and the title given without "as" are still plain fields of the one
    // table, so the result can be changed.
    QTest::newRow("qualified fields") << QStringList{"select data.prijmeni, data.jmeno J from data"} << true << true;
    QTest::newRow("where and group line") << QStringList{kBaseSelect, "where (jmeno like \"%\")", "and (skupina like \"%\")", "", ""} << true << true;
    QTest::newRow("ordered") << QStringList{kBaseSelect, "where (jmeno like \"%\")", "and (skupina like \"%\")", "order by jméno", ""} << true << true;
    QTest::newRow("not asked") << QStringList{kBaseSelect} << false << false;
    // From here on a result row does not stand for one row of data with its fields as they are: it
    // comes from two rows, a computed value, or several rows taken together. A write would have no
    // clear target, so the result is read only although a live one was asked for.
    QTest::newRow("join") << QStringList{"select a.prijmeni from data a, data b where a.rowid = b.rowid"} << true << false;
    QTest::newRow("join keyword") << QStringList{"select prijmeni from data join data as d2 using (prijmeni)"} << true << false;
    QTest::newRow("expression") << QStringList{"select prijmeni || jmeno as Cele from data"} << true << false;
    QTest::newRow("function") << QStringList{"select upper(prijmeni) from data"} << true << false;
    QTest::newRow("constant column") << QStringList{"select prijmeni, \"x\" as Konst from data"} << true << false;
    QTest::newRow("distinct") << QStringList{"select distinct jmeno from data"} << true << false;
    QTest::newRow("group by") << QStringList{"select skupina from data group by skupina"} << true << false;
    QTest::newRow("aggregate") << QStringList{"select count(*) from data"} << true << false;
    QTest::newRow("union") << QStringList{"select prijmeni from data union select jmeno from data"} << true << false;
}

void TestQuery::updatable()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, live);
    QFETCH(bool, updatable);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    const QString before = FileRows(dir.DbPath());
    TQuery q;
    q.RequestLive = live;
    SetLines(q, lines);
    q.Open();
    // Being read only must not cost the result its content: rows are there and at least one value
    // in the first column is not empty.
    QVERIFY(q.RecordCount() > 0);
    QVERIFY(!Column(q, 0).join(QString()).isEmpty());
    QCOMPARE(q.CanModify(), updatable);
    if (updatable)
        return;
    // Each way to begin a change must fail and leave the query browsing, so that a caller who
    // catches the error can carry on.
    for (const char* action : {"append", "insert", "edit", "delete"}) {
        RunScript(q, QStringLiteral("!") + QLatin1String(action));
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
    }
    QCOMPARE(FileRows(dir.DbPath()), before);
}

// ---------------------------------------------------------------- states and events

void TestQuery::states_data()
{
    // A data row gives the condition, the script, and five things to find afterwards: the events
    // in order, the state, the current row, the surnames shown and the rows in the file.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QString>("rows"); // surnames of the result, in result order
    QTest::addColumn<QString>("file"); // prijmeni/jmeno of the table, in rowid order

    const QString rows = "Novák,Černá,Dvořák,Adamová,Bílý,Zelená";
    const QString file = "Novák/Jan,Černá/Jana,Dvořák/Petr,Adamová/Eva,Bílý/Jan,Zelená/";
    QTest::newRow("open non-empty") << "" << "open" << "scroll@0" << "browse" << 0 << rows << file;
    // An empty result has no row to scroll to, so the open raises no event and the row number is
    // -1.
    QTest::newRow("open empty") << "where prijmeni = \"Nikdo\"" << "open" << "" << "browse" << -1 << "" << file;
    QTest::newRow("moves") << "" << "open;next;next;prior" << "scroll@0,scroll@1,scroll@2,scroll@1" << "browse" << 1 << rows << file;
    // Row 0 is already current for first, move 0 and prior, so they stay silent. Last goes to row
    // 5; next has nowhere to go, and move 9 is held at row 5, so neither raises an event.
    QTest::newRow("moves to the same row") << "" << "open;first;move 0;prior;last;next;move 9" << "scroll@0,scroll@5" << "browse" << 5 << rows << file;
    // Leaving an edited row in which no field was set writes nothing, so there is no post event.
    QTest::newRow("edit, move unchanged") << "" << "open;edit;next" << "scroll@0,scroll@1" << "browse" << 1 << rows << file;
    // Moving away from a changed row posts it first: post@0 comes before scroll@3, while the query
    // still stands on row 0.
    QTest::newRow("edit, change, move") << "" << "open;edit;set jméno Jenda;move 3" << "scroll@0,post@0,scroll@3" << "browse" << 3
                                        << rows << "Novák/Jenda,Černá/Jana,Dvořák/Petr,Adamová/Eva,Bílý/Jan,Zelená/";
    QTest::newRow("edit, change, post") << "" << "open;next;edit;set Příjmení Černá-Malá;post" << "scroll@0,scroll@1,post@1" << "browse" << 1
                                        << "Novák,Černá-Malá,Dvořák,Adamová,Bílý,Zelená"
                                        << "Novák/Jan,Černá-Malá/Jana,Dvořák/Petr,Adamová/Eva,Bílý/Jan,Zelená/";
    QTest::newRow("edit, change, cancel") << "" << "open;edit;set jméno Jenda;cancel" << "scroll@0" << "browse" << 0 << rows << file;
    // A second edit of the same row goes on with the first. The change is still pending, so the
    // file has not got it.
    QTest::newRow("edit twice") << "" << "open;edit;set jméno Jenda;edit" << "scroll@0" << "edit" << 0 << rows << file;
    // Closing drops the change without posting it, whereas moving to another row would have
    // written it.
    QTest::newRow("edit, change, close") << "" << "open;edit;set jméno Jenda;close" << "scroll@0" << "inactive" << -1 << "" << file;
    QTest::newRow("edit closed query") << "" << "!edit;!delete;!append;!next" << "" << "inactive" << -1 << "" << file;
    QTest::newRow("set field in browse state") << "" << "open;!set jméno X" << "scroll@0" << "browse" << 0 << rows << file;
    // The row number stays 2, but another contact is there now, so a scroll is raised for the same
    // number.
    QTest::newRow("delete in the middle") << "" << "open;move 2;delete" << "scroll@0,scroll@2,scroll@2" << "browse" << 2
                                          << "Novák,Černá,Adamová,Bílý,Zelená" << "Novák/Jan,Černá/Jana,Adamová/Eva,Bílý/Jan,Zelená/";
    // Nothing follows the deleted row, so the query steps back to the new last row, 4.
    QTest::newRow("delete the last") << "" << "open;last;delete" << "scroll@0,scroll@5,scroll@4" << "browse" << 4
                                     << "Novák,Černá,Dvořák,Adamová,Bílý" << "Novák/Jan,Černá/Jana,Dvořák/Petr,Adamová/Eva,Bílý/Jan";
    // The last remaining row is gone, and the scroll event reports -1, which tells listeners that
    // there is no current row.
    QTest::newRow("delete the only") << "where prijmeni = \"Novák\"" << "open;delete" << "scroll@0,scroll@-1" << "browse" << -1
                                     << "" << "Černá/Jana,Dvořák/Petr,Adamová/Eva,Bílý/Jan,Zelená/";
    QTest::newRow("delete on empty") << "where prijmeni = \"Nikdo\"" << "open;!delete" << "" << "browse" << -1 << "" << file;
    // The pending change is dropped and the row is deleted without a post before it.
    QTest::newRow("delete while editing") << "" << "open;edit;set jméno X;delete" << "scroll@0,scroll@0" << "browse" << 0
                                          << "Černá,Dvořák,Adamová,Bílý,Zelená" << "Černá/Jana,Dvořák/Petr,Adamová/Eva,Bílý/Jan,Zelená/";
    // The pending row is part of the result at once, with an empty surname at the end, though the
    // file does not have it.
    QTest::newRow("append") << "" << "open;append" << "scroll@0,scroll@6" << "insert" << 6 << rows + "," << file;
    // After the cancel the query stands on the last real row, 5, and does not return to row 0,
    // where it was before the append.
    QTest::newRow("append, cancel") << "" << "open;append;cancel" << "scroll@0,scroll@6,scroll@5" << "browse" << 5 << rows << file;
    QTest::newRow("append, delete cancels") << "" << "open;append;delete" << "scroll@0,scroll@6,scroll@5" << "browse" << 5 << rows << file;
    QTest::newRow("append, fill, post") << "" << "open;append;set příjmení Nový;set JMÉNO Karel;post" << "scroll@0,scroll@6,post@6"
                                        << "browse" << 6 << rows + ",Nový" << file + ",Nový/Karel";
    QTest::newRow("append, fill, move posts") << "" << "open;append;set příjmení Nový;first" << "scroll@0,scroll@6,post@6,scroll@0"
                                              << "browse" << 0 << rows + ",Nový" << file + ",Nový/";
    // A new row in which nothing was set is dropped by moving away. An explicit post, as in the
    // next case, writes it with empty fields.
    QTest::newRow("append unchanged, move drops it") << "" << "open;append;first" << "scroll@0,scroll@6,scroll@0" << "browse" << 0 << rows << file;
    QTest::newRow("append unchanged, post writes it") << "" << "open;append;post" << "scroll@0,scroll@6,post@6" << "browse" << 6
                                                      << rows + "," << file + ",/";
    // The new row stays where it was inserted in the result, before row 2, while in the file it
    // comes last, as its rowid is the highest.
    QTest::newRow("insert, fill, post") << "" << "open;move 2;insert;set příjmení Vložený;post" << "scroll@0,scroll@2,scroll@2,post@2"
                                        << "browse" << 2 << "Novák,Černá,Vložený,Dvořák,Adamová,Bílý,Zelená" << file + ",Vložený/";
    // The target counts the pending row: with it at 3, number 5 is the contact that had number 4.
    // The unchanged row is dropped on the way, so the query ends on that contact, now number 4
    // again.
    QTest::newRow("insert unchanged, move past it") << "" << "open;move 3;insert;move 5" << "scroll@0,scroll@3,scroll@3,scroll@4"
                                                    << "browse" << 4 << rows << file;
    // There is nothing to edit, so a new row begins. The surnames read as an empty text because
    // the one row's surname is empty.
    QTest::newRow("edit on empty starts a row") << "where prijmeni = \"Nikdo\"" << "open;edit" << "scroll@0" << "insert" << 0 << "" << file;
    QTest::newRow("edit on empty, fill, post") << "where prijmeni = \"Nikdo\"" << "open;edit;set příjmení Nikdo;post"
                                               << "scroll@0,post@0" << "browse" << 0 << "Nikdo" << file + ",Nikdo/";
    // The rows are not sorted again after a post: Zzz stays first, so the current row does not
    // jump away from the user. Only a new open would put it last.
    QTest::newRow("ordered result: edit keeps the row's place") << "order by příjmení" << "open;edit;set příjmení Zzz;next"
                                                                << "scroll@0,post@0,scroll@1" << "browse" << 1
                                                                << "Zzz,Bílý,Černá,Dvořák,Novák,Zelená"
                                                                << "Novák/Jan,Černá/Jana,Dvořák/Petr,Zzz/Eva,Bílý/Jan,Zelená/";
    QTest::newRow("ordered result: delete") << "order by příjmení" << "open;next;delete" << "scroll@0,scroll@1,scroll@1" << "browse" << 1
                                            << "Adamová,Černá,Dvořák,Novák,Zelená" << "Novák/Jan,Černá/Jana,Dvořák/Petr,Adamová/Eva,Zelená/";
}

void TestQuery::states()
{
    QFETCH(QString, where);
    QFETCH(QString, script);
    QFETCH(QString, events);
    QFETCH(QString, state);
    QFETCH(int, recNo);
    QFETCH(QString, rows);
    QFETCH(QString, file);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.SQL.Add(where);
    EventLog log;
    // Attached before the script runs, because the open is part of it and raises the first event.
    log.Attach(q);
    RunScript(q, script);
    QCOMPARE(log.events.join(u','), events);
    QCOMPARE(StateName(q.State()), state);
    QCOMPARE(q.RecNo(), recNo);
    QCOMPARE(Column(q, 0).join(u','), rows);
    QCOMPARE(FileRows(dir.DbPath()), file);
    // What the query shows is what a fresh open reads, in the positions it has.
    if (q.State() == TDataSetState::dsBrowse && q.RecordCount() > 0) {
        // Opened on its own after the script, so it shows the file and nothing of what q
        // remembers.
        TQuery fresh;
        fresh.SQL.Add(kBaseSelect);
        fresh.SQL.Add(where);
        fresh.Open();
        QStringList a = Column(q, 0), b = Column(fresh, 0);
        // Sorted, because a posted row keeps its place in q while the new query orders or lists it
        // by its new values.
        a.sort();
        b.sort();
        QCOMPARE(a, b);
        QCOMPARE(q.FieldByName("příjmení")->AsString(), q.Value(q.RecNo(), 0));
    }
}

// Views follow the query through its signals, so their order is fixed here together with the two
// callbacks, step by step in one log.
void TestQuery::signalOrder()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    QStringList log;
    connect(&q, &TQuery::DataSetOpened, [&] { log << "opened"; });
    connect(&q, &TQuery::DataSetClosed, [&] { log << "closed"; });
    connect(&q, &TQuery::CurrentRowChanged, [&](int row) { log << QStringLiteral("current %1").arg(row); });
    connect(&q, &TQuery::StateChanged, [&](TDataSetState s) { log << "state " + StateName(s); });
    // The count is asked for inside the handler: "inserted 6 of 7" shows that the result already
    // includes the row when the signal comes, so a listener can read it at once. A removed row is
    // likewise already out of the count.
    connect(&q, &TQuery::RowInserted, [&](int row) { log << QStringLiteral("inserted %1 of %2").arg(row).arg(q.RecordCount()); });
    connect(&q, &TQuery::RowRemoved, [&](int row) { log << QStringLiteral("removed %1 of %2").arg(row).arg(q.RecordCount()); });
    connect(&q, &TQuery::RowChanged, [&](int row) { log << QStringLiteral("changed %1").arg(row); });
    q.AfterScroll = [&](TQuery*) { log << "AfterScroll"; };
    q.AfterPost = [&](TQuery*) { log << "AfterPost"; };

    // The log is cleared before each step, so a step is judged by its own signals, while the query
    // keeps its state from step to step.
    auto step = [&](const QString& script, const QStringList& expected) {
        log.clear();
        RunScript(q, script);
        QCOMPARE(log, expected);
    };
    step("open", {"opened", "state browse", "current 0", "AfterScroll"});
    // The row is announced before it becomes current, so that a view has a place for it when the
    // current row moves there.
    step("append", {"inserted 6 of 7", "state insert", "current 6", "AfterScroll"});
    step("set jméno Ota", {"changed 6"});
    // A post does not move, so AfterPost comes without AfterScroll, and after the state has gone
    // back to browse.
    step("post", {"changed 6", "state browse", "AfterPost"});
    step("edit", {"state edit"});
    // The row is announced as changed even though nothing was set, since a listener has to show
    // the stored values again.
    step("cancel", {"changed 6", "state browse"});
    step("delete", {"removed 6 of 6", "current 5", "AfterScroll"});
    // Closing gives neither a new current row nor a scroll.
    step("close", {"closed", "state inactive"});
}

// ---------------------------------------------------------------- writes

void TestQuery::appendWritesEveryField()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), {});
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    QCOMPARE(q.RecordCount(), 0);
    q.Append();
    // The titles are in another order than the fields, so a value written by position instead of
    // by name would land in the wrong field. The group is left out on purpose and must arrive as
    // an empty text.
    const QStringList titles{"jméno", "příjmení", "mobilní_číslo", "poznámka", "pevná_linka", "fax", "email1", "email2", "url"};
    // The note holds an apostrophe, double quotes, a semicolon and a comment mark: it must come
    // back unchanged, which it would not if it were made part of the statement.
    for (const QString& t : titles)
        q.FieldByName(t)->SetAsString(t == "poznámka" ? QStringLiteral("it's \"quoted\"; -- not SQL") : t.toUpper());
    q.FieldByName("operátor")->SetAsString("T-Mobile");
    q.Post();
    const auto rows = fixture::Select(dir.DbPath());
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(rows[0], (fixture::Row{"PŘÍJMENÍ", "JMÉNO", "MOBILNÍ_ČÍSLO", "T-Mobile", "PEVNÁ_LINKA", "FAX", "",
                                    "EMAIL1", "EMAIL2", "URL", "it's \"quoted\"; -- not SQL"}));
    // A field never set and a field set to an empty text are both empty texts, not NULL.
    q.Append();
    q.FieldByName("jméno")->SetAsString(QString());
    q.Post();
    // The joined condition reads "prijmeni is null or jmeno is null" and so on to the last field,
    // so one NULL in either row would be counted.
    QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data where " +
                                               QStringList{"prijmeni", "jmeno", "mobilni_telefoni_cislo", "operator",
                                                           "druhe_tel_cislo", "Fax", "skupina", "email1", "email2", "url",
                                                           "poznamka"}.join(" is null or ") + " is null")[0][0],
             QStringLiteral("0"));
    QCOMPARE(q.RecordCount(), 2);
    QCOMPARE(q.Value(0, 1), QStringLiteral("JMÉNO"));
}

// In SQL a NULL compared with LIKE gives neither true nor false and would leave the row out. The
// record count below shows that the filter of the main list still finds such a row.
void TestQuery::nullReadsAsEmpty()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), {}, "insert into data (prijmeni, jmeno) values ('Nulová', NULL);");
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.SQL.Add("where (jmeno like \"%\")");
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.FieldByName("jméno")->AsString(), QString());
    // A row holding NULL can still be changed: the comparison with what was read holds.
    q.Edit();
    q.FieldByName("příjmení")->SetAsString("Nová");
    q.Post();
    // The first name is still NULL afterwards: a field that was not set is not turned into an
    // empty text by the write.
    QCOMPARE(fixture::Select(dir.DbPath(), "select prijmeni, jmeno is null from data"), (std::vector<fixture::Row>{{"Nová", "1"}}));
}

// Cells read as Qt reads their UTF-8, whatever the bytes; a row of any of them can be
// deleted (what was read matches the file); a value read stays itself after the rows go.
void TestQuery::cellTextAsStored_data()
{
    // The expected text is whatever QString::fromUtf8 makes of the bytes, so broken sequences come
    // out as Qt replaces them and one bad byte does not cost the cell the rest of its text.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("Novak Jan, Praha 4");
    QTest::newRow("accents") << QByteArray("Řeřicha Čeněk, Žďár");
    // A long run of one-byte letters, next to the short and the mixed cells, covers text that can
    // be converted in large steps.
    QTest::newRow("long plain") << QByteArray(300, 'x');
    QTest::newRow("four-byte") << QByteArray("emoji \xF0\x9F\x98\x80 end");
    // A byte order mark is treated as a mark at the start of a text and as a character within it,
    // so the two places are separate cases.
    QTest::newRow("byte order mark first") << QByteArray("\xEF\xBB\xBF" "bom");
    QTest::newRow("byte order mark inside") << QByteArray("a\xEF\xBB\xBF" "b");
    QTest::newRow("cut character") << QByteArray("ab\xC3");
    QTest::newRow("stray byte") << QByteArray("x\xFFy");
    QTest::newRow("stray byte among plain letters") << QByteArray("plain text \xFF and more");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF" "z");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80" "z");
    QTest::newRow("non-character") << QByteArray("\xEF\xBF\xBF" "z");
}

// The bytes go in as a hexadecimal blob cast to text, which stores them unchecked: the cut
// character becomes X'6162c3'. A quoted literal could not carry such bytes.
void TestQuery::cellTextAsStored()
{
    QFETCH(QByteArray, bytes);
    fixture::TempWorkDir dir;
    // The cell lies between others in its row, so that its text has neighbours in the buffer.
    fixture::CreateContactDb(dir.DbPath(), {},
                             QStringLiteral("insert into data (prijmeni, jmeno, operator) values "
                                            "('Před', CAST(X'%1' AS TEXT), 'Po');")
                                 .arg(QString::fromLatin1(bytes.toHex())));
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    const QString expected = QString::fromUtf8(bytes);
    QString value = q.Value(0, 1);
    QCOMPARE(value, expected);
    // utf16() promises a terminating zero. A text that lies in a buffer among others must still
    // have one of its own and not the first letter of its neighbour.
    QCOMPARE(value.utf16()[value.size()], u'\0');
    // Growing the copy must not write into memory that the row still uses, so this cell and both
    // neighbours are read again afterwards.
    value += QStringLiteral("++");
    QCOMPARE(q.Value(0, 1), expected);
    QCOMPARE(q.Value(0, 0), QStringLiteral("Před"));
    QCOMPARE(q.Value(0, 3), QStringLiteral("Po"));
    // Held past the delete and the close, to show that a value does not depend on the query's
    // memory.
    const QString kept = q.Value(0, 3);
    // A delete in browse state compares the file with the row as it was read.
    q.Delete();
    QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data")[0][0], QStringLiteral("0"));
    q.Close();
    QCOMPARE(kept, QStringLiteral("Po"));
}

void TestQuery::refusedRowStaysPending()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts(),
                             "create trigger refuse before insert on data when new.prijmeni = 'Zlý' "
                             "begin select raise(abort, 'no such people here'); end;");
    // The trigger aborts the insert, and the hash later proves that the attempt left not even a
    // changed header behind.
    const QByteArray before = fixture::FileHash(dir.DbPath());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    EventLog log;
    log.Attach(q);
    q.Open();
    q.Append();
    q.FieldByName("příjmení")->SetAsString("Zlý");
    try {
        q.Post();
        QFAIL("a refused row was posted");
    } catch (const EDatabaseError& e) {
        QVERIFY2(e.Message().contains("no such people here"), qPrintable(e.Message()));
    }
    // The failed post changes nothing in the query: the row is still new, still marked as
    // modified, still current, and its text is there to be corrected.
    QCOMPARE(q.State(), TDataSetState::dsInsert);
    QVERIFY(q.Modified());
    QCOMPARE(q.RecNo(), 6);
    QVERIFY(q.IsPendingRow(6));
    QCOMPARE(q.FieldByName("příjmení")->AsString(), QStringLiteral("Zlý"));
    QCOMPARE(fixture::FileHash(dir.DbPath()), before);
    // A failed post on the way to another row keeps the row where it is.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.First());
    QCOMPARE(q.RecNo(), 6);
    // Neither the failed post nor the failed move has raised an event.
    QCOMPARE(log.events, (QStringList{"scroll@0", "scroll@6"}));
    // The pending row can be put right and written.
    q.FieldByName("příjmení")->SetAsString("Dobrý");
    q.Post();
    // The corrected row becomes rowid 7, the next after the six contacts.
    QCOMPARE(fixture::Select(dir.DbPath(), "select prijmeni from data where rowid = 7")[0][0], QStringLiteral("Dobrý"));
    // Closing drops a pending row silently.
    q.Append();
    q.FieldByName("příjmení")->SetAsString("Ztracený");
    q.Close();
    // Seven: the six contacts and the corrected one, without the row that was pending at the
    // close.
    QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data")[0][0], QStringLiteral("7"));
}

void TestQuery::changedByAnotherProgram_data()
{
    QTest::addColumn<QString>("other");  // SQL run by another program between the read and the write
    QTest::addColumn<QString>("before"); // actions before it
    QTest::addColumn<QString>("after");  // actions after it
    QTest::addColumn<QString>("state");  // state after the failed write

    // Changes a field that the scripts do not touch. The write must fail all the same, since the
    // whole row is compared with what was read.
    const QString change = "update data set poznamka = 'cizí' where prijmeni = 'Novák'";
    const QString remove = "delete from data where prijmeni = 'Novák'";
    // Posted twice, because a failed attempt must not take over the other program's values as the
    // ones it read: the second would then overwrite them.
    QTest::newRow("post after a change") << change << "edit" << "set jméno Karel;!post;!post" << "edit";
    QTest::newRow("post after a delete") << remove << "edit" << "set jméno Karel;!post;!post" << "edit";
    QTest::newRow("move after a change") << change << "edit;set jméno Karel" << "!next" << "edit";
    QTest::newRow("delete after a change") << change << "" << "!delete;!delete" << "browse";
    // Once the row is gone, the delete reports it instead of passing as done, although the result
    // would look the same in the file.
    QTest::newRow("delete after a delete") << remove << "" << "!delete" << "browse";
    QTest::newRow("delete while editing after a change") << change << "edit" << "!delete" << "edit";
}

void TestQuery::changedByAnotherProgram()
{
    QFETCH(QString, other);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, state);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    // Reads the row before the other program changes it, so the query holds values that are out of
    // date when the delete compares them.
    QCOMPARE(q.Value(0, 0), QStringLiteral("Novák"));
    RunScript(q, before);
    fixture::Exec(dir.DbPath(), other);
    // Taken after the other program's change: that is the content the failed writes must leave in
    // place.
    const auto afterOther = fixture::Select(dir.DbPath());
    RunScript(q, after);
    QCOMPARE(StateName(q.State()), state);
    QCOMPARE(q.RecNo(), 0);
    QCOMPARE(fixture::Select(dir.DbPath()), afterOther);
}

// Writes of one shape follow each other, and more shapes than a connection keeps come and
// come back: each write still writes its own values to its own row, and only if the row holds
// what was read.
void TestQuery::writesInARowWriteTheirOwnValues()
{
    fixture::TempWorkDir dir;
    std::vector<fixture::Row> file;
    // Seven rows of eleven distinct texts, so a value bound to the wrong field or row shows up in
    // the comparison of the whole table.
    for (int k = 0; k < 7; ++k) {
        fixture::Row row;
        for (int f = 0; f < 11; ++f)
            row << QStringLiteral("pole %1, řádek %2").arg(f).arg(k); // no two fields alike
        file.push_back(row);
    }
    // Half the rows have a NULL first name: their condition has another shape.
    fixture::CreateContactDb(dir.DbPath(), file, "update data set jmeno = NULL where rowid % 2 = 0;");
    // Index 1 is rowid 2, so the odd indexes are the rows whose first name was made NULL. The
    // mirror holds an empty text for them, as the reading below gives.
    for (size_t k = 1; k < file.size(); k += 2)
        file[k][1].clear();
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    const QStringList titles{"jméno", "mobilní_číslo", "operátor", "pevná_linka", "fax", "skupina", "email1", "email2",
                             "url", "poznámka"};
    for (int round = 0; round < 30; ++round) {
        // Seven rows against three or ten fields: a kept statement soon meets another row, with or
        // without a NULL, so its old values would be found out. Round 12, for instance, sets the
        // first name in row 5.
        const int row = round % 7;
        const int t = round < 10 ? round : round % 3; // ten shapes of what is set, then three again and again
        const QString value = QStringLiteral("kolo %1").arg(round);
        q.MoveTo(row);
        q.Edit();
        q.FieldByName(titles[t])->SetAsString(value);
        // Each write adds a full stop to the surname as well, so the value that the condition
        // compares changes from one visit of the row to the next and must be bound anew.
        q.FieldByName("příjmení")->SetAsString(file[row][0] + u'.');
        q.Post();
        file[row][t + 1] = value; // the titles follow the table's fields
        file[row][0] += u'.';
        // The whole table is compared after each round, not just the row written, since a wrong
        // condition could have changed another one.
        QCOMPARE(fixture::Select(dir.DbPath(), "select prijmeni, coalesce(jmeno, ''), mobilni_telefoni_cislo, operator, "
                                               "druhe_tel_cislo, Fax, skupina, email1, email2, url, poznamka from data "
                                               "order by rowid"),
                 file);
    }
    // The same shape once more, but the row changed under it: nothing is written.
    q.MoveTo(0);
    // Edit reads the row again, so the other program's change has to come after it to be met by
    // the post and not by the edit.
    q.Edit();
    fixture::Exec(dir.DbPath(), "update data set Fax = 'jinde' where rowid = 1");
    q.FieldByName(titles[0])->SetAsString("nové");
    q.FieldByName("příjmení")->SetAsString("nové");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Post());
    QCOMPARE(fixture::Select(dir.DbPath(), "select prijmeni, jmeno, Fax from data where rowid = 1"),
             (std::vector<fixture::Row>{{file[0][0], file[0][1], "jinde"}}));
}

void TestQuery::editShowsTheFileAsItIsNow()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    QCOMPARE(q.Value(0, 1), QStringLiteral("Jan"));
    // Changed after the query has read and shown the row, but before the edit begins.
    fixture::Exec(dir.DbPath(), "update data set jmeno = 'Jenda' where prijmeni = 'Novák'");
    q.Edit();
    // Edit fetches the row anew, so the user starts from the value of the other program, and the
    // post below succeeds because the condition is built on that.
    QCOMPARE(q.FieldByName("jméno")->AsString(), QStringLiteral("Jenda"));
    q.FieldByName("fax")->SetAsString("111");
    q.Post();
    QCOMPARE(fixture::Select(dir.DbPath(), "select jmeno, fax from data where prijmeni = 'Novák'"),
             (std::vector<fixture::Row>{{"Jenda", "111"}}));
    // Deleted by another program: the edit fails and nothing comes back.
    fixture::Exec(dir.DbPath(), "delete from data where prijmeni = 'Černá'");
    // A deleted row is discovered when the edit begins, before the user has typed anything, and
    // the query stays in browse state.
    q.Next();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Edit());
    QCOMPARE(q.State(), TDataSetState::dsBrowse);
    QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data where prijmeni = 'Černá'")[0][0], QStringLiteral("0"));
}

void TestQuery::lockedFileFailsPostClearly()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    q.Edit();
    q.FieldByName("jméno")->SetAsString("Karel");

    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open_v2(dir.DbPath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // An immediate transaction takes the write lock at once, without a write. Reading stays
    // possible, so it is the post that meets the lock.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    try {
        q.Post();
        QFAIL("posted into a locked file");
    } catch (const EDatabaseError& e) {
        QVERIFY2(e.Message().contains("locked"), qPrintable(e.Message()));
    }
    QVERIFY(timer.elapsed() >= 2000); // waited for the other program first
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The edit survives the failure with its value, so that the same post succeeds once the lock
    // is gone.
    QCOMPARE(q.State(), TDataSetState::dsEdit);
    q.Post();
    QCOMPARE(fixture::Select(dir.DbPath(), "select jmeno from data where rowid = 1")[0][0], QStringLiteral("Karel"));
}

void TestQuery::noLockHeldBetweenCalls()
{
    fixture::TempWorkDir dir;
    std::vector<fixture::Row> many;
    QStringList names;
    for (int i = 0; i < 3000; ++i) {
        // Padded to four digits, so that the order of the texts is the order of the numbers and
        // the descending list is simply the reversed one.
        names << QStringLiteral("Příjmení%1").arg(i, 4, 10, QLatin1Char('0'));
        many.push_back(fixture::Contact(names.back(), "J"));
    }
    fixture::CreateContactDb(dir.DbPath(), many);
    QStringList reversed(names.rbegin(), names.rend());
    for (bool ordered : {false, true}) {
        TQuery q;
        q.RequestLive = true;
        q.SQL.Add(kBaseSelect);
        q.SQL.Add(ordered ? "order by příjmení desc" : "");
        q.Open();
        QCOMPARE(q.RecordCount(), 3000);
        // In the middle of the result, away from the rows read at the open. Descending, row 1500
        // of 3000 is number 2999 - 1500 = 1499.
        QCOMPARE(q.Value(1500, 0), ordered ? QStringLiteral("Příjmení1499") : QStringLiteral("Příjmení1500"));
        q.MoveTo(2999);
        QCOMPARE(q.FieldByName("příjmení")->AsString(), ordered ? QStringLiteral("Příjmení0000") : QStringLiteral("Příjmení2999"));
        // Every row in a forward run, as scrolling to the end reads them.
        QCOMPARE(Column(q, 0), ordered ? reversed : names);
        // Another program writes at once: the open query holds no lock (no busy wait here).
        fixture::Exec(dir.DbPath(), "BEGIN EXCLUSIVE; update data set jmeno = 'K' where rowid = 1; COMMIT;");
    }
}

void TestQuery::largeResultFollowsChanges()
{
    fixture::TempWorkDir dir;
    std::vector<fixture::Row> many;
    // Kept by the plainest means, removeAt and insert on a list, so that any slip in how the query
    // numbers its rows shows as a difference.
    QStringList mirror; // what the result must show, row by row
    for (int i = 0; i < 10000; ++i) {
        many.push_back(fixture::Contact(QStringLiteral("P%1").arg(i), "J"));
        mirror << QStringLiteral("P%1").arg(i);
    }
    fixture::CreateContactDb(dir.DbPath(), many);
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    // The numbers count in the result as the earlier deletes left it. After three deletes 9997
    // rows remain, so 9996 is the last one; 4095 and 4096 lie on both sides of a power of two, and
    // 8191 just before the next.
    for (int row : {4095, 4096, 0, 9996, 8191, 5000}) {
        q.MoveTo(row);
        q.Value(row, 0);
        q.Delete();
        mirror.removeAt(row);
    }
    // Three inserts at 2000 go in front of one another, so the latest comes first. With six rows
    // deleted, five inserted and one appended, the count is 10000 again.
    for (int row : {4095, 0, 2000, 2000, 2000}) {
        q.MoveTo(row);
        q.Insert();
        q.FieldByName("příjmení")->SetAsString(QStringLiteral("N%1").arg(row));
        q.Post();
        mirror.insert(row, QStringLiteral("N%1").arg(row));
    }
    q.Append();
    q.FieldByName("příjmení")->SetAsString("Last");
    q.Post();
    mirror << "Last";
    QCOMPARE(q.RecordCount(), int(mirror.size()));
    // Reads the whole result in one forward run and so finds a row that was shifted or read twice
    // anywhere in it.
    QCOMPARE(Column(q, 0), mirror);
    QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data")[0][0], QString::number(mirror.size()));
}

// Moving on row by row reads the rows ahead before they are reached. An insert or a delete
// in the middle of the run moves rows that may have been read ahead already; wherever in the
// run it comes, every row after it must show what the file holds at its new place.
void TestQuery::forwardRunFollowsChanges_data()
{
    QTest::addColumn<bool>("insert");
    QTest::newRow("insert") << true;
    QTest::newRow("delete") << false;
}

void TestQuery::forwardRunFollowsChanges()
{
    QFETCH(bool, insert);
    fixture::TempWorkDir dir;
    std::vector<fixture::Row> many;
    QStringList names;
    for (int i = 0; i < 1200; ++i) {
        many.push_back(fixture::Contact(QStringLiteral("P%1").arg(i), "J"));
        names << QStringLiteral("P%1").arg(i);
    }
    // Moves the change through the run in steps of 9 from row 40 to row 1093, 118 runs in all, so
    // that it meets the reading ahead at many different distances.
    for (int changed = 40; changed < 1100; changed += 9) {
        // The fixture builds the table from nothing, so the file of the run before has to go
        // first.
        QFile::remove(dir.DbPath());
        fixture::CreateContactDb(dir.DbPath(), many);
        QStringList mirror = names;
        TQuery q;
        q.RequestLive = true;
        q.SQL.Add(kBaseSelect);
        q.Open();
        // The count is asked for on each turn, because the change makes the result one row longer
        // or shorter on the way.
        for (int row = 0; row < q.RecordCount(); ++row) {
            q.MoveTo(row);
            // The posted row takes number row and pushes the current one to row + 1. In the other
            // branch the following row moves up to this number. Either way the mirror is changed
            // at the same index, and the check below reads the row now standing there.
            if (row == changed && insert) {
                q.Insert();
                q.FieldByName("příjmení")->SetAsString(QStringLiteral("N%1").arg(row));
                q.Post();
                mirror.insert(row, QStringLiteral("N%1").arg(row));
            } else if (row == changed) {
                q.Delete();
                mirror.removeAt(row);
            }
            const QString shown = q.FieldByName("příjmení")->AsString();
            // A plain comparison, so that the failure can name the place of the change along with
            // the row.
            if (shown != mirror[row])
                QFAIL(qPrintable(QStringLiteral("changed at %1: row %2 reads %3, not %4").arg(changed).arg(row).arg(shown, mirror[row])));
        }
        QCOMPARE(q.RecordCount(), int(mirror.size()));
    }
}

// The memory that held rows is read into again as reading moves on; a value read before
// stays itself, whether the rows came in a range scan (the table's order) or one by one.
void TestQuery::valuesOutliveTheMemoryOfTheirRows_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("byName");
    QTest::newRow("the table's order") << QString() << false;
    QTest::newRow("scattered by first name") << QStringLiteral(" order by jmeno") << true;
}

void TestQuery::valuesOutliveTheMemoryOfTheirRows()
{
    QFETCH(QString, order);
    QFETCH(bool, byName);
    // 7919 and 5000 have no common factor, so i * 7919 % 5000 gives each number below 5000 once:
    // the first names are all different, and sorting by them has one result.
    constexpr int kRows = 5000;
    fixture::TempWorkDir dir;
    std::vector<fixture::Row> rows;
    std::vector<std::pair<QString, QString>> shown; // surname, first name, in the result's order
    for (int i = 0; i < kRows; ++i) {
        // First names are a shuffle of the rows, so that their order scatters the rowids.
        const QString first = QStringLiteral("Jméno %1").arg((i * 7919) % kRows, 5, 10, QLatin1Char('0'));
        const QString surname = QStringLiteral("Dvořáková %1 Žďár").arg(i);
        rows.push_back(fixture::Contact(surname, first));
        shown.emplace_back(surname, first);
    }
    // The numbers in the names are padded to five digits, so comparing the texts compares the
    // numbers and agrees with the order line.
    if (byName)
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    fixture::CreateContactDb(dir.DbPath(), rows);
    TQuery q;
    q.SQL.Add(kBaseSelect + order);
    q.Open();
    QCOMPARE(q.RecordCount(), kRows);
    // Held while thousands of other rows are read. If they pointed into the rows' memory, later
    // rows would show through them.
    std::vector<QString> kept;
    for (int row = 0; row < 100; ++row)
        kept.push_back(q.Value(row, 0));
    // Backwards the rows are met in the opposite order, so what was read last is wanted first and
    // reading ahead in one direction does not help.
    for (int pass = 0; pass < 2; ++pass) { // forwards, then backwards
        for (int k = 0; k < kRows; ++k) {
            const int row = pass == 0 ? k : kRows - 1 - k;
            if (q.Value(row, 0) != shown[size_t(row)].first || q.Value(row, 1) != shown[size_t(row)].second)
                QFAIL(qPrintable(QStringLiteral("row %1 reads %2, %3").arg(row).arg(q.Value(row, 0), q.Value(row, 1))));
            // At k = 4900 in either pass, all but 100 rows have been read since the pass began.
            if (k == kRows - 100) // the first rows' memory has held others since
                for (int early = 0; early < 100; ++early)
                    QCOMPARE(kept[size_t(early)], shown[size_t(early)].first);
        }
    }
}

// 200 rows, the 151st with a note long enough to need pages of its own.
std::vector<fixture::Row> RowsWithALongNote()
{
    // 20000 letters do not fit beside the other rows of a page, so SQLite moves most of them to
    // overflow pages. The surname of that row stays on a page that is left whole.
    std::vector<fixture::Row> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(fixture::Contact(QStringLiteral("P%1").arg(i), "J", {}, {}, {}, {}, {}, {}, {}, {},
                                        i == 150 ? QString(20000, QLatin1Char('n')) : QString()));
    return rows;
}

// Overwrites the first of the long note's own pages, as a failing disk would.
void DamageTheLongNote(const QString& path)
{
    // dbstat lists the pages of the file by their use. The lowest overflow page is taken, which
    // can belong only to the one long note.
    const int page = fixture::Select(path, "select min(pageno) from dbstat where name = 'data' and pagetype = 'overflow'")[0][0].toInt();
    const int pageSize = fixture::Select(path, "pragma page_size")[0][0].toInt();
    // Zero would mean that no such page was found, and page 1 holds the file's header, whose
    // damage would be another kind of failure.
    QVERIFY(page > 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Pages are numbered from 1, so page 5 of 4096 bytes, for example, begins at 4 * 4096 = 16384.
    QVERIFY(file.seek(qint64(page - 1) * pageSize));
    file.write(QByteArray(pageSize, '\xff'));
}

void TestQuery::unreadableRowsSayWhy_data()
{
    QTest::addColumn<QString>("happening"); // to the file while the query is open
    QTest::addColumn<QString>("reason");    // in the error; empty: the row reads as deleted
    // The three cases separate a row that is gone from a row that cannot be read. The first is an
    // ordinary event in a shared file, the others are errors that must be passed on.
    QTest::newRow("table dropped") << "drop table data" << "no such table";
    QTest::newRow("damaged page") << "damage" << "malformed";
    QTest::newRow("row deleted") << "delete from data where prijmeni = 'P150'" << QString();
}

// A row read after the file changed under the query: its value is never an empty text.
void TestQuery::unreadableRowsSayWhy()
{
    QFETCH(QString, happening);
    QFETCH(QString, reason);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), RowsWithALongNote());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    // Row 0 is read while the file is whole. The end of the test asks for it again and must get
    // the same text.
    QCOMPARE(q.Value(0, 0), QStringLiteral("P0"));
    if (happening == "damage")
        DamageTheLongNote(dir.DbPath());
    else
        fixture::Exec(dir.DbPath(), happening);
    // Taken after the damage, since it is the reading from here on that must not write.
    const QByteArray hash = fixture::FileHash(dir.DbPath());

    // The number of rows was fixed at the open and does not follow what happens to the file.
    QCOMPARE(q.RecordCount(), 200);
    QString error;
    try {
        q.Value(150, 0);
    } catch (const EDatabaseError& e) {
        error = e.Message();
    }
    // Asks for the same cell without an exception: the failure is told in the state, so the empty
    // text cannot be mistaken for an empty field.
    const TCellValue cell = q.CellValue(150, 0);
    QCOMPARE(cell.Text, QString());
    if (reason.isEmpty()) {
        QVERIFY2(error.contains(QLatin1String("deleted by another program")), qPrintable(error));
        QCOMPARE(cell.State, TRowState::rsDeleted);
        QVERIFY(!q.RowExists(150));
        QVERIFY(q.RowExists(149));
        QCOMPARE(q.Value(149, 0), QStringLiteral("P149"));
        // RowValues adds to the list it is given. The entry already in it shows that a deleted row
        // leaves the list as it was, and that a later row is added behind it.
        QStringList values{QStringLiteral("kept")};
        QVERIFY(!q.RowValues(150, {1, 0}, values));
        QCOMPARE(values, QStringList{QStringLiteral("kept")}); // nothing added for the deleted row
        // The same column asked for twice comes twice, in the order of the request.
        QVERIFY(q.RowValues(149, {0, 0}, values));
        QCOMPARE(values, (QStringList{QStringLiteral("kept"), QStringLiteral("P149"), QStringLiteral("P149")}));
    } else {
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(cell.State, TRowState::rsUnreadable);
        QVERIFY2(cell.Failure.contains(reason), qPrintable(cell.Failure));
        // A row that cannot be read is neither there nor deleted, so the question throws instead
        // of answering false.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.RowExists(150));
        QStringList values;
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.RowValues(150, {1, 0}, values));
        QVERIFY(values.isEmpty());
    }
    QCOMPARE(q.Value(0, 0), QStringLiteral("P0")); // read before
    QCOMPARE(fixture::FileHash(dir.DbPath()), hash); // reading wrote nothing
}

void TestQuery::tablesOfOtherShapesReadWhole_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("updatable");
    const QString fields = QStringLiteral("prijmeni, jmeno, mobilni_telefoni_cislo, operator, druhe_tel_cislo, Fax, "
                                          "skupina, email1, email2, url, poznamka");
    // A view has the fields but no rows of its own, so the result can be read and not changed.
    QTest::newRow("a view named data")
        << QStringLiteral("ALTER TABLE data RENAME TO people; CREATE VIEW data AS SELECT %1 FROM people;").arg(fields) << false;
    // The new column hides the real rowid under that name. Its texts fall as the rows go on, r999
    // for the first, so a query that took them for row identities would find no row or the wrong
    // one.
    QTest::newRow("a field named rowid")
        << QStringLiteral("ALTER TABLE data ADD COLUMN rowid TEXT; UPDATE data SET rowid = 'r' || (1000 - _rowid_);") << true;
    // With two of the names taken, oid is the one left for the real identity. The value 7 is the
    // same in each row, so by that field no row could be told from another.
    QTest::newRow("fields named rowid and _rowid_")
        << QStringLiteral("ALTER TABLE data ADD COLUMN rowid TEXT; ALTER TABLE data ADD COLUMN _rowid_ INTEGER;"
                          "UPDATE data SET rowid = 'r', _rowid_ = 7;") << true;
}

// Whatever stands behind the name data, its rows show with their values; where rows can be
// changed, the change lands in the row shown.
void TestQuery::tablesOfOtherShapesReadWhole()
{
    QFETCH(QString, shape);
    QFETCH(bool, updatable);
    fixture::TempWorkDir dir;
    const auto contacts = fixture::SampleContacts();
    fixture::CreateContactDb(dir.DbPath(), contacts, shape);
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    QCOMPARE(q.RecordCount(), int(contacts.size()));
    for (int row = 0; row < q.RecordCount(); ++row)
        for (int column = 0; column < 11; ++column)
            QCOMPARE(q.Value(row, column), contacts[row][column]);
    QCOMPARE(q.CanModify(), updatable);
    if (!updatable)
        return;
    // Row 2 is neither the first nor the last, so a write to a wrong row would be seen in the
    // comparison of the whole table.
    q.MoveTo(2);
    q.Edit();
    q.FieldByName("Jméno")->SetAsString("Změna");
    q.Post();
    auto expected = contacts;
    expected[2][1] = QStringLiteral("Změna");
    // Ordered by oid, since rowid and _rowid_ may be ordinary fields here. The fields are listed
    // by name to leave out the added ones.
    QCOMPARE(fixture::Select(dir.DbPath(), QStringLiteral("select prijmeni, jmeno, mobilni_telefoni_cislo, operator, "
                                                          "druhe_tel_cislo, Fax, skupina, email1, email2, url, poznamka "
                                                          "from data order by oid")),
             expected);
    QCOMPARE(fixture::Select(dir.DbPath(), "PRAGMA integrity_check")[0][0], QStringLiteral("ok"));
}

// ---------------------------------------------------------------- the file

void TestQuery::openFailures_data()
{
    // The kind chooses how the folder and the lines are prepared; the message is the part of the
    // error that tells the user what is wrong.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // a part of the error's text
    QTest::newRow("missing file") << "missing" << "does not exist";
    QTest::newRow("missing file in the named folder") << "missing-folder" << "does not exist";
    QTest::newRow("directory") << "directory" << "directory";
    QTest::newRow("not a database") << "garbage" << "file is not a database";
    QTest::newRow("no table") << "no-table" << "no such table: data";
    QTest::newRow("table without the fields") << "other-table" << "no such column";
    QTest::newRow("unbound placeholder") << "param" << ":p";
    QTest::newRow("not a select") << "delete" << "only a select";
    QTest::newRow("two statements") << "two" << "more than one statement";
}

void TestQuery::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    fixture::TempWorkDir dir;
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    QString expectedPath = QDir::toNativeSeparators(dir.DbPath());
    // The named folder exists but is empty, so the error must give the path within that folder and
    // not the one in the working directory.
    if (kind == "missing-folder") {
        QDir(dir.Path()).mkdir("jinde");
        q.DatabaseName = dir.Path() + "/jinde";
        expectedPath = QDir::toNativeSeparators(dir.Path() + "/jinde/data.db");
    } else if (kind == "directory") {
        QDir(dir.Path()).mkdir("data.db");
    } else if (kind == "garbage") {
        QFile f(dir.DbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Repeated until the text is far longer than the 100 bytes of an SQLite header, so the
        // file is refused for its content and not for being too short.
        f.write(QByteArray("this is not a database, only some text that is long enough to look like a header").repeated(20));
    } else if (kind == "no-table") {
        fixture::CreateContactDb(dir.DbPath(), {}, "drop table data; create table other (x);");
    } else if (kind == "other-table") {
        fixture::CreateContactDb(dir.DbPath(), {}, "drop table data; create table data (x);");
    } else if (kind == "param" || kind == "delete" || kind == "two") {
        fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
        if (kind == "param")
            SetLines(q, {"select * from data where jmeno like :p"});
        else if (kind == "delete")
            SetLines(q, {"delete from data"});
        else
            SetLines(q, {"select * from data;", "delete from data"});
    }
    const QByteArray before = fixture::FileHash(dir.DbPath());
    // Hidden entries are listed too, so that a journal or an empty database left by the failed
    // open would be noticed.
    const QStringList filesBefore = QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    bool afterScroll = false;
    q.AfterScroll = [&](TQuery*) { afterScroll = true; };
    try {
        q.Open();
        QFAIL("the open did not fail");
    } catch (const EDatabaseError& e) {
        // Failures that concern the file itself must also name it by its full native path, since
        // the user may have more than one folder with a data.db.
        QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        if (kind.startsWith("missing") || kind == "directory" || kind == "garbage")
            QVERIFY2(e.Message().contains(expectedPath), qPrintable(e.Message()));
    }
    QVERIFY(!q.Active());
    // A failed open must not tell the listeners of a row, nor leave rows behind.
    QVERIFY(!afterScroll);
    QCOMPARE(q.RecordCount(), 0);
    QCOMPARE(QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), filesBefore);
    QCOMPARE(fixture::FileHash(dir.DbPath()), before);
    // SQLite creates a missing file when it is opened in its usual mode, which would leave an
    // empty database where the user looks for their contacts.
    if (kind == "missing-folder")
        QVERIFY(!QFile::exists(expectedPath));
    // Six contacts: the delete was neither run as the only statement nor as the second one.
    if (kind == "delete" || kind == "two")
        QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data")[0][0], QStringLiteral("6"));
}

void TestQuery::readOnlyFile_data()
{
    QTest::addColumn<bool>("folder"); // the folder is protected rather than the file
    QTest::newRow("write-protected file") << false;
    QTest::newRow("write-protected folder") << true;
}

void TestQuery::readOnlyFile()
{
    QFETCH(bool, folder);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    // In a protected folder the file itself may still be writable, but SQLite cannot create its
    // journal beside it, so that case has to count as read only as well.
    const QString target = folder ? dir.Path() : dir.DbPath();
    const auto permissions = QFile::permissions(target);
    // A folder needs the execute permission to be entered, so it keeps that one while writing is
    // taken away.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther |
                                              (folder ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther : QFile::Permissions())));
    const QByteArray before = fixture::FileHash(dir.DbPath());
    {
        TQuery q;
        q.RequestLive = true;
        q.SQL.Add(kBaseSelect);
        q.SQL.Add("where (jmeno like \"%\")");
        q.Open();
        // The query finds out at the open that the file cannot be written, so the caller can
        // switch off editing before the user tries it.
        QVERIFY(q.IsReadOnlyFile());
        QVERIFY(!q.CanModify());
        QCOMPARE(q.RecordCount(), 6);
        QCOMPARE(q.FieldByName("příjmení")->AsString(), QStringLiteral("Novák"));
        for (const char* action : {"!append", "!insert", "!edit", "!delete"}) {
            RunScript(q, QLatin1String(action));
            QCOMPARE(q.State(), TDataSetState::dsBrowse);
        }
        // After four refused actions moving still works, so the failures have left no state
        // behind.
        q.Next();
        QCOMPARE(q.RecNo(), 1);
    }
    QCOMPARE(fixture::FileHash(dir.DbPath()), before);
    // Given back at the end, because files in a folder without write permission cannot be removed.
    QFile::setPermissions(target, permissions);
}

// What happened to data.db while the query was closed shows at its next open.
void TestQuery::reopenSeesTheFileAsItIsNow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("firstSurname");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("fields");
    QTest::newRow("renamed over") << "rename" << "Nahradil" << 2 << true << 11;
    QTest::newRow("removed, copied anew") << "copy" << "Nahradil" << 2 << true << 11;
    QTest::newRow("written by another program") << "write" << "Jiný" << 6 << true << 11;
    // The select asks for *, so a field added meanwhile has to appear as the twelfth, with its
    // default value in the old rows.
    QTest::newRow("field added by another program") << "alter" << "Novák" << 6 << true << 12;
    QTest::newRow("write-protected") << "protect" << "Novák" << 6 << false << 11;
    QTest::newRow("protection lifted") << "lift" << "Novák" << 6 << true << 11;
    QTest::newRow("protected WAL file, changed while unprotected")
        << "wal" << "Jiný" << 6 << false << 11; // opened as a file nothing changes
}

void TestQuery::reopenSeesTheFileAsItIsNow()
{
    QFETCH(QString, change);
    QFETCH(QString, firstSurname);
    QFETCH(int, rows);
    QFETCH(bool, writable);
    QFETCH(int, fields);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    const QString newFile = dir.Path() + QStringLiteral("/new.db");
    fixture::CreateContactDb(newFile, {fixture::Contact("Nahradil", "Někdo"), fixture::Contact("Druhý", "Řádek")});
    const auto permissions = QFile::permissions(dir.DbPath());
    const auto protectedFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // The journal mode is stored in the file, so it still holds for the query that opens the file
    // later.
    if (change == "wal")
        fixture::Exec(dir.DbPath(), QStringLiteral("pragma journal_mode = wal"));
    const bool protectedFirst = change == "lift" || change == "wal";
    if (protectedFirst)
        QVERIFY(QFile::setPermissions(dir.DbPath(), protectedFile));
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add("select * from data");
    q.Open();
    // Shows the state before the change, so that the check after the second open proves that it
    // was found out anew and not remembered.
    QCOMPARE(q.CanModify(), !protectedFirst);
    QCOMPARE(q.Value(0, 0), QStringLiteral("Novák"));
    q.Close();

    if (change == "rename") {
        // Renaming puts another file under the same name, so whatever the query kept from the
        // first open belongs to a file that no longer has the name.
        QCOMPARE(std::rename(newFile.toLocal8Bit().constData(), dir.DbPath().toLocal8Bit().constData()), 0);
    } else if (change == "copy") {
        // QFile::copy does not overwrite an existing file, so the old one is removed first.
        QVERIFY(QFile::remove(dir.DbPath()));
        QVERIFY(QFile::copy(newFile, dir.DbPath()));
    } else if (change == "write") {
        fixture::Exec(dir.DbPath(), QStringLiteral("update data set prijmeni = 'Jiný' where rowid = 1"));
    } else if (change == "alter") {
        fixture::Exec(dir.DbPath(), QStringLiteral("alter table data add column navic varchar(5) default 'x'"));
    } else if (change == "protect") {
        QVERIFY(QFile::setPermissions(dir.DbPath(), protectedFile));
    } else if (change == "wal") {
        // Protection is lifted for the length of one write by another connection and then set
        // again, so the query sees a protected file both times, with other content the second
        // time.
        QVERIFY(QFile::setPermissions(dir.DbPath(), permissions));
        fixture::Exec(dir.DbPath(), QStringLiteral("update data set prijmeni = 'Jiný' where rowid = 1"));
        QVERIFY(QFile::setPermissions(dir.DbPath(), protectedFile));
        // The last connection to close moves the log into the file and removes it, so data.db
        // alone holds the change.
        QVERIFY(!QFile::exists(dir.DbPath() + QStringLiteral("-wal")));
    } else {
        QVERIFY(QFile::setPermissions(dir.DbPath(), permissions));
    }

    q.Open();
    QCOMPARE(q.RecordCount(), rows);
    QCOMPARE(q.FieldCount(), fields);
    QCOMPARE(q.Value(0, 0), firstSurname);
    QCOMPARE(q.CanModify(), writable);
    QCOMPARE(q.IsReadOnlyFile(), !writable);
    // A write after the second open proves that it goes to the file now standing there, and the
    // value is then read both from the file and from the query.
    if (writable) {
        q.Edit();
        q.Fields(1)->SetAsString(QStringLiteral("Zapsáno"));
        q.Post();
        QCOMPARE(fixture::Select(dir.DbPath(), QStringLiteral("select jmeno from data where rowid = 1"))[0][0],
                 QStringLiteral("Zapsáno"));
        QCOMPARE(q.Value(0, 1), QStringLiteral("Zapsáno"));
        // With twelve fields the last one is the added column, whose default x must have survived
        // the write of another field.
        QCOMPARE(q.Value(0, fields - 1), fields == 12 ? QStringLiteral("x") : q.Value(0, 10));
    }
    q.Close();
    QFile::setPermissions(dir.DbPath(), permissions);
}

void TestQuery::sqlLinesAndParams()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    TQuery q;
    q.RequestLive = true;
    // The placeholder is written with a capital and its value is set in lower case: names of
    // parameters are matched without regard to case. Further down the name is also given with its
    // colon.
    SetLines(q, {kBaseSelect, "where (jmeno like :Vzor)", "", "", ""});
    q.SetParam("vzor", "Jan%");
    // Empty lines count as lines, so a caller can replace a line by its fixed number.
    QCOMPARE(q.SQL.Count(), 5);
    QCOMPARE(q.SQL[1], QStringLiteral("where (jmeno like :Vzor)"));
    // The lines are joined by line ends, with none after the last: five lines give four of them.
    QCOMPARE(q.SQL.Text(), kBaseSelect + "\nwhere (jmeno like :Vzor)\n\n\n");
    // Five lines have the numbers 0 to 4, so 5 is refused instead of giving an empty line.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.SQL[5]);
    q.Open();
    // Jan%, matched with the two called Jan and with Jana.
    QCOMPARE(q.RecordCount(), 3);
    // Changing the lines closes the query and drops the unsaved row.
    q.Edit();
    q.FieldByName("jméno")->SetAsString("Karel");
    // Even an empty line added to the text counts as a change of it, so the open result no longer
    // belongs to the lines.
    q.SQL.Add(QString());
    QVERIFY(!q.Active());
    QCOMPARE(fixture::Select(dir.DbPath(), "select count(*) from data where jmeno = 'Karel'")[0][0], QStringLiteral("0"));
    // Clear drops the bound values with the lines.
    q.SQL.Clear();
    QVERIFY(q.ParamNames().isEmpty());
    q.SQL.Add("select * from data where jmeno like :vzor");
    // The same placeholder as before has no value any more, so the open fails instead of using the
    // old pattern.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
    // Each open reads the file anew: a file removed since is reported.
    q.SetParam(":vzor", "%");
    q.Open();
    QCOMPARE(q.RecordCount(), 6);
    q.Close();
    // A named folder is used whatever the working directory.
    {
        // From here on the working directory is another, empty folder. The query reaches the
        // contacts only because the folder is named.
        fixture::TempWorkDir elsewhere;
        q.DatabaseName = dir.Path();
        q.Open();
        QCOMPARE(q.RecordCount(), 6);
        q.Close();
        // Without a name the working directory counts again. It has no data.db, so the open fails,
        // and it must not create one there.
        q.DatabaseName.clear();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
        QVERIFY(!QFile::exists(elsewhere.DbPath()));
    }
    // The query has read this file before, and nothing remembered from then may stand in for it.
    QVERIFY(QFile::remove(dir.DbPath()));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
    QVERIFY(!QFile::exists(dir.DbPath()));
}

QTEST_GUILESS_MAIN(TestQuery)
#include "test_query.moc"
