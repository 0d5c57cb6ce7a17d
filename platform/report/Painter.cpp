// Painting: one routine for every device, page items scaled from millimetres to device units.

#include "platform/report/Painter.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QFontMetricsF>
#include <algorithm>
#include <optional>

namespace {

// A printed field stays on its line: line breaks and tabs in the data print as spaces.
QString OneLine(const QString& text)
{
    const auto breaks = [](QChar c) { return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; };
    if (std::none_of(text.begin(), text.end(), breaks))
        return text;
    QString out = text;
    std::replace_if(out.begin(), out.end(), breaks, QChar(u' '));
    return out;
}

} // namespace

double UnitsPerMm(const QPaintDevice& device)
{
    return device.logicalDpiX() / 25.4;
}

void PaintPage(QPainter& painter, const TReportPage& page, double unitsPerMm, const QPointF& origin)
{
    const auto toDevice = [&](const QRectF& mm) {
        return QRectF(origin.x() + mm.x() * unitsPerMm, origin.y() + mm.y() * unitsPerMm, mm.width() * unitsPerMm,
                      mm.height() * unitsPerMm);
    };
    // Point sizes are relative to the device's own resolution; scale them to the zoom.
    const double fontScale = unitsPerMm * 25.4 / std::max(1, painter.device()->logicalDpiY());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Items of a band share their fonts and colours: set them only when they change.
    QFont font;         // the item font in use (unscaled)
    bool haveFont = false;
    std::optional<QFontMetricsF> metrics;
    double baseline = 0.0;
    QColor textPen;
    bool havePen = false;
    for (const TPageItem& item : page.Items) {
        const QRectF rect = toDevice(item.Rect);
        switch (item.Kind) {
        case TItemKind::BandFill:
            painter.fillRect(rect, item.Color);
            break;
        case TItemKind::Rectangle: {
            const double width = std::max(1.0, item.PenWidth * unitsPerMm);
            QPen pen(item.FontColor, width);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            havePen = false;
            painter.setBrush(item.Color.isValid() ? QBrush(item.Color) : QBrush(Qt::NoBrush));
            painter.drawRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
            break;
        }
        case TItemKind::Text: {
            if (item.Text.isEmpty())
                break;
            if (item.Color.isValid())
                painter.fillRect(rect, item.Color); // opaque: covers what was printed before
            if (!haveFont || !(item.Font == font)) {
                font = item.Font;
                QFont scaled = item.Font;
                scaled.setPointSizeF(item.Font.pointSizeF() * fontScale);
                painter.setFont(scaled);
                metrics.emplace(painter.font(), painter.device());
                baseline = metrics->ascent(); // a top-aligned single line
                haveFont = true;
            }
            if (!havePen || textPen != item.FontColor) {
                painter.setPen(item.FontColor);
                textPen = item.FontColor;
                havePen = true;
            }
            // One line from its known corner: far cheaper than laying it out in a rectangle.
            const QString text = OneLine(item.Text);
            const double x = item.RightAligned ? rect.right() - metrics->horizontalAdvance(text) : rect.left();
            painter.drawText(QPointF(x, rect.top() + baseline), text);
            break;
        }
        }
    }
    painter.restore();
}

void PaintPages(QPagedPaintDevice& device, const std::vector<TReportPage>& pages, int first, int last)
{
    const int count = static_cast<int>(pages.size());
    if (first <= 0)
        first = 1;
    if (last <= 0 || last > count)
        last = count;
    QPainter painter;
    if (!painter.begin(&device))
        throw EReportError(QStringLiteral("The printer could not be started."));
    const double scale = UnitsPerMm(device);
    for (int n = first; n <= last; ++n) {
        if (n > first && !device.newPage()) {
            painter.end();
            throw EReportError(QStringLiteral("The printer could not start a new page."));
        }
        PaintPage(painter, pages[n - 1], scale);
    }
    if (!painter.end())
        throw EReportError(QStringLiteral("Printing failed."));
}
