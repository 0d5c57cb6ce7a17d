// Listing an ordered result's rowids: the first rows at once, the whole list on a thread.

#include "platform/data/Listing.h"

#include <QThread>
#include <algorithm>
#include <unordered_set>

namespace dataengine {

namespace {

// Rows of the table (by rowid) that one helper connection looks through for the first rows,
// and the most helpers: the machine's other work keeps a core.
constexpr uint64_t kRowsPerPart = 100000;
const int kMostParts = std::clamp(QThread::idealThreadCount() - 1, 1, 8);

constexpr int kProgressSteps = 1000; // engine steps between looks at the stop flag

[[noreturn]] void FailRows(const Connection& connection)
{
    connection.Fail(connection.RowsNotRead());
}

// The rowids that a prepared and bound statement lists, in its column `column`.
std::vector<sqlite3_int64> Rowids(const Connection& connection, sqlite3_stmt* stmt, int column)
{
    std::vector<sqlite3_int64> ids;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(stmt, column));
    if (rc != SQLITE_DONE)
        FailRows(connection);
    return ids;
}

std::vector<sqlite3_int64> BoundedRowids(const Connection& connection, const QString& sql,
                                         const dialect::RowidSelect& plan, const Params& params)
{
    Statement s;
    connection.Prepare(s, sql);
    BindParams(s.stmt, plan.paramNames, params);
    return Rowids(connection, s.stmt, plan.rowidColumn);
}

QString IdList(const std::vector<sqlite3_int64>& ids)
{
    QStringList texts;
    texts.reserve(qsizetype(ids.size()));
    for (const sqlite3_int64 id : ids)
        texts << QString::number(id);
    return texts.join(u',');
}

// The whole list as the first rows showed it. Rows that tie in the order may come in
// another order from a full sort than from a bounded one; the first rows keep their places.
std::vector<sqlite3_int64> FirstRowsFirst(std::vector<sqlite3_int64> all, const std::vector<sqlite3_int64>& first)
{
    if (all.size() >= first.size() && std::equal(first.begin(), first.end(), all.begin()))
        return all;
    const std::unordered_set<sqlite3_int64> shown(first.begin(), first.end());
    std::vector<sqlite3_int64> out = first;
    out.reserve(all.size());
    for (const sqlite3_int64 id : all)
        if (!shown.count(id))
            out.push_back(id);
    return out;
}

} // namespace

RowListing::~RowListing()
{
    if (!reader_.joinable())
        return;
    stop_.store(true);
    sqlite3_interrupt(connection_.Handle());
    reader_.join();
}

bool RowListing::Start(const QString& folder, const dialect::RowidSelect& plan, const Params& params, int rows,
                       std::function<void()> arrived, int parts)
{
    connection_.Open(folder);
    // From the first read on, no write can come until the whole list is read.
    lock_ = std::make_unique<ReadLock>(connection_.Handle(), true);
    {
        Statement check;
        if (!connection_.TryPrepare(check, plan.Bounded({}, rows)))
            return false;
    }
    ListFirst(folder, plan, params, rows, parts);
    if (first_.size() < size_t(rows)) {
        whole_ = true;
        lock_.reset();
        return true;
    }
    connection_.Prepare(wholeSelect_, plan.sql);
    BindParams(wholeSelect_.stmt, plan.paramNames, params);
    rowidColumn_ = plan.rowidColumn;
    sqlite3_progress_handler(
        connection_.Handle(), kProgressSteps,
        [](void* stop) { return int(static_cast<std::atomic<bool>*>(stop)->load()); }, &stop_);
    arrivedCall_ = std::move(arrived);
    reader_ = std::thread([this] { ReadWhole(); });
    return true;
}

// The first rows: of a small table by one bounded select; of a large one, the first rows of
// each part side by side, and the first of those.
void RowListing::ListFirst(const QString& folder, const dialect::RowidSelect& plan, const Params& params, int rows,
                           int parts)
{
    Statement span;
    // Two subqueries: SQLite finds a lone min or max at an end of the table, both together by a scan.
    connection_.Prepare(span, QStringLiteral("SELECT (SELECT min(%1) FROM %2), (SELECT max(%1) FROM %2)").arg(plan.rowid, kTable));
    if (sqlite3_step(span.stmt) != SQLITE_ROW)
        FailRows(connection_);
    const sqlite3_int64 low = sqlite3_column_int64(span.stmt, 0);
    const sqlite3_int64 high = sqlite3_column_int64(span.stmt, 1);
    // Unsigned, so that any two rowids have a width.
    const uint64_t width = uint64_t(high) - uint64_t(low);
    if (parts <= 0)
        parts = int(std::clamp<uint64_t>(width / kRowsPerPart, 1, uint64_t(kMostParts)));
    if (parts == 1 || width < uint64_t(parts)) {
        first_ = BoundedRowids(connection_, plan.Bounded({}, rows), plan, params);
        return;
    }
    std::vector<std::vector<sqlite3_int64>> found(static_cast<size_t>(parts));
    std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
    {
        std::vector<std::jthread> helpers; // joined as they go
        const uint64_t step = width / uint64_t(parts);
        for (int p = 0; p < parts; ++p) {
            const auto from = sqlite3_int64(uint64_t(low) + step * uint64_t(p));
            const auto to = p + 1 == parts ? high : sqlite3_int64(uint64_t(low) + step * uint64_t(p + 1) - 1);
            const QString sql =
                plan.Bounded(QStringLiteral("%1 BETWEEN %2 AND %3").arg(plan.rowid).arg(from).arg(to), rows);
            helpers.emplace_back([&, p, sql] {
                try {
                    Connection helper;
                    helper.Open(folder);
                    found[size_t(p)] = BoundedRowids(helper, sql, plan, params);
                } catch (...) {
                    failed[size_t(p)] = std::current_exception();
                }
            });
        }
    }
    std::vector<sqlite3_int64> candidates;
    for (size_t p = 0; p < size_t(parts); ++p) {
        if (failed[p])
            std::rethrow_exception(failed[p]);
        candidates.insert(candidates.end(), found[p].begin(), found[p].end());
    }
    // The first rows of the table are among the first rows of its parts.
    if (!candidates.empty()) {
        const QString among = QStringLiteral("%1 IN (%2)").arg(plan.rowid, IdList(candidates));
        first_ = BoundedRowids(connection_, plan.Bounded(among, rows), plan, params);
    }
}

void RowListing::ReadWhole()
{
    try {
        all_ = Rowids(connection_, wholeSelect_.stmt, rowidColumn_);
    } catch (...) {
        failure_ = std::current_exception();
    }
    sqlite3_reset(wholeSelect_.stmt);
    lock_.reset(); // the file may be written again
    arrived_.store(true, std::memory_order_release);
    if (!stop_.load())
        arrivedCall_();
}

std::vector<sqlite3_int64> RowListing::Take()
{
    if (reader_.joinable())
        reader_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    return FirstRowsFirst(std::move(all_), first_);
}

} // namespace dataengine
