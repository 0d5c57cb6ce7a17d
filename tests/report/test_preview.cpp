// The preview window and the preview operation: not modal, maximised, page turning, zoom,
// generating a long list between messages, painting only what is in view, printing,
// failures, several windows, and the end of the program.

#include "platform/forms/Application.h"
#include "platform/report/Painter.h"
#include "platform/report/ReportRun.h"
#include "tests/report/PreviewSupport.h"
#include "tests/report/ReportSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/Modal.h"

#include <QAbstractPrintDialog>
#include <QComboBox>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace reporttest;

namespace {

// The window's commands, in toolbar order.
QList<QAction*> Commands(const TQRStandardPreview* w)
{
    // The order matters to opensNotModalAndMaximised, which compares the texts of this list with
    // the expected ones position by position.
    return {w->WholePageAction, w->PageWidthAction, w->Zoom100Action, w->ZoomInAction, w->ZoomOutAction,
            w->FirstPageAction, w->PriorPageAction, w->NextPageAction, w->LastPageAction, w->PrinterSetupAction,
            w->PrintAction, w->SaveAction, w->LoadAction, w->CloseAction};
}

// Rows that come as the test lets them, like a data set listing the rest of its rows behind
// the first ones: the first at once, the rest and their count when released.
class HeldRows : public TRowSource {
public:
    // The job is held by reference and its row list doubles as the read position, so the job must
    // outlive this source and nothing else may add rows to it. The field names are filled in at
    // once, because a paginator made on these rows looks for its fields when it is constructed.
    HeldRows(TReportJob& job, int total, int first) : job_(job), all_(MakeRows(total)), available_(first)
    {
        job_.Rows.FieldNames = all_.FieldNames;
    }

    // Appends at most maxRows rows and no more than are available: with 123 available and maxRows
    // 100, the first call adds 100, the second 23 and later ones none. It returns true only once
    // the count is known as well, so rows held back are not taken for the end of the list.
    bool Read(int maxRows) override
    {
        const int to = std::min(available_, Done() + maxRows);
        for (int row = Done(); row < to; ++row)
            job_.Rows.Rows.push_back(all_.Rows[size_t(row)]);
        return counted_ && Done() == available_;
    }
    // -1 stands for a count that is not known yet.
    int RowCount() const override { return counted_ ? available_ : -1; }
    // True when nothing can be read at the moment though the end is not known; Release turns it
    // false by setting counted_.
    bool Waiting() const override { return !counted_ && Done() >= available_; }

    void Release()
    {
        available_ = int(all_.Rows.size());
        counted_ = true;
    }

private:
    int Done() const { return int(job_.Rows.Rows.size()); }
    TReportJob& job_;
    TReportRows all_;
    int available_;
    bool counted_ = false;
};

// The labels are joined with a blank even when they are empty, so an expected empty text holds
// only if the status bar has at most one label and that one is blank.
QString StatusText(const TQRStandardPreview* w)
{
    QStringList texts;
    for (const QLabel* l : w->statusBar()->findChildren<QLabel*>())
        texts << l->text();
    return texts.join(u' ');
}

bool AnyItemNamed(const std::vector<TReportPage>& pages, const QString& name)
{
    // Find gives a null pointer when the page has no such item, and any_of takes that as false.
    return std::any_of(pages.begin(), pages.end(), [&](const TReportPage& page) { return Find(page, name); });
}

} // namespace

// QtTest calls init and cleanup around each test and around each data row, so a test may change
// report_ without affecting the next one. PreviewRows normally waits until its window is closed. A
// test therefore registers with WhenPreview what is to happen in the window, then calls
// PreviewRows, and checks the recorded values once it has returned.
class PreviewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensNotModalAndMaximised();
    void toolbarFitsA1024PixelWindow();
    void turnsPages();
    void zooms();
    void longListShowsFirstPageEarlyAndPaintsOnlyWhatIsInView();
    void closingWhileGeneratingStops();
    void countingWhileRowsAreListed();
    void generationFailureAfterOpening();
    void missingFieldOpensNoWindow();
    void severalWindowsOwnTheirJobs();
    void printerHasTheReportSettings();
    void printsThroughTheDialogToPdf();
    void printerSetupShowsPageSetup();
    void printsEveryRowOnTheReportPaper_data();
    void printsEveryRowOnTheReportPaper();
    void endOfProgramEndsTheWait(); // last: it ends the application's loops for good

private:
    std::unique_ptr<fixture::TempWorkDir> dir_;
    std::unique_ptr<TQuickRep> report_;
};

void PreviewTest::init()
{
    dir_ = std::make_unique<fixture::TempWorkDir>();
    report_ = std::make_unique<TQuickRep>();
    BuildTemplate(*report_);
}

void PreviewTest::cleanup()
{
    // Windows a test left open go before the report and the directory, so the next test starts
    // with an empty Previews().
    for (TQRStandardPreview* p : Previews())
        delete p;
    report_.reset();
    dir_.reset();
}

void PreviewTest::opensNotModalAndMaximised()
{
    QWidget other;
    auto* button = new QPushButton(QStringLiteral("Jiné okno"), &other);
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    QString caption;
    // The flags, and modalWidget below, start with the opposite of what is expected, so the test
    // also fails if the callback never runs.
    bool maximised = false, modal = true, toolbar = false;
    QWidget* modalWidget = &other;
    WhenPreview([&](TQRStandardPreview* w) {
        caption = w->windowTitle();
        maximised = w->isMaximized();
        modal = w->isModal() || w->windowModality() != Qt::NonModal;
        modalWidget = QApplication::activeModalWidget();
        // Every command of the window is on its toolbar, in English.
        QStringList texts;
        for (QAction* a : Commands(w))
            texts << a->text();
        toolbar = texts == QStringList{"Whole page", "Page width", "100 %", "Zoom in", "Zoom out", "First page",
                                       "Previous page", "Next page", "Last page", "Printer setup", "Print", "Save",
                                       "Load", "Close"};
        // Another window still takes input while the preview is open.
        QTest::mouseClick(button, Qt::LeftButton);
        // Closing the window is what lets PreviewRows return. A failing QVERIFY or QCOMPARE in the
        // callback would return from the callback before this line, so values are only recorded
        // here and compared after PreviewRows.
        w->CloseAction->trigger();
    });
    report_->PreviewRows(MakeRows(10));
    QCOMPARE(caption, QStringLiteral("Tisk"));
    QVERIFY(maximised);
    QVERIFY(!modal);
    QCOMPARE(modalWidget, nullptr);
    QVERIFY(toolbar);
    QCOMPARE(clicks, 1);
    QVERIFY(Previews().isEmpty());
}

// Every command stays on the toolbar itself in a window 1024 pixels wide, none in its
// overflow menu.
void PreviewTest::toolbarFitsA1024PixelWindow()
{
    QStringList hidden;
    QString overflow;
    bool resized = false;
    WhenPreview([&](TQRStandardPreview* w) {
        // The window opens maximised, so it is set back to normal before it is resized. The window
        // system may apply the new size later, hence the wait of up to five seconds.
        w->showNormal();
        w->resize(1024, 768);
        resized = QTest::qWaitFor([w] { return w->width() == 1024; }, 5000);
        for (QToolBar* bar : w->findChildren<QToolBar*>()) {
            // Carries out a pending layout now; otherwise the buttons could still have the places
            // they had at the old width.
            bar->layout()->activate();
            // The extension is the toolbar's own chevron button, shown only when something overflows.
            for (QToolButton* b : bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
                if (b->isVisible())
                    overflow += bar->objectName() + QLatin1Char(' ');
        }
        for (QAction* a : Commands(w)) {
            QWidget* button = nullptr;
            QToolBar* owner = nullptr;
            for (QToolBar* bar : w->findChildren<QToolBar*>())
                if (QWidget* b = bar->widgetForAction(a)) {
                    button = b;
                    owner = bar;
                }
            // A button's geometry is in its toolbar's coordinates and the toolbar's in those of
            // the window, so each is compared with the rectangle of its own parent. Visibility
            // alone would let a button pass that sticks out over the edge.
            const bool shown = button && button->isVisible() && owner->isVisible()
                && owner->rect().contains(button->geometry()) && w->rect().contains(owner->geometry());
            if (!shown)
                hidden << a->text();
        }
        w->close();
    });
    // Page one and 160 full pages hold 60 + 160 * 62 = 9980 rows; the last 20 and the summary go
    // on page 162.
    report_->PreviewRows(MakeRows(10000)); // "Page 1 of 162": a page label of some width
    QVERIFY(resized);
    QVERIFY2(overflow.isEmpty() && hidden.isEmpty(),
             qPrintable(QStringLiteral("overflow in: %1; not shown: %2").arg(overflow, hidden.join(QStringLiteral(", ")))));
}

void PreviewTest::turnsPages()
{
    QStringList seen;
    bool enabledRight = true;
    WhenPreview([&](TQRStandardPreview* w) {
        // CurrentPage counts from 1 and PageRect from 0. A QCOMPARE that fails in here leaves only
        // this lambda, but QtTest still marks the test as failed.
        auto state = [&] {
            seen << w->PageText();
            // The page in view starts at the top of the view.
            QCOMPARE(w->View()->PageRect(w->CurrentPage() - 1).top(), 16);
        };
        state();
        // The flag gathers the checks of all stages: once one of them is wrong, &= keeps it false
        // to the end.
        enabledRight &= !w->FirstPageAction->isEnabled() && !w->PriorPageAction->isEnabled() && w->NextPageAction->isEnabled();
        w->NextPageAction->trigger();
        state();
        // The jump goes from page 2 to page 4, so the step back to 3 shows that the previous page
        // is reckoned from the page in view and not from the one shown before it.
        w->LastPageAction->trigger();
        state();
        enabledRight &= !w->NextPageAction->isEnabled() && !w->LastPageAction->isEnabled() && w->PriorPageAction->isEnabled();
        w->PriorPageAction->trigger();
        state();
        w->FirstPageAction->trigger();
        state();
        // The page label of the toolbar says the same.
        bool labelShown = false;
        for (QLabel* l : w->findChildren<QLabel*>())
            labelShown |= l->text() == QStringLiteral("Page 1 of 4");
        enabledRight &= labelShown;
        w->close();
    });
    // 60 + 62 + 62 rows, then 16 with the summary: four pages.
    report_->PreviewRows(MakeRows(200));
    QCOMPARE(seen, (QStringList{"Page 1 of 4", "Page 2 of 4", "Page 4 of 4", "Page 3 of 4", "Page 1 of 4"}));
    QVERIFY(enabledRight);
}

void PreviewTest::zooms()
{
    WhenPreview([&](TQRStandardPreview* w) {
        TQRPreviewView* view = w->View();
        // At 96 dots per inch this is 3.78 dots per mm, so a page 210 mm wide takes 793.7 dots at
        // 100 %. The check allows one dot for rounding to whole pixels.
        const double dotsPerMm = view->logicalDpiX() / 25.4;
        w->Zoom100Action->trigger();
        QCOMPARE(view->Zoom(), 1.0);
        QVERIFY(qAbs(view->PageRect(0).width() - 210 * dotsPerMm) <= 1);
        // One step in and two steps out end one step below 100 %: 1.25, 1.0, then 0.8.
        w->ZoomInAction->trigger();
        QCOMPARE(view->Zoom(), 1.25);
        w->ZoomOutAction->trigger();
        w->ZoomOutAction->trigger();
        QCOMPARE(view->Zoom(), 0.8);
        w->WholePageAction->trigger();
        const QRect whole = view->PageRect(0);
        // The view keeps 16 pixels clear on each side of a page, 32 in all. The first two checks
        // say that the page fits; the third, with two pixels of slack, says that its height or its
        // width uses up the room, so a page drawn merely small would fail.
        QVERIFY(whole.height() <= view->viewport()->height() - 32 + 1);
        QVERIFY(whole.width() <= view->viewport()->width());
        QVERIFY(whole.height() >= view->viewport()->height() - 34 || whole.width() >= view->viewport()->width() - 34);
        w->PageWidthAction->trigger();
        QVERIFY(qAbs(view->PageRect(0).width() - (view->viewport()->width() - 32)) <= 1);
        // Zooming keeps the page in view.
        w->LastPageAction->trigger();
        w->Zoom100Action->trigger();
        // 100 rows make two pages, 60 rows and then 40 with the summary, so the last page is
        // number 2, at index 1.
        QCOMPARE(w->CurrentPage(), 2);
        QCOMPARE(view->PageRect(1).top(), 16);
        w->close();
    });
    report_->PreviewRows(MakeRows(100));
}

void PreviewTest::longListShowsFirstPageEarlyAndPaintsOnlyWhatIsInView()
{
    const int rows = 100000;
    // 60 on page 1, then 62 a page: 1611 more full pages, 58 rows on page 1613, and the
    // summary does not fit below them.
    const int expectedPages = 1614;
    bool sawPartial = false, progressShown = false;
    int paintedAtEnd = -1, paintedAfterScroll = -1, pages = 0;
    QString lastCount;
    // The timer can tick only if generating lets the event loop run in between. A tick that finds
    // pages in a job not yet complete proves that the first pages are there before the last; the
    // callback below comes too late to see that.
    auto* watcher = new QTimer(this);
    connect(watcher, &QTimer::timeout, this, [&] {
        for (TQRStandardPreview* w : Previews())
            if (!w->Job().Complete && w->PageCount() > 0) {
                sawPartial = true;
                progressShown |= w->findChild<QProgressBar*>()->isVisible();
            }
    });
    watcher->start(1);
    WhenPreview([&](TQRStandardPreview* w) {
        watcher->stop();
        // repaint paints at once, where update would wait for the event loop, so the count read
        // next already includes this painting.
        w->View()->viewport()->repaint();
        paintedAtEnd = w->PaintedPageCount();
        w->LastPageAction->trigger();
        w->View()->viewport()->repaint();
        // Scrolling up by 300 pixels changes what is in view, and the repaint after it has to
        // paint again. The count must grow by this but stay below 200, far from the 1614 pages of
        // the whole report.
        w->View()->verticalScrollBar()->setValue(w->View()->verticalScrollBar()->value() - 300);
        w->View()->viewport()->repaint();
        paintedAfterScroll = w->PaintedPageCount();
        pages = w->PageCount();
        // The pointer leads into the job's pages, so the text is copied out before the window is
        // closed.
        const TPageItem* count = Find(w->Job().Pages.back(), QStringLiteral("Count"));
        lastCount = count ? count->Text : QString();
        w->close();
    });
    QElapsedTimer clock;
    clock.start();
    report_->PreviewRows(MakeRows(rows));
    qInfo("100000 rows previewed in %lld ms", clock.elapsed());
    QVERIFY(sawPartial);
    QVERIFY(progressShown);
    // The 58 rows on page 1613 are more than the 55 that fit on a later page together with the
    // summary, which therefore takes a page of its own.
    QCOMPARE(pages, expectedPages);
    QCOMPARE(lastCount, QString::number(rows));
    // However many repaints happened meanwhile, only pages in view were painted.
    QVERIFY2(paintedAtEnd > 0 && paintedAfterScroll < 200, qPrintable(QString::number(paintedAfterScroll)));
    QVERIFY(paintedAfterScroll > paintedAtEnd);
}

void PreviewTest::closingWhileGeneratingStops()
{
    bool incomplete = false;
    WhenPreview([&](TQRStandardPreview* w) {
        // Must be read before close(). The condition given as second argument runs the callback as
        // soon as there is a page, when most of the 300000 rows are still to be laid out.
        incomplete = !w->Job().Complete;
        w->close();
    }, [](TQRStandardPreview* w) { return w->PageCount() > 0; });
    report_->PreviewRows(MakeRows(300000));
    QVERIFY(incomplete);
    QVERIFY(Previews().isEmpty());
}

// While the rows are still being counted the window shows the pages it has, and says that
// the count of pages is not known yet; the last page and the summary's count come with it.
void PreviewTest::countingWhileRowsAreListed()
{
    const int rows = 300;
    auto job = NewReportJob(*report_);
    // For two pages RowsFinishingPages gives 123: 60 + 62 rows fill them, and one more finishes
    // the second. The source has to be made before the paginator, because its constructor puts in
    // the field names that the paginator looks for.
    auto source = std::make_unique<HeldRows>(*job, rows, RowsFinishingPages(*report_, 2));
    // Taken before ownership moves into RunPreview. The callback uses it while RunPreview is still
    // at work, so the pointer must not be kept beyond that.
    HeldRows* held = source.get();
    auto paginator = std::make_unique<TPaginator>(*report_, job->Rows, false);
    // The expected pages are laid out from all rows at once. There are five: 60 + 3 * 62 = 246
    // rows fill four, and the other 54 fit on the fifth with the summary.
    const std::vector<TReportPage> whole = Paginate(*report_, MakeRows(rows));

    QStringList seen;
    bool lastWhileCounting = true, nextWhileCounting = false, busy = false, countWhileCounting = true;
    bool lastAfterwards = false;
    std::vector<TReportPage> pages;
    WhenPreview([&](TQRStandardPreview* w) {
        seen << QString::number(w->PageCount()) << w->PageText() << StatusText(w);
        lastWhileCounting = w->LastPageAction->isEnabled();
        nextWhileCounting = w->NextPageAction->isEnabled();
        const QProgressBar* progress = w->findChild<QProgressBar*>();
        // A maximum of 0, with the minimum also 0, puts a QProgressBar into its busy state, which
        // shows activity without a share done.
        busy = progress->isVisible() && progress->maximum() == 0;
        countWhileCounting = AnyItemNamed(w->Job().Pages, QStringLiteral("Count"));
        // Everything above is recorded before the rows are released; what follows runs later, once
        // the job is complete. w is captured by value there, since it is a parameter of this
        // callback, which will have returned by then. The variables captured by reference belong
        // to the test function, which is still waiting in RunPreview.
        held->Release();
        When([w] { return w->Job().Complete; }, [&, w] {
            seen << QString::number(w->PageCount()) << w->PageText() << StatusText(w);
            lastAfterwards = w->LastPageAction->isEnabled();
            pages = w->Job().Pages;
            w->close();
        });
    }, [](TQRStandardPreview* w) { return w->PageCount() >= 2; });
    RunPreview(job, std::move(paginator), std::move(source));

    QCOMPARE(seen, (QStringList{"2", "Page 1 of ?", "Generating the report: 123 records so far, still counting them",
                                QString::number(whole.size()), QStringLiteral("Page 1 of %1").arg(whole.size()), ""}));
    QVERIFY(!lastWhileCounting);
    QVERIFY(nextWhileCounting);
    QVERIFY(busy);
    QVERIFY(!countWhileCounting);
    QVERIFY(lastAfterwards);
    QVERIFY(pages == whole);
    QCOMPARE(Find(pages.back(), QStringLiteral("Count"))->Text, QString::number(rows));
}

void PreviewTest::generationFailureAfterOpening()
{
    TReportRows rows = MakeRows(5000);
    // Index 4000 is the 4001st row, and the message is expected to count from one. The 4000 good
    // rows before it fill many pages, so the window already has something to show when the error
    // comes.
    rows.Rows[4000] = QStringList{QStringLiteral("poškozený řádek")};
    bool thrown = false;
    try {
        report_->PreviewRows(std::move(rows));
    } catch (const EReportError& error) {
        thrown = error.Message().contains(QStringLiteral("4001"));
    }
    QVERIFY(thrown);
    // The window stays for the user to close, with what was generated, marked unfinished.
    const auto windows = Previews();
    QCOMPARE(windows.size(), 1);
    TQRStandardPreview* w = windows.first();
    QVERIFY(!w->Job().Complete);
    QVERIFY(w->PageCount() > 0);
    QVERIFY(!w->PrintAction->isEnabled());
    QVERIFY(!w->SaveAction->isEnabled());
    bool told = false;
    for (QLabel* l : w->findChildren<QLabel*>())
        told |= l->text().contains(QStringLiteral("could not be generated"));
    QVERIFY(told);
    QVERIFY(!w->findChild<QProgressBar*>()->isVisible());
    w->close();
}

void PreviewTest::missingFieldOpensNoWindow()
{
    TReportRows rows = MakeRows(5);
    rows.FieldNames[0] = QStringLiteral("jine_pole");
    // A wrong field name is refused before a window is made, unlike a bad row, which is met only
    // while generating.
    QVERIFY_THROWS_EXCEPTION(EReportError, report_->PreviewRows(std::move(rows)));
    QVERIFY(Previews().isEmpty());
}

void PreviewTest::severalWindowsOwnTheirJobs()
{
    QStringList events;
    int secondPages = 0;
    QString secondAfterFirstClosed;
    WhenPreview([&](TQRStandardPreview* first) {
        // A QPointer turns null when its window is deleted, so the inner callback is not left with
        // a dangling pointer to the first window.
        QPointer<TQRStandardPreview> one = first;
        WhenPreview([&, one](TQRStandardPreview* second) {
            events << QStringLiteral("both open: %1").arg(Previews().size());
            QVERIFY(&one->Job() != &second->Job());
            QCOMPARE(Find(one->Job().Pages[0], QStringLiteral("Surname"))->Text, QStringLiteral("Alfa1"));
            QCOMPARE(Find(second->Job().Pages[0], QStringLiteral("Surname"))->Text, QStringLiteral("Beta1"));
            one->close();
            // Closing may leave the deletion to the event loop. Sending the deferred deletes now
            // lets the first window go before the second one is used, so the lines below would
            // show if the second still leaned on it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The second window keeps working on its own job.
            second->LastPageAction->trigger();
            second->View()->viewport()->repaint();
            secondPages = second->PageCount();
            secondAfterFirstClosed = Find(second->Job().Pages.back(), QStringLiteral("Count"))->Text;
            second->close();
        });
        // This call waits inside the callback of the first one, so the two waits are nested: the
        // first can return only after the second, even though its window is closed earlier. The
        // events compared below record that order.
        report_->PreviewRows(MakeRows(130, QStringLiteral("Beta")));
        events << QStringLiteral("second returned");
    });
    report_->PreviewRows(MakeRows(3, QStringLiteral("Alfa")));
    events << QStringLiteral("first returned");
    QCOMPARE(events, (QStringList{"both open: 2", "second returned", "first returned"}));
    QCOMPARE(secondPages, 3);
    QCOMPARE(secondAfterFirstClosed, QStringLiteral("130"));
}

void PreviewTest::printerHasTheReportSettings()
{
    WhenPreview([&](TQRStandardPreview* w) {
        QPrinter& printer = w->Printer();
        QCOMPARE(printer.copyCount(), 1);
        QCOMPARE(printer.duplex(), QPrinter::DuplexNone);
        QCOMPARE(printer.printRange(), QPrinter::AllPages);
        QCOMPARE(printer.paperSource(), QPrinter::Auto);
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        QCOMPARE(printer.docName(), QStringLiteral("Tisk"));
        // With the full page on, painting starts at the corner of the paper and not at that of the
        // printable area. This suits the items, whose positions count from the paper's edge with
        // the 10 mm margin included.
        QVERIFY(printer.fullPage());
        QCOMPARE(&w->Printer(), &printer); // one printer per window, set-up kept
        w->close();
    });
    report_->PreviewRows(MakeRows(3));
}

void PreviewTest::printsThroughTheDialogToPdf()
{
    const QString pdf = dir_->Path() + QStringLiteral("/printed.pdf");
    bool dialogSeen = false;
    WhenPreview([&](TQRStandardPreview* w) {
        // Set before the dialog opens, so that accepting it writes the file and needs no real
        // printer.
        w->Printer().setOutputFormat(QPrinter::PdfFormat);
        w->Printer().setOutputFileName(pdf);
        // Registered before the action is triggered, because the trigger does not return until the
        // dialog is closed. Comparing the printer's address shows that the dialog works on the
        // window's own printer and not on a copy.
        modal::WhenModal(
            [&](QWidget* d) {
                auto* dialog = qobject_cast<QPrintDialog*>(d);
                dialogSeen = dialog->printer() == &w->Printer();
                dialog->accept();
            },
            [](QWidget* d) { return qobject_cast<QPrintDialog*>(d) != nullptr; });
        w->PrintAction->trigger();
        w->close();
    });
    report_->PreviewRows(MakeRows(70, QStringLiteral("Tiskový")));
    QVERIFY(dialogSeen);
    const QString text = PdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Telefoní čísla")), qPrintable(text.left(300)));
    // The blank at the end keeps Tiskový10 and the like from passing for the first row.
    QVERIFY(text.contains(QStringLiteral("Tiskový1 ")));
    QVERIFY(text.contains(QStringLiteral("Tiskový70")));
    // Each page's text ends with a form feed, so two of them mean 60 rows on the first page and 10
    // on the second.
    QCOMPARE(text.count(QLatin1Char('\f')), 2); // two pages
}

void PreviewTest::printerSetupShowsPageSetup()
{
    bool seen = false;
    WhenPreview([&](TQRStandardPreview* w) {
        modal::WhenModal(
            [&](QWidget* d) {
                seen = true;
                qobject_cast<QDialog*>(d)->reject();
            },
            [](QWidget* d) { return qobject_cast<QPageSetupDialog*>(d) != nullptr; });
        w->PrinterSetupAction->trigger();
        w->close();
    });
    report_->PreviewRows(MakeRows(3));
    QVERIFY(seen);
}

void PreviewTest::printsEveryRowOnTheReportPaper_data()
{
    QTest::addColumn<bool>("throughSetup"); // the user's printer setup, or a printer set up elsewhere
    QTest::addColumn<int>("printerPaper");  // QPageSize::PageSizeId
    QTest::addColumn<bool>("printerLandscape");
    QTest::addColumn<bool>("reportLandscape");
    QTest::addColumn<QList<int>>("rowsPerPage");
    const QList<int> portrait{60, 62, 8};
    QTest::newRow("setup: A4 landscape") << true << int(QPageSize::A4) << true << false << portrait;
    QTest::newRow("setup: A5 portrait") << true << int(QPageSize::A5) << false << false << portrait;
    QTest::newRow("printer: Letter landscape") << false << int(QPageSize::Letter) << true << false << portrait;
    // 210 mm less two margins of 10 mm leave 190 mm. After title and header page one has 168.04
    // mm, enough for 39 rows of 4.23 mm; a later page has 178.62 mm, enough for 42. That gives 39
    // + 42 + 42 + 7 = 130.
    QTest::newRow("landscape report, printer: A4 portrait")
        << false << int(QPageSize::A4) << false << true << QList<int>{39, 42, 42, 7};
}

// Pages are laid out for the report's paper, and they print on that paper whatever page
// the printer was set to: no row is cut off.
void PreviewTest::printsEveryRowOnTheReportPaper()
{
    QFETCH(bool, throughSetup);
    QFETCH(int, printerPaper);
    QFETCH(bool, printerLandscape);
    QFETCH(bool, reportLandscape);
    QFETCH(QList<int>, rowsPerPage);
    if (reportLandscape) {
        // The paper has to be changed before PreviewRows lays out the pages. It does not carry
        // over to another data row, since init makes a new report for each.
        report_->Page.PaperWidth = 297;
        report_->Page.PaperLength = 210;
    }
    const QSizeF paper(report_->Page.PaperWidth, report_->Page.PaperLength);
    const QString pdf = dir_->Path() + QStringLiteral("/printed.pdf");
    const int rows = 130;
    int previewPages = 0;
    QString told;
    QPageLayout afterSetup;
    WhenPreview([&](TQRStandardPreview* w) {
        if (throughSetup) {
            w->Printer().setOutputFormat(QPrinter::PdfFormat);
            w->Printer().setOutputFileName(pdf);
            modal::WhenModal(
                [&](QWidget* d) {
                    // pageSizeCombo, landscape and portrait are object names inside Qt's own page
                    // setup dialog. findChild gives null for a name it does not find, so this part
                    // depends on Qt's widget dialog being the one shown.
                    auto* sizes = d->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
                    for (int i = 0; i < sizes->count(); ++i)
                        if (sizes->itemData(i).value<QPageSize>().id() == printerPaper)
                            sizes->setCurrentIndex(i);
                    d->findChild<QRadioButton*>(printerLandscape ? QStringLiteral("landscape") : QStringLiteral("portrait"))
                        ->click();
                    qobject_cast<QDialog*>(d)->accept();
                },
                [](QWidget* d) { return qobject_cast<QPageSetupDialog*>(d) != nullptr; });
            w->PrinterSetupAction->trigger();
            afterSetup = w->Printer().pageLayout();
            // Read before printing begins, so the text is the one the setup left behind.
            for (QLabel* l : w->statusBar()->findChildren<QLabel*>())
                told += l->text();
            modal::WhenModal([](QWidget* d) { qobject_cast<QDialog*>(d)->accept(); },
                             [](QWidget* d) { return qobject_cast<QPrintDialog*>(d) != nullptr; });
            w->PrintAction->trigger();
        } else {
            // A printer the window has not set up, given a page that differs from the report's.
            // PrintTo is handed it directly, with no dialog to wait for.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setPageSize(QPageSize(QPageSize::PageSizeId(printerPaper)));
            printer.setPageOrientation(printerLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            w->PrintTo(printer);
        }
        previewPages = w->PageCount();
        w->close();
    });
    report_->PreviewRows(MakeRows(rows));

    std::vector<QSizeF> sizes;
    const std::vector<Word> words = PdfWords(pdf, &sizes);
    // The number of pages is compared first, because sizes and perPage are indexed by page number
    // further down.
    QCOMPARE(static_cast<int>(sizes.size()), rowsPerPage.size());
    for (const QSizeF& size : sizes)
        QVERIFY2(qAbs(size.width() - paper.width()) < 0.5 && qAbs(size.height() - paper.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2 mm").arg(size.width()).arg(size.height())));
    // Every row once, inside its page, as many to a page as the preview shows.
    QList<int> perPage(static_cast<int>(sizes.size()), 0);
    for (int i = 1; i <= rows; ++i) {
        const QString surname = QStringLiteral("Příjmení%1").arg(i);
        // Whole words are compared, so Příjmení1 does not also count Příjmení10. A row that was
        // cut off would be found zero times, one repeated at a page break twice.
        int found = 0;
        for (const Word& word : words)
            if (word.text == surname) {
                ++found;
                ++perPage[word.page - 1];
                const QSizeF& page = sizes[word.page - 1];
                QVERIFY2(word.yMax < page.height() && word.xMax < page.width(), qPrintable(surname));
            }
        QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 printed %2 times").arg(surname).arg(found)));
    }
    QCOMPARE(perPage, rowsPerPage);
    QCOMPARE(previewPages, rowsPerPage.size());
    if (throughSetup) {
        // The printer keeps the report's paper, and the user is told why.
        QCOMPARE(afterSetup.pageSize().id(), QPageSize::A4);
        QCOMPARE(afterSetup.orientation(), QPageLayout::Portrait);
        QCOMPARE(told, QStringLiteral("The report prints on A4 portrait, the paper it is laid out for."));
    }
}

void PreviewTest::endOfProgramEndsTheWait()
{
    bool windowOpen = false;
    WhenPreview([&](TQRStandardPreview* w) {
        windowOpen = w->isVisible();
        // The callback does not close the window, so the wait can end only through Terminate. The
        // program stays terminated afterwards, and a preview test run later in this process would
        // no longer wait for its window.
        Application->Terminate(); // the main window closed
    });
    report_->PreviewRows(MakeRows(3));
    QVERIFY(windowOpen);
    QVERIFY(Application->Terminated());
    QVERIFY(Previews().isEmpty()); // its window went with the program
    // A preview asked for once the program is ending does not wait either.
    QElapsedTimer clock;
    clock.start();
    // No callback is registered for this preview, so nothing would close its window; if the call
    // waited, the test would hang here.
    report_->PreviewRows(MakeRows(3));
    QVERIFY(clock.elapsed() < 5000);
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // Made after app and so destroyed before it: the timer that has the test as its parent goes
    // while the application still exists.
    PreviewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview.moc"
