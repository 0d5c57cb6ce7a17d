// The template model: bands and printables keep their lists in step with their owners.

#include "platform/report/QuickRep.h"

// Builds and takes down the tree of report, bands and printables, and picks the font and colour a
// printable is drawn in. Constructors append to the owner's list and destructors take the object
// off it again, so the lists keep the order of creation.
QFont ReportFont(const QString& family, double pointSize, bool bold)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

TQuickRep::TQuickRep(QObject* parent)
    : QObject(parent), Font(ReportFont(QStringLiteral("Arial"), 10, false))
{
}

TQuickRep::~TQuickRep()
{
    // Bands go first, while the list they unregister from still exists.
    std::vector<TQRBand*> bands;
    bands.swap(bands_);
    for (TQRBand* band : bands) {
        // Tells the band's destructor to leave the report's list alone.
        band->report_ = nullptr;
        delete band;
    }
}

TQRBand* TQuickRep::BandOfType(TQRBandType type) const
{
    for (TQRBand* band : bands_)
        if (band->BandType == type)
            return band;
    return nullptr;
}

TQRBand::TQRBand(TQuickRep* report, TQRBandType type, double height)
    : QObject(report), BandType(type), Height(height), report_(report)
{
    report->bands_.push_back(this);
}

TQRBand::~TQRBand()
{
    std::vector<TQRPrintable*> printables;
    // Swapped out first, and each printable cut loose through band_, so that no destructor changes
    // the vector being walked.
    printables.swap(printables_);
    for (TQRPrintable* p : printables) {
        p->band_ = nullptr;
        delete p;
    }
    // report_ is null when the report itself is deleting this band; a band deleted on its own
    // takes itself off the list.
    if (report_)
        std::erase(report_->bands_, this);
}

TQRPrintable::TQRPrintable(TQRBand* band)
    : QObject(band), band_(band)
{
    band->printables_.push_back(this);
}

TQRPrintable::~TQRPrintable()
{
    if (band_)
        std::erase(band_->printables_, this);
}

void TQRPrintable::SetFont(const QString& family, double pointSize, bool bold, const QColor& color)
{
    Font = ReportFont(family, pointSize, bold);
    FontColor = color;
    // Without this, EffectiveFont and EffectiveFontColor would go on returning the report's
    // values.
    ParentFont = false;
}

QFont TQRPrintable::EffectiveFont() const
{
    if (ParentFont && band_ && band_->Report())
        return band_->Report()->Font;
    return Font;
}

QColor TQRPrintable::EffectiveFontColor() const
{
    if (ParentFont && band_ && band_->Report())
        return band_->Report()->FontColor;
    return FontColor;
}

TQRShape::TQRShape(TQRBand* band)
    : TQRPrintable(band)
{
    AutoSize = false;
}
