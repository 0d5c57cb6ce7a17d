// The data-aware grid over a real data.db: titles, rows and cells, the current row both
// ways, the read-only flag, typing and leaving a row, Escape, the grid's own row keys,
// a post the file refuses, the indicator column and where the rows are laid out.

#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEngine>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <memory>

namespace {

// The aliases become the grid's titles, and the columns stand in the same order as the fixture's
// row fields, so the tests can use one column number for both. There is no order by: rows come in
// table order.
const QString kBaseSelect = QStringLiteral(
    "select prijmeni as Příjmení, jmeno as Jméno, mobilni_telefoni_cislo as Mobilní_číslo, operator as Operátor, "
    "druhe_tel_cislo as Pevná_linka, Fax as Fax, skupina as Skupina, email1 as Email1, email2 as Email2, url as URL, "
    "poznamka as Poznámka from data");

// Must keep the order of the aliases in kBaseSelect, as titles are compared by column number.
const QStringList kTitles = {
    QStringLiteral("Příjmení"), QStringLiteral("Jméno"), QStringLiteral("Mobilní_číslo"),
    QStringLiteral("Operátor"), QStringLiteral("Pevná_linka"), QStringLiteral("Fax"),
    QStringLiteral("Skupina"), QStringLiteral("Email1"), QStringLiteral("Email2"),
    QStringLiteral("URL"), QStringLiteral("Poznámka")};

// Contacts "P0", "P1", ... in table order.
std::vector<fixture::Row> ManyContacts(int count)
{
    std::vector<fixture::Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(fixture::Contact(QStringLiteral("P%1").arg(i), QStringLiteral("J")));
    return rows;
}

// A grid shown over a query on a fresh data.db, counting the query's events.
struct GridFixture {
    // Members are destroyed from the bottom up: first the grid, then the source and the query, and
    // last the folder with the file they read.
    fixture::TempWorkDir dir;
    TQuery query;
    TDataSource source;
    TDBGrid grid;
    int scrolls = 0;
    int posts = 0;

    explicit GridFixture(const std::vector<fixture::Row>& rows = fixture::SampleContacts(),
                         const QString& extraSql = {}, bool readOnly = false)
    {
        // The file is complete, with extraSql run on it, before the query opens it.
        fixture::CreateContactDb(dir.DbPath(), rows, extraSql);
        query.RequestLive = true;
        query.SQL.Add(kBaseSelect);
        // Opening may count as a scroll too, so the tests note the count beforehand and compare
        // the difference.
        query.AfterScroll = [this](TQuery*) { ++scrolls; };
        query.AfterPost = [this](TQuery*) { ++posts; };
        // With automatic editing off, typing changes nothing until a test calls query.Edit() or
        // turns AutoEdit on.
        source.AutoEdit = false;
        source.SetDataSet(&query);
        grid.SetDataSource(&source);
        grid.SetReadOnly(readOnly);
        grid.resize(700, 300);
        grid.show();
        grid.activateWindow();
        if (!QTest::qWaitForWindowExposed(&grid))
            qWarning("grid window not exposed");
        // Opened last, with the grid already wired and shown, so the rows reach it through the
        // data source as they would in a running form.
        query.Open();
    }

    QAbstractItemModel* Model() const { return grid.model(); }
    QString Cell(int row, int column) const { return Model()->index(row, column).data().toString(); }
    // The mark as the model reports it. What is really painted is checked through MarkedRows.
    QString Mark(int row) const { return Model()->headerData(row, Qt::Vertical).toString(); }
    int GridRow() const { return grid.currentIndex().row(); }
    // Reads the file itself, so an edit that has not been posted does not show here.
    std::vector<fixture::Row> FileRows() const { return fixture::Select(dir.DbPath()); }

    void Click(int row, int column = 0)
    {
        const QModelIndex index = Model()->index(row, column);
        // visualRect is in viewport coordinates, so the cell is brought on screen before its
        // centre is worked out; otherwise the click could miss the viewport.
        grid.scrollTo(index);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
    }

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Goes to the grid even while a cell editor is open; tests that mean the editor send the
        // key to CellEditor() themselves.
        QTest::keyClick(&grid, Qt::Key(key), mods);
    }

    // Types into the current cell as a person would: the first key opens the editor.
    void Type(const QString& text)
    {
        for (int i = 0; i < text.size(); ++i) {
            // Asked for again at each character, because the editor does not exist until the first
            // one has opened it.
            QWidget* target = i == 0 ? &grid : grid.CellEditor();
            // No editor opened, as in a read-only grid: the rest of the text is dropped and the
            // caller checks the outcome.
            if (!target)
                return;
            // The text travels with the event and the key code is left unknown, so letters such as
            // ř need no key on a keyboard layout.
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(text[i]), Qt::NoModifier);
        }
    }

    // All rows have one height, so the k-th row on screen starts at k * RowPixels(). The other
    // helpers count on this.
    int RowPixels() const { return grid.verticalHeader()->defaultSectionSize(); }
    // Rows fully shown at once.
    int Page() const { return grid.viewport()->height() / RowPixels(); }

    // The inside of the indicator column's section for the k-th row on screen, counted from
    // the scroll bar's first row: inside its raised frame, where only a mark puts ink. Taken
    // from the screen, so that a section the grid failed to repaint is seen stale.
    QImage IndicatorBand(int k) const
    {
        const QWidget* strip = grid.verticalHeader()->viewport();
        // grabWindow wants coordinates within the top-level window, hence the mapping. The 3
        // pixels on either side skip the raised frame, and the 6 taken off width and height are
        // those two margins.
        const QPoint at = strip->mapTo(strip->window(), QPoint(3, k * RowPixels() + 3));
        return strip->screen()
            ->grabWindow(strip->window()->winId(), at.x(), at.y(), strip->width() - 6, RowPixels() - 6)
            .toImage();
    }

    // The rows on screen whose indicator section carries a mark.
    QList<int> MarkedRows() const
    {
        // The button colour is the section's plain background; a pixel that differs from it counts
        // as part of a mark.
        const QRgb blank = grid.verticalHeader()->palette().color(QPalette::Button).rgb();
        QList<int> marked;
        for (int k = 0; k < Page(); ++k) {
            const QImage band = IndicatorBand(k);
            bool ink = false;
            // Both loops stop at the first such pixel, since one is enough to tell.
            for (int y = 0; y < band.height() && !ink; ++y)
                for (int x = 0; x < band.width() && !ink; ++x)
                    ink = band.pixel(x, y) != blank;
            if (ink)
                marked << grid.verticalScrollBar()->value() + k;
        }
        return marked;
    }

    // Whether the screen shows a part of a widget as painting it anew shows it: a part that
    // the grid failed to mark for repainting after a change stays stale there.
    static bool ShownAsPainted(QWidget* w, const QRect& part)
    {
        // The part is given in the widget's own coordinates and the grab needs the window's.
        const QPoint at = w->mapTo(w->window(), part.topLeft());
        const QImage shown =
            w->screen()->grabWindow(w->window()->winId(), at.x(), at.y(), part.width(), part.height()).toImage();
        // The left side is what the screen holds, the right side a fresh painting of the same
        // part. Both are brought to one format, because images of different formats do not compare
        // equal.
        return shown.convertToFormat(QImage::Format_RGB32) == w->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The cells on screen, and inside the indicator column's sections of the rows on screen
    // (where only a mark puts ink), as a full repaint shows them.
    bool ScreenIsUpToDate() const
    {
        if (!ShownAsPainted(grid.viewport(), grid.viewport()->rect()))
            return false;
        QWidget* strip = grid.verticalHeader()->viewport();
        for (int row = std::max(0, grid.rowAt(0)); row >= 0 && row <= grid.rowAt(strip->height() - 1); ++row) {
            const QRect section(0, grid.rowViewportPosition(row), strip->width(), RowPixels());
            // The 3-pixel margin leaves out the frame, as in IndicatorBand, and the intersection
            // cuts off what a partly shown row has outside the strip.
            const QRect inside = section.adjusted(3, 3, -3, -3).intersected(strip->rect());
            if (!inside.isEmpty() && !ShownAsPainted(strip, inside))
                return false;
        }
        return true;
    }

    // A click in the indicator column beside the k-th row on screen.
    void ClickIndicator(int k)
    {
        QWidget* strip = grid.verticalHeader()->viewport();
        // Aims at the middle of the row's height: with rows of 20 pixels, k = 4 gives y = 90.
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 2, k * RowPixels() + RowPixels() / 2));
    }

    // Escape goes where the keyboard is: the open editor, else the grid.
    void Escape()
    {
        if (QWidget* editor = grid.CellEditor())
            QTest::keyClick(editor, Qt::Key_Escape);
        else
            Key(Qt::Key_Escape);
    }
};

} // namespace

class DBGridTest : public QObject {
    Q_OBJECT
private slots:
    void titlesRowsAndCellsInTableOrder();
    void longTextIsCutAtItsCell();
    void closingEmptiesTheGrid();
    void titleRowFitsItsTitles_data();
    void titleRowFitsItsTitles();
    void aMillionRowsOpenAndGoToTheEnd();
    void clickMovesTheQuery();
    void queryMovesTheGrid();
    void readOnlyGridOnlyShowsAndScrolls_data();
    void readOnlyGridOnlyShowsAndScrolls();
    void typingStartsAnEditOnlyWithAutoEdit_data();
    void typingStartsAnEditOnlyWithAutoEdit();
    void typedCellIsPostedWhenLeavingTheRow_data();
    void typedCellIsPostedWhenLeavingTheRow();
    void leavingAnUnchangedRowWritesNothing();
    void editorKeepsToTheFieldsSize_data();
    void editorKeepsToTheFieldsSize();
    void tabMovesFromCellToCell();
    void escapeUndoesTheCellThenTheRow();
    void newRowKeys_data();
    void newRowKeys();
    void escapeDropsANewRow_data();
    void escapeDropsANewRow();
    void filledNewRowIsPostedWhenLeft();
    void ctrlDeleteAsks_data();
    void ctrlDeleteAsks();
    void refusedPostKeepsTheRow_data();
    void refusedPostKeepsTheRow();
    void fontsOfCellsAndTitles();
    void indicatorHoldsNoSectionPerRow_data();
    void indicatorHoldsNoSectionPerRow();
    void marksArePaintedBesideTheirRows_data();
    void marksArePaintedBesideTheirRows();
    void clickInTheIndicatorColumnMovesNothing_data();
    void clickInTheIndicatorColumnMovesNothing();
    void rowsAreWhereTheScrollBarPutsThem();
    void navigationKeys_data();
    void navigationKeys();
    void rowsThatAreNotThereAreMarked_data();
    void rowsThatAreNotThereAreMarked();
    void hugeValueIsCutToItsCell();
    void screenFollowsEachChange_data();
    void screenFollowsEachChange();

private:
    QString seen_; // outlives any box answer still pending
};

void DBGridTest::titlesRowsAndCellsInTableOrder()
{
    GridFixture f;
    QCOMPARE(f.Model()->columnCount(), kTitles.size());
    for (int c = 0; c < kTitles.size(); ++c)
        QCOMPARE(f.Model()->headerData(c, Qt::Horizontal).toString(), kTitles[c]);
    const auto rows = fixture::SampleContacts();
    QCOMPARE(f.Model()->rowCount(), int(rows.size()));
    // The full table is compared cell by cell, which also proves the order of the rows.
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < 11; ++c)
            QCOMPARE(f.Cell(r, c), rows[r][c]);
    // Opening puts both the query and the grid on the first row, which therefore carries the
    // browse mark.
    QCOMPARE(f.GridRow(), 0);
    QCOMPARE(f.Mark(0), TDataSource::BrowseMark);
    QCOMPARE(f.Mark(1), QString());
    QVERIFY(f.grid.showGrid());
    QVERIFY(f.grid.horizontalHeader()->isVisible());
    QVERIFY(f.grid.verticalHeader()->isVisible());
    QCOMPARE(f.grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

void DBGridTest::longTextIsCutAtItsCell()
{
    // The second row's surname is far wider than its column; its first name is empty.
    GridFixture f({fixture::Contact("Novák", "Jan"), fixture::Contact(QString(80, QLatin1Char('W')), "")});
    const QRect name = f.grid.visualRect(f.Model()->index(1, 0));
    // Taken in from its edges so that grid lines and the neighbour's border do not count as ink.
    const QRect next = f.grid.visualRect(f.Model()->index(1, 1)).adjusted(1, 1, -2, -2);
    // Guards the pixel checks: the next cell must have an inside and must start after the long one
    // ends.
    QVERIFY(next.width() > 4 && name.right() < next.left());
    const QImage shot = f.grid.viewport()->grab().toImage();
    // The next cell is empty, so its centre gives the plain background colour to hold its other
    // pixels against.
    const QRgb background = shot.pixel(next.center());
    int inked = 0;
    for (int y = name.top() + 1; y < name.bottom(); ++y)
        for (int x = name.left() + 1; x < name.right(); ++x)
            inked += shot.pixel(x, y) != shot.pixel(name.left() + 1, name.top() + 1);
    // Without this check a grid that painted no text at all would pass the test for a clean
    // neighbour.
    QVERIFY2(inked > 20, "the long text is painted in its own cell");
    for (int y = next.top(); y <= next.bottom(); ++y)
        for (int x = next.left(); x <= next.right(); ++x)
            QVERIFY2(shot.pixel(x, y) == background, qPrintable(QStringLiteral("ink at %1,%2 of the next cell").arg(x).arg(y)));
}

void DBGridTest::closingEmptiesTheGrid()
{
    GridFixture f;
    f.query.Close();
    QCOMPARE(f.Model()->rowCount(), 0);
    // Closing takes the columns away as well as the rows, so the titles go too.
    QCOMPARE(f.Model()->columnCount(), 0);
    f.query.Open();
    QCOMPARE(f.Model()->rowCount(), 6);
    QCOMPARE(f.GridRow(), 0);
}

void DBGridTest::titleRowFitsItsTitles_data()
{
    QTest::addColumn<QStringList>("steps");
    // Each step works on what the step before it left, so the rows with two steps catch a title
    // height kept from an earlier state.
    QTest::newRow("open") << QStringList{};
    QTest::newRow("reopened") << QStringList{"reopen"};
    QTest::newRow("larger title font") << QStringList{"font"};
    QTest::newRow("larger title font, reopened") << QStringList{"font", "reopen"};
    QTest::newRow("two titles") << QStringList{"two"};
    QTest::newRow("two titles, then all again") << QStringList{"two", "all"};
}

// The title row is as high as its titles in their font need, whatever came before.
void DBGridTest::titleRowFitsItsTitles()
{
    QFETCH(QStringList, steps);
    GridFixture f;
    QHeaderView* titles = f.grid.horizontalHeader();
    for (const QString& step : steps) {
        if (step == "font") {
            QFont larger = titles->font();
            larger.setPixelSize(40);
            f.grid.SetTitleFont(larger);
        } else if (step == "two" || step == "all") {
            // The SQL is replaced with no Close in between, so the grid meets a new set of columns
            // straight from an open query.
            f.query.SQL.Clear();
            f.query.SQL.Add(step == "two" ? QStringLiteral("select prijmeni as Příjmení, jmeno as Jméno from data") : kBaseSelect);
            f.query.Open();
        } else {
            f.query.Close();
            f.query.Open();
        }
    }
    // A fresh header with the same model and font has no earlier size to remember, so its size
    // hint is what the grid's own header should give.
    QHeaderView measured(Qt::Horizontal);
    measured.setModel(f.Model());
    measured.setFont(titles->font());
    QCOMPARE(titles->count(), f.Model()->columnCount());
    QCOMPARE(titles->sizeHint(), measured.sizeHint());
}

void DBGridTest::aMillionRowsOpenAndGoToTheEnd()
{
    GridFixture f(std::vector<fixture::Row>{});
    // Closed before the rows are written, so the Open below is the one that meets the full table.
    f.query.Close();
    // A recursive select lets SQLite make the million rows in one statement instead of building
    // them in memory here.
    fixture::Exec(f.dir.DbPath(),
                  QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000) "
                                 "INSERT INTO data SELECT 'P' || x, 'J', '', '', '', '', '', '', '', '', '' FROM n;"));
    f.query.Open();
    QCOMPARE(f.Model()->rowCount(), 1000000);
    // Lets the layout work that opening put off run before the key is sent.
    QCoreApplication::processEvents();
    f.Key(Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // Rows count from 0, so the last of a million is 999999, and its surname, counted from 1, is
    // P1000000.
    QCOMPARE(f.query.RecNo(), 999999);
    QCOMPARE(f.GridRow(), 999999);
    QCOMPARE(f.Cell(999999, 0), QStringLiteral("P1000000"));
}

void DBGridTest::clickMovesTheQuery()
{
    GridFixture f;
    const int before = f.scrolls;
    // One click is one move of the query, even though the grid's current cell and the query's row
    // both change.
    f.Click(3, 2);
    QCOMPARE(f.query.RecNo(), 3);
    QCOMPARE(f.scrolls, before + 1);
    QCOMPARE(f.Mark(3), TDataSource::BrowseMark);
    QCOMPARE(f.Mark(0), QString());
    f.Click(3, 4); // same row, another cell: no move
    QCOMPARE(f.scrolls, before + 1);
    f.Key(Qt::Key_Up);
    QCOMPARE(f.query.RecNo(), 2);
    QCOMPARE(f.scrolls, before + 2);
}

void DBGridTest::queryMovesTheGrid()
{
    GridFixture f;
    // Puts the current cell in column 3 so the checks can show that a move by the query changes
    // the row and keeps the column.
    f.Click(0, 3);
    f.query.MoveTo(5);
    QCOMPARE(f.GridRow(), 5);
    QCOMPARE(f.grid.currentIndex().column(), 3);
    f.query.First();
    QCOMPARE(f.GridRow(), 0);
    QCOMPARE(f.Mark(0), TDataSource::BrowseMark);
    QCOMPARE(f.Mark(5), QString());
}

void DBGridTest::readOnlyGridOnlyShowsAndScrolls_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("editing"); // the query in edit state first
    // 0 stands for no key: the row then types the text in typed instead.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Insert") << 2 << false << int(Qt::Key_Insert) << 0 << QString();
    QTest::newRow("Down past the last row") << 5 << false << int(Qt::Key_Down) << 0 << QString();
    QTest::newRow("Ctrl+Del") << 2 << false << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QString();
    QTest::newRow("typing in edit state") << 1 << true << 0 << 0 << QStringLiteral("xyz");
    QTest::newRow("F2 in edit state") << 1 << true << int(Qt::Key_F2) << 0 << QString();
}

void DBGridTest::readOnlyGridOnlyShowsAndScrolls()
{
    QFETCH(int, row);
    QFETCH(bool, editing);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, typed);
    GridFixture f(fixture::SampleContacts(), {}, true);
    f.query.MoveTo(row);
    if (editing)
        f.query.Edit();
    // Noted after the optional Edit, since a read-only grid must leave the query in the state it
    // was in, browsing or editing.
    const TDataSetState state = f.query.State();
    seen_.clear();
    // Should a box appear after all, it is answered with Cancel and its text lands in seen_, so
    // the test fails on the comparison instead of hanging.
    modal::AnswerMessageBox("Cancel", &seen_, nullptr, 300);
    if (key)
        f.Key(key, Qt::KeyboardModifiers(mods));
    else
        f.Type(typed);
    // Longer than the 300 given to AnswerMessageBox, so seen_ is not judged while an answer is
    // still pending.
    QTest::qWait(350);
    QCOMPARE(seen_, QString()); // no question asked
    QVERIFY(!f.grid.CellEditor());
    QCOMPARE(f.query.State(), state);
    QCOMPARE(f.query.RecordCount(), 6);
    QCOMPARE(f.query.RecNo(), row);
    QVERIFY(!f.query.Modified());
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void DBGridTest::typingStartsAnEditOnlyWithAutoEdit_data()
{
    QTest::addColumn<bool>("autoEdit");
    QTest::newRow("automatic editing off") << false;
    QTest::newRow("automatic editing on") << true;
}

void DBGridTest::typingStartsAnEditOnlyWithAutoEdit()
{
    QFETCH(bool, autoEdit);
    GridFixture f;
    f.source.AutoEdit = autoEdit;
    f.Click(2, 0);
    f.Type(QStringLiteral("Kos"));
    // Without automatic editing the query stays in browse state and the three letters are dropped.
    QCOMPARE(f.query.State(), autoEdit ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    QCOMPARE(f.grid.CellEditor() != nullptr, autoEdit);
    if (autoEdit) {
        // The typed text replaces the old surname instead of being added to it, as typing opens
        // the editor afresh.
        QCOMPARE(qobject_cast<QLineEdit*>(f.grid.CellEditor())->text(), QStringLiteral("Kos"));
        QCOMPARE(f.Mark(2), TDataSource::EditMark);
    }
    // Holds for both rows: even with an editor open nothing reaches the file until the row is
    // posted.
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void DBGridTest::typedCellIsPostedWhenLeavingTheRow_data()
{
    QTest::addColumn<bool>("byClick"); // else by the Down key
    QTest::newRow("click on another row") << true;
    QTest::newRow("Down key") << false;
}

void DBGridTest::typedCellIsPostedWhenLeavingTheRow()
{
    QFETCH(bool, byClick);
    GridFixture f;
    f.Click(1, 1);
    // Needed because the fixture turns AutoEdit off; without it typing would open no editor.
    f.query.Edit();
    QCOMPARE(f.Mark(1), TDataSource::EditMark);
    f.Type(QStringLiteral("Jiřina"));
    QVERIFY(f.grid.CellEditor());
    // Proves that the text is still waiting in the editor, so the post counted below comes from
    // leaving the row.
    QVERIFY(f.FileRows()[1][1] != QStringLiteral("Jiřina"));
    const int scrolls = f.scrolls;
    if (byClick)
        f.Click(3, 1);
    else
        QTest::keyClick(f.grid.CellEditor(), Qt::Key_Down);
    // The click goes to row 3, Down to the row after the edited one.
    const int target = byClick ? 3 : 2;
    QCOMPARE(f.posts, 1);
    // Committing the cell, posting the row and moving on must add up to one scroll.
    QCOMPARE(f.scrolls, scrolls + 1);
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(f.query.RecNo(), target);
    QCOMPARE(f.GridRow(), target);
    QCOMPARE(f.Cell(1, 1), QStringLiteral("Jiřina"));
    auto expected = fixture::SampleContacts();
    expected[1][1] = QStringLiteral("Jiřina");
    QCOMPARE(f.FileRows(), expected);
}

// The same table with every field declared without a size.
const QString kUnsized = QStringLiteral(
    "ALTER TABLE data RENAME TO sized;"
    "CREATE TABLE data (prijmeni TEXT, jmeno TEXT, mobilni_telefoni_cislo TEXT, operator TEXT, druhe_tel_cislo TEXT,"
    " Fax TEXT, skupina TEXT, email1 TEXT, email2 TEXT, url TEXT, poznamka TEXT);"
    "INSERT INTO data SELECT * FROM sized; DROP TABLE sized;");

void DBGridTest::editorKeepsToTheFieldsSize_data()
{
    const QString note(40000, QLatin1Char('n'));
    // The repeated piece has 16 characters, so three of them make 48, cut to 40: twice the 20 that
    // the surname takes.
    const QString surname40 = QStringLiteral("Dlouhé-příjmení-").repeated(3).left(40);
    const QString typed420 = QStringLiteral("Příjmení ").repeated(47).left(420);
    QTest::addColumn<bool>("sized");      // the project's table, else every field without a size
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("stored");  // the cell's text before
    QTest::addColumn<QString>("keys");    // after F2: "home", "end", "all" (select all), or text to type
    QTest::addColumn<QString>("expected"); // the cell's text in the file after Return and Down
    // Longer than the field's declared size, so an editor that cut its text on opening would show
    // up as a changed note.
    QTest::newRow("long note opened and left") << true << 10 << note << QString() << note;
    QTest::newRow("long note in a field without size, one added") << false << 10 << note << "end,!" << note + "!";
    // The surname field takes 20 characters, so typing stops counting there and the other 400 are
    // refused.
    QTest::newRow("420 typed into the surname") << true << 0 << "Novák" << "all," + typed420 << typed420.left(20);
    QTest::newRow("420 typed into a field without size") << false << 0 << "Novák" << "all," + typed420 << typed420;
    // Text already stored beyond the size is not shortened by being opened and left.
    QTest::newRow("longer than its size, opened and left") << true << 0 << surname40 << QString() << surname40;
    // X goes in front of the 40 stored characters and the result is held to 20: X and the first 19
    // of the old text.
    QTest::newRow("longer than its size, edited") << true << 0 << surname40 << "home,X" << "X" + surname40.left(19);
    // The size counts 16-bit units. Nineteen letters leave room for one, the last character needs
    // two, and so it is refused whole rather than split.
    QTest::newRow("a character beyond 16 bits at the size") << true << 0 << "Novák" << QStringLiteral("all,%1\U0001F600").arg(QString(19, u'a'))
                                                             << QString(19, u'a');
}

// F2 shows the cell's stored text whole; the editor takes no more than the field's declared
// size (counted as the entry dialog's boxes count); an editor left unchanged writes nothing.
void DBGridTest::editorKeepsToTheFieldsSize()
{
    QFETCH(bool, sized);
    QFETCH(int, column);
    QFETCH(QString, stored);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    keys.replace(QStringLiteral("\\U0001F600"), QString::fromUcs4(U"\U0001F600"));
    auto rows = fixture::SampleContacts();
    rows[0][column] = stored;
    GridFixture f(rows, sized ? QString() : kUnsized);
    // The file's bytes before anything is typed, for the rows that must not write at all.
    const QByteArray hash = fixture::FileHash(f.dir.DbPath());
    QCOMPARE(f.Cell(0, column), stored); // shown whole
    // Editing has to be on before F2, since AutoEdit is off in the fixture.
    f.query.Edit();
    f.grid.setCurrentIndex(f.Model()->index(0, column));
    f.Key(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(f.grid.CellEditor());
    QVERIFY(editor);
    QCOMPARE(editor->text(), stored);
    // An empty script types nothing, which is the "opened and left" case. Text is sent one code
    // point at a time, so a character made of two 16-bit units arrives in a single key event.
    for (const QString& key : keys.split(u',', Qt::SkipEmptyParts)) {
        if (key == "home")
            QTest::keyClick(editor, Qt::Key_Home);
        else if (key == "end")
            QTest::keyClick(editor, Qt::Key_End);
        else if (key == "all")
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        else
            for (uint c : key.toUcs4())
                QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1),
                                    Qt::NoModifier);
    }
    // Return commits the editor to the row; the Down after it leaves the row and so posts it.
    QTest::keyClick(editor, Qt::Key_Return);
    f.Key(Qt::Key_Down);
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(f.query.RecNo(), 1);
    const auto after = f.FileRows();
    QCOMPARE(after[0][column], expected);
    if (expected == stored)
        QCOMPARE(fixture::FileHash(f.dir.DbPath()), hash); // nothing written at all
    // Starting from the rows as stored, with the one cell replaced, shows that no other field or
    // row was touched.
    auto others = rows;
    others[0][column] = expected;
    QCOMPARE(after, others);
    QCOMPARE(fixture::Select(f.dir.DbPath(), QStringLiteral("PRAGMA integrity_check"))[0][0], QStringLiteral("ok"));
}

void DBGridTest::leavingAnUnchangedRowWritesNothing()
{
    GridFixture f;
    const QByteArray hash = fixture::FileHash(f.dir.DbPath());
    f.query.Edit();
    f.Type(QStringLiteral("N")); // an editor opened...
    QTest::keyClick(f.grid.CellEditor(), Qt::Key_Escape); // ...and undone
    // The query is still in edit state here, so leaving the row is where a needless post would
    // happen.
    f.Click(2);
    QCOMPARE(f.posts, 0);
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(f.query.RecNo(), 2);
    // Comparing the bytes is stricter than comparing rows: rewriting the same values could also
    // change the file.
    QCOMPARE(fixture::FileHash(f.dir.DbPath()), hash);
}

void DBGridTest::tabMovesFromCellToCell()
{
    GridFixture f;
    f.Click(0, 0);
    f.Key(Qt::Key_Tab);
    QCOMPARE(f.grid.currentIndex(), f.Model()->index(0, 1));
    f.query.Edit();
    f.Type(QStringLiteral("Honza"));
    // Sent to the editor, which has the keyboard; Tab commits the text and moves on to the next
    // cell.
    QTest::keyClick(f.grid.CellEditor(), Qt::Key_Tab);
    QCOMPARE(f.grid.currentIndex(), f.Model()->index(0, 2));
    QCOMPARE(f.query.State(), TDataSetState::dsEdit); // same row: nothing posted
    QVERIFY(f.query.Modified());
    // The title is Jméno and the lookup uses a small j, so field names are matched without regard
    // to case.
    QCOMPARE(f.query.FieldByName(QStringLiteral("jméno"))->AsString(), QStringLiteral("Honza"));
    QCOMPARE(f.posts, 0);
}

void DBGridTest::escapeUndoesTheCellThenTheRow()
{
    GridFixture f;
    f.Click(0, 1);
    f.query.Edit();
    f.Type(QStringLiteral("Aaa"));
    // The first text now belongs to the edited row and the second is still in an editor, which
    // gives the two Escapes different things to undo.
    QTest::keyClick(f.grid.CellEditor(), Qt::Key_Tab); // committed to the row
    f.Type(QStringLiteral("Bbb"));
    f.Escape(); // the cell being typed in
    QVERIFY(!f.grid.CellEditor());
    QCOMPARE(f.query.State(), TDataSetState::dsEdit);
    // The first Escape drops Bbb alone: the cell committed before it keeps its new text.
    QCOMPARE(f.Cell(0, 1), QStringLiteral("Aaa"));
    QCOMPARE(f.Cell(0, 2), fixture::SampleContacts()[0][2]);
    const int scrolls = f.scrolls;
    f.Escape(); // the row
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(f.Cell(0, 1), fixture::SampleContacts()[0][1]);
    QCOMPARE(f.Mark(0), TDataSource::BrowseMark);
    // Giving up the edit stays on the same row, so it must not count as a move.
    QCOMPARE(f.scrolls, scrolls);
    QCOMPARE(f.posts, 0);
    // Leaving the row after the undo shows that nothing was kept back to be posted later.
    f.Click(1);
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void DBGridTest::newRowKeys_data()
{
    QTest::addColumn<int>("rows");
    // -1 means that there is no row to click, as in an empty grid.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("newRow");
    QTest::newRow("Insert in the middle") << 6 << 2 << int(Qt::Key_Insert) << 2;
    QTest::newRow("Insert on the first row") << 6 << 0 << int(Qt::Key_Insert) << 0;
    QTest::newRow("Down past the last row") << 6 << 5 << int(Qt::Key_Down) << 6;
    QTest::newRow("Down in an empty grid") << 0 << -1 << int(Qt::Key_Down) << 0;
    QTest::newRow("Insert in an empty grid") << 0 << -1 << int(Qt::Key_Insert) << 0;
}

void DBGridTest::newRowKeys()
{
    QFETCH(int, rows);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, newRow);
    auto contacts = fixture::SampleContacts();
    // The sample has six contacts, so the size asked for is either all of them or none.
    contacts.resize(size_t(rows));
    GridFixture f(contacts);
    if (start >= 0)
        f.Click(start);
    const int scrolls = f.scrolls;
    f.Key(key);
    QCOMPARE(f.query.State(), TDataSetState::dsInsert);
    QCOMPARE(f.query.RecordCount(), rows + 1);
    QCOMPARE(f.Model()->rowCount(), rows + 1);
    QCOMPARE(f.query.RecNo(), newRow);
    // The new row is counted and shown in the grid but exists only in the query until it is
    // posted.
    QVERIFY(f.query.IsPendingRow(newRow));
    QCOMPARE(f.GridRow(), newRow);
    QCOMPARE(f.Mark(newRow), TDataSource::InsertMark);
    QCOMPARE(f.Cell(newRow, 0), QString());
    QCOMPARE(f.scrolls, scrolls + 1);
    // After Insert on row 2 the contact that was there stands on row 3. A row added at the end has
    // none after it.
    if (newRow + 1 < f.Model()->rowCount()) // the rows after it moved down
        QCOMPARE(f.Cell(newRow + 1, 0), contacts[size_t(newRow)][0]);
    if (key == Qt::Key_Down) { // an untouched new row stays the only one
        // The current row is now the last one, so another Down would add a second empty row if an
        // untouched one did not block it.
        f.Key(Qt::Key_Down);
        QCOMPARE(f.query.RecordCount(), rows + 1);
    }
    // The file still holds the original contacts, since a new row is written when it is posted.
    QCOMPARE(f.FileRows(), contacts);
}

void DBGridTest::escapeDropsANewRow_data()
{
    // A read-only grid offers no Insert key, so the query starts the row there; Escape has to drop
    // it all the same.
    QTest::addColumn<bool>("readOnly"); // a new row started by the query itself
    QTest::newRow("writable, Insert key") << false;
    QTest::newRow("read-only, started by the query") << true;
}

void DBGridTest::escapeDropsANewRow()
{
    QFETCH(bool, readOnly);
    GridFixture f(fixture::SampleContacts(), {}, readOnly);
    f.Click(2);
    if (readOnly)
        f.query.Insert();
    else
        f.Key(Qt::Key_Insert);
    QCOMPARE(f.GridRow(), 2);
    QCOMPARE(f.Mark(2), TDataSource::InsertMark);
    QCOMPARE(f.query.RecordCount(), 7);
    const int scrolls = f.scrolls;
    f.Escape();
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(f.query.RecordCount(), 6);
    QCOMPARE(f.Model()->rowCount(), 6);
    // Dropping the new row puts another record under the cursor, so unlike undoing an edit it
    // counts as a scroll.
    QCOMPARE(f.scrolls, scrolls + 1);
    QCOMPARE(f.GridRow(), f.query.RecNo());
    // The contact pushed down to row 3 is back in its place on row 2.
    QCOMPARE(f.Cell(2, 0), fixture::SampleContacts()[2][0]);
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void DBGridTest::filledNewRowIsPostedWhenLeft()
{
    GridFixture f;
    f.Click(5);
    // Row 5 is the last of the six, so Down adds row 6.
    f.Key(Qt::Key_Down);
    f.Type(QStringLiteral("Nový"));
    // Goes to the grid while the editor is open, so leaving the row has to commit the typed text
    // first and then post it.
    f.Key(Qt::Key_Up);
    QCOMPARE(f.posts, 1);
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(f.query.RecNo(), 5);
    QCOMPARE(f.Cell(6, 0), QStringLiteral("Nový"));
    auto expected = fixture::SampleContacts();
    // The field that was typed has its text and the other ten are stored as empty texts.
    expected.push_back(fixture::Contact(QStringLiteral("Nový"), {}));
    QCOMPARE(f.FileRows(), expected);
}

void DBGridTest::ctrlDeleteAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
}

void DBGridTest::ctrlDeleteAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    GridFixture f;
    f.Click(2);
    int icon = -1;
    seen_.clear();
    // Has to be in place before the key, as the question is modal and the key event does not
    // return until it is answered.
    modal::AnswerMessageBox(answer, &seen_, &icon);
    f.Key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(seen_, QStringLiteral("Delete record?"));
    QCOMPARE(icon, int(QMessageBox::Question));
    auto expected = fixture::SampleContacts();
    if (deleted)
        expected.erase(expected.begin() + 2);
    QCOMPARE(f.FileRows(), expected);
    QCOMPARE(f.Model()->rowCount(), int(expected.size()));
    // After OK row 2 shows what was row 3, after Cancel the same contact as before; the current
    // row number is 2 either way.
    QCOMPARE(f.Cell(2, 0), expected[2][0]);
    QCOMPARE(f.query.RecNo(), 2);
    QCOMPARE(f.GridRow(), 2);
}

void DBGridTest::refusedPostKeepsTheRow_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("click on another row") << true;
    QTest::newRow("Down key") << false;
}

void DBGridTest::refusedPostKeepsTheRow()
{
    QFETCH(bool, byClick);
    // The extra SQL makes the database turn down updates, so the failure comes from a real post
    // and its message contains "refused".
    GridFixture f(fixture::SampleContacts(), fixture::RefuseUpdates);
    f.Click(1, 0);
    f.query.Edit();
    f.Type(QStringLiteral("Změna"));
    const int scrolls = f.scrolls;
    int icon = -1;
    seen_.clear();
    modal::AnswerMessageBox("OK", &seen_, &icon);
    if (byClick)
        f.Click(4, 0);
    else
        QTest::keyClick(f.grid.CellEditor(), Qt::Key_Down);
    QVERIFY2(seen_.contains(QStringLiteral("refused")), qPrintable(seen_));
    QCOMPARE(icon, int(QMessageBox::Critical));
    // A refused post must undo the move and keep the edit open, so that the user can correct the
    // row or press Escape.
    QCOMPARE(f.query.State(), TDataSetState::dsEdit);
    QCOMPARE(f.query.RecNo(), 1);
    QCOMPARE(f.GridRow(), 1);
    QCOMPARE(f.Mark(1), TDataSource::EditMark);
    // The row that was clicked or moved to is not left highlighted beside the edited one.
    QCOMPARE(f.grid.selectionModel()->selectedIndexes(), QModelIndexList{f.grid.currentIndex()});
    // The typed text is still in the row, though the file has not taken it.
    QCOMPARE(f.Cell(1, 0), QStringLiteral("Změna"));
    QCOMPARE(f.posts, 0);
    // The move was called off before it happened, so it is not counted either.
    QCOMPARE(f.scrolls, scrolls);
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void DBGridTest::fontsOfCellsAndTitles()
{
    GridFixture f;
    QFont cells(QStringLiteral("Times New Roman"));
    cells.setPixelSize(11);
    QFont titles(QStringLiteral("Times New Roman"));
    titles.setPixelSize(12);
    titles.setBold(true);
    // The title font is set first, so the checks below also show that the later cell font does not
    // spread to the header, although widgets normally inherit their parent's font.
    f.grid.SetTitleFont(titles);
    f.grid.SetCellFont(cells);
    QCOMPARE(f.grid.font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(f.grid.font().pixelSize(), 11);
    QVERIFY(!f.grid.font().bold());
    QCOMPARE(f.grid.horizontalHeader()->font().pixelSize(), 12);
    QVERIFY(f.grid.horizontalHeader()->font().bold());
    // A title fits its column.
    const QFontMetrics metrics(f.grid.horizontalHeader()->font());
    // Column 2 has one of the longer titles, and it must fit at the new bold size and not just at
    // the old one.
    QVERIFY(f.grid.columnWidth(2) >= metrics.horizontalAdvance(kTitles[2]));
}

void DBGridTest::indicatorHoldsNoSectionPerRow_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("rows"); // in the grid afterwards
    QTest::newRow("open") << "open" << 300;
    QTest::newRow("Insert key") << "insert" << 301;
    QTest::newRow("Down past the last row") << "append" << 301;
    QTest::newRow("Ctrl+Del") << "delete" << 299;
    QTest::newRow("reopen") << "reopen" << 300;
    QTest::newRow("scrolled to the end") << "end" << 300;
}

// A header section per row costs a walk over every row on each insert and delete; the
// indicator column must hold none, however many rows there are.
void DBGridTest::indicatorHoldsNoSectionPerRow()
{
    QFETCH(QString, step);
    QFETCH(int, rows);
    GridFixture f(ManyContacts(300));
    // Starts in the middle of the 300 rows, so an insert or delete has many rows after it to
    // shift.
    f.Click(150);
    seen_.clear();
    if (step == QLatin1String("insert")) {
        f.Key(Qt::Key_Insert);
    } else if (step == QLatin1String("append")) {
        // Ctrl+End reaches the last row, and the Down after it adds the new one.
        f.Key(Qt::Key_End, Qt::ControlModifier);
        f.Key(Qt::Key_Down);
    } else if (step == QLatin1String("delete")) {
        modal::AnswerMessageBox("OK", &seen_);
        f.Key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(seen_, QStringLiteral("Delete record?"));
    } else if (step == QLatin1String("reopen")) {
        f.query.Close();
        f.query.Open();
    } else if (step == QLatin1String("end")) {
        f.grid.scrollToBottom();
    }
    QCOMPARE(f.Model()->rowCount(), rows);
    // The header is visible yet has no sections, so the marks cannot come from Qt's own section
    // painting.
    QCOMPARE(f.grid.verticalHeader()->count(), 0);
    QVERIFY(f.grid.verticalHeader()->isVisible());
    QCOMPARE(f.GridRow(), f.query.RecNo());
}

void DBGridTest::marksArePaintedBesideTheirRows_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("marked"); // -1: no row on screen is marked
    QTest::addColumn<QString>("mark");
    QTest::newRow("first screen") << "" << 0 << TDataSource::BrowseMark;
    QTest::newRow("moved far down") << "move" << 150 << TDataSource::BrowseMark;
    QTest::newRow("scrolled away from the current row") << "scroll" << -1 << QString();
    QTest::newRow("edit") << "edit" << 150 << TDataSource::EditMark;
    QTest::newRow("new row by Insert") << "insert" << 150 << TDataSource::InsertMark;
    QTest::newRow("after Ctrl+Del") << "delete" << 150 << TDataSource::BrowseMark;
}

void DBGridTest::marksArePaintedBesideTheirRows()
{
    QFETCH(QString, step);
    QFETCH(int, marked);
    QFETCH(QString, mark);
    GridFixture f(ManyContacts(300));
    // Waits for the first painting to reach the screen. MarkedRows reads the screen, which follows
    // a change only after the event loop has run.
    QTRY_COMPARE_WITH_TIMEOUT(f.MarkedRows(), QList<int>{0}, 5000);
    // Row 0 is current and browsed, so this is the reference picture of the browse mark.
    const QImage browseMark = f.IndicatorBand(0);
    if (!step.isEmpty() && step != QLatin1String("scroll"))
        f.query.MoveTo(150);
    seen_.clear();
    if (step == QLatin1String("scroll")) {
        // Moves the view and not the query: row 0 stays current but is off the screen, so no mark
        // may be left showing.
        f.grid.verticalScrollBar()->setValue(100);
    } else if (step == QLatin1String("edit")) {
        f.query.Edit();
    } else if (step == QLatin1String("insert")) {
        f.Key(Qt::Key_Insert);
    } else if (step == QLatin1String("delete")) {
        modal::AnswerMessageBox("OK", &seen_);
        f.Key(Qt::Key_Delete, Qt::ControlModifier);
        // With P150 deleted, the next contact has moved up to row 150.
        QCOMPARE(f.Cell(150, 0), QStringLiteral("P151"));
    }
    if (marked >= 0)
        QCOMPARE(f.Mark(marked), mark);
    const QList<int> expected = marked >= 0 ? QList<int>{marked} : QList<int>{};
    QTRY_COMPARE_WITH_TIMEOUT(f.MarkedRows(), expected, 5000);
    // Pixels are compared, not names: the band must equal the reference picture for the browse
    // mark and differ from it for the edit and insert marks.
    if (marked >= 0) // the state's own mark, not the one of another state
        QCOMPARE(f.IndicatorBand(marked - f.grid.verticalScrollBar()->value()) == browseMark,
                 mark == TDataSource::BrowseMark);
}

void DBGridTest::clickInTheIndicatorColumnMovesNothing_data()
{
    QTest::addColumn<bool>("typing"); // a cell editor open in an edited row
    QTest::newRow("browsing") << false;
    QTest::newRow("typing in an edited row") << true;
}

// As on a header of sections: a click moves neither the current row nor the selection;
// it takes the keyboard to the grid, which commits an open cell editor to its row.
void DBGridTest::clickInTheIndicatorColumnMovesNothing()
{
    QFETCH(bool, typing);
    GridFixture f;
    f.Click(1, 2);
    if (typing) {
        f.query.Edit();
        f.Type(QStringLiteral("Změna"));
        QVERIFY(f.grid.CellEditor());
    }
    const int scrolls = f.scrolls;
    // Row 4 on screen is not the current row, so a click that did move something would be seen.
    f.ClickIndicator(4);
    QVERIFY(!f.grid.CellEditor());
    QCOMPARE(f.query.RecNo(), 1);
    QCOMPARE(f.grid.currentIndex(), f.Model()->index(1, 2));
    QCOMPARE(f.grid.selectionModel()->selectedIndexes(), QModelIndexList{f.Model()->index(1, 2)});
    QCOMPARE(f.scrolls, scrolls);
    QCOMPARE(f.posts, 0);
    QCOMPARE(f.query.State(), typing ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    // The typed text has gone from the editor into the row but has not been posted, so the grid
    // shows it and the file does not.
    QCOMPARE(f.Cell(1, 2), typing ? QStringLiteral("Změna") : fixture::SampleContacts()[1][2]);
    QCOMPARE(f.Mark(1), typing ? TDataSource::EditMark : TDataSource::BrowseMark);
    QCOMPARE(f.FileRows(), fixture::SampleContacts());
}

void DBGridTest::rowsAreWhereTheScrollBarPutsThem()
{
    GridFixture f(ManyContacts(300));
    const int h = f.RowPixels();
    QScrollBar* bar = f.grid.verticalScrollBar();
    // The scroll bar counts rows: its last value is the one at which the final page fills the
    // view. With 12 rows to a page that is 288.
    QCOMPARE(bar->maximum(), 300 - f.Page());
    bar->setValue(100); // the bar's value is the first row shown
    // The first, the fourth and the last full row of the page must sit at exact multiples of the
    // row height.
    for (int k : {0, 3, f.Page() - 1})
        QCOMPARE(f.grid.visualRect(f.Model()->index(100 + k, 1)).top(), k * h);
    const int x = f.grid.columnViewportPosition(1) + 5;
    // The middle of the fourth row on screen; with row 100 on top that is row 103.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, QPoint(x, 3 * h + h / 2));
    QCOMPARE(f.query.RecNo(), 103);
    QCOMPARE(f.Cell(103, 0), QStringLiteral("P103"));
    bar->setValue(bar->maximum()); // at the end the last row sits on the bottom edge
    // The bottom edge of a QRect is its last pixel, height - 1 for a cell reaching the view's end,
    // and one more goes to the grid line below the cell.
    QCOMPARE(f.grid.visualRect(f.Model()->index(299, 1)).bottom(), f.grid.viewport()->height() - 2);
    // Half a row above the bottom edge. Here the last row lies flush with the bottom, so the
    // positions differ from those counted from the top.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, QPoint(x, f.grid.viewport()->height() - h / 2));
    QCOMPARE(f.query.RecNo(), 299);
}

void DBGridTest::navigationKeys_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("toRow");   // -1: the last row
    QTest::addColumn<int>("pages");   // rows shown at once, added to toRow
    QTest::addColumn<int>("toColumn");
    const int shift = int(Qt::ShiftModifier), ctrl = int(Qt::ControlModifier);
    QTest::newRow("Down") << 3 << 2 << int(Qt::Key_Down) << 0 << 4 << 0 << 2;
    QTest::newRow("Up on the first row") << 0 << 2 << int(Qt::Key_Up) << 0 << 0 << 0 << 2;
    // Moves down by as many rows as are fully shown: from row 0 to row Page(), which the test
    // works out when it runs.
    QTest::newRow("PageDown") << 0 << 2 << int(Qt::Key_PageDown) << 0 << 0 << 1 << 2;
    // Fewer rows than a page remain below row 295, so the move stops at the last row.
    QTest::newRow("PageDown near the end") << 295 << 2 << int(Qt::Key_PageDown) << 0 << -1 << 0 << 2;
    QTest::newRow("PageUp on the first screen") << 3 << 2 << int(Qt::Key_PageUp) << 0 << 0 << 0 << 2;
    QTest::newRow("Home") << 3 << 4 << int(Qt::Key_Home) << 0 << 3 << 0 << 0;
    QTest::newRow("End") << 3 << 4 << int(Qt::Key_End) << 0 << 3 << 0 << 10;
    QTest::newRow("Ctrl+Home") << 150 << 4 << int(Qt::Key_Home) << ctrl << 0 << 0 << 0;
    QTest::newRow("Ctrl+End") << 3 << 4 << int(Qt::Key_End) << ctrl << -1 << 0 << 10;
    QTest::newRow("Tab on the last column") << 3 << 10 << int(Qt::Key_Tab) << 0 << 4 << 0 << 0;
    // Tab runs on from the end of the table to its first cell. It is no Down key and adds no row.
    QTest::newRow("Tab on the last cell") << 299 << 10 << int(Qt::Key_Tab) << 0 << 0 << 0 << 0;
    // Going back from the first column of row 3 ends in the last column of row 2.
    QTest::newRow("Shift+Tab on the first column") << 3 << 0 << int(Qt::Key_Backtab) << shift << 2 << 0 << 10;
}

void DBGridTest::navigationKeys()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, toRow);
    QFETCH(int, pages);
    QFETCH(int, toColumn);
    // Read-only, so that no key in the table can add or change a row and the 300 rows stay as they
    // are.
    GridFixture f(ManyContacts(300), {}, true);
    f.Click(row, column);
    f.Key(key, Qt::KeyboardModifiers(mods));
    const int expected = (toRow < 0 ? 299 : toRow) + pages * f.Page();
    QCOMPARE(f.grid.currentIndex(), f.Model()->index(expected, toColumn));
    QCOMPARE(f.query.RecNo(), expected);
    // The cell must be wholly inside the viewport, so the grid has scrolled along with the move.
    QVERIFY(f.grid.viewport()->rect().contains(f.grid.visualRect(f.grid.currentIndex())));
}

namespace {

// Pixels of a cell's inside that differ from its top-left one.
int Ink(const QImage& shot, const QRect& cell)
{
    // Two pixels are left out on each side so that grid lines and cell borders are not counted.
    const QRect inside = cell.adjusted(2, 2, -2, -2);
    const QRgb base = shot.pixel(inside.topLeft());
    int ink = 0;
    // A comparison counts as 1 or 0, so the sum is the number of pixels that differ.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += shot.pixel(x, y) != base;
    return ink;
}

} // namespace

namespace {

// A paint device that keeps the texts painted on it, with where they start.
class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    // In painting order. Several texts may start in one cell, so callers look them up by position.
    std::vector<std::pair<QPointF, QString>>& Texts() { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // The painter asks the device for these before it draws. Width and height decide how much
        // is painted, and 96 dots per inch keeps font sizes as on an ordinary screen.
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 1000;
        }
    }

private:
    struct Engine : QPaintEngine {
        // Claiming all features makes the painter hand its drawing over directly instead of
        // working around missing abilities.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        // Has to return true, or the painter does not become active and no text is recorded.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // Text is the one kind of drawing that is kept; pixmaps, paths and polygons are accepted
        // and dropped by the empty overrides.
        void drawTextItem(const QPointF& p, const QTextItem& item) override { texts.emplace_back(p, item.text()); }
        Type type() const override { return QPaintEngine::User; }
        std::vector<std::pair<QPointF, QString>> texts;
    };
    QSize size_;
    // mutable because paintEngine() is const and still has to hand out a pointer the painter can
    // write through.
    mutable Engine engine_;
};

} // namespace

// A note of ten megabytes costs the grid what one of a kilobyte does: only what fits in the
// cell is read and drawn, and it looks the same.
void DBGridTest::hugeValueIsCutToItsCell()
{
    auto rows = fixture::SampleContacts();
    // Ten megabytes of the same letter in row 0 against a kilobyte in row 1: whatever fits in the
    // cell is the same for both.
    rows[0][10] = QString(10 * 1024 * 1024, QLatin1Char('n'));
    rows[1][10] = QString(1024, QLatin1Char('n'));
    GridFixture f(rows);
    f.grid.scrollTo(f.Model()->index(0, 10));
    const QRect huge = f.grid.visualRect(f.Model()->index(0, 10));
    const QRect small = f.grid.visualRect(f.Model()->index(1, 10));
    // Both cells must be fully visible, or their recorded texts and pictures could not be
    // compared.
    QVERIFY(f.grid.viewport()->rect().contains(huge) && f.grid.viewport()->rect().contains(small));

    TextRecorder recorder(f.grid.viewport()->size());
    f.grid.viewport()->render(&recorder);
    QString hugeText, smallText;
    for (const auto& [at, text] : recorder.Texts()) {
        // Bounds the text that reaches the painter. A cell that passed its text on whole and
        // relied on clipping would look right and still fail here.
        QVERIFY2(text.size() < 200, qPrintable(QStringLiteral("%1 characters painted").arg(text.size())));
        // A text is assigned to the cell in which it starts.
        if (huge.contains(at.toPoint()))
            hugeText = text;
        else if (small.contains(at.toPoint()))
            smallText = text;
    }
    // Two empty texts would be equal as well, so one of them has to be shown to exist.
    QVERIFY(!hugeText.isEmpty());
    QCOMPARE(hugeText, smallText);
    // Asked for 50 characters, the query returns 50 and not the whole note.
    QCOMPARE(f.query.CellValue(0, 10, 50).Text, QString(50, QLatin1Char('n')));

    const QImage shot = f.grid.viewport()->grab().toImage();
    QCOMPARE(shot.copy(huge), shot.copy(small));
}

void DBGridTest::rowsThatAreNotThereAreMarked_data()
{
    QTest::addColumn<QString>("happening"); // to the file while the grid shows it
    QTest::addColumn<QString>("reason");    // in the one error box; empty: no box
    QTest::newRow("table dropped") << "drop table data" << "no such table";
    // Three rows far below the first screen, so that the grid has not yet read them when they go.
    QTest::newRow("rows deleted") << "delete from data where prijmeni in ('P200', 'P201', 'P250')" << QString();
}

// Rows read after the file changed under the grid: never shown as contacts with empty fields,
// and a failure told once, not once per cell, and not from inside a paint.
void DBGridTest::rowsThatAreNotThereAreMarked()
{
    QFETCH(QString, happening);
    QFETCH(QString, reason);
    GridFixture f(ManyContacts(300));
    // Read before the file changes, so row 0 is already in memory for the last check of the test.
    QCOMPARE(f.Cell(0, 0), QStringLiteral("P0")); // the first rows read
    fixture::Exec(f.dir.DbPath(), happening);
    // Taken after the change, so the final comparison is about what showing the rows does to the
    // file.
    const QByteArray hash = fixture::FileHash(f.dir.DbPath());
    QStringList boxes;
    // Each box is noted and closed, so a failure reported more than once would show as a longer
    // list.
    modal::WhenModal([&](QWidget* w) {
        boxes << qobject_cast<QMessageBox*>(w)->text();
        w->close();
    }, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, 3000);

    // repaint paints at once, so the missing rows are read inside a paint. Row 205 goes back near
    // 200, over rows that have been asked for before.
    for (int row : {200, 250, 290, 205}) {
        f.grid.scrollTo(f.Model()->index(row, 0), QAbstractItemView::PositionAtTop);
        f.grid.viewport()->repaint();
    }
    // A box shows once the paints are over; everything they posted has run once a marker
    // posted after them has.
    const auto afterThePaints = [] {
        bool reached = false;
        QMetaObject::invokeMethod(qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(reached, 5000);
    };
    afterThePaints();
    // Scrolls away and back after the first report has been shown: the same failure met again must
    // not bring a second box.
    f.grid.scrollTo(f.Model()->index(100, 0), QAbstractItemView::PositionAtTop);
    f.grid.viewport()->repaint();
    f.grid.scrollTo(f.Model()->index(200, 0), QAbstractItemView::PositionAtTop);
    f.grid.viewport()->repaint();
    afterThePaints();

    if (reason.isEmpty()) {
        QCOMPARE(boxes, QStringList());
    } else {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(reason), qPrintable(boxes[0]));
    }
    const QImage shot = f.grid.viewport()->grab().toImage();
    // A blank column leaves the mark as the only thing that can put ink in the cell.
    const auto cell = [&](int row) { return f.grid.visualRect(f.Model()->index(row, 5)); }; // Fax: empty in every row
    // A row that is gone has to look different from a contact whose fields are empty, although its
    // text is just as empty.
    QVERIFY2(Ink(shot, cell(200)) > 10, "the row that is not there is marked");
    QVERIFY(f.Cell(200, 0).isEmpty());
    QVERIFY2(!f.Model()->index(200, 0).data(Qt::ToolTipRole).toString().isEmpty(), "and says why");
    if (reason.isEmpty()) {
        // Checked only when the table still exists; after a drop row 203 cannot be read either.
        QCOMPARE(Ink(shot, cell(203)), 0); // a row still there: its empty cell is plain
        QCOMPARE(f.Cell(203, 0), QStringLiteral("P203"));
        QCOMPARE(f.Model()->index(203, 0).data(Qt::ToolTipRole).toString(), QString());
    }
    // What was read before the change stays on show, even with the table gone.
    QCOMPARE(f.Cell(0, 0), QStringLiteral("P0")); // read before
    QCOMPARE(fixture::FileHash(f.dir.DbPath()), hash);
}

void DBGridTest::screenFollowsEachChange_data()
{
    // Added to the number of rows that fit: 0 fills the screen exactly and 1 needs the scroll bar
    // by a single row.
    QTest::addColumn<int>("extra");   // rows beyond one screen; negative: fewer than fill it
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("current"); // the query's and the grid's row afterwards
    QTest::addColumn<QString>("mark");
    QTest::newRow("post an edit") << 50 << "edit 3;set 3 2 777000111;post" << 3 << TDataSource::BrowseMark;
    QTest::newRow("two fields, then post") << 50 << "edit 3;set 3 0 Nový;set 3 1 Jan;post" << 3 << TDataSource::BrowseMark;
    // The paint between the two fields makes the grid show the first one, so the second change has
    // to ask for a repaint of its own.
    QTest::newRow("a field after the row was painted") << 50 << "edit 3;set 3 0 Nový;paint;set 3 1 Jan" << 3
                                                          << TDataSource::EditMark;
    QTest::newRow("scrolled between two rows' changes") << 50 << "edit 5;set 5 0 Nový;post;scroll;edit 6;set 6 0 Jiný"
                                                            << 6 << TDataSource::EditMark;
    QTest::newRow("append, filled and posted") << 50 << "append;set last 0 Nový;set last 1 Jan;post" << -1
                                                  << TDataSource::BrowseMark;
    // The rows just fit before, so the append is what brings the scroll range from 0 to 1 and
    // moves the view.
    QTest::newRow("append as the rows cease to fit") << 0 << "append;set last 0 Nový;post" << -1
                                                        << TDataSource::BrowseMark;
    QTest::newRow("append while the rows still fit") << -3 << "append;set last 0 Nový" << -1
                                                        << TDataSource::InsertMark;
    QTest::newRow("delete in the middle") << 50 << "move 3;delete" << 3 << TDataSource::BrowseMark;
    // The opposite case: one row too many before, and after the delete all fit and the scroll
    // range falls back to 0.
    QTest::newRow("delete as the rows come to fit") << 1 << "move 3;delete" << 3 << TDataSource::BrowseMark;
    QTest::newRow("delete the last row") << 50 << "last;delete" << -1 << TDataSource::BrowseMark;
}

// After a post, an append or a delete the screen shows the rows, their cells and the marks
// as a full repaint shows them, the scroll range holds every row and the current row is on
// screen, however the grid chose what to repaint.
void DBGridTest::screenFollowsEachChange()
{
    QFETCH(int, extra);
    QFETCH(QString, steps);
    QFETCH(int, current);
    QFETCH(QString, mark);
    int rows = 0;
    {
        // The number of rows that fit depends on fonts and style, so it is measured on a throwaway
        // grid, which is gone before the real one opens.
        GridFixture probe(ManyContacts(1));
        rows = probe.Page() + extra;
    }
    GridFixture f(ManyContacts(rows));
    QScrollBar* bar = f.grid.verticalScrollBar();
    // Starts from a screen known to be up to date, so that a stale part found later comes from the
    // steps.
    QTRY_VERIFY_WITH_TIMEOUT(f.ScreenIsUpToDate(), 5000);
    // Steps are parted by semicolons and their words by spaces, so a value to set cannot contain
    // either.
    for (const QString& step : steps.split(QLatin1Char(';'))) {
        const QStringList w = step.split(QLatin1Char(' '));
        // Worked out when the step runs: after an append "last" means the new row.
        const auto row = [&](const QString& at) { return at == QLatin1String("last") ? f.query.RecordCount() - 1 : at.toInt(); };
        if (w[0] == QLatin1String("edit")) {
            f.query.MoveTo(row(w[1]));
            f.query.Edit();
        } else if (w[0] == QLatin1String("move")) {
            f.query.MoveTo(row(w[1]));
        } else if (w[0] == QLatin1String("last")) {
            f.query.Last();
        } else if (w[0] == QLatin1String("set")) {
            // The row in the step is a check and not a move: fields are set on the query's current
            // row, which has to be the one named.
            QCOMPARE(f.query.RecNo(), row(w[1]));
            f.query.Fields(w[2].toInt())->SetAsString(w[3]);
        } else if (w[0] == QLatin1String("post")) {
            f.query.Post();
        } else if (w[0] == QLatin1String("append")) {
            f.query.Append();
        } else if (w[0] == QLatin1String("delete")) {
            f.query.Delete();
        } else if (w[0] == QLatin1String("scroll")) {
            // One row further down, so what is already on screen shifts between the two changes
            // and positions noted earlier no longer hold.
            bar->setValue(bar->value() + 1);
        } else if (w[0] == QLatin1String("paint")) {
            QTRY_VERIFY_WITH_TIMEOUT(f.ScreenIsUpToDate(), 5000);
        }
    }
    const int count = f.query.RecordCount();
    // Done after the steps, when the count is final: after deleting the last of 60 rows, -1 means
    // row 58.
    if (current < 0)
        current = count - 1;
    QCOMPARE(f.Model()->rowCount(), count);
    QCOMPARE(f.query.RecNo(), current);
    QCOMPARE(f.GridRow(), current);
    QCOMPARE(f.Mark(current), mark);
    QCOMPARE(f.grid.selectionModel()->selectedIndexes(), QModelIndexList{f.grid.currentIndex()});
    // A retry and not a single look, since the grid may put its repaint off to the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(f.ScreenIsUpToDate(), 5000);
    QCOMPARE(bar->maximum(), std::max(0, count - f.Page()));
    // When there is nothing to scroll, the last row has to end inside the view, or it could not be
    // reached.
    QVERIFY(bar->maximum() > 0 || f.grid.visualRect(f.Model()->index(count - 1, 0)).bottom() < f.grid.viewport()->height());
    const int top = f.grid.visualRect(f.grid.currentIndex()).top();
    // The whole height of the row has to be in view, with one pixel of slack at the bottom edge.
    QVERIFY2(top >= 0 && top + f.RowPixels() <= f.grid.viewport()->height() + 1, "the current row is on screen");
}

int main(int argc, char** argv)
{
    // Built before the tests, because widgets need an application object to exist.
    TApplication app(argc, argv);
    DBGridTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dbgrid.moc"
