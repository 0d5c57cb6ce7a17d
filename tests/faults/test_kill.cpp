// A writer killed (SIGKILL) at random moments while it appends, edits and deletes rows:
// after each kill the file is sound, every acknowledged change is there, the one change
// that was cut is there whole or not at all, and no row is written in part.
//
// Kills: 200 by default, 100 when CI is set; KORVEL_FAULT_KILLS overrides both.

#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>
#include <random>

namespace {

// The row of a token as the writer writes it: field k is "<token>/<k>", the note ends in a
// tail of `tail` letters.
fixture::Row TokenRow(const QString& token, int tail)
{
    fixture::Row row;
    for (int k = 0; k < 10; ++k)
        row << QStringLiteral("%1/%2").arg(token).arg(k);
    row << QStringLiteral("%1/10/%2/").arg(token).arg(tail) + QString(tail, QChar(u'ž'));
    return row;
}

// The token of a whole row; empty when the row mixes tokens or its note is cut.
QString TokenOf(const fixture::Row& row)
{
    if (row.size() != 11)
        return {};
    const QString token = row[0].left(row[0].lastIndexOf(u'/'));
    if (token.isEmpty())
        return {};
    const QString note = row[10];
    const QString head = token + QStringLiteral("/10/");
    if (!note.startsWith(head))
        return {};
    const int tail = note.mid(head.size()).section(u'/', 0, 0).toInt();
    return row == TokenRow(token, tail) ? token : QString();
}

struct Change {
    QString kind; // append, edit, delete
    QString old, fresh;
};

void Apply(QSet<QString>& tokens, const Change& c)
{
    if (c.kind == "append") {
        tokens.insert(c.fresh);
    } else if (c.kind == "edit") {
        tokens.remove(c.old);
        tokens.insert(c.fresh);
    } else {
        tokens.remove(c.old);
    }
}

Change Parse(const QStringList& parts)
{
    if (parts[1] == "append")
        return {parts[1], {}, parts[2]};
    if (parts[1] == "edit")
        return {parts[1], parts[2], parts[3]};
    return {parts[1], parts[2], {}};
}

int Kills()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("KORVEL_FAULT_KILLS", &ok);
    if (ok && set > 0)
        return set;
    return faults::InCi() ? 100 : 200;
}

} // namespace

class KillTest : public QObject {
    Q_OBJECT
private slots:
    void killedWriterLosesNothing();
};

void KillTest::killedWriterLosesNothing()
{
    fixture::TempWorkDir dir;
    std::vector<fixture::Row> start;
    QSet<QString> tokens;
    for (int i = 0; i < 20; ++i) {
        const QString token = QStringLiteral("init%1").arg(i);
        start.push_back(TokenRow(token, 50 * i));
        tokens.insert(token);
    }
    fixture::CreateContactDb(dir.DbPath(), start);

    const unsigned seed = 20240817;
    std::mt19937 rng(seed);
    const int kills = Kills();
    int cut = 0, cutApplied = 0, acknowledged = 0;
    for (int run = 0; run < kills; ++run) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(faults::WriterBinary(), {QStringLiteral("mixed"), QStringLiteral("r%1").arg(run),
                                              QString::number(rng()), QStringLiteral("1000000")});
        QVERIFY(writer.waitForStarted());
        // Once it writes, a random moment later.
        QVERIFY(writer.waitForReadyRead(10000));
        QThread::usleep(rng() % 60000);
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QSet<QString> expected = tokens;
        std::optional<Change> open;
        const QByteArray out = writer.readAllStandardOutput();
        const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n'); // whole lines only
        for (const QByteArray& raw : lines) {
            const QStringList parts = QString::fromUtf8(raw).split(u' ');
            if (parts[0] == "B") {
                open = Parse(parts);
            } else if (parts[0] == "K") {
                QVERIFY(open);
                Apply(expected, Parse(parts));
                open.reset();
                ++acknowledged;
            } else if (!raw.isEmpty()) {
                QFAIL(qPrintable("writer: " + QString::fromUtf8(raw)));
            }
        }

        // The file as the next program finds it.
        QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));
        QSet<QString> found;
        for (const auto& row : fixture::Select(dir.DbPath())) {
            const QString token = TokenOf(row);
            QVERIFY2(!token.isEmpty(), qPrintable("a row written in part: " + row.join(u'|').left(200)));
            QVERIFY2(!found.contains(token), qPrintable("a row twice: " + token));
            found.insert(token);
        }
        if (open) {
            ++cut;
            QSet<QString> after = expected;
            Apply(after, *open);
            if (found == after && found != expected)
                ++cutApplied;
            else
                QCOMPARE(found, expected);
        } else {
            QCOMPARE(found, expected);
        }
        tokens = found;
    }
    qInfo("seed %u: %d kills survived, %d acknowledged changes all present, %d kills cut a change "
          "(%d of those landed whole, the rest not at all), %d rows at the end",
          seed, kills, acknowledged, cut, cutApplied, int(tokens.size()));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kill.moc"
