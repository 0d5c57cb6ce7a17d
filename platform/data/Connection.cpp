// The connection to data.db: file checks, opening and setting up, statements, transactions
// and the writes of one row by rowid.

#include "platform/data/Connection.h"

#include "platform/data/CzechOrder.h"
#include "platform/data/Dialect.h"
#include "platform/data/Like.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace dataengine {

namespace {

constexpr int kBusyTimeoutMs = 3000;
const int kSortThreads = std::clamp(QThread::idealThreadCount() - 1, 0, 4);

QString EngineText(sqlite3* db)
{
    QString text = QString::fromUtf8(sqlite3_errmsg(db));
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        text += QStringLiteral(" (another program is using the database file)");
    // The system's own reason tells a full disk from a size limit or a failing device.
    if ((code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN) && sqlite3_system_errno(db) != 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(sqlite3_system_errno(db))));
    return text;
}

bool WriteProtected(const QFileInfo& info)
{
    // The owner's write bit counts as well, so a protected file stays protected for root.
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

[[noreturn]] void ChangedByOther(const QString& what)
{
    throw EDatabaseError(QStringLiteral("%1: the record was changed or deleted by another program since it was read; "
                                        "nothing was written.").arg(what));
}

// "rowid = ? and every field is what was read": the condition that makes a write
// apply only to the row as this query knows it.
QString SameRowCondition(const std::vector<QString>& columns, const RowData& row)
{
    QString sql = QStringLiteral("rowid = ?");
    for (size_t c = 0; c < columns.size(); ++c) {
        const QString name = dialect::QuoteIdent(columns[c]);
        switch (row.types[c]) {
        case SQLITE_NULL: sql += QStringLiteral(" AND %1 IS NULL").arg(name); break;
        case SQLITE_INTEGER:
        case SQLITE_BLOB: sql += QStringLiteral(" AND %1 IS ?").arg(name); break;
        case SQLITE_FLOAT: sql += QStringLiteral(" AND CAST(%1 AS TEXT) IS ? COLLATE BINARY").arg(name); break;
        default: sql += QStringLiteral(" AND %1 IS ? COLLATE BINARY").arg(name);
        }
    }
    return sql;
}

void BindSameRow(sqlite3_stmt* stmt, int& index, const RowData& row)
{
    sqlite3_bind_int64(stmt, index++, row.rowid);
    for (size_t c = 0; c < row.cells.size(); ++c) {
        const QByteArray& v = row.cells[c];
        switch (row.types[c]) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: sqlite3_bind_int64(stmt, index++, v.toLongLong()); break;
        case SQLITE_BLOB: sqlite3_bind_blob(stmt, index++, v.constData(), int(v.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_text(stmt, index++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
    }
}

void BindText(sqlite3_stmt* stmt, int index, const QByteArray& value)
{
    sqlite3_bind_text(stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

} // namespace

// ---------------------------------------------------------------- statements and locks

ReadLock::ReadLock(sqlite3* db, bool wanted)
{
    if (wanted && sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        db_ = db;
}

ReadLock::~ReadLock()
{
    if (db_)
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

void BindParams(sqlite3_stmt* stmt, const QStringList& names, const Params& params)
{
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString* value = nullptr;
        for (const auto& [n, v] : params)
            if (n.compare(names[k], Qt::CaseInsensitive) == 0)
                value = &v;
        if (!value)
            throw EDatabaseError(QStringLiteral("The statement's placeholder :%1 has no value.").arg(names[k]));
        BindText(stmt, int(k + 1), value->toUtf8());
    }
}

// ---------------------------------------------------------------- opening

Connection::~Connection()
{
    sqlite3_close_v2(db_);
}

void Connection::Open(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QDir::currentPath() : folder;
    path_ = QDir::cleanPath(QDir(dir).absoluteFilePath(QStringLiteral("data.db")));
    CheckFile();
    Connect();
    SetUp();
    RegisterFunctions();
}

QString Connection::ShownPath() const
{
    return QDir::toNativeSeparators(path_);
}

void Connection::CheckFile()
{
    const QString shown = ShownPath();
    const QFileInfo info(path_);
    if (!info.exists())
        throw EDatabaseError(QStringLiteral("The database file %1 does not exist.").arg(shown));
    if (info.isDir())
        throw EDatabaseError(QStringLiteral("The database file %1 is a directory, not a database.").arg(shown));
    // SQLite takes a zero-byte file for an empty database and would report a missing table.
    if (info.size() == 0)
        throw EDatabaseError(QStringLiteral("The database file %1 is empty (0 bytes): it holds no table data.").arg(shown));
    readOnlyFile_ = WriteProtected(info) || WriteProtected(QFileInfo(info.absolutePath()));
}

void Connection::Connect()
{
    // Never SQLITE_OPEN_CREATE: a file that vanished since the check stays missing.
    const int flags = (readOnlyFile_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("The database file %1 could not be opened").arg(ShownPath()));
    if (sqlite3_db_readonly(db_, "main") == 1)
        readOnlyFile_ = true;
}

void Connection::SetUp()
{
    const QString what = QStringLiteral("The database file %1 could not be set up").arg(ShownPath());
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A double-quoted name that is no field must fail, not turn into a text.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    ExecOrFail("PRAGMA synchronous=FULL", what);
    // Sorting a large register is SQLite's merge sort; helper threads cut it by a third.
    const QByteArray threads = "PRAGMA threads=" + QByteArray::number(kSortThreads);
    ExecOrFail(threads.constData(), what);
}

// The functions and collations of the dialect that SQLite does not have as we need them.
void Connection::RegisterFunctions()
{
    if (dialect::RegisterLike(db_) != SQLITE_OK || dialect::RegisterCzechKey(db_) != SQLITE_OK)
        Fail(QStringLiteral("The database file %1 could not be set up").arg(ShownPath()));
}

// ---------------------------------------------------------------- statements

void Connection::Fail(const QString& what) const
{
    throw EDatabaseError(QStringLiteral("%1: %2").arg(what, EngineText(db_)));
}

void Connection::Prepare(Statement& s, const QString& sql) const
{
    if (!TryPrepare(s, sql))
        Fail(QStringLiteral("The database %1 refused the statement").arg(ShownPath()));
}

bool Connection::TryPrepare(Statement& s, const QString& sql) const
{
    return sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &s.stmt, nullptr) == SQLITE_OK;
}

void Connection::PrepareSelect(Statement& s, const QString& sql) const
{
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, &tail) != SQLITE_OK)
        Fail(QStringLiteral("The query could not be opened on %1").arg(ShownPath()));
    if (!s.stmt)
        throw EDatabaseError(QStringLiteral("The query has no statement to open."));
    {
        Statement more;
        if (tail && *tail && sqlite3_prepare_v2(db_, tail, -1, &more.stmt, nullptr) == SQLITE_OK && more.stmt)
            throw EDatabaseError(QStringLiteral("The query holds more than one statement; only one select can be opened."));
    }
    if (sqlite3_column_count(s.stmt) == 0 || !sqlite3_stmt_readonly(s.stmt))
        throw EDatabaseError(QStringLiteral("The query's statement gives no rows; only a select can be opened."));
}

std::vector<QString> Connection::TableColumns() const
{
    std::vector<QString> columns;
    Statement fieldList;
    Prepare(fieldList, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(kTable));
    while (sqlite3_step(fieldList.stmt) == SQLITE_ROW)
        columns.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(fieldList.stmt, 0))));
    return columns;
}

void Connection::ExecOrFail(const char* sql, const QString& what) const
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(what);
}

void Connection::Step(sqlite3_stmt* stmt, const QString& what) const
{
    if (sqlite3_step(stmt) != SQLITE_DONE)
        Fail(what);
}

// ---------------------------------------------------------------- writes

// One write in its own transaction, rolled back when the body throws.
template <class F>
void Connection::Write(const QString& what, F&& body)
{
    ExecOrFail("BEGIN IMMEDIATE", what);
    try {
        body();
        ExecOrFail("COMMIT", what);
    } catch (...) {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Connection::UpdateRow(const std::vector<QString>& columns, const RowData& asRead, const FieldValues& set)
{
    QStringList sets;
    for (const auto& [field, value] : set)
        sets << dialect::QuoteIdent(columns[field]) + QStringLiteral(" = ?");
    const QString what = QStringLiteral("The record could not be saved");
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(kTable, sets.join(QStringLiteral(", ")), SameRowCondition(columns, asRead));
    Write(what, [&] {
        Statement s;
        Prepare(s, sql);
        int index = 1;
        for (const auto& [field, value] : set)
            BindText(s.stmt, index++, value);
        BindSameRow(s.stmt, index, asRead);
        Step(s.stmt, what);
        if (sqlite3_changes(db_) != 1)
            ChangedByOther(what);
    });
}

sqlite3_int64 Connection::InsertRow(const std::vector<QString>& columns, const FieldValues& set)
{
    // Every field of the table gets a value: unset ones the empty text, never NULL.
    std::vector<QByteArray> values(columns.size(), QByteArray(""));
    for (const auto& [field, value] : set)
        values[field] = value;
    QStringList names, marks;
    for (const QString& c : columns) {
        names << dialect::QuoteIdent(c);
        marks << QStringLiteral("?");
    }
    const QString what = QStringLiteral("The new record could not be saved");
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(kTable, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    sqlite3_int64 id = 0;
    Write(what, [&] {
        Statement s;
        Prepare(s, sql);
        for (size_t k = 0; k < values.size(); ++k)
            BindText(s.stmt, int(k + 1), values[k]);
        Step(s.stmt, what);
        id = sqlite3_last_insert_rowid(db_);
    });
    return id;
}

void Connection::DeleteRow(const std::vector<QString>& columns, const RowData& asRead)
{
    const QString what = QStringLiteral("The record could not be deleted");
    if (!asRead.present)
        ChangedByOther(what);
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(kTable, SameRowCondition(columns, asRead));
    Write(what, [&] {
        Statement s;
        Prepare(s, sql);
        int index = 1;
        BindSameRow(s.stmt, index, asRead);
        Step(s.stmt, what);
        if (sqlite3_changes(db_) != 1)
            ChangedByOther(what);
    });
}

} // namespace dataengine
