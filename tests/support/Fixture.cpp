#include "tests/support/Fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>
#include <stdexcept>

namespace fixture {

TempWorkDir::TempWorkDir()
    : previous_(QDir::currentPath())
{
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        throw std::runtime_error("cannot enter a temporary working directory");
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(previous_);
}

Row Contact(const QString& prijmeni, const QString& jmeno, const QString& mobil, const QString& operator_,
            const QString& druhe, const QString& fax, const QString& skupina, const QString& email1,
            const QString& email2, const QString& url, const QString& poznamka)
{
    return {prijmeni, jmeno, mobil, operator_, druhe, fax, skupina, email1, email2, url, poznamka};
}

namespace {

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& path, bool create)
    {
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
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("fixture SQL failed: " + message);
        }
    }
};

QString SchemaSql()
{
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
    db.Exec(QStringLiteral("BEGIN"));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db.db, "insert into data values (?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (const Row& row : rows) {
        for (int i = 0; i < 11; ++i) {
            const QByteArray value = (i < row.size() ? row[i] : QString()).toUtf8();
            sqlite3_bind_text(insert, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error("fixture: insert failed");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec(QStringLiteral("COMMIT"));
    if (!extraSql.isEmpty())
        db.Exec(extraSql);
}

void Exec(const QString& path, const QString& sql)
{
    Db db(path, false);
    db.Exec(sql);
}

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

QByteArray FileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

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

} // namespace fixture
