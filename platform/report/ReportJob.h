#pragma once
// One print job: what a preview window shows and prints. Each window owns its job, so a
// later report run never changes the pages of a window that is already open.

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

// Where a job's rows come from when they are read while its pages are generated, so the
// first page shows before the last row is read. The rows go into the job's own Rows.
class TRowSource {
public:
    virtual ~TRowSource() = default;
    // Appends up to maxRows further rows to the job; true once every row is in.
    // Throws EReportError when the rows cannot be read.
    virtual bool Read(int maxRows) = 0;
    virtual int RowCount() const = 0; // rows in all
};
