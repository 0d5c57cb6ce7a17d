#pragma once
// Listing the rowids of an ordered result in two parts, so that its first rows are there
// long before the whole list is sorted. The first rows come at once from bounded selects
// (the statement with a limit, which SQLite sorts in a heap of that size), over parts of a
// large table side by side on helper connections; the whole list follows on a thread of its
// own. The reader's read transaction begins before the first rows are read and ends after
// the whole list: with a rollback journal (SQLite's default) no write is committed while it
// lasts, so the two parts see the same rows.

#include "platform/data/Connection.h"
#include "platform/data/Dialect.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace dataengine {

class RowListing {
public:
    RowListing() = default;
    RowListing(const RowListing&) = delete;
    RowListing& operator=(const RowListing&) = delete;
    // Stops a whole list still being read, and waits for its thread.
    ~RowListing();

    // Lists the first `rows` rowids of the plan (a boundable one) on the file in folder now;
    // when there are that many, starts the whole list, and calls arrived on its thread once
    // the list is in or has failed. parts: how many parts of the table are looked through
    // side by side for the first rows; 0: as many as the table's size asks for, within the
    // machine's cores. False when the engine refuses the bounded select; throws
    // EDatabaseError when the file cannot be read.
    bool Start(const QString& folder, const dialect::RowidSelect& plan, const Params& params, int rows,
               std::function<void()> arrived, int parts = 0);

    const std::vector<sqlite3_int64>& First() const { return first_; }
    bool Whole() const { return whole_; } // First() holds every row: no list follows
    // The whole list is in, or has failed: Take() does not wait.
    bool Arrived() const { return arrived_.load(std::memory_order_acquire); }
    bool Failed() const { return Arrived() && failure_; }
    // Waits for the whole list, which begins with First(); once. Throws EDatabaseError,
    // each time it is called, when the list could not be read.
    std::vector<sqlite3_int64> Take();

private:
    void ListFirst(const QString& folder, const dialect::RowidSelect& plan, const Params& params, int rows,
                   int parts);
    void ReadWhole();

    Connection connection_; // the reader's; its read transaction spans both parts
    std::unique_ptr<ReadLock> lock_;
    Statement wholeSelect_;
    int rowidColumn_ = 0;
    std::vector<sqlite3_int64> first_;
    bool whole_ = false;
    std::vector<sqlite3_int64> all_;   // the reader's, until it has arrived
    std::exception_ptr failure_;       // likewise
    std::function<void()> arrivedCall_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> arrived_{false};
};

} // namespace dataengine
