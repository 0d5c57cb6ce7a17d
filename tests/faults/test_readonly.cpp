// A write-protected data.db or folder: the contacts show, and add, edit and delete each show
// their own error box while the file stays as it was.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QFile>
#include <QMessageBox>
#include <QTest>

namespace {

const QString EditFailed = QStringLiteral("Záznam se nepodařilo editovat!");
const QString DeleteFailed = QStringLiteral("Záznam se nepodařilo odstranit!");
const QString InsertFailed = QStringLiteral("Došlo k chybě při vkládání záznamu!");
const QString Confirm = QStringLiteral("Opravdu chcete smazat tento záznam?");

constexpr QFileDevice::Permissions ReadOnlyFile = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions ReadOnlyFolder = ReadOnlyFile | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions WritableFolder = ReadOnlyFolder | QFileDevice::WriteOwner;

} // namespace

class ReadOnlyTest : public QObject {
    Q_OBJECT
private slots:
    void commandsFailAndTheFileStays_data();
    void commandsFailAndTheFileStays();
};

void ReadOnlyTest::commandsFailAndTheFileStays_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file 0444") << false;
    QTest::newRow("folder 0555") << true;
}

void ReadOnlyTest::commandsFailAndTheFileStays()
{
    QFETCH(bool, folder);
    fixture::TempWorkDir dir;
    const auto contacts = fixture::SampleContacts();
    fixture::CreateContactDb(dir.DbPath(), contacts);
    QVERIFY(folder ? QFile::setPermissions(dir.Path(), ReadOnlyFolder) : QFile::setPermissions(dir.DbPath(), ReadOnlyFile));
    const auto before = faults::FolderState(dir.Path());

    Application->CreateForm(Form1);
    StartupDone = true;
    TQuery& q = *Form1->Query1;

    // The contacts show.
    QVERIFY(q.Active());
    QVERIFY(q.IsReadOnlyFile());
    QCOMPARE(q.RecordCount(), int(contacts.size()));
    for (int row = 0; row < q.RecordCount(); ++row)
        for (int column = 0; column < 11; ++column)
            QCOMPARE(q.Value(row, column), contacts[row][column]);

    // Edit.
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    Form1->Button7->click();
    QCOMPARE(seen, EditFailed);
    QCOMPARE(q.State(), TDataSetState::dsBrowse);

    // Delete, confirmed.
    QString asked;
    seen.clear();
    modal::AnswerMessageBox("&Yes", &asked);
    modal::WhenModal([&](QWidget* w) {
        seen = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    }, [](QWidget* w) { auto* b = qobject_cast<QMessageBox*>(w); return b && b->icon() == QMessageBox::Critical; });
    q.MoveTo(2);
    Form1->Button5->click();
    QCOMPARE(asked, Confirm);
    QCOMPARE(seen, DeleteFailed);
    QCOMPARE(q.RecordCount(), int(contacts.size()));

    // Add through the entry dialog.
    Application->CreateForm(Form3);
    Form3->show();
    Form3->Edit1->setText(QStringLiteral("Jiří"));
    Form3->Edit2->setText(QStringLiteral("Nový"));
    seen.clear();
    modal::AnswerMessageBox("OK", &seen);
    Form3->Button1->click();
    QCOMPARE(seen, InsertFailed);
    Form3->hide();

    // The grid's own keys cannot reach the file either: no question, no new row.
    int boxes = 0;
    modal::WhenModal([&](QWidget* w) { ++boxes; w->close(); },
                     [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, 300);
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Insert);
    QTest::qWait(400);
    QCOMPARE(boxes, 0);
    QCOMPARE(q.State(), TDataSetState::dsBrowse);

    QCOMPARE(faults::FolderState(dir.Path()), before);
    QCOMPARE(fixture::Select(dir.DbPath()), contacts);
    QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));

    delete Form1;
    if (folder)
        QFile::setPermissions(dir.Path(), WritableFolder);
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    ReadOnlyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_readonly.moc"
