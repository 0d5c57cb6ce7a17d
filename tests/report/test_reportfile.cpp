// Saving a prepared report and loading it again; damaged and foreign files are refused
// and change nothing.

#include "platform/forms/Application.h"
#include "platform/report/ReportFile.h"
#include "tests/report/PreviewSupport.h"
#include "tests/report/ReportSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace reporttest;

// Makes the function type usable as a QtTest data column: addColumn and QFETCH carry values by
// meta type. The macro has to stand at global scope and ahead of the first addColumn of that type.
// Damage below is an alias of the same type, so it is covered too.
Q_DECLARE_METATYPE(std::function<QByteArray(QByteArray)>)

namespace {

using Damage = std::function<QByteArray(QByteArray)>;

// Builds a finished job without a window or a database. The template is a local that is gone on
// return, so the job has to keep its own title, rows and pages. PaperSize is left as the job was
// constructed.
std::shared_ptr<TReportJob> MakeJob(int rows)
{
    TQuickRep report;
    BuildTemplate(report);
    auto job = std::make_shared<TReportJob>();
    job->Title = report.ReportTitle;
    job->Rows = MakeRows(rows, QStringLiteral("Žluťoučký"));
    job->Pages = Paginate(report, job->Rows);
    // The rows were paginated in one go, so nothing is still to come; the load test expects this
    // flag back from the file.
    job->Complete = true;
    return job;
}

// The QFile destructor closes and flushes the file on return, so a read that follows sees the
// whole content. QVERIFY needs a void function, and on failure it returns from this helper.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that can't be opened and an empty file both give an empty array.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Picks the file in the next file dialog and accepts it, repeated until the dialog has
// closed (it fills its list in the background).
void AnswerFileDialog(const QString& path)
{
    // Must be set up before the trigger() that opens the dialog, because the test is held up there
    // until the dialog closes. The second lambda matches only file dialogs, so a message box is
    // left to its own handler.
    modal::WhenModal(
        [path](QWidget* w) {
            QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(w);
            auto* retry = new QTimer(qApp);
            // Shared, because the timer's lambda can't change a plain int captured by value. At 50
            // ms a tick, 100 tries give the dialog about five seconds before the timer gives up.
            auto tries = std::make_shared<int>(0);
            // The QPointer turns null when the dialog is destroyed, so a late tick ends the timer
            // instead of touching a dead window.
            QObject::connect(retry, &QTimer::timeout, retry, [dialog, path, retry, tries] {
                if (!dialog || !dialog->isVisible() || ++*tries > 100) {
                    retry->deleteLater();
                    return;
                }
                // Typed into the name box, as a person does; selectFile() leaves a focused box alone.
                dialog->setDirectory(QFileInfo(path).absolutePath());
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(path).fileName());
                else
                    dialog->selectFile(path);
                // QFileDialog keeps accept() protected, so it is called by name. If the dialog
                // refuses the name and stays open, the next tick types it again.
                QMetaObject::invokeMethod(dialog, "accept");
            });
            retry->start(50);
        },
        [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; });
}

} // namespace

// Tests the file functions directly and through the preview's commands. QtTest calls init() and
// cleanup() around each test and each data row, so no file or window carries over from one to the
// next.
class ReportFileTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saveThenLoadGivesTheSamePages();
    void savedFileOpensInANewPreview();
    void damagedFileIsRefused_data();
    void damagedFileIsRefused();
    void loadCommandRefusesADamagedFile();
    void saveAndLoadCommands();
    void unwritablePathFails();

private:
    std::unique_ptr<fixture::TempWorkDir> dir_;
};

void ReportFileTest::init()
{
    dir_ = std::make_unique<fixture::TempWorkDir>();
}

void ReportFileTest::cleanup()
{
    // A failed check leaves its test at once, before the close() at the end, so windows may still
    // be open here. They go before the folder does.
    for (TQRStandardPreview* p : Previews())
        delete p;
    dir_.reset();
}

void ReportFileTest::saveThenLoadGivesTheSamePages()
{
    const auto job = MakeJob(150);
    const QString path = dir_->Path() + QStringLiteral("/seznam.kvr");
    SaveReportFile(path, *job);
    const TReportJob loaded = LoadReportFile(path);
    QCOMPARE(loaded.Title, QStringLiteral("Tisk"));
    QCOMPARE(loaded.PaperSize, QSizeF(210, 297));
    QVERIFY(loaded.Complete);
    QCOMPARE(loaded.Pages.size(), job->Pages.size());
    for (size_t p = 0; p < job->Pages.size(); ++p)
        QVERIFY2(loaded.Pages[p] == job->Pages[p], qPrintable(QStringLiteral("page %1 differs").arg(p + 1)));
    QCOMPARE(Find(loaded.Pages[0], QStringLiteral("Surname"))->Text, QStringLiteral("Žluťoučký1"));
    QCOMPARE(Find(loaded.Pages.back(), QStringLiteral("Count"))->Text, QStringLiteral("150"));
    // Saving the loaded report again writes the same file.
    SaveReportFile(path + QStringLiteral(".2"), loaded);
    // A byte for byte match shows that loading loses nothing that saving writes, and that the file
    // holds nothing that differs from one save to the next.
    QCOMPARE(ReadFile(path + QStringLiteral(".2")), ReadFile(path));
}

void ReportFileTest::savedFileOpensInANewPreview()
{
    TQRStandardPreview source(MakeJob(70));
    const QString path = dir_->Path() + QStringLiteral("/dva.kvr");
    source.SaveToFile(path);
    TQRStandardPreview* opened = TQRStandardPreview::OpenFile(path);
    QVERIFY(opened != &source);
    QCOMPARE(opened->windowTitle(), QStringLiteral("Tisk"));
    QVERIFY(opened->isMaximized());
    QCOMPARE(opened->PageCount(), 2);
    QVERIFY(opened->Job().Pages == source.Job().Pages);
    QVERIFY(opened->PrintAction->isEnabled());
    opened->close();
}

// Each row is a function that turns the bytes of a good file into bad ones. As the last row builds
// it, a file is 10 bytes of head, an 8 byte length, the contents, and a 32 byte SHA-256 of the
// contents.
void ReportFileTest::damagedFileIsRefused_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("empty") << Damage([](QByteArray) { return QByteArray(); });
    QTest::newRow("foreign text") << Damage([](QByteArray) { return QByteArray("Příjmení;Jméno\nNovák;Jan\n"); });
    // The PDF mark is 9 bytes long and replaces the first 9, so the file keeps its length and only
    // its beginning is foreign.
    QTest::newRow("foreign pdf") << Damage([](QByteArray d) { return QByteArray("%PDF-1.4\n") + d.mid(9); });
    QTest::newRow("cut in half") << Damage([](QByteArray d) { return d.left(d.size() / 2); });
    QTest::newRow("last byte missing") << Damage([](QByteArray d) { return d.left(d.size() - 1); });
    QTest::newRow("byte added") << Damage([](QByteArray d) { return d + 'x'; });
    QTest::newRow("page text changed") << Damage([](QByteArray d) {
        const int at = d.size() / 2;
        // Flipping a bit always changes the byte, whatever it was, and the length stays right.
        d[at] = static_cast<char>(d[at] ^ 0x20);
        return d;
    });
    QTest::newRow("checksum changed") << Damage([](QByteArray d) {
        // The third byte from the end lies within the 32 byte checksum, so the contents themselves
        // are intact.
        d[d.size() - 3] = static_cast<char>(d[d.size() - 3] ^ 1);
        return d;
    });
    QTest::newRow("newer format") << Damage([](QByteArray d) {
        // The checksum is taken over the contents alone and still matches, so the version itself
        // has to be the reason to refuse.
        d[9] = 2; // the version's low byte
        return d;
    });
    // A sound envelope around contents that do not parse.
    QTest::newRow("nonsense with a valid checksum") << Damage([](QByteArray d) {
        // The first 10 bytes come from the good file and the length and checksum are right: 10 + 8
        // + 500 + 32 = 550 bytes. Only reading the contents can fail.
        QByteArray payload(500, '\xff');
        QByteArray out = d.left(10);
        QDataStream s(&out, QIODevice::Append);
        s << static_cast<qint64>(payload.size());
        out += payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
        return out;
    });
}

void ReportFileTest::damagedFileIsRefused()
{
    QFETCH(Damage, damage);
    const QString good = dir_->Path() + QStringLiteral("/dobry.kvr");
    SaveReportFile(good, *MakeJob(80));
    const QString bad = dir_->Path() + QStringLiteral("/vadny.kvr");
    WriteFile(bad, damage(ReadFile(good)));
    try {
        LoadReportFile(bad);
        // QFAIL returns from the test and throws nothing, so the handler below can't swallow it.
        // An exception of another type isn't caught here and fails the test as well.
        QFAIL("a damaged file was loaded");
    } catch (const EReportError& error) {
        QVERIFY2(error.Message().contains(bad), qPrintable(error.Message()));
    }
    QVERIFY(Previews().isEmpty());
}

void ReportFileTest::loadCommandRefusesADamagedFile()
{
    const QString good = dir_->Path() + QStringLiteral("/dobry.kvr");
    SaveReportFile(good, *MakeJob(10));
    QByteArray data = ReadFile(good);
    data.chop(5);
    const QString bad = dir_->Path() + QStringLiteral("/vadny.kvr");
    WriteFile(bad, data);
    const QByteArray badBefore = fixture::FileHash(bad);

    auto* window = new TQRStandardPreview(MakeJob(200));
    window->showMaximized();
    const std::vector<TReportPage> pagesBefore = window->Job().Pages;
    // Away from page 1, so that a view reset by the failed load would show.
    window->GoToPage(3);
    QString text;
    int icon = -1;
    // Both answers are prepared before trigger(), which runs the file dialog and then the error
    // box before it returns.
    AnswerFileDialog(bad);
    modal::AnswerMessageBox(QStringLiteral("OK"), &text, &icon);
    window->LoadAction->trigger();
    QVERIFY2(text.contains(QStringLiteral("vadny.kvr")) && text.contains(QStringLiteral("damaged")), qPrintable(text));
    QCOMPARE(icon, int(QMessageBox::Critical));
    // Nothing changed: no new window, the same pages in view, the file as it was.
    QCOMPARE(Previews().size(), 1);
    QVERIFY(window->Job().Pages == pagesBefore);
    QCOMPARE(window->CurrentPage(), 3);
    QCOMPARE(fixture::FileHash(bad), badBefore);
    window->close();
}

void ReportFileTest::saveAndLoadCommands()
{
    auto* window = new TQRStandardPreview(MakeJob(100));
    window->showMaximized();
    // Given without an extension; the check below expects the saved file to have gained .kvr.
    const QString path = dir_->Path() + QStringLiteral("/ulozeny");
    AnswerFileDialog(path);
    window->SaveAction->trigger();
    QVERIFY(QFile::exists(path + QStringLiteral(".kvr")));

    AnswerFileDialog(path + QStringLiteral(".kvr"));
    window->LoadAction->trigger();
    const auto windows = Previews();
    QCOMPARE(windows.size(), 2);
    // The order of the windows in the list is not relied on: whichever one isn't the first window
    // is the loaded one.
    TQRStandardPreview* loaded = windows.first() == window ? windows.last() : windows.first();
    QVERIFY(loaded->Job().Pages == window->Job().Pages);
    QCOMPARE(loaded->PageText(), QStringLiteral("Page 1 of 2"));
    loaded->close();
    window->close();
}

void ReportFileTest::unwritablePathFails()
{
    const auto job = MakeJob(3);
    QVERIFY_THROWS_EXCEPTION(EReportError, SaveReportFile(dir_->Path() + QStringLiteral("/chybi/slozka.kvr"), *job));
    QVERIFY_THROWS_EXCEPTION(EReportError, LoadReportFile(dir_->Path() + QStringLiteral("/neni.kvr")));
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ReportFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_reportfile.moc"
