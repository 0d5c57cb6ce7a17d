#pragma once
// The row store of an open result: the rows' identities (rowids) in chunks, the rows' values
// in blocks, the cache of recently read blocks with read-ahead for forward runs; or, for a
// result that is not a plain select of the table, every row read at once into blocks.
// It reads through the connection and knows nothing of data set states or edits.

#include "platform/data/Connection.h"
#include "platform/data/Listing.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace dataengine {

// What a read of a stored row found.
enum class RowState : uint8_t { Present, Gone, Unreadable };

// A run of rows read together: their cells' text in one buffer, converted once as the
// rows are read.
struct Block {
    int first = 0; // position of the first row among the stored rows
    int count = 0;
    int columns = 0;
    std::vector<uint8_t> present; // the row was found in the table
    std::vector<uint8_t> type;    // per cell: the SQLite type
    // The bytes of the cells whose text does not give them back (blobs, text that is not
    // plain UTF-8); size 0: none kept, the text's UTF-8 is the cell.
    std::vector<uint64_t> start; // per cell: where its bytes begin in data (a block may pass 4 GB)
    std::vector<uint32_t> size;  // per cell: its bytes
    std::string data;
    // Every cell's text, each followed by a zero; cells are handed out as shared slices of it.
    QString text;
    qsizetype textUsed = 0;
    std::vector<qsizetype> textStart; // per cell: where its text begins
    std::vector<uint32_t> textSize;   // per cell: its UTF-16 units
    QString failure; // why the rows could not be read; empty when they were
    uint64_t used = 0;

    // Keeps the memory of what the block held: a reused block allocates nothing.
    void Reset(int firstRow, int rows, int cols);
    // Leaves the slot empty, holding no rows; its memory stays for the next block read.
    void Vacate() { first = -1, used = 0; }
    // Copies the current row of stmt, from its column firstColumn on, into the slot; every
    // cell of a stored row is written, so nothing of an earlier use of the block is left.
    void Store(int slot, sqlite3_stmt* stmt, int firstColumn);
    // A cell's text, at most its first maxLength UTF-16 units (-1: whole); it shares the
    // block's buffer, so reading it allocates nothing.
    QString Text(int slot, int column, int maxLength = -1) const
    {
        QString into;
        TextInto(slot, column, into, maxLength);
        return into;
    }
    void TextInto(int slot, int column, QString& into, int maxLength = -1) const
    {
        const size_t cell = size_t(slot) * columns + column;
        qsizetype units = textSize[cell];
        if (maxLength >= 0 && units > maxLength)
            units = CutAt(cell, maxLength);
        if (units == 0) {
            into.clear();
            return;
        }
        // The slice holds a reference to the buffer, so it outlives the block; a change to it
        // detaches as any shared string does.
        QString::DataPointer& slice = into.data_ptr();
        slice = text.data_ptr();
        slice.ptr += textStart[cell];
        slice.size = units;
    }

private:
    qsizetype CutAt(size_t cell, int maxLength) const;
};

// The rowids of a result in chunks, so that a delete or insert in the middle of a million
// rows moves a few kilobytes, not the whole list.
class RowIds {
public:
    size_t size() const { return size_; }
    void clear();
    void push_back(sqlite3_int64 id);
    sqlite3_int64 operator[](size_t pos) const;
    void insert(size_t pos, sqlite3_int64 id);
    void erase(size_t pos);

private:
    static constexpr size_t kChunk = 4096;
    std::pair<size_t, size_t> Locate(size_t pos) const;
    void Reindex();
    std::vector<std::vector<sqlite3_int64>> chunks_;
    std::vector<size_t> starts_; // position of each chunk's first row
    size_t size_ = 0;
};

using WantedRows = std::vector<std::pair<sqlite3_int64, int>>; // rowid, row among the blocks read

class RowStore {
public:
    explicit RowStore(const Connection& connection);
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;
    ~RowStore();

    // --- filling, once after the result's statement is prepared
    // Reads the rowids that sql lists (in its column rowidColumn); false when the engine
    // refuses sql, and then the store stays empty.
    bool ReadRowids(const QString& sql, const QStringList& paramNames, const Params& params, int rowidColumn);
    // Lists the first `rows` rowids of a boundable plan now and the rest behind them
    // (Listing.h); arrived is called on the listing's thread once the rest is in. False
    // when the engine refuses the bounded select, and then the store stays empty.
    bool ListRowids(const dialect::RowidSelect& plan, const Params& params, int rows, std::function<void()> arrived);
    // Prepares the reads of the values of the rowids' rows, every field of the table.
    void PrepareValueReads(const TableInfo& table);
    // Reads every row of stmt at once (a result without row identities).
    void ReadAll(sqlite3_stmt* stmt, int columns);

    bool ByRowid() const { return byRowid_; }
    // Stored rows; a list still coming in is waited for, and throws when it could not be read.
    int Count();
    int ListedCount() const // stored rows listed so far
    {
        if (byRowid_)
            return int(rowids_.size());
        return rows_.empty() ? 0 : rows_.back().first + rows_.back().count;
    }
    bool Complete() const { return !listing_; } // every row is listed
    // Takes the rest of the list once it has arrived, without waiting. A list that could not
    // be read is thrown when throwing, else left for the next call that needs it.
    void TakeArrived(bool throwing);
    sqlite3_int64 RowId(int stored) const { return rowids_[size_t(stored)]; }

    // --- reading
    // A read that fails is kept with its reason and not tried again (so that painting many
    // cells costs one failure), until TryAgain or until the values are read anew (Forget).
    // What the read of a stored row found.
    RowState State(int stored);
    // One cell of a stored row into text (empty when the row is not there), at most
    // maxLength UTF-16 units of it (-1: whole). Asked for every cell a view shows: the block
    // of the last read is tried first, in line, and the text is written where the caller
    // keeps it, since handing a string up through the callers costs more than reading it.
    RowState ReadCell(int stored, int cell, QString& text, int maxLength = -1)
    {
        const Block& b = BlockOf(stored);
        const int slot = stored - b.first;
        if (!b.failure.isEmpty() || !b.present[slot]) {
            text.clear();
            return b.failure.isEmpty() ? RowState::Gone : RowState::Unreadable;
        }
        b.TextInto(slot, cell, text, maxLength);
        return RowState::Present;
    }
    // Why the rows of a stored row's block could not be read; empty when they were.
    QString Failure(int stored) { return BlockOf(stored).failure; }
    // Drops a failed read of the stored row, so that the next read tries the file again.
    void TryAgain(int stored);
    // The row as it is in the file now, by rowid.
    RowData ReadRow(sqlite3_int64 id);
    // The row as this store read it, a failed read tried again; throws when it cannot be read.
    RowData CachedRow(int stored);

    // --- after a write
    void Insert(int stored, sqlite3_int64 id)
    {
        rowids_.insert(size_t(stored), id);
        ++generation_;
    }
    void Erase(int stored)
    {
        rowids_.erase(size_t(stored));
        ++generation_;
    }
    // Values must be read anew; the slots keep their memory for the blocks read next.
    void Forget()
    {
        for (Block& b : cache_)
            b.Vacate();
        ++generation_;
    }

    static constexpr int kBlockRows = 32;

private:
    // The block holding a stored row, read if need be.
    const Block& BlockOf(int stored)
    {
        if (byRowid_ && lastHit_ < cache_.size()) {
            Block& last = cache_[lastHit_];
            const int slot = stored - last.first;
            if (last.first >= 0 && slot >= 0 && slot < kBlockRows) {
                last.used = ++tick_;
                return last;
            }
        }
        return FindOrRead(stored);
    }
    const Block& FindOrRead(int stored);
    Block* FindCached(int first);
    Block* ReadAhead(int first);
    bool Cached(int first) const;
    Block& FreeSlot();
    void ReadRows(const std::vector<Block*>& blocks);
    WantedRows Wanted(int first, size_t blocks) const;
    size_t TakeReadAhead(int first);
    void StartReadAhead(int first);
    void TakeList();

    const Connection& connection_;
    bool byRowid_ = false;     // rows are rowids of the table; values are read on demand
    int cellColumns_ = 0;      // cells per stored row
    RowIds rowids_;            // byRowid
    std::unique_ptr<RowListing> listing_; // the rest of rowids_ while it is being listed
    std::vector<Block> rows_;  // !byRowid: every row, in blocks
    std::vector<Block> cache_; // byRowid: recently read blocks
    uint64_t tick_ = 0;
    size_t lastHit_ = 0;       // cache slot of the last block looked up
    sqlite3_stmt* rangeStmt_ = nullptr;
    sqlite3_stmt* pointStmt_ = nullptr;
    QString rangeSql_, pointSql_;
    // The rows ahead of a forward run, read on a thread of their own; what it read is taken
    // only for the same rows: a change of them (a write, the list arriving) counts up.
    class Background;
    std::unique_ptr<Background> background_;
    uint64_t generation_ = 0;
};

} // namespace dataengine
