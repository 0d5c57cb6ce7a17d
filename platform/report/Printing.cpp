// Printing a job on a printer.

#include "platform/report/Printing.h"

#include "platform/report/Painter.h"

#include <QPrinter>
#include <algorithm>

// Sets up printers for a report job and prints its pages on them, with the paper taken from the
// job's PaperSize throughout. PrintJob has KeepJobPaper restore that paper before painting begins,
// then hands the printer's page range to PaintPages; a range set by NewJobPrinter or in a print
// dialog arrives there the same way.
QPageLayout JobPageLayout(const TReportJob& job)
{
    // A paper size is named upright; landscape is its orientation.
    const double w = job.PaperSize.width(), h = job.PaperSize.height();
    // Paper of 297 by 210 mm becomes a page size of 210 by 297 with landscape orientation; a
    // square counts as portrait.
    return QPageLayout(QPageSize(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter),
                       w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

std::unique_ptr<QPrinter> NewJobPrinter(const TReportJob& job)
{
    const TQRPrinterSettings& s = job.PrinterSettings;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(JobPageLayout(job));
    printer->setFullPage(true);
    printer->setCopyCount(s.Copies);
    printer->setDuplex(s.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    if (s.FirstPage > 0 || s.LastPage > 0) {
        printer->setPrintRange(QPrinter::PageRange);
        // A bound left at 0 is filled in: 0 and 3 give pages 1 to 3, while 4 and 0 in a job of
        // nine pages give 4 to 9.
        printer->setFromTo(std::max(1, s.FirstPage), s.LastPage > 0 ? s.LastPage : static_cast<int>(job.Pages.size()));
    } else {
        printer->setPrintRange(QPrinter::AllPages);
    }
    if (s.AutomaticBin)
        printer->setPaperSource(QPrinter::Auto);
    printer->setDocName(job.Title);
    return printer;
}

bool KeepJobPaper(QPrinter& printer, const TReportJob& job)
{
    const QPageLayout paper = JobPageLayout(job);
    const QPageLayout current = printer.pageLayout();
    if (current.pageSize().isEquivalentTo(paper.pageSize()) && current.orientation() == paper.orientation())
        return false;
    printer.setPageLayout(paper);
    return true;
}

void PrintJob(QPrinter& printer, const TReportJob& job)
{
    KeepJobPaper(printer, job);
    // Pages are laid out from the paper's corner, not from the printer's margins.
    printer.setFullPage(true);
    int first = 0, last = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage();
        last = printer.toPage();
    }
    PaintPages(printer, job.Pages, first, last);
}
