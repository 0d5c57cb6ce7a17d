// Writing and reading report files, checked against damage before anything is trusted.

#include "platform/report/ReportFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <cmath>

namespace {

// Turns a prepared report into bytes and back, refusing input that does not match what was
// written. Saving builds the whole payload in memory first, because its length goes in front of it
// and its hash behind it. Loading works from the outside in: size and magic, version, length,
// hash, and only then the contents, where a failed check ends in an EReportError and not in a
// partial job. WriteItem and ReadItem must keep the same fields in the same order and types, since
// the stream carries no field names.
const QByteArray kMagic("KORVELQR", 8);
// The loader accepts this number alone. Changing the payload layout without changing it would let
// older files be parsed by the new layout.
constexpr quint16 kVersion = 1;
// Pinned so that the encoding of strings and numbers stays the same under a newer Qt; writer and
// reader must both set it.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
constexpr int kHashSize = 32;

// Both texts go into one arg call, so a "%2" inside the path is not taken for a placeholder.
QString NotAReport(const QString& path, const QString& why)
{
    return QStringLiteral("The file \"%1\" is not a valid report file (%2).").arg(path, why);
}

// The colour value is written even when the colour is unset, which keeps the field list fixed. The
// flag before it tells "no colour" from a real one, as fromRgba would make a valid colour of any
// value.
void WriteItem(QDataStream& out, const TPageItem& item)
{
    out << static_cast<quint8>(item.Kind) << item.Name << item.Rect.x() << item.Rect.y() << item.Rect.width()
        << item.Rect.height() << item.Text << item.Font.family() << item.Font.pointSizeF() << item.Font.bold()
        << item.Font.italic() << item.FontColor.isValid() << static_cast<quint32>(item.FontColor.rgba())
        << item.Color.isValid() << static_cast<quint32>(item.Color.rgba()) << item.PenWidth << item.RightAligned;
}

bool Finite(std::initializer_list<double> values)
{
    // The isfinite test is needed for NaN, which compares false with 1e6 and would pass the range
    // test alone.
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > 1e6)
            return false;
    return true;
}

bool ReadItem(QDataStream& in, TPageItem& item)
{
    quint8 kind = 0;
    double x = 0, y = 0, w = 0, h = 0, pointSize = 0, penWidth = 0;
    QString family;
    bool bold = false, italic = false, hasFontColor = false, hasColor = false, right = false;
    quint32 fontColor = 0, color = 0;
    in >> kind >> item.Name >> x >> y >> w >> h >> item.Text >> family >> pointSize >> bold >> italic >> hasFontColor
        >> fontColor >> hasColor >> color >> penWidth >> right;
    if (in.status() != QDataStream::Ok || kind > static_cast<quint8>(TItemKind::Rectangle)
        || !Finite({x, y, w, h, pointSize, penWidth}))
        return false;
    // The cast is valid only because larger numbers were turned away above.
    item.Kind = static_cast<TItemKind>(kind);
    item.Rect = QRectF(x, y, w, h);
    // Font fields are read for every kind, to keep the stream in step, but checked and used for
    // text only.
    if (item.Kind == TItemKind::Text) {
        if (pointSize <= 0 || pointSize > 1000)
            return false;
        item.Font = ReportFont(family, pointSize, bold);
        item.Font.setItalic(italic);
    }
    item.FontColor = hasFontColor ? QColor::fromRgba(fontColor) : QColor();
    item.Color = hasColor ? QColor::fromRgba(color) : QColor();
    item.PenWidth = penWidth;
    item.RightAligned = right;
    return true;
}

} // namespace

void SaveReportFile(const QString& path, const TReportJob& job)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << job.Title << job.PaperSize.width() << job.PaperSize.height() << static_cast<quint32>(job.Pages.size());
        for (const TReportPage& page : job.Pages) {
            out << static_cast<quint32>(page.Items.size());
            for (const TPageItem& item : page.Items)
                WriteItem(out, item);
        }
    }
    // QSaveFile replaces the target only in commit, so a throw before that leaves an existing file
    // as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
    QDataStream out(&file);
    out.setVersion(kStreamVersion);
    // Raw writing adds no length prefix, which keeps the magic at byte 0 and the header at 8 + 2 +
    // 8 = 18 bytes.
    out.writeRawData(kMagic.constData(), kMagic.size());
    out << kVersion << static_cast<qint64>(payload.size());
    out.writeRawData(payload.constData(), payload.size());
    const QByteArray hash = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(hash.constData(), hash.size());
    if (out.status() != QDataStream::Ok || !file.commit())
        throw EReportError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
}

TReportJob LoadReportFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Cannot open the file \"%1\": %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    const qsizetype header = kMagic.size() + 2 + 8;
    if (data.size() < header + kHashSize || !data.startsWith(kMagic))
        throw EReportError(NotAReport(path, QStringLiteral("unknown format")));

    QDataStream head(data);
    head.setVersion(kStreamVersion);
    head.skipRawData(kMagic.size());
    quint16 version = 0;
    qint64 length = -1;
    head >> version >> length;
    if (version != kVersion)
        throw EReportError(NotAReport(path, QStringLiteral("format version %1 is not supported").arg(version)));
    // With a payload of 100 bytes the file must have 18 + 100 + 32 = 150; a cut or an appended
    // tail fails here.
    if (length < 0 || length != data.size() - header - kHashSize)
        throw EReportError(NotAReport(path, QStringLiteral("the file is damaged or incomplete")));
    const QByteArray payload = data.mid(header, length);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != data.right(kHashSize))
        throw EReportError(NotAReport(path, QStringLiteral("the file is damaged")));

    TReportJob job;
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    double width = 0, height = 0;
    quint32 pageCount = 0;
    in >> job.Title >> width >> height >> pageCount;
    const auto damaged = [&] { return EReportError(NotAReport(path, QStringLiteral("the contents are damaged"))); };
    // Each page takes at least its item count, so a count beyond that is a lie.
    if (in.status() != QDataStream::Ok || !Finite({width, height}) || width <= 0 || height <= 0
        || pageCount > static_cast<quint64>(payload.size()) / 4)
        throw damaged();
    job.PaperSize = QSizeF(width, height);
    // Reserved only after the check above: a 400-byte payload allows at most 100 pages, so a wild
    // count cannot ask for huge memory.
    job.Pages.reserve(pageCount);
    for (quint32 p = 0; p < pageCount; ++p) {
        quint32 itemCount = 0;
        in >> itemCount;
        // An item takes more than 64 bytes, so a larger count cannot be true.
        if (in.status() != QDataStream::Ok || itemCount > static_cast<quint64>(payload.size()) / 64)
            throw damaged();
        TReportPage page;
        // With empty texts an item still takes 74 bytes, so the bound of 64 refuses no genuine
        // page.
        page.Items.reserve(itemCount);
        for (quint32 i = 0; i < itemCount; ++i) {
            TPageItem item;
            if (!ReadItem(in, item))
                throw damaged();
            page.Items.push_back(std::move(item));
        }
        job.Pages.push_back(std::move(page));
    }
    // Bytes left over mean that the counts and the contents disagree.
    if (!in.atEnd())
        throw damaged();
    // Rows and printer settings are not in the file and keep their defaults; the pages alone make
    // the job complete.
    job.Complete = true;
    return job;
}
