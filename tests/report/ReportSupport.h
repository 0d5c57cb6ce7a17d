#pragma once
// Helpers of the report tests: a small template with the band heights of the program's
// report, rows made up on the spot, and readers of pages and PDF files.

#include "platform/report/Pagination.h"
#include "platform/report/Painter.h"
#include "platform/report/QuickRep.h"

#include <QImage>
#include <QPainter>

#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTest>

namespace reporttest {

// Title with page number, framed column header, a detail line of two fields, summary
// with the count; band heights in mm as the contact list prints them.
inline void BuildTemplate(TQuickRep& report)
{
    report.ReportTitle = QStringLiteral("Tisk");
    auto band = [&](const char* name, TQRBandType type, double height) {
        auto* b = new TQRBand(&report, type, height);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto* title = band("Title", rbTitle, 10.58);
    auto* detail = band("Detail", rbDetail, 4.23);
    auto* header = band("Header", rbColumnHeader, 11.38);
    auto* summary = band("Summary", rbSummary, 29.37);
    auto* heading = new TQRLabel(title);
    heading->setObjectName(QStringLiteral("Heading"));
    heading->Caption = QStringLiteral("Telefoní čísla");
    heading->Left = 78.32;
    heading->Top = 2.12;
    auto* page = new TQRSysData(title);
    page->setObjectName(QStringLiteral("PageNo"));
    page->Data = qrsPageNumber;
    page->Left = 173.57;
    page->Top = 4.23;
    auto* frame = new TQRShape(header);
    frame->setObjectName(QStringLiteral("Frame"));
    frame->Left = 0.79;
    frame->Width = 188.38;
    frame->Height = 8.73;
    auto* column = new TQRLabel(header);
    column->setObjectName(QStringLiteral("Column"));
    column->Caption = QStringLiteral("Příjmení");
    column->Left = 2.12;
    column->Top = 2.12;
    auto* surname = new TQRDBText(detail);
    surname->setObjectName(QStringLiteral("Surname"));
    surname->DataField = QStringLiteral("PRIJMENI"); // matched without regard to case
    surname->Left = 2.12;
    auto* name = new TQRDBText(detail);
    name->setObjectName(QStringLiteral("Name"));
    name->DataField = QStringLiteral("jmeno");
    name->Left = 38.10;
    auto* count = new TQRSysData(summary);
    count->setObjectName(QStringLiteral("Count"));
    count->Data = qrsDetailCount;
    count->Alignment = taRightJustify;
    count->Left = 175.42;
    count->Width = 10.58;
    count->Top = 6.35;
}

inline TReportRows MakeRows(int count, const QString& prefix = QStringLiteral("Příjmení"))
{
    TReportRows rows;
    rows.FieldNames = {QStringLiteral("prijmeni"), QStringLiteral("jmeno")};
    for (int i = 0; i < count; ++i)
        rows.Rows.push_back({QStringLiteral("%1%2").arg(prefix).arg(i + 1), QStringLiteral("Jméno%1").arg(i + 1)});
    return rows;
}

// A page painted on an A4 image.
inline QImage Render(const TReportPage& page, double dpi = 300)
{
    QImage image(qRound(210 / 25.4 * dpi), qRound(297 / 25.4 * dpi), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintPage(painter, page, UnitsPerMm(image));
    return image;
}

// The band fills of a page, in order, as "name@top".
inline QStringList BandsOf(const TReportPage& page)
{
    QStringList out;
    for (const TPageItem& item : page.Items)
        if (item.Kind == TItemKind::BandFill)
            out << QStringLiteral("%1@%2").arg(item.Name).arg(item.Rect.top(), 0, 'f', 2);
    return out;
}

inline const TPageItem* Find(const TReportPage& page, const QString& name)
{
    for (const TPageItem& item : page.Items)
        if (item.Name == name)
            return &item;
    return nullptr;
}

inline int CountOf(const TReportPage& page, const QString& name)
{
    int n = 0;
    for (const TPageItem& item : page.Items)
        n += item.Name == name;
    return n;
}

// pdftotext's output of a PDF (with -bbox: words and their boxes in points, as XHTML).
inline QString PdfText(const QString& path, bool boxes = false)
{
    QProcess p;
    QStringList args;
    if (boxes)
        args << QStringLiteral("-bbox");
    else
        args << QStringLiteral("-layout");
    args << path << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Word {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0; // mm
    int page = 0;                                  // from 1
};

// The words of a PDF with their boxes converted to millimetres; the size of each page
// (mm) goes to *pageSizes when given.
inline std::vector<Word> PdfWords(const QString& path, std::vector<QSizeF>* pageSizes = nullptr)
{
    std::vector<Word> words;
    const QString xml = PdfText(path, true);
    int page = 0;
    const QRegularExpression token(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)"|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    auto it = token.globalMatch(xml);
    const double mm = 25.4 / 72.0;
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            if (pageSizes)
                pageSizes->push_back(QSizeF(m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm));
            continue;
        }
        QString text = m.captured(7);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.push_back({text, m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm,
                         m.captured(5).toDouble() * mm, m.captured(6).toDouble() * mm, page});
    }
    return words;
}

inline const Word* FindWord(const std::vector<Word>& words, const QString& text, int page = 0)
{
    for (const Word& w : words)
        if (w.text == text && (page == 0 || w.page == page))
            return &w;
    return nullptr;
}

} // namespace reporttest
