// A second program on the same data.db: writes through the program's own engine (TQuery)
// or holds the file's lock with a plain SQLite connection. Every write it reports as done
// ("K ...") is reported only after Post or Delete has returned; "B ..." announces the write
// about to start, so a checker knows which one a kill may have cut.
//
//   fault_writer lock immediate|exclusive <ms>   hold a write (or exclusive) transaction
//   fault_writer sql <statement>                 run one statement in its own connection
//   fault_writer rounds <tag> <n>                append a row and raise the shared counter, n times
//   fault_writer mixed <run> <seed> <n>          random appends, edits and deletes of token rows
//   fault_writer fsize <bytes> <n> <noteChars>   appends under a file-size limit until one fails

#include "platform/data/Query.h"

#include <QString>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace {

void Say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Usage()
{
    std::fputs("usage: fault_writer lock|sql|rounds|mixed|fsize ...\n", stderr);
    return 2;
}

int Lock(const char* mode, int ms)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("data.db", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return Say(QStringLiteral("E %1").arg(sqlite3_errmsg(db))), 1;
    sqlite3_busy_timeout(db, 10000);
    const bool exclusive = std::string(mode) == "exclusive";
    if (sqlite3_exec(db, exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Say(QStringLiteral("E %1").arg(sqlite3_errmsg(db))), 1;
    // A real change, so that the lock is a writer's and the rollback has something to undo.
    sqlite3_exec(db, "UPDATE data SET poznamka = poznamka WHERE rowid = 1", nullptr, nullptr, nullptr);
    Say(QStringLiteral("locked"));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Say(QStringLiteral("released"));
    return 0;
}

int Sql(const char* statement)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("data.db", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return Say(QStringLiteral("E %1").arg(sqlite3_errmsg(db))), 1;
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    if (sqlite3_exec(db, statement, nullptr, nullptr, &error) != SQLITE_OK) {
        Say(QStringLiteral("E %1").arg(QString::fromUtf8(error)));
        sqlite3_free(error);
        sqlite3_close(db);
        return 1;
    }
    Say(QStringLiteral("done %1").arg(sqlite3_changes(db)));
    sqlite3_close(db);
    return 0;
}

// The shared counter row is raised with a fresh read each time; a post that finds the row
// changed since fails and is tried again, so no raise is lost.
int Rounds(const QString& tag, int n)
{
    for (int i = 0; i < n; ++i) {
        for (int attempt = 0;; ++attempt) {
            try {
                TQuery q;
                q.RequestLive = true;
                q.SQL.Add(QStringLiteral("select * from data where prijmeni = :tag"));
                q.SetParam(QStringLiteral("tag"), tag);
                q.Open();
                q.Append();
                q.FieldByName(QStringLiteral("prijmeni"))->SetAsString(tag);
                q.FieldByName(QStringLiteral("jmeno"))->SetAsString(QString::number(i));
                q.FieldByName(QStringLiteral("poznamka"))->SetAsString(QStringLiteral("%1 round %2").arg(tag).arg(i));
                q.Post();
                Say(QStringLiteral("A %1 %2").arg(tag).arg(i));
                break;
            } catch (const EDatabaseError& e) {
                Say(QStringLiteral("F append %1").arg(e.Message()));
                if (attempt > 20)
                    return 1;
            }
        }
        for (int attempt = 0;; ++attempt) {
            try {
                TQuery q;
                q.RequestLive = true;
                q.SQL.Add(QStringLiteral("select * from data where prijmeni = \"counter\""));
                q.Open();
                q.Edit();
                TField* value = q.FieldByName(QStringLiteral("jmeno"));
                value->SetAsString(QString::number(value->AsString().toLongLong() + 1));
                q.Post();
                Say(QStringLiteral("C %1 %2").arg(tag).arg(i));
                break;
            } catch (const EDatabaseError& e) {
                Say(QStringLiteral("F counter %1").arg(e.Message()));
                if (attempt > 200)
                    return 1;
            }
        }
    }
    return 0;
}

// Row of a token: field k holds "<token>/<k>", the note a long tail, so a row written only
// in part shows fields of two tokens or a cut note.
void FillRow(TQuery& q, const QString& token, int tail)
{
    for (int k = 0; k < q.FieldCount(); ++k) {
        QString value = QStringLiteral("%1/%2").arg(token).arg(k);
        if (k == q.FieldCount() - 1)
            value += QStringLiteral("/%1/").arg(tail) + QString(tail, QChar(u'ž'));
        q.Fields(k)->SetAsString(value);
    }
}

QString TokenOf(TQuery& q)
{
    const QString first = q.Fields(0)->AsString();
    return first.left(first.lastIndexOf(u'/'));
}

int Mixed(const QString& run, unsigned seed, int n)
{
    std::mt19937 rng(seed);
    TQuery q;
    q.RequestLive = true;
    q.SQL.Add(QStringLiteral("select * from data"));
    q.Open();
    for (int i = 0; i < n; ++i) {
        const QString token = QStringLiteral("%1o%2").arg(run).arg(i);
        const int dice = int(rng() % 10);
        const int tail = int(rng() % 4000);
        if (q.RecordCount() == 0 || dice < 5) {
            Say(QStringLiteral("B append %1").arg(token));
            q.Append();
            FillRow(q, token, tail);
            q.Post();
            Say(QStringLiteral("K append %1").arg(token));
        } else {
            q.MoveTo(int(rng() % unsigned(q.RecordCount())));
            const QString old = TokenOf(q);
            if (dice < 8) {
                Say(QStringLiteral("B edit %1 %2").arg(old, token));
                q.Edit();
                FillRow(q, token, tail);
                q.Post();
                Say(QStringLiteral("K edit %1 %2").arg(old, token));
            } else {
                Say(QStringLiteral("B delete %1").arg(old));
                q.Delete();
                Say(QStringLiteral("K delete %1").arg(old));
            }
        }
    }
    return 0;
}

int FileSize(long long limit, int n, int noteChars)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{rlim_t(limit), rlim_t(limit)};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0)
        return Say(QStringLiteral("E setrlimit")), 1;
    try {
        TQuery q;
        q.RequestLive = true;
        q.SQL.Add(QStringLiteral("select * from data"));
        q.Open();
        for (int i = 0; i < n; ++i) {
            q.Append();
            q.Fields(0)->SetAsString(QStringLiteral("full%1").arg(i));
            q.Fields(10)->SetAsString(QString(noteChars, QChar(u'x')));
            q.Post();
            Say(QStringLiteral("K full%1").arg(i));
        }
    } catch (const EDatabaseError& e) {
        Say(QStringLiteral("E %1").arg(e.Message()));
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    try {
        if (mode == "lock" && argc == 4)
            return Lock(argv[2], std::atoi(argv[3]));
        if (mode == "sql" && argc == 3)
            return Sql(argv[2]);
        if (mode == "rounds" && argc == 4)
            return Rounds(QString::fromUtf8(argv[2]), std::atoi(argv[3]));
        if (mode == "mixed" && argc == 5)
            return Mixed(QString::fromUtf8(argv[2]), unsigned(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
        if (mode == "fsize" && argc == 5)
            return FileSize(std::atoll(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    } catch (const std::exception& e) {
        Say(QStringLiteral("E %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return Usage();
}
