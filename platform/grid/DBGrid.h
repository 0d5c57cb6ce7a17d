#pragma once
// The data-aware grid: a table view over a query, joined by a data source.
//
// One column per field of the open result, headed by the field's name; an indicator
// column marks the current record. The grid's current row and the query's current
// row are one, both ways.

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

    // The indicator texts of the current record, by the query's state.
    static const QString BrowseMark;
    static const QString EditMark;
    static const QString InsertMark;

signals:
    // Passed on from the query once the model has followed the change.
    void CurrentRowChanged(int row);
    void StateChanged(TDataSetState state);

private:
    QPointer<TQuery> query_;
    bool reshaping_ = false;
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

    // No incremental search: it would read the rows one by one.
    void keyboardSearch(const QString&) override {}

protected:
    using QTableView::edit;
    void keyPressEvent(QKeyEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    TQuery* Query() const;
    bool CanChangeRows() const;
    void FollowQueryRow(int row);
    void FollowState(TDataSetState state);
    void ShowQueryRow();
    void CommitEditor();
    void DropEditor();
    void FitColumns();

    QPointer<TDataSource> source_;
    bool readOnly_ = false;
    bool following_ = false; // the grid is moving to the query's row, not the other way
    class CellDelegate;
    CellDelegate* delegate_;
    QList<QMetaObject::Connection> connections_;
};
