// The program's report template: settings, bands, printables, its query, and what its
// pages hold and look like on paper.

#include "contacts/Unit4.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/report/Painter.h"
#include "platform/report/Preview.h"
#include "tests/report/PreviewSupport.h"
#include "tests/report/ReportSupport.h"
#include "tests/support/Fixture.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace reporttest;

namespace {

// Narrows the list to the two firms among the sample contacts. SQLite takes a double-quoted word
// that matches no column as a string.
const QString kWhere = QStringLiteral("where (skupina like \"Firmy\")");

// The page margins are already part of the item positions, so the writer's own are zero and
// millimetres count from the paper's edge. Size, margins and resolution have to be set before
// painting starts. At 1200 dpi a device unit is about 0.02 mm, so rounding hardly moves the text.
void WritePdf(const QString& path, const std::vector<TReportPage>& pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    PaintPages(writer, pages);
}

// Gives one entry per printed item, empty texts included, in page order and then paint order. For
// a field of the detail band the size of the list is therefore the number of detail rows printed.
QStringList TextsOf(const std::vector<TReportPage>& pages, const QString& name)
{
    QStringList out;
    for (const TReportPage& page : pages)
        for (const TPageItem& item : page.Items)
            if (item.Name == name)
                out << item.Text;
    return out;
}

// The pages of the report's preview of a list: its query closed, given the lines and the
// pattern, opened, previewed until every page is there.
std::vector<TReportPage> PreviewPages(TQuickReport4& report, const QStringList& lines, const QString& pattern)
{
    report.Query1->Close();
    report.Query1->SQL.Clear();
    for (const QString& line : lines)
        report.Query1->SQL.Add(line);
    // The parameter is set after the SQL that names it and before Open() runs the query. Lists
    // without a pattern have no :pattern in their text and skip this.
    if (!pattern.isEmpty())
        report.Query1->SetParam(QStringLiteral("pattern"), pattern);
    report.Query1->Open();
    std::vector<TReportPage> pages;
    // Registered before Preview(), which comes back only once the window has closed. That is also
    // why the lambda may use this function's locals by reference. The pages are copied out before
    // close(), as the job belongs to the window.
    WhenPreview([&](TQRStandardPreview* w) {
        pages = w->Job().Pages;
        w->close();
    });
    report.Preview();
    return pages;
}

// Rows in the report's own field order, for tests that need no database.
TReportRows DetailRows(const std::vector<QStringList>& rows)
{
    TReportRows out;
    out.FieldNames = {QStringLiteral("prijmeni"), QStringLiteral("jmeno"), QStringLiteral("mobilni_telefoni_cislo"),
                      QStringLiteral("druhe_tel_cislo"), QStringLiteral("fax")};
    out.Rows = rows;
    return out;
}

// Counts pixels with a grey value below 128. Coloured text counts as dark too: pure red has the
// grey value 87 and the summary's green 64. The area is cut to the image first, since pixel() must
// not be asked outside it; an area wholly outside gives 0.
int DarkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// At 300 dpi a millimetre is 300 / 25.4 = 11.81 pixels. The result is rounded outwards to whole
// pixels: a span from 10 to 11 mm is 118.11 to 129.92 and becomes 118 to 130. The dpi has to be
// that of the image being measured.
QRect MmToPixels(const QRectF& mm, double dpi = 300)
{
    const double k = dpi / 25.4;
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k).toAlignedRect();
}

} // namespace

// Checks the template from its stored settings through pagination to PDF, image and preview
// window. Expected positions are in millimetres; those on a page are the 10 mm margin plus the
// place of the band plus the offset within it.
class Unit4Test : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settings();
    void queryStoredActive();
    void failingOpenLeavesTheConstructor();
    void bands_data();
    void bands();
    void printables_data();
    void printables();
    void membersInDeclaredOrder();
    void wholeTablePages();
    void emptyList();
    void detailOverlapOrder();
    void overlapCoversOnPaper_data();
    void overlapCoversOnPaper();
    void pdfHasTheLayout();
    void coloursOnImage();
    void previewFromQuery();
    void eachPreviewKeepsItsList();
    void firstRowsFirstGiveTheSamePages_data();
    void firstRowsFirstGiveTheSamePages();

private:
    std::unique_ptr<fixture::TempWorkDir> dir_;
};

void Unit4Test::init()
{
    dir_ = std::make_unique<fixture::TempWorkDir>();
    // The database has to exist before a test builds a TQuickReport4, because the report's
    // constructor opens its query. Tests that want other contacts replace this file first.
    fixture::CreateContactDb(dir_->DbPath(), fixture::SampleContacts());
}

void Unit4Test::cleanup()
{
    // Removes windows left open by a test that failed before its close().
    for (TQRStandardPreview* p : Previews())
        delete p;
    dir_.reset();
}

// These are the template's stored values, in millimetres for the paper and margins. Other tests
// build on them: the first band starts at the top margin of 10, and a printable's place on paper
// is its Left plus the left margin of 10.
void Unit4Test::settings()
{
    TQuickReport4 report;
    QCOMPARE(report.ReportTitle, QStringLiteral("Tisk"));
    QCOMPARE(report.Page.PaperWidth, 210.0);
    QCOMPARE(report.Page.PaperLength, 297.0);
    QVERIFY(report.Page.Portrait);
    QCOMPARE(report.Page.TopMargin, 10.0);
    QCOMPARE(report.Page.BottomMargin, 10.0);
    QCOMPARE(report.Page.LeftMargin, 10.0);
    QCOMPARE(report.Page.RightMargin, 10.0);
    QCOMPARE(report.Page.Columns, 1);
    QCOMPARE(report.Page.ColumnSpace, 0.0);
    QVERIFY(report.PrintIfEmpty);
    QCOMPARE(report.PrinterSettings.Copies, 1);
    QVERIFY(!report.PrinterSettings.Duplex);
    QCOMPARE(report.PrinterSettings.FirstPage, 0);
    QCOMPARE(report.PrinterSettings.LastPage, 0);
    QVERIFY(report.PrinterSettings.AutomaticBin);
    QCOMPARE(report.Font.family(), QStringLiteral("Arial"));
    QCOMPARE(report.Font.pointSizeF(), 10.0);
    QVERIFY(!report.Font.bold());
    QCOMPARE(report.FontColor, QColor(Qt::black));
    QCOMPARE(report.DataSet, report.Query1);
}

void Unit4Test::queryStoredActive()
{
    TQuickReport4 report;
    // The query is already open although nothing here opened it, so a report can be paginated
    // right after construction. A test that wants another list has to close it, rewrite the SQL
    // and open it again.
    QVERIFY(report.Query1->Active());
    QVERIFY(!report.Query1->RequestLive);
    QVERIFY(report.Query1->DatabaseName.isEmpty());
    QCOMPARE(report.Query1->parent(), &report);
    QCOMPARE(report.Query1->SQL.Lines(),
             (QStringList{QStringLiteral("select * from data"), QStringLiteral("order by prijmeni, jmeno")}));
    QCOMPARE(report.Query1->RecordCount(), static_cast<int>(fixture::SampleContacts().size()));
    // The table's own field names, not the main window's column titles.
    QVERIFY(report.Query1->FindField(QStringLiteral("prijmeni")));
    QVERIFY(report.Query1->FindField(QStringLiteral("druhe_tel_cislo")));
}

void Unit4Test::failingOpenLeavesTheConstructor()
{
    // With the file gone the query can't open, and the error has to come out of the constructor
    // instead of leaving a report without data.
    QVERIFY(QFile::remove(dir_->DbPath()));
    bool thrown = false;
    try {
        TQuickReport4 report;
    } catch (const std::exception& error) {
        thrown = true;
        QVERIFY(QString::fromUtf8(error.what()).size() > 0);
    }
    QVERIFY(thrown);
    // SQLite by default creates a missing database when it opens one, which would turn a wrong
    // path into an empty list.
    QVERIFY(!QFile::exists(dir_->DbPath())); // never created
}

// The heights add up to the positions that later tests expect. Page 1 has the title at 10.00, the
// headings at 10 + 10.58 = 20.58 and the first row at 20.58 + 11.38 = 31.96. Page 2 has no title,
// so its rows start at 10 + 11.38 = 21.38.
void Unit4Test::bands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("height");
    QTest::newRow("QRBand1") << "QRBand1" << int(rbTitle) << 10.58;
    QTest::newRow("QRBand4") << "QRBand4" << int(rbColumnHeader) << 11.38;
    QTest::newRow("QRBand3") << "QRBand3" << int(rbDetail) << 4.23;
    QTest::newRow("QRBand2") << "QRBand2" << int(rbSummary) << 29.37;
}

void Unit4Test::bands()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(double, height);
    TQuickReport4 report;
    QCOMPARE(report.Bands().size(), size_t(4));
    auto* band = report.findChild<TQRBand*>(name);
    QVERIFY(band);
    QCOMPARE(int(band->BandType), type);
    QCOMPARE(band->Height, height);
    QCOMPARE(band->Width, 189.97);
    QCOMPARE(band->Color, QColor(Qt::white));
    // Looking a band up by its type has to find this same band, so no other band may come first
    // for that type.
    QCOMPARE(report.BandOfType(TQRBandType(type)), band);
}

// One row per printable. Position is the place in the paint order, where a later printable covers
// an earlier one. Points of 0 means that the printable follows the report's font; a 10 means a
// font of its own, even though the base font is 10 points as well.
void Unit4Test::printables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("position");    // place in the band's paint order
    QTest::addColumn<QString>("kind");    // label, field, page, count, rectangle
    QTest::addColumn<QString>("content"); // caption or field name
    QTest::addColumn<double>("left");     // the right edge for the right-aligned count
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("points");   // 0: the base font
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");

    const QColor black(Qt::black);
    QTest::newRow("QRLabel1") << "QRLabel1" << "QRBand1" << 0 << "label" << "Telefoní čísla" << 78.32 << 2.12 << 6.61 << 16.0 << true << black;
    QTest::newRow("QRSysData1") << "QRSysData1" << "QRBand1" << 1 << "page" << "" << 173.57 << 4.23 << 4.50 << 0.0 << false << black;
    QTest::newRow("QRLabel3") << "QRLabel3" << "QRBand1" << 2 << "label" << "číslo stránky:" << 150.28 << 4.23 << 4.50 << 0.0 << false << black;
    // The frame is painted first in its band. Its brush is white, so painted later it would hide
    // the headings.
    QTest::newRow("QRShape2") << "QRShape2" << "QRBand4" << 0 << "rectangle" << "" << 0.79 << 0.0 << 8.73 << 0.0 << false << black;
    QTest::newRow("QRLabel4") << "QRLabel4" << "QRBand4" << 1 << "label" << "Příjmení" << 2.12 << 2.12 << 4.50 << 10.0 << true << black;
    QTest::newRow("QRLabel5") << "QRLabel5" << "QRBand4" << 2 << "label" << "Jméno" << 38.10 << 2.12 << 4.50 << 10.0 << true << black;
    QTest::newRow("QRLabel6") << "QRLabel6" << "QRBand4" << 3 << "label" << "Mobilní číslo" << 74.08 << 2.12 << 4.50 << 10.0 << true << black;
    QTest::newRow("QRLabel7") << "QRLabel7" << "QRBand4" << 4 << "label" << "Druhé tel. číslo" << 114.30 << 2.12 << 4.50 << 10.0 << true << black;
    QTest::newRow("QRLabel8") << "QRLabel8" << "QRBand4" << 5 << "label" << "Fax" << 152.40 << 2.12 << 4.50 << 10.0 << true << black;
    // The fields are 4.50 high in a band of 4.23, so a row's fields reach 0.27 mm into the row
    // below. Their paint order differs from their order across the page: the two right-hand
    // columns come first and the mobile number last.
    QTest::newRow("QRDBText4") << "QRDBText4" << "QRBand3" << 0 << "field" << "Druhe_tel_cislo" << 114.30 << 0.0 << 4.50 << 0.0 << false << black;
    QTest::newRow("QRDBText5") << "QRDBText5" << "QRBand3" << 1 << "field" << "Fax" << 152.40 << 0.0 << 4.50 << 0.0 << false << black;
    QTest::newRow("QRDBText1") << "QRDBText1" << "QRBand3" << 2 << "field" << "Prijmeni" << 2.12 << 0.0 << 4.50 << 0.0 << false << black;
    QTest::newRow("QRDBText2") << "QRDBText2" << "QRBand3" << 3 << "field" << "Jmeno" << 38.10 << 0.0 << 4.50 << 0.0 << false << black;
    QTest::newRow("QRDBText3") << "QRDBText3" << "QRBand3" << 4 << "field" << "Mobilni_telefoni_cislo" << 74.08 << 0.0 << 4.50 << 0.0 << false << black;
    QTest::newRow("QRLabel2") << "QRLabel2" << "QRBand2" << 0 << "label" << "Vytištěno v programu Korvel" << 142.88 << 19.05 << 4.50 << 8.0 << false << black;
    // The 186.00 is a right edge here, not a left one.
    QTest::newRow("QRSysData2") << "QRSysData2" << "QRBand2" << 1 << "count" << "" << 186.00 << 6.35 << 4.50 << 10.0 << true << QColor(0, 128, 0);
    QTest::newRow("QRLabel10") << "QRLabel10" << "QRBand2" << 2 << "label" << "Zobrazených záznamů:" << 129.12 << 6.35 << 4.50 << 10.0 << true << QColor(255, 0, 0);
}

void Unit4Test::printables()
{
    QFETCH(QString, name);
    QFETCH(QString, band);
    QFETCH(int, position);
    QFETCH(QString, kind);
    QFETCH(QString, content);
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(double, height);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);

    TQuickReport4 report;
    auto* p = report.findChild<TQRPrintable*>(name);
    QVERIFY(p);
    QCOMPARE(p->Band()->objectName(), band);
    // Position in this list is what decides which printable covers which, so it is checked along
    // with the coordinates.
    QCOMPARE(p->Band()->Printables().at(position), p);
    QCOMPARE(p->Top, top);
    QCOMPARE(p->Height, height);
    QVERIFY(!p->Transparent);
    QCOMPARE(p->Color, QColor(Qt::white));
    QVERIFY(!p->AutoStretch);
    // A shape has no text, so its own checks end the test here, before those for size, alignment
    // and font.
    if (kind == QStringLiteral("rectangle")) {
        auto* shape = qobject_cast<TQRShape*>(p);
        QVERIFY(shape);
        QCOMPARE(shape->Shape, qrsRectangle);
        QCOMPARE(shape->Left, left);
        QCOMPARE(shape->Width, 188.38);
        QCOMPARE(shape->PenColor, QColor(Qt::black));
        QCOMPARE(shape->BrushColor, QColor(Qt::white));
        return;
    }
    QVERIFY(p->AutoSize);
    if (kind == QStringLiteral("count")) {
        QCOMPARE(p->Alignment, taRightJustify);
        // The count grows to the left as its text gets wider, so Left alone isn't fixed. Left plus
        // Width must stay at 186.00 whatever the number.
        QCOMPARE(p->Left + p->Width, left);
    } else {
        QCOMPARE(p->Alignment, taLeftJustify);
        QCOMPARE(p->Left, left);
    }
    if (kind == QStringLiteral("label")) {
        QVERIFY(qobject_cast<TQRLabel*>(p));
        QCOMPARE(qobject_cast<TQRLabel*>(p)->Caption, content);
    } else if (kind == QStringLiteral("field")) {
        QVERIFY(qobject_cast<TQRDBText*>(p));
        QCOMPARE(qobject_cast<TQRDBText*>(p)->DataField, content);
    } else {
        auto* sys = qobject_cast<TQRSysData*>(p);
        QVERIFY(sys);
        QCOMPARE(sys->Data, kind == QStringLiteral("page") ? qrsPageNumber : qrsDetailCount);
    }
    const QFont font = p->EffectiveFont();
    QCOMPARE(font.family(), QStringLiteral("Arial"));
    QCOMPARE(font.pointSizeF(), points > 0 ? points : 10.0);
    // Tells an inherited font from one of the printable's own with equal size. QRLabel4 has 10
    // points like the report, yet must not follow it, as it is bold.
    QCOMPARE(p->ParentFont, points == 0);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(p->EffectiveFontColor(), colour);
}

void Unit4Test::membersInDeclaredOrder()
{
    TQuickReport4 r;
    // This list and the names below run in parallel, so an entry added to one needs its partner at
    // the same index in the other. The other tests find printables and bands by these object
    // names.
    const QList<QObject*> members = {r.Query1,     r.QRBand1,    r.QRLabel1,   r.QRBand3,    r.QRBand4,    r.QRSysData1,
                                     r.QRLabel3,   r.QRBand2,    r.QRLabel2,   r.QRDBText4,  r.QRDBText5,  r.QRDBText1,
                                     r.QRDBText2,  r.QRDBText3,  r.QRSysData2, r.QRLabel10,  r.QRShape2,   r.QRLabel4,
                                     r.QRLabel5,   r.QRLabel6,   r.QRLabel7,   r.QRLabel8};
    const QStringList names = {"Query1",    "QRBand1",   "QRLabel1",   "QRBand3",   "QRBand4",  "QRSysData1",
                               "QRLabel3",  "QRBand2",   "QRLabel2",   "QRDBText4", "QRDBText5", "QRDBText1",
                               "QRDBText2", "QRDBText3", "QRSysData2", "QRLabel10", "QRShape2", "QRLabel4",
                               "QRLabel5",  "QRLabel6",  "QRLabel7",   "QRLabel8"};
    for (int i = 0; i < members.size(); ++i)
        QCOMPARE(members[i]->objectName(), names[i]);
    int printables = 0;
    for (const TQRBand* band : r.Bands())
        printables += static_cast<int>(band->Printables().size());
    QCOMPARE(printables, 17); // with the 4 bands and the query: 22 components
}

void Unit4Test::wholeTablePages()
{
    TQuickReport4 report;
    const TReportRows rows = report.ReadDataSet();
    QCOMPARE(rows.Rows.size(), fixture::SampleContacts().size());
    // In the query's order.
    for (int r = 0; r < static_cast<int>(rows.Rows.size()); ++r)
        QCOMPARE(rows.Rows[r][rows.FieldNames.indexOf(QStringLiteral("Prijmeni"))],
                 report.Query1->Value(r, report.Query1->FieldByName(QStringLiteral("prijmeni"))->Index()));
    const std::vector<TReportPage> pages = Paginate(report, rows);
    QCOMPARE(pages.size(), size_t(1));
    QCOMPARE(BandsOf(pages[0]).first(), QStringLiteral("QRBand1@10.00"));
    QCOMPARE(BandsOf(pages[0]).at(1), QStringLiteral("QRBand4@20.58"));
    // Six rows of 4.23 follow the headings, so the summary starts at 31.96 + 25.38 = 57.34.
    QCOMPARE(BandsOf(pages[0]).last(), QStringLiteral("QRBand2@%1").arg(31.96 + 6 * 4.23, 0, 'f', 2));
    QCOMPARE(Find(pages[0], QStringLiteral("QRSysData1"))->Text, QStringLiteral("1"));
    QCOMPARE(Find(pages[0], QStringLiteral("QRSysData2"))->Text, QStringLiteral("6"));
    QStringList surnames = TextsOf(pages, QStringLiteral("QRDBText1"));
    QStringList expected;
    for (const auto& c : fixture::SampleContacts())
        expected << c[0];
    // Only the content is compared here, so both lists are sorted. The order of the rows was
    // checked against the query above.
    std::sort(surnames.begin(), surnames.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(surnames, expected);
    QVERIFY(TextsOf(pages, QStringLiteral("QRDBText5")).contains(QStringLiteral("220555666")));
    QVERIFY(TextsOf(pages, QStringLiteral("QRDBText4")).contains(QStringLiteral("602999999")));
}

// No row matches, yet PrintIfEmpty still gives a page. It has the title, one blank detail band
// straight below it at 20.58, and the summary at 20.58 + 4.23 = 24.81. The column headings are
// left out, so neither their frame nor their labels may appear.
void Unit4Test::emptyList()
{
    TQuickReport4 report;
    report.Query1->Close();
    report.Query1->SQL.Clear();
    report.Query1->SQL.Add(QStringLiteral("select * from data"));
    report.Query1->SQL.Add(QStringLiteral("where (skupina like \"Nikdo\")"));
    report.Query1->SQL.Add(QStringLiteral("order by prijmeni, jmeno"));
    report.Query1->Open();
    const std::vector<TReportPage> pages = Paginate(report, report.ReadDataSet());
    QCOMPARE(pages.size(), size_t(1));
    QCOMPARE(BandsOf(pages[0]), (QStringList{"QRBand1@10.00", "QRBand3@20.58", "QRBand2@24.81"}));
    QCOMPARE(Find(pages[0], QStringLiteral("QRSysData1"))->Text, QStringLiteral("1"));
    QCOMPARE(Find(pages[0], QStringLiteral("QRSysData2"))->Text, QStringLiteral("0"));
    QCOMPARE(Find(pages[0], QStringLiteral("QRDBText1"))->Text, QString());
    QVERIFY(!Find(pages[0], QStringLiteral("QRShape2")));
    QVERIFY(!Find(pages[0], QStringLiteral("QRLabel4")));
}

void Unit4Test::detailOverlapOrder()
{
    TQuickReport4 report;
    const std::vector<TReportPage> pages = Paginate(report, report.ReadDataSet());
    QStringList order;
    // The first five field items on the page are those of the first row, as the detail band is
    // painted row by row.
    for (const TPageItem& item : pages[0].Items)
        if (item.Name.startsWith(QStringLiteral("QRDBText")) && order.size() < 5)
            order << item.Name;
    QCOMPARE(order, (QStringList{"QRDBText4", "QRDBText5", "QRDBText1", "QRDBText2", "QRDBText3"}));
}

void Unit4Test::overlapCoversOnPaper_data()
{
    QTest::addColumn<QStringList>("covered");  // a row where a long value runs under the next column
    QTest::addColumn<QStringList>("uncovered"); // the same row with the next column empty
    QTest::addColumn<QString>("cover");         // the printable that covers
    // Far wider than its column: the surname has 38.10 - 2.12 = 35.98 mm before the first name
    // starts, the mobile number 114.30 - 74.08 = 40.22 mm before the second number.
    const QString longText = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW");
    QTest::newRow("surname under first name") << QStringList{longText, ".", "", "", ""} << QStringList{longText, "", "", "", ""}
                                              << "QRDBText2";
    QTest::newRow("mobile over second number") << QStringList{"", "", longText, ".", ""} << QStringList{"", "", longText, "", ""}
                                               << "QRDBText3";
}

void Unit4Test::overlapCoversOnPaper()
{
    QFETCH(QStringList, covered);
    QFETCH(QStringList, uncovered);
    QFETCH(QString, cover);
    TQuickReport4 report;
    // The two pages differ only in the neighbouring field, which holds a dot or nothing, so any
    // difference between the images comes from that field.
    const std::vector<TReportPage> withCover = Paginate(report, DetailRows({covered}));
    const std::vector<TReportPage> without = Paginate(report, DetailRows({uncovered}));
    const TPageItem* item = Find(withCover[0], cover);
    const TPageItem* dot = item;
    if (cover == QStringLiteral("QRDBText3")) {
        // The mobile number prints last, so it covers the second number's dot.
        dot = Find(withCover[0], QStringLiteral("QRDBText4"));
        // Without this the equal images below would prove nothing: the number has to reach the dot
        // before it can hide it.
        QVERIFY(item->Rect.intersects(dot->Rect));
        const QImage image = Render(withCover[0]);
        QVERIFY(DarkPixels(image, MmToPixels(item->Rect)) > 0);
        QCOMPARE(Render(withCover[0]), Render(without[0])); // the dot is gone under the number
        return;
    }
    // The first name's white background hides the surname where the two meet: only the dot
    // (at the foot of the line) is left there.
    const QRectF upper(item->Rect.x(), item->Rect.y(), item->Rect.width(), item->Rect.height() * 0.55);
    // The counter-check: with the first name empty, the surname's ink does reach this area. The
    // zero on the next line is then the work of the white background.
    QVERIFY(DarkPixels(Render(without[0]), MmToPixels(upper)) > 0);
    // The area is drawn in by 0.05 mm on each side, because rounding to whole pixels goes outwards
    // and could take in ink from just beyond the edge.
    QCOMPARE(DarkPixels(Render(withCover[0]), MmToPixels(upper.adjusted(0.05, 0.05, -0.05, -0.05))), 0);
}

void Unit4Test::pdfHasTheLayout()
{
    std::vector<fixture::Row> many;
    // The numbers run from 100 to 169, all three digits long, so sorting them as text keeps their
    // numeric order. The 61st row is therefore 160.
    for (int i = 0; i < 70; ++i)
        many.push_back(fixture::Contact(QStringLiteral("Příjmení%1").arg(i + 100), QStringLiteral("Jméno"), "600000000"));
    fixture::CreateContactDb(dir_->Path() + "/many.db", many);
    // init() has already put the sample contacts at this path. The larger database is made beside
    // it and moved into its place before the report opens it.
    QVERIFY(QFile::remove(dir_->DbPath()));
    QVERIFY(QFile::rename(dir_->Path() + "/many.db", dir_->DbPath()));
    TQuickReport4 report;
    const std::vector<TReportPage> pages = Paginate(report, report.ReadDataSet());
    // From 31.96 to the bottom margin at 287 there are 255.04 mm, room for 60 rows of 4.23. The
    // other ten and the summary go to page 2.
    QCOMPARE(pages.size(), size_t(2));
    const QString pdf = dir_->Path() + "/report.pdf";
    WritePdf(pdf, pages);

    const QString text = PdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Telefoní čísla")), qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("Zobrazených záznamů:")));
    QVERIFY(text.contains(QStringLiteral("Vytištěno v programu Korvel")));
    QVERIFY(text.contains(QStringLiteral("číslo stránky:")));
    QVERIFY(text.contains(QStringLiteral("Druhé tel. číslo")));

    const std::vector<Word> words = PdfWords(pdf);
    // Millimetres. The tolerance allows for glyphs that don't begin or end exactly at the edge of
    // their box.
    auto near = [](double a, double b) { return qAbs(a - b) < 0.6; };
    const Word* title = FindWord(words, QStringLiteral("Telefoní"), 1);
    QVERIFY(title);
    QVERIFY2(near(title->xMin, 10 + 78.32), qPrintable(QString::number(title->xMin)));
    // The title's box runs from 10 + 2.12 = 12.12 down to 18.73, and the word has to lie within
    // it, give or take half a millimetre.
    QVERIFY(title->yMin > 12.12 - 0.5 && title->yMax < 12.12 + 6.61 + 0.5);
    QVERIFY(!FindWord(words, QStringLiteral("Telefoní"), 2)); // title only on page 1
    QVERIFY(!FindWord(words, QStringLiteral("stránky:"), 2));
    const Word* pageNo = nullptr;
    // A lone 1 could stand elsewhere on the page, so the page number is recognised by its place as
    // well, 183.57 mm from the left edge.
    for (const Word& w : words)
        if (w.page == 1 && w.text == QStringLiteral("1") && near(w.xMin, 10 + 173.57))
            pageNo = &w;
    QVERIFY(pageNo);
    // Column headings on both pages; the first row of page 2 right below them.
    for (int page : {1, 2}) {
        const Word* heading = FindWord(words, QStringLiteral("Příjmení"), page);
        QVERIFY(heading);
        QVERIFY(near(heading->xMin, 12.12));
        QVERIFY(near(FindWord(words, QStringLiteral("Fax"), page)->xMin, 10 + 152.40));
    }
    const Word* first = FindWord(words, QStringLiteral("Příjmení100"), 1);
    QVERIFY(first);
    QVERIFY(near(first->xMin, 12.12));
    QVERIFY(first->yMin > 31.96 - 0.5 && first->yMax < 31.96 + 4.5);
    const Word* row61 = FindWord(words, QStringLiteral("Příjmení160"), 2);
    QVERIFY(row61);
    // The rows of page 2 start at 21.38, right below the headings, because the title isn't
    // repeated.
    QVERIFY(row61->yMin > 21.38 - 0.5 && row61->yMax < 21.38 + 4.5);
    // The heading and the rows' first names share this word and the same left edge, 48.10, so it
    // doesn't matter which of them is found.
    QVERIFY(near(FindWord(words, QStringLiteral("Jméno"), 2)->xMin, 10 + 38.10));
    // The summary on page 2: label, and the count ending at its right edge.
    const Word* label = FindWord(words, QStringLiteral("Zobrazených"), 2);
    QVERIFY(label);
    QVERIFY(near(label->xMin, 10 + 129.12));
    const Word* count = FindWord(words, QStringLiteral("70"), 2);
    QVERIFY(count);
    // Right-aligned, so the end of the number is measured: 10 + 186.00 = 196.00 mm.
    QVERIFY2(near(count->xMax, 10 + 186.00), qPrintable(QString::number(count->xMax)));
    QVERIFY(near(FindWord(words, QStringLiteral("Vytištěno"), 2)->xMin, 10 + 142.88));
}

void Unit4Test::coloursOnImage()
{
    TQuickReport4 report;
    const std::vector<TReportPage> pages = Paginate(report, report.ReadDataSet());
    const QImage image = Render(pages[0]);
    // Counts the pixels of an area that pass a colour test. The area is given in millimetres and
    // cut to the image.
    auto count = [&](const QRectF& mm, auto test) {
        int n = 0;
        const QRect r = MmToPixels(mm).intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += test(QColor(image.pixel(x, y)));
        return n;
    };
    const auto red = [](const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
    // The stored green is (0, 128, 0), well below full strength, so the lower limit is 80 and not
    // near 255. White fails both tests because its other two channels are high.
    const auto green = [](const QColor& c) { return c.green() > 80 && c.red() < 60 && c.blue() < 60; };
    const TPageItem* label = Find(pages[0], QStringLiteral("QRLabel10"));
    const TPageItem* number = Find(pages[0], QStringLiteral("QRSysData2"));
    QVERIFY(count(label->Rect, red) > 20);
    QVERIFY(count(label->Rect, green) == 0);
    // The limit is lower than for the label because the number is a single digit, 6.
    QVERIFY(count(number->Rect, green) > 5);
    // The frame: a dark line along the top of the header rectangle, white inside.
    const TPageItem* frame = Find(pages[0], QStringLiteral("QRShape2"));
    // A strip 0.3 mm high along the upper line, shortened by 1 mm at both ends to keep the side
    // lines out. Dark pixels for more than half its width mean a line and not stray ink.
    const QRectF topEdge(frame->Rect.x() + 1, frame->Rect.y(), frame->Rect.width() - 2, 0.3);
    QVERIFY(DarkPixels(image, MmToPixels(topEdge)) > MmToPixels(topEdge).width() / 2);
    // A strip 1 mm wide just inside the left side line, half a millimetre clear of the frame at
    // the top, left and bottom.
    const QRectF inside(frame->Rect.x() + 0.5, frame->Rect.y() + 0.5, 1.0, frame->Rect.height() - 1.0);
    QCOMPARE(DarkPixels(image, MmToPixels(inside)), 0);
}

void Unit4Test::previewFromQuery()
{
    TQuickReport4 report;
    QString caption;
    // Both start at the value that fails, so the checks below can't pass if the window never
    // appeared.
    bool maximised = false, modal = true;
    int pages = 0;
    QStringList surnames;
    WhenPreview([&](TQRStandardPreview* w) {
        caption = w->windowTitle();
        maximised = w->isMaximized();
        modal = w->isModal();
        pages = w->PageCount();
        for (const TReportPage& page : w->Job().Pages)
            for (const TPageItem& item : page.Items)
                if (item.Name == QStringLiteral("QRDBText1"))
                    surnames << item.Text;
        w->close();
    });
    // Returns only after the callback has closed the window, so the values it collected can be
    // checked right below. The window isn't modal even though this call waits for it.
    report.Preview();
    QCOMPARE(caption, QStringLiteral("Tisk"));
    QVERIFY(maximised);
    QVERIFY(!modal);
    QCOMPARE(pages, 1);
    QCOMPARE(surnames.size(), 6);
    QVERIFY(surnames.contains(QStringLiteral("Dvořák")));
    QVERIFY(report.Query1->Active()); // stays open on its lines
    QVERIFY(Previews().isEmpty());
}

// Two previews of one report, the second started from within the first. Preview() waits for its
// own window, so the calls are nested: the outer one can return only after the inner one,
// whichever window closes first.
void Unit4Test::eachPreviewKeepsItsList()
{
    TQuickReport4 report;
    QStringList order;
    QString firstPdfText;
    WhenPreview([&](TQRStandardPreview* first) {
        // A second print command rewrites the report's query while the first window is open.
        report.Query1->Close();
        report.Query1->SQL.Clear();
        report.Query1->SQL.Add(QStringLiteral("select * from data"));
        report.Query1->SQL.Add(kWhere);
        report.Query1->SQL.Add(QStringLiteral("order by prijmeni, jmeno"));
        report.Query1->Open();
        // Copied into the inner callback, and turns null if the first window is destroyed, so the
        // check there is valid at any time.
        QPointer<TQRStandardPreview> firstWindow = first;
        WhenPreview([&, firstWindow](TQRStandardPreview* second) {
            QVERIFY(firstWindow);
            // Compares addresses: each window has to own a job, or the second list of two rows
            // would replace the first one's six.
            QVERIFY(&firstWindow->Job() != &second->Job());
            QCOMPARE(TextsOf(second->Job().Pages, QStringLiteral("QRDBText1")).size(), 2); // the two firms
            QCOMPARE(TextsOf(firstWindow->Job().Pages, QStringLiteral("QRDBText1")).size(), 6);
            // The first window still prints its whole list.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir_->Path() + "/first.pdf");
            // Printed after the query was rewritten, so the pages have to come from the window's
            // own job and not from the query.
            firstWindow->PrintTo(printer);
            firstPdfText = PdfText(dir_->Path() + "/first.pdf");
            firstWindow->close(); // the older window closes first
            // Gives the event loop time to deal with the first window's closing while the second
            // is still open. With the window as context, the call is dropped if the window goes
            // earlier.
            QTimer::singleShot(50, second, [second] { second->close(); });
        });
        report.Preview();
        order << QStringLiteral("second returned");
    });
    report.Preview();
    order << QStringLiteral("first returned");
    // The first window closed before the second, yet its call returns last because it lies further
    // down the stack.
    QCOMPARE(order, (QStringList{"second returned", "first returned"}));
    QVERIFY2(firstPdfText.contains(QStringLiteral("Novák")), qPrintable(firstPdfText));
    QVERIFY(firstPdfText.contains(QStringLiteral("Zelená")));
    QVERIFY(Previews().isEmpty());
}

// Each row gives the lines of a query and the pattern for its parameter, if it has one. The slow
// list's extra sort term builds a text of 80000 or 80002 characters per row, depending on the
// rowid, so it costs time and also puts even rowids before odd ones among ties.
void Unit4Test::firstRowsFirstGiveTheSamePages_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pattern");
    const QString select = QStringLiteral("select * from data");
    const QString order = QStringLiteral("order by prijmeni, jmeno");
    QTest::newRow("whole table") << QStringList{select, order} << QString();
    // A term that takes its time on every row: the preview then reads the first rows well
    // before the whole list has arrived.
    QTest::newRow("whole table, slow to sort")
        << QStringList{select, order + QStringLiteral(", length(hex(zeroblob(40000 + rowid % 2)))")} << QString();
    QTest::newRow("one group") << QStringList{select, QStringLiteral("where (skupina like \"Firmy\")"), order}
                               << QString();
    QTest::newRow("with a landline")
        << QStringList{select, QStringLiteral("where (druhe_tel_cislo <> \" \")and(druhe_tel_cislo <> \"\")"), order}
        << QString();
    // Two of the five lines are blank and must do no harm to the query. Sorting by first name
    // alone leaves rows with the same first name tied.
    QTest::newRow("a search sorted by first name")
        << QStringList{select, QStringLiteral("where (prijmeni like :pattern)"), QString(),
                       QStringLiteral("order by jmeno"), QString()}
        << QStringLiteral("%á%");
}

// The preview's first pages come from the first rows of the list, the rest from the whole
// list behind them: the pages are those of a list read whole at once, row for row, where
// many rows tie in the order.
void Unit4Test::firstRowsFirstGiveTheSamePages()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, pattern);
    QVERIFY(QFile::remove(dir_->DbPath()));
    // The contacts tie in the sort order, and deleting rowids 1, 6, 11 and so on leaves gaps. The
    // rows' place in the list then can't be worked out from their rowids.
    fixture::CreateContactDb(dir_->DbPath(), fixture::TiedContacts(900),
                             QStringLiteral("delete from data where rowid % 5 = 1;"));
    TQuickReport4 report;
    const int firstRows = report.Query1->FirstRows;
    // The first read has to hold just as many rows as it takes to finish two pages, so this number
    // follows the band heights and the paper size.
    QCOMPARE(firstRows, RowsFinishingPages(report, 2));
    const std::vector<TReportPage> fast = PreviewPages(report, lines, pattern);
    // With 0 the list is read whole at once, which gives the pages to compare with. The same
    // report is used for both runs, so nothing but this setting differs.
    report.Query1->FirstRows = 0;
    const std::vector<TReportPage> slow = PreviewPages(report, lines, pattern);
    // Guards the comparison: a list that fits in its first rows would never need the second read,
    // and equal pages would show nothing. The next check likewise asks for pages beyond the first
    // two.
    QVERIFY2(report.Query1->RecordCount() > firstRows, "the list is longer than its first rows");
    QVERIFY(slow.size() > 2);
    QCOMPARE(fast.size(), slow.size());
    for (size_t page = 0; page < slow.size(); ++page)
        QVERIFY2(fast[page] == slow[page], qPrintable(QStringLiteral("page %1 differs").arg(page + 1)));
}

// The application object has to exist before the tests create widgets, fonts or printers. The exit
// code is that of qExec, 0 when every test passed.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    Unit4Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unit4.moc"
