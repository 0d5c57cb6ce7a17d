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

// One field of a job's rows, found by name without regard to case, in order.
QStringList RowField(const TReportRows& rows, const QString& field)
{
    qsizetype column = -1;
    for (qsizetype i = 0; i < rows.FieldNames.size(); ++i)
        if (rows.FieldNames[i].compare(field, Qt::CaseInsensitive) == 0)
            column = i;
    QStringList out;
    for (const QStringList& row : rows.Rows)
        out << (column >= 0 ? row[column] : QStringLiteral("?"));
    return out;
}

QStringList RowSurnames(const TReportRows& rows)
{
    return RowField(rows, QStringLiteral("prijmeni"));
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

struct Seen {
    bool previewed = false;
    QStringList lines;      // the report query's lines while the preview is open
    QStringList surnames;   // the rows of the preview's job, in order
    QStringList names;      // the same as "surname/first name"
    QString count;          // the number of contacts the summary printed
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
        seen.surnames = RowSurnames(preview->Job().Rows);
        seen.names = fixture::NamePairs(seen.surnames, RowField(preview->Job().Rows, QStringLiteral("jmeno")));
        PrintedSurnames(preview->Job(), &seen.count);
        preview->close();
    });
    poll.start();
    command->trigger();
    poll.stop();
    return seen;
}

// Triggers the print command and answers the box it must show; no preview opens.
void PrintFails(QAction* command)
{
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    const Seen printed = Print(command);
    QCOMPARE(seen, PrintFailedText);
    QVERIFY(!printed.previewed);
    QVERIFY(reporttest::Previews().isEmpty());
}

// "surname/first name" of the grid's rows, in the grid's order.
QStringList GridNames(const MainWindowFixture& f)
{
    return fixture::NamePairs(f.Column(0), f.Column(1));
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
    void listsInCzechOrder_data();
    void listsInCzechOrder();
    void currentSelectionAfterASort_data();
    void currentSelectionAfterASort();
    void currentSelectionWithAnUnknownOrderName();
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
        << QStringList{"Adamová", "Bílý", "Černá", "Dvořák", "Novák", "Zelená"};
    QTest::newRow("Firmy") << "Jenfirmy1" << "where (skupina like \"Firmy\")" << 28 << QStringList{"Bílý", "Dvořák"};
    QTest::newRow("Jiné") << "Jenostatn1" << "where (skupina like \"Jiné\")" << 27 << QStringList{"Adamová", "Zelená"};
    QTest::newRow("Přátelé") << "Jen1" << "where (skupina like \"Přátelé\")" << 30 << QStringList{"Černá"};
    QTest::newRow("Rodina") << "Jenrodinu1" << "where (skupina like \"Rodina\")" << 29 << QStringList{"Novák"};
    QTest::newRow("Eurotel") << "JenEurotel1" << "where (operator like \"Eurotel\")" << 31
        << QStringList{"Adamová", "Novák"};
    QTest::newRow("Oskar") << "JenOskar1" << "where (operator like \"Oskar\")" << 29 << QStringList{"Dvořák"};
    QTest::newRow("T-Mobile") << "JenTMobile1" << "where (operator like \"T-Mobile\")" << 32
        << QStringList{"Bílý", "Černá", "Zelená"};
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

void PrintingTest::listsInCzechOrder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("whole table") << "Celdatabze1" << fixture::CzechContacts().bySurnameThenName;
    QTest::newRow("Firmy") << "Jenfirmy1"
                           << QStringList{"3M/Ámos", "Čermák/Cyril", "Hájek/Čestmír", "Chalupa/radek", "Novák/Adam",
                                          "Rada/Radek"};
}

void PrintingTest::listsInCzechOrder()
{
    QFETCH(QString, command);
    QFETCH(QStringList, names);
    MainWindowFixture f(fixture::CzechContacts().rows);
    Application->CreateForm(QuickReport4);
    const Seen seen = Print(Form1->findChild<QAction*>(command));
    QVERIFY(seen.previewed);
    QCOMPARE(seen.names, names);
    QCOMPARE(seen.count, QString::number(names.size()));
    delete QuickReport4;
}

void PrintingTest::currentSelectionAfterASort_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("names"); // the grid's rows; empty: not checked here
    const fixture::CzechRegister r = fixture::CzechContacts();
    QTest::newRow("by surname") << QStringList{"sort:surname"} << r.bySurname;
    QTest::newRow("by first name") << QStringList{"sort:name"} << r.byFirstName;
    QTest::newRow("by mobile number") << QStringList{"sort:mobile"} << QStringList{};
    QTest::newRow("a search, then by surname") << QStringList{"search:2:á", "sort:surname"}
        << QStringList{"Ábel/Hana", "Čermák/Cyril", "Čermáková/Alena", "Hájek/Čestmír", "Horák/Chrudoš",
                       "Novák/Petr", "Novák/Adam", "Žák/Zdeněk"};
    QTest::newRow("a group, then by first name") << QStringList{"group:Firmy", "sort:name"}
        << QStringList{"Novák/Adam", "3M/Ámos", "Čermák/Cyril", "Hájek/Čestmír", "Chalupa/radek", "Rada/Radek"};
    QTest::newRow("an operator, then by mobile number") << QStringList{"op:Oskar", "sort:mobile"} << QStringList{};
}

// The preview shows the contacts that the grid shows, in the grid's order, as many.
void PrintingTest::currentSelectionAfterASort()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, names);
    MainWindowFixture f(fixture::CzechContacts().rows);
    Application->CreateForm(QuickReport4);
    for (const QString& c : commands)
        Run(c);
    const QStringList grid = GridNames(f);
    if (!names.isEmpty())
        QCOMPARE(grid, names);
    QVERIFY(!grid.isEmpty());

    const Seen seen = Print(Form1->Aktulnvbr1);
    QVERIFY(seen.previewed);
    QCOMPARE(seen.lines, QStringList{"select * from data"} + f.Query().SQL.Lines().mid(1));
    QVERIFY(seen.lines[3].startsWith("order by "));
    QCOMPARE(seen.names, grid);
    QCOMPARE(seen.count, QString::number(f.Query().RecordCount()));
    delete QuickReport4;
}

void PrintingTest::currentSelectionWithAnUnknownOrderName()
{
    MainWindowFixture f;
    Application->CreateForm(QuickReport4);
    // A statement that the engine refused stays in the main query, and the command copies it.
    bool refused = false;
    try {
        selection::Rebuild(f.Query(), BaseSelect, CurrentWhere, CurrentGroup, QStringLiteral("order by telefon"));
    } catch (const EDatabaseError&) {
        refused = true;
    }
    QVERIFY(refused);
    PrintFails(Form1->Aktulnvbr1);
    QCOMPARE(QuickReport4->Query1->SQL[3], QStringLiteral("order by telefon"));
    delete QuickReport4;
}

void PrintingTest::failingOpenShowsTheBoxAndNoPreview()
{
    MainWindowFixture f;
    Application->CreateForm(QuickReport4);
    QVERIFY(QFile::rename(f.dir.DbPath(), f.dir.DbPath() + ".away"));
    PrintFails(Form1->Celdatabze1);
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

    // After a sort the order line names a column title; the list follows it, and the main
    // query stays open on its own statement.
    f.Query().Cancel();
    Run("sort:surname");
    const QStringList sorted = f.Query().SQL.Lines();
    const Seen seen = Print(Form1->Aktulnvbr1);
    QVERIFY(seen.previewed);
    QCOMPARE(seen.lines[3], QStringLiteral("order by příjmení"));
    QCOMPARE(seen.surnames, f.Column(0));
    QVERIFY(f.Query().Active());
    QCOMPARE(f.Query().SQL.Lines(), sorted);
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
