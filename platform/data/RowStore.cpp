// The row store: rowids, blocks of values, the block cache and read-ahead.

#include "platform/data/RowStore.h"

#include "platform/data/Dialect.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace dataengine {

namespace {

constexpr int kBlockRows = RowStore::kBlockRows;
constexpr size_t kCachedBlocks = 64;
constexpr int kReadAhead = 8; // blocks read together in a forward run

// Writes the UTF-16 of n bytes of plain, valid UTF-8 to out (room for n units) and returns
// the units written, without the string that QString::fromUtf8 allocates for each cell; such
// text gives its bytes back exactly from its UTF-16. Anything else gives -1 and is left to Qt.
qsizetype DecodeUtf8(const char* bytes, qsizetype n, char16_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    if (n >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF)
        return -1; // Qt drops a leading byte order mark
    const auto tail = [&](qsizetype k) { return k < n && (in[k] & 0xC0) == 0x80; };
    char16_t* o = out;
    for (qsizetype k = 0; k < n;) {
        if (k + 8 <= n) {
            // Eight bytes widened at once (out has room: it is never ahead of in); the plain
            // letters before the first other byte are kept, and that byte is decoded below.
            uint64_t eight;
            std::memcpy(&eight, in + k, 8);
            for (int b = 0; b < 8; ++b)
                o[b] = in[k + b];
            const uint64_t high = eight & 0x8080808080808080ull;
            const int plain = high == 0 ? 8
                              : std::endian::native == std::endian::little ? std::countr_zero(high) / 8
                                                                           : std::countl_zero(high) / 8;
            o += plain;
            k += plain;
            if (plain == 8)
                continue;
        }
        const unsigned c = in[k];
        if (c < 0x80) {
            *o++ = char16_t(c);
            ++k;
        } else if (c >= 0xC2 && c < 0xE0 && tail(k + 1)) {
            *o++ = char16_t(((c & 0x1F) << 6) | (in[k + 1] & 0x3F));
            k += 2;
        } else if (c >= 0xE0 && c < 0xF0 && tail(k + 1) && tail(k + 2)) {
            const unsigned u = ((c & 0x0F) << 12) | ((in[k + 1] & 0x3F) << 6) | (in[k + 2] & 0x3F);
            // Overlong forms, surrogates and the rare forms from U+FDD0 on go to Qt.
            if (u < 0x800 || (u >= 0xD800 && u < 0xE000) || u >= 0xFDD0)
                return -1;
            *o++ = char16_t(u);
            k += 3;
        } else if (c >= 0xF0 && c < 0xF5 && tail(k + 1) && tail(k + 2) && tail(k + 3)) {
            const unsigned u = ((c & 0x07) << 18) | ((in[k + 1] & 0x3F) << 12) | ((in[k + 2] & 0x3F) << 6) |
                               (in[k + 3] & 0x3F);
            if (u < 0x10000 || u > 0x10FFFF || (u & 0xFFFE) == 0xFFFE)
                return -1;
            *o++ = char16_t(0xD800 + ((u - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
            k += 4;
        } else {
            return -1;
        }
    }
    return o - out;
}

} // namespace

// ---------------------------------------------------------------- Block

void Block::Reset(int firstRow, int rows, int cols)
{
    first = firstRow;
    count = rows;
    columns = cols;
    failure.clear();
    present.assign(rows, 0);
    const size_t cells = size_t(rows) * cols;
    start.resize(cells);
    size.resize(cells);
    type.resize(cells);
    textStart.resize(cells);
    textSize.resize(cells);
    data.clear();
    text.resize(0); // slices handed out keep the old buffer: writing to a shared one detaches
    textUsed = 0;
}

void Block::Store(int slot, sqlite3_stmt* stmt, int firstColumn)
{
    present[slot] = 1;
    // The row's places, taken once: a store through a byte pointer could be any member, so
    // the vectors would otherwise be looked up again after every cell.
    const size_t row = size_t(slot) * columns;
    uint8_t* const types = type.data() + row;
    uint32_t* const sizes = size.data() + row;
    qsizetype* const starts = textStart.data() + row;
    uint32_t* const units = textSize.data() + row;
    qsizetype used = textUsed;
    char16_t* buffer = reinterpret_cast<char16_t*>(text.data());
    for (int c = 0; c < columns; ++c) {
        // One column lookup per cell: each sqlite3_column_* call locks and checks again.
        // The value is used on this thread only, before the next step.
        sqlite3_value* v = sqlite3_column_value(stmt, firstColumn + c);
        const int t = sqlite3_value_type(v);
        // The length first, of the value's UTF-8 or blob: many fields are empty, and their
        // text is neither fetched nor converted.
        const int n = sqlite3_value_bytes(v);
        types[c] = static_cast<uint8_t>(t);
        sizes[c] = 0;
        starts[c] = used;
        units[c] = 0;
        if (n == 0)
            continue;
        const char* bytes = t == SQLITE_BLOB ? static_cast<const char*>(sqlite3_value_blob(v))
                                             : reinterpret_cast<const char*>(sqlite3_value_text(v));
        // A UTF-8 byte gives at most one UTF-16 unit; the zero keeps each slice terminated.
        // The buffer grows by doubling and is filled to used.
        if (used + n + 1 > text.size()) {
            text.resize(std::max({2 * text.size(), used + n + 1, qsizetype(4096)}));
            buffer = reinterpret_cast<char16_t*>(text.data());
        }
        char16_t* out = buffer + used;
        qsizetype written = t == SQLITE_BLOB ? -1 : DecodeUtf8(bytes, n, out);
        if (written < 0) {
            // Bytes that the text would not give back are kept as read.
            start[row + size_t(c)] = data.size();
            sizes[c] = static_cast<uint32_t>(n);
            data.append(bytes, n);
            const QString decoded = QString::fromUtf8(bytes, n);
            std::copy_n(decoded.utf16(), decoded.size(), out);
            written = decoded.size();
        }
        out[written] = 0;
        units[c] = static_cast<uint32_t>(written);
        used += written + 1;
    }
    textUsed = used;
}

qsizetype Block::CutAt(size_t cell, int maxLength) const
{
    qsizetype units = maxLength;
    if (units > 0 && QChar::isHighSurrogate(text[textStart[cell] + units - 1].unicode()))
        --units; // the cut backs off to a character
    return units;
}

// ---------------------------------------------------------------- RowIds

void RowIds::clear()
{
    chunks_.clear();
    starts_.clear();
    size_ = 0;
}

void RowIds::push_back(sqlite3_int64 id)
{
    if (chunks_.empty() || chunks_.back().size() >= kChunk) {
        starts_.push_back(size_);
        chunks_.emplace_back();
        chunks_.back().reserve(kChunk);
    }
    chunks_.back().push_back(id);
    ++size_;
}

sqlite3_int64 RowIds::operator[](size_t pos) const
{
    const auto [c, i] = Locate(pos);
    return chunks_[c][i];
}

void RowIds::insert(size_t pos, sqlite3_int64 id)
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

void RowIds::erase(size_t pos)
{
    const auto [c, i] = Locate(pos);
    chunks_[c].erase(chunks_[c].begin() + i);
    if (chunks_[c].empty())
        chunks_.erase(chunks_.begin() + c);
    --size_;
    Reindex();
}

std::pair<size_t, size_t> RowIds::Locate(size_t pos) const
{
    const size_t c = size_t(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin()) - 1;
    return {c, pos - starts_[c]};
}

void RowIds::Reindex()
{
    starts_.resize(chunks_.size());
    size_t start = 0;
    for (size_t c = 0; c < chunks_.size(); ++c) {
        starts_[c] = start;
        start += chunks_[c].size();
    }
}

// ---------------------------------------------------------------- reading values by rowid

namespace {

// Rows close together in the file (the table's own order) are read in one range scan.
bool Close(const WantedRows& sorted)
{
    return sorted.back().first - sorted.front().first < sqlite3_int64(4) * sqlite3_int64(sorted.size()) + 16;
}

} // namespace

// A connection's two reads of rows' values by rowid (RowStore::PrepareValueReads).
struct ValueReads {
    const Connection& connection;
    sqlite3_stmt* range;
    sqlite3_stmt* point;

    // Fills consecutive blocks with the values of the wanted rows (sorted by rowid), or up to
    // the first block that cannot be read, which gets the reason. Rows close together all
    // come from one range scan.
    void Fill(const std::vector<Block*>& blocks, const WantedRows& wanted) const
    {
        const auto filled = [&](Block* b, int rc) {
            if (rc == SQLITE_DONE)
                return true;
            b->present.assign(size_t(b->count), 0);
            b->failure = connection.Failure(connection.RowsNotRead());
            return false;
        };
        if (Close(wanted)) {
            const int rc = ReadRange(blocks, wanted);
            for (Block* b : blocks)
                filled(b, rc);
            return;
        }
        // Block by block, under one read lock: on its own each statement would lock and check
        // the file again. Held until the engine's text is taken.
        ReadLock lock(connection.Handle(), true);
        for (size_t i = 0; i < blocks.size(); ++i) {
            WantedRows own;
            for (const auto& row : wanted)
                if (row.second / kBlockRows == int(i))
                    own.push_back(row);
            if (!filled(blocks[i], Close(own) ? ReadRange(blocks, own) : ReadPoints(blocks, own)))
                return;
        }
    }

    int ReadRange(const std::vector<Block*>& blocks, const WantedRows& wanted) const
    {
        int rc = sqlite3_bind_int64(range, 1, wanted.front().first);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(range, 2, wanted.back().first);
        if (rc != SQLITE_OK)
            return rc;
        size_t k = 0;
        while ((rc = sqlite3_step(range)) == SQLITE_ROW) {
            const sqlite3_int64 id = sqlite3_column_int64(range, 0);
            while (k < wanted.size() && wanted[k].first < id)
                ++k;
            if (k < wanted.size() && wanted[k].first == id)
                blocks[size_t(wanted[k].second / kBlockRows)]->Store(wanted[k].second % kBlockRows, range, 1);
        }
        sqlite3_reset(range);
        return rc;
    }

    int ReadPoints(const std::vector<Block*>& blocks, const WantedRows& wanted) const
    {
        for (const auto& [id, slot] : wanted) {
            const int bound = sqlite3_bind_int64(point, 1, id);
            if (bound != SQLITE_OK)
                return bound;
            const int rc = sqlite3_step(point);
            if (rc == SQLITE_ROW)
                blocks[size_t(slot / kBlockRows)]->Store(slot % kBlockRows, point, 1);
            sqlite3_reset(point);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return rc;
        }
        return SQLITE_DONE;
    }
};

// The background's reads: on a connection of its own, one job at a time, the newest asked.
class RowStore::Background {
public:
    Background(const QString& folder, const QString& rangeSql, const QString& pointSql, int columns)
        : thread_([=, this] { Run(folder, rangeSql, pointSql, columns); })
    {
    }
    ~Background()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Reads the blocks of the wanted rows from first (RowStore::Wanted) for the store's rows
    // as they are in generation; what was read before is dropped.
    void Start(uint64_t generation, int first, WantedRows wanted)
    {
        {
            const std::lock_guard lock(mutex_);
            asked_ = {generation, first};
            wanted_ = std::move(wanted);
            pending_ = true;
        }
        wake_.notify_all();
    }

    // Hands each block read for (generation, first) to place, waiting for the read if need be;
    // false, and nothing handed, when those rows were not asked for or not all read.
    template <class Place>
    bool Take(uint64_t generation, int first, Place place)
    {
        const Job wanted{generation, first};
        std::unique_lock lock(mutex_);
        if (asked_ != wanted)
            return false;
        Await(lock, done_, [&] { return broken_ || (!pending_ && read_ == wanted); });
        asked_ = read_ = {}; // taken once
        if (broken_)
            return false;
        if (std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.failure.isEmpty(); }))
            return false; // the reader reads them again and reports why
        for (Block& b : blocks_)
            place(b);
        return true;
    }

private:
    // Waits for done(), first awake for a while: a thread woken from sleep may start a good
    // part of a millisecond late, longer than a job takes.
    template <class Done>
    static void Await(std::unique_lock<std::mutex>& lock, std::condition_variable& woken, Done done)
    {
        const auto awake = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (!done() && std::chrono::steady_clock::now() < awake) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        woken.wait(lock, done);
    }

    struct Job {
        uint64_t generation = 0;
        int first = -1;
        bool operator==(const Job&) const = default;
    };

    void Run(const QString& folder, const QString& rangeSql, const QString& pointSql, int columns)
    {
        Connection connection;
        sqlite3_stmt* range = nullptr;
        sqlite3_stmt* point = nullptr;
        try {
            connection.Open(folder);
            range = connection.PrepareKept(rangeSql);
            point = connection.PrepareKept(pointSql);
        } catch (const std::exception&) {
            const std::lock_guard lock(mutex_);
            broken_ = true; // the reader reads on its own
            done_.notify_all();
            return;
        }
        const ValueReads reads{connection, range, point};
        std::unique_lock lock(mutex_);
        for (;;) {
            Await(lock, wake_, [this] { return stop_ || pending_; });
            if (stop_)
                return;
            const Job job = asked_;
            const WantedRows wanted = std::move(wanted_);
            std::vector<Block> blocks = std::move(blocks_); // their memory is reused
            pending_ = false;
            read_ = {};
            lock.unlock();
            const int rows = int(wanted.size());
            blocks.resize(size_t((rows + kBlockRows - 1) / kBlockRows));
            std::vector<Block*> filling;
            for (int k = 0; k < int(blocks.size()); ++k) {
                blocks[size_t(k)].Reset(job.first + k * kBlockRows, std::min(kBlockRows, rows - k * kBlockRows), columns);
                filling.push_back(&blocks[size_t(k)]);
            }
            try {
                reads.Fill(filling, wanted);
            } catch (const std::exception&) {
                blocks.front().failure = QStringLiteral("not read");
            }
            lock.lock();
            blocks_ = std::move(blocks);
            read_ = job;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_; // a job or the stop
    std::condition_variable done_; // a job read, or no reads at all
    Job asked_;                    // the newest asked, until taken
    WantedRows wanted_;            // its rows
    bool pending_ = false;         // asked and not yet begun
    Job read_;                     // the job blocks_ holds read; none while they are read
    bool broken_ = false;          // the file could not be opened here
    bool stop_ = false;
    std::vector<Block> blocks_;
    std::thread thread_;           // last: it starts once the rest is there
};

// ---------------------------------------------------------------- RowStore: filling

RowStore::RowStore(const Connection& connection) : connection_(connection) {}

RowStore::~RowStore()
{
    // The connection keeps the value reads for the next result.
    sqlite3_reset(rangeStmt_);
    sqlite3_reset(pointStmt_);
}

bool RowStore::ReadRowids(const QString& sql, const QStringList& paramNames, const Params& params, int rowidColumn)
{
    Statement ids;
    if (!connection_.TryPrepare(ids, sql))
        return false;
    BindParams(ids.stmt, paramNames, params);
    int rc;
    while ((rc = sqlite3_step(ids.stmt)) == SQLITE_ROW)
        rowids_.push_back(sqlite3_column_int64(ids.stmt, rowidColumn));
    if (rc != SQLITE_DONE)
        connection_.Fail(connection_.RowsNotRead());
    byRowid_ = true;
    return true;
}

bool RowStore::ListRowids(const dialect::RowidSelect& plan, const Params& params, int rows,
                          std::function<void()> arrived)
{
    auto listing = std::make_unique<RowListing>();
    if (!listing->Start(connection_.Folder(), plan, params, rows, std::move(arrived)))
        return false;
    for (const sqlite3_int64 id : listing->First())
        rowids_.push_back(id);
    if (!listing->Whole())
        listing_ = std::move(listing);
    byRowid_ = true;
    return true;
}

void RowStore::PrepareValueReads(const TableInfo& table)
{
    cellColumns_ = int(table.fields.size());
    QString list;
    for (const TableField& f : table.fields)
        list += QStringLiteral(", ") + dialect::QuoteIdent(f.name);
    const QString select = QStringLiteral("SELECT %1%2 FROM %3 WHERE ").arg(table.rowid, list, kTable);
    rangeSql_ = select + QStringLiteral("%1 BETWEEN ?1 AND ?2 ORDER BY %1").arg(table.rowid);
    pointSql_ = select + QStringLiteral("%1 = ?1").arg(table.rowid);
    rangeStmt_ = connection_.PrepareKept(rangeSql_);
    pointStmt_ = connection_.PrepareKept(pointSql_);
}

void RowStore::ReadAll(sqlite3_stmt* stmt, int columns)
{
    cellColumns_ = columns;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (rows_.empty() || rows_.back().count == kBlockRows) {
            Block b;
            b.Reset(rows_.empty() ? 0 : rows_.back().first + kBlockRows, kBlockRows, columns);
            b.count = 0;
            rows_.push_back(std::move(b));
        }
        Block& b = rows_.back();
        b.Store(b.count++, stmt, 0);
    }
    if (rc != SQLITE_DONE)
        connection_.Fail(connection_.RowsNotRead());
}

int RowStore::Count()
{
    if (listing_)
        TakeList();
    return ListedCount();
}

void RowStore::TakeArrived(bool throwing)
{
    if (listing_ && listing_->Arrived() && (throwing || !listing_->Failed()))
        TakeList();
}

void RowStore::TakeList()
{
    const std::vector<sqlite3_int64> all = listing_->Take();
    listing_.reset();
    rowids_.clear();
    for (const sqlite3_int64 id : all)
        rowids_.push_back(id);
    cache_.clear(); // a block read at the end of the first rows may hold too few of them
    ++generation_;
}

// ---------------------------------------------------------------- RowStore: reading

RowState RowStore::State(int stored)
{
    const Block& b = BlockOf(stored);
    if (!b.failure.isEmpty())
        return RowState::Unreadable;
    return b.present[stored - b.first] ? RowState::Present : RowState::Gone;
}

void RowStore::TryAgain(int stored)
{
    if (!byRowid_)
        return;
    // Asked before every read of a command: the quick path of the cache's own lookup.
    Block* cached = FindCached(stored - stored % kBlockRows);
    if (!cached || cached->failure.isEmpty())
        return;
    cached->Vacate();
}

const Block& RowStore::FindOrRead(int stored)
{
    if (!byRowid_)
        return rows_[size_t(stored / kBlockRows)];
    const int first = stored - stored % kBlockRows;
    if (Block* cached = FindCached(first))
        return *cached;
    return *ReadAhead(first);
}

Block* RowStore::FindCached(int first)
{
    // Rows are mostly read in runs: the block of the last row read comes first.
    if (lastHit_ < cache_.size() && cache_[lastHit_].first == first) {
        cache_[lastHit_].used = ++tick_;
        return &cache_[lastHit_];
    }
    for (size_t k = 0; k < cache_.size(); ++k) {
        if (cache_[k].first == first) {
            cache_[k].used = ++tick_;
            lastHit_ = k;
            return &cache_[k];
        }
    }
    return nullptr;
}

// Reads the block starting at first; a forward run (scrolling on, reading every row) takes
// the next blocks too, in one go, and has the blocks after those read in the background.
Block* RowStore::ReadAhead(int first)
{
    const bool run = lastHit_ < cache_.size() && cache_[lastHit_].first >= 0 &&
                     cache_[lastHit_].first + kBlockRows == first;
    cache_.reserve(kCachedBlocks); // slots stay where they are while blocks are read
    size_t taken = run ? TakeReadAhead(first) : 0;
    bool failed = false;
    if (taken == 0) {
        const int total = int(rowids_.size());
        std::vector<Block*> blocks;
        for (int next = first; next < total && int(blocks.size()) < (run ? kReadAhead : 1); next += kBlockRows) {
            if (next != first && Cached(next))
                break;
            // Each block taken now is the newest, so the next one never takes its slot.
            Block& block = FreeSlot();
            block.Reset(next, std::min(kBlockRows, total - next), cellColumns_);
            block.used = ++tick_;
            blocks.push_back(&block);
        }
        ReadRows(blocks);
        // The block asked for is kept even when its read failed; from the first failed block
        // on, the ones ahead are left for later, and nothing more is read ahead.
        for (Block* b : blocks) {
            failed = failed || !b->failure.isEmpty();
            if (failed && b != blocks.front())
                b->Vacate();
            else
                ++taken;
        }
    }
    if (run && !failed)
        StartReadAhead(first + int(taken) * kBlockRows);
    // The block asked for is the newest, so that nothing pushes it out.
    Block* asked = FindCached(first);
    asked->used = ++tick_;
    return asked;
}

bool RowStore::Cached(int first) const
{
    return std::any_of(cache_.begin(), cache_.end(), [first](const Block& b) { return b.first == first; });
}

// A slot of the cache for a block about to be read: a new one, or the least recently used,
// whose memory the new block reuses.
Block& RowStore::FreeSlot()
{
    if (cache_.size() < kCachedBlocks)
        return cache_.emplace_back();
    return *std::min_element(cache_.begin(), cache_.end(), [](const Block& a, const Block& b) { return a.used < b.used; });
}

void RowStore::ReadRows(const std::vector<Block*>& blocks)
{
    ValueReads{connection_, rangeStmt_, pointStmt_}.Fill(blocks, Wanted(blocks.front()->first, blocks.size()));
}

// The rows of `blocks` blocks from first (each as many as are stored), sorted by rowid.
WantedRows RowStore::Wanted(int first, size_t blocks) const
{
    const int end = std::min(int(rowids_.size()), first + int(blocks) * kBlockRows);
    WantedRows wanted;
    wanted.reserve(size_t(std::max(0, end - first)));
    for (int row = first; row < end; ++row)
        wanted.emplace_back(rowids_[size_t(row)], row - first);
    if (!std::is_sorted(wanted.begin(), wanted.end())) // rows in the table's order come sorted
        std::sort(wanted.begin(), wanted.end());
    return wanted;
}

size_t RowStore::TakeReadAhead(int first)
{
    if (!background_)
        return 0;
    size_t taken = 0;
    background_->Take(generation_, first, [&](Block& ready) {
        // Each block taken now is the newest, so the next one never takes its slot; the
        // slot's block goes to the background, whose next read reuses its memory.
        Block& slot = FreeSlot();
        std::swap(slot, ready);
        slot.used = ++tick_;
        ++taken;
    });
    return taken;
}

void RowStore::StartReadAhead(int first)
{
    size_t blocks = 0;
    for (int next = first; next < int(rowids_.size()) && blocks < size_t(kReadAhead) && !Cached(next); next += kBlockRows)
        ++blocks;
    if (blocks == 0)
        return;
    if (!background_)
        background_ = std::make_unique<Background>(connection_.Folder(), rangeSql_, pointSql_, cellColumns_);
    background_->Start(generation_, first, Wanted(first, blocks));
}

RowData RowStore::ReadRow(sqlite3_int64 id)
{
    RowData row;
    row.rowid = id;
    const QString what = QStringLiteral("The record could not be read from %1").arg(connection_.ShownPath());
    CheckBound(sqlite3_bind_int64(pointStmt_, 1, id), pointStmt_, what);
    const int rc = sqlite3_step(pointStmt_);
    if (rc == SQLITE_ROW) {
        row.present = true;
        for (int c = 0; c < cellColumns_; ++c) {
            const int t = sqlite3_column_type(pointStmt_, c + 1);
            const char* bytes = t == SQLITE_BLOB ? static_cast<const char*>(sqlite3_column_blob(pointStmt_, c + 1))
                                                 : reinterpret_cast<const char*>(sqlite3_column_text(pointStmt_, c + 1));
            row.cells.emplace_back(bytes, sqlite3_column_bytes(pointStmt_, c + 1));
            row.types.push_back(static_cast<uint8_t>(t));
        }
    }
    sqlite3_reset(pointStmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        connection_.Fail(what);
    return row;
}

RowData RowStore::CachedRow(int stored)
{
    TryAgain(stored);
    const Block& b = BlockOf(stored);
    if (!b.failure.isEmpty())
        throw EDatabaseError(b.failure);
    RowData row;
    row.rowid = rowids_[size_t(stored)];
    const int slot = stored - b.first;
    row.present = b.present[slot];
    if (row.present) {
        for (int c = 0; c < cellColumns_; ++c) {
            const size_t cell = size_t(slot) * b.columns + c;
            if (b.size[cell] > 0)
                row.cells.emplace_back(b.data.data() + b.start[cell], qsizetype(b.size[cell]));
            else
                row.cells.push_back(b.Text(slot, c).toUtf8());
            row.types.push_back(b.type[cell]);
        }
    }
    return row;
}

} // namespace dataengine
