// Start-up over a data.db that cannot be used: the error box names the file and the cause,
// no main window shows, and nothing in the folder is created or changed.

#include "contacts/Unit1.h"
#include "platform/forms/Application.h"
#include "tests/e2e/XSession.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// A table big enough that cutting the file loses pages of rows.
void TruncatedDb(const QString& path)
{
    // 400 rows with a 200-character last field hold more than 80,000 characters, so the table
    // spreads over many SQLite pages and half the file is far more than the header.
    std::vector<fixture::Row> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(fixture::Contact(QStringLiteral("Příjmení%1").arg(i), QStringLiteral("Jméno%1").arg(i), {}, {}, {}, {},
                                        {}, {}, {}, {}, QString(200, QChar(u'p'))));
    fixture::CreateContactDb(path, rows);
    QFile file(path);
    const qint64 size = file.size();
    // The cut leaves the start of the file intact, so SQLite still takes it for a database and
    // reports "malformed"; a damaged start would give "file is not a database", which is another
    // row's case.
    if (!file.resize(size / 2))
        throw std::runtime_error("cannot truncate");
}

// Puts the wanted kind of unusable data.db at path. "missing" leaves nothing there, and an unknown
// kind throws, so a misspelt data row cannot pass as one of the others.
void Prepare(const QString& kind, const QString& path)
{
    if (kind == "missing")
        return;
    if (kind == "empty")
        faults::WriteFile(path, {});
    else if (kind == "text")
        faults::WriteFile(path, "Novák;Jan;602111111\nČerná;Jana;603222222\n");
    else if (kind == "picture")
        faults::WriteFile(path, faults::PngBytes());
    else if (kind == "truncated")
        TruncatedDb(path);
    else if (kind == "directory")
        QDir().mkdir(path);
    else if (kind == "no table")
        fixture::CreateContactDb(path, fixture::SampleContacts(), "drop table data; create table kontakty (jmeno text)");
    else if (kind == "field missing")
        fixture::CreateContactDb(path, fixture::SampleContacts(), "alter table data drop column poznamka");
    else
        throw std::runtime_error("unknown kind");
}

// The tests look for this text inside the message, so it has to be the absolute path with the
// platform's own separators, just as the box spells it.
QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void badFile_data();
    void badFile();
    void realProgramEndsWithStatusOne_data();
    void realProgramEndsWithStatusOne();
};

void StartupTest::badFile_data()
{
    QTest::addColumn<QString>("kind");
    // A part of the message and not the whole, since the box also names the file. The text and
    // picture rows share one cause because neither begins like a database.
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "missing" << "does not exist";
    QTest::newRow("empty") << "empty" << "is empty";
    QTest::newRow("text file") << "text" << "file is not a database";
    QTest::newRow("picture") << "picture" << "file is not a database";
    QTest::newRow("truncated") << "truncated" << "malformed";
    QTest::newRow("directory") << "directory" << "is a directory";
    QTest::newRow("no table") << "no table" << "no such table: data";
    QTest::newRow("field missing") << "field missing" << "no such column: poznamka";
}

void StartupTest::badFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    fixture::TempWorkDir dir;
    Prepare(kind, dir.DbPath());
    // Taken after Prepare, so the bad file itself belongs to the state that must come through
    // unchanged.
    const auto before = faults::FolderState(dir.Path());

    QString seen;
    int icon = -1;
    // Arranged before Execute, because the box is modal and Execute does not return until it has
    // been answered.
    modal::AnswerMessageBox("OK", &seen, &icon);
    // A start-up that wrongly succeeds must not hang the test.
    QTimer::singleShot(8000, [] { if (Form1) Form1->close(); });
    // Form1 is a global, so it is cleared here for the check after Execute to speak of this row's
    // start-up.
    Form1 = nullptr;
    // Both calls sit inside the callable, so an exception from creating the form skips Run and
    // leaves through Execute, which turns it into the box and status 1.
    const int status = Application->Execute([] {
        Application->CreateForm(Form1);
        Application->Run();
    });

    QCOMPARE(status, 1);
    QVERIFY(!Form1);
    QCOMPARE(icon, int(QMessageBox::Critical));
    QVERIFY2(seen.contains(Shown(dir.DbPath())), qPrintable(seen));
    QVERIFY2(seen.contains(cause), qPrintable(seen));
    QCOMPARE(faults::FolderState(dir.Path()), before);
    // Looks through the top-level windows themselves, since Form1 being null does not rule out a
    // half-built form left showing.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

// The built program itself on its own X display: the box shows, naming the file, and no
// main window; Return closes the box, the program ends with status 1 and the folder stays.
void StartupTest::realProgramEndsWithStatusOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("picture") << "picture";
    QTest::newRow("field missing") << "field missing";
}

void StartupTest::realProgramEndsWithStatusOne()
{
    QFETCH(QString, kind);
    if (!e2e::ToolsPresent())
        QSKIP("Xvfb or xdotool missing");
    e2e::XSession x;
    QVERIFY(x.Ok());
    fixture::TempWorkDir dir;
    // A neighbour of data.db, so the folder comparison also covers an unrelated file and has
    // something to compare in the "missing" case.
    faults::WriteFile(dir.Path() + "/readme.txt", "not a database\n");
    Prepare(kind, dir.DbPath());
    const auto before = faults::FolderState(dir.Path());

    QProcess korvel;
    korvel.setProcessEnvironment(x.Environment());
    // The program gets no arguments, so the working directory is what leads it to this folder's
    // data.db.
    korvel.setWorkingDirectory(dir.Path());
    korvel.start(QStringLiteral(KORVEL_BINARY), {});
    QVERIFY(korvel.waitForStarted());
    // The box carries the program's name as its title.
    const qulonglong box = x.WaitForWindow(QStringLiteral("^korvel$"));
    // Zero means that no window with that title turned up.
    QVERIFY2(box, "no error box");
    QVERIFY(!x.HasWindow(QStringLiteral("Korvel v2.1")));
    // replace changes the string it is called on, hence the copy of kind. "field missing" gives
    // startup-field-missing.png.
    x.Screenshot(QStringLiteral(E2E_ARTIFACTS "/startup-%1.png").arg(QString(kind).replace(u' ', u'-')));
    QVERIFY(korvel.state() == QProcess::Running); // the box waits for the user
    x.Focus(box);
    x.Key(QStringLiteral("Return"));
    QVERIFY(korvel.waitForFinished(10000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(korvel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvel.exitCode(), 1);
    QCOMPARE(faults::FolderState(dir.Path()), before);
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
