// Pagination: the template's bands placed row by row, a new page when a band does not fit.

#include "platform/report/Pagination.h"

#include <QHash>
#include <QImage>
#include <cmath>
#include <map>

namespace {

// Slack for sums of millimetre values, far below anything printed.
constexpr double kEpsilon = 1e-6;

// Measures on a 600 dpi image so widths do not depend on the screen.
const QPaintDevice* MeasuringDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(23622);
        i.setDotsPerMeterY(23622);
        return i;
    }();
    return &image;
}

constexpr double kMeasuringDotsPerMm = 600.0 / 25.4;

} // namespace

bool TPageItem::operator==(const TPageItem& o) const
{
    return Kind == o.Kind && Name == o.Name && Rect == o.Rect && Text == o.Text
        && Font.family() == o.Font.family() && Font.pointSizeF() == o.Font.pointSizeF()
        && Font.bold() == o.Font.bold() && Font.italic() == o.Font.italic()
        && FontColor == o.FontColor && Color == o.Color && PenWidth == o.PenWidth
        && RightAligned == o.RightAligned;
}

double TextWidthMm(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return 0.0;
    return QFontMetricsF(font, MeasuringDevice()).horizontalAdvance(text) / kMeasuringDotsPerMm;
}

struct TPaginator::Item {
    enum Kind { Label, Field, System, Shape } kind;
    const TQRPrintable* source;
    QString name;
    QString text;
    int field = -1;
    TQRSysDataType data = qrsPageNumber;
    QFont font;
    QColor fontColor;
    std::shared_ptr<QFontMetricsF> metrics;
    double narrowestMm = 0.0; // the font's narrowest glyph
    // Names and groups repeat from row to row: their widths are measured once.
    mutable QHash<QString, double> widths;

    // The part of a text that can show in widthMm (its end, for a text that grows to the
    // left): the font's narrowest glyphs side by side, and a margin for the few narrower still.
    QString Visible(const QString& text, double widthMm, bool fromTheEnd) const
    {
        const auto most = qsizetype(std::ceil(std::max(0.0, widthMm) / narrowestMm)) + 16;
        if (text.size() <= most)
            return text;
        QString part = fromTheEnd ? text.right(most) : text.left(most);
        if (fromTheEnd && part.front().isLowSurrogate())
            part.remove(0, 1);
        else if (!fromTheEnd && part.back().isHighSurrogate())
            part.chop(1);
        return part;
    }

    double Width(const QString& text) const
    {
        if (text.isEmpty())
            return 0.0;
        auto it = widths.constFind(text);
        if (it != widths.cend())
            return *it;
        if (widths.size() >= 4096)
            widths.clear(); // unique texts (numbers) must not grow it without end
        const double w = metrics->horizontalAdvance(text) / kMeasuringDotsPerMm;
        widths.insert(text, w);
        return w;
    }
};

struct TPaginator::Band {
    QString name;
    double height = 0.0;
    double width = 0.0;
    QColor color;
    std::vector<Item> items;
};

TPaginator::TPaginator(const TQuickRep& report, const TReportRows& rows, bool rowsComplete)
    : rows_(rows), page_(report.Page), printIfEmpty_(report.PrintIfEmpty), rowsComplete_(rowsComplete)
{
    std::map<QString, std::shared_ptr<QFontMetricsF>> metrics; // one per font
    auto resolve = [&](const TQRBand* source) {
        auto band = std::make_unique<Band>();
        band->name = source->objectName();
        band->height = source->Height;
        band->width = source->Width > 0 ? source->Width : page_.PaperWidth - page_.LeftMargin - page_.RightMargin;
        band->color = source->Color;
        for (const TQRPrintable* p : source->Printables()) {
            Item item{Item::Label, p, p->objectName(), {}, -1, qrsPageNumber, {}, {}, {}, 0.0, {}};
            if (auto* label = qobject_cast<const TQRLabel*>(p)) {
                item.text = label->Caption;
            } else if (auto* field = qobject_cast<const TQRDBText*>(p)) {
                item.kind = Item::Field;
                for (int i = 0; i < rows.FieldNames.size(); ++i)
                    if (rows.FieldNames[i].compare(field->DataField, Qt::CaseInsensitive) == 0) {
                        item.field = i;
                        break;
                    }
                if (item.field < 0)
                    throw EReportError(QStringLiteral("%1: Field '%2' not found").arg(item.name, field->DataField));
            } else if (auto* sys = qobject_cast<const TQRSysData*>(p)) {
                item.kind = Item::System;
                item.data = sys->Data;
            } else if (qobject_cast<const TQRShape*>(p)) {
                item.kind = Item::Shape;
            }
            if (item.kind != Item::Shape) {
                const QFont f = p->EffectiveFont();
                item.font = ReportFont(f.family(), f.pointSizeF(), f.bold());
                item.font.setItalic(f.italic());
                item.fontColor = p->EffectiveFontColor();
                auto& m = metrics[item.font.key()];
                if (!m)
                    m = std::make_shared<QFontMetricsF>(item.font, MeasuringDevice());
                item.metrics = m;
                item.narrowestMm = m->maxWidth();
                for (const QChar c : QStringLiteral(" !'.,:;Iijl|"))
                    item.narrowestMm = std::min(item.narrowestMm, m->horizontalAdvance(c));
                item.narrowestMm = std::max(item.narrowestMm, 1.0) / kMeasuringDotsPerMm;
            }
            band->items.push_back(std::move(item));
        }
        return band;
    };
    // The first band of each kind; the report prints them by kind, not by creation order.
    if (const TQRBand* b = report.BandOfType(rbTitle))
        title_ = resolve(b);
    if (const TQRBand* b = report.BandOfType(rbColumnHeader))
        header_ = resolve(b);
    if (const TQRBand* b = report.BandOfType(rbDetail))
        detail_ = resolve(b);
    if (const TQRBand* b = report.BandOfType(rbSummary))
        summary_ = resolve(b);
}

TPaginator::~TPaginator() = default;

void TPaginator::NewPage()
{
    if (pageOpen_)
        finished_.push_back(std::move(current_));
    current_ = TReportPage{};
    pageOpen_ = true;
    pageHasOwnBand_ = false;
    ++pageNumber_;
    y_ = page_.TopMargin;
    // Every page after the first starts with the column header; the empty report has none.
    if (pageNumber_ > 1 && header_ && !empty_)
        EmitBand(*header_, nullptr);
}

void TPaginator::Place(const Band& band, const QStringList* row)
{
    const double bottom = page_.PaperLength - page_.BottomMargin;
    if (!pageOpen_) {
        NewPage();
    } else if (y_ + band.height > bottom + kEpsilon && pageHasOwnBand_) {
        // A band taller than a fresh page still prints, rather than paging forever.
        NewPage();
        if (&band == header_.get())
            return; // the new page already starts with it
    }
    EmitBand(band, row);
    if (&band != header_.get() || pageNumber_ == 1)
        pageHasOwnBand_ = true;
}

void TPaginator::EmitBand(const Band& band, const QStringList* row)
{
    const double left = page_.LeftMargin;
    const double top = y_;
    if (band.color.isValid() && band.color.alpha() > 0) {
        TPageItem fill;
        fill.Kind = TItemKind::BandFill;
        fill.Name = band.name;
        fill.Rect = QRectF(left, top, band.width, band.height);
        fill.Color = band.color;
        current_.Items.push_back(std::move(fill));
    }
    for (const Item& item : band.items) {
        const TQRPrintable* p = item.source;
        TPageItem out;
        out.Name = item.name;
        if (item.kind == Item::Shape) {
            auto* shape = static_cast<const TQRShape*>(p);
            out.Kind = TItemKind::Rectangle;
            out.Rect = QRectF(left + p->Left, top + p->Top, p->Width, p->Height);
            out.FontColor = shape->PenColor;
            out.Color = shape->BrushColor;
            out.PenWidth = shape->PenWidth;
            current_.Items.push_back(std::move(out));
            continue;
        }
        switch (item.kind) {
        case Item::Label:
            out.Text = item.text;
            break;
        case Item::Field:
            if (row)
                out.Text = row->at(item.field);
            break;
        case Item::System:
            out.Text = QString::number(item.data == qrsPageNumber ? pageNumber_ : printedRows_);
            break;
        case Item::Shape:
            break;
        }
        // Nothing prints beyond the paper's edge: a text is cut there before it is measured
        // or drawn, so that a value of megabytes costs what a line does and looks the same.
        const bool growsLeft = p->Alignment == taRightJustify;
        out.Text = item.Visible(out.Text, growsLeft ? left + p->Left + p->Width : page_.PaperWidth - left - p->Left,
                                growsLeft);
        const double width = p->AutoSize ? item.Width(out.Text) : p->Width;
        double x = left + p->Left;
        if (growsLeft) {
            x = left + p->Left + p->Width - width; // keeps its right edge, grows to the left
            out.RightAligned = true;
        }
        out.Kind = TItemKind::Text;
        out.Rect = QRectF(x, top + p->Top, width, p->Height);
        out.Font = item.font;
        out.FontColor = item.fontColor;
        if (!p->Transparent)
            out.Color = p->Color;
        current_.Items.push_back(std::move(out));
    }
    y_ += band.height;
}

bool TPaginator::Step(int maxRows)
{
    if (done_)
        return true;
    const int count = RowCount();
    if (!started_) {
        // Whether the report is empty is known only once a row is in or none will come.
        if (count == 0 && !rowsComplete_)
            return false;
        started_ = true;
        if (count == 0) {
            if (printIfEmpty_) {
                // Printed all the same: title, one empty detail line, the summary counting 0.
                empty_ = true;
                if (title_)
                    Place(*title_, nullptr);
                if (detail_)
                    Place(*detail_, nullptr);
                if (summary_)
                    Place(*summary_, nullptr);
            }
            done_ = true;
        } else {
            if (title_)
                Place(*title_, nullptr);
            if (header_)
                Place(*header_, nullptr);
        }
    }
    const int fieldCount = static_cast<int>(rows_.FieldNames.size());
    for (int n = 0; !done_ && n < maxRows && next_ < count; ++n, ++next_) {
        const QStringList& row = rows_.Rows[next_];
        if (row.size() < fieldCount)
            throw EReportError(QStringLiteral("Record %1 has %2 fields instead of %3").arg(next_ + 1).arg(row.size()).arg(fieldCount));
        ++printedRows_;
        if (detail_)
            Place(*detail_, &row);
    }
    if (!done_ && next_ >= count && rowsComplete_) {
        if (summary_)
            Place(*summary_, nullptr);
        done_ = true;
    }
    if (done_ && pageOpen_) {
        finished_.push_back(std::move(current_));
        current_ = TReportPage{};
        pageOpen_ = false;
    }
    return done_;
}

std::vector<TReportPage> TPaginator::TakeFinishedPages()
{
    std::vector<TReportPage> pages = std::move(finished_);
    finished_.clear();
    return pages;
}

std::vector<TReportPage> Paginate(const TQuickRep& report, const TReportRows& rows)
{
    TPaginator paginator(report, rows);
    while (!paginator.Step(1 << 20)) {
    }
    return paginator.TakeFinishedPages();
}

int RowsFinishingPages(const TQuickRep& report, int pages)
{
    TReportRows rows;
    for (const TQRBand* band : report.Bands())
        for (const TQRPrintable* p : band->Printables())
            if (auto* text = qobject_cast<const TQRDBText*>(p))
                rows.FieldNames << text->DataField;
    TPaginator paginator(report, rows, false);
    constexpr int kMostRows = 10000; // pages that never fill (no detail band) stop here
    int finished = 0;
    while (finished < pages && int(rows.Rows.size()) < kMostRows) {
        rows.Rows.emplace_back(rows.FieldNames.size()); // empty texts: the bands' heights decide
        paginator.Step(1);
        finished += int(paginator.TakeFinishedPages().size());
    }
    return int(rows.Rows.size());
}
