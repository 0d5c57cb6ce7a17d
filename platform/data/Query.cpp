#include "platform/data/Query.h"

#include "platform/data/Dialect.h"
#include "platform/data/Like.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <string>

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}

// ---------------------------------------------------------------- TStrings

void TStrings::Clear()
{
    owner_->SqlChanged();
    owner_->params_.clear();
    lines_.clear();
}

void TStrings::Add(const QString& line)
{
    owner_->SqlChanged();
    lines_.append(line);
}

const QString& TStrings::operator[](int index) const
{
    if (index < 0 || index >= lines_.size())
        throw EDatabaseError(QStringLiteral("The statement has no line %1; it has %2 lines.").arg(index).arg(lines_.size()));
    return lines_[index];
}

QString TStrings::Text() const
{
    return lines_.join(u'\n');
}

// ---------------------------------------------------------------- TField

QString TField::AsString() const
{
    return query_->FieldValue(index_);
}

void TField::SetAsString(const QString& value)
{
    query_->SetFieldValue(index_, value);
}

// ---------------------------------------------------------------- the engine

namespace {

constexpr int kBlockRows = 64;
constexpr size_t kCachedBlocks = 32;
constexpr int kReadAhead = 4; // blocks read together in a forward run
constexpr int kBusyTimeoutMs = 3000;
const int kSortThreads = std::clamp(QThread::idealThreadCount() - 1, 0, 4);
const QString kTable = QStringLiteral("data");

// A run of rows read together: their cells in one buffer.
struct Block {
    int first = 0; // position of the first row among the stored rows
    int count = 0;
    int columns = 0;
    std::vector<uint8_t> present;      // the row was found in the table
    std::vector<uint32_t> start, size; // per cell: bytes in data
    std::vector<uint8_t> type;         // per cell: the SQLite type
    std::string data;
    uint64_t used = 0;

    void Reset(int firstRow, int rows, int cols)
    {
        first = firstRow;
        count = rows;
        columns = cols;
        present.assign(rows, 0);
        start.assign(size_t(rows) * cols, 0);
        size.assign(size_t(rows) * cols, 0);
        type.assign(size_t(rows) * cols, SQLITE_NULL);
        data.clear();
    }
    void Store(int slot, sqlite3_stmt* stmt, int firstColumn)
    {
        present[slot] = 1;
        for (int c = 0; c < columns; ++c) {
            const size_t cell = size_t(slot) * columns + c;
            // One column lookup per cell: each sqlite3_column_* call locks and checks again.
            // The value is used on this thread only, before the next step.
            sqlite3_value* v = sqlite3_column_value(stmt, firstColumn + c);
            const int t = sqlite3_value_type(v);
            const char* bytes = t == SQLITE_BLOB ? static_cast<const char*>(sqlite3_value_blob(v))
                                                 : reinterpret_cast<const char*>(sqlite3_value_text(v));
            const int n = sqlite3_value_bytes(v);
            type[cell] = static_cast<uint8_t>(t);
            start[cell] = static_cast<uint32_t>(data.size());
            size[cell] = static_cast<uint32_t>(n);
            if (n > 0)
                data.append(bytes, n);
        }
    }
    QString Text(int slot, int column) const
    {
        const size_t cell = size_t(slot) * columns + column;
        if (size[cell] == 0)
            return {}; // many fields are empty; nothing to convert
        return QString::fromUtf8(data.data() + start[cell], size[cell]);
    }
};

// One row of the table as read: what a later write compares against.
struct RowData {
    sqlite3_int64 rowid = 0;
    bool present = false;
    std::vector<QByteArray> cells;
    std::vector<uint8_t> types;
};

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

// A read transaction for several statements, when asked for and none is open yet.
class ReadLock {
public:
    ReadLock(sqlite3* db, bool wanted)
    {
        if (wanted && sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
            db_ = db;
    }
    ~ReadLock()
    {
        if (db_)
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    sqlite3* db_ = nullptr;
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The rowids of a result in chunks, so that a delete or insert in the middle of a million
// rows moves a few kilobytes, not the whole list.
class RowIds {
public:
    size_t size() const { return size_; }
    void clear()
    {
        chunks_.clear();
        starts_.clear();
        size_ = 0;
    }
    void push_back(sqlite3_int64 id)
    {
        if (chunks_.empty() || chunks_.back().size() >= kChunk) {
            starts_.push_back(size_);
            chunks_.emplace_back();
            chunks_.back().reserve(kChunk);
        }
        chunks_.back().push_back(id);
        ++size_;
    }
    sqlite3_int64 operator[](size_t pos) const
    {
        const auto [c, i] = Locate(pos);
        return chunks_[c][i];
    }
    void insert(size_t pos, sqlite3_int64 id)
    {
        if (pos >= size_) {
            push_back(id);
            return;
        }
        const auto [c, i] = Locate(pos);
        auto& chunk = chunks_[c];
        chunk.insert(chunk.begin() + i, id);
        if (chunk.size() >= 2 * kChunk) {
            std::vector<sqlite3_int64> tail(chunk.begin() + kChunk, chunk.end());
            chunk.resize(kChunk);
            chunks_.insert(chunks_.begin() + c + 1, std::move(tail));
        }
        ++size_;
        Reindex();
    }
    void erase(size_t pos)
    {
        const auto [c, i] = Locate(pos);
        chunks_[c].erase(chunks_[c].begin() + i);
        if (chunks_[c].empty())
            chunks_.erase(chunks_.begin() + c);
        --size_;
        Reindex();
    }

private:
    static constexpr size_t kChunk = 4096;
    std::pair<size_t, size_t> Locate(size_t pos) const
    {
        const size_t c = size_t(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin()) - 1;
        return {c, pos - starts_[c]};
    }
    void Reindex()
    {
        starts_.resize(chunks_.size());
        size_t start = 0;
        for (size_t c = 0; c < chunks_.size(); ++c) {
            starts_[c] = start;
            start += chunks_[c].size();
        }
    }
    std::vector<std::vector<sqlite3_int64>> chunks_;
    std::vector<size_t> starts_; // position of each chunk's first row
    size_t size_ = 0;
};

} // namespace

struct TQuery::Engine {
    sqlite3* db = nullptr;
    QString path;
    bool readOnlyFile = false;
    bool byRowid = false;  // rows are rowids of the table; values are read on demand
    bool updatable = false;
    QString notUpdatable;  // why not, in plain words
    std::vector<QString> tableColumns;
    std::vector<int> columnMap; // result column -> stored cell
    int cellColumns = 0;

    RowIds rowids;                     // byRowid
    std::vector<Block> rows;           // !byRowid: every row, in blocks
    std::vector<Block> cache;          // byRowid: recently read blocks
    uint64_t tick = 0;
    size_t lastHit = 0;                // cache slot of the last block looked up
    sqlite3_stmt* rangeStmt = nullptr;
    sqlite3_stmt* pointStmt = nullptr;

    int pendingPos = -1;        // position of an unsaved new row; -1: none
    std::vector<QString> buffer; // values of the row in edit or insert state, per result column
    std::vector<bool> changed;
    RowData snapshot;            // the edited row as read when the edit began

    ~Engine()
    {
        sqlite3_finalize(rangeStmt);
        sqlite3_finalize(pointStmt);
        sqlite3_close_v2(db);
    }

    int StoredCount() const { return byRowid ? int(rowids.size()) : (rows.empty() ? 0 : rows.back().first + rows.back().count); }
    int Count() const { return StoredCount() + (pendingPos >= 0 ? 1 : 0); }
    int Stored(int row) const { return (pendingPos >= 0 && row > pendingPos) ? row - 1 : row; }

    [[noreturn]] void Fail(const QString& what) const
    {
        throw EDatabaseError(QStringLiteral("%1: %2").arg(what, EngineText(db)));
    }

    void Prepare(Statement& s, const QString& sql) const
    {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s.stmt, nullptr) != SQLITE_OK)
            Fail(QStringLiteral("The database %1 refused the statement").arg(QDir::toNativeSeparators(path)));
    }

    void ExecOrFail(const char* sql, const QString& what) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(what);
    }

    // Reads the block holding a stored row; nullptr (or an exception) when the file fails.
    const Block* BlockOf(int stored, bool throwing)
    {
        if (!byRowid) {
            const size_t b = size_t(stored / kBlockRows);
            return b < rows.size() ? &rows[b] : nullptr;
        }
        const int first = stored - stored % kBlockRows;
        // Rows are mostly read in runs: the block of the last row read comes first.
        if (lastHit < cache.size() && cache[lastHit].first == first) {
            cache[lastHit].used = ++tick;
            return &cache[lastHit];
        }
        for (size_t k = 0; k < cache.size(); ++k) {
            if (cache[k].first == first) {
                cache[k].used = ++tick;
                lastHit = k;
                return &cache[k];
            }
        }
        // A forward run (scrolling on, reading every row) takes the next blocks too, under
        // one read lock: on its own, each block's statement would lock and check the file again.
        const bool run = lastHit < cache.size() && cache[lastHit].first + kBlockRows == first;
        const int total = int(rowids.size());
        std::vector<Block> fresh;
        {
            ReadLock lock(db, run);
            for (int next = first; next < total && int(fresh.size()) < (run ? kReadAhead : 1); next += kBlockRows) {
                if (next != first && Cached(next))
                    break;
                Block block;
                block.Reset(next, std::min(kBlockRows, total - next), cellColumns);
                if (!ReadRows(block, throwing && next == first)) {
                    if (next == first)
                        return nullptr;
                    break;
                }
                fresh.push_back(std::move(block));
            }
        }
        // The block asked for goes in last, so that it is the newest and nothing pushes it out.
        Block* kept = nullptr;
        for (auto b = fresh.rbegin(); b != fresh.rend(); ++b)
            kept = Keep(std::move(*b));
        return kept;
    }

    bool Cached(int first) const
    {
        return std::any_of(cache.begin(), cache.end(), [first](const Block& b) { return b.first == first; });
    }

    // Puts a block in the cache in place of the least recently used one.
    Block* Keep(Block&& block)
    {
        block.used = ++tick;
        if (cache.size() < kCachedBlocks) {
            cache.push_back(std::move(block));
            lastHit = cache.size() - 1;
            return &cache.back();
        }
        auto oldest = std::min_element(cache.begin(), cache.end(),
                                       [](const Block& a, const Block& b) { return a.used < b.used; });
        *oldest = std::move(block);
        lastHit = size_t(oldest - cache.begin());
        return &*oldest;
    }

    bool ReadRows(Block& block, bool throwing)
    {
        std::vector<std::pair<sqlite3_int64, int>> wanted(block.count);
        for (int k = 0; k < block.count; ++k)
            wanted[k] = {rowids[block.first + k], k};
        std::sort(wanted.begin(), wanted.end());
        const sqlite3_int64 low = wanted.front().first, high = wanted.back().first;
        int rc = SQLITE_DONE;
        const bool dense = high - low < sqlite3_int64(4) * block.count + 16;
        // Scattered rows are looked up one by one, under one read lock: on its own each
        // lookup would lock and check the file again. Held until the engine's text is taken.
        ReadLock lock(db, !dense);
        if (dense) {
            // Rows close together (the table's own order): one range scan.
            sqlite3_bind_int64(rangeStmt, 1, low);
            sqlite3_bind_int64(rangeStmt, 2, high);
            size_t k = 0;
            while ((rc = sqlite3_step(rangeStmt)) == SQLITE_ROW) {
                const sqlite3_int64 id = sqlite3_column_int64(rangeStmt, 0);
                while (k < wanted.size() && wanted[k].first < id)
                    ++k;
                if (k < wanted.size() && wanted[k].first == id)
                    block.Store(wanted[k].second, rangeStmt, 1);
            }
            sqlite3_reset(rangeStmt);
        } else {
            for (const auto& [id, slot] : wanted) {
                sqlite3_bind_int64(pointStmt, 1, id);
                rc = sqlite3_step(pointStmt);
                if (rc == SQLITE_ROW)
                    block.Store(slot, pointStmt, 1);
                sqlite3_reset(pointStmt);
                if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                    break;
                rc = SQLITE_DONE;
            }
        }
        if (rc != SQLITE_DONE) {
            if (throwing)
                Fail(QStringLiteral("The rows of the query could not be read from %1").arg(QDir::toNativeSeparators(path)));
            return false;
        }
        return true;
    }

    RowData ReadRow(sqlite3_int64 id)
    {
        RowData row;
        row.rowid = id;
        sqlite3_bind_int64(pointStmt, 1, id);
        const int rc = sqlite3_step(pointStmt);
        if (rc == SQLITE_ROW) {
            row.present = true;
            for (int c = 0; c < cellColumns; ++c) {
                const int t = sqlite3_column_type(pointStmt, c + 1);
                const char* bytes = t == SQLITE_BLOB ? static_cast<const char*>(sqlite3_column_blob(pointStmt, c + 1))
                                                     : reinterpret_cast<const char*>(sqlite3_column_text(pointStmt, c + 1));
                row.cells.emplace_back(bytes, sqlite3_column_bytes(pointStmt, c + 1));
                row.types.push_back(static_cast<uint8_t>(t));
            }
        }
        sqlite3_reset(pointStmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            Fail(QStringLiteral("The record could not be read from %1").arg(QDir::toNativeSeparators(path)));
        return row;
    }

    RowData CachedRow(int stored)
    {
        const Block* b = BlockOf(stored, true);
        RowData row;
        row.rowid = rowids[stored];
        const int slot = stored - b->first;
        row.present = b->present[slot];
        if (row.present) {
            for (int c = 0; c < cellColumns; ++c) {
                const size_t cell = size_t(slot) * b->columns + c;
                row.cells.emplace_back(b->data.data() + b->start[cell], qsizetype(b->size[cell]));
                row.types.push_back(b->type[cell]);
            }
        }
        return row;
    }

    // "rowid = ? and every field is what was read": the condition that makes a write
    // apply only to the row as this query knows it.
    QString SameRowCondition(const RowData& row) const
    {
        QString sql = QStringLiteral("rowid = ?");
        for (int c = 0; c < cellColumns; ++c) {
            const QString name = dialect::QuoteIdent(tableColumns[c]);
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

    void BindSameRow(sqlite3_stmt* stmt, int& index, const RowData& row) const
    {
        sqlite3_bind_int64(stmt, index++, row.rowid);
        for (int c = 0; c < cellColumns; ++c) {
            const QByteArray& v = row.cells[c];
            switch (row.types[c]) {
            case SQLITE_NULL: break;
            case SQLITE_INTEGER: sqlite3_bind_int64(stmt, index++, v.toLongLong()); break;
            case SQLITE_BLOB: sqlite3_bind_blob(stmt, index++, v.constData(), int(v.size()), SQLITE_TRANSIENT); break;
            default: sqlite3_bind_text(stmt, index++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            }
        }
    }

    // One write in its own transaction; the function returns the rows it changed.
    template <class F>
    void Write(const QString& what, F&& body)
    {
        ExecOrFail("BEGIN IMMEDIATE", what);
        try {
            body();
            ExecOrFail("COMMIT", what);
        } catch (...) {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    void Step(sqlite3_stmt* stmt, const QString& what)
    {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            Fail(what);
    }
};

namespace {

[[noreturn]] void ChangedByOther(const QString& what)
{
    throw EDatabaseError(QStringLiteral("%1: the record was changed or deleted by another program since it was read; "
                                        "nothing was written.").arg(what));
}

} // namespace

// ---------------------------------------------------------------- TQuery

TQuery::TQuery(QObject* parent) : QObject(parent) {}

TQuery::~TQuery() = default;

void TQuery::SetParam(const QString& name, const QString& value)
{
    const QString key = name.startsWith(u':') ? name.mid(1) : name;
    for (auto& [n, v] : params_) {
        if (n.compare(key, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    params_.emplace_back(key, value);
}

QString TQuery::Param(const QString& name) const
{
    const QString key = name.startsWith(u':') ? name.mid(1) : name;
    for (const auto& [n, v] : params_)
        if (n.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QStringList TQuery::ParamNames() const
{
    QStringList names;
    for (const auto& p : params_)
        names << p.first;
    return names;
}

void TQuery::SqlChanged()
{
    Close();
}

namespace {

bool WriteProtected(const QFileInfo& info)
{
    // The owner's write bit counts as well, so a protected file stays protected for root.
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

void BindParams(sqlite3_stmt* stmt, const dialect::Renderer& r,
                const std::vector<std::pair<QString, QString>>& params)
{
    const QStringList& names = r.ParamNames();
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString* value = nullptr;
        for (const auto& [n, v] : params)
            if (n.compare(names[k], Qt::CaseInsensitive) == 0)
                value = &v;
        if (!value)
            throw EDatabaseError(QStringLiteral("The statement's placeholder :%1 has no value.").arg(names[k]));
        const QByteArray bytes = value->toUtf8();
        sqlite3_bind_text(stmt, int(k + 1), bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
}

} // namespace

void TQuery::Open()
{
    if (Active())
        return;
    auto e = std::make_unique<Engine>();

    const QString folder = DatabaseName.isEmpty() ? QDir::currentPath() : DatabaseName;
    e->path = QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("data.db")));
    const QString shown = QDir::toNativeSeparators(e->path);
    const QFileInfo info(e->path);
    if (!info.exists())
        throw EDatabaseError(QStringLiteral("The database file %1 does not exist.").arg(shown));
    if (info.isDir())
        throw EDatabaseError(QStringLiteral("The database file %1 is a directory, not a database.").arg(shown));
    // SQLite takes a zero-byte file for an empty database and would report a missing table.
    if (info.size() == 0)
        throw EDatabaseError(QStringLiteral("The database file %1 is empty (0 bytes): it holds no table data.").arg(shown));
    e->readOnlyFile = WriteProtected(info) || WriteProtected(QFileInfo(info.absolutePath()));

    // Never SQLITE_OPEN_CREATE: a file that vanished since the check stays missing.
    const int flags = (e->readOnlyFile ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(e->path.toUtf8().constData(), &e->db, flags, nullptr) != SQLITE_OK)
        e->Fail(QStringLiteral("The database file %1 could not be opened").arg(shown));
    if (sqlite3_db_readonly(e->db, "main") == 1)
        e->readOnlyFile = true;
    sqlite3_extended_result_codes(e->db, 0);
    sqlite3_busy_timeout(e->db, kBusyTimeoutMs);
    sqlite3_db_config(e->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(e->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    e->ExecOrFail("PRAGMA synchronous=FULL", QStringLiteral("The database file %1 could not be set up").arg(shown));
    // Sorting a large register is SQLite's merge sort; helper threads cut it by a third.
    const QByteArray threads = "PRAGMA threads=" + QByteArray::number(kSortThreads);
    e->ExecOrFail(threads.constData(), QStringLiteral("The database file %1 could not be set up").arg(shown));
    if (dialect::RegisterLike(e->db) != SQLITE_OK)
        e->Fail(QStringLiteral("The database file %1 could not be set up").arg(shown));

    // The statement as written, translated.
    const std::vector<dialect::Token> tokens = dialect::Tokenize(SQL.Text());
    dialect::Renderer full;
    const QString sql = full.Render(tokens, 0, tokens.size());
    const QByteArray utf8 = sql.toUtf8();
    Statement stmt;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(e->db, utf8.constData(), int(utf8.size()), &stmt.stmt, &tail) != SQLITE_OK)
        e->Fail(QStringLiteral("The query could not be opened on %1").arg(shown));
    if (!stmt.stmt)
        throw EDatabaseError(QStringLiteral("The query has no statement to open."));
    {
        Statement more;
        if (tail && *tail && sqlite3_prepare_v2(e->db, tail, -1, &more.stmt, nullptr) == SQLITE_OK && more.stmt)
            throw EDatabaseError(QStringLiteral("The query holds more than one statement; only one select can be opened."));
    }
    if (sqlite3_column_count(stmt.stmt) == 0 || !sqlite3_stmt_readonly(stmt.stmt))
        throw EDatabaseError(QStringLiteral("The query's statement gives no rows; only a select can be opened."));
    BindParams(stmt.stmt, full, params_);

    const int columns = sqlite3_column_count(stmt.stmt);
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << QString::fromUtf8(sqlite3_column_name(stmt.stmt, c));

    // A plain select of fields of the one table: keep only the rows' identities.
    const dialect::TableSelect shape = dialect::AnalyseSelect(tokens, kTable);
    QString rowidSql;
    if (shape.ok) {
        Statement fieldList;
        e->Prepare(fieldList, QStringLiteral("SELECT name FROM pragma_table_info('data')"));
        while (sqlite3_step(fieldList.stmt) == SQLITE_ROW)
            e->tableColumns.push_back(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(fieldList.stmt, 0))));
        auto find = [&](const QString& name) {
            for (size_t k = 0; k < e->tableColumns.size(); ++k)
                if (dialect::SameIdent(e->tableColumns[k], name))
                    return int(k);
            return -1;
        };
        bool mapped = true;
        bool aliasesClash = shape.nestedSelect || shape.orderByNumber;
        for (const auto& item : shape.items) {
            if (item.star) {
                for (size_t k = 0; k < e->tableColumns.size(); ++k)
                    e->columnMap.push_back(int(k));
                continue;
            }
            const int k = find(item.column);
            if (k < 0)
                mapped = false;
            e->columnMap.push_back(k);
            if (!item.alias.isEmpty()) {
                const int other = find(item.alias);
                if (other >= 0 && other != k)
                    aliasesClash = true; // an alias hiding another field: keep SQLite's own resolution
            }
        }
        if (mapped && int(e->columnMap.size()) == columns) {
            dialect::Renderer r;
            int rowidColumn = 0;
            if (!aliasesClash) {
                // Only the rowids are needed, so titles named after the table are turned into fields.
                std::vector<dialect::Token> rest(tokens.begin() + shape.restBegin, tokens.end());
                for (size_t k = 0; k < rest.size(); ++k) {
                    dialect::Token& t = rest[k];
                    if (t.kind != dialect::Token::Ident && t.kind != dialect::Token::QuotedIdent)
                        continue;
                    size_t before = k, after = k + 1;
                    while (before > 0 && rest[before - 1].kind <= dialect::Token::Comment)
                        --before;
                    while (after < rest.size() && rest[after].kind <= dialect::Token::Comment)
                        ++after;
                    const bool qualified = before > 0 && rest[before - 1].raw == QLatin1String(".");
                    const bool call = after < rest.size() && rest[after].raw == QLatin1String("(");
                    const bool collation = before > 0 && rest[before - 1].kind == dialect::Token::Ident &&
                                           rest[before - 1].value.compare(QLatin1String("collate"), Qt::CaseInsensitive) == 0;
                    if (qualified || call || collation || find(t.value) >= 0)
                        continue;
                    for (size_t item = 0; item < shape.items.size(); ++item) {
                        if (!shape.items[item].alias.isEmpty() && dialect::SameIdent(shape.items[item].alias, t.value)) {
                            t.kind = dialect::Token::QuotedIdent;
                            t.raw = dialect::QuoteIdent(e->tableColumns[find(shape.items[item].column)]);
                            break;
                        }
                    }
                }
                rowidSql = QStringLiteral("SELECT rowid FROM data") + r.Render(rest, 0, rest.size());
            } else {
                // rowid last, so that column numbers in an order line keep their meaning
                rowidSql = QStringLiteral("SELECT ") + r.Render(tokens, shape.listBegin, shape.listEnd) +
                           QStringLiteral(", rowid FROM data") + r.Render(tokens, shape.restBegin, tokens.size());
                rowidColumn = columns;
            }
            Statement ids;
            if (sqlite3_prepare_v2(e->db, rowidSql.toUtf8().constData(), -1, &ids.stmt, nullptr) == SQLITE_OK) {
                BindParams(ids.stmt, r, params_);
                int rc;
                while ((rc = sqlite3_step(ids.stmt)) == SQLITE_ROW)
                    e->rowids.push_back(sqlite3_column_int64(ids.stmt, rowidColumn));
                if (rc != SQLITE_DONE)
                    e->Fail(QStringLiteral("The rows of the query could not be read from %1").arg(shown));
                e->byRowid = true;
            }
        }
        if (!e->byRowid) {
            e->rowids.clear();
            e->columnMap.clear();
        }
    }

    if (e->byRowid) {
        e->cellColumns = int(e->tableColumns.size());
        QString list;
        for (const QString& c : e->tableColumns)
            list += QStringLiteral(", ") + dialect::QuoteIdent(c);
        const QString select = QStringLiteral("SELECT rowid") + list + QStringLiteral(" FROM data WHERE ");
        Statement range, point;
        e->Prepare(range, select + QStringLiteral("rowid BETWEEN ?1 AND ?2 ORDER BY rowid"));
        e->Prepare(point, select + QStringLiteral("rowid = ?1"));
        std::swap(e->rangeStmt, range.stmt);
        std::swap(e->pointStmt, point.stmt);
        if (!RequestLive)
            e->notUpdatable = QStringLiteral("the query did not ask for an updatable result");
        else if (e->readOnlyFile)
            e->notUpdatable = QStringLiteral("the database file %1 can only be read").arg(shown);
        else
            e->updatable = true;
    } else {
        // Anything else is read at once, as the engine gives it.
        e->cellColumns = columns;
        for (int c = 0; c < columns; ++c)
            e->columnMap.push_back(c);
        int rc;
        while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
            if (e->rows.empty() || e->rows.back().count == kBlockRows) {
                Block b;
                b.Reset(e->rows.empty() ? 0 : e->rows.back().first + kBlockRows, kBlockRows, columns);
                b.count = 0;
                e->rows.push_back(std::move(b));
            }
            Block& b = e->rows.back();
            b.Store(b.count++, stmt.stmt, 0);
        }
        if (rc != SQLITE_DONE)
            e->Fail(QStringLiteral("The rows of the query could not be read from %1").arg(shown));
        e->notUpdatable = shape.ok ? QStringLiteral("the table %1 has no row identities").arg(kTable)
                                   : QStringLiteral("%1").arg(shape.reason);
    }
    sqlite3_reset(stmt.stmt);

    engine_ = std::move(e);
    fields_.clear();
    for (int c = 0; c < columns; ++c)
        fields_.push_back(std::unique_ptr<TField>(new TField(this, names[c], c)));
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    const int count = engine_->Count();
    current_ = count > 0 ? 0 : -1;
    bof_ = true;
    eof_ = count == 0;
    emit DataSetOpened();
    emit StateChanged(state_);
    if (count > 0) {
        emit CurrentRowChanged(current_);
        DoAfterScroll();
    }
}

void TQuery::Close()
{
    if (!Active())
        return;
    emit DataSetClosing();
    engine_.reset();
    fields_.clear();
    state_ = TDataSetState::dsInactive;
    current_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    emit DataSetClosed();
    emit StateChanged(state_);
}

bool TQuery::CanModify() const
{
    return engine_ && engine_->updatable;
}

bool TQuery::IsReadOnlyFile() const
{
    return engine_ && engine_->readOnlyFile;
}

int TQuery::RecordCount() const
{
    return engine_ ? engine_->Count() : 0;
}

TField* TQuery::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("The result has no field number %1.").arg(index));
    return fields_[index].get();
}

TField* TQuery::FindField(const QString& name) const
{
    for (const auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TQuery::FieldByName(const QString& name) const
{
    if (TField* f = FindField(name))
        return f;
    throw EDatabaseError(QStringLiteral("The result has no field named '%1'.").arg(name));
}

QString TQuery::Value(int row, int column) const
{
    if (!engine_ || row < 0 || row >= engine_->Count() || column < 0 || column >= FieldCount())
        return {};
    if (row == engine_->pendingPos || (row == current_ && state_ == TDataSetState::dsEdit))
        return engine_->buffer[column];
    const int stored = engine_->Stored(row);
    const Block* b = engine_->BlockOf(stored, false);
    if (!b)
        return {};
    return b->Text(stored - b->first, engine_->columnMap[column]);
}

QString TQuery::FieldValue(int column) const
{
    if (!engine_ || current_ < 0)
        return {};
    if (current_ == engine_->pendingPos || state_ == TDataSetState::dsEdit)
        return engine_->buffer[column];
    const int stored = engine_->Stored(current_);
    const Block* b = engine_->BlockOf(stored, true);
    return b->Text(stored - b->first, engine_->columnMap[column]);
}

bool TQuery::IsPendingRow(int row) const
{
    return engine_ && row >= 0 && row == engine_->pendingPos;
}

void TQuery::SetFieldValue(int column, const QString& value)
{
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("The field %1 can be changed only while the query is in edit or insert state.")
                                 .arg(fields_[column]->FieldName()));
    engine_->buffer[column] = value;
    engine_->changed[column] = true;
    modified_ = true;
    emit RowChanged(current_);
}

void TQuery::DoAfterScroll()
{
    if (AfterScroll)
        AfterScroll(this);
}

void TQuery::SetState(TDataSetState state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit StateChanged(state);
}

namespace {

void RequireOpen(const TQuery& q, const char* action)
{
    if (!q.Active())
        throw EDatabaseError(QStringLiteral("Cannot %1: the query is not open.").arg(QLatin1String(action)));
}

} // namespace

// ---- navigation

// Leaves edit or insert state before the current row moves: a changed row is posted,
// an unchanged one is left (a new unchanged row disappears). Returns the target row,
// shifted when the new row before it disappeared.
static int LeaveRow(TQuery* q, int target, const std::function<void()>& post,
                    const std::function<int()>& dropNew, const std::function<void()>& leaveEdit)
{
    if (q->State() == TDataSetState::dsEdit || q->State() == TDataSetState::dsInsert) {
        if (q->Modified()) {
            post();
        } else if (q->State() == TDataSetState::dsEdit) {
            leaveEdit();
        } else {
            const int removed = dropNew();
            if (target > removed)
                --target;
        }
    }
    return target;
}

void TQuery::MoveTo(int row)
{
    RequireOpen(*this, "move to another record");
    const int count = RecordCount();
    if (count == 0) {
        bof_ = eof_ = true;
        return;
    }
    row = std::clamp(row, 0, count - 1);
    if (row == current_)
        return;
    row = LeaveRow(
        this, row, [this] { Post(); },
        [this] {
            const int p = engine_->pendingPos;
            engine_->pendingPos = -1;
            engine_->buffer.clear();
            engine_->changed.clear();
            modified_ = false;
            emit RowRemoved(p);
            SetState(TDataSetState::dsBrowse);
            return p;
        },
        [this] {
            engine_->buffer.clear();
            engine_->changed.clear();
            SetState(TDataSetState::dsBrowse);
            emit RowChanged(current_);
        });
    current_ = std::clamp(row, 0, RecordCount() - 1);
    bof_ = eof_ = false;
    emit CurrentRowChanged(current_);
    DoAfterScroll();
}

void TQuery::MoveBy(int distance)
{
    RequireOpen(*this, "move to another record");
    const int count = RecordCount();
    if (count == 0) {
        bof_ = eof_ = true;
        return;
    }
    const long long target = static_cast<long long>(current_) + distance;
    MoveTo(static_cast<int>(std::clamp<long long>(target, 0, count - 1)));
    if (distance > 0)
        eof_ = target > count - 1;
    else if (distance < 0)
        bof_ = target < 0;
}

void TQuery::First()
{
    RequireOpen(*this, "move to the first record");
    MoveTo(0);
    bof_ = true;
    eof_ = RecordCount() == 0;
}

void TQuery::Last()
{
    RequireOpen(*this, "move to the last record");
    MoveTo(RecordCount() - 1);
    eof_ = true;
    bof_ = RecordCount() == 0;
}

void TQuery::Next()
{
    MoveBy(1);
}

void TQuery::Prior()
{
    MoveBy(-1);
}

// ---- changes

namespace {

void RequireUpdatable(const TQuery& q, const QString& reason, const char* action)
{
    if (!q.CanModify())
        throw EDatabaseError(QStringLiteral("Cannot %1: the result of the query cannot be changed (%2).")
                                 .arg(QLatin1String(action), reason));
}

} // namespace

void TQuery::CheckBrowseMode()
{
    RequireOpen(*this, "finish the record");
    if (state_ == TDataSetState::dsEdit) {
        if (modified_) {
            Post();
        } else {
            engine_->buffer.clear();
            engine_->changed.clear();
            SetState(TDataSetState::dsBrowse);
            emit RowChanged(current_);
        }
    } else if (state_ == TDataSetState::dsInsert) {
        if (modified_)
            Post();
        else
            Cancel();
    }
}

namespace {

// The new row that Append and Insert start: every result column empty.
void StartNew(std::vector<QString>& buffer, std::vector<bool>& changed, int fields)
{
    buffer.assign(fields, QString());
    changed.assign(fields, false);
}

} // namespace

void TQuery::Append()
{
    BeginNewRow("append a record", true);
}

void TQuery::Insert()
{
    BeginNewRow("insert a record", false);
}

void TQuery::BeginNewRow(const char* action, bool atEnd)
{
    RequireOpen(*this, action);
    RequireUpdatable(*this, engine_->notUpdatable, action);
    CheckBrowseMode();
    const int pos = atEnd ? RecordCount() : (current_ < 0 ? 0 : current_);
    StartNew(engine_->buffer, engine_->changed, FieldCount());
    engine_->pendingPos = pos;
    modified_ = false;
    current_ = pos;
    bof_ = eof_ = false;
    emit RowInserted(pos);
    SetState(TDataSetState::dsInsert);
    emit CurrentRowChanged(current_);
    DoAfterScroll();
}

void TQuery::Edit()
{
    RequireOpen(*this, "edit the record");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return;
    RequireUpdatable(*this, engine_->notUpdatable, "edit the record");
    if (RecordCount() == 0) {
        Append();
        return;
    }
    Engine& e = *engine_;
    const int stored = e.Stored(current_);
    // Edit what is in the file now; a row another program changed is shown anew.
    RowData fresh = e.ReadRow(e.rowids[stored]);
    if (!fresh.present)
        throw EDatabaseError(QStringLiteral("Cannot edit the record: it was deleted by another program since it was read."));
    const RowData shown = e.CachedRow(stored);
    if (shown.cells != fresh.cells || shown.types != fresh.types) {
        e.cache.clear();
        emit RowChanged(current_);
    }
    e.buffer.clear();
    for (int c = 0; c < FieldCount(); ++c)
        e.buffer.push_back(QString::fromUtf8(fresh.cells[e.columnMap[c]]));
    e.changed.assign(FieldCount(), false);
    e.snapshot = std::move(fresh);
    modified_ = false;
    SetState(TDataSetState::dsEdit);
}

void TQuery::Post()
{
    RequireOpen(*this, "post the record");
    Engine& e = *engine_;
    if (state_ == TDataSetState::dsEdit) {
        if (modified_) {
            // The changed fields, by table field; a later column naming the same field wins.
            std::vector<int> fieldsToSet;
            std::vector<QByteArray> values(e.cellColumns);
            for (int c = 0; c < FieldCount(); ++c) {
                if (!e.changed[c])
                    continue;
                const int k = e.columnMap[c];
                if (std::find(fieldsToSet.begin(), fieldsToSet.end(), k) == fieldsToSet.end())
                    fieldsToSet.push_back(k);
                values[k] = e.buffer[c].toUtf8();
            }
            QStringList sets;
            for (int k : fieldsToSet)
                sets << dialect::QuoteIdent(e.tableColumns[k]) + QStringLiteral(" = ?");
            const QString what = QStringLiteral("The record could not be saved");
            const QString sql = QStringLiteral("UPDATE data SET %1 WHERE %2").arg(sets.join(QStringLiteral(", ")),
                                                                               e.SameRowCondition(e.snapshot));
            e.Write(what, [&] {
                Statement s;
                e.Prepare(s, sql);
                int index = 1;
                for (int k : fieldsToSet)
                    sqlite3_bind_text(s.stmt, index++, values[k].constData(), int(values[k].size()), SQLITE_TRANSIENT);
                e.BindSameRow(s.stmt, index, e.snapshot);
                e.Step(s.stmt, what);
                if (sqlite3_changes(e.db) != 1)
                    ChangedByOther(what);
            });
            e.cache.clear();
        }
        e.buffer.clear();
        e.changed.clear();
        modified_ = false;
        emit RowChanged(current_);
        SetState(TDataSetState::dsBrowse);
        if (AfterPost)
            AfterPost(this);
    } else if (state_ == TDataSetState::dsInsert) {
        // Every field of the table gets a value: unset ones the empty text, never NULL.
        std::vector<QByteArray> values(e.cellColumns, QByteArray(""));
        for (int c = 0; c < FieldCount(); ++c)
            if (e.changed[c])
                values[e.columnMap[c]] = e.buffer[c].toUtf8();
        QStringList names, marks;
        for (const QString& c : e.tableColumns) {
            names << dialect::QuoteIdent(c);
            marks << QStringLiteral("?");
        }
        const QString what = QStringLiteral("The new record could not be saved");
        const QString sql = QStringLiteral("INSERT INTO data (%1) VALUES (%2)")
                                .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        sqlite3_int64 id = 0;
        e.Write(what, [&] {
            Statement s;
            e.Prepare(s, sql);
            for (int k = 0; k < e.cellColumns; ++k)
                sqlite3_bind_text(s.stmt, k + 1, values[k].constData(), int(values[k].size()), SQLITE_TRANSIENT);
            e.Step(s.stmt, what);
            id = sqlite3_last_insert_rowid(e.db);
        });
        // The new row stays where it was shown.
        const int pos = e.pendingPos;
        e.rowids.insert(size_t(pos), id);
        e.pendingPos = -1;
        e.cache.clear();
        e.buffer.clear();
        e.changed.clear();
        modified_ = false;
        emit RowChanged(pos);
        SetState(TDataSetState::dsBrowse);
        if (AfterPost)
            AfterPost(this);
    }
}

void TQuery::Cancel()
{
    if (!Active())
        return;
    Engine& e = *engine_;
    if (state_ == TDataSetState::dsEdit) {
        e.buffer.clear();
        e.changed.clear();
        modified_ = false;
        emit RowChanged(current_);
        SetState(TDataSetState::dsBrowse);
    } else if (state_ == TDataSetState::dsInsert) {
        const int p = e.pendingPos;
        e.pendingPos = -1;
        e.buffer.clear();
        e.changed.clear();
        modified_ = false;
        const int count = RecordCount();
        current_ = count == 0 ? -1 : std::min(p, count - 1);
        bof_ = eof_ = count == 0;
        emit RowRemoved(p);
        SetState(TDataSetState::dsBrowse);
        emit CurrentRowChanged(current_);
        DoAfterScroll();
    }
}

void TQuery::Delete()
{
    RequireOpen(*this, "delete the record");
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (RecordCount() == 0)
        throw EDatabaseError(QStringLiteral("Cannot delete the record: the result of the query is empty."));
    RequireUpdatable(*this, engine_->notUpdatable, "delete the record");
    Engine& e = *engine_;
    const int pos = current_;
    const RowData row = state_ == TDataSetState::dsEdit ? e.snapshot : e.CachedRow(e.Stored(pos));
    const QString what = QStringLiteral("The record could not be deleted");
    if (!row.present)
        ChangedByOther(what);
    const QString sql = QStringLiteral("DELETE FROM data WHERE %1").arg(e.SameRowCondition(row));
    e.Write(what, [&] {
        Statement s;
        e.Prepare(s, sql);
        int index = 1;
        e.BindSameRow(s.stmt, index, row);
        e.Step(s.stmt, what);
        if (sqlite3_changes(e.db) != 1)
            ChangedByOther(what);
    });
    e.rowids.erase(size_t(e.Stored(pos)));
    e.cache.clear();
    e.buffer.clear();
    e.changed.clear();
    modified_ = false;
    const int count = RecordCount();
    current_ = count == 0 ? -1 : std::min(pos, count - 1);
    bof_ = eof_ = count == 0;
    emit RowRemoved(pos);
    SetState(TDataSetState::dsBrowse);
    emit CurrentRowChanged(current_);
    DoAfterScroll();
}
