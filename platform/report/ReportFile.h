#pragma once
// The report file, beside the preview window and printing: the saved form of a prepared
// report, a small versioned binary file of our own.
//
//   "KORVELQR" (8 bytes), format version (quint16), payload length (qint64),
//   payload (QDataStream), SHA-256 of the payload (32 bytes).
//
// The payload holds the title, the paper size and every page's items.

#include "platform/report/ReportJob.h"

#include <QString>

// Writes the job's title, paper and pages; throws EReportError on failure.
void SaveReportFile(const QString& path, const TReportJob& job);

// Reads a saved report into a new, complete job; throws EReportError when the file
// cannot be read, is not such a file, or is damaged.
TReportJob LoadReportFile(const QString& path);
