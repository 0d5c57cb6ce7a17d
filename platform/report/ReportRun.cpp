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
        for (;;) {
            clock.start();
            bool done = false;
            // A short burst of work; the first page shows as soon as it is finished.
            do {
                if (source && !paginator->RowsComplete() && source->Read(kRowsPerStep))
                    paginator->SetRowsComplete();
                done = paginator->Step(kRowsPerStep);
            } while (!done && clock.elapsed() < 40 && !(job->Pages.empty() && paginator->HasFinishedPages()));
            for (TReportPage& page : paginator->TakeFinishedPages())
                job->Pages.push_back(std::move(page));
            if (done)
                break;
            if (window)
                window->PagesAdded(paginator->RowsDone(), source ? source->RowCount() : paginator->RowCount());
            QCoreApplication::processEvents();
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
