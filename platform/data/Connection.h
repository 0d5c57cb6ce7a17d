#pragma once
// The connection to data.db: finding and checking the file (and the wording of its errors),
// the open flags, pragmas and our registered functions, statements and their placeholders,
// transactions, and the writes of one row by rowid (update, insert, delete).
// It knows SQLite and the table's name, nothing of results or data sets.

#include "platform/data/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace dataengine {

// The program's one table.
inline const QString kTable = QStringLiteral("data");

// A prepared statement, finalized when it goes.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Resets a statement the connection keeps (Connection::PrepareKept) when its use ends,
// however it ends.
struct KeptUse {
    sqlite3_stmt* stmt;
    explicit KeptUse(sqlite3_stmt* s) : stmt(s) {}
    KeptUse(const KeptUse&) = delete;
    KeptUse& operator=(const KeptUse&) = delete;
    ~KeptUse() { sqlite3_reset(stmt); }
};

// A read transaction for several statements, when asked for and none is open yet.
class ReadLock {
public:
    ReadLock(sqlite3* db, bool wanted);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    sqlite3* db_ = nullptr;
};

// One row of the table as read: what a later write compares against.
struct RowData {
    sqlite3_int64 rowid = 0;
    bool present = false;
    std::vector<QByteArray> cells;
    std::vector<uint8_t> types;
};

// Values to write, by table field: each field once, in the order first named.
using FieldValues = std::vector<std::pair<int, QByteArray>>;

// A field of the table as declared.
struct TableField {
    QString name;
    int size = 0;               // the declared size of a text field, VARCHAR(n); 0: none
    bool filledByTable = false; // an insert that leaves it out gets the table's own value (a default, a row id)
};

// The table as declared: its fields in order, and how its rows' identities are reached.
struct TableInfo {
    std::vector<TableField> fields;
    // "rowid", or "_rowid_" or "oid" when a field takes that name; empty when the rows have
    // no identities to reach (a view, a table without rowids, all three names taken).
    QString rowid;
    std::vector<QString> Names() const;
};

// Placeholder values by name, as the data set keeps them.
using Params = std::vector<std::pair<QString, QString>>;

// Binds ?1, ?2 ... to the values of the names in that order (names without regard to case);
// throws EDatabaseError for a name without a value or a value the engine refuses.
void BindParams(sqlite3_stmt* stmt, const QStringList& names, const Params& params);

// Throws "<what>: <the engine's text>" when a bind did not succeed.
void CheckBound(int rc, sqlite3_stmt* stmt, const QString& what);

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens data.db in folder (empty: the working directory), never creating it;
    // throws EDatabaseError with the reason in plain words. The file is checked every time;
    // a connection already open to that same file, in the same mode and with the same
    // tables, is kept.
    void Open(const QString& folder);

    sqlite3* Handle() const { return db_; }
    QString ShownPath() const; // the file's path as the user writes it
    QString Folder() const;    // the folder of the file, for another connection to it
    bool ReadOnlyFile() const { return readOnlyFile_; }

    // "<what>: <the engine's text>", for the engine's last failure.
    QString Failure(const QString& what) const;
    // Throws Failure(what).
    [[noreturn]] void Fail(const QString& what) const;
    // The "what" of a failed read of a result's rows, wherever they are read.
    QString RowsNotRead() const;
    // Prepares a statement the program made itself; a refusal throws.
    void Prepare(Statement& s, const QString& sql) const;
    // Prepares a statement the program made itself once for the connection: the same text is
    // handed out again, reset and unbound, until the connection closes. Its user resets it
    // after each use and never finalizes it; a refusal throws.
    sqlite3_stmt* PrepareKept(const QString& sql) const;
    // Prepares a statement; false when the engine refuses it.
    bool TryPrepare(Statement& s, const QString& sql) const;
    // Prepares the user's statement: exactly one statement, and one that gives rows.
    void PrepareSelect(Statement& s, const QString& sql) const;

    // The table's fields, in the table's order, and its rows' identities.
    TableInfo Table() const;

    // Each write is one transaction and changes the row only if it still holds what was read.
    void UpdateRow(const TableInfo& table, const RowData& asRead, const FieldValues& set);
    // Names the fields set and the other fields of the result (resultFields); the table
    // fills in the rest itself.
    sqlite3_int64 InsertRow(const TableInfo& table, const std::vector<int>& resultFields, const FieldValues& set);
    void DeleteRow(const TableInfo& table, const RowData& asRead);

private:
    void CheckFile();
    QByteArray OpenName() const;
    bool StillOpenTo(const QByteArray& name) const;
    int SchemaVersion() const;
    void Connect(const QByteArray& name);
    void Disconnect();
    void SetUp();
    void RegisterFunctions();

    void ExecOrFail(const char* sql, const QString& what) const;
    void StepKept(const QString& sql, const QString& what) const;
    void Step(sqlite3_stmt* stmt, const QString& what) const;
    template <class F>
    void Write(const QString& what, F&& body);
    template <class MakeSql>
    sqlite3_stmt* PrepareWrite(const QByteArray& shape, MakeSql&& makeSql);

    sqlite3* db_ = nullptr;
    QString path_;
    bool readOnlyFile_ = false;
    mutable std::vector<std::pair<QString, sqlite3_stmt*>> kept_; // PrepareKept's statements
    std::vector<std::pair<QByteArray, sqlite3_stmt*>> writes_;    // PrepareWrite's by shape, the newest first
    QByteArray openName_;        // what db_ was opened as
    bool openedReadOnly_ = false; // the file's protection when db_ was opened
    int schemaVersion_ = -1;      // the file's schema when db_ was set up; -1: unknown
};

} // namespace dataengine
