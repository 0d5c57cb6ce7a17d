// Pagination on its own: band order, page breaks, the repeated header, the summary,
// the empty report, positions and auto-sized widths.

#include "tests/report/ReportSupport.h"

#include "platform/forms/Application.h"

#include <QtTest>

using namespace reporttest;

// QtTest runs the private slots in the order declared. A slot whose name ends in _data is no test
// of its own: it fills the table from which the slot of the same name runs once per row. The class
// has no fields, and each test builds its own report and rows, so the tests do not depend on their
// order. Q_OBJECT in a .cpp file is the reason for the .moc include further down; without it the
// meta-object would be undefined at link time.
class PaginationTest : public QObject {
    Q_OBJECT
private slots:
    void pages_data();
    void pages();
    void emptyReport();
    void emptyWithoutPrintIfEmpty();
    void positionsOnFirstAndLaterPages();
    void rowsInOrderAndCount();
    void autoSizeAndRightAlignment();
    void numbersAreAsWideAsTheFontMeasuresThem_data();
    void numbersAreAsWideAsTheFontMeasuresThem();
    void stepsGiveTheSamePages();
    void rowsFedInPartsGiveTheSamePages_data();
    void rowsFedInPartsGiveTheSamePages();
    void missingFieldIsRefused();
    void shortRowIsRefused();
    void bandTallerThanPageStillPrints();
    void hugeTextIsCutWhereThePaperEnds_data();
    void hugeTextIsCutWhereThePaperEnds();
    void rowsFinishingPages_data();
    void rowsFinishingPages();
};

// Printable height 277 mm; title 10.58 + header 11.38 leave 255.04 mm on page 1 (60 lines
// of 4.23 mm), a later page 265.62 mm after its header (62 lines); the summary is 29.37 mm.
void PaginationTest::pages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("details");  // detail bands on each page
    QTest::addColumn<int>("summaryPage");

    QTest::newRow("one row") << 1 << QList<int>{1} << 1;
    // The summary leaves 255.04 - 29.37 = 225.67 mm for rows on page 1: 53 rows take 224.19 mm and
    // fit, 54 take 228.42 mm and do not. The 0 in the next entry stands for a page with a header
    // and the summary but no details.
    QTest::newRow("last that fits with the summary") << 53 << QList<int>{53} << 1;
    QTest::newRow("summary does not fit on the last page") << 54 << QList<int>{54, 0} << 2;
    QTest::newRow("exactly one full first page") << 60 << QList<int>{60, 0} << 2;
    QTest::newRow("one more than fits") << 61 << QList<int>{60, 1} << 2;
    // On a later page the summary leaves 265.62 - 29.37 = 236.25 mm: 55 rows take 232.65 mm, 56
    // take 236.88 mm. So 60 + 55 rows end on page two, and one more row moves the summary on to
    // page three.
    QTest::newRow("second page with the summary") << 115 << QList<int>{60, 55} << 2;
    QTest::newRow("summary pushed to page three") << 116 << QList<int>{60, 56, 0} << 3;
    QTest::newRow("three full pages") << 184 << QList<int>{60, 62, 62, 0} << 4;
    QTest::newRow("several pages") << 250 << QList<int>{60, 62, 62, 62, 4} << 5;
}

void PaginationTest::pages()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, details);
    QFETCH(int, summaryPage);

    TQuickRep report;
    BuildTemplate(report);
    const TReportRows data = MakeRows(rows);
    const std::vector<TReportPage> pages = Paginate(report, data);

    // This comparison must come before the loop, which reads details[p] for each page; with more
    // pages than entries the index would run past the list.
    QCOMPARE(static_cast<int>(pages.size()), details.size());
    int total = 0;
    for (int p = 0; p < static_cast<int>(pages.size()); ++p) {
        const TReportPage& page = pages[p];
        const QStringList bands = BandsOf(page);
        QVERIFY2(!bands.isEmpty(), qPrintable(QStringLiteral("page %1 is empty").arg(p + 1)));
        // Page 1: title then header; later pages: header at the top margin.
        if (p == 0) {
            QCOMPARE(bands.value(0), QStringLiteral("Title@10.00"));
            QCOMPARE(bands.value(1), QStringLiteral("Header@20.58"));
        } else {
            QCOMPARE(bands.value(0), QStringLiteral("Header@10.00"));
        }
        QCOMPARE(CountOf(page, QStringLiteral("Title")), p == 0 ? 1 : 0);
        QCOMPARE(CountOf(page, QStringLiteral("PageNo")), p == 0 ? 1 : 0);
        QCOMPARE(CountOf(page, QStringLiteral("Header")), 1);
        QCOMPARE(CountOf(page, QStringLiteral("Frame")), 1);
        QCOMPARE(CountOf(page, QStringLiteral("Detail")), details[p]);
        QCOMPARE(CountOf(page, QStringLiteral("Summary")), p + 1 == summaryPage ? 1 : 0);
        // Bands follow each other without gaps, the summary last, all within the margins.
        double y = 10.0;
        for (const TPageItem& item : page.Items)
            if (item.Kind == TItemKind::BandFill) {
                // y is the bottom edge of the band before, at first the 10 mm top margin, so a gap
                // and an overlap both fail. This relies on band fills standing in Items from top
                // to bottom. The 1e-6 takes up the rounding of the summed heights, and 287 below
                // is the margin plus the printable 277 mm.
                QVERIFY(qAbs(item.Rect.top() - y) < 1e-6);
                y = item.Rect.bottom();
                QVERIFY2(y <= 287.0 + 1e-6, qPrintable(QStringLiteral("page %1 overflows: %2").arg(p + 1).arg(y)));
            }
        if (p + 1 == summaryPage)
            QVERIFY(bands.last().startsWith(QStringLiteral("Summary@")));
        total += details[p];
    }
    QCOMPARE(total, rows);
    QCOMPARE(Find(pages[0], QStringLiteral("PageNo"))->Text, QStringLiteral("1"));
    // summaryPage counts from 1, the vector from 0.
    QCOMPARE(Find(pages[summaryPage - 1], QStringLiteral("Count"))->Text, QString::number(rows));
}

void PaginationTest::emptyReport()
{
    TQuickRep report;
    BuildTemplate(report);
    // With no rows one detail band is still laid out, its fields blank. It starts at 20.58 mm,
    // where the header would otherwise stand, and the summary follows at 20.58 + 4.23 = 24.81 mm.
    const std::vector<TReportPage> pages = Paginate(report, MakeRows(0));
    QCOMPARE(pages.size(), size_t(1));
    const TReportPage& page = pages[0];
    // Title, one empty detail line, summary: no header and no frame.
    QCOMPARE(BandsOf(page), (QStringList{QStringLiteral("Title@10.00"), QStringLiteral("Detail@20.58"),
                                         QStringLiteral("Summary@24.81")}));
    QCOMPARE(CountOf(page, QStringLiteral("Frame")), 0);
    QCOMPARE(CountOf(page, QStringLiteral("Column")), 0);
    QCOMPARE(Find(page, QStringLiteral("PageNo"))->Text, QStringLiteral("1"));
    QCOMPARE(Find(page, QStringLiteral("Surname"))->Text, QString());
    QCOMPARE(Find(page, QStringLiteral("Name"))->Text, QString());
    QCOMPARE(Find(page, QStringLiteral("Count"))->Text, QStringLiteral("0"));
}

void PaginationTest::emptyWithoutPrintIfEmpty()
{
    TQuickRep report;
    BuildTemplate(report);
    // Switched off, an empty report gives no pages at all rather than one blank page; the second
    // check shows that a report with a row still prints.
    report.PrintIfEmpty = false;
    QVERIFY(Paginate(report, MakeRows(0)).empty());
    QCOMPARE(Paginate(report, MakeRows(1)).size(), size_t(1));
}

void PaginationTest::positionsOnFirstAndLaterPages()
{
    TQuickRep report;
    BuildTemplate(report);
    // 61 is the smallest number of rows that puts one on page two, since page one holds 60.
    const std::vector<TReportPage> pages = Paginate(report, MakeRows(61));
    QCOMPARE(pages.size(), size_t(2));
    const TPageItem* heading = Find(pages[0], QStringLiteral("Heading"));
    QCOMPARE(heading->Rect.left(), 10.0 + 78.32);
    QCOMPARE(heading->Rect.top(), 10.0 + 2.12);
    const TPageItem* frame = Find(pages[0], QStringLiteral("Frame"));
    QCOMPARE(frame->Kind, TItemKind::Rectangle);
    QCOMPARE(frame->Rect, QRectF(10.79, 20.58, 188.38, 8.73));
    // Page 2: header at the top margin, the 61st row right below it.
    const TPageItem* frame2 = Find(pages[1], QStringLiteral("Frame"));
    // The frame moves with the header band: its top is 10.00 + 10.58 = 20.58 mm below the title on
    // page one and 10.00 mm here, while left edge, width and height stay the same.
    QCOMPARE(frame2->Rect, QRectF(10.79, 10.0, 188.38, 8.73));
    const TPageItem* surname = Find(pages[1], QStringLiteral("Surname"));
    QCOMPARE(surname->Text, QStringLiteral("Příjmení61"));
    QVERIFY(qAbs(surname->Rect.top() - 21.38) < 1e-9);
    QCOMPARE(surname->Rect.left(), 12.12);
    QCOMPARE(surname->Rect.height(), 4.50);
    // The band spans the printable width from the left margin.
    for (const TPageItem& item : pages[1].Items)
        if (item.Kind == TItemKind::BandFill) {
            QCOMPARE(item.Rect.left(), 10.0);
            QCOMPARE(item.Rect.width(), 190.0);
            QCOMPARE(item.Color, QColor(Qt::white));
        }
}

void PaginationTest::rowsInOrderAndCount()
{
    TQuickRep report;
    BuildTemplate(report);
    // 130 rows spread as 60, 62 and 8, so there are two page breaks. A row lost or repeated at a
    // break would shift all the names after it and fail the numbered comparison below.
    const std::vector<TReportPage> pages = Paginate(report, MakeRows(130));
    QStringList surnames;
    for (const TReportPage& page : pages)
        for (const TPageItem& item : page.Items)
            if (item.Name == QStringLiteral("Surname"))
                surnames << item.Text;
    QCOMPARE(surnames.size(), 130);
    for (int i = 0; i < surnames.size(); ++i)
        QCOMPARE(surnames[i], QStringLiteral("Příjmení%1").arg(i + 1));
    QCOMPARE(Find(pages.back(), QStringLiteral("Count"))->Text, QStringLiteral("130"));
}

void PaginationTest::autoSizeAndRightAlignment()
{
    TQuickRep report;
    BuildTemplate(report);
    TReportRows rows = MakeRows(1);
    rows.Rows[0][0] = QStringLiteral("Krátký");
    std::vector<TReportPage> pages = Paginate(report, rows);
    // Copied out as a number, because pages is assigned again below and a pointer from Find would
    // then point into destroyed items.
    const double shortWidth = Find(pages[0], QStringLiteral("Surname"))->Rect.width();
    rows.Rows[0][0] = QStringLiteral("Krátký a mnohem delší příjmení, které přeteče sloupec");
    pages = Paginate(report, rows);
    const TPageItem* longOne = Find(pages[0], QStringLiteral("Surname"));
    QVERIFY(shortWidth > 5.0);
    QVERIFY2(longOne->Rect.width() > 36.0, "a long text keeps its full width, past the next column");
    QCOMPARE(longOne->Rect.left(), 12.12);
    QCOMPARE(longOne->Color, QColor(Qt::white)); // opaque

    // The count keeps its right edge and grows to the left.
    const std::vector<TReportPage> onePages = Paginate(report, MakeRows(1));
    const std::vector<TReportPage> thousandPages = Paginate(report, MakeRows(1000));
    const TPageItem* one = Find(onePages.back(), QStringLiteral("Count"));
    const TPageItem* thousand = Find(thousandPages.back(), QStringLiteral("Count"));
    QVERIFY(one->RightAligned);
    QVERIFY(qAbs(one->Rect.right() - 196.0) < 1e-9);
    QVERIFY(qAbs(thousand->Rect.right() - 196.0) < 1e-9);
    // "1000" has three digits more than "1". With the right edge fixed at 196 mm the left edge has
    // to move by their width, taken as at least 1.5 mm each, so 4.5 mm together.
    QVERIFY(thousand->Rect.left() < one->Rect.left() - 3 * 1.5);
}

void PaginationTest::numbersAreAsWideAsTheFontMeasuresThem_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    // Six times ten digits and four ones make 64 characters. Another row adds a 65th, and the test
    // also lays out each text doubled, so these two give lengths of 64, 65, 128 and 130.
    const QString digits64 = QStringLiteral("1234567890").repeated(6) + QStringLiteral("1111");
    const struct {
        const char* name;
        QString family;
        double size;
        bool bold;
    } fonts[] = {{"Arial 10", QStringLiteral("Arial"), 10, false},
                 {"Arial 16 bold", QStringLiteral("Arial"), 16, true},
                 {"Times 10 (kerns 11)", QStringLiteral("Times New Roman"), 10, false},
                 {"Times 8 bold", QStringLiteral("Times New Roman"), 8, true}};
    // Ten texts with four fonts make 40 rows. Beside plain digits they hold blanks at the ends,
    // signs, a letter and a no-break space, so mixed texts are held to the same exact width.
    const QString texts[] = {QStringLiteral("602 112 171"), QStringLiteral("11"), QStringLiteral("111 111 111"),
                             QStringLiteral(" 1 "), QStringLiteral("+420 (2) 11-11/1"), QStringLiteral("7"),
                             digits64, digits64 + QStringLiteral("1"), QStringLiteral("11a11"),
                             QStringLiteral("1\u00a01")};
    for (const auto& font : fonts)
        for (const QString& text : texts)
            QTest::addRow("%s: '%s'", font.name, qPrintable(text)) << font.family << font.size << font.bold << text;
}

// Numbers are measured by their glyphs and pairs: each must come out exactly as wide as the
// font lays the whole text out, kerning included.
void PaginationTest::numbersAreAsWideAsTheFontMeasuresThem()
{
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    TQuickRep report;
    BuildTemplate(report);
    auto* surname = report.findChild<TQRDBText*>(QStringLiteral("Surname"));
    // The font has to be set before Paginate, since the laid items carry their font along and the
    // check measures with it.
    surname->SetFont(family, size, bold, Qt::black);
    TReportRows rows = MakeRows(2);
    rows.Rows[0][0] = text;
    rows.Rows[1][0] = text + text; // the glyphs and pairs measured before, once more
    const std::vector<TReportPage> pages = Paginate(report, rows);
    std::vector<const TPageItem*> laid;
    for (const TPageItem& i : pages[0].Items)
        if (i.Name == QStringLiteral("Surname"))
            laid.push_back(&i);
    QCOMPARE(int(laid.size()), 2);
    for (const TPageItem* item : laid) {
        // Measured from the item's own text and not from the row, because a long text may have
        // been cut where the paper ends; the width belongs to the part that was kept.
        const double measured = TextWidthMm(item->Font, item->Text);
        // Compared with ==, since QCOMPARE lets doubles differ by a small relative amount. The 17
        // significant digits in the message are enough to tell two different doubles apart.
        QVERIFY2(item->Rect.width() == measured,
                 qPrintable(QStringLiteral("'%1': %2 mm, measured %3 mm")
                                .arg(item->Text)
                                .arg(item->Rect.width(), 0, 'g', 17)
                                .arg(measured, 0, 'g', 17)));
    }
}

void PaginationTest::stepsGiveTheSamePages()
{
    TQuickRep report;
    BuildTemplate(report);
    const TReportRows rows = MakeRows(500);
    TPaginator paginator(report, rows);
    std::vector<TReportPage> stepped;
    int steps = 0;
    while (!paginator.Step(7)) {
        ++steps;
        // steps is raised first, so the bound is 7 after the first call and 14 after the second.
        // The call that finishes the report leaves the loop without coming here, which is why
        // pages are collected once more below.
        QVERIFY(paginator.RowsDone() <= 7 * steps);
        for (auto& page : paginator.TakeFinishedPages())
            stepped.push_back(std::move(page));
    }
    for (auto& page : paginator.TakeFinishedPages())
        stepped.push_back(std::move(page));
    // 500 rows at seven a step need at least 72 calls, so 71 or more return false. A Step that
    // ignored its limit would finish too soon and fail here.
    QVERIFY(steps > 50);
    QVERIFY(stepped == Paginate(report, rows));
}

void PaginationTest::rowsFedInPartsGiveTheSamePages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("part");
    QTest::newRow("none") << 0 << 10;
    QTest::newRow("one") << 1 << 10;
    // With parts of 3 each step runs out of rows before its limit of seven. With parts of 40 it
    // takes six steps to use up a part, five of seven rows and one of five.
    QTest::newRow("parts smaller than a step") << 500 << 3;
    QTest::newRow("parts larger than a step") << 500 << 40;
    QTest::newRow("a page's worth") << 130 << 61;
}

void PaginationTest::rowsFedInPartsGiveTheSamePages()
{
    QFETCH(int, count);
    QFETCH(int, part);
    TQuickRep report;
    BuildTemplate(report);
    const TReportRows all = MakeRows(count);
    TReportRows fed;
    // The field names must be in place before the paginator is made, since its constructor already
    // looks for them. The paginator reads fed itself, so rows appended later reach it and fed must
    // outlive it. The false tells it that more rows may come.
    fed.FieldNames = all.FieldNames;
    TPaginator paginator(report, fed, false);
    std::vector<TReportPage> stepped;
    std::size_t next = 0;
    // No row yet is not an empty report yet.
    QVERIFY(!paginator.Step(7));
    QVERIFY(!paginator.HasFinishedPages());
    while (!paginator.RowsComplete()) {
        for (int i = 0; i < part && next < all.Rows.size(); ++i)
            fed.Rows.push_back(all.Rows[next++]);
        // The rows are marked complete in the same pass that adds the last of them, before
        // stepping, so that the last step can also print the summary. With a count of 0 this
        // happens in the first pass, and only then does the empty report get its page.
        if (next == all.Rows.size())
            paginator.SetRowsComplete();
        // Until every row is in, it neither finishes nor prints the summary.
        while (!paginator.Step(7) && paginator.RowsDone() < paginator.RowCount()) {
        }
        const bool done = paginator.Done();
        // The loop above stops as soon as RowsDone reaches RowCount, so Done has to turn true in
        // the very step that lays out the last row, not one call later.
        QCOMPARE(done, paginator.RowsComplete() && paginator.RowsDone() == count);
        for (auto& page : paginator.TakeFinishedPages()) {
            if (!done)
                QVERIFY(!BandsOf(page).join(' ').contains(QLatin1String("Summary@")));
            stepped.push_back(std::move(page));
        }
    }
    // The paginator is already done when the outer loop ends. This calls Step once more, which
    // must still return true and, as the final comparison would show, must add no page.
    while (!paginator.Step(7)) {
    }
    for (auto& page : paginator.TakeFinishedPages())
        stepped.push_back(std::move(page));
    QVERIFY(!stepped.empty());
    QVERIFY(stepped == Paginate(report, all));
}

void PaginationTest::missingFieldIsRefused()
{
    TQuickRep report;
    BuildTemplate(report);
    TReportRows rows = MakeRows(3);
    rows.FieldNames[1] = QStringLiteral("nic");
    try {
        // The constructor itself has to throw, before a row is laid out. The message must name the
        // field the template looks for, not the name that stands in the rows.
        TPaginator paginator(report, rows);
        QFAIL("a missing field was accepted");
    } catch (const EReportError& error) {
        QVERIFY(error.Message().contains(QStringLiteral("jmeno")));
    }
}

void PaginationTest::shortRowIsRefused()
{
    TQuickRep report;
    BuildTemplate(report);
    TReportRows rows = MakeRows(10);
    // The fifth of ten rows has one field where the template reads two. The error must come out of
    // Paginate as an EReportError, not as a page with a blank in it.
    rows.Rows[4] = QStringList{QStringLiteral("jen jedno pole")};
    QVERIFY_THROWS_EXCEPTION(EReportError, Paginate(report, rows));
}

void PaginationTest::bandTallerThanPageStillPrints()
{
    TQuickRep report;
    BuildTemplate(report);
    // 300 mm is more than the printable 277 mm, so this band fits on no page. The title and header
    // already stand on page one, so the two lines are looked for on pages two and three.
    report.BandOfType(rbDetail)->Height = 300.0;
    const std::vector<TReportPage> pages = Paginate(report, MakeRows(2));
    // Each oversized line gets a page of its own instead of paging forever.
    QCOMPARE(CountOf(pages.at(1), QStringLiteral("Detail")), 1);
    QCOMPARE(CountOf(pages.at(2), QStringLiteral("Detail")), 1);
}

void PaginationTest::hugeTextIsCutWhereThePaperEnds_data()
{
    QTest::addColumn<QString>("item");  // the printable that gets the long text
    QTest::addColumn<QString>("glyph"); // what the text is made of
    QTest::newRow("surname of wide letters") << "Surname" << "W";
    QTest::newRow("first name of narrow letters") << "Name" << "i";
    QTest::newRow("surname of blanks and dots") << "Surname" << " .";
}

// A field of ten megabytes is laid out, measured and painted as the part of it that can
// reach the paper's edge; the page looks as it would with the whole text on it.
void PaginationTest::hugeTextIsCutWhereThePaperEnds()
{
    QFETCH(QString, item);
    QFETCH(QString, glyph);
    TQuickRep report;
    BuildTemplate(report);
    const int field = item == QStringLiteral("Surname") ? 0 : 1;
    TReportRows rows = MakeRows(3);
    // Dividing by the glyph's length keeps the size the same for each glyph: " ." has two
    // characters and is repeated 5,242,880 times. Both long rows repeat the same glyph from the
    // start, so cutting them at the same edge must leave equal texts.
    rows.Rows[0][field] = glyph.repeated(10 * 1024 * 1024 / glyph.size());
    rows.Rows[1][field] = glyph.repeated(1024 / glyph.size());
    const std::vector<TReportPage> pages = Paginate(report, rows);
    QCOMPARE(int(pages.size()), 1);
    std::vector<const TPageItem*> laid;
    for (const TPageItem& i : pages[0].Items)
        if (i.Name == item)
            laid.push_back(&i);
    QCOMPARE(int(laid.size()), 3);
    QVERIFY2(laid[0]->Text.size() < 1024, qPrintable(QString::number(laid[0]->Text.size())));
    QCOMPARE(laid[0]->Text, laid[1]->Text); // ten megabytes cost what one kilobyte does
    QVERIFY(rows.Rows[1][field].startsWith(laid[1]->Text));
    // Wider than what is left of the paper: nothing visible was cut off.
    QVERIFY(laid[1]->Rect.right() > 210.0);

    // The same page with the whole kilobyte in place of its cut text.
    TReportPage whole = pages[0];
    // The first two rows carry the same cut text, so name and text match both; the top position
    // picks out the second. Its width is measured anew, to go with the full kilobyte.
    for (TPageItem& i : whole.Items)
        if (i.Name == item && i.Text == laid[1]->Text && i.Rect.top() == laid[1]->Rect.top()) {
            i.Text = rows.Rows[1][field];
            i.Rect.setWidth(TextWidthMm(i.Font, i.Text));
        }
    QVERIFY(Render(whole, 150) == Render(pages[0], 150));
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // Qt needs an application object to measure fonts and paint, so app is made first; as locals
    // are destroyed in reverse order, it also outlives the test.
    PaginationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pagination.moc"

// The pages' capacities of pages_data: 60 rows on page 1, 62 on each later page.
void PaginationTest::rowsFinishingPages_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rows");
    // A page is finished only when a row arrives that no longer fits on it, hence the extra one:
    // 60 + 1, 60 + 62 + 1 and 60 + 62 + 62 + 1.
    QTest::newRow("first page") << 1 << 61;
    QTest::newRow("first two pages") << 2 << 123;
    QTest::newRow("first three pages") << 3 << 185;
}

void PaginationTest::rowsFinishingPages()
{
    QFETCH(int, pages);
    QFETCH(int, rows);
    TQuickRep report;
    BuildTemplate(report);
    QCOMPARE(RowsFinishingPages(report, pages), rows);
    // Those rows finish that many pages; one row fewer, one page fewer.
    const TReportRows all = MakeRows(rows);
    TReportRows fed;
    fed.FieldNames = all.FieldNames;
    TPaginator paginator(report, fed, false);
    int finished = 0;
    // Appends the rows from fed's present size up to count, so it must be called with rising
    // counts. The loop watches RowsDone and not the result of Step, because these rows are never
    // marked complete and the report does not end. The sizes are added up, since pages once taken
    // are not handed out again.
    const auto layOut = [&](int count) {
        fed.Rows.insert(fed.Rows.end(), all.Rows.begin() + qsizetype(fed.Rows.size()), all.Rows.begin() + count);
        while (paginator.RowsDone() < paginator.RowCount())
            paginator.Step(1);
        finished += int(paginator.TakeFinishedPages().size());
    };
    // For three pages, 184 rows fill all three to the last line, yet only two count as finished;
    // row 185 finishes the third.
    layOut(rows - 1);
    QCOMPARE(finished, pages - 1);
    layOut(rows);
    QCOMPARE(finished, pages);
}
