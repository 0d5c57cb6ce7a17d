#include "platform/report/QuickRep.h"

#include "platform/report/Pagination.h"
#include "platform/report/Preview.h"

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

std::shared_ptr<TReportJob> TQuickRep::NewJob() const
{
    auto job = std::make_shared<TReportJob>();
    job->Title = ReportTitle;
    job->PaperSize = QSizeF(Page.PaperWidth, Page.PaperLength);
    job->PrinterSettings = PrinterSettings;
    return job;
}

void TQuickRep::PreviewRows(TReportRows rows)
{
    auto job = NewJob();
    job->Rows = std::move(rows);
    // Checks the fields before any window opens; the paginator reads the job's own rows.
    auto paginator = std::make_unique<TPaginator>(*this, job->Rows);
    RunPreview(job, std::move(paginator));
}

TQRBand::TQRBand(TQuickRep* report, TQRBandType type, double height)
    : QObject(report), BandType(type), Height(height), report_(report)
{
    report->bands_.push_back(this);
}

TQRBand::~TQRBand()
{
    std::vector<TQRPrintable*> printables;
    printables.swap(printables_);
    for (TQRPrintable* p : printables) {
        p->band_ = nullptr;
        delete p;
    }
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
