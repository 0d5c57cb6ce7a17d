// The connection to data.db as a program that does not trust the file: what the file's own
// schema may do through the program's writes, values the engine refuses, failures while the
// table's fields are read, and the declared sizes of the fields.

#include "platform/data/Connection.h"
#include "platform/data/Query.h"
#include "platform/data/RowStore.h"
#include "tests/support/Fixture.h"

#include <QTest>
#include <type_traits>

namespace {

// The eleven columns stand in the order of the table's fields, so a column number here is also a
// field number: Jméno is 1, which the edit test reads back as cell 1 of the first row, and
// Poznámka is 10.
const QString kBaseSelect = QStringLiteral(
    "select prijmeni as Příjmení, jmeno as Jméno, mobilni_telefoni_cislo as Mobilní_číslo, operator as Operátor, "
    "druhe_tel_cislo as Pevná_linka, Fax as Fax, skupina as Skupina, email1 as Email1, email2 as Email2, url as URL, "
    "poznamka as Poznámka from data");

// The engine answers with the single row "ok" when it finds nothing wrong, otherwise with its
// complaints, so the first cell decides and a failed comparison prints a reason.
QString Integrity(const QString& path)
{
    return fixture::Select(path, QStringLiteral("PRAGMA integrity_check"))[0][0];
}

// A progress handler that returns non-zero makes SQLite stop the running statement with an
// interrupt error.
int Interrupt(void*)
{
    return 1;
}

} // namespace

class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void schemaCannotActThroughAnEdit_data();
    void schemaCannotActThroughAnEdit();
    void refusedValueIsNotWritten_data();
    void refusedValueIsNotWritten();
    void failedFieldListIsReported();
    void fieldSizesAsDeclared_data();
    void fieldSizesAsDeclared();
    void blockOffsetsPassFourGigabytes();
};

void ConnectionTest::schemaCannotActThroughAnEdit_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("refusal"); // empty: the edit is written
    // f_data is one of the ordinary tables in which fts5 keeps the index of f; a row put there by
    // a trigger could break that index.
    QTest::newRow("trigger writes a shadow table")
        << QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(x);"
                          "CREATE TRIGGER t AFTER UPDATE ON data BEGIN INSERT INTO f_data VALUES (99, x'00'); END;")
        << QStringLiteral("may not be modified");
    QTest::newRow("trigger reads the program's surroundings")
        << QStringLiteral("CREATE TABLE spy (p);"
                          "CREATE TRIGGER t AFTER UPDATE ON data BEGIN INSERT INTO spy SELECT file FROM pragma_database_list; END;")
        << QStringLiteral("unsafe use of virtual table");
    // LIKE in a trigger has to go on working under the same connection. The new first name matches
    // '%', so the WHEN condition is false and the edit goes through.
    QTest::newRow("check with like stays usable")
        << QStringLiteral("CREATE TABLE spy (p);"
                          "CREATE TRIGGER t BEFORE UPDATE ON data WHEN NOT (new.jmeno LIKE '%') "
                          "BEGIN SELECT RAISE(ABORT, 'no'); END;")
        << QString();
}

void ConnectionTest::schemaCannotActThroughAnEdit()
{
    QFETCH(QString, schema);
    QFETCH(QString, refusal);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts(), schema);
    const auto before = fixture::Select(dir.DbPath());
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(kBaseSelect);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("Jméno"))->SetAsString(QStringLiteral("Změna"));
    QString error;
    try {
        // The message is kept rather than reported here, so that the integrity check below runs
        // for refused and written edits alike.
        q.Post();
    } catch (const EDatabaseError& e) {
        error = e.Message();
    }
    QCOMPARE(Integrity(dir.DbPath()), QStringLiteral("ok"));
    if (refusal.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(fixture::Select(dir.DbPath())[0][1], QStringLiteral("Změna"));
        return;
    }
    QVERIFY2(error.contains(refusal), qPrintable(error));
    QCOMPARE(fixture::Select(dir.DbPath()), before);
    // The failed statement takes the trigger's own insert back with it, so spy must still be
    // empty.
    if (schema.contains(QLatin1String("spy")))
        QCOMPARE(fixture::Select(dir.DbPath(), QStringLiteral("select count(*) from spy"))[0][0], QStringLiteral("0"));
}

// A value longer than the engine takes must fail the write, not go in as NULL.
void ConnectionTest::refusedValueIsNotWritten_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("update") << QStringLiteral("update");
    QTest::newRow("insert") << QStringLiteral("insert");
}

void ConnectionTest::refusedValueIsNotWritten()
{
    QFETCH(QString, write);
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    const auto before = fixture::Select(dir.DbPath());
    dataengine::Connection c;
    c.Open(dir.Path());
    const dataengine::TableInfo table = c.Table();
    dataengine::RowStore store(c);
    store.PrepareValueReads(table);
    // Read while the usual limit still stands, because UpdateRow is given the row as it was read.
    const dataengine::RowData second = store.ReadRow(2);
    QVERIFY(second.present);
    // The limit holds for this connection alone, so the fixture's reads are not cut by it. The
    // value of 250 bytes passes 200, and the engine refuses to bind it.
    sqlite3_limit(c.Handle(), SQLITE_LIMIT_LENGTH, 200);
    const QByteArray tooLong(250, 'x');
    QString error;
    try {
        if (write == "update")
            c.UpdateRow(table, second, {{10, tooLong}});
        else
            c.InsertRow(table, {0, 10}, {{0, QByteArray("Nový")}, {10, tooLong}});
    } catch (const EDatabaseError& e) {
        error = e.Message();
    }
    QVERIFY2(error.contains(QLatin1String("too big")), qPrintable(error));
    QCOMPARE(fixture::Select(dir.DbPath()), before);
    QCOMPARE(Integrity(dir.DbPath()), QStringLiteral("ok"));
}

void ConnectionTest::failedFieldListIsReported()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    dataengine::Connection c;
    c.Open(dir.Path());
    // The same call works first, so the failure below can only come from the handler.
    QCOMPARE(int(c.Table().fields.size()), 11);
    sqlite3_progress_handler(c.Handle(), 1, Interrupt, nullptr);
    QString error;
    // Stays -1 when the call throws; another number in the failure text tells how many fields a
    // list that was cut short held.
    int fields = -1;
    try {
        fields = int(c.Table().fields.size());
    } catch (const EDatabaseError& e) {
        error = e.Message();
    }
    QVERIFY2(error.contains(QLatin1String("interrupted")), qPrintable(QStringLiteral("%1 fields, error: %2").arg(fields).arg(error)));
}

void ConnectionTest::fieldSizesAsDeclared_data()
{
    QTest::addColumn<QString>("schema"); // empty: the project's own
    QTest::addColumn<QString>("select");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("the project's table") << QString() << kBaseSelect
                                         << QList<int>{20, 20, 15, 8, 15, 15, 7, 31, 31, 30, 250};
    // From a to h: TEXT without a length gives 0; b, c and e give their lengths 5, 12 and 7;
    // NUMERIC and INT give 0 whatever stands in their brackets; g has no type; and 2147483648 is
    // one more than an int holds, so h gives 0.
    QTest::newRow("other declarations")
        << QStringLiteral("CREATE TABLE data (a TEXT, b CHARACTER(5), c NVARCHAR ( 12 ), d NUMERIC(10,2), "
                          "e VARCHAR(7, 3), f INT(4), g, h varchar(2147483648))")
        << QStringLiteral("select * from data") << QList<int>{0, 5, 12, 0, 7, 0, 0, 0};
    QTest::newRow("not the table's own fields")
        << QString() << QStringLiteral("select prijmeni || '' as x, count(*) as n from data") << QList<int>{0, 0};
}

void ConnectionTest::fieldSizesAsDeclared()
{
    QFETCH(QString, schema);
    QFETCH(QString, select);
    QFETCH(QList<int>, sizes);
    fixture::TempWorkDir dir;
    // The given table takes the place of the project's own. No rows are needed, since the sizes
    // come from the declarations.
    fixture::CreateContactDb(dir.DbPath(), {}, schema.isEmpty() ? QString() : QStringLiteral("DROP TABLE data;") + schema);
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(select);
    q.Open();
    QList<int> seen;
    for (int c = 0; c < q.FieldCount(); ++c)
        seen << q.Fields(c)->Size();
    QCOMPARE(seen, sizes);
}

// A block holds up to 64 rows of cells of up to a gigabyte each: its offsets must not wrap.
void ConnectionTest::blockOffsetsPassFourGigabytes()
{
    using Offset = decltype(dataengine::Block::start)::value_type;
    // 64 rows of 1000000000 bytes make 64000000000, far above the 4294967295 that 32 bits hold.
    // One factor is widened first, because the product would overflow an int.
    QVERIFY(std::numeric_limits<Offset>::max() >= std::uint64_t(64) * 1000000000);
}

QTEST_GUILESS_MAIN(ConnectionTest)

#include "test_connection.moc"
