#pragma once
// Painting, the layer above pagination: prepared pages onto any paint device (screen,
// printer, image, PDF). It knows pages only, not the template, a job or a window.

#include "platform/report/Pagination.h"

#include <QPointF>
#include <vector>

class QPainter;
class QPaintDevice;
class QPagedPaintDevice;

// Device units per millimetre of a paint device.
double UnitsPerMm(const QPaintDevice& device);

// Paints one page with its top-left paper corner at origin (device units).
void PaintPage(QPainter& painter, const TReportPage& page, double unitsPerMm, const QPointF& origin = {});

// Paints pages first to last (numbered from 1; 0 and 0: all) on a paged device, one page
// per sheet, the paper's corner at the device's origin. Throws EReportError when the
// device cannot be painted on.
void PaintPages(QPagedPaintDevice& device, const std::vector<TReportPage>& pages, int first = 0, int last = 0);
