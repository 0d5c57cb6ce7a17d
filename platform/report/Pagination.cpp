// Pagination: the template's bands placed row by row, a new page when a band does not fit.

#include "platform/report/Pagination.h"

#include <QHash>
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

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

// The glyphs that numbers are written with, and each ASCII character's place among them (-1: none).
constexpr char16_t kNumberGlyphs[] = u"0123456789 +-/()";
constexpr int kNumberGlyphCount = int(std::size(kNumberGlyphs)) - 1;
constexpr std::array<int8_t, 128> kNumberGlyphOf = [] {
    std::array<int8_t, 128> places{};
    places.fill(-1);
    for (int g = 0; g < kNumberGlyphCount; ++g)
        places[kNumberGlyphs[g]] = int8_t(g);
    return places;
}();
constexpr qsizetype kLongestNumber = 64; // longer texts are shaped as they are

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

// A font's measuring: its metrics, and the widths of the glyphs that numbers are written
// with. Those glyphs are neither swapped nor moved by their neighbours beyond pair kerning,
// so a short text of them is as wide as its glyphs plus the kerning of each neighbouring
// pair: each glyph and pair is measured once per font instead of shaping every number.
class TPaginator::FontMeasure {
public:
    explicit FontMeasure(const QFont& font) : metrics_(font, MeasuringDevice())
    {
        constexpr double unmeasured = std::numeric_limits<double>::quiet_NaN();
        advances_.fill(unmeasured);
        for (auto& row : kernings_)
            row.fill(unmeasured);
    }

    const QFontMetricsF& Metrics() const { return metrics_; }

    // Width in measuring dots of a short text of number glyphs; nothing for any other text.
    std::optional<double> NumberWidth(const QString& text)
    {
        if (text.size() > kLongestNumber)
            return std::nullopt;
        double width = 0.0;
        int previous = -1;
        for (const QChar c : text) {
            const int glyph = c.unicode() < kNumberGlyphOf.size() ? kNumberGlyphOf[c.unicode()] : -1;
            if (glyph < 0)
                return std::nullopt;
            width += Advance(glyph);
            if (previous >= 0)
                width += Kerning(previous, glyph);
            previous = glyph;
        }
        return width;
    }

private:
    double Advance(int glyph)
    {
        double& advance = advances_[glyph];
        if (std::isnan(advance))
            advance = metrics_.horizontalAdvance(QString(QChar(kNumberGlyphs[glyph])));
        return advance;
    }

    double Kerning(int first, int second)
    {
        double& kerning = kernings_[first][second];
        if (std::isnan(kerning)) {
            const QChar pair[] = {QChar(kNumberGlyphs[first]), QChar(kNumberGlyphs[second])};
            kerning = metrics_.horizontalAdvance(QString(pair, 2)) - Advance(first) - Advance(second);
        }
        return kerning;
    }

    QFontMetricsF metrics_;
    std::array<double, kNumberGlyphCount> advances_;
    std::array<std::array<double, kNumberGlyphCount>, kNumberGlyphCount> kernings_;
};

struct TPaginator::Item {
    enum Kind { Label, Field, System, Shape } kind = Label;
    const TQRPrintable* source = nullptr;
    QString text; // a label's caption
    int field = -1;
    TQRSysDataType data = qrsPageNumber;
    // What every page item of this printable shares: kind, name, font and colours.
    TPageItem shared;
    std::shared_ptr<FontMeasure> measure;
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
        if (const std::optional<double> number = measure->NumberWidth(text))
            return *number / kMeasuringDotsPerMm;
        auto it = widths.constFind(text);
        if (it != widths.cend())
            return *it;
        if (widths.size() >= 4096)
            widths.clear(); // unique texts must not grow it without end
        const double w = measure->Metrics().horizontalAdvance(text) / kMeasuringDotsPerMm;
        widths.insert(text, w);
        return w;
    }
};

struct TPaginator::Band {
    double height = 0.0;
    double width = 0.0;
    std::optional<TPageItem> fill; // the band's colour under its printables
    std::vector<Item> items;
};

TPaginator::TPaginator(const TQuickRep& report, const TReportRows& rows, bool rowsComplete)
    : rows_(rows), page_(report.Page), printIfEmpty_(report.PrintIfEmpty), rowsComplete_(rowsComplete)
{
    std::map<QString, std::shared_ptr<FontMeasure>> measures; // one per font
    auto resolve = [&](const TQRBand* source) {
        auto band = std::make_unique<Band>();
        band->height = source->Height;
        band->width = source->Width > 0 ? source->Width : page_.PaperWidth - page_.LeftMargin - page_.RightMargin;
        if (source->Color.isValid() && source->Color.alpha() > 0) {
            band->fill.emplace();
            band->fill->Kind = TItemKind::BandFill;
            band->fill->Name = source->objectName();
            band->fill->Color = source->Color;
        }
        for (const TQRPrintable* p : source->Printables()) {
            Item item;
            item.source = p;
            item.shared.Name = p->objectName();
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
                    throw EReportError(QStringLiteral("%1: Field '%2' not found").arg(item.shared.Name, field->DataField));
            } else if (auto* sys = qobject_cast<const TQRSysData*>(p)) {
                item.kind = Item::System;
                item.data = sys->Data;
            } else if (auto* shape = qobject_cast<const TQRShape*>(p)) {
                item.kind = Item::Shape;
                item.shared.Kind = TItemKind::Rectangle;
                item.shared.FontColor = shape->PenColor;
                item.shared.Color = shape->BrushColor;
                item.shared.PenWidth = shape->PenWidth;
            }
            if (item.kind != Item::Shape) {
                const QFont f = p->EffectiveFont();
                item.shared.Kind = TItemKind::Text;
                item.shared.Font = ReportFont(f.family(), f.pointSizeF(), f.bold());
                item.shared.Font.setItalic(f.italic());
                item.shared.FontColor = p->EffectiveFontColor();
                if (!p->Transparent)
                    item.shared.Color = p->Color;
                item.shared.RightAligned = p->Alignment == taRightJustify;
                auto& m = measures[item.shared.Font.key()];
                if (!m)
                    m = std::make_shared<FontMeasure>(item.shared.Font);
                item.measure = m;
                const QFontMetricsF& metrics = m->Metrics();
                item.narrowestMm = metrics.maxWidth();
                for (const QChar c : QStringLiteral(" !'.,:;Iijl|"))
                    item.narrowestMm = std::min(item.narrowestMm, metrics.horizontalAdvance(c));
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
    if (band.fill) {
        TPageItem& fill = current_.Items.emplace_back(*band.fill);
        fill.Rect = QRectF(left, top, band.width, band.height);
    }
    for (const Item& item : band.items) {
        const TQRPrintable* p = item.source;
        TPageItem& out = current_.Items.emplace_back(item.shared);
        if (item.kind == Item::Shape) {
            out.Rect = QRectF(left + p->Left, top + p->Top, p->Width, p->Height);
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
        const bool growsLeft = out.RightAligned;
        out.Text = item.Visible(out.Text, growsLeft ? left + p->Left + p->Width : page_.PaperWidth - left - p->Left,
                                growsLeft);
        const double width = p->AutoSize ? item.Width(out.Text) : p->Width;
        // A right-aligned text keeps its right edge and grows to the left.
        const double x = growsLeft ? left + p->Left + p->Width - width : left + p->Left;
        out.Rect = QRectF(x, top + p->Top, width, p->Height);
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
