#pragma once
// One print job: what a preview window shows and prints and a report file holds, above
// pagination. Each window owns its job, so a later report run never changes the pages of
// a window that is already open.

#include "platform/report/Pagination.h"

#include <QSizeF>
#include <QString>
#include <vector>

struct TReportJob {
    QString Title;
    QSizeF PaperSize{210.0, 297.0}; // mm
    TQRPrinterSettings PrinterSettings;
    TReportRows Rows;                // the job's own copy of what it was generated from
    std::vector<TReportPage> Pages;
    bool Complete = false;           // every page is generated
    QString Failure;                 // why generation stopped, when it did
};
