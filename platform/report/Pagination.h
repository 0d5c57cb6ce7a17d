#pragma once
// Pagination, the layer above the template: a report template and its rows become pages
// of placed items, in millimetres from the paper's top-left corner. A pure step: nothing
// here paints, shows a window or touches a data set.

#include "platform/report/QuickRep.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

enum class TItemKind : quint8 { BandFill = 0, Text = 1, Rectangle = 2 };

// One thing on a page, in paint order.
struct TPageItem {
    TItemKind Kind = TItemKind::Text;
    QString Name;          // the band or printable it came from
    QRectF Rect;           // mm
    QString Text;
    QFont Font;
    QColor FontColor;      // text colour; a rectangle's outline
    QColor Color;          // fill under the item; invalid: none
    double PenWidth = 0.0; // mm, rectangles only
    bool RightAligned = false;

    bool operator==(const TPageItem& other) const;
};

struct TReportPage {
    std::vector<TPageItem> Items;
    bool operator==(const TReportPage& other) const { return Items == other.Items; }
};

// Width of a text in mm, measured device-independently (no hinting, 600 dpi).
double TextWidthMm(const QFont& font, const QString& text);

// Lays out a report in steps, so that a long list can be generated between messages.
class TPaginator {
public:
    // Throws EReportError when a data printable names a field that the rows lack.
    // With rowsComplete false, rows may still be appended to rows.Rows between steps;
    // the report is finished (summary, last page) only after SetRowsComplete().
    TPaginator(const TQuickRep& report, const TReportRows& rows, bool rowsComplete = true);
    ~TPaginator();

    // Every row is in rows.Rows now.
    void SetRowsComplete() { rowsComplete_ = true; }
    bool RowsComplete() const { return rowsComplete_; }

    // Lays out up to maxRows further rows (the bands around them included);
    // returns true once the whole report is laid out. Throws EReportError for a bad row.
    // While rows are still coming it stops, returning false, when it has used every row in.
    bool Step(int maxRows);
    bool Done() const { return done_; }
    int RowsDone() const { return next_; }
    int RowCount() const { return static_cast<int>(rows_.Rows.size()); }

    bool HasFinishedPages() const { return !finished_.empty(); }
    // Moves out the pages finished so far; after Done() that is every page.
    std::vector<TReportPage> TakeFinishedPages();

private:
    class FontMeasure;
    struct Item;
    struct Band;
    void Place(const Band& band, const QStringList* row);
    void EmitBand(const Band& band, const QStringList* row);
    void NewPage();

    const TReportRows& rows_;
    TQRPage page_;
    bool printIfEmpty_;
    std::unique_ptr<Band> title_, header_, detail_, summary_;

    std::vector<TReportPage> finished_;
    TReportPage current_;
    bool pageOpen_ = false;
    bool pageHasOwnBand_ = false; // a band other than the repeated header stands on it
    int pageNumber_ = 0;
    double y_ = 0.0;
    int next_ = 0;
    int printedRows_ = 0;
    bool started_ = false;
    bool done_ = false;
    bool rowsComplete_ = true;
    bool empty_ = false;
};

// The whole report at once.
std::vector<TReportPage> Paginate(const TQuickRep& report, const TReportRows& rows);

// The rows that fill the first `pages` pages of the report, and the one more that finishes
// the last of them: as many as a data set lists first so that those pages show before the
// rest of its list is read.
int RowsFinishingPages(const TQuickRep& report, int pages);
