#pragma once
// A query over the local SQLite database data.db, in the shape the program's windows use:
// SQL lines, named placeholders, open/close, a current record, states, edits through an
// updatable ("live") result, and the after-post and after-scroll events.
//
// A live result keeps the identities (rowids) of its rows, not copies of every field;
// row values are read when shown or asked for.
//
// Updatable: RequestLive, a file that can be written, and a statement
// "select <fields of data, with or without 'as' titles, or *> from data [where ...] [order by ...]".
// An ordered result is updatable too: rows are written by rowid whatever their order.
// Joins, expressions, functions, distinct, group by and unions give read-only results.
// The order line of such a select orders text in Czech alphabetical order, and rows that tie
// keep the table's order; its names may be the select's own titles, the fields, or FieldTitles.
// A posted row keeps its place in the result (an appended one stays last) until the next open.
// A post or delete changes the row only if it still holds what this query read; otherwise it
// fails and nothing changes. A locked file is waited for about 3 seconds.
//
// Signals follow each change after the query's own data are updated, in this order:
// DataSetOpened / DataSetClosed / RowInserted / RowRemoved / RowChanged first (RecordCount()
// already counts an inserted row and no longer counts a removed one), then StateChanged, then
// CurrentRowChanged (-1 when the result became empty), and last AfterPost, then AfterScroll.
// Open: DataSetOpened, StateChanged(dsBrowse), [CurrentRowChanged(0), AfterScroll].
// Close: DataSetClosing (the result still readable), DataSetClosed, StateChanged(dsInactive).
//
// FirstRows lets a large ordered result show its first rows before it is sorted whole: Open
// then lists only the first FirstRows rows of an ordered plain select of the table (a select
// with a limit, which SQLite sorts in a heap of that size) and the rest in the background,
// on a connection and a thread of their own. Until the rest is in, whatever needs it (the
// count, a row after the first ones, a change) waits for it; KnownRecordCount and
// RecordCountKnown never wait. A failure of the rest is thrown by the call that takes it.

#include "platform/data/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dataengine {
class Connection;
}

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Whether a row of the result could be read: there, deleted by another program since the
// query was opened, or unreadable (the file failed; Failure says why).
enum class TRowState { rsPresent, rsDeleted, rsUnreadable };

struct TCellValue {
    TRowState State = TRowState::rsPresent;
    QString Text;    // the value; empty when the row is not there
    QString Failure; // why the row could not be read
};

class TQuery;

// The lines of a query's statement. Changing them while the query is open closes it.
class TStrings {
public:
    void Clear();
    void Add(const QString& line);
    int Count() const { return static_cast<int>(lines_.size()); }
    // Line by number, counted from 0; throws EDatabaseError when out of range.
    const QString& operator[](int index) const;
    const QString& Strings(int index) const { return (*this)[index]; }
    QString Text() const; // the lines joined by "\n"
    const QStringList& Lines() const { return lines_; }

private:
    friend class TQuery;
    explicit TStrings(TQuery* owner) : owner_(owner) {}
    QStringList lines_;
    TQuery* owner_;
};

// One column of the open result.
class TField {
public:
    const QString& FieldName() const { return name_; }
    int Index() const { return index_; }
    // The size the table declares for the field (VARCHAR(n)): the most characters an editor
    // takes, counted as an edit box's length limit counts them; 0 when none is declared.
    int Size() const { return size_; }
    // The value in the current record; an empty text when there is none. Throws
    // EDatabaseError when the record cannot be read or was deleted by another program.
    QString AsString() const;
    // Sets the value in the current record; the query must be in edit or insert state.
    void SetAsString(const QString& value);

private:
    friend class TQuery;
    TField(TQuery* query, QString name, int index, int size)
        : query_(query), name_(std::move(name)), index_(index), size_(size)
    {
    }
    TQuery* query_;
    QString name_;
    int index_;
    int size_;
};

class TQuery : public QObject {
    Q_OBJECT
public:
    explicit TQuery(QObject* parent = nullptr);
    ~TQuery() override;

    // --- settings
    TStrings SQL{this};
    QString DatabaseName;      // folder of data.db; empty: the working directory at open
    bool RequestLive = false;  // ask for an updatable result
    // Titles of the table's fields (title, field) that an order line may name besides the
    // statement's own, as in "select * from data order by příjmení".
    std::vector<std::pair<QString, QString>> FieldTitles;
    int FirstRows = 0;         // > 0: rows listed at once, the rest behind them (above)

    // Binds a placeholder ":name" of the statement; kept until the SQL lines are cleared.
    void SetParam(const QString& name, const QString& value);
    QString Param(const QString& name) const;
    QStringList ParamNames() const;  // the names bound, in binding order

    // --- open and close
    void Open();   // throws EDatabaseError; the query then stays closed
    void Close();  // drops an unsaved record; closing a closed query does nothing
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return state_; }
    bool CanModify() const;     // the open result is updatable
    bool IsReadOnlyFile() const; // data.db could be opened for reading only

    // --- the result
    int RecordCount() const;             // rows, a pending inserted row included
    bool RecordCountKnown() const;       // every row is listed
    int KnownRecordCount() const;        // rows listed so far: read without waiting
    bool IsEmpty() const;
    int RecNo() const { return current_; } // current row counted from 0; -1 when none
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Fields(int index) const;
    TField* FindField(const QString& name) const;  // without regard to case; nullptr if none
    TField* FieldByName(const QString& name) const; // throws EDatabaseError if none
    // Any row's value without moving the current record; a read that failed before is tried
    // again. Throws EDatabaseError when the row cannot be read or was deleted by another
    // program.
    QString Value(int row, int column) const;
    // Whether the row is still in the table, read as Value reads it (and throwing as it does
    // when the row cannot be read); false for a row another program deleted.
    bool RowExists(int row) const;
    // The row's values in the given columns, read as Value reads them but with one look at
    // the row: false, and nothing added, for a row another program deleted. Throws as
    // Value does when the row cannot be read.
    bool RowValues(int row, const std::vector<int>& columns, QStringList& values) const;
    // A row's value without throwing and without trying a failed read again (the grid
    // paints with these), reading at most maxLength UTF-16 units of it (-1: whole).
    TCellValue CellValue(int row, int column, int maxLength = -1) const;
    // CellValue's text into text and its state, without the failure: the read of views,
    // asked for every cell they show, which writes the text where the caller keeps it.
    TRowState ReadCell(int row, int column, QString& text, int maxLength = -1) const;
    bool Modified() const { return modified_; }
    bool IsPendingRow(int row) const; // the unsaved row of an insert or append

    // --- navigation: each move that changes the current row posts a pending change
    // first (see CheckBrowseMode) and raises AfterScroll.
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    void MoveTo(int row);

    // --- changes
    void Append();  // a new empty row at the end, insert state
    void Insert();  // a new empty row before the current one, insert state
    void Edit();    // edit state on the current row; an empty result starts an insert
    void Post();    // writes the pending row in one transaction; raises AfterPost
    void Cancel();  // drops the pending changes
    void Delete();  // deletes the current row, or cancels an insert
    // Posts a changed row, or leaves edit state for an unchanged one.
    void CheckBrowseMode();

    // Events, run synchronously inside the operations that raise them.
    std::function<void(TQuery*)> AfterPost;
    std::function<void(TQuery*)> AfterScroll;

signals:
    // For data-aware controls.
    void DataSetOpened();
    // Raised by Close while the result is still there, so that readers can finish with it.
    void DataSetClosing();
    void DataSetClosed();
    void CurrentRowChanged(int row);
    void StateChanged(TDataSetState state);
    void RowInserted(int row);
    void RowRemoved(int row);
    void RowChanged(int row);

private:
    friend class TField;
    friend class TStrings;
    struct Engine; // the connection, the row store and the pending row: Query.cpp
    void SqlChanged();
    void Opened(std::unique_ptr<Engine> engine, const QStringList& names);
    QString FieldValue(int column) const;
    TCellValue ReadAgain(int row, int column, int maxLength) const;
    void SetFieldValue(int column, const QString& value);
    void DoAfterScroll();
    void SetState(TDataSetState state);
    int LeaveRow(int target);
    void LeaveUnchangedEdit();
    int DropNewRow();
    void BeginNewRow(const char* action, bool atEnd);
    void PostEdit();
    void PostInsert();
    void Posted(int row);
    void RowGone(int pos);
    void TakeListedRows();

    // Kept from one open to the next of the same file; the engine, which goes first, uses it.
    std::unique_ptr<dataengine::Connection> connection_;
    std::unique_ptr<Engine> engine_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<std::pair<QString, QString>> params_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int current_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    bool modified_ = false;
};
