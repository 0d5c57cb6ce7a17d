// The preview window and its scrolling view of pages.

#include "platform/report/Preview.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Guard.h"
#include "platform/report/Painter.h"
#include "platform/report/Printing.h"
#include "platform/report/ReportFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <cmath>

namespace {

// Shows the pages of one report job in a scrolling strip, inside a window with commands for
// zooming, page turning, printing, saving and loading. The view reads the job's page list and
// paper size whenever it lays out or paints, so code that appends pages has to call PagesAdded or
// GenerationFinished to have them shown. Pages count from 0 in the view and from 1 in the window.
// A change of page reaches the toolbar through CurrentPageChanged, and UpdateState sets the
// buttons from the job.
constexpr int kGap = 16;           // pixels around and between pages
constexpr double kZoomStep = 1.25;
// Both limits hold for fitted zooms too. The lower one also catches the negative zoom that comes
// out when the viewport is narrower than its two gaps.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
const QString kFileFilter = QStringLiteral("Report files (*.kvr);;All files (*)");

} // namespace

// --- the view

TQRPreviewView::TQRPreviewView(const TReportJob* job, QWidget* parent)
    : QAbstractScrollArea(parent), job_(job)
{
    // With the bar always there, its coming and going can't change the viewport's width, which
    // FitZoom reads in page-width mode.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // GoTo sets navigating_ while it moves the bar. The empty check keeps clamp from getting
        // -1 as its upper bound.
        if (navigating_ || job_->Pages.empty())
            return;
        // The user scrolled: the current page is the one under the upper third of the view.
        const int stride = static_cast<int>(std::lround(PageSize().height())) + kGap;
        // With pages 1000 pixels high, a viewport of 900 and a value of 800, y is 800 + 300 - 16 =
        // 1084, and 1084 / 1016 gives index 1: that page begins 232 pixels down, above the mark at
        // 300.
        const int y = value + viewport()->height() / 3 - kGap;
        const int index = std::clamp(y / std::max(1, stride), 0, static_cast<int>(job_->Pages.size()) - 1);
        if (index != current_) {
            current_ = index;
            emit CurrentPageChanged();
        }
    });
}

double TQRPreviewView::PixelsPerMm() const
{
    return zoom_ * logicalDpiX() / 25.4;
}

QSizeF TQRPreviewView::PageSize() const
{
    return job_->PaperSize * PixelsPerMm();
}

// In zmFactor this only clamps the zoom already there. For page width, a viewport of 1000 pixels
// at 96 dpi leaves 968 for paper of 210 mm (793.7 pixels), a zoom of 1.22.
void TQRPreviewView::FitZoom()
{
    const double dotsPerMm = logicalDpiX() / 25.4;
    const double byWidth = (viewport()->width() - 2.0 * kGap) / (job_->PaperSize.width() * dotsPerMm);
    const double byHeight = (viewport()->height() - 2.0 * kGap) / (job_->PaperSize.height() * dotsPerMm);
    if (mode_ == zmPageWidth)
        zoom_ = byWidth;
    else if (mode_ == zmWholePage)
        zoom_ = std::min(byWidth, byHeight);
    zoom_ = std::clamp(zoom_, kMinZoom, kMaxZoom);
}

void TQRPreviewView::SetZoom(TZoomMode mode, double factor)
{
    mode_ = mode;
    if (mode == zmFactor)
        zoom_ = std::clamp(factor, kMinZoom, kMaxZoom);
    FitZoom();
    // The range has to follow the new zoom before GoTo sets a value, because a scroll bar cuts
    // values to its range.
    UpdateScrollBars();
    if (current_ >= 0)
        GoTo(current_);
    viewport()->update();
}

void TQRPreviewView::UpdateScrollBars()
{
    const QSizeF page = PageSize();
    const int count = static_cast<int>(job_->Pages.size());
    // The page height is rounded before it is multiplied, as in PageRect and GoTo, so that range
    // and positions agree. Three pages of 284 pixels need 3 * 300 + 16 = 916.
    const int height = count * (static_cast<int>(std::lround(page.height())) + kGap) + kGap;
    const int width = static_cast<int>(std::lround(page.width())) + 2 * kGap;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

void TQRPreviewView::PagesChanged()
{
    UpdateScrollBars();
    // The first pages to arrive make index 0 current; later ones only lengthen the scroll range.
    if (current_ < 0 && !job_->Pages.empty()) {
        current_ = 0;
        emit CurrentPageChanged();
    }
    viewport()->update();
}

QRect TQRPreviewView::PageRect(int index) const
{
    const QSizeF page = PageSize();
    const int w = static_cast<int>(std::lround(page.width()));
    const int h = static_cast<int>(std::lround(page.height()));
    // Centres a page narrower than the viewport, so 794 pixels in 1000 start at 103; a wider one
    // starts at the gap.
    const int left = std::max(kGap, (viewport()->width() - w) / 2) - horizontalScrollBar()->value();
    const int top = kGap + index * (h + kGap) - verticalScrollBar()->value();
    return QRect(left, top, w, h);
}

void TQRPreviewView::GoTo(int index)
{
    const int count = static_cast<int>(job_->Pages.size());
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    // Near the end the bar stops short. With five pages of 284 pixels in a viewport of 900, index
    // 4 asks for 1200 but the range ends at 616, where the scroll handler would pick (616 + 300 -
    // 16) / 300 = 3; the flag keeps 4 current.
    navigating_ = true;
    const int h = static_cast<int>(std::lround(PageSize().height()));
    verticalScrollBar()->setValue(index * (h + kGap));
    navigating_ = false;
    if (index != current_) {
        current_ = index;
        emit CurrentPageChanged();
    }
    viewport()->update();
}

void TQRPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    const int count = static_cast<int>(job_->Pages.size());
    if (count == 0)
        return;
    const int h = static_cast<int>(std::lround(PageSize().height()));
    // Only the pages that the viewport shows: the first one from the scroll position.
    int index = std::max(0, (verticalScrollBar()->value() - kGap) / (h + kGap));
    const double scale = PixelsPerMm();
    for (; index < count; ++index) {
        const QRect rect = PageRect(index);
        if (rect.top() >= viewport()->height())
            break;
        // The starting index can be one page early: at a scroll value of 1200 with pages of 284,
        // (1200 - 16) / 300 gives 3, whose last pixel row is at -1.
        if (rect.bottom() < 0)
            continue;
        painter.fillRect(rect.translated(3, 3), palette().color(QPalette::Shadow));
        painter.fillRect(rect, Qt::white);
        painter.save();
        painter.setClipRect(rect);
        PaintPage(painter, job_->Pages[index], scale, rect.topLeft());
        painter.restore();
        // Counts paintings, not distinct pages: a page painted again adds one more.
        ++painted_;
    }
}

void TQRPreviewView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // UpdateScrollBars may cut the scroll value to a shorter range, and the scroll handler would
    // then change current_; the page from before the resize is the one to return to.
    const int keep = current_;
    FitZoom();
    UpdateScrollBars();
    if (keep >= 0)
        GoTo(keep);
}

void TQRPreviewView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// --- the window

TQRStandardPreview::TQRStandardPreview(std::shared_ptr<TReportJob> job, QWidget* parent)
    : QMainWindow(parent), job_(std::move(job))
{
    // The window deletes itself after it closes, so pointers to it, such as the one OpenFile
    // returns, end with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    setWindowTitle(job_->Title);
    view_ = new TQRPreviewView(job_.get(), this);
    setCentralWidget(view_);

    // Two rows, so that every command shows in a window 1024 pixels wide: looking at the
    // pages above, doing something with the report below.
    const auto toolBar = [this](const QString& title, const QString& name) {
        QToolBar* bar = addToolBar(title);
        bar->setObjectName(name);
        bar->setMovable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return bar;
    };
    QToolBar* bar = toolBar(QStringLiteral("Preview"), QStringLiteral("PreviewToolBar"));
    // bar is captured by reference, so pointing it at the second toolbar below sends the later
    // commands there. handler is copied, because the inner lambda runs after the constructor has
    // returned.
    const auto command = [this, &bar](const QString& text, void (TQRStandardPreview::*handler)()) {
        QAction* action = bar->addAction(text);
        forms::Bind(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    WholePageAction = command(QStringLiteral("Whole page"), &TQRStandardPreview::WholePage);
    PageWidthAction = command(QStringLiteral("Page width"), &TQRStandardPreview::PageWidth);
    Zoom100Action = command(QStringLiteral("100 %"), &TQRStandardPreview::Zoom100);
    ZoomInAction = command(QStringLiteral("Zoom in"), &TQRStandardPreview::ZoomIn);
    ZoomOutAction = command(QStringLiteral("Zoom out"), &TQRStandardPreview::ZoomOut);
    bar->addSeparator();
    FirstPageAction = command(QStringLiteral("First page"), &TQRStandardPreview::FirstPage);
    PriorPageAction = command(QStringLiteral("Previous page"), &TQRStandardPreview::PriorPage);
    pageLabel_ = new QLabel(this);
    pageLabel_->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(pageLabel_);
    NextPageAction = command(QStringLiteral("Next page"), &TQRStandardPreview::NextPage);
    LastPageAction = command(QStringLiteral("Last page"), &TQRStandardPreview::LastPage);
    addToolBarBreak();
    bar = toolBar(QStringLiteral("Report"), QStringLiteral("ReportToolBar"));
    PrinterSetupAction = command(QStringLiteral("Printer setup"), &TQRStandardPreview::PrinterSetup);
    PrintAction = command(QStringLiteral("Print"), &TQRStandardPreview::Print);
    bar->addSeparator();
    SaveAction = command(QStringLiteral("Save"), &TQRStandardPreview::Save);
    LoadAction = command(QStringLiteral("Load"), &TQRStandardPreview::Load);
    bar->addSeparator();
    CloseAction = bar->addAction(QStringLiteral("Close"));
    connect(CloseAction, &QAction::triggered, this, &QWidget::close);

    statusLabel_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(300);
    progress_->setVisible(false);
    statusBar()->addWidget(statusLabel_, 1);
    statusBar()->addPermanentWidget(progress_);

    // Connected after the actions and page label exist, since UpdateState uses them, and before
    // PagesChanged, which emits for a job that already has pages.
    connect(view_, &TQRPreviewView::CurrentPageChanged, this, &TQRStandardPreview::UpdateState);
    view_->PagesChanged();
    resize(1024, 768);
    UpdateState();
}

// Defined here, where QPrinter is a complete type, as the unique_ptr to it needs for deletion.
TQRStandardPreview::~TQRStandardPreview() = default;

// A job with a Failure no longer counts as generating: its page count is shown and Last page can
// work, while Print and Save still wait for Complete.
bool TQRStandardPreview::Generating() const
{
    return !job_->Complete && job_->Failure.isEmpty();
}

QString TQRStandardPreview::PageText() const
{
    // The count of pages is known only once the last one is laid out.
    const QString count = Generating() ? QStringLiteral("?") : QString::number(PageCount());
    return QStringLiteral("Page %1 of %2").arg(CurrentPage()).arg(count);
}

void TQRStandardPreview::UpdateState()
{
    const int page = CurrentPage();
    const int count = PageCount();
    pageLabel_->setText(PageText());
    FirstPageAction->setEnabled(page > 1);
    PriorPageAction->setEnabled(page > 1);
    NextPageAction->setEnabled(page < count);
    LastPageAction->setEnabled(page < count && !Generating());
    // An unfinished report is neither printed nor saved as if it were whole.
    PrintAction->setEnabled(job_->Complete);
    SaveAction->setEnabled(job_->Complete);
}

void TQRStandardPreview::GoToPage(int page)
{
    // The view counts from 0 and clamps, so page 0 shows the first page and a number past the end
    // the last.
    view_->GoTo(page - 1);
    UpdateState();
}

void TQRStandardPreview::WholePage() { view_->SetZoom(TQRPreviewView::zmWholePage); }
void TQRStandardPreview::PageWidth() { view_->SetZoom(TQRPreviewView::zmPageWidth); }
void TQRStandardPreview::Zoom100() { view_->SetZoom(TQRPreviewView::zmFactor, 1.0); }
// Steps from the zoom in effect and leaves the fitting mode: a page-width zoom of 1.22 becomes
// 1.525, which later resizing keeps.
void TQRStandardPreview::ZoomIn() { view_->SetZoom(TQRPreviewView::zmFactor, view_->Zoom() * kZoomStep); }
void TQRStandardPreview::ZoomOut() { view_->SetZoom(TQRPreviewView::zmFactor, view_->Zoom() / kZoomStep); }
void TQRStandardPreview::FirstPage() { GoToPage(1); }
void TQRStandardPreview::PriorPage() { GoToPage(CurrentPage() - 1); }
void TQRStandardPreview::NextPage() { GoToPage(CurrentPage() + 1); }
void TQRStandardPreview::LastPage() { GoToPage(PageCount()); }

QPrinter& TQRStandardPreview::Printer()
{
    if (!printer_)
        printer_ = NewJobPrinter(*job_);
    return *printer_;
}

void TQRStandardPreview::KeepPaper()
{
    if (!KeepJobPaper(Printer(), *job_))
        return;
    const QPageLayout paper = JobPageLayout(*job_);
    const QString orientation = paper.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                                               : QStringLiteral("portrait");
    statusLabel_->setText(QStringLiteral("The report prints on %1 %2, the paper it is laid out for.")
                              .arg(paper.pageSize().name(), orientation));
}

void TQRStandardPreview::PrinterSetup()
{
    QPageSetupDialog dialog(&Printer(), this);
    if (dialog.exec() == QDialog::Accepted)
        KeepPaper();
}

void TQRStandardPreview::Print()
{
    if (!job_->Complete)
        return;
    QPrinter& printer = Printer();
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, std::max(1, PageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog may have set another paper. PrintJob would put it back without a word, so the
    // user has to be told before PrintTo.
    KeepPaper();
    PrintTo(printer);
}

void TQRStandardPreview::PrintTo(QPrinter& printer) const
{
    PrintJob(printer, *job_);
}

void TQRStandardPreview::SaveToFile(const QString& path) const
{
    SaveReportFile(path, *job_);
}

void TQRStandardPreview::Save()
{
    if (!job_->Complete)
        return;
    QFileDialog dialog(this, QStringLiteral("Save report"), QString(), kFileFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("kvr"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    SaveToFile(dialog.selectedFiles().first());
}

TQRStandardPreview* TQRStandardPreview::OpenFile(const QString& path)
{
    // Loading comes first, so a file that fails to load throws before there is a window.
    auto job = std::make_shared<TReportJob>(LoadReportFile(path));
    auto* window = new TQRStandardPreview(std::move(job));
    window->showMaximized();
    return window;
}

void TQRStandardPreview::Load()
{
    QFileDialog dialog(this, QStringLiteral("Load report"), QString(), kFileFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    try {
        OpenFile(dialog.selectedFiles().first());
    } catch (const EReportError& error) {
        MessageDlg(error.Message(), mtError, mbOK);
    }
}

// With rowCount 0, or every row done, the bar and status text stay as they were and only pages and
// buttons are refreshed.
void TQRStandardPreview::PagesAdded(int rowsDone, int rowCount)
{
    if (rowCount < 0) {
        progress_->setRange(0, 0); // busy: how far is not known yet
        progress_->setVisible(true);
        statusLabel_->setText(QStringLiteral("Generating the report: %1 records so far, still counting them").arg(rowsDone));
    } else if (rowCount > 0 && rowsDone < rowCount) {
        progress_->setRange(0, rowCount);
        progress_->setValue(rowsDone);
        progress_->setVisible(true);
        statusLabel_->setText(QStringLiteral("Generating the report: %1 of %2 records").arg(rowsDone).arg(rowCount));
    }
    view_->PagesChanged();
    UpdateState();
}

// Complete has to be set on the job before this call, as Failure has before GenerationFailed:
// UpdateState reads the job, not the call, to settle the page count and the buttons.
void TQRStandardPreview::GenerationFinished()
{
    progress_->setVisible(false);
    statusLabel_->clear();
    view_->PagesChanged();
    UpdateState();
}

void TQRStandardPreview::GenerationFailed(const QString& message)
{
    progress_->setVisible(false);
    statusLabel_->setText(QStringLiteral("The report could not be generated: %1").arg(message));
    view_->PagesChanged();
    UpdateState();
}

void TQRStandardPreview::closeEvent(QCloseEvent* event)
{
    // The base class settles whether the close is accepted. closed_ is set before the signal, so
    // receivers find IsClosed true and a second close emits nothing.
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && !closed_) {
        closed_ = true;
        emit Closed();
    }
}
