// Running a report: generating a job's pages into its preview window, then waiting for it.

#include "platform/report/ReportRun.h"

#include "platform/forms/Application.h"
#include "platform/report/Preview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>

namespace {

constexpr int kRowsPerStep = 100;

} // namespace

std::shared_ptr<TReportJob> NewReportJob(const TQuickRep& report)
{
    auto job = std::make_shared<TReportJob>();
    job->Title = report.ReportTitle;
    job->PaperSize = QSizeF(report.Page.PaperWidth, report.Page.PaperLength);
    job->PrinterSettings = report.PrinterSettings;
    return job;
}

void TQuickRep::PreviewRows(TReportRows rows)
{
    auto job = NewReportJob(*this);
    job->Rows = std::move(rows);
    // Checks the fields before any window opens; the paginator reads the job's own rows.
    auto paginator = std::make_unique<TPaginator>(*this, job->Rows);
    RunPreview(job, std::move(paginator));
}

void RunPreview(std::shared_ptr<TReportJob> job, std::unique_ptr<TPaginator> paginator,
                std::unique_ptr<TRowSource> source)
{
    const auto ending = [] { return Application && Application->Terminated(); };
    QPointer<TQRStandardPreview> window = new TQRStandardPreview(job);
    window->showMaximized();
    try {
        QElapsedTimer clock;
        int shownRows = -1, shownCount = -1;
        size_t shownPages = 0;
        for (;;) {
            clock.start();
            bool done = false;
            bool stalled = false; // every row in is laid out, and more come only with messages
            // A short burst of work; the first page shows as soon as it is finished.
            do {
                if (source && !paginator->RowsComplete() && source->Read(kRowsPerStep))
                    paginator->SetRowsComplete();
                done = paginator->Step(kRowsPerStep);
                stalled = !done && source && source->Waiting() && paginator->RowsDone() == paginator->RowCount();
            } while (!done && !stalled && clock.elapsed() < 40 && !(job->Pages.empty() && paginator->HasFinishedPages()));
            for (TReportPage& page : paginator->TakeFinishedPages())
                job->Pages.push_back(std::move(page));
            if (done)
                break;
            const int rows = paginator->RowsDone();
            const int count = source ? source->RowCount() : paginator->RowCount();
            // Only news: each report repaints the window, which would end a wait at once.
            if (window && (rows != shownRows || count != shownCount || job->Pages.size() != shownPages)) {
                window->PagesAdded(rows, count);
                shownRows = rows;
                shownCount = count;
                shownPages = job->Pages.size();
            }
            QCoreApplication::processEvents(stalled ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
            if (!window || window->IsClosed() || ending())
                return; // nobody is looking any more
        }
    } catch (const std::exception& error) {
        job->Failure = QString::fromUtf8(error.what());
        if (window)
            window->GenerationFailed(job->Failure);
        throw;
    }
    job->Complete = true;
    if (window)
        window->GenerationFinished();

    if (window && !window->IsClosed() && !ending()) {
        QEventLoop loop;
        QObject::connect(window, &TQRStandardPreview::Closed, &loop, &QEventLoop::quit);
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The program is ending: its windows go with it.
    if (ending() && window && !window->IsClosed())
        window->close();
}
