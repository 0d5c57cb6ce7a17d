#pragma once
// Running a report, the top of the kit beside the data-set glue of DataSetReport.cpp: a
// new job from the template, its preview window opened, its pages generated into it
// between the application's messages, and the wait until the window closes.

#include "platform/report/Pagination.h"
#include "platform/report/ReportJob.h"

#include <memory>

// Where a job's rows come from when they are read while its pages are generated, so the
// first page shows before the last row is read. The rows go into the job's own Rows.
class TRowSource {
public:
    virtual ~TRowSource() = default;
    // Appends up to maxRows further rows to the job; true once every row is in.
    // Throws EReportError when the rows cannot be read.
    virtual bool Read(int maxRows) = 0;
    virtual int RowCount() const = 0; // rows in all; -1 while they are still being counted
    // Every row there is so far has been read: more come only with the application's
    // messages (the source's own list arriving, for instance).
    virtual bool Waiting() const = 0;
};

// A new, empty job with the report's title, paper and printer settings.
std::shared_ptr<TReportJob> NewReportJob(const TQuickRep& report);

// Opens a new preview window on the job and generates its pages with the paginator,
// handling the application's messages between chunks; then waits until the window has
// closed or the program is ending. With a source, the job's rows are read from it a part
// at a time as the paginator needs them. A failure while generating is shown in the
// window and thrown to the caller, who then does not wait.
void RunPreview(std::shared_ptr<TReportJob> job, std::unique_ptr<TPaginator> paginator,
                std::unique_ptr<TRowSource> source = nullptr);
