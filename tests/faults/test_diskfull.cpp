// No room to write: a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) or a full tmpfs.
// A post that cannot be written is told, the old data stay as they were, and once there is
// room again the same command works.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

const QString DeleteFailed = QStringLiteral("Záznam se nepodařilo odstranit!");
const QString InsertFailed = QStringLiteral("Došlo k chybě při vkládání záznamu!");

// Lowers this process's file-size limit while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    void Lift()
    {
        if (ok_)
            setrlimit(RLIMIT_FSIZE, &saved_);
        ok_ = false;
    }
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// A tiny tmpfs mounted on a folder, filled up to the last byte by a filler file.
class FullDisk {
public:
    explicit FullDisk(const QString& where) : path_(where)
    {
        QDir().mkpath(where);
        mounted_ = mount("tmpfs", where.toUtf8().constData(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk()
    {
        if (mounted_)
            umount2(path_.toUtf8().constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    QString Path() const { return path_; }
    // Writes the filler until the disk refuses more.
    void Fill()
    {
        QFile filler(path_ + QStringLiteral("/filler"));
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(512, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void MakeRoom() { QFile::remove(path_ + QStringLiteral("/filler")); }

private:
    QString path_;
    bool mounted_ = false;
};

struct Told {
    QString text;
    void Expect()
    {
        text.clear();
        modal::AnswerMessageBox("OK", &text);
    }
};

// Edit, add and delete on the main window; each is told and nothing of the file changes.
void CommandsFail(const QString& dbPath, const std::function<void()>& noRoom, const std::function<void()>& room)
{
    const auto rows = fixture::Select(dbPath);
    const QByteArray hash = fixture::FileHash(dbPath);
    Application->CreateForm(Form1);
    StartupDone = true;
    TQuery& q = *Form1->Query1;
    auto* model = Form1->DBGrid1->model();

    noRoom();
    Told told;

    // A changed cell, then a click on another row.
    q.MoveTo(1);
    Form1->Button7->click();
    QVERIFY(model->setData(model->index(1, 10), QStringLiteral("nová poznámka"), Qt::EditRole));
    told.Expect();
    Form1->DBGrid1->setCurrentIndex(model->index(3, 0));
    QVERIFY2(told.text.startsWith(QLatin1String("The record could not be saved: ")), qPrintable(told.text));
    QVERIFY2(told.text.contains(QLatin1String("full")) || told.text.contains(QLatin1String("I/O")), qPrintable(told.text));
    qInfo("the post told: %s", qPrintable(told.text));
    QCOMPARE(q.State(), TDataSetState::dsEdit);
    QCOMPARE(q.RecNo(), 1);

    // Delete, confirmed.
    q.Cancel();
    q.MoveTo(2);
    modal::AnswerMessageBox("&Yes");
    modal::WhenModal([&](QWidget* w) {
        told.text = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    }, [](QWidget* w) { auto* b = qobject_cast<QMessageBox*>(w); return b && b->icon() == QMessageBox::Critical; });
    Form1->Button5->click();
    QCOMPARE(told.text, DeleteFailed);

    // Add through the entry dialog.
    Application->CreateForm(Form3);
    Form3->show();
    Form3->Edit2->setText(QStringLiteral("Plný"));
    told.Expect();
    Form3->Button1->click();
    QCOMPARE(told.text, InsertFailed);

    room();
    QCOMPARE(fixture::FileHash(dbPath), hash);
    QCOMPARE(fixture::Select(dbPath), rows);
    QCOMPARE(faults::Integrity(dbPath), QStringLiteral("ok"));

    // With room again the add goes through.
    Form3->Edit2->setText(QStringLiteral("Plný"));
    Form3->Button1->click();
    const auto after = fixture::Select(dbPath);
    QCOMPARE(after.size(), rows.size() + 1);
    QCOMPARE(after.back()[0], QStringLiteral("Plný"));
    Form3->hide();
    delete Form1;
}

} // namespace

class DiskFullTest : public QObject {
    Q_OBJECT
private slots:
    void writerStopsAtTheLimit();
    void windowUnderAFileSizeLimit();
    void windowOnAFullDisk();
};

// The engine in its own process appends large rows until the limit stops it.
void DiskFullTest::writerStopsAtTheLimit()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    const qint64 size = QFile(dir.DbPath()).size();
    const auto r = faults::RunWriter({QStringLiteral("fsize"), QString::number(size + 40000), QStringLiteral("1000"),
                                      QStringLiteral("3000")});
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.lines.size() > 1);
    const QString error = r.lines.last();
    QVERIFY2(error.startsWith(QLatin1String("E The new record could not be saved: ")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("full")) || error.contains(QLatin1String("I/O")), qPrintable(error));

    qInfo("%d rows written, then: %s", int(r.lines.size()) - 1, qPrintable(error));
    const auto rows = fixture::Select(dir.DbPath());
    QCOMPARE(faults::Integrity(dir.DbPath()), QStringLiteral("ok"));
    QCOMPARE(std::vector<fixture::Row>(rows.begin(), rows.begin() + 6), fixture::SampleContacts());
    const int acknowledged = int(r.lines.size()) - 1;
    QCOMPARE(int(rows.size()), 6 + acknowledged); // every acknowledged row, and not the refused one
    for (int i = 0; i < acknowledged; ++i) {
        QCOMPARE(rows[6 + i][0], QStringLiteral("full%1").arg(i));
        QCOMPARE(rows[6 + i][10], QString(3000, QChar(u'x')));
    }
    QVERIFY(!QFile::exists(dir.DbPath() + QStringLiteral("-journal")));
    QVERIFY(QFile(dir.DbPath()).size() <= size + 40000);
}

void DiskFullTest::windowUnderAFileSizeLimit()
{
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), fixture::SampleContacts());
    std::unique_ptr<FileSizeLimit> limit;
    CommandsFail(
        dir.DbPath(),
        [&] {
            // Not even the rollback journal fits.
            limit = std::make_unique<FileSizeLimit>(2048);
            QVERIFY(limit->Ok());
        },
        [&] { limit->Lift(); });
}

void DiskFullTest::windowOnAFullDisk()
{
    fixture::TempWorkDir dir;
    FullDisk disk(dir.Path() + QStringLiteral("/disk"));
    if (!disk.Mounted())
        QSKIP("mounting a tmpfs is not permitted here");
    const QString db = disk.Path() + QStringLiteral("/data.db");
    fixture::CreateContactDb(db, fixture::SampleContacts());
    QDir::setCurrent(disk.Path());
    CommandsFail(db, [&] { disk.Fill(); }, [&] { disk.MakeRoom(); });
    QDir::setCurrent(dir.Path());
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    DiskFullTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_diskfull.moc"
