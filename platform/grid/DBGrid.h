#pragma once
// The data-aware grid: a table view over a query, joined by a data source.
//
// One column per field of the open result, headed by the field's name; an indicator
// column marks the current record. The grid's current row and the query's current
// row are one, both ways. Rows share one height and are laid out by the grid itself,
// so that inserting or deleting a row costs the same in a result of any length.

#include "platform/data/Query.h"

#include <QPointer>
#include <QTableView>

class QAbstractTableModel;

// Joins a query to data-aware controls.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;
    void SetDataSet(TQuery* query);
    TQuery* DataSet() const { return query_; }
    // When on, typing in a control puts the query into edit state by itself.
    bool AutoEdit = true;
    // The table model the grid shows (rows of the query, columns of its fields).
    QAbstractTableModel* Model() const;
    // True while the model inserts, removes or resets rows the query has already changed;
    // a view's current row moving then is no move of the user's.
    bool Reshaping() const { return reshaping_; }

    // A cell of the query as the controls show it (at most maxLength characters, -1: whole).
    // Never throws: the first row that cannot be read after each open is reported by the
    // default exception message once the event loop runs again, not inside a paint and
    // not once per cell; the state tells the controls to mark such rows.
    TCellValue Cell(int row, int column, int maxLength = -1) const;
    // Cell's text into text and its state, reported the same way: the model's read of every
    // cell a view shows, which writes the text where the caller keeps it.
    TRowState ReadCell(int row, int column, QString& text) const;
    // The tool tip of a row that is not there (deleted by another program, unreadable).
    static QString MissingRowHint(const TCellValue& cell);

    // The indicator texts of the current record, by the query's state.
    static const QString BrowseMark;
    static const QString EditMark;
    static const QString InsertMark;

signals:
    // Passed on from the query once the model has followed the change.
    void CurrentRowChanged(int row);
    void StateChanged(TDataSetState state);
    // The indicator of a row, its headerData, changed.
    void MarkChanged(int row);

private:
    void ReportFailure(const QString& failure) const;
    QPointer<TQuery> query_;
    bool reshaping_ = false;
    mutable bool failureReported_ = false; // since the query last opened
    class TableModel;
    TableModel* model_;
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return source_; }

    // While read-only the grid only shows and scrolls.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Fonts of the cells and of the title row.
    void SetCellFont(const QFont& font);
    void SetTitleFont(const QFont& font);

    // The cell editor open in the current row, if any.
    QWidget* CellEditor() const;

    // For a command about to close the query: a record that the user changed in the grid
    // (the grid writable, the query in edit or insert state, a field changed, an open cell
    // editor's text included) is posted as leaving its row would post it. A failed post
    // shows the default exception message and leaves the record to the command.
    void PostChangedRecord();

    // No incremental search: it would read the rows one by one.
    void keyboardSearch(const QString&) override {}

    // Rows all have one height, so a row's place is found by arithmetic. These hide
    // QTableView's own, which ask a vertical header of one section per row.
    int rowAt(int y) const;
    int rowViewportPosition(int row) const;
    int rowHeight(int row) const;

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    using QTableView::edit;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    int sizeHintForColumn(int column) const override;

protected slots:
    void verticalScrollbarValueChanged(int value) override;

private:
    TQuery* Query() const;
    bool CanChangeRows() const;
    int RowCount() const;
    int RowHeight() const;
    void FollowRows();
    void FollowRowCount();
    void SetRowRange(int first);
    void ScrollRows();
    void FollowQueryRow(int row);
    void FollowState(TDataSetState state);
    void ShowQueryRow();
    void KeepSelectionOnCurrentRow();
    void ScrollToColumn(int column, ScrollHint hint);
    void CommitEditor();
    void DropEditor();
    void FitColumns();

    QPointer<TDataSource> source_;
    bool readOnly_ = false;
    bool following_ = false; // the grid is moving to the query's row, not the other way
    int shownOffset_ = 0;    // the rows' offset that the viewport shows
    bool rowsFit_ = true;    // as last laid out: every row fits without a scroll bar
    int rowRoom_ = 0;        // as last laid out: the height the rows have
    int fitRows_ = 0;        // as last laid out: the rows that fit without a scroll bar
    QRect markedStrip_;      // the changed rows' strip marked for the next paint
    class CellDelegate;
    CellDelegate* delegate_;
    class IndicatorColumn;
    IndicatorColumn* indicator_;
    QList<QMetaObject::Connection> connections_;
};
