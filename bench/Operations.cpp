#include "bench/Operations.h"

#include "bench/Measure.h"

#include "contacts/Selection.h"
#include "contacts/Unit1.h"
#include "contacts/Unit4.h"
#include "platform/data/CzechOrder.h"
#include "platform/data/Like.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "platform/report/Pagination.h"
#include "platform/report/Painter.h"
#include "platform/report/Preview.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

QString DbPath(const QString& dir)
{
    return dir + QStringLiteral("/data.db");
}

void Warn(const char* what, long long ours, long long raw)
{
    if (ours != raw)
        std::fprintf(stderr, "  WARNING: %s: ours gives %lld rows, raw %lld\n", what, ours, raw);
}

// Lets the grid lay itself out and paint what it shows now, as the message loop would
// (offscreen, the window is painted while pending events are handled).
void PaintGrid()
{
    QCoreApplication::processEvents();
}

// The values of the first screen's rows, as painting would read them, without painting.
void ReadScreen(int rows, const TQuery& q = *Form1->Query1)
{
    for (int r = 0; r < std::min(rows, q.RecordCount()); ++r)
        for (int c = 0; c < q.FieldCount(); ++c)
            q.Value(r, c);
}

// Rows the grid shows on its first screen.
int ScreenRows()
{
    TDBGrid* grid = Form1->DBGrid1;
    const int last = grid->rowAt(grid->viewport()->height() - 1);
    return last < 0 ? std::max(1, Form1->Query1->RecordCount()) : last + 1;
}

void OpenMainWindow(const QString& dir)
{
    if (!QDir::setCurrent(dir))
        throw std::runtime_error("cannot enter " + dir.toStdString());
    Application->CreateForm(Form1);
    StartupDone = true;
    Form1->show();
    PaintGrid();
}

// Paints the grid's first screen once as it stands: its rows, titles and indicator column.
void RepaintGrid()
{
    TDBGrid* grid = Form1->DBGrid1;
    grid->viewport()->repaint();
    grid->horizontalHeader()->viewport()->repaint();
    grid->verticalHeader()->viewport()->repaint();
}

struct Times {
    double ours, raw, alone = None, floor = None;
};

// Our time and the raw time, interleaved run by run, each the median of its runs; and our
// handler once more without painting the grid (what the engine and the handler cost).
// For a grid command, also the floor it can reach: the raw time plus one repaint of the
// screen it shows, measured in the same run.
template <class Ours, class Raw>
Times Compare(int runs, Ours&& ours, Raw&& raw, const std::function<void()>& handler = {})
{
    ours();
    raw(); // warm-up: the file is in the page cache for both
    std::vector<double> a, b, c, d;
    for (int k = 0; k < runs; ++k) {
        a.push_back(TimeMs(ours));
        b.push_back(TimeMs(raw));
        if (handler) {
            d.push_back(b.back() + TimeMs(RepaintGrid));
            c.push_back(TimeMs(handler));
            PaintGrid(); // not timed: the screen catches up before the next run
        }
    }
    return {Median(a), Median(b), Median(c), Median(d)};
}

void EmitRatio(const QString& op, int n, Times t, double bound)
{
    Result r{op, n, QStringLiteral("ms"), t.ours, t.raw, None, QStringLiteral("<= %1x raw").arg(bound),
             Verdict(t.ours <= bound * t.raw)};
    r.alone = t.alone;
    Emit(r);
}

// A command that ends with the grid's new screen is bound against the floor it can reach.
void EmitCommand(const QString& op, int n, Times t, double bound)
{
    Result r{op, n, QStringLiteral("ms"), t.ours, t.raw, None, QStringLiteral("<= %1x raw + repaint").arg(bound),
             Verdict(t.ours <= bound * t.floor)};
    r.alone = t.alone;
    r.floor = t.floor;
    Emit(r);
}

// --- operations 1 to 3: the start-up statement, the searches, the sorts

struct Search {
    const char* label;
    int option; // the radio button, 1..6
    const char* text;
    const char* rawWhere; // the engine's statement with SQLite's own LIKE
};

const Search Searches[] = {
    {"first name", 1, "jan", "where (jmeno like ?1) and (skupina like '%')"},
    {"surname", 2, "nov", "where (prijmeni like ?1) and (skupina like '%')"},
    {"numbers", 3, "777",
     "where ((mobilni_telefoni_cislo like ?1) or (druhe_tel_cislo like ?1) or (fax like ?1)) and (skupina like '%')"},
    {"e-mails", 4, "seznam", "where ((email1 like ?1) or (email2 like ?1)) and (skupina like '%')"},
    {"URL", 5, "stavby", "where (url like ?1) and (skupina like '%')"},
    {"note", 6, "schůzka", "where (poznamka like ?1) and (skupina like '%')"},
};

QRadioButton* Option(int k)
{
    QRadioButton* options[] = {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3,
                               Form1->RadioButton4, Form1->RadioButton5, Form1->RadioButton6};
    return options[k - 1];
}

int Select(const QString& dir, int n, int runs)
{
    OpenMainWindow(dir);
    RawDb raw(DbPath(dir));
    const int screen = ScreenRows();
    TQuery& query = *Form1->Query1;

    // 1. The start-up statement as the window's constructor opens it: a query of its own,
    // which connects to the file, on the window's grid. Each run's query is kept to the end,
    // so that no closing falls inside a timed run.
    {
        std::vector<std::unique_ptr<TQuery>> started;
        const auto startUp = [&] {
            TQuery& q = *started.emplace_back(std::make_unique<TQuery>());
            q.RequestLive = query.RequestLive;
            for (const QString& line : query.SQL.Lines())
                q.SQL.Add(line);
            Form1->DataSource1->SetDataSet(&q);
            q.Open();
        };
        std::vector<int64_t> ids;
        const auto t = Compare(
            runs, [&] { startUp(); PaintGrid(); },
            [&] {
                RawDb fresh(DbPath(dir));
                ids = fresh.Rowids("SELECT rowid FROM data");
                fresh.ReadRows(ids, screen);
            },
            [&] { startUp(); ReadScreen(screen); });
        Warn("start-up", started.back()->RecordCount(), ids.size());
        Form1->DataSource1->SetDataSet(&query);
        EmitCommand(QStringLiteral("1 start-up statement to first screen"), n, t, 1.3);
        // What painting one screen of the grid costs by itself, for reading the ratios.
        std::vector<double> paints;
        for (int k = 0; k < runs; ++k)
            paints.push_back(TimeMs(RepaintGrid));
        Emit({QStringLiteral("1 (first screen repainted alone)"), n, QStringLiteral("ms"), Median(paints), None, None,
              QString(), QString()});
    }

    // 2. The six search options, from the state after start-up.
    for (const Search& s : Searches) {
        CurrentWhere = WhereClause::Fixed(DefaultWhere);
        CurrentGroup = DefaultGroup;
        Form1->Edit1->setText(QString::fromUtf8(s.text));
        Option(s.option)->setChecked(true);
        const QByteArray pattern = QByteArray("%") + s.text + "%";
        const QByteArray sql = QByteArray("SELECT rowid FROM data ") + s.rawWhere;
        std::vector<int64_t> ids;
        const auto t = Compare(
            runs, [&] { Form1->Button1Click(Form1->Button1); PaintGrid(); },
            [&] {
                ids = raw.Rowids(sql, &pattern);
                raw.ReadRows(ids, screen);
            },
            [&] { Form1->Button1Click(Form1->Button1); ReadScreen(screen); });
        Warn(s.label, query.RecordCount(), ids.size());
        EmitCommand(QStringLiteral("2 search %1 \"%2\"").arg(QLatin1String(s.label), QString::fromUtf8(s.text)), n, t, 1.3);
    }

    // 2. Our "like" against SQLite's built-in one: the six search scans, the same
    // statements on the same file, one connection each.
    {
        RawDb ours(DbPath(dir));
        if (dialect::RegisterLike(ours.Handle()) != SQLITE_OK)
            throw std::runtime_error("cannot register like");
        std::vector<QByteArray> sqls, patterns;
        for (const Search& s : Searches) {
            sqls.push_back(QByteArray("SELECT rowid FROM data ") + s.rawWhere);
            patterns.push_back(QByteArray("%") + s.text + "%");
        }
        size_t oursRows = 0, rawRows = 0;
        const auto scans = [&](RawDb& db, size_t& rows) {
            rows = 0;
            for (size_t k = 0; k < sqls.size(); ++k)
                rows += db.Rowids(sqls[k], &patterns[k]).size();
        };
        const auto t = Compare(runs, [&] { scans(ours, oursRows); }, [&] { scans(raw, rawRows); });
        // Ours folds every letter, the built-in one ASCII only: "schůzka" may find more.
        if (oursRows < rawRows)
            Warn("like", oursRows, rawRows);
        EmitRatio(QStringLiteral("2 our like vs built-in, six search scans"), n, t, 1.3);
    }

    // 2. A search followed by a group filter.
    {
        CurrentWhere = WhereClause::Fixed(DefaultWhere);
        CurrentGroup = DefaultGroup;
        Form1->Edit1->setText(QStringLiteral("a"));
        Form1->RadioButton1->setChecked(true);
        Form1->Button1Click(Form1->Button1);
        const QByteArray pattern("%a%");
        const QByteArray sql("SELECT rowid FROM data where (jmeno like ?1) and (skupina like 'Firmy')");
        std::vector<int64_t> ids;
        const auto t = Compare(
            runs, [&] { Form1->Firmy1Click(Form1->Firmy1); PaintGrid(); },
            [&] {
                ids = raw.Rowids(sql, &pattern);
                raw.ReadRows(ids, screen);
            },
            [&] { Form1->Firmy1Click(Form1->Firmy1); ReadScreen(screen); });
        Warn("search + group", query.RecordCount(), ids.size());
        EmitCommand(QStringLiteral("2 search \"a\", then group Firmy"), n, t, 1.3);
    }

    // 3. The three sorts, from the state after start-up. Ours orders in Czech: against raw
    // SQLite making the same keys (what the engine adds), and, the sort alone (the handler and
    // the first screen's values, the grid not painted), against SQLite's byte order of the
    // same statement (what the Czech order costs).
    if (dialect::RegisterCzechKey(raw.Handle()) != SQLITE_OK)
        throw std::runtime_error("cannot register czech_key");
    const std::pair<const char*, const char*> sorts[] = {
        {"first name", "jmeno"}, {"surname", "prijmeni"}, {"mobile", "mobilni_telefoni_cislo"}};
    for (int k = 0; k < 3; ++k) {
        CurrentWhere = WhereClause::Fixed(DefaultWhere);
        CurrentGroup = DefaultGroup;
        const QByteArray statement = "SELECT rowid FROM data where (jmeno like '%') and (skupina like '%') order by ";
        const QByteArray field = sorts[k].second;
        const QByteArray byteOrder = statement + field;
        const QByteArray czechOrder = statement + "czech_key(" + field + "), rowid"; // as the engine writes it
        std::vector<int64_t> ids;
        const auto sort = [&] {
            if (k == 0)
                Form1->Button2Click(Form1->Button2);
            else if (k == 1)
                Form1->Button3Click(Form1->Button3);
            else
                Form1->Button4Click(Form1->Button4);
        };
        const auto against = [&](const QByteArray& sql) {
            return Compare(
                runs, [&] { sort(); PaintGrid(); },
                [&] {
                    ids = raw.Rowids(sql);
                    raw.ReadRows(ids, screen);
                },
                [&] { sort(); ReadScreen(screen); });
        };
        const QString label = QLatin1String(sorts[k].first);
        EmitCommand(QStringLiteral("3 sort by %1").arg(label), n, against(czechOrder), 1.3);
        Warn(sorts[k].first, query.RecordCount(), ids.size());
        const Times bytes = against(byteOrder);
        EmitRatio(QStringLiteral("3 Czech sort by %1 vs byte order, grid not painted").arg(label), n,
                  {bytes.alone, bytes.raw}, 2.0);
    }

    // 3. The printed lists' order line, on a query of its own, as the report opens it.
    {
        TQuery list;
        list.SQL.Add(QStringLiteral("select * from data"));
        list.SQL.Add(QStringLiteral("order by prijmeni, jmeno"));
        std::vector<int64_t> ids;
        const auto t = Compare(
            runs, [&] { list.Close(); list.Open(); ReadScreen(screen, list); },
            [&] {
                ids = raw.Rowids("SELECT rowid FROM data order by prijmeni, jmeno");
                raw.ReadRows(ids, screen);
            });
        Warn("list order", list.RecordCount(), ids.size());
        EmitRatio(QStringLiteral("3 Czech list order (surname, first name) vs byte order"), n, t, 2.0);
    }

    // Where a Czech sort's time goes: the keys made in a scan of their own, against the same
    // scan reading the texts; the rest of a sort is SQLite's sorter on longer values.
    for (const char* field : {"jmeno", "prijmeni"}) {
        const QByteArray keys = QByteArray("SELECT czech_key(") + field + ") FROM data";
        const QByteArray texts = QByteArray("SELECT ") + field + " FROM data";
        const auto t = Compare(runs, [&] { raw.ReadAll(keys); }, [&] { raw.ReadAll(texts); });
        Emit({QStringLiteral("3 (making the Czech keys of %1 alone, vs reading the texts)").arg(QLatin1String(field)), n,
              QStringLiteral("ms"), t.ours, t.raw, None, QString(), QString()});
    }
    return 0;
}

// --- operation 4: reading every row of an open result

const QByteArray RawReadAll = QByteArray("SELECT rowid, ") + FieldList + " FROM data";

size_t ReadModel(QAbstractItemModel& model)
{
    size_t chars = 0;
    const int rows = model.rowCount(), columns = model.columnCount();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            chars += size_t(model.data(model.index(r, c)).toString().size());
    return chars;
}

// The least any model can do for a cell: hand out one shared text. Read through the same
// loop, it shows what the model protocol costs by itself (an index, a QVariant, a copy).
class OneTextModel : public QAbstractTableModel {
public:
    OneTextModel(int rows, int columns) : rows_(rows), columns_(columns) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(text_) : QVariant();
    }

private:
    int rows_, columns_;
    QString text_ = QStringLiteral("Dvořáková");
};

// The stock Qt way: QSqlQueryModel on a QTableView, every row fetched, then read.
struct Stock {
    QSqlDatabase db;
    QSqlQueryModel model;
    QTableView view;
    explicit Stock(const QString& path)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stock"));
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("stock Qt cannot open " + path.toStdString());
        view.setModel(&model);
        view.resize(781, 411);
        view.show();
    }
    size_t OpenAndReadAll()
    {
        model.setQuery(QSqlQuery(selection::BaseSelectText, db));
        while (model.canFetchMore())
            model.fetchMore();
        return ReadModel(model);
    }
};

int Read(const QString& dir, int n, int runs)
{
    OpenMainWindow(dir);
    RawDb raw(DbPath(dir));
    QAbstractTableModel& ours = *Form1->DataSource1->Model();
    Stock stock(DbPath(dir));

    size_t oursChars = 0;
    ReadModel(ours);
    raw.ReadAll(RawReadAll);
    stock.OpenAndReadAll();
    stock.model.clear();
    const TQuery& query = *Form1->Query1;
    const auto readQuery = [&] {
        size_t chars = 0;
        for (int r = 0; r < query.RecordCount(); ++r)
            for (int c = 0; c < query.FieldCount(); ++c)
                chars += size_t(query.Value(r, c).size());
        return chars;
    };
    OneTextModel oneText(ours.rowCount(), ours.columnCount());
    std::vector<double> a, b, c, d, e;
    for (int k = 0; k < runs; ++k) {
        e.push_back(TimeMs([&] { oursChars = ReadModel(oneText); }));
        d.push_back(TimeMs([&] { oursChars = readQuery(); }));
        a.push_back(TimeMs([&] { oursChars = ReadModel(ours); }));
        b.push_back(TimeMs([&] { raw.ReadAll(RawReadAll); }));
        c.push_back(TimeMs([&] { stock.OpenAndReadAll(); }));
        Warn("read every row", ours.rowCount(), stock.model.rowCount());
        stock.model.clear();
    }
    const double o = Median(a), r = Median(b), q = Median(c);
    Result row{QStringLiteral("4 read every row (grid model)"), n, QStringLiteral("ms"), o, r, q,
               QStringLiteral("<= 2x raw, <= 0.5x Qt"), Verdict(o <= 2 * r && o <= 0.5 * q)};
    row.alone = Median(d); // TQuery::Value, without the grid's model
    Emit(row);
    Emit({QStringLiteral("4 (the model protocol alone: one shared text per cell, vs raw)"), n, QStringLiteral("ms"), Median(e), r,
          None, QString(), QString()});
    (void)oursChars;
    return 0;
}

// Memory growth of opening the whole table and reading every row, each way in its own process.
int MeasureMemory(const QString& kind, const QString& dir, int n)
{
    double growth = None;
    if (kind == QLatin1String("ours")) {
        OpenMainWindow(dir);
        Form1->Query1->Close();
        PaintGrid();
        ResetPeak();
        const double before = ReadMemory().rss;
        Form1->Query1->Open();
        PaintGrid();
        ReadModel(*Form1->DataSource1->Model());
        growth = ReadMemory().peak - before;
    } else if (kind == QLatin1String("raw")) {
        RawDb raw(DbPath(dir));
        ResetPeak();
        const double before = ReadMemory().rss;
        raw.ReadAll(RawReadAll);
        growth = ReadMemory().peak - before;
    } else if (kind == QLatin1String("qt")) {
        Stock stock(DbPath(dir));
        QCoreApplication::processEvents();
        ResetPeak();
        const double before = ReadMemory().rss;
        stock.OpenAndReadAll();
        growth = ReadMemory().peak - before;
    } else if (kind == QLatin1String("window")) {
        OpenMainWindow(dir);
        const double open = ReadMemory().peak;
        Emit({QStringLiteral("7 peak RSS, main window open"), n, QStringLiteral("MB"), open, None, None,
              QStringLiteral("< 150 MB"), Verdict(open < 150)});
        Form1->Button3Click(Form1->Button3);
        PaintGrid();
        ReadModel(*Form1->DataSource1->Model());
        Form1->DBGrid1->scrollToBottom();
        PaintGrid();
        const double used = ReadMemory().peak;
        Emit({QStringLiteral("7 peak RSS, window + sort + every row read"), n, QStringLiteral("MB"), used, None, None,
              QStringLiteral("< 150 MB"), Verdict(used < 150)});
        return 0;
    }
    // One row gathers the three; the parent prints what each child gives.
    Result r{QStringLiteral("4 read every row: memory growth"), n, QStringLiteral("MB"), None, None, None, QString(), QString()};
    if (kind == QLatin1String("ours")) {
        r.ours = growth;
        r.bound = QStringLiteral("< 100 MB");
        r.verdict = Verdict(growth < 100);
    } else if (kind == QLatin1String("raw")) {
        r.raw = growth;
    } else {
        r.qt = growth;
    }
    Emit(r);
    return 0;
}

// --- operation 5: one post, one append, one delete

// Times writes that each start the same pause after the write before, with the screen
// painted, as a user's change does. The disk's flush takes longer the longer the processor
// idled before it: here one edit took 1.1 ms 0.3 ms after another write and 1.9 ms 30 ms
// after, so without the pause whoever wrote first after other work paid more.
class PacedWrites {
public:
    double Time(const std::function<void()>& write)
    {
        PaintGrid();
        std::this_thread::sleep_until(last_ + kPause);
        const double ms = TimeMs(write);
        last_ = Clock::now();
        return ms;
    }

private:
    static constexpr std::chrono::milliseconds kPause{5};
    Clock::time_point last_ = Clock::now();
};

int Edit(const QString& dir, int n, int runs)
{
    // Changes go to a copy, so the generated file stays as it was.
    const QString scratch = dir + QStringLiteral("/edit");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    if (!QFile::copy(DbPath(dir), DbPath(scratch)))
        throw std::runtime_error("cannot copy the database");
    // The copy goes to the disk now: left to the kernel, its writing back would fall into the
    // timed writes here and into the groups after this one.
    {
        QFile copy(DbPath(scratch));
        if (!copy.open(QIODevice::ReadWrite) || ::fsync(copy.handle()) != 0)
            throw std::runtime_error("cannot write the copy of the database to the disk");
    }
    OpenMainWindow(scratch);
    RawDb raw(DbPath(scratch));
    TQuery& query = *Form1->Query1;
    sqlite3* db = raw.Handle();

    const auto rawWrite = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
        raw.Exec("BEGIN IMMEDIATE");
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        bind(stmt);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        raw.Exec("COMMIT");
    };
    const char* values[11] = {"Vondráček", "Jiří", "602 111 222", "Eurotel", "241 555 666", "", "Firmy",
                              "jiri.vondracek@seznam.cz", "", "www.vondracek-stavby.cz", "nový kontakt"};

    std::vector<double> oe, re, oa, ra, od, rd, qe, qa, qd;
    // A write costs little but the disk's flush, which varies by a tenth of a millisecond and
    // more from one write to the next: a median of forty moves the ratio by as much, so every
    // size takes up to 160. Each side keeps to its own band of rows, and a band grows by up to
    // two rows a round: a small table has fewer rounds, so that no side meets a row another
    // side deleted.
    const int writes = std::min(std::clamp(32 * runs, 40, 160), std::max(1, n / 24));
    TQuery bare;
    bare.RequestLive = true;
    bare.SQL.Add(selection::BaseSelectText);
    bare.Open();
    PacedWrites paced;
    const auto timeBoth = [&](double& ours, double& raw, const std::function<void()>& oursWrite,
                              const std::function<void()>& rawWrite) {
        ours = paced.Time(oursWrite);
        raw = paced.Time(rawWrite);
    };
    for (int k = 0; k <= writes; ++k) {
        const bool counted = k > 0; // the first round warms up
        // Post of an edit: the note of one contact.
        query.MoveTo(n / 3 + k); // the row the user picks, shown by the paint before the write
        const QString note = QStringLiteral("upraveno %1").arg(k);
        const QByteArray rawNote = note.toUtf8();
        double e1 = 0, e2 = 0;
        timeBoth(e1, e2,
                 [&] {
                     Form1->Button7Click(Form1->Button7);
                     query.FieldByName(QStringLiteral("Poznámka"))->SetAsString(note);
                     query.Post();
                 },
                 [&] {
                     rawWrite("UPDATE data SET poznamka = ?1 WHERE rowid = ?2", [&](sqlite3_stmt* s) {
                         sqlite3_bind_text(s, 1, rawNote.constData(), int(rawNote.size()), SQLITE_TRANSIENT);
                         sqlite3_bind_int64(s, 2, 2 * (n / 3) + k);
                     });
                 });
        // Append of a new contact, every field set.
        double a1 = 0, a2 = 0;
        timeBoth(a1, a2,
                 [&] {
                     query.Append();
                     for (int c = 0; c < 11; ++c)
                         query.Fields(c)->SetAsString(QString::fromUtf8(values[c]));
                     query.Post();
                 },
                 [&] {
                     rawWrite("INSERT INTO data (prijmeni, jmeno, mobilni_telefoni_cislo, operator, druhe_tel_cislo, Fax, "
                              "skupina, email1, email2, url, poznamka) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                              [&](sqlite3_stmt* s) {
                                  for (int c = 0; c < 11; ++c)
                                      sqlite3_bind_text(s, c + 1, values[c], -1, SQLITE_TRANSIENT);
                              });
                 });
        // Delete of one contact in the middle of the result.
        query.MoveTo(n / 2 + k);
        double d1 = 0, d2 = 0;
        timeBoth(d1, d2, [&] { query.Delete(); }, [&] {
            rawWrite("DELETE FROM data WHERE rowid = ?1", [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, 3 * (n / 4) + k); });
        });
        // The same three on a query of its own with no grid: what the engine alone adds.
        bare.MoveTo(n / 5 + k);
        bare.Value(n / 5 + k, 0);
        const double be = paced.Time([&] {
            bare.Edit();
            bare.FieldByName(QStringLiteral("Poznámka"))->SetAsString(note);
            bare.Post();
        });
        const double ba = paced.Time([&] {
            bare.Append();
            for (int c = 0; c < 11; ++c)
                bare.Fields(c)->SetAsString(QString::fromUtf8(values[c]));
            bare.Post();
        });
        bare.MoveTo(n / 5 + 2 * k + 1);
        bare.Value(n / 5 + 2 * k + 1, 0);
        const double bd = paced.Time([&] { bare.Delete(); });
        if (counted) {
            oe.push_back(e1), re.push_back(e2), oa.push_back(a1), ra.push_back(a2), od.push_back(d1), rd.push_back(d2);
            qe.push_back(be), qa.push_back(ba), qd.push_back(bd);
        }
    }
    EmitRatio(QStringLiteral("5 post an edit"), n, {Median(oe), Median(re), Median(qe)}, 1.2);
    EmitRatio(QStringLiteral("5 append"), n, {Median(oa), Median(ra), Median(qa)}, 1.2);
    EmitRatio(QStringLiteral("5 delete"), n, {Median(od), Median(rd), Median(qd)}, 1.2);
    delete Form1;
    QDir(scratch).removeRecursively();
    return 0;
}

// --- operation 6: the whole-table list

int Report(const QString& dir, int n, int runs)
{
    OpenMainWindow(dir);
    Application->CreateForm(QuickReport4);
    TQuery& query = *QuickReport4->Query1;
    // The whole-table list's lines.
    const auto wholeTable = [&] {
        query.Close();
        query.SQL.Clear();
        query.SQL.Add(QStringLiteral("select * from data"));
        query.SQL.Add(QStringLiteral("order by prijmeni, jmeno"));
        query.Open();
    };

    // First preview page ready: from the menu command to the first page painted.
    {
        std::vector<double> times;
        bool viaKit = false;
        for (int k = 0; k < runs; ++k) {
            double ready = None;
            Clock::time_point start;
            QTimer poll;
            poll.setInterval(0);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* preview = qobject_cast<TQRStandardPreview*>(w))
                        if (!preview->IsClosed() && preview->PaintedPageCount() > 0) {
                            if (std::isnan(ready))
                                ready = MsSince(start);
                            poll.stop();
                            preview->close();
                        }
            });
            poll.start();
            start = Clock::now();
            if (viaKit) {
                // The command's own steps: the list's lines, the open, the preview.
                wholeTable();
                QuickReport4->Preview();
            } else {
                Form1->Celdatabze1Click(Form1->Celdatabze1);
            }
            poll.stop();
            QCoreApplication::processEvents();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TQRStandardPreview*>(w))
                    w->deleteLater();
            QCoreApplication::processEvents();
            if (std::isnan(ready) && !viaKit && k == 0) {
                // The menu command opens no preview yet: time the kit's own path instead.
                viaKit = true;
                --k;
                continue;
            }
            times.push_back(ready);
        }
        const double t = Median(times);
        Emit({viaKit ? QStringLiteral("6 whole-table list: first preview page (TQuickRep::Preview)")
                     : QStringLiteral("6 whole-table list: first preview page"),
              n, QStringLiteral("ms"), t, None, None,
              QStringLiteral("<= 300 ms"), std::isnan(t) ? QStringLiteral("no preview opened") : Verdict(t <= 300)});
    }

    // Pagination: the query's rows read and laid out into pages. The list is sorted before,
    // as the open sorts it for a query without first rows.
    std::vector<TReportPage> pages;
    {
        wholeTable();
        query.RecordCount();
        std::vector<double> times;
        for (int k = 0; k < std::max(1, n >= 1000000 ? 1 : runs); ++k) {
            pages.clear();
            pages.shrink_to_fit();
            times.push_back(TimeMs([&] {
                const TReportRows rows = QuickReport4->ReadDataSet();
                pages = Paginate(*QuickReport4, rows);
            }));
        }
        const double t = Median(times);
        // 1 s for 100,000 contacts; more at the same rate.
        const double bound = 1000.0 * std::max(1.0, n / 100000.0);
        Emit({QStringLiteral("6 whole-table list: pagination (%1 pages)").arg(pages.size()), n, QStringLiteral("ms"), t,
              None, None, QStringLiteral("< %1 ms").arg(bound), Verdict(t < bound)});
    }

    // Every page painted to PDF.
    {
        const QString pdf = dir + QStringLiteral("/list.pdf");
        std::vector<double> rates;
        for (int k = 0; k < std::max(1, n >= 1000000 ? 1 : runs); ++k) {
            QFile::remove(pdf);
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(600);
            const double ms = TimeMs([&] { PaintPages(writer, pages); });
            rates.push_back(pages.size() / (ms / 1000.0));
        }
        QFile::remove(pdf);
        const double rate = Median(rates);
        Emit({QStringLiteral("6 whole-table list: painting to PDF"), n, QStringLiteral("pages/s"), rate, None, None,
              QStringLiteral(">= 300 pages/s"), Verdict(rate >= 300)});
    }
    return 0;
}

} // namespace

int RunChild(int argc, char** argv, const QString& group, const QString& dir, int n, int runs)
{
    TApplication app(argc, argv);
    try {
        if (group == QLatin1String("select"))
            return Select(dir, n, runs);
        if (group == QLatin1String("read"))
            return Read(dir, n, runs);
        if (group.startsWith(QLatin1String("mem-")))
            return MeasureMemory(group.mid(4), dir, n);
        if (group == QLatin1String("edit"))
            return Edit(dir, n, runs);
        if (group == QLatin1String("report"))
            return Report(dir, n, runs);
        std::fprintf(stderr, "unknown group %s\n", qPrintable(group));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "  %s: %s\n", qPrintable(group), e.what());
        return 1;
    }
}

} // namespace bench
