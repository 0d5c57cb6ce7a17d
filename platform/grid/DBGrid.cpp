#include "platform/grid/DBGrid.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Guard.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

const QString TDataSource::BrowseMark = QStringLiteral("▶");
const QString TDataSource::EditMark = QStringLiteral("I");
const QString TDataSource::InsertMark = QStringLiteral("*");

namespace {

bool Editing(const TQuery* q)
{
    return q && (q->State() == TDataSetState::dsEdit || q->State() == TDataSetState::dsInsert);
}

} // namespace

// ---- the model over the query

// Keeps its own row count: the query signals a row inserted or removed after its data
// already count it, while the view must hear "about to" with the old count.
class TDataSource::TableModel : public QAbstractTableModel {
public:
    explicit TableModel(TDataSource* source) : QAbstractTableModel(source), source_(source) {}

    void Attach(TQuery* q)
    {
        for (const auto& c : connections_)
            disconnect(c);
        connections_.clear();
        if (q) {
            connections_ << connect(q, &TQuery::DataSetOpened, this, [this] { Reset(); })
                         << connect(q, &TQuery::DataSetClosed, this, [this] { Reset(); })
                         << connect(q, &QObject::destroyed, this, [this] { Reset(); })
                         << connect(q, &TQuery::RowInserted, this, [this](int row) { InsertRow(row); })
                         << connect(q, &TQuery::RowRemoved, this, [this](int row) { RemoveRow(row); })
                         << connect(q, &TQuery::RowChanged, this, [this](int row) { ChangeRow(row); })
                         << connect(q, &TQuery::CurrentRowChanged, this, [this](int) { MarkCurrent(); })
                         << connect(q, &TQuery::StateChanged, this, [this](TDataSetState) { MarkCurrent(); });
        }
        Reset();
    }

    // Without the base's two virtual count calls: the view asks for an index per cell.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || row < 0 || row >= rows_ || column < 0 || column >= names_.size())
            return {};
        return createIndex(row, column);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(names_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const TQuery* q = Query();
        return q ? q->Value(index.row(), index.column()) : QString();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (role == Qt::DisplayRole && section >= 0 && section < names_.size())
                return names_[section];
            return {};
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return {};
        const TQuery* q = Query();
        if (!q || section != q->RecNo())
            return QString();
        switch (q->State()) {
        case TDataSetState::dsEdit: return EditMark;
        case TDataSetState::dsInsert: return InsertMark;
        default: return BrowseMark;
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const TQuery* q = Query();
        if (Editing(q) && index.row() == q->RecNo())
            f |= Qt::ItemIsEditable;
        return f;
    }

    // A committed cell editor: the field of the current record takes the text.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        TQuery* q = Query();
        if (role != Qt::EditRole || !index.isValid() || !Editing(q) || index.row() != q->RecNo())
            return false;
        const QString text = value.toString();
        if (text == q->Value(index.row(), index.column()))
            return true; // an editor left unchanged changes nothing
        bool done = false;
        forms::Guard([&] {
            q->Fields(index.column())->SetAsString(text);
            done = true;
        });
        return done;
    }

private:
    TQuery* Query() const { return source_->DataSet(); }

    struct Reshape {
        explicit Reshape(TDataSource* s) : source(s), was(s->reshaping_) { s->reshaping_ = true; }
        ~Reshape() { source->reshaping_ = was; }
        TDataSource* source;
        bool was;
    };

    // Only the count and the names: rows are read as they are shown.
    void Reset()
    {
        const Reshape reshape(source_);
        beginResetModel();
        const TQuery* q = Query();
        names_.clear();
        rows_ = 0;
        marked_ = -1;
        if (q && q->Active()) {
            for (int c = 0; c < q->FieldCount(); ++c)
                names_ << q->Fields(c)->FieldName();
            rows_ = q->RecordCount();
            marked_ = q->RecNo();
        }
        endResetModel();
    }

    void InsertRow(int row)
    {
        row = std::clamp(row, 0, rows_);
        const Reshape reshape(source_);
        beginInsertRows({}, row, row);
        ++rows_;
        if (marked_ >= row)
            ++marked_;
        endInsertRows();
    }

    void RemoveRow(int row)
    {
        if (row < 0 || row >= rows_)
            return;
        const Reshape reshape(source_);
        beginRemoveRows({}, row, row);
        --rows_;
        if (marked_ == row)
            marked_ = -1;
        else if (marked_ > row)
            --marked_;
        endRemoveRows();
    }

    void ChangeRow(int row)
    {
        if (row < 0 || row >= rows_ || names_.isEmpty())
            return;
        emit dataChanged(index(row, 0), index(row, int(names_.size()) - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
    }

    // Moves the indicator: the old row loses it, the current one shows the state.
    void MarkCurrent()
    {
        const TQuery* q = Query();
        const int now = q ? q->RecNo() : -1;
        if (marked_ >= 0 && marked_ < rows_ && marked_ != now)
            emit headerDataChanged(Qt::Vertical, marked_, marked_);
        marked_ = now;
        if (now >= 0 && now < rows_)
            emit headerDataChanged(Qt::Vertical, now, now);
    }

    TDataSource* source_;
    QList<QMetaObject::Connection> connections_;
    QStringList names_;
    int rows_ = 0;
    int marked_ = -1;
};

TDataSource::TDataSource(QObject* parent)
    : QObject(parent), model_(new TableModel(this))
{
}

TDataSource::~TDataSource() = default;

void TDataSource::SetDataSet(TQuery* query)
{
    if (query_)
        disconnect(query_, nullptr, this, nullptr);
    query_ = query;
    // The model hears each change first, so the grid finds the rows it moves to.
    model_->Attach(query);
    if (query) {
        connect(query, &TQuery::CurrentRowChanged, this, &TDataSource::CurrentRowChanged);
        connect(query, &TQuery::StateChanged, this, &TDataSource::StateChanged);
    }
}

QAbstractTableModel* TDataSource::Model() const
{
    return model_;
}

// ---- the grid

namespace {

// The indicator column: its width is fixed, so measuring every mark again after each
// reset, insert or state change is work for nothing.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) { setSectionsClickable(true); }
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }
};

} // namespace

// Remembers the editor it made, so that the grid can commit or drop it from its own keys.
// Paints a cell itself: the style's item painting lays the text out twice per cell, which
// made one screen of the grid cost more than the statement behind it.
class TDBGrid::CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        const QStyle* style = view ? view->style() : QApplication::style();
        QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            p->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            const QRect box = option.rect.adjusted(margin, 0, -margin, 0);
            const QFontMetrics& metrics = option.fontMetrics;
            // A text wider than its cell is cut at the cell's edge. Clipping costs nothing
            // when it fits, where measuring would lay every text out a second time.
            const bool mayOverflow = text.size() * metrics.maxWidth() > box.width();
            // The view paints without a clip of its own; saving the whole painter state
            // for every cell would cost more than the text.
            const bool ownClip = mayOverflow && !p->hasClipping();
            if (ownClip) {
                p->setClipRect(box);
            } else if (mayOverflow) {
                p->save();
                p->setClipRect(box, Qt::IntersectClip);
            }
            p->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            p->setFont(option.font);
            const int top = box.top() + (box.height() - metrics.height()) / 2;
            p->drawText(QPointF(box.left(), top + metrics.ascent()), text);
            if (ownClip)
                p->setClipping(false);
            else if (mayOverflow)
                p->restore();
        }
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &option, view);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            focus.backgroundColor = option.palette.color((option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled,
                                                         selected ? QPalette::Highlight : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, view);
        }
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        editor = w;
        return w;
    }
    mutable QPointer<QWidget> editor;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), delegate_(new CellDelegate(this))
{
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    setShowGrid(true);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);

    // The indicator column: fixed rows, so a long result costs nothing per row.
    setVerticalHeader(new IndicatorHeader(this));
    QHeaderView* indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setMinimumSectionSize(1);
    indicator->setHighlightSections(false);
    indicator->setFixedWidth(14);

    SetCellFont(font());
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetDataSource(TDataSource* source)
{
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    source_ = source;
    setModel(source ? source->Model() : nullptr);
    if (!source)
        return;
    connections_ << connect(source, &TDataSource::CurrentRowChanged, this, [this](int row) { FollowQueryRow(row); })
                 << connect(source, &TDataSource::StateChanged, this, [this](TDataSetState s) { FollowState(s); })
                 << connect(source->Model(), &QAbstractItemModel::modelReset, this, [this] { FitColumns(); })
                 << connect(source->Model(), &QAbstractItemModel::rowsInserted, this, [this] { ShowQueryRow(); })
                 << connect(source->Model(), &QAbstractItemModel::rowsRemoved, this, [this] { ShowQueryRow(); });
    FitColumns();
    ShowQueryRow();
}

void TDBGrid::SetCellFont(const QFont& font)
{
    setFont(font);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
}

void TDBGrid::SetTitleFont(const QFont& font)
{
    horizontalHeader()->setFont(font);
    FitColumns();
}

QWidget* TDBGrid::CellEditor() const
{
    return state() == QAbstractItemView::EditingState ? delegate_->editor.data() : nullptr;
}

TQuery* TDBGrid::Query() const
{
    return source_ ? source_->DataSet() : nullptr;
}

bool TDBGrid::CanChangeRows() const
{
    const TQuery* q = Query();
    return !readOnly_ && q && q->Active() && q->CanModify();
}

// Titles fit their text; nothing reads the rows.
void TDBGrid::FitColumns()
{
    if (!model())
        return;
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    const int least = QFontMetrics(font()).averageCharWidth() * 8;
    for (int c = 0; c < model()->columnCount(); ++c) {
        const QString title = model()->headerData(c, Qt::Horizontal).toString();
        setColumnWidth(c, std::max(titleMetrics.horizontalAdvance(title) + 12, least));
    }
}

// The grid's current cell moves to the query's row, keeping its column.
void TDBGrid::ShowQueryRow()
{
    const TQuery* q = Query();
    if (!q || !model())
        return;
    const int row = q->RecNo();
    if (row < 0 || row >= model()->rowCount())
        return;
    if (currentIndex().isValid() && currentIndex().row() == row)
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const bool was = following_;
    following_ = true;
    setCurrentIndex(model()->index(row, std::min(column, std::max(0, model()->columnCount() - 1))));
    following_ = was;
}

void TDBGrid::FollowQueryRow(int)
{
    ShowQueryRow();
}

// A record that left edit or insert state by the query's own doing drops its cell editor.
void TDBGrid::FollowState(TDataSetState state)
{
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        DropEditor();
}

void TDBGrid::CommitEditor()
{
    if (QWidget* w = CellEditor()) {
        commitData(w);
        closeEditor(w, QAbstractItemDelegate::NoHint);
    }
}

void TDBGrid::DropEditor()
{
    if (QWidget* w = CellEditor())
        closeEditor(w, QAbstractItemDelegate::RevertModelCache);
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    TQuery* q = Query();
    if (readOnly_ || !index.isValid() || !q || !q->Active() || index.row() != q->RecNo())
        return false;
    if (!Editing(q)) {
        // Typing starts an edit only through a data source with automatic editing.
        if (!source_->AutoEdit || !q->CanModify() || trigger == QAbstractItemView::CurrentChanged)
            return false;
        bool started = false;
        forms::Guard([&] {
            q->Edit();
            started = true;
        });
        if (!started || !Editing(q))
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base commits an open cell editor first, so its text is part of the row.
    QTableView::currentChanged(current, previous);
    TQuery* q = Query();
    if (source_ && source_->Reshaping())
        return; // the query moved already; its row is shown once the rows are in place
    if (following_ || !current.isValid() || !q || !q->Active() || current.row() == q->RecNo())
        return;
    forms::Guard([&] {
        try {
            q->MoveTo(current.row());
        } catch (...) {
            // The row could not be left: the grid stays on it before the error shows.
            ShowQueryRow();
            throw;
        }
    });
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    TQuery* q = Query();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (q && q->Active()) {
        switch (event->key()) {
        case Qt::Key_Escape:
            // An open cell editor takes the first Escape itself; this one drops the row's changes.
            if (mods == Qt::NoModifier && Editing(q)) {
                forms::Guard([q] { q->Cancel(); });
                event->accept();
                return;
            }
            break;
        case Qt::Key_Insert:
            if (mods == Qt::NoModifier) {
                if (CanChangeRows()) {
                    CommitEditor();
                    forms::Guard([q] { q->Insert(); });
                }
                event->accept();
                return;
            }
            break;
        case Qt::Key_Delete:
            if (mods == Qt::ControlModifier) {
                if (CanChangeRows() && !q->IsEmpty() &&
                    MessageDlg(QStringLiteral("Delete record?"), mtConfirmation, mbOK | mbCancel) == mrOk) {
                    DropEditor();
                    forms::Guard([q] { q->Delete(); });
                }
                event->accept();
                return;
            }
            break;
        case Qt::Key_Down:
            if (mods == Qt::NoModifier && CanChangeRows() && q->RecNo() >= q->RecordCount() - 1) {
                CommitEditor();
                // An untouched new row at the end stays the one new row.
                const bool untouchedNew = q->State() == TDataSetState::dsInsert && !q->Modified() &&
                                          q->RecNo() == q->RecordCount() - 1;
                if (!untouchedNew)
                    forms::Guard([q] { q->Append(); });
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}
