#pragma once
// What the benchmark's measurements share: timing, memory, results, and the raw SQLite
// side that every operation is compared with.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F>
double TimeMs(F&& body)
{
    const auto start = Clock::now();
    body();
    return MsSince(start);
}

double Median(std::vector<double> values);

// Resident memory of this process, in MB: now and the peak since the last ResetPeak().
struct Memory {
    double rss = 0;
    double peak = 0;
};
Memory ReadMemory();
// Gives freed memory back and restarts the peak at the present size.
void ResetPeak();

inline constexpr double None = std::nan("");

// One row of the table; a child process prints it on one line for the parent.
struct Result {
    QString op;
    int n = 0;
    QString unit; // "ms", "MB", "pages/s"
    double ours = None;
    double raw = None;
    double qt = None;
    QString bound;   // in words; empty: none
    QString verdict; // "holds", "MISSED" or empty
    double alone = None; // ours without painting the grid (operations 1-3) or without a grid (5)
    double floor = None; // raw plus one repaint of the grid's first screen: what a grid command can reach
};
void Emit(const Result& result);
QString Verdict(bool holds);

// The raw side: one connection to the same file, statements prepared, bound, stepped
// and read through the C API.
class RawDb {
public:
    explicit RawDb(const QString& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* Handle() const { return db_; }
    void Exec(const char* sql);
    // The rowids a statement gives; pattern, when given, is bound to ?1.
    std::vector<int64_t> Rowids(const QByteArray& sql, const QByteArray* pattern = nullptr);
    // Reads every field of the first count rows of ids, one row by its rowid at a time,
    // as a grid's first screen needs them; returns the bytes read.
    size_t ReadRows(const std::vector<int64_t>& ids, int count);
    // Steps a select to its end reading every column as text; returns the bytes read.
    size_t ReadAll(const QByteArray& sql);

private:
    sqlite3_stmt* Prepare(const QByteArray& sql);
    sqlite3* db_ = nullptr;
};

// The eleven fields, in table order.
inline constexpr const char* FieldList =
    "prijmeni, jmeno, mobilni_telefoni_cislo, operator, druhe_tel_cislo, Fax, skupina, email1, email2, url, poznamka";

} // namespace bench
