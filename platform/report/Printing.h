#pragma once
// Printing a job, beside the preview window and the report file: a printer set up from
// the job's settings, and the job's pages painted on it.

#include "platform/report/ReportJob.h"

#include <memory>

class QPrinter;

// A printer for the job: its paper, copies, sides, page range, paper bin and document name.
std::unique_ptr<QPrinter> NewJobPrinter(const TReportJob& job);

// Prints the job's pages on printer (the page range it names, or all). Throws EReportError.
void PrintJob(QPrinter& printer, const TReportJob& job);
