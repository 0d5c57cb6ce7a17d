// korvel_bench: times the program's own code paths (the main window's handlers, TQuery,
// TDBGrid, the report kit) against raw SQLite on the same statements and the same file,
// and against the stock Qt model where that applies, and prints one table.
//
//   korvel_bench [--sizes 10000,100000,1000000] [--runs 5] [--data DIR]
//   korvel_bench generate PATH N
//
// Each group of measurements runs in its own child process (the program re-executes
// itself), so that memory peaks are clean and one group cannot warm the next.

#include "bench/Generate.h"
#include "bench/Measure.h"
#include "bench/Operations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <sqlite3.h>

using namespace bench;

namespace {

// Groups run in this order, one child process each; the names serve both as the child's argument
// and as the values --only is matched against.
const QStringList Groups = {QStringLiteral("select"), QStringLiteral("read"), QStringLiteral("mem-ours"),
                            QStringLiteral("mem-raw"), QStringLiteral("mem-qt"), QStringLiteral("mem-window"),
                            QStringLiteral("edit"), QStringLiteral("report")};

// Returns the number of contacts in the file, or -1 when the file, the table or the query fails.
// As -1 equals no real count, Parent then generates the data.
int CountRows(const QString& path)
{
    sqlite3* db = nullptr;
    int count = -1;
    // Opened read-only so that a missing file is an error here; a plain open would create an empty
    // database.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM data", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        // Finalized before the close, because sqlite3_close refuses a connection with live
        // statements. After a failed prepare the pointer is null, which finalize accepts.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// Shows about three significant digits: 123.4 becomes 123, 12.34 becomes 12.3 and 1.234 becomes
// 1.23, each followed by the unit. A NaN, meaning not measured, becomes a dash.
QString Cell(double v, const QString& unit)
{
    if (std::isnan(v))
        return QStringLiteral("-");
    const int decimals = v >= 100 ? 0 : v >= 10 ? 1 : 2;
    return QString::number(v, 'f', decimals) + u' ' + unit;
}

// Gives a dash when either side was not measured or the divisor is not positive; otherwise 30
// against 20 gives 1.50x.
QString Ratio(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || b <= 0)
        return QStringLiteral("-");
    return QString::number(a / b, 'f', 2) + u'x';
}

void PrintTable(const std::vector<Result>& results)
{
    const QStringList head = {QStringLiteral("operation"), QStringLiteral("N"), QStringLiteral("ours"),
                              QStringLiteral("ours w/o grid"), QStringLiteral("raw SQLite"), QStringLiteral("ours/raw"),
                              QStringLiteral("raw + repaint"), QStringLiteral("ours/(raw + repaint)"), QStringLiteral("stock Qt"),
                              QStringLiteral("ours/Qt"), QStringLiteral("bound"), QStringLiteral("result")};
    std::vector<QStringList> rows;
    for (const Result& r : results) {
        // For pages per second a larger figure is better, the reverse of a time, so the ratios to
        // raw SQLite and to Qt are replaced by dashes.
        const bool rate = r.unit == QLatin1String("pages/s");
        rows.push_back({r.op, QLocale(QLocale::English).toString(r.n), Cell(r.ours, r.unit), Cell(r.alone, r.unit),
                        Cell(r.raw, r.unit),
                        rate ? QStringLiteral("-") : Ratio(r.ours, r.raw), Cell(r.floor, r.unit),
                        Ratio(r.ours, r.floor), Cell(r.qt, r.unit),
                        rate ? QStringLiteral("-") : Ratio(r.ours, r.qt), r.bound.isEmpty() ? QStringLiteral("-") : r.bound,
                        r.verdict.isEmpty() ? QStringLiteral("-") : r.verdict});
    }
    // Each column is as wide as its longest cell, heading included. Rows must therefore have
    // exactly as many cells as the heading, in the same order.
    std::vector<qsizetype> width(head.size());
    for (qsizetype c = 0; c < head.size(); ++c) {
        width[c] = head[c].size();
        for (const QStringList& row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    const auto print = [&](const QStringList& row) {
        QString line = QStringLiteral("|");
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Columns 1 to 9 hold figures and align right; the operation, the bound and the result
            // are text and align left.
            const bool right = c >= 1 && c <= 9;
            line += u' ' + (right ? row[c].rightJustified(width[c]) : row[c].leftJustified(width[c])) + QStringLiteral(" |");
        }
        std::printf("%s\n", line.toUtf8().constData());
    };
    print(head);
    QString rule = QStringLiteral("|");
    // Two more dashes than the column width, for the space on either side of a cell.
    for (qsizetype c = 0; c < head.size(); ++c)
        rule += QString(width[c] + 2, u'-') + u'|';
    std::printf("%s\n", rule.toUtf8().constData());
    for (const QStringList& row : rows)
        print(row);
    std::fflush(stdout);
}

// For each size, makes sure the data file exists, runs the chosen groups one after another and
// gathers their result lines into rows, then prints them all at the end. Returns 2 for an unknown
// option and 1 if a child failed.
int Parent(const QStringList& args)
{
    QList<int> sizes = {10000, 100000, 1000000};
    int runs = 5;
    QString data = QDir::current().absoluteFilePath(QStringLiteral("bench-data"));
    QStringList only;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Empty when the option is the last argument, so no branch reads past the end of the list.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& s : next.split(u',', Qt::SkipEmptyParts))
                sizes << s.toInt();
            ++i;
        } else if (a == QLatin1String("--runs")) {
            // Text that is not a number converts to 0, which is raised to one run.
            runs = std::max(1, next.toInt());
            ++i;
        } else if (a == QLatin1String("--data")) {
            data = QDir::current().absoluteFilePath(next);
            ++i;
        } else if (a == QLatin1String("--only")) {
            only = next.split(u',', Qt::SkipEmptyParts);
            ++i;
        } else {
            std::fprintf(stderr, "usage: korvel_bench [--sizes N,N,...] [--runs R] [--data DIR] [--only GROUP,...]\n"
                                 "       korvel_bench generate PATH N\n");
            return 2;
        }
    }

    std::vector<Result> results;
    bool failed = false;
    for (const int n : sizes) {
        const QString dir = data + QStringLiteral("/") + QString::number(n);
        QDir().mkpath(dir);
        const QString db = dir + QStringLiteral("/data.db");
        // A file with the right number of rows is kept for later invocations. Only the count is
        // compared, so after a change to the schema or the generator the old file must be deleted
        // by hand.
        if (CountRows(db) != n) {
            std::fprintf(stderr, "generating %d contacts in %s ...\n", n, qPrintable(db));
            const double ms = TimeMs([&] { GenerateContacts(db, n, QStringLiteral(KORVEL_SOURCE_DIR "/scripts/schema.sql")); });
            std::fprintf(stderr, "  done in %.0f ms\n", ms);
        }
        // The largest size is slow to repeat; its medians come from fewer runs. The smallest is
        // quick, and its commands of a few milliseconds vary the most: more runs steady them.
        const int r = n >= 1000000 ? std::max(1, std::min(runs, 3)) : n <= 10000 ? 4 * runs : runs;
        for (const QString& group : Groups) {
            if (!only.isEmpty() && !only.contains(group))
                continue;
            std::fprintf(stderr, "N = %d: %s ...\n", n, qPrintable(group));
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            // The child's progress and errors go straight to the parent's standard error, while
            // its standard output is held back for parsing.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Lets the children run without a display, yet respects a platform the caller has
            // chosen.
            if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(env);
            // main reads these by position as argv[1] to argv[5]; the two places must change
            // together.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("child"), group, dir, QString::number(n), QString::number(r)});
            // No time limit: the default of 30 seconds could end the wait in the middle of a long
            // measurement.
            child.waitForFinished(-1);
            const QByteArray out = child.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n')) {
                if (!line.startsWith("RESULT\t"))
                    continue;
                const QStringList f = QString::fromUtf8(line).split(u'\t');
                // The tag and eight fields are required. The tenth and eleventh may be absent and
                // then count as not measured.
                if (f.size() < 9)
                    continue;
                const auto num = [](const QString& s) { return s == QLatin1String("-") ? None : s.toDouble(); };
                Result r{f[1], f[2].toInt(), f[3], num(f[4]), num(f[5]), num(f[6]), f[7], f[8], num(f.value(9, QStringLiteral("-"))),
                         num(f.value(10, QStringLiteral("-")))};
                // A row measured in parts (each side in its own process) becomes one row.
                auto same = std::find_if(results.begin(), results.end(),
                                         [&](const Result& o) { return o.op == r.op && o.n == r.n; });
                if (same == results.end()) {
                    results.push_back(r);
                    continue;
                }
                // A NaN never erases a figure that is already there. If one process reports only
                // ours and another only raw, the row ends with both; if both report the same side,
                // the later one wins.
                const auto merge = [](double& into, double v) { if (!std::isnan(v)) into = v; };
                merge(same->ours, r.ours);
                merge(same->raw, r.raw);
                merge(same->qt, r.qt);
                merge(same->alone, r.alone);
                merge(same->floor, r.floor);
                if (!r.bound.isEmpty())
                    same->bound = r.bound;
                if (!r.verdict.isEmpty())
                    same->verdict = r.verdict;
            }
            // The rows a child printed before failing are kept and the remaining groups still run;
            // the failure shows in the closing line and the exit code.
            if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::fprintf(stderr, "  %s failed (exit %d)\n", qPrintable(group), child.exitCode());
                failed = true;
            }
        }
    }
    // Orders by the number that opens the operation's name, so 2 comes before 10, which a text
    // comparison would reverse. A name without a leading number counts as 0 and goes first. The
    // sort is stable, so the sizes of one operation stay in the order they were run.
    std::stable_sort(results.begin(), results.end(), [](const Result& a, const Result& b) {
        return a.op.section(u' ', 0, 0).toDouble() < b.op.section(u' ', 0, 0).toDouble();
    });
    PrintTable(results);
    // Missed bounds are only counted and printed; they do not change the exit code.
    int missed = 0;
    for (const Result& r : results)
        missed += r.verdict == QLatin1String("MISSED");
    std::printf("\n%zu rows, %d bounds missed%s\n", results.size(), missed, failed ? ", some measurements FAILED" : "");
    return failed ? 1 : 0;
}

} // namespace

// The child branch comes before QCoreApplication is created: a process may hold only one
// application object, and RunChild is handed argc and argv untouched. An exception in any mode is
// printed and gives exit code 1, which the parent reports as a failed group.
int main(int argc, char** argv)
{
    try {
        if (argc >= 2 && std::string(argv[1]) == "child") {
            if (argc < 6)
                return 2;
            return RunChild(argc, argv, QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atoi(argv[4]),
                            std::atoi(argv[5]));
        }
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments();
        if (args.size() >= 2 && args[1] == QLatin1String("generate")) {
            if (args.size() != 4)
                return 2;
            GenerateContacts(args[2], args[3].toInt(), QStringLiteral(KORVEL_SOURCE_DIR "/scripts/schema.sql"));
            return 0;
        }
        return Parent(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel_bench: %s\n", e.what());
        return 1;
    }
}
