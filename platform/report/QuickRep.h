#pragma once
// The template model of the band report kit, its lowest layer: a report made of bands and
// printables placed in millimetres, its page set-up and printer settings, the rows it
// prints and the kit's error. It includes nothing of the kit above it: Pagination turns a
// template and rows into pages, Painter draws pages, Preview shows them; the report's
// Preview(), PreviewRows() and ReadDataSet() are carried out at the top of the kit.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

class TQuery;
class TQRBand;

// Rows for a report: field names and, per row, the texts of those fields.
struct TReportRows {
    QStringList FieldNames;
    std::vector<QStringList> Rows;
};

// Every failure of the report kit.
class EReportError : public std::runtime_error {
public:
    explicit EReportError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

enum TQRBandType { rbTitle, rbColumnHeader, rbDetail, rbSummary };
enum TQRSysDataType { qrsPageNumber, qrsDetailCount };
enum TQRShapeType { qrsRectangle };
enum TAlignment { taLeftJustify, taRightJustify };

// The fonts of the kit: sized in points, unhinted so that widths scale with the device.
QFont ReportFont(const QString& family, double pointSize, bool bold);

// Paper and margins, in millimetres.
struct TQRPage {
    double PaperWidth = 210.0;
    double PaperLength = 297.0;
    bool Portrait = true;
    double TopMargin = 10.0;
    double BottomMargin = 10.0;
    double LeftMargin = 10.0;
    double RightMargin = 10.0;
    int Columns = 1;
    double ColumnSpace = 0.0;
};

// What a print job asks of the printer.
struct TQRPrinterSettings {
    int Copies = 1;
    bool Duplex = false;
    int FirstPage = 0; // 0 and 0: all pages
    int LastPage = 0;
    bool AutomaticBin = true;
};

// The report: its data set, page set-up and bands.
class TQuickRep : public QObject {
    Q_OBJECT
public:
    explicit TQuickRep(QObject* parent = nullptr);
    ~TQuickRep() override;

    TQuery* DataSet = nullptr;
    QString ReportTitle;
    TQRPage Page;
    bool PrintIfEmpty = true;
    TQRPrinterSettings PrinterSettings;
    QFont Font;                       // the base font of printables that keep their parent's
    QColor FontColor = Qt::black;

    // Bands in the order they were created.
    const std::vector<TQRBand*>& Bands() const { return bands_; }
    TQRBand* BandOfType(TQRBandType type) const; // the first such band, or nullptr

    // Defined at the top of the kit (DataSetReport.cpp, ReportRun.cpp), so that the template
    // stays below the pages and windows these use.

    // Shows the data set's rows in a new preview window; returns when that window has
    // closed or the program is ending. The rows are read in parts while the pages are
    // generated, so the first page shows early. A failure while the report is prepared
    // or its pages are generated is thrown to the caller.
    void Preview();
    // The same for rows already read (the data set is not used).
    void PreviewRows(TReportRows rows);

    // The data set's rows: the fields that the data printables name, every row, read from
    // the first. Throws when the data set is missing, closed or lacks a field.
    TReportRows ReadDataSet() const;

private:
    friend class TQRBand;
    std::vector<TQRBand*> bands_;
};

class TQRPrintable;

// A horizontal strip of the page, printed by the rules of its kind.
class TQRBand : public QObject {
    Q_OBJECT
public:
    TQRBand(TQuickRep* report, TQRBandType type, double height);
    ~TQRBand() override;

    TQRBandType BandType;
    double Height;          // mm
    double Width = 0.0;     // mm; 0: the printable width
    QColor Color = Qt::white;

    TQuickRep* Report() const { return report_; }
    // Printables in the order they print.
    const std::vector<TQRPrintable*>& Printables() const { return printables_; }

private:
    friend class TQuickRep;
    friend class TQRPrintable;
    TQuickRep* report_;
    std::vector<TQRPrintable*> printables_;
};

// Something placed on a band, by its own left and top edge (mm, from the band's corner).
class TQRPrintable : public QObject {
    Q_OBJECT
public:
    explicit TQRPrintable(TQRBand* band);
    ~TQRPrintable() override;

    double Left = 0.0;
    double Top = 0.0;
    double Width = 0.0;
    double Height = 4.50;
    TAlignment Alignment = taLeftJustify;
    bool AutoSize = true;
    bool AutoStretch = false;
    bool Transparent = false;  // opaque: a background rectangle under the text
    QColor Color = Qt::white;  // background
    bool ParentFont = true;
    QFont Font;
    QColor FontColor = Qt::black;

    void SetFont(const QString& family, double pointSize, bool bold, const QColor& color);
    QFont EffectiveFont() const;
    QColor EffectiveFontColor() const;
    TQRBand* Band() const { return band_; }

private:
    friend class TQRBand;
    TQRBand* band_;
};

// Fixed text.
class TQRLabel : public TQRPrintable {
    Q_OBJECT
public:
    using TQRPrintable::TQRPrintable;
    QString Caption;
};

// The text of a field of the report's data set; the name matches without regard to case.
class TQRDBText : public TQRPrintable {
    Q_OBJECT
public:
    using TQRPrintable::TQRPrintable;
    QString DataField;
};

// A value the report computes.
class TQRSysData : public TQRPrintable {
    Q_OBJECT
public:
    using TQRPrintable::TQRPrintable;
    TQRSysDataType Data = qrsPageNumber;
};

// A drawn shape: outline in the pen colour, inside in the brush colour.
class TQRShape : public TQRPrintable {
    Q_OBJECT
public:
    explicit TQRShape(TQRBand* band);
    TQRShapeType Shape = qrsRectangle;
    QColor PenColor = Qt::black;
    double PenWidth = 0.26; // mm: one design pixel
    QColor BrushColor = Qt::white;
};
