// Listing an ordered result in two parts: the first rows from bounded selects (over parts of
// the table side by side), the whole list behind them; and a query with FirstRows, which must
// show its callers what a query without it shows.

#include "platform/data/Listing.h"
#include "platform/data/Query.h"
#include "tests/support/Fixture.h"

#include <QSet>
#include <QTest>
#include <algorithm>
#include <climits>
#include <atomic>
#include <map>
#include <memory>

using dataengine::Params;
// QTest keeps the values of a data row in QVariants, and addColumn and QFETCH need the type
// declared for that.
Q_DECLARE_METATYPE(Params)

namespace {

// With rowids 1 to 600, the first condition of the gaps takes 86 rows and the range 61, of which 8
// are in both, so 139 go and 461 stay: more than the first rows most cases ask for, fewer than the
// 500 of one case.
constexpr int kContacts = 600;
// Rows whose rowids are missing, so that the parts of the table are uneven.
const QString kGaps = QStringLiteral("delete from data where rowid % 7 = 3 or rowid between 200 and 260;");

// Tests change parts of the select to make one stage fail alone: orderPart serves the bounded
// selects for the first rows, sql serves the whole list.
struct Plan {
    dialect::RowidSelect select;
    Params params;
};

// Goes the way from text to plan by hand: tokens, their shape, then the rowid select. The
// statement is prepared only to learn how many columns the result has. The empty folder makes the
// working directory count, so init must have run.
Plan PlanOf(const QString& sql, const Params& params)
{
    dataengine::Connection connection;
    connection.Open({});
    const auto tokens = dialect::Tokenize(sql);
    dataengine::Statement result;
    connection.PrepareSelect(result, dialect::Renderer().Render(tokens, 0, tokens.size()));
    const auto shape = dialect::AnalyseSelect(tokens, dataengine::kTable);
    const dataengine::TableInfo table = connection.Table();
    return {dialect::PlanRowids(tokens, shape, dataengine::kTable, table.Names(), sqlite3_column_count(result.stmt),
                                table.rowid),
            params};
}

// The rowids that the plan's own statement lists, sorted whole by the engine.
std::vector<sqlite3_int64> WholeList(const Plan& plan)
{
    dataengine::Connection connection;
    connection.Open({});
    dataengine::Statement s;
    connection.Prepare(s, plan.select.sql);
    dataengine::BindParams(s.stmt, plan.select.paramNames, plan.params);
    std::vector<sqlite3_int64> ids;
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s.stmt, plan.select.rowidColumn));
    return ids;
}

// What the order decides of each row: rows that tie give the same text.
QStringList OrderKeys(const std::vector<sqlite3_int64>& ids, const QString& keyExpression)
{
    std::map<sqlite3_int64, QString> keys;
    for (const auto& row : fixture::Select(QStringLiteral("data.db"),
                                           QStringLiteral("select rowid, %1 from data").arg(keyExpression)))
        keys[row[0].toLongLong()] = row[1];
    QStringList out;
    for (const sqlite3_int64 id : ids)
        out << keys.at(id);
    return out;
}

// Puts the values row after row into one flat list. Asking for RecordCount makes a query with
// FirstRows wait for its whole list, so the result is complete whenever this is called.
QStringList AllValues(const TQuery& q, int columns = INT_MAX)
{
    QStringList values;
    for (int row = 0; row < q.RecordCount(); ++row)
        for (int column = 0; column < std::min(columns, q.FieldCount()); ++column)
            values << q.Value(row, column);
    return values;
}

// The order matters: Clear drops bound values together with the lines, so the parameters follow
// it, and FirstRows has to be set before Open. Zero asks for the whole list at once.
void OpenOn(TQuery& q, const QString& sql, const Params& params, int firstRows)
{
    q.SQL.Clear();
    q.SQL.Add(sql);
    for (const auto& [name, value] : params)
        q.SetParam(name, value);
    q.FirstRows = firstRows;
    q.Open();
}

} // namespace

class TestListing : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRowsBeginTheWholeList_data();
    void firstRowsBeginTheWholeList();
    void refusedBoundedSelect();
    void wholeListThatFails();
    void queryShowsWhatItShowsWithout_data();
    void queryShowsWhatItShowsWithout();
    void changeWaitsForTheWholeList();
    void closedWhileListing();

private:
    std::unique_ptr<fixture::TempWorkDir> dir_;
};

// QTest calls this before each data row, so a row starts from a fresh file and the folder of the
// one before is gone.
void TestListing::init()
{
    dir_ = std::make_unique<fixture::TempWorkDir>();
    fixture::CreateContactDb(dir_->DbPath(), fixture::TiedContacts(kContacts), kGaps);
}

void TestListing::cleanup()
{
    dir_.reset();
}

void TestListing::firstRowsBeginTheWholeList_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("key"); // what the order compares
    const QString byName = QStringLiteral("prijmeni || '|' || jmeno");
    const QString wholeTable = QStringLiteral("select * from data order by prijmeni, jmeno");
    QTest::newRow("one bounded select") << wholeTable << Params{} << 50 << 1 << byName;
    QTest::newRow("three parts side by side") << wholeTable << Params{} << 50 << 3 << byName;
    // With 5 rows wanted from 8 parts, at least three parts must contribute nothing to the first
    // rows.
    QTest::newRow("more parts than rows asked for") << wholeTable << Params{} << 5 << 8 << byName;
    QTest::newRow("where line with a pattern, descending")
        << QStringLiteral("select * from data where (jmeno like :p) order by prijmeni desc, jmeno")
        << Params{{QStringLiteral("p"), QStringLiteral("J%")}} << 20 << 4 << byName;
    // The titles are crossed: order by jmeno means the column with that title, which holds
    // prijmeni, and 2 is the column that holds jmeno. The key is therefore still surname, then
    // first name.
    QTest::newRow("titles that hide fields, a column number")
        << QStringLiteral("select prijmeni as jmeno, jmeno as prijmeni from data order by jmeno, 2") << Params{} << 30
        << 3 << byName;
    // Anything simply added behind this text would land after the semicolon, and on the line
    // before it inside the comment.
    QTest::newRow("comment and semicolon after the order line")
        << QStringLiteral("select * from data order by jmeno -- by first name\n;") << Params{} << 25 << 2
        << QStringLiteral("jmeno");
    // At most 461 rows are in the table, so 500 cannot be filled and the first stage already has
    // the whole list.
    QTest::newRow("fewer rows than asked for")
        << QStringLiteral("select * from data where (prijmeni like \"Bílý\") order by jmeno") << Params{} << 500 << 3
        << QStringLiteral("jmeno");
    // Every row ties with every other as far as the key tells: the whole sort and the
    // bounded ones order them differently.
    QTest::newRow("rows in no order of their own")
        << QStringLiteral("select * from data order by random()") << Params{} << 40 << 3 << QStringLiteral("''");
}

void TestListing::firstRowsBeginTheWholeList()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(int, rows);
    QFETCH(int, parts);
    QFETCH(QString, key);
    const Plan plan = PlanOf(sql, params);
    QVERIFY(plan.select.ok && plan.select.boundable);
    const std::vector<sqlite3_int64> reference = WholeList(plan);

    // Atomic, so that the callback may count from whatever thread it is called on.
    std::atomic<int> arrivals{0};
    dataengine::RowListing listing;
    QVERIFY(listing.Start(dir_->Path(), plan.select, plan.params, rows, [&] { ++arrivals; }, parts));
    const std::vector<sqlite3_int64> first = listing.First();
    QCOMPARE(first.size(), std::min(size_t(rows), reference.size()));
    // Fewer rows than asked for prove that there are no more. Exactly as many do not, so that case
    // still waits for a second stage.
    QCOMPARE(listing.Whole(), reference.size() < size_t(rows));
    // The first rows are the first of the order.
    QCOMPARE(OrderKeys(first, key), OrderKeys(reference, key).mid(0, qsizetype(first.size())));
    if (listing.Whole())
        return;

    const std::vector<sqlite3_int64> whole = listing.Take();
    QCOMPARE(arrivals.load(), 1);
    QVERIFY(listing.Arrived());
    QCOMPARE(whole.size(), reference.size());
    // The first rows keep their very rowids and places in the whole list, even where the whole
    // sort broke a tie otherwise, so rows already shown do not move. The next two checks prove
    // that no row was lost or doubled by this and that the order still holds.
    QVERIFY(std::equal(first.begin(), first.end(), whole.begin()));
    QVERIFY(std::is_permutation(whole.begin(), whole.end(), reference.begin()));
    QCOMPARE(OrderKeys(whole, key), OrderKeys(reference, key));
}

// A bounded select that the engine refuses makes Start return false instead of throwing, so a
// caller can still list the ordinary way.
void TestListing::refusedBoundedSelect()
{
    Plan plan = PlanOf(QStringLiteral("select * from data order by prijmeni"), {});
    plan.select.orderPart = QStringLiteral("ORDER BY no_such_field");
    dataengine::RowListing listing;
    QVERIFY(!listing.Start(dir_->Path(), plan.select, plan.params, 10, [] {}, 1));
}

void TestListing::wholeListThatFails()
{
    Plan plan = PlanOf(QStringLiteral("select * from data order by prijmeni"), {});
    // The first rows read well; the whole list overflows an integer on a row past them.
    plan.select.sql = QStringLiteral("SELECT rowid FROM data ORDER BY prijmeni, "
                                     "CASE WHEN rowid = (SELECT max(rowid) FROM data) THEN abs(-9223372036854775807 - 1) ELSE 0 END");
    std::atomic<int> arrivals{0};
    dataengine::RowListing listing;
    QVERIFY(listing.Start(dir_->Path(), plan.select, plan.params, 10, [&] { ++arrivals; }, 1));
    QCOMPARE(listing.First().size(), size_t(10));
    // Taken twice, because a failed list must fail again and not come back empty the second time.
    // The number that abs gets is the smallest 64-bit integer, whose positive counterpart does not
    // fit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            listing.Take();
            QFAIL("the whole list did not fail");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("could not be read")), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QStringLiteral("overflow")), qPrintable(e.Message()));
        }
    }
    QVERIFY(listing.Failed());
    QCOMPARE(arrivals.load(), 1);
}

void TestListing::queryShowsWhatItShowsWithout_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Params>("params");
    QTest::addColumn<bool>("listedWhole"); // no bounded select for it: every row at once
    QTest::newRow("whole table by name") << QStringLiteral("select * from data order by prijmeni, jmeno") << Params{}
                                         << false;
    QTest::newRow("titles, an order by title, a pattern")
        << QStringLiteral("select prijmeni as Příjmení, jmeno as Jméno, mobilni_telefoni_cislo as Mobilní_číslo "
                          "from data where (jmeno like :p) order by Příjmení desc")
        << Params{{QStringLiteral("p"), QStringLiteral("J%")}} << false;
    QTest::newRow("no order line") << QStringLiteral("select * from data where (skupina like \"Firmy\")") << Params{}
                                   << true;
    QTest::newRow("a limit of its own") << QStringLiteral("select * from data order by jmeno limit 300") << Params{}
                                        << true;
    QTest::newRow("not a plain select") << QStringLiteral("select prijmeni, rowid from data order by prijmeni, rowid")
                                        << Params{} << true;
}

void TestListing::queryShowsWhatItShowsWithout()
{
    QFETCH(QString, sql);
    QFETCH(Params, params);
    QFETCH(bool, listedWhole);
    constexpr int firstRows = 40;
    TQuery slow, fast;
    OpenOn(slow, sql, params, 0);
    OpenOn(fast, sql, params, firstRows);
    // The comparison means something only if rows remain beyond the first 40.
    const int count = slow.RecordCount();
    QVERIFY(count > firstRows);
    if (listedWhole)
        QVERIFY(fast.RecordCountKnown());
    // Until the rest has arrived, the first rows are what there is.
    QVERIFY(fast.RecordCountKnown() || fast.KnownRecordCount() == firstRows);
    QCOMPARE(fast.RecNo(), 0);
    QVERIFY(!fast.IsEmpty());
    // Read before anything asks fast for its RecordCount, since that waits for the rest and would
    // hide a wrong first stage.
    for (int row = 0; row < firstRows; ++row)
        for (int column = 0; column < fast.FieldCount(); ++column)
            QCOMPARE(fast.Value(row, column), slow.Value(row, column));

    QCOMPARE(fast.RecordCount(), count);
    QVERIFY(fast.RecordCountKnown());
    QCOMPARE(fast.KnownRecordCount(), count);
    QCOMPARE(AllValues(fast), AllValues(slow));
    fast.Last();
    QCOMPARE(fast.RecNo(), count - 1);
    QVERIFY(fast.Eof());
}

void TestListing::changeWaitsForTheWholeList()
{
    TQuery q;
    q.RequestLive = true;
    OpenOn(q, QStringLiteral("select * from data order by prijmeni, jmeno"), {}, 10);
    q.Append(); // at the end of the whole list, not after the first rows
    // The new row is not in the file yet, so the query counts one more than the file, and its
    // number, counted from 0, equals the file's count.
    const int count = int(fixture::Select(dir_->DbPath(), QStringLiteral("select rowid from data")).size());
    QCOMPARE(q.RecordCount(), count + 1);
    QCOMPARE(q.RecNo(), count);
    q.FieldByName(QStringLiteral("prijmeni"))->SetAsString(QStringLiteral("Aaron"));
    q.Post();
    QCOMPARE(fixture::Select(dir_->DbPath(), QStringLiteral("select count(*) from data where prijmeni = 'Aaron'"))[0][0],
             QStringLiteral("1"));
}

// Surnames repeat every 1000 new rows and first names every 97. The two have no common factor, so
// no two of the 50000 new rows share both names, and the order of these rows is fully decided by
// the two fields compared at the end.
void TestListing::closedWhileListing()
{
    // Large enough that the whole list is still being sorted when the query closes.
    fixture::Exec(dir_->DbPath(),
                  QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000) "
                                 "insert into data (prijmeni, jmeno) select 'P' || (i * 7919 % 1000), 'J' || (i % 97) "
                                 "from n"));
    const QString sql = QStringLiteral("select * from data order by prijmeni, jmeno");
    {
        // One query is destroyed and one is closed while their lists are unfinished. Neither may
        // disturb the query opened after them.
        auto gone = std::make_unique<TQuery>();
        OpenOn(*gone, sql, {}, 10);
        TQuery closed;
        OpenOn(closed, sql, {}, 10);
        closed.Close();
        QVERIFY(!closed.Active());
        gone.reset(); // goes with its list unfinished
    }
    TQuery q;
    OpenOn(q, sql, {}, 10);
    // The event loop delivers the news of lists that were given up, and of this one.
    QTRY_VERIFY_WITH_TIMEOUT(q.RecordCountKnown(), 60000);
    TQuery slow;
    OpenOn(slow, sql, {}, 0);
    QCOMPARE(q.RecordCount(), slow.RecordCount());
    QCOMPARE(AllValues(q, 2), AllValues(slow, 2));
}

QTEST_GUILESS_MAIN(TestListing)
#include "test_listing.moc"
