/*
 * Takes medians, reads and resets the process's memory figures through /proc, prints results as
 * tab-separated lines, and runs SQL straight through SQLite's C API. RawDb holds one connection;
 * its reading methods each prepare a statement, step it, finalize it and return the rowids or the
 * number of bytes read. To measure a peak, ResetPeak comes before the work and ReadMemory after
 * it.
 */
#include "bench/Measure.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace bench {

// Sorts its own copy, so the caller's order stays. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5; no values
// give None, which Emit prints as "-".
double Median(std::vector<double> values)
{
    if (values.empty())
        return None;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

Memory ReadMemory()
{
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Both labels have six characters: "VmRSS:  2048 kB" leaves "2048 kB", whose first word
        // gives 2.0 MB.
        const auto kb = [&line] { return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0; };
        if (line.startsWith("VmRSS:"))
            memory.rss = kb();
        else if (line.startsWith("VmHWM:"))
            memory.peak = kb();
    }
    return memory;
}

void ResetPeak()
{
    // Freed heap pages go back first; otherwise they would still count in the size at which the
    // peak restarts.
    malloc_trim(0);
    // "5" restarts the kernel's peak resident size (VmHWM) at the present one.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void Emit(const Result& r)
{
    const auto number = [](double v) { return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', 4); };
    const QString line = QStringList{QStringLiteral("RESULT"), r.op, QString::number(r.n), r.unit, number(r.ours),
                                     number(r.raw), number(r.qt), r.bound, r.verdict, number(r.alone), number(r.floor)}
                             .join(u'\t');
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Output to a pipe is buffered, so the flush hands each line over at once.
    std::fflush(stdout);
}

QString Verdict(bool holds)
{
    // A comparison with None is false, so a bound tested on a missing time comes out as MISSED.
    return holds ? QStringLiteral("holds") : QStringLiteral("MISSED");
}

RawDb::RawDb(const QString& path)
{
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error("raw open: " + std::string(sqlite3_errmsg(db_)));
    // Waits up to three seconds for a lock another connection holds, instead of failing at once.
    sqlite3_busy_timeout(db_, 3000);
    Exec("PRAGMA synchronous=FULL");
}

RawDb::~RawDb()
{
    sqlite3_close_v2(db_);
}

void RawDb::Exec(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("raw ") + sql + ": " + sqlite3_errmsg(db_));
}

sqlite3_stmt* RawDb::Prepare(const QByteArray& sql)
{
    // The caller owns the statement and finalizes it.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error("raw prepare: " + std::string(sqlite3_errmsg(db_)) + " in " + sql.toStdString());
    return stmt;
}

std::vector<int64_t> RawDb::Rowids(const QByteArray& sql, const QByteArray* pattern)
{
    sqlite3_stmt* stmt = Prepare(sql);
    if (pattern)
        sqlite3_bind_text(stmt, 1, pattern->constData(), int(pattern->size()), SQLITE_TRANSIENT);
    std::vector<int64_t> ids;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    // An error ends the loop as well; only SQLITE_DONE means the list is complete.
    if (rc != SQLITE_DONE)
        throw std::runtime_error("raw step: " + std::string(sqlite3_errmsg(db_)));
    return ids;
}

size_t RawDb::ReadRows(const std::vector<int64_t>& ids, int count)
{
    sqlite3_stmt* stmt = Prepare(QByteArray("SELECT rowid, ") + FieldList + " FROM data WHERE rowid = ?1");
    size_t bytes = 0;
    const int rows = std::min<int>(count, int(ids.size()));
    for (int k = 0; k < rows; ++k) {
        sqlite3_bind_int64(stmt, 1, ids[k]);
        // A rowid that is not in the table gives no row and adds nothing to bytes.
        if (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 1; c <= 11; ++c) {
                // sqlite3_column_text converts the value to text first, so that
                // sqlite3_column_bytes counts the length of that text.
                sqlite3_column_text(stmt, c);
                bytes += size_t(sqlite3_column_bytes(stmt, c));
            }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return bytes;
}

size_t RawDb::ReadAll(const QByteArray& sql)
{
    sqlite3_stmt* stmt = Prepare(sql);
    const int columns = sqlite3_column_count(stmt);
    size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c) {
            sqlite3_column_text(stmt, c);
            bytes += size_t(sqlite3_column_bytes(stmt, c));
        }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("raw step: " + std::string(sqlite3_errmsg(db_)));
    return bytes;
}

} // namespace bench
