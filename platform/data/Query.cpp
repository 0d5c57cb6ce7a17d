// The data set: TQuery with its statement lines, placeholders, states, fields, navigation,
// edit, post and delete. It opens through the connection, translates through the dialect
// and keeps its rows in the row store; the engine below is its private part.

#include "platform/data/Query.h"

#include "platform/data/Connection.h"
#include "platform/data/Dialect.h"
#include "platform/data/RowStore.h"

#include <algorithm>
#include <climits>

using dataengine::kTable;
using dataengine::RowData;
using dataengine::Statement;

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

struct TQuery::Engine {
    explicit Engine(dataengine::Connection& c) : connection(c) {}
    dataengine::Connection& connection;
    dataengine::RowStore store{connection};
    dataengine::TableInfo table;            // the table's fields, for a plain select of it
    std::vector<int> columnMap;             // result column -> stored cell
    bool updatable = false;
    QString notUpdatable;  // why not, in plain words

    int pendingPos = -1;         // position of an unsaved new row; -1: none
    std::vector<QString> buffer; // values of the row in edit or insert state, per result column
    std::vector<bool> changed;
    RowData snapshot;            // the edited row as read when the edit began

    // Rows, waiting for a list still coming in; Known: those listed so far.
    int Count() { return store.Count() + (pendingPos >= 0 ? 1 : 0); }
    int Known() const { return store.ListedCount() + (pendingPos >= 0 ? 1 : 0); }
    // Rows enough to tell whether row is one of them: the list is waited for only beyond
    // the rows listed so far.
    int CountReaching(int row) { return row < Known() ? Known() : Count(); }
    int Stored(int row) const { return (pendingPos >= 0 && row > pendingPos) ? row - 1 : row; }
    void ClearBuffer()
    {
        buffer.clear();
        changed.clear();
    }
    dataengine::FieldValues ChangedFields() const;

    // The steps of opening, after the connection.
    const dataengine::TableInfo& Table(); // read once, when first needed
    void OrderInCzech(std::vector<dialect::Token>& tokens, dialect::TableSelect& shape,
                      const dialect::FieldTitles& titles);
    QStringList PrepareResult(Statement& result, const std::vector<dialect::Token>& tokens,
                              const dataengine::Params& params);
    void PlanRowids(const std::vector<dialect::Token>& tokens, const dialect::TableSelect& shape, int columns,
                    const dataengine::Params& params, int firstRows, TQuery* query);
    void LoadRows(sqlite3_stmt* result, const dialect::TableSelect& shape, int columns, bool requestLive);
};

// The changed fields, by table field; a later column naming the same field wins.
dataengine::FieldValues TQuery::Engine::ChangedFields() const
{
    dataengine::FieldValues set;
    for (size_t c = 0; c < changed.size(); ++c) {
        if (!changed[c])
            continue;
        const int field = columnMap[c];
        QByteArray value = buffer[c].toUtf8();
        auto same = std::find_if(set.begin(), set.end(), [field](const auto& s) { return s.first == field; });
        if (same == set.end())
            set.emplace_back(field, std::move(value));
        else
            same->second = std::move(value);
    }
    return set;
}

const dataengine::TableInfo& TQuery::Engine::Table()
{
    if (table.fields.empty()) // a table always has a field: empty means not read yet
        table = connection.Table();
    return table;
}

// A plain select with an order line: text in Czech order, ties in the table's order.
void TQuery::Engine::OrderInCzech(std::vector<dialect::Token>& tokens, dialect::TableSelect& shape,
                                  const dialect::FieldTitles& titles)
{
    if (!shape.ok || shape.orderTermsBegin == 0)
        return;
    // A view or a table made "without rowid" has no identities to break ties with.
    tokens = dialect::OrderInCzech(tokens, shape, kTable, Table().Names(), titles, Table().rowid);
    shape = dialect::AnalyseSelect(tokens, kTable);
}

// The statement as written, translated, prepared and bound; returns the result's column names.
QStringList TQuery::Engine::PrepareResult(Statement& result, const std::vector<dialect::Token>& tokens,
                                          const dataengine::Params& params)
{
    dialect::Renderer full;
    connection.PrepareSelect(result, full.Render(tokens, 0, tokens.size()));
    dataengine::BindParams(result.stmt, full.ParamNames(), params);
    QStringList names;
    for (int c = 0; c < sqlite3_column_count(result.stmt); ++c)
        names << QString::fromUtf8(sqlite3_column_name(result.stmt, c));
    return names;
}

// A plain select of fields of the one table: keep only the rows' identities; of an ordered
// one, with firstRows, list those first and the rest behind them.
void TQuery::Engine::PlanRowids(const std::vector<dialect::Token>& tokens, const dialect::TableSelect& shape,
                                int columns, const dataengine::Params& params, int firstRows, TQuery* query)
{
    const dataengine::TableInfo& table = Table();
    if (table.rowid.isEmpty())
        return;
    const dialect::RowidSelect plan = dialect::PlanRowids(tokens, shape, kTable, table.Names(), columns, table.rowid);
    if (!plan.ok)
        return;
    // The rest arrives on the listing's thread; the query takes it on its own, so that an
    // event loop waiting there wakes up to it.
    const auto arrived = [query] {
        QMetaObject::invokeMethod(query, [query] { query->TakeListedRows(); }, Qt::QueuedConnection);
    };
    const bool listed = firstRows > 0 && plan.boundable
                            ? store.ListRowids(plan, params, firstRows, arrived)
                            : store.ReadRowids(plan.sql, plan.paramNames, params, plan.rowidColumn);
    if (listed)
        columnMap = plan.columnMap;
}

// Rows by rowid get their value reads ready; anything else is read at once, as the engine gives it.
void TQuery::Engine::LoadRows(sqlite3_stmt* result, const dialect::TableSelect& shape, int columns, bool requestLive)
{
    if (store.ByRowid()) {
        store.PrepareValueReads(table);
        if (!requestLive)
            notUpdatable = QStringLiteral("the query did not ask for an updatable result");
        else if (connection.ReadOnlyFile())
            notUpdatable = QStringLiteral("the database file %1 can only be read").arg(connection.ShownPath());
        else
            updatable = true;
    } else {
        for (int c = 0; c < columns; ++c)
            columnMap.push_back(c);
        store.ReadAll(result, columns);
        notUpdatable = shape.ok ? QStringLiteral("the table %1 has no row identities").arg(kTable) : shape.reason;
    }
    sqlite3_reset(result);
}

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

void TQuery::Open()
{
    if (Active())
        return;
    if (!connection_)
        connection_ = std::make_unique<dataengine::Connection>();
    connection_->Open(DatabaseName); // checks the file, connects or keeps the connection, sets up
    auto e = std::make_unique<Engine>(*connection_);
    std::vector<dialect::Token> tokens = dialect::Tokenize(SQL.Text());
    dialect::TableSelect shape = dialect::AnalyseSelect(tokens, kTable);
    e->OrderInCzech(tokens, shape, FieldTitles);
    Statement result;
    const QStringList names = e->PrepareResult(result, tokens, params_);
    const int columns = int(names.size());
    if (shape.ok)
        e->PlanRowids(tokens, shape, columns, params_, FirstRows, this);
    e->LoadRows(result.stmt, shape, columns, RequestLive);
    Opened(std::move(e), names);
}

// Takes the opened engine and shows the first row.
void TQuery::Opened(std::unique_ptr<Engine> engine, const QStringList& names)
{
    engine_ = std::move(engine);
    fields_.clear();
    for (qsizetype c = 0; c < names.size(); ++c) {
        // Only a field read by rowid is known to be the table's own.
        const int size = engine_->store.ByRowid() ? engine_->table.fields[size_t(engine_->columnMap[c])].size : 0;
        fields_.push_back(std::unique_ptr<TField>(new TField(this, names[c], int(c), size)));
    }
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    const int count = engine_->Known();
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
    return engine_ && engine_->connection.ReadOnlyFile();
}

int TQuery::RecordCount() const
{
    return engine_ ? engine_->Count() : 0;
}

bool TQuery::RecordCountKnown() const
{
    if (!engine_)
        return true;
    engine_->store.TakeArrived(true);
    return engine_->store.Complete();
}

int TQuery::KnownRecordCount() const
{
    if (!engine_)
        return 0;
    engine_->store.TakeArrived(true);
    return engine_->Known();
}

// A list still being read cannot be empty: it has its first rows.
bool TQuery::IsEmpty() const
{
    return !engine_ || engine_->Known() == 0;
}

void TQuery::TakeListedRows()
{
    if (engine_)
        engine_->store.TakeArrived(false);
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

TCellValue TQuery::CellValue(int row, int column, int maxLength) const
{
    TCellValue value;
    value.State = ReadCell(row, column, value.Text, maxLength);
    if (value.State == TRowState::rsUnreadable)
        value.Failure = engine_->store.Failure(engine_->Stored(row));
    return value;
}

TRowState TQuery::ReadCell(int row, int column, QString& text, int maxLength) const
{
    if (!engine_ || row < 0 || row >= engine_->CountReaching(row) || column < 0 || column >= FieldCount()) {
        text.clear();
        return TRowState::rsPresent;
    }
    if (row == engine_->pendingPos || (row == current_ && state_ == TDataSetState::dsEdit)) {
        const QString& buffered = engine_->buffer[column];
        text = maxLength >= 0 ? buffered.left(maxLength) : buffered;
        return TRowState::rsPresent;
    }
    switch (engine_->store.ReadCell(engine_->Stored(row), engine_->columnMap[column], text, maxLength)) {
    case dataengine::RowState::Gone: return TRowState::rsDeleted;
    case dataengine::RowState::Unreadable: return TRowState::rsUnreadable;
    case dataengine::RowState::Present: break;
    }
    return TRowState::rsPresent;
}

// CellValue after dropping a failed read of the row: a command tries the file again.
TCellValue TQuery::ReadAgain(int row, int column, int maxLength) const
{
    if (engine_ && row >= 0 && row < engine_->CountReaching(row) && row != engine_->pendingPos)
        engine_->store.TryAgain(engine_->Stored(row));
    return CellValue(row, column, maxLength);
}

bool TQuery::RowValues(int row, const std::vector<int>& columns, QStringList& values) const
{
    // The first read tries a failed one again and tells the row's state; the others follow it.
    TCellValue first = ReadAgain(row, columns.empty() ? 0 : columns.front(), columns.empty() ? 0 : -1);
    if (first.State == TRowState::rsUnreadable)
        throw EDatabaseError(first.Failure);
    if (first.State == TRowState::rsDeleted)
        return false;
    values.reserve(values.size() + qsizetype(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k)
        values.push_back(k == 0 ? std::move(first.Text) : CellValue(row, columns[k]).Text);
    return true;
}

bool TQuery::RowExists(int row) const
{
    QStringList none;
    return RowValues(row, {}, none);
}

QString TQuery::Value(int row, int column) const
{
    TCellValue value = ReadAgain(row, column, -1);
    switch (value.State) {
    case TRowState::rsDeleted:
        throw EDatabaseError(QStringLiteral("The record was deleted by another program since the query was opened."));
    case TRowState::rsUnreadable: throw EDatabaseError(value.Failure);
    case TRowState::rsPresent: break;
    }
    return std::move(value.Text);
}

QString TQuery::FieldValue(int column) const
{
    return current_ < 0 ? QString() : Value(current_, column);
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
int TQuery::LeaveRow(int target)
{
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        if (modified_) {
            Post();
        } else if (state_ == TDataSetState::dsEdit) {
            LeaveUnchangedEdit();
        } else {
            const int removed = DropNewRow();
            if (target > removed)
                --target;
        }
    }
    return target;
}

void TQuery::LeaveUnchangedEdit()
{
    engine_->ClearBuffer();
    SetState(TDataSetState::dsBrowse);
    emit RowChanged(current_);
}

// Drops the unsaved new row; returns where it was.
int TQuery::DropNewRow()
{
    const int p = engine_->pendingPos;
    engine_->pendingPos = -1;
    engine_->ClearBuffer();
    modified_ = false;
    emit RowRemoved(p);
    SetState(TDataSetState::dsBrowse);
    return p;
}

void TQuery::MoveTo(int row)
{
    RequireOpen(*this, "move to another record");
    const int count = engine_->CountReaching(row);
    if (count == 0) {
        bof_ = eof_ = true;
        return;
    }
    row = std::clamp(row, 0, count - 1);
    if (row == current_)
        return;
    row = LeaveRow(row);
    current_ = std::clamp(row, 0, engine_->CountReaching(row) - 1);
    bof_ = eof_ = false;
    emit CurrentRowChanged(current_);
    DoAfterScroll();
}

void TQuery::MoveBy(int distance)
{
    RequireOpen(*this, "move to another record");
    const long long target = static_cast<long long>(current_) + distance;
    const int count = engine_->CountReaching(int(std::clamp<long long>(target, 0, INT_MAX)));
    if (count == 0) {
        bof_ = eof_ = true;
        return;
    }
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
    eof_ = IsEmpty();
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
        if (modified_)
            Post();
        else
            LeaveUnchangedEdit();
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
    const int count = RecordCount(); // a change needs the whole list
    const int pos = atEnd ? count : (current_ < 0 ? 0 : current_);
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
    RowData fresh = e.store.ReadRow(e.store.RowId(stored));
    if (!fresh.present)
        throw EDatabaseError(QStringLiteral("Cannot edit the record: it was deleted by another program since it was read."));
    const bool shownRead = e.store.State(stored) != dataengine::RowState::Unreadable;
    const RowData shown = shownRead ? e.store.CachedRow(stored) : RowData{};
    if (!shownRead || shown.cells != fresh.cells || shown.types != fresh.types) {
        e.store.Forget();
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
    if (state_ == TDataSetState::dsEdit)
        PostEdit();
    else if (state_ == TDataSetState::dsInsert)
        PostInsert();
}

void TQuery::PostEdit()
{
    Engine& e = *engine_;
    if (modified_) {
        e.connection.UpdateRow(e.table, e.snapshot, e.ChangedFields());
        e.store.Forget();
    }
    Posted(current_);
}

void TQuery::PostInsert()
{
    Engine& e = *engine_;
    const sqlite3_int64 id = e.connection.InsertRow(e.table, e.columnMap, e.ChangedFields());
    // The new row stays where it was shown.
    const int pos = e.pendingPos;
    e.store.Insert(pos, id);
    e.pendingPos = -1;
    e.store.Forget();
    Posted(pos);
}

// The pending row at row is written: back to browsing.
void TQuery::Posted(int row)
{
    engine_->ClearBuffer();
    modified_ = false;
    emit RowChanged(row);
    SetState(TDataSetState::dsBrowse);
    if (AfterPost)
        AfterPost(this);
}

void TQuery::Cancel()
{
    if (!Active())
        return;
    Engine& e = *engine_;
    if (state_ == TDataSetState::dsEdit) {
        e.ClearBuffer();
        modified_ = false;
        emit RowChanged(current_);
        SetState(TDataSetState::dsBrowse);
    } else if (state_ == TDataSetState::dsInsert) {
        const int p = e.pendingPos;
        e.pendingPos = -1;
        e.ClearBuffer();
        modified_ = false;
        RowGone(p);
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
    const RowData row = state_ == TDataSetState::dsEdit ? e.snapshot : e.store.CachedRow(e.Stored(pos));
    e.connection.DeleteRow(e.table, row);
    e.store.Erase(e.Stored(pos));
    e.store.Forget();
    e.ClearBuffer();
    modified_ = false;
    RowGone(pos);
}

// The row at pos left the result: the current row is the one that took its place.
void TQuery::RowGone(int pos)
{
    const int count = RecordCount();
    current_ = count == 0 ? -1 : std::min(pos, count - 1);
    bof_ = eof_ = count == 0;
    emit RowRemoved(pos);
    SetState(TDataSetState::dsBrowse);
    emit CurrentRowChanged(current_);
    DoAfterScroll();
}
