// The ten printed lists: the report query's lines, the rows they select, failures.

#include "tests/support/MainWindowFixture.h"
#include "contacts/Unit3.h"
#include "contacts/Unit4.h"
#include "tests/report/PreviewSupport.h"
#include "tests/support/Modal.h"

#include <QFile>
#include <QTimer>
#include <QTest>
#include <functional>

namespace {

const QString PrintFailedText = QStringLiteral("Nepodařilo se zobrazit náhled před tiskem!");

struct Seen {
    bool previewed = false;
    QStringList lines;      // the report query's lines while the preview is open
    QStringList surnames;   // the rows of the preview's job, in order
    QString title;
};

// Triggers the print command, looks at the preview as a user would, then closes it.
Seen Print(QAction* command)
{
    Seen seen;
    // Polls only while the command runs: the preview's wait returns once the window closes.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto previews = reporttest::Previews();
        if (previews.isEmpty() || !previews.first()->Job().Complete)
            return;
        poll.stop();
        TQRStandardPreview* preview = previews.first();
        seen.previewed = true;
        seen.title = preview->windowTitle();
        seen.lines = QuickReport4->Query1->SQL.Lines();
        const TReportRows& rows = preview->Job().Rows;
        int surname = -1;
        for (int i = 0; i < rows.FieldNames.size(); ++i)
            if (rows.FieldNames[i].compare(QLatin1String("prijmeni"), Qt::CaseInsensitive) == 0)
                surname = i;
        for (const QStringList& row : rows.Rows)
            seen.surnames << (surname >= 0 ? row[surname] : QStringLiteral("?"));
        preview->close();
    });
    poll.start();
    command->trigger();
    poll.stop();
    return seen;
}

// A register long enough that its list is still being generated when the first page shows:
// surnames in reverse order of their number, every fourth one a firm.
std::vector<fixture::Row> LongRegister(int count, QStringList& wholeList, QStringList& firms)
{
    std::vector<fixture::Row> rows;
    for (int i = count - 1; i >= 0; --i) {
        const QString surname = QStringLiteral("Příjmení%1").arg(i, 6, 10, QLatin1Char('0'));
        const bool firm = i % 4 == 0;
        rows.push_back(fixture::Contact(surname, QStringLiteral("Jméno"), QStringLiteral("777%1").arg(i), "Oskar", {},
                                        {}, firm ? "Firmy" : "Rodina"));
    }
    for (int i = 0; i < count; ++i) {
        const QString surname = QStringLiteral("Příjmení%1").arg(i, 6, 10, QLatin1Char('0'));
        wholeList << surname;
        if (i % 4 == 0)
            firms << surname;
    }
    return rows;
}

// The surnames among a job's rows, in order.
QStringList RowSurnames(const TReportRows& rows)
{
    qsizetype surname = -1;
    for (qsizetype i = 0; i < rows.FieldNames.size(); ++i)
        if (rows.FieldNames[i].compare(QLatin1String("prijmeni"), Qt::CaseInsensitive) == 0)
            surname = i;
    QStringList out;
    for (const QStringList& row : rows.Rows)
        out << (surname >= 0 ? row[surname] : QStringLiteral("?"));
    return out;
}

// The surnames printed on a job's pages, in order, and the count the summary printed.
QStringList PrintedSurnames(const TReportJob& job, QString* count)
{
    QString surnameItem;
    for (const TQRBand* band : QuickReport4->Bands())
        for (const TQRPrintable* p : band->Printables())
            if (auto* text = qobject_cast<const TQRDBText*>(p); text && text->DataField.compare(QLatin1String("prijmeni"), Qt::CaseInsensitive) == 0)
                surnameItem = text->objectName();
    QStringList out;
    for (const TReportPage& page : job.Pages)
        for (const TPageItem& item : page.Items) {
            if (item.Name == surnameItem)
                out << item.Text;
            if (item.Name == QuickReport4->QRSysData2->objectName())
                *count = item.Text;
        }
    return out;
}

// How a long preview ended after something happened to its data set midway.
struct Midway {
    int readBefore = -1; // the job's rows when it happened
    QStringList rows;    // the job's rows at the end, and the surnames printed
    QStringList printed;
    QString count;       // the count the summary printed
};

// Runs QuickReport4's preview; once its first page shows and rows are still to be read,
// happen() runs; when the preview has ended, what it holds is taken and its window closed.
Midway PreviewWithAHappening(const std::function<void()>& happen)
{
    Midway seen;
    reporttest::WhenPreview(
        [&](TQRStandardPreview* w) {
            seen.readBefore = static_cast<int>(w->Job().Rows.Rows.size());
            happen();
            QPointer<TQRStandardPreview> window = w;
            auto* poll = new QTimer(qApp);
            QObject::connect(poll, &QTimer::timeout, [&seen, window, poll] {
                if (window && !window->Job().Complete && window->Job().Failure.isEmpty())
                    return;
                poll->stop();
                poll->deleteLater();
                if (!window)
                    return;
                seen.rows = RowSurnames(window->Job().Rows);
                seen.printed = PrintedSurnames(window->Job(), &seen.count);
                window->close();
            });
            poll->start(5);
        },
        [](TQRStandardPreview* w) { return !w->Job().Complete && w->PageCount() > 0; });
    QuickReport4->Preview();
    return seen;
}

} // namespace

class PrintingTest : public QObject {
    Q_OBJECT
private slots:
    void fixedLists_data();
    void fixedLists();
    void currentSelection_data();
    void currentSelection();
    void failingOpenShowsTheBoxAndNoPreview();
    void printLeavesTheMainQueryAlone();
    void secondPrintWhileTheFirstIsGenerating();
    void queryClosedUnderAGeneratingPreviewKeepsItsList();
    void rowsDeletedDuringAPrintAreNeitherPrintedNorCounted();
};

void PrintingTest::fixedLists_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("whereLength");
    QTest::addColumn<QStringList>("surnames");
    QTest::newRow("whole table") << "Celdatabze1" << "" << 0
        << QStringList{"Adamová", "Bílý", "Dvořák", "Novák", "Zelená", "Černá"};
    QTest::newRow("Firmy") << "Jenfirmy1" << "where (skupina like \"Firmy\")" << 28 << QStringList{"Bílý", "Dvořák"};
    QTest::newRow("Jiné") << "Jenostatn1" << "where (skupina like \"Jiné\")" << 27 << QStringList{"Adamová", "Zelená"};
    QTest::newRow("Přátelé") << "Jen1" << "where (skupina like \"Přátelé\")" << 30 << QStringList{"Černá"};
    QTest::newRow("Rodina") << "Jenrodinu1" << "where (skupina like \"Rodina\")" << 29 << QStringList{"Novák"};
    QTest::newRow("Eurotel") << "JenEurotel1" << "where (operator like \"Eurotel\")" << 31
        << QStringList{"Adamová", "Novák"};
    QTest::newRow("Oskar") << "JenOskar1" << "where (operator like \"Oskar\")" << 29 << QStringList{"Dvořák"};
    QTest::newRow("T-Mobile") << "JenTMobile1" << "where (operator like \"T-Mobile\")" << 32
        << QStringList{"Bílý", "Zelená", "Černá"};
    QTest::newRow("landline") << "JenPevnlinky1" << "where (druhe_tel_cislo <> \" \")and(druhe_tel_cislo <> \"\")" << 56
        << QStringList{"Bílý", "Černá"};
}

void PrintingTest::fixedLists()
{
    QFETCH(QString, command);
    QFETCH(QString, where);
    QFETCH(int, whereLength);
    QFETCH(QStringList, surnames);
    MainWindowFixture f;
    Application->CreateForm(QuickReport4);
    Run("search:1:Jan"); // the main window's selection does not change a fixed list
    Run("sort:mobile");

    const Seen seen = Print(Form1->findChild<QAction*>(command));
    QVERIFY(seen.previewed);
    QCOMPARE(seen.title, QStringLiteral("Tisk"));
    QStringList expected{"select * from data"};
    if (!where.isEmpty())
        expected << where;
    expected << "order by prijmeni, jmeno";
    QCOMPARE(seen.lines, expected);
    QCOMPARE(seen.lines.first().size(), 18);
    QCOMPARE(seen.lines.last().size(), 24);
    if (!where.isEmpty())
        QCOMPARE(seen.lines[1].size(), whereLength);
    QCOMPARE(seen.surnames, surnames);
    delete QuickReport4;
}

void PrintingTest::currentSelection_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("lines"); // lines two to five
    QTest::addColumn<QStringList>("surnames");
    const QStringList all = {"Novák", "Černá", "Dvořák", "Adamová", "Bílý", "Zelená"};
    const QString defWhere = "where (jmeno like \"%\")";
    QTest::newRow("right after start-up") << QStringList{} << QStringList{"", "", "", ""} << all;
    QTest::newRow("after a search") << QStringList{"search:1:Jan"}
        << QStringList{"where (jmeno like :pattern)", "and (skupina like \"%\")", "", ""}
        << QStringList{"Novák", "Černá", "Bílý"};
    QTest::newRow("after a group filter") << QStringList{"group:Firmy"}
        << QStringList{defWhere, "and (skupina like \"Firmy\")", "", ""} << QStringList{"Dvořák", "Bílý"};
    QTest::newRow("after an operator filter") << QStringList{"op:Eurotel"}
        << QStringList{"where (operator like \"Eurotel\")", "", "", ""} << QStringList{"Novák", "Adamová"};
    QTest::newRow("after the entry dialog") << QStringList{"group:Firmy", "add:Nový"} << QStringList{"", "", "", ""}
        << (all + QStringList{"Nový"});
    QTest::newRow("after show all") << QStringList{"search:1:Jan", "all"} << QStringList{"", "", "", ""} << all;
}

void PrintingTest::currentSelection()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, surnames);
    MainWindowFixture f;
    Application->CreateForm(QuickReport4);
    for (const QString& c : commands)
        Run(c);
    const Seen seen = Print(Form1->Aktulnvbr1);
    QVERIFY(seen.previewed);
    QCOMPARE(seen.lines, QStringList{"select * from data"} + lines);
    QCOMPARE(seen.surnames, surnames);
    if (lines[0].contains(":pattern")) {
        QCOMPARE(QuickReport4->Query1->Param("pattern"), QStringLiteral("%Jan%"));
        QVERIFY(!QuickReport4->Query1->SQL.Text().contains("Jan"));
    }
    delete QuickReport4;
}

void PrintingTest::failingOpenShowsTheBoxAndNoPreview()
{
    MainWindowFixture f;
    Application->CreateForm(QuickReport4);
    QVERIFY(QFile::rename(f.dir.DbPath(), f.dir.DbPath() + ".away"));
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    const Seen printed = Print(Form1->Celdatabze1);
    QCOMPARE(seen, PrintFailedText);
    QVERIFY(!printed.previewed);
    QVERIFY(reporttest::Previews().isEmpty());
    QVERIFY(!QFile::exists(f.dir.DbPath()));

    // Once the file is back, the next print works.
    QVERIFY(QFile::rename(f.dir.DbPath() + ".away", f.dir.DbPath()));
    QVERIFY(Print(Form1->Celdatabze1).previewed);
    delete QuickReport4;
}

void PrintingTest::printLeavesTheMainQueryAlone()
{
    MainWindowFixture f;
    Application->CreateForm(QuickReport4);
    Run("search:1:Jan");
    Run("group:Firmy");
    Form1->Button7->click(); // an edit in progress stays in progress
    f.Query().FieldByName("Jméno")->SetAsString("Jenda");
    const QStringList lines = f.Query().SQL.Lines();
    const WhereClause where = CurrentWhere;
    const QString group = CurrentGroup;

    QVERIFY(Print(Form1->Aktulnvbr1).previewed);
    QCOMPARE(f.Query().SQL.Lines(), lines);
    QCOMPARE(f.Query().State(), TDataSetState::dsEdit);
    QCOMPARE(f.Query().FieldByName("Jméno")->AsString(), QStringLiteral("Jenda"));
    QCOMPARE(CurrentWhere, where);
    QCOMPARE(CurrentGroup, group);

    // After a sort the order line names a column title that "select * from data" lacks.
    f.Query().Cancel();
    Run("sort:surname");
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    QVERIFY(!Print(Form1->Aktulnvbr1).previewed);
    QCOMPARE(seen, PrintFailedText);
    QVERIFY(f.Query().Active());
    delete QuickReport4;
}

void PrintingTest::secondPrintWhileTheFirstIsGenerating()
{
    constexpr int count = 20000;
    QStringList wholeList, firms;
    MainWindowFixture f(LongRegister(count, wholeList, firms));
    Application->CreateForm(QuickReport4);

    int readBeforeSecond = -1;
    int readWhenSecondOpened = -1;
    int readWhenSecondReturned = -1;
    bool firstCompleteWhenSecondReturned = true;
    Seen second;
    QStringList firstRows, firstPrinted;
    QString firstCount;
    bool firstComplete = false;
    QTimer waitForFirst;
    waitForFirst.setInterval(5);
    reporttest::WhenPreview(
        [&](TQRStandardPreview* first) {
            QPointer<TQRStandardPreview> one = first;
            readBeforeSecond = static_cast<int>(first->Job().Rows.Rows.size());
            // The second command runs from inside the first preview's generation.
            reporttest::WhenPreview([&, one](TQRStandardPreview* w) {
                second.previewed = true;
                readWhenSecondOpened = one ? static_cast<int>(one->Job().Rows.Rows.size()) : -1;
                second.surnames = RowSurnames(w->Job().Rows);
                w->close();
            });
            Form1->Jenfirmy1->trigger(); // returns once the second window has closed
            if (!one)
                return;
            readWhenSecondReturned = static_cast<int>(one->Job().Rows.Rows.size());
            firstCompleteWhenSecondReturned = one->Job().Complete;
            QObject::connect(&waitForFirst, &QTimer::timeout, [&, one] {
                if (!one || !one->Job().Complete)
                    return;
                waitForFirst.stop();
                firstComplete = true;
                firstRows = RowSurnames(one->Job().Rows);
                firstPrinted = PrintedSurnames(one->Job(), &firstCount);
                one->close();
            });
            waitForFirst.start();
        },
        [](TQRStandardPreview* w) { return !w->Job().Complete && w->PageCount() > 0; });
    QString box; // a failure of either preview would show the command's error box
    modal::AnswerMessageBox("OK", &box, nullptr, 60000);
    Form1->Celdatabze1->trigger();
    waitForFirst.stop();
    QCOMPARE(box, QString());

    // The second command came while the first list was still being read.
    QVERIFY2(readBeforeSecond > 0 && readBeforeSecond < count, qPrintable(QString::number(readBeforeSecond)));
    // Its rows were all read before the query was rewritten; its pages went on afterwards.
    QCOMPARE(readWhenSecondOpened, count);
    QCOMPARE(readWhenSecondReturned, count);
    QVERIFY(!firstCompleteWhenSecondReturned);
    QVERIFY(second.previewed);
    QCOMPARE(second.surnames, firms);
    // The first preview ends with exactly its own list, complete.
    QVERIFY(firstComplete);
    QCOMPARE(firstRows, wholeList);
    QCOMPARE(firstPrinted, wholeList);
    QCOMPARE(firstCount, QString::number(count));
    QVERIFY(reporttest::Previews().isEmpty());
    delete QuickReport4;
}

void PrintingTest::queryClosedUnderAGeneratingPreviewKeepsItsList()
{
    // Closed and rewritten by anyone while a preview generates: the preview reads the rest of
    // its own rows first, so it ends with its whole list and never with another one's rows.
    constexpr int count = 20000;
    QStringList wholeList, firms;
    MainWindowFixture f(LongRegister(count, wholeList, firms));
    Application->CreateForm(QuickReport4);
    TQuery* query = QuickReport4->Query1;
    const Midway seen = PreviewWithAHappening([query] {
        query->Close();
        query->SQL.Clear();
        query->SQL.Add("select * from data where skupina = 'Firmy' order by prijmeni desc");
        query->Open();
    });
    QVERIFY(seen.readBefore > 0 && seen.readBefore < count);
    QCOMPARE(seen.rows, wholeList);
    QCOMPARE(seen.printed, wholeList);
    QCOMPARE(seen.count, QString::number(count));
    delete QuickReport4;
}

// Another program deletes rows while a long list is still being generated: those not yet
// read are left out of the list and of its count, never printed as blank lines.
void PrintingTest::rowsDeletedDuringAPrintAreNeitherPrintedNorCounted()
{
    constexpr int count = 20000;
    QStringList wholeList, firms;
    MainWindowFixture f(LongRegister(count, wholeList, firms));
    Application->CreateForm(QuickReport4);
    const QString path = f.dir.DbPath();
    const Midway seen = PreviewWithAHappening(
        [path] { fixture::Exec(path, QStringLiteral("delete from data where skupina = 'Firmy'")); });
    QVERIFY(seen.readBefore > 0 && seen.readBefore < count);
    const QStringList& printed = seen.printed;
    // Every row that is still there, and of the deleted ones only some read just before the
    // delete: the list in its order, no line blank, and the count what was printed.
    QCOMPARE(printed, seen.rows);
    QCOMPARE(seen.count, QString::number(printed.size()));
    QVERIFY2(printed.size() < count - firms.size() / 2, qPrintable(QString::number(printed.size())));
    qsizetype at = 0;
    for (const QString& surname : wholeList) {
        const bool there = at < printed.size() && printed[at] == surname;
        if (there)
            ++at;
        else
            QVERIFY2(firms.contains(surname), qPrintable(surname + QStringLiteral(" is missing")));
    }
    QCOMPARE(at, printed.size()); // nothing else was printed, blank lines included
    delete QuickReport4;
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    PrintingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_printing.moc"
