// The built program as a user runs it: on its own X display, over a fresh demo database,
// driven by key presses and clicks; the file is checked after every step and a screenshot
// of each step is kept in tests/e2e/artifacts of the build folder.

#include "tests/e2e/XSession.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace {

const QString MainTitle = QStringLiteral("Korvel v2.1");
const QString SplashTitle = QStringLiteral("^Quendel$");
const QString EntryTitle = QStringLiteral("Vložit záznam do databáze");
const QString PreviewTitle = QStringLiteral("^Tisk$");
const QSize MainClient(781, 411);
const QSize EntryClient(665, 232);

// The demo database, built the way scripts/demo builds it: the sqlite3 tool, or the C API.
void BuildDemoDb(const QString& path)
{
    const QString scripts = QStringLiteral(KORVEL_SOURCE_DIR "/scripts/");
    if (!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        for (const char* script : {"schema.sql", "demo-data.sql"}) {
            QProcess tool;
            tool.setStandardInputFile(scripts + QLatin1String(script));
            tool.start(QStringLiteral("sqlite3"), {path});
            if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
                throw std::runtime_error("sqlite3 failed on " + std::string(script));
        }
        return;
    }
    QFile schema(scripts + "schema.sql"), data(scripts + "demo-data.sql");
    schema.open(QIODevice::ReadOnly);
    data.open(QIODevice::ReadOnly);
    fixture::CreateContactDb(path, {}, QString::fromUtf8(data.readAll()));
}

bool WaitForRows(const QString& db, const std::vector<fixture::Row>& expected, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        if (fixture::Select(db) == expected)
            return true;
        QThread::msleep(100);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aUserSession();

private:
    // A point of a window's client area on the screen; the client area is the bottom of the
    // window (a menu bar, if any, above it).
    QPoint At(qulonglong window, QSize client, int x, int y) const
    {
        const QRect g = x_->Geometry(window);
        return {g.x() + x, g.y() + g.height() - client.height() + y};
    }
    void ClickMain(int x, int y) const
    {
        x_->Focus(main_);
        const QPoint p = At(main_, MainClient, x, y);
        x_->Click(p.x(), p.y());
    }
    // A click on an empty spot of the main window: with no window manager, a window gets
    // the keyboard back only by a click once a box or dialog over it has gone.
    void FocusMain() const { ClickMain(140, 176); }
    void Shot(const QString& name)
    {
        QThread::msleep(300); // let the window paint
        const QString path = QStringLiteral(E2E_ARTIFACTS "/e2e-%1.png").arg(name);
        QVERIFY2(x_->Screenshot(path), qPrintable(path));
    }
    void CloseWindow(qulonglong window) const
    {
        QProcess p;
        p.setProcessEnvironment(x_->Environment());
        p.start(QStringLiteral(X_CLOSE_BINARY), {QString::number(window)});
        p.waitForFinished(5000);
    }
    // The file as it was: a command that only shows must not write.
    bool Unchanged() const
    {
        QThread::msleep(300);
        return fixture::FileHash(db_) == hash_ && fixture::Select(db_) == rows_;
    }
    // The file holds what the user did, row by row, and is sound.
    bool Changed()
    {
        if (!WaitForRows(db_, rows_, 30000) || faults::Integrity(db_) != QLatin1String("ok"))
            return false;
        hash_ = fixture::FileHash(db_);
        return true;
    }

    std::unique_ptr<e2e::XSession> x_;
    std::unique_ptr<fixture::TempWorkDir> dir_;
    QString db_;
    QByteArray hash_;
    std::vector<fixture::Row> rows_;
    qulonglong main_ = 0;
};

void EndToEndTest::initTestCase()
{
    if (!e2e::ToolsPresent())
        QSKIP("Xvfb or xdotool missing");
    x_ = std::make_unique<e2e::XSession>();
    QVERIFY2(x_->Ok(), "Xvfb did not start");
    dir_ = std::make_unique<fixture::TempWorkDir>();
    db_ = dir_->DbPath();
    BuildDemoDb(db_);
    rows_ = fixture::Select(db_);
    QCOMPARE(int(rows_.size()), 26);
    hash_ = fixture::FileHash(db_);
}

void EndToEndTest::aUserSession()
{
    QProcess korvel;
    korvel.setProcessEnvironment(x_->Environment());
    korvel.setWorkingDirectory(dir_->Path());
    korvel.setProcessChannelMode(QProcess::ForwardedChannels);
    korvel.start(QStringLiteral(KORVEL_BINARY), {});
    QVERIFY(korvel.waitForStarted());

    // Start: the splash for about a second, then the main window alone.
    QVERIFY2(x_->WaitForWindow(SplashTitle), "no splash");
    Shot("01-splash");
    main_ = x_->WaitForWindow(QStringLiteral("^") + MainTitle + QStringLiteral("$"));
    QVERIFY2(main_, "no main window");
    QElapsedTimer clock;
    clock.start();
    while (x_->HasWindow(SplashTitle) && clock.elapsed() < 30000)
        QThread::msleep(50);
    QVERIFY2(!x_->HasWindow(SplashTitle), "the splash stays");
    QCOMPARE(x_->Geometry(main_).width(), MainClient.width());
    Shot("02-main-window");
    QVERIFY2(Unchanged(), "the file changed");

    // Search: "Nov" in the surnames.
    ClickMain(140, 98);           // Edit1
    x_->Type(QStringLiteral("Nov"));
    ClickMain(104, 40);           // RadioButton2 "Příjmení"
    ClickMain(141, 132);          // Button1 "Zobraz"
    Shot("03-search-nov-in-surnames");
    QVERIFY2(Unchanged(), "the file changed");

    // Show all, then sort by surname.
    ClickMain(140, 276);          // Button6
    ClickMain(133, 372);          // Button3 "Příjmení"
    Shot("04-sorted-by-surname");
    QVERIFY2(Unchanged(), "the file changed");

    // Filters: T-Mobile numbers, then the family among them.
    FocusMain();
    x_->Key(QStringLiteral("alt+d o t"));
    Shot("05-filter-t-mobile");
    x_->Key(QStringLiteral("alt+d s r"));
    Shot("06-filter-t-mobile-family");
    QVERIFY2(Unchanged(), "the file changed");

    // Add a contact through the entry dialog.
    x_->Key(QStringLiteral("alt+d v"));
    const qulonglong entry = x_->WaitForWindow(QStringLiteral("^") + EntryTitle + QStringLiteral("$"));
    QVERIFY2(entry, "no entry dialog");
    QThread::msleep(500); // shown and painted
    const auto clickEntry = [&](int x, int y) {
        x_->Focus(entry);
        const QPoint p = At(entry, EntryClient, x, y);
        x_->Click(p.x(), p.y());
    };
    clickEntry(68, 42);           // Edit1 "Jméno"
    x_->Type(QStringLiteral("Jiří"));
    clickEntry(204, 42);          // Edit2 "Příjmení"
    x_->Type(QStringLiteral("Nováček"));
    clickEntry(340, 42);          // Edit3 mobile number
    x_->Type(QStringLiteral("777123456"));
    clickEntry(536, 40);          // Oskar
    clickEntry(408, 96);          // Přátelé
    Shot("07-entry-dialog-filled");
    clickEntry(576, 212);         // Button1 "Vlož záznamy do databáze"
    rows_.push_back(fixture::Contact(QStringLiteral("Nováček"), QStringLiteral("Jiří"), QStringLiteral("777123456"),
                                     QStringLiteral("Oskar"), {}, {}, QStringLiteral("Přátelé")));
    QVERIFY2(Changed(), "the file does not hold what the user did");
    Shot("08-entry-dialog-after-add");
    CloseWindow(entry);
    QVERIFY2(x_->WindowGone(entry), "the entry dialog stays");
    Shot("09-after-add");

    // Edit a cell: the first contact's surname.
    const int firstRowY = 23 + 32;  // the grid's top, the title row, half a row
    ClickMain(340, firstRowY);      // a cell of the first row
    x_->Key(QStringLiteral("ctrl+Home"));
    ClickMain(79, 236);             // Button7 "Editovat záznam"
    ClickMain(340, firstRowY);
    x_->Type(QStringLiteral("Nováčková"));
    x_->Key(QStringLiteral("Return"));
    Shot("10-cell-edited");
    x_->Key(QStringLiteral("Down"));  // leaving the row writes it
    rows_[0][0] = QStringLiteral("Nováčková");
    QVERIFY2(Changed(), "the file does not hold what the user did");
    Shot("11-cell-written");

    // Delete the row now current (the second contact), answering Yes.
    ClickMain(200, 236);            // Button5 "Smazat záznam"
    const qulonglong question = x_->WaitForWindow(QStringLiteral("^Confirm$"));
    QVERIFY2(question, "no question");
    x_->Focus(question);
    Shot("12-delete-question");
    x_->Key(QStringLiteral("Return"));
    rows_.erase(rows_.begin() + 1);
    QVERIFY2(Changed(), "the file does not hold what the user did");
    Shot("13-row-deleted");

    // Preview of the whole table, then closed.
    FocusMain();
    x_->Key(QStringLiteral("alt+d t c"));
    const qulonglong preview = x_->WaitForWindow(PreviewTitle);
    QVERIFY2(preview, "no preview");
    QThread::msleep(700);
    Shot("14-preview-whole-table");
    QVERIFY2(Unchanged(), "the file changed");
    CloseWindow(preview);
    QVERIFY2(x_->WindowGone(preview), "the preview stays");
    Shot("15-after-preview");

    // Close: "Soubor", "Zavřít".
    FocusMain();
    x_->Key(QStringLiteral("alt+s z"));
    QVERIFY2(korvel.waitForFinished(10000), "the program does not end");
    QCOMPARE(korvel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvel.exitCode(), 0);
    QVERIFY2(Unchanged(), "the file changed");
    QCOMPARE(faults::Integrity(db_), QStringLiteral("ok"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    EndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e.moc"
