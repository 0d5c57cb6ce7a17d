/*
 * Builds small SQLite contact databases for tests, reads them back and supplies contacts to fill
 * them. TempWorkDir makes a temporary folder current, and its DbPath can be handed to
 * CreateContactDb, which runs the schema script and inserts the rows. Exec and Select each open a
 * connection of their own for one call, so they see what has been committed to the file and not
 * what another connection still holds open. A file that cannot be opened raises
 * std::runtime_error, except in FileHash, which returns an empty result.
 */
#include "tests/support/Fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>
#include <stdexcept>

namespace fixture {

// The old directory is read in the initializer list because the body then changes it.
TempWorkDir::TempWorkDir()
    : previous_(QDir::currentPath())
{
    // On a throw here the destructor body does not run, which is fine: the current directory has
    // not changed, and dir_ still cleans up after itself.
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        throw std::runtime_error("cannot enter a temporary working directory");
}

TempWorkDir::~TempWorkDir()
{
    // Members are destroyed after this body, so the process has left the folder before
    // QTemporaryDir removes it; some platforms refuse to delete a current directory.
    QDir::setCurrent(previous_);
}

Row Contact(const QString& prijmeni, const QString& jmeno, const QString& mobil, const QString& operator_,
            const QString& druhe, const QString& fax, const QString& skupina, const QString& email1,
            const QString& email2, const QString& url, const QString& poznamka)
{
    return {prijmeni, jmeno, mobil, operator_, druhe, fax, skupina, email1, email2, url, poznamka};
}

namespace {

// A connection that lasts as long as its scope. The raw handle stays accessible because
// CreateContactDb and Select prepare statements on it directly.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& path, bool create)
    {
        // Without the create flag a missing file is an error, so a wrong path given to Exec or
        // Select does not leave a new empty database behind.
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("fixture: cannot open ") + sqlite3_errmsg(db));
        // A look at the file while the program under test writes it waits for the write.
        sqlite3_busy_timeout(db, 10000);
    }
    ~Db() { sqlite3_close(db); }
    void Exec(const QString& sql)
    {
        char* error = nullptr;
        // sqlite3_exec runs all statements in the text in turn and stops at the first that fails,
        // so a whole script can be passed at once.
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The text belongs to SQLite and must be copied before it is freed.
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("fixture SQL failed: " + message);
        }
    }
};

QString SchemaSql()
{
    // The literals are joined at compile time, so KORVEL_SOURCE_DIR has to be a string literal. It
    // should be absolute, since a TempWorkDir may have changed the current directory.
    QFile file(QStringLiteral(KORVEL_SOURCE_DIR "/scripts/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture: scripts/schema.sql not found");
    return QString::fromUtf8(file.readAll());
}

} // namespace

void CreateContactDb(const QString& path, const std::vector<Row>& rows, const QString& extraSql)
{
    Db db(path, true);
    db.Exec(SchemaSql());
    // One transaction around all the inserts spares a commit to disk for each row.
    db.Exec(QStringLiteral("BEGIN"));
    sqlite3_stmt* insert = nullptr;
    // With no column list, the eleven placeholders must match the column count and order of the
    // table in schema.sql.
    sqlite3_prepare_v2(db.db, "insert into data values (?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (const Row& row : rows) {
        for (int i = 0; i < 11; ++i) {
            // A short row is padded with empty text, not NULL; fields past the eleventh are
            // ignored.
            const QByteArray value = (i < row.size() ? row[i] : QString()).toUtf8();
            // Parameters count from 1, fields from 0. SQLITE_TRANSIENT makes SQLite copy the
            // bytes, as value is gone before the step.
            sqlite3_bind_text(insert, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error("fixture: insert failed");
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec(QStringLiteral("COMMIT"));
    // Runs after the commit, so a trigger such as RefuseUpdates can be added once the rows are in
    // place.
    if (!extraSql.isEmpty())
        db.Exec(extraSql);
}

void Exec(const QString& path, const QString& sql)
{
    Db db(path, false);
    db.Exec(sql);
}

// Only the first statement in sql is prepared and run. Numbers come back as their text form.
std::vector<Row> Select(const QString& path, const QString& sql)
{
    Db db(path, false);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("fixture select failed: ") + sqlite3_errmsg(db.db));
    std::vector<Row> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // The marker keeps NULL distinct from empty text. The type is asked before the text is
            // fetched, because a conversion would make it unreliable.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                row << QStringLiteral("<NULL>");
            else
                // by length: a text may hold NUL characters
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                         sqlite3_column_bytes(stmt, i));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Gives the SHA-256 of the raw bytes in hex. Two unreadable files both yield an empty array and so
// compare equal.
QByteArray FileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Values overlap on purpose of selection: "Jan" is the first name of two rows and also the start
// of "Jana", Adamová has only a second email, and Zelená has neither first name nor mobile.
std::vector<Row> SampleContacts()
{
    return {
        Contact("Novák", "Jan", "602111111", "Eurotel", "", "", "Rodina", "jan@rodina.cz", "", "www.novak.cz", "bratr"),
        Contact("Černá", "Jana", "603222222", "T-Mobile", "241000111", "", "Přátelé", "jana@pratele.cz", "", "", "tenis"),
        Contact("Dvořák", "Petr", "604333333", "Oskar", " ", "", "Firmy", "petr@firma.cz", "obchod@firma.cz", "www.firma.cz", "dodavatel"),
        Contact("Adamová", "Eva", "605444444", "Eurotel", "", "220555666", "Jiné", "", "eva@jine.cz", "", "kadeřnice"),
        Contact("Bílý", "Jan", "777555555", "T-Mobile", "602999999", "", "Firmy", "jan.bily@firma.cz", "", "", "účetní"),
        Contact("Zelená", "", "", "T-Mobile", "", "", "Jiné", "", "", "", "jen příjmení"),
    };
}

// The expected orders are written out by hand, so a new or changed row must be placed in each list
// as well.
CzechRegister CzechContacts()
{
    CzechRegister r;
    // Mobile numbers in the forms people write them; two rows share one.
    r.rows = {
        Contact("Zeman", "Šárka", "777 123 456", "T-Mobile", "", "", "Rodina"),
        Contact("Čermák", "Cyril", "602111111", "Eurotel", "", "", "Firmy"),
        Contact("Novák", "Petr", "+420 602 000 111", "Eurotel", "", "", "Rodina"),
        Contact("Cibulka", "Žofie", "60211111", "Oskar", "", "", "Jiné"),
        Contact("Chalupa", "radek", "602(0)111111", "Oskar", "", "", "Firmy"),
        Contact("Horák", "Chrudoš", "603000000", "T-Mobile", "", "", "Rodina"),
        Contact("adam", "Ivan", "9", "Oskar", "", "", "Jiné"),
        Contact("Řehoř", "Hynek", "602-111-111", "Eurotel", "", "", "Přátelé"),
        Contact("Rada", "Radek", "10", "Oskar", "", "", "Firmy"),
        Contact("Šimek", "Stanislav", "0", "T-Mobile", "", "", "Rodina"),
        Contact("Svoboda", "Eva", "608 000 000", "Oskar", "", "", "Přátelé"),
        Contact("Žák", "Zdeněk", "602 111 111", "Eurotel", "", "", "Jiné"),
        Contact("Hájek", "Čestmír", "6021111110", "T-Mobile", "", "", "Firmy"),
        Contact("3M", "Ámos", "777123456", "Oskar", "", "", "Firmy"),
        Contact("Adam", "Adam", "602111112", "Eurotel", "", "", "Rodina"),
        Contact("Novák", "Adam", "603 000 000", "T-Mobile", "", "", "Firmy"),
        Contact("Čermáková", "Alena", "602111111", "Eurotel", "", "", "Přátelé"),
        Contact("Ábel", "Hana", "", "Oskar", "", "", "Jiné"),
    };
    // Digits first; Á with A; upper and lower case side by side; C < Č; H < Ch < I; R < Ř;
    // S < Š; Z < Ž last.
    r.bySurname = QStringList{"3M/Ámos", "Ábel/Hana", "adam/Ivan", "Adam/Adam", "Cibulka/Žofie", "Čermák/Cyril",
                              "Čermáková/Alena", "Hájek/Čestmír", "Horák/Chrudoš", "Chalupa/radek", "Novák/Petr",
                              "Novák/Adam", "Rada/Radek", "Řehoř/Hynek", "Svoboda/Eva", "Šimek/Stanislav",
                              "Zeman/Šárka", "Žák/Zdeněk"};
    r.bySurnameThenName = r.bySurname;
    // Positions 10 and 11 are Novák/Petr and Novák/Adam; they move if an earlier entry is added.
    // The pair adam/Ivan and Adam/Adam is not swapped, because the case of the surname decides
    // before the first name is compared.
    r.bySurnameThenName.swapItemsAt(10, 11);
    // An accent on a vowel counts only when the letters are otherwise equal: Alena precedes Ámos
    // because l comes before m.
    r.byFirstName = QStringList{"Adam/Adam", "Novák/Adam", "Čermáková/Alena", "3M/Ámos", "Čermák/Cyril",
                                "Hájek/Čestmír", "Svoboda/Eva", "Ábel/Hana", "Řehoř/Hynek", "Horák/Chrudoš",
                                "adam/Ivan", "Novák/Petr", "Chalupa/radek", "Rada/Radek", "Šimek/Stanislav",
                                "Zeman/Šárka", "Žák/Zdeněk", "Cibulka/Žofie"};
    return r;
}

// The result is as long as surnames. A missing first name becomes empty, as in "Zelená/", and
// surplus first names are dropped.
QStringList NamePairs(const QStringList& surnames, const QStringList& firstNames)
{
    QStringList pairs;
    for (qsizetype i = 0; i < surnames.size(); ++i)
        pairs << surnames[i] + u'/' + firstNames.value(i);
    return pairs;
}

// The rows depend only on their index, so a smaller count gives the beginning of a larger one.
// Seven surnames and five first names make 35 pairs, so names must repeat beyond 35 rows.
std::vector<Row> TiedContacts(int count)
{
    static const QStringList surnames = {"Novák", "Dvořák", "Černá", "Svoboda", "Zelená", "Adamová", "Bílý"};
    static const QStringList names = {"Jan", "Eva", "Petr", "Jana", "Ondřej"};
    static const QStringList groups = {"Rodina", "Přátelé", "Firmy", "Jiné"};
    static const QStringList operators = {"Eurotel", "Oskar", "T-Mobile"};
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        // Steps that share no factor with the list sizes, so that every pairing comes round.
        const QString landline = i % 3 == 0 ? QString::number(241000000 + i) : QString();
        // For i = 12 the surname index is (36 + 1) % 7 = 2, Černá, and the name index (24 + 1) % 5
        // = 0, Jan. The mobile is 600000012, the operator Eurotel and the group 4 % 4 = 0, Rodina.
        // Landlines and operators both follow i % 3, so only Eurotel rows have a landline.
        rows.push_back(Contact(surnames[(i * 3 + i / 11) % surnames.size()], names[(i * 2 + i / 7) % names.size()],
                               QString::number(600000000 + i), operators[i % operators.size()], landline, QString(),
                               groups[(i / 3) % groups.size()]));
    }
    return rows;
}

} // namespace fixture
