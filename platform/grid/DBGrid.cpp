#include "platform/grid/DBGrid.h"

#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/EditBox.h"
#include "platform/forms/Guard.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <algorithm>
#include <limits>
#include <vector>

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
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return Text(index);
        if (role == Qt::ToolTipRole)
            return TDataSource::MissingRowHint(source_->Cell(index.row(), index.column(), 0));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (role == Qt::DisplayRole && section >= 0 && section < names_.size())
                return names_[section];
            return {};
        }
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

    // The text is read straight into the variant, which is built in the caller's place (one
    // return of one object): a string handed on and copied costs more than reading it. The
    // variant is new, so its string is its own and is written without a check for sharing.
    QVariant Text(const QModelIndex& index) const
    {
        QVariant text{QString()};
        source_->ReadCell(index.row(), index.column(), *static_cast<QString*>(const_cast<void*>(text.constData())));
        return text;
    }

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
    }

    // Moves the indicator: the old row loses it, the current one shows the state. Not told
    // as the model's header data changing: every view of the model, the titles too, would
    // lay itself out again and repaint whole for it.
    void MarkCurrent()
    {
        const TQuery* q = Query();
        const int now = q ? q->RecNo() : -1;
        if (marked_ >= 0 && marked_ < rows_ && marked_ != now)
            emit source_->MarkChanged(marked_);
        marked_ = now;
        if (now >= 0 && now < rows_)
            emit source_->MarkChanged(now);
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
    failureReported_ = false;
    if (query) {
        connect(query, &TQuery::CurrentRowChanged, this, &TDataSource::CurrentRowChanged);
        connect(query, &TQuery::StateChanged, this, &TDataSource::StateChanged);
        connect(query, &TQuery::DataSetOpened, this, [this] { failureReported_ = false; });
    }
}

QAbstractTableModel* TDataSource::Model() const
{
    return model_;
}

TCellValue TDataSource::Cell(int row, int column, int maxLength) const
{
    if (!query_)
        return {};
    TCellValue cell = query_->CellValue(row, column, maxLength);
    if (cell.State == TRowState::rsUnreadable)
        ReportFailure(cell.Failure);
    return cell;
}

TRowState TDataSource::ReadCell(int row, int column, QString& text) const
{
    if (!query_) {
        text.clear();
        return TRowState::rsPresent;
    }
    const TRowState state = query_->ReadCell(row, column, text);
    if (state == TRowState::rsUnreadable && !failureReported_)
        ReportFailure(query_->CellValue(row, column, 0).Failure);
    return state;
}

void TDataSource::ReportFailure(const QString& failure) const
{
    if (failureReported_)
        return;
    failureReported_ = true;
    QMetaObject::invokeMethod(
        const_cast<TDataSource*>(this),
        [failure] {
            if (Application)
                Application->ShowException(failure);
        },
        Qt::QueuedConnection);
}

QString TDataSource::MissingRowHint(const TCellValue& cell)
{
    switch (cell.State) {
    case TRowState::rsDeleted: return QStringLiteral("This record was deleted by another program.");
    case TRowState::rsUnreadable: return cell.Failure;
    case TRowState::rsPresent: break;
    }
    return {};
}

// ---- the grid

// The indicator column beside the rows. It holds no section of its own: a header of one
// section per row walks every row whenever one is inserted or removed. It keeps its own
// empty model and paints one section, with the row's mark, for each row on screen.
class TDBGrid::IndicatorColumn : public QHeaderView {
public:
    explicit IndicatorColumn(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {}
    void setModel(QAbstractItemModel*) override {}
    void setSelectionModel(QItemSelectionModel*) override {}
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QAbstractItemModel* model = grid_->model();
        const int rows = grid_->RowCount();
        if (rows == 0)
            return;
        const int height = grid_->RowHeight();
        const QRect dirty = event->rect();
        const int first = grid_->rowAt(std::max(0, dirty.top()));
        const int bottomRow = grid_->rowAt(dirty.bottom());
        const int last = first < 0 ? -1 : bottomRow < 0 ? rows - 1 : bottomRow;
        QPainter painter(viewport());
        QStyleOptionHeader option;
        initStyleOption(&option);
        if (window()->isActiveWindow())
            option.state |= QStyle::State_Active;
        option.textAlignment = Qt::AlignCenter;
        const QStyle::State state = option.state;
        int painted = dirty.top() - 1; // the last line painted
        for (int row = first; row <= last; ++row) {
            option.rect = QRect(0, grid_->rowViewportPosition(row), viewport()->width(), height);
            option.section = row;
            option.state = row == pressed_ ? state | QStyle::State_Sunken : state;
            option.position = rows == 1         ? QStyleOptionHeader::OnlyOneSection
                              : row == 0        ? QStyleOptionHeader::Beginning
                              : row == rows - 1 ? QStyleOptionHeader::End
                                                : QStyleOptionHeader::Middle;
            option.text = model->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
            painted = option.rect.bottom();
        }
        if (painted < dirty.bottom()) { // below the last row
            QStyleOption empty;
            empty.initFrom(this);
            empty.rect = QRect(0, painted + 1, viewport()->width(), dirty.bottom() - painted);
            style()->drawControl(QStyle::CE_HeaderEmptyArea, &empty, &painter, this);
        }
    }

    // A pressed section looks sunken, as on any clickable header; pressing moves nothing.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            Press(grid_->rowAt(event->position().toPoint().y()));
        QHeaderView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (pressed_ >= 0 && (event->buttons() & Qt::LeftButton))
            Press(grid_->rowAt(event->position().toPoint().y()));
        QHeaderView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        Press(-1);
        QHeaderView::mouseReleaseEvent(event);
    }

private:
    void Press(int row)
    {
        if (row != pressed_) {
            pressed_ = row;
            viewport()->update();
        }
    }

    TDBGrid* grid_;
    int pressed_ = -1;
};

// Remembers the editor it made, so that the grid can commit or drop it from its own keys.
// Paints a cell itself: the style's item painting lays the text out twice per cell, which
// made one screen of the grid cost more than the statement behind it.
class TDBGrid::CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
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
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect box = option.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetrics& metrics = option.fontMetrics;
        // Only what can show in the cell is read and drawn: a value of megabytes costs what
        // one that fills the cell does.
        const TDataSource* source = grid_->DataSource();
        const TCellValue cell =
            source ? source->Cell(index.row(), index.column(), ShownLength(box.width(), option.font, metrics)) : TCellValue{};
        // A row deleted by another program, or one that could not be read, is hatched
        // across: it is no contact with empty fields.
        if (cell.State != TRowState::rsPresent)
            p->fillRect(option.rect, QBrush(option.palette.color(group, QPalette::Dark), Qt::BDiagPattern));
        const QString& text = cell.Text;
        if (!text.isEmpty()) {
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
    // The field's declared size binds the editor as an edit box's length limit binds it,
    // whole characters only; without a size there is no limit (not Qt's 32767).
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* box = qobject_cast<QLineEdit*>(w)) {
            box->setValidator(new TWholeCharacters(box));
            // Kept apart from the box's own modified flag, which a correction of the text clears.
            QObject::connect(box, &QLineEdit::textEdited, box, [box, size = FieldSize(index)] {
                box->setProperty(kChangedByUser, true);
                if (size > 0)
                    KeepToSize(box, size);
            });
        }
        editor = w;
        return w;
    }
    // A stored text longer than the field's size shows whole; it is cut only once the user
    // changes it.
    void setEditorData(QWidget* w, const QModelIndex& index) const override
    {
        auto* box = qobject_cast<QLineEdit*>(w);
        if (box)
            box->setMaxLength(std::numeric_limits<int>::max());
        QStyledItemDelegate::setEditorData(w, index);
        const int size = FieldSize(index);
        if (box && size > 0 && box->text().size() <= size)
            box->setMaxLength(size);
    }
    // An editor whose text the user did not change writes nothing.
    void setModelData(QWidget* w, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QLineEdit*>(w); box && !box->property(kChangedByUser).toBool())
            return;
        QStyledItemDelegate::setModelData(w, model, index);
    }
    mutable QPointer<QWidget> editor;

private:
    // The most characters that can show in width pixels: the font's narrowest glyphs side by
    // side, and a margin for the few narrower still.
    int ShownLength(int width, const QFont& font, const QFontMetrics& metrics) const
    {
        // Asked for every cell painted: a font compares cheaper than its key is built.
        if (narrowest_ == 0 || font != narrowestFont_) {
            narrowestFont_ = font;
            narrowest_ = metrics.maxWidth();
            for (const QChar c : QStringLiteral(" !'.,:;Iijl|"))
                narrowest_ = std::min(narrowest_, metrics.horizontalAdvance(c));
            narrowest_ = std::max(1, narrowest_);
        }
        return std::max(0, width) / narrowest_ + 8;
    }
    int FieldSize(const QModelIndex& index) const
    {
        const TQuery* q = grid_->Query();
        return q && index.column() < q->FieldCount() ? q->Fields(index.column())->Size() : 0;
    }
    static constexpr const char* kChangedByUser = "changedByUser";
    static void KeepToSize(QLineEdit* box, int size)
    {
        if (box->maxLength() <= size)
            return;
        const int cursor = std::min(box->cursorPosition(), size);
        box->setMaxLength(size); // cuts the text
        box->setCursorPosition(cursor);
    }

    TDBGrid* grid_;
    mutable QFont narrowestFont_; // the font whose narrowest glyph narrowest_ is
    mutable int narrowest_ = 0; // 0: not measured yet
};

namespace {

// The titles above the columns. Every new result resets their sections, and the base then
// measures each title's text again for the row's height; the titles and their font are
// nearly always those of the last result, so that measure is kept for them.
class TitleRow : public QHeaderView {
public:
    explicit TitleRow(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    QSize sizeHint() const override
    {
        const int sections = count();
        const QAbstractItemModel* titles = model();
        // Without titles (a closed result) there is nothing to measure, nor to keep.
        if (sections == 0 || !titles)
            return QHeaderView::sizeHint();
        Measured now{font(), style(), {}, {}};
        now.titles.reserve(sections);
        now.hidden.reserve(sections);
        for (int c = 0; c < sections; ++c) {
            now.titles << titles->headerData(c, orientation()).toString();
            now.hidden << isSectionHidden(c);
        }
        if (!(now == measured_)) {
            hint_ = QHeaderView::sizeHint();
            measured_ = std::move(now);
        }
        return hint_;
    }

private:
    struct Measured {
        QFont font;
        const QStyle* style = nullptr;
        QStringList titles;
        QList<bool> hidden;
        bool operator==(const Measured&) const = default;
    };
    mutable Measured measured_;
    mutable QSize hint_;
};

} // namespace

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), delegate_(new CellDelegate(this)), indicator_(new IndicatorColumn(this))
{
    setVerticalHeader(indicator_);
    setHorizontalHeader(new TitleRow(this));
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

    // Rows and columns scroll one at a time, as the grid lays its rows out.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    indicator_->setMinimumSectionSize(1);
    indicator_->setHighlightSections(false);
    indicator_->setFixedWidth(14);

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
    QAbstractItemModel* model = source->Model();
    connections_ << connect(source, &TDataSource::CurrentRowChanged, this, [this](int row) { FollowQueryRow(row); })
                 << connect(source, &TDataSource::StateChanged, this, [this](TDataSetState s) { FollowState(s); })
                 << connect(model, &QAbstractItemModel::modelReset, this, [this] {
                        FitColumns();
                        FollowRows();
                    })
                 << connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
                        FollowRowCount();
                        ShowQueryRow();
                    })
                 << connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
                        FollowRowCount();
                        ShowQueryRow();
                    })
                 << connect(source, &TDataSource::MarkChanged, this, [this] { indicator_->viewport()->update(); });
    FitColumns();
    FollowRows();
    ShowQueryRow();
}

void TDBGrid::SetCellFont(const QFont& font)
{
    setFont(font);
    // The one row height; the indicator column keeps it, as a header keeps its sections' size.
    indicator_->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    FollowRows();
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

int TDBGrid::RowCount() const
{
    return model() ? model()->rowCount() : 0;
}

int TDBGrid::RowHeight() const
{
    return std::max(1, indicator_->defaultSectionSize());
}

int TDBGrid::rowHeight(int row) const
{
    return row >= 0 && row < RowCount() ? RowHeight() : 0;
}

// The bar's value is the first row shown; scrolled to the end, the last row sits on the
// bottom edge instead, as a header places its last section.
int TDBGrid::verticalOffset() const
{
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return std::max(0, RowCount() * RowHeight() - viewport()->height());
    return bar->value() * RowHeight();
}

int TDBGrid::rowViewportPosition(int row) const
{
    return row >= 0 && row < RowCount() ? row * RowHeight() - verticalOffset() : -1;
}

int TDBGrid::rowAt(int y) const
{
    const int content = y + verticalOffset();
    if (content < 0)
        return -1;
    const int row = content / RowHeight();
    return row < RowCount() ? row : -1;
}

QModelIndex TDBGrid::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    return row >= 0 && column >= 0 ? model()->index(row, column) : QModelIndex();
}

QRect TDBGrid::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent().isValid() || isColumnHidden(index.column()))
        return {};
    const int line = showGrid() ? 1 : 0;
    return {columnViewportPosition(index.column()), rowViewportPosition(index.row()), columnWidth(index.column()) - line,
            RowHeight() - line};
}

QRegion TDBGrid::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != model() || range.parent().isValid())
            continue;
        const QRect box = visualRect(range.topLeft()).united(visualRect(range.bottomRight()));
        if (view.intersects(box))
            region += box.intersected(view);
    }
    return region;
}

// The base looks a changed range of cells up in the vertical header, which holds no rows:
// the rows' strip on screen is repainted, found by arithmetic as the rows are laid out.
void TDBGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QTableView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const int offset = verticalOffset();
    const int top = std::max(0, std::min(topLeft.row(), bottomRight.row()) * RowHeight() - offset);
    const int bottom = std::min(viewport()->height(), (std::max(topLeft.row(), bottomRight.row()) + 1) * RowHeight() - offset);
    const QRect strip(0, top, viewport()->width(), bottom - top);
    // Each field set in a row changes it again: it is marked once until it is painted.
    if (strip.isEmpty() || strip == markedStrip_)
        return;
    viewport()->update(strip);
    markedStrip_ = strip;
}

// The row count or the row height changed: the scroll range and the screen follow.
void TDBGrid::FollowRows()
{
    updateGeometries();
    viewport()->update();
    indicator_->viewport()->update();
}

// A row was inserted or removed. The titles and the columns stay as they are laid out
// unless the rows begin or cease to fit, which shows or hides the rows' scroll bar; else
// only the rows' range follows, as laying out the whole view costs more than the write.
void TDBGrid::FollowRowCount()
{
    if ((fitRows_ >= RowCount()) != rowsFit_) {
        FollowRows();
        return;
    }
    SetRowRange(verticalScrollBar()->value());
    viewport()->update();
    indicator_->viewport()->update();
}

void TDBGrid::updateGeometries()
{
    // The base lays out the titles, the indicator column and the columns' scroll bar. It
    // finds no rows in the indicator column and empties the rows' scroll range, so the
    // range is set again here and the first row shown kept.
    QScrollBar* bar = verticalScrollBar();
    const int first = bar->value();
    const int firstColumn = horizontalScrollBar()->value();
    QTableView::updateGeometries();
    const int rows = RowCount();
    QHeaderView* titles = horizontalHeader();
    const QSize most = maximumViewportSize();
    const bool columnsFit = most.width() >= titles->length();
    fitRows_ = most.height() / RowHeight();
    const bool rowsFit = fitRows_ >= rows;
    const QSize room = columnsFit && rowsFit ? most : viewport()->size(); // all fits: no scroll bar takes room
    if (columnsFit && !rowsFit) {
        // Finding no rows, the base counted the columns that fit as if no vertical scroll
        // bar took room; count them again in the room there is.
        int fit = 0;
        for (int used = 0, visual = titles->count() - 1; visual >= 0; --visual) {
            const int column = titles->logicalIndex(visual);
            if (titles->isSectionHidden(column))
                continue;
            used += titles->sectionSize(column);
            if (used > room.width())
                break;
            ++fit;
        }
        fit = std::max(fit, 1);
        const int shown = titles->count() - titles->hiddenSectionCount();
        horizontalScrollBar()->setRange(0, shown - fit);
        horizontalScrollBar()->setPageStep(fit);
        horizontalScrollBar()->setValue(firstColumn);
        if (fit >= shown)
            titles->setOffset(0);
    }
    rowsFit_ = rowsFit;
    rowRoom_ = room.height();
    SetRowRange(first);
}

// Rows of the one height in the room there is; the first row shown kept.
void TDBGrid::SetRowRange(int first)
{
    QScrollBar* bar = verticalScrollBar();
    const int rows = RowCount();
    const int page = std::clamp(rowRoom_ / RowHeight(), 1, std::max(1, rows));
    bar->setRange(0, std::max(0, rows - page));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setValue(first);
    ScrollRows(); // a new height moves the last row's place at the end
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    if (dx) {
        markedStrip_ = {};
        QTableView::scrollContentsBy(dx, 0);
    }
    if (dy)
        ScrollRows();
}

// The base asks the window system where the mouse is on every scroll, to track a hovered
// cell that this grid does not show, and offers the model to fetch more rows, which it never
// needs: a row appended at the end of a long list pays for both.
void TDBGrid::verticalScrollbarValueChanged(int) {}

// Moves what the viewport shows, its cell editor included, to the rows' present offset.
void TDBGrid::ScrollRows()
{
    const int offset = verticalOffset();
    if (offset == shownOffset_)
        return;
    markedStrip_ = {}; // what was marked moves with the rows
    viewport()->scroll(0, shownOffset_ - offset);
    shownOffset_ = offset;
    indicator_->viewport()->update();
}

void TDBGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent().isValid() || isColumnHidden(index.column()))
        return;
    ScrollToColumn(index.column(), hint);

    const int height = viewport()->height();
    const int top = rowViewportPosition(index.row());
    if (hint == EnsureVisible) {
        if (top < 0 || RowHeight() > height)
            hint = PositionAtTop;
        else if (top + RowHeight() > height)
            hint = PositionAtBottom;
    }
    // Rows above the target that still fit with it into the room the hint leaves.
    const auto above = [this](int room) { return std::max(0, room / RowHeight() - 1); };
    if (hint == PositionAtTop)
        verticalScrollBar()->setValue(index.row());
    else if (hint == PositionAtBottom)
        verticalScrollBar()->setValue(index.row() - above(height));
    else if (hint == PositionAtCenter)
        verticalScrollBar()->setValue(index.row() - above(height / 2));
    update(index);
}

// Columns scroll one at a time, as rows do: the bar's value is the first column shown.
void TDBGrid::ScrollToColumn(int column, ScrollHint hint)
{
    const QHeaderView* titles = horizontalHeader();
    const int width = viewport()->width();
    const int left = titles->sectionPosition(column) - titles->offset();
    const int size = titles->sectionSize(column);
    const bool offLeft = left < 0;
    const bool offRight = left + size > width;
    int first = titles->visualIndex(column);
    if (hint == PositionAtCenter || offRight) {
        const int room = hint == PositionAtCenter ? width / 2 : width;
        for (int x = size; first > 0; --first) {
            x += titles->sectionSize(titles->logicalIndex(first - 1));
            if (x > room)
                break;
        }
    }
    if (offLeft || offRight || hint == PositionAtCenter)
        horizontalScrollBar()->setValue(first);
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int bottom = RowCount() - 1;
    const int right = model() ? model()->columnCount() - 1 : -1;
    if (bottom < 0 || right < 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0);
    int row = current.row();
    int column = current.column();
    switch (action) {
    case MoveUp:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
        row = std::min(bottom, row + 1);
        break;
    case MoveLeft:
        column = std::max(0, column - 1);
        break;
    case MoveRight:
        column = std::min(right, column + 1);
        break;
    case MovePrevious: // Shift+Tab runs back through the rows, round from the first to the last
        if (--column < 0) {
            column = right;
            row = row == 0 ? bottom : row - 1;
        }
        break;
    case MoveNext: // Tab runs on through the rows, round from the last to the first
        if (++column > right) {
            column = 0;
            row = row == bottom ? 0 : row + 1;
        }
        break;
    case MoveHome:
        column = 0;
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        column = right;
        if (modifiers & Qt::ControlModifier)
            row = bottom;
        break;
    case MovePageUp: {
        const int target = rowAt(visualRect(current).bottom() - viewport()->height());
        row = target < 0 ? 0 : target;
        break;
    }
    case MovePageDown: {
        const int target = rowAt(visualRect(current).top() + viewport()->height());
        row = target < 0 ? bottom : target;
        break;
    }
    }
    return model()->index(row, column);
}

// What the base measures to fit a column: the rows on screen, then rows around them, up to
// the titles' precision.
int TDBGrid::sizeHintForColumn(int column) const
{
    if (!model())
        return -1;
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int rows = RowCount();
    const int limit = horizontalHeader()->resizeContentsPrecision();
    int hint = 0;
    int measured = 0;
    const auto measure = [&](int row) {
        const QModelIndex index = model()->index(row, column);
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
        ++measured;
    };
    const int top = std::max(0, rowAt(0));
    int bottom = rowAt(viewport()->height());
    if (!isVisible() || bottom < 0)
        bottom = rows - 1;
    const auto more = [&] { return limit < 0 || measured < limit; };
    int below = top;
    for (; below <= bottom && (limit == 0 || more()); ++below)
        measure(below);
    int above = top;
    --below;
    while (limit != 0 && more() && (above > 0 || below < rows - 1)) {
        if ((measured % 2 && above > 0) || below == rows - 1)
            measure(--above);
        else
            measure(++below);
    }
    return showGrid() ? hint + 1 : hint;
}

// As the base paints, with each row's place found by arithmetic.
void TDBGrid::paintEvent(QPaintEvent* event)
{
    markedStrip_ = {};
    const int rows = RowCount();
    const int columns = model() ? model()->columnCount() : 0;
    QPainter painter(viewport());
    if (rows == 0 || columns == 0 || !itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int line = showGrid() ? 1 : 0;
    const int height = RowHeight();
    const QHeaderView* titles = horizontalHeader();
    const int contentRight = titles->length() - titles->offset() - 1;
    const int contentBottom = std::min(rows * height - verticalOffset() - 1, viewport()->height());
    const QModelIndex current = currentIndex();
    const bool focused = current.isValid() && (hasFocus() || viewport()->hasFocus());
    const QItemSelectionModel* selection = selectionModel();
    const QPen gridPen(QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))), 1,
                       gridStyle());

    // Cells are painted once even where the dirty rectangles overlap.
    const int firstRow = std::max(0, rowAt(0));
    const int firstColumn = std::max(0, titles->visualIndexAt(0));
    const int shownColumns = columns - firstColumn;
    std::vector<bool> drawn(size_t(std::max(0, std::min(rows - firstRow, viewport()->height() / height + 2))) *
                            size_t(std::max(0, shownColumns)));
    for (QRect dirty : event->region()) {
        dirty.setBottom(std::min(dirty.bottom(), contentBottom));
        dirty.setRight(std::min(dirty.right(), contentRight));
        if (!dirty.isValid())
            continue;
        const int top = rowAt(dirty.top());
        const int bottom = rowAt(dirty.bottom());
        int left = titles->visualIndexAt(dirty.left());
        int right = titles->visualIndexAt(dirty.right());
        if (left < 0)
            left = 0;
        if (right < 0)
            right = columns - 1;
        if (top < 0 || bottom < top)
            continue;
        for (int row = top; row <= bottom; ++row) {
            const int y = rowViewportPosition(row);
            for (int visual = left; visual <= right; ++visual) {
                const size_t bit = size_t(row - firstRow) * size_t(shownColumns) + size_t(visual - firstColumn);
                if (bit < drawn.size()) {
                    if (drawn[bit])
                        continue;
                    drawn[bit] = true;
                }
                const int column = titles->logicalIndex(visual);
                if (titles->isSectionHidden(column))
                    continue;
                const QModelIndex index = model()->index(row, column);
                QStyleOptionViewItem cell = option;
                cell.rect = QRect(columnViewportPosition(column), y, columnWidth(column) - line, height - line);
                if (selection && selection->isSelected(index))
                    cell.state |= QStyle::State_Selected;
                if (option.state & QStyle::State_Enabled) {
                    if (!(model()->flags(index) & Qt::ItemIsEnabled))
                        cell.state &= ~QStyle::State_Enabled;
                    cell.palette.setCurrentColorGroup(cell.state & QStyle::State_Enabled ? QPalette::Normal
                                                                                        : QPalette::Disabled);
                }
                if (focused && index == current)
                    cell.state |= QStyle::State_HasFocus;
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
                itemDelegateForIndex(index)->paint(&painter, cell, index);
            }
        }
        if (showGrid()) {
            const QPen old = painter.pen();
            painter.setPen(gridPen);
            for (int row = top; row <= bottom; ++row) {
                const int y = rowViewportPosition(row) + height - line;
                painter.drawLine(QLineF(dirty.left(), y, dirty.right(), y).translated(0.5, 0.5));
            }
            for (int visual = left; visual <= right; ++visual) {
                const int column = titles->logicalIndex(visual);
                if (titles->isSectionHidden(column))
                    continue;
                const int x = columnViewportPosition(column) + columnWidth(column) - line;
                painter.drawLine(QLineF(x, dirty.top(), x, dirty.bottom()).translated(0.5, 0.5));
            }
            painter.setPen(old);
        }
    }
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

void TDBGrid::PostChangedRecord()
{
    TQuery* q = Query();
    if (readOnly_ || !q || !Editing(q))
        return;
    CommitEditor();
    if (q->Modified())
        forms::Guard([q] { q->Post(); });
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
    KeepSelectionOnCurrentRow();
}

void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    KeepSelectionOnCurrentRow();
}

// A move that the query refused leaves the current cell on its row, but the base selects
// the cell that was clicked or moved to after the move: only the current row may be selected.
void TDBGrid::KeepSelectionOnCurrentRow()
{
    QItemSelectionModel* selection = selectionModel();
    const QModelIndex current = currentIndex();
    if (!selection || !current.isValid())
        return;
    const QModelIndexList selected = selection->selectedIndexes();
    if (std::any_of(selected.begin(), selected.end(), [&](const QModelIndex& i) { return i.row() != current.row(); }))
        selection->select(current, QItemSelectionModel::ClearAndSelect);
}
