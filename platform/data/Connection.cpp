// The connection to data.db: file checks, opening and setting up, statements, transactions
// and the writes of one row by rowid.

#include "platform/data/Connection.h"

#include "platform/data/CzechOrder.h"
#include "platform/data/Dialect.h"
#include "platform/data/Like.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace dataengine {

namespace {

constexpr int kBusyTimeoutMs = 3000;
// How a write-protected WAL file is opened: as one that nothing changes, which leaves no
// -wal or -shm file behind.
constexpr const char* kImmutable = "?immutable=1";
const int kSortThreads = std::clamp(QThread::idealThreadCount() - 1, 0, 4);

QString EngineText(sqlite3* db)
{
    // SQLite names both of these "attempt to write a readonly database", which sends the
    // user to the file's permissions for a cause that lies elsewhere.
    switch (sqlite3_extended_errcode(db)) {
    case SQLITE_READONLY_ROLLBACK:
        return QStringLiteral("a change that was not finished (the journal data.db-journal beside the file) must be "
                              "rolled back before the file can be read, and rolling it back needs write access to "
                              "the file and its folder");
    case SQLITE_READONLY_DBMOVED:
        return QStringLiteral("the database file was replaced by another file (renamed over or deleted) since it was "
                              "opened; nothing was written, and the next command that opens the query uses the new "
                              "file");
    default:
        break;
    }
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
QString SameRowCondition(const TableInfo& table, const RowData& row)
{
    QString sql = table.rowid + QStringLiteral(" = ?");
    for (size_t c = 0; c < table.fields.size(); ++c) {
        const QString name = dialect::QuoteIdent(table.fields[c].name);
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

void BindText(sqlite3_stmt* stmt, int index, const QByteArray& value, const QString& what)
{
    CheckBound(sqlite3_bind_text64(stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8),
               stmt, what);
}

void BindSameRow(sqlite3_stmt* stmt, int& index, const RowData& row, const QString& what)
{
    CheckBound(sqlite3_bind_int64(stmt, index++, row.rowid), stmt, what);
    for (size_t c = 0; c < row.cells.size(); ++c) {
        const QByteArray& v = row.cells[c];
        switch (row.types[c]) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: CheckBound(sqlite3_bind_int64(stmt, index++, v.toLongLong()), stmt, what); break;
        case SQLITE_BLOB:
            CheckBound(sqlite3_bind_blob64(stmt, index++, v.constData(), sqlite3_uint64(v.size()), SQLITE_TRANSIENT),
                       stmt, what);
            break;
        default: BindText(stmt, index++, v, what);
        }
    }
}

// The names by which SQLite reaches a row's identity; a field of that name hides it.
const char* const kRowidNames[] = {"rowid", "_rowid_", "oid"};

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
        BindText(stmt, int(k + 1), value->toUtf8(),
                 QStringLiteral("The value of the statement's placeholder :%1 could not be used").arg(names[k]));
    }
}

void CheckBound(int rc, sqlite3_stmt* stmt, const QString& what)
{
    if (rc != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("%1: %2").arg(what, EngineText(sqlite3_db_handle(stmt))));
}

std::vector<QString> TableInfo::Names() const
{
    std::vector<QString> names;
    for (const TableField& f : fields)
        names.push_back(f.name);
    return names;
}

// ---------------------------------------------------------------- opening

Connection::~Connection()
{
    Disconnect();
}

void Connection::Open(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QDir::currentPath() : folder;
    path_ = QDir::cleanPath(QDir(dir).absoluteFilePath(QStringLiteral("data.db")));
    try {
        CheckFile();
        const QByteArray name = OpenName();
        if (StillOpenTo(name)) {
            readOnlyFile_ = readOnlyFile_ || sqlite3_db_readonly(db_, "main") == 1;
            return;
        }
        Disconnect();
        Connect(name);
        SetUp();
        RegisterFunctions();
        schemaVersion_ = SchemaVersion();
    } catch (...) {
        // A file that failed its check, or a connection half set up, is not kept.
        Disconnect();
        throw;
    }
}

// Whether db_ can serve an open of name: the same file in the same mode, not renamed over
// or deleted since (then the path names another file, or none), no transaction left open,
// and the same tables and fields (a statement prepared on a connection takes "*" and the
// tables from what the connection last read of them). A file opened as one that nothing
// changes is never kept: such a connection would not see a change made since.
bool Connection::StillOpenTo(const QByteArray& name) const
{
    if (!db_ || name != openName_ || readOnlyFile_ != openedReadOnly_ || !sqlite3_get_autocommit(db_) ||
        name.endsWith(kImmutable))
        return false;
    int moved = 1;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0)
        return false;
    return schemaVersion_ >= 0 && SchemaVersion() == schemaVersion_;
}

// The file's schema version as it is now; -1 when it cannot be read at once. It does not
// wait for a lock: the statements that follow wait, and report it, as on a new connection.
int Connection::SchemaVersion() const
{
    sqlite3_stmt* stmt = nullptr;
    try {
        stmt = PrepareKept(QStringLiteral("PRAGMA schema_version"));
    } catch (const EDatabaseError&) {
        return -1;
    }
    const KeptUse use(stmt);
    sqlite3_busy_timeout(db_, 0);
    const int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return version;
}

void Connection::Disconnect()
{
    const auto finalizeAll = [](auto& statements) {
        for (const auto& [key, stmt] : statements)
            sqlite3_finalize(stmt);
        statements.clear();
    };
    finalizeAll(kept_);
    finalizeAll(writes_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    openName_.clear();
}

QString Connection::ShownPath() const
{
    return QDir::toNativeSeparators(path_);
}

QString Connection::Folder() const
{
    return QFileInfo(path_).absolutePath();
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

// The name to open: the path, or for a write-protected file kept in WAL mode whose log and
// index are gone, the path as an immutable file. Read for reading only, such a file would
// leave new -wal and -shm files beside it that nobody may remove; and with the log gone no
// program is writing it, nor can one without first lifting the protection.
QByteArray Connection::OpenName() const
{
    const auto isWal = [this] {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray header = file.read(20); // bytes 18 and 19: the write and read versions
        return header.size() == 20 && header[18] == 2 && header[19] == 2;
    };
    if (readOnlyFile_ && !QFileInfo::exists(path_ + QStringLiteral("-wal")) &&
        !QFileInfo::exists(path_ + QStringLiteral("-shm")) && isWal())
        return QUrl::fromLocalFile(path_).toEncoded() + kImmutable;
    return path_.toUtf8();
}

void Connection::Connect(const QByteArray& name)
{
    // Never SQLITE_OPEN_CREATE: a file that vanished since the check stays missing.
    const int flags =
        (readOnlyFile_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    openName_ = name;
    openedReadOnly_ = readOnlyFile_;
    if (sqlite3_open_v2(name.constData(), &db_, flags, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("The database file %1 could not be opened").arg(ShownPath()));
    if (sqlite3_db_readonly(db_, "main") == 1)
        readOnlyFile_ = true;
}

void Connection::SetUp()
{
    const QString what = QStringLiteral("The database file %1 could not be set up").arg(ShownPath());
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A double-quoted name that is no field must fail, not turn into a text. The file is
    // not trusted either: no statement may damage it below the SQL level (defensive), and
    // its triggers and views may use only functions and tables without side effects.
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DQS_DML, 0}, std::pair{SQLITE_DBCONFIG_DQS_DDL, 0},
                                        std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                        std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}})
        if (sqlite3_db_config(db_, option, value, nullptr) != SQLITE_OK)
            Fail(what);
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

QString Connection::RowsNotRead() const
{
    return QStringLiteral("The rows of the query could not be read from %1").arg(ShownPath());
}

QString Connection::Failure(const QString& what) const
{
    return QStringLiteral("%1: %2").arg(what, EngineText(db_));
}

void Connection::Fail(const QString& what) const
{
    throw EDatabaseError(Failure(what));
}

void Connection::Prepare(Statement& s, const QString& sql) const
{
    if (!TryPrepare(s, sql))
        Fail(QStringLiteral("The database %1 refused the statement").arg(ShownPath()));
}

sqlite3_stmt* Connection::PrepareKept(const QString& sql) const
{
    for (const auto& [text, stmt] : kept_)
        if (text == sql) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return stmt;
        }
    Statement s;
    Prepare(s, sql);
    kept_.emplace_back(sql, s.stmt);
    return std::exchange(s.stmt, nullptr);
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

TableInfo Connection::Table() const
{
    const QString what = QStringLiteral("The fields of the table %1 could not be read from %2").arg(kTable, ShownPath());
    TableInfo table;
    int keys = 0;
    int integerKey = -1; // the field of a key declared INTEGER
    {
        const KeptUse fields{PrepareKept(
            QStringLiteral("SELECT name, type, dflt_value IS NOT NULL, pk FROM pragma_table_info('%1')").arg(kTable))};
        int rc;
        while ((rc = sqlite3_step(fields.stmt)) == SQLITE_ROW) {
            TableField f;
            f.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(fields.stmt, 0)));
            const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(fields.stmt, 1)));
            f.size = dialect::DeclaredTextSize(type);
            f.filledByTable = sqlite3_column_int(fields.stmt, 2) != 0;
            if (sqlite3_column_int(fields.stmt, 3) > 0) {
                ++keys;
                if (type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                    integerKey = int(table.fields.size());
            }
            table.fields.push_back(std::move(f));
        }
        if (rc != SQLITE_DONE)
            Fail(what);
    }
    // A lone INTEGER PRIMARY KEY is the row's identity: the table numbers it itself.
    if (keys == 1 && integerKey >= 0)
        table.fields[size_t(integerKey)].filledByTable = true;
    // Only an ordinary table has row identities; a view gives every rowid as NULL.
    const KeptUse kind{PrepareKept(
        QStringLiteral("SELECT type = 'table' AND wr = 0 FROM pragma_table_list('%1') WHERE schema = 'main'").arg(kTable))};
    const int rc = sqlite3_step(kind.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail(what);
    if (rc == SQLITE_ROW && sqlite3_column_int(kind.stmt, 0) != 0) {
        for (const char* name : kRowidNames) {
            const QString candidate = QLatin1String(name);
            if (std::none_of(table.fields.begin(), table.fields.end(),
                             [&](const TableField& f) { return dialect::SameIdent(f.name, candidate); })) {
                table.rowid = candidate;
                break;
            }
        }
    }
    return table;
}

void Connection::ExecOrFail(const char* sql, const QString& what) const
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(what);
}

void Connection::StepKept(const QString& sql, const QString& what) const
{
    const KeptUse use{PrepareKept(sql)};
    Step(use.stmt, what);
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
    StepKept(QStringLiteral("BEGIN IMMEDIATE"), what);
    try {
        body();
        StepKept(QStringLiteral("COMMIT"), what);
    } catch (...) {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

// What the text of a write's statement depends on besides the table: its kind, the fields it
// sets and how each field of the row as read is compared. The table stays as it is while the
// connection is open: another schema opens it anew.
QByteArray WriteShape(char kind, const FieldValues& set, const std::vector<uint8_t>& types)
{
    QByteArray shape(1, kind);
    shape.reserve(1 + 2 * qsizetype(set.size()) + 1 + qsizetype(types.size()));
    for (const auto& [field, value] : set) // a table has fewer than 32,768 fields
        shape.append(char(field & 0xFF)).append(char(field >> 8));
    shape += '|';
    shape.append(reinterpret_cast<const char*>(types.data()), qsizetype(types.size()));
    return shape;
}

} // namespace

// Writes of one shape share a statement; the last few shapes are kept, which covers editing
// row after row. The statement stays valid until the next call; its user resets it.
template <class MakeSql>
sqlite3_stmt* Connection::PrepareWrite(const QByteArray& shape, MakeSql&& makeSql)
{
    constexpr size_t kKeptWrites = 8;
    const auto found = std::find_if(writes_.begin(), writes_.end(), [&](const auto& w) { return w.first == shape; });
    if (found != writes_.end()) {
        std::rotate(writes_.begin(), found, found + 1);
        sqlite3_reset(writes_.front().second);
        sqlite3_clear_bindings(writes_.front().second);
        return writes_.front().second;
    }
    Statement s;
    Prepare(s, makeSql());
    if (writes_.size() == kKeptWrites) {
        sqlite3_finalize(writes_.back().second);
        writes_.pop_back();
    }
    writes_.emplace(writes_.begin(), shape, std::exchange(s.stmt, nullptr));
    return writes_.front().second;
}

void Connection::UpdateRow(const TableInfo& table, const RowData& asRead, const FieldValues& set)
{
    const QString what = QStringLiteral("The record could not be saved");
    const auto sql = [&] {
        QStringList sets;
        for (const auto& [field, value] : set)
            sets << dialect::QuoteIdent(table.fields[field].name) + QStringLiteral(" = ?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(kTable, sets.join(QStringLiteral(", ")), SameRowCondition(table, asRead));
    };
    Write(what, [&] {
        const KeptUse s{PrepareWrite(WriteShape('U', set, asRead.types), sql)};
        int index = 1;
        for (const auto& [field, value] : set)
            BindText(s.stmt, index++, value, what);
        BindSameRow(s.stmt, index, asRead, what);
        Step(s.stmt, what);
        if (sqlite3_changes(db_) != 1)
            ChangedByOther(what);
    });
}

sqlite3_int64 Connection::InsertRow(const TableInfo& table, const std::vector<int>& resultFields, const FieldValues& set)
{
    // A field of the result that was not set gets the empty text, never NULL, unless the
    // table has a value of its own for it.
    FieldValues values = set;
    for (const int field : resultFields) {
        const bool named = std::any_of(values.begin(), values.end(), [field](const auto& v) { return v.first == field; });
        if (!named && !table.fields[size_t(field)].filledByTable)
            values.emplace_back(field, QByteArray(""));
    }
    const QString what = QStringLiteral("The new record could not be saved");
    const auto sql = [&] {
        if (values.empty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(kTable);
        QStringList names, marks;
        for (const auto& [field, value] : values) {
            names << dialect::QuoteIdent(table.fields[size_t(field)].name);
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(kTable, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    };
    sqlite3_int64 id = 0;
    Write(what, [&] {
        const KeptUse s{PrepareWrite(WriteShape('I', values, {}), sql)};
        for (size_t k = 0; k < values.size(); ++k)
            BindText(s.stmt, int(k + 1), values[k].second, what);
        Step(s.stmt, what);
        id = sqlite3_last_insert_rowid(db_);
    });
    return id;
}

void Connection::DeleteRow(const TableInfo& table, const RowData& asRead)
{
    const QString what = QStringLiteral("The record could not be deleted");
    if (!asRead.present)
        ChangedByOther(what);
    const auto sql = [&] { return QStringLiteral("DELETE FROM %1 WHERE %2").arg(kTable, SameRowCondition(table, asRead)); };
    Write(what, [&] {
        const KeptUse s{PrepareWrite(WriteShape('D', {}, asRead.types), sql)};
        int index = 1;
        BindSameRow(s.stmt, index, asRead, what);
        Step(s.stmt, what);
        if (sqlite3_changes(db_) != 1)
            ChangedByOther(what);
    });
}

} // namespace dataengine
