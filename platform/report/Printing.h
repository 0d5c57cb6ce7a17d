#pragma once
// Printing a job, beside the preview window and the report file: a printer set up from
// the job's settings, and the job's pages painted on it. The pages are laid out for the
// report's own paper, so they print on that paper whatever page the printer was set to.

#include "platform/report/ReportJob.h"

#include <QPageLayout>
#include <memory>

class QPrinter;

// The job's paper, its orientation, and the whole sheet to paint on.
QPageLayout JobPageLayout(const TReportJob& job);

// A printer for the job: its paper, copies, sides, page range, paper bin and document name.
std::unique_ptr<QPrinter> NewJobPrinter(const TReportJob& job);

// Puts the job's paper back on a printer that was set to another page; true when it did.
bool KeepJobPaper(QPrinter& printer, const TReportJob& job);

// Prints the job's pages on printer, on the job's paper (the page range it names, or all).
// Throws EReportError.
void PrintJob(QPrinter& printer, const TReportJob& job);
