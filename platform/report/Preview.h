#pragma once
// The standard preview window, above painting, printing and the report file: not modal,
// maximised, captioned with the report title. It shows its own job's pages (zoom, page
// turning), sets up the printer, prints, saves and loads prepared reports. Only the pages
// in view are painted. It knows jobs and pages, not the template: ReportRun opens it and
// fills its job.

#include "platform/report/ReportJob.h"

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QProgressBar;

// The scrolling strip of pages inside the preview window.
class TQRPreviewView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum TZoomMode { zmWholePage, zmPageWidth, zmFactor };

    TQRPreviewView(const TReportJob* job, QWidget* parent = nullptr);

    void PagesChanged();
    void SetZoom(TZoomMode mode, double factor = 1.0);
    TZoomMode ZoomMode() const { return mode_; }
    double Zoom() const { return zoom_; } // 1.0: the paper's own size
    int CurrentPage() const { return current_; } // from 0; -1 while there is none
    void GoTo(int index);
    int PaintedPages() const { return painted_; }
    QRect PageRect(int index) const;     // in viewport coordinates

signals:
    void CurrentPageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double PixelsPerMm() const;
    QSizeF PageSize() const;
    void FitZoom();
    void UpdateScrollBars();

    const TReportJob* job_;
    TZoomMode mode_ = zmPageWidth;
    double zoom_ = 1.0;
    int current_ = -1;
    int painted_ = 0;
    bool navigating_ = false;
};

class TQRStandardPreview : public QMainWindow {
    Q_OBJECT
public:
    explicit TQRStandardPreview(std::shared_ptr<TReportJob> job, QWidget* parent = nullptr);
    ~TQRStandardPreview() override;

    const TReportJob& Job() const { return *job_; }
    TQRPreviewView* View() const { return view_; }
    int PageCount() const { return static_cast<int>(job_->Pages.size()); }
    int CurrentPage() const { return view_->CurrentPage() + 1; } // from 1; 0 while there is none
    void GoToPage(int page);
    QString PageText() const; // "Page N of M"; "Page N of ?" while pages are still coming

    // Commands of the toolbar.
    void WholePage();
    void PageWidth();
    void Zoom100();
    void ZoomIn();
    void ZoomOut();
    void FirstPage();
    void PriorPage();
    void NextPage();
    void LastPage();
    void PrinterSetup();
    void Print();
    void Save();
    void Load();

    // The window's printer, set up for its report; created on first use.
    QPrinter& Printer();
    // Prints this window's pages on printer (the page range it names, or all).
    void PrintTo(QPrinter& printer) const;
    void SaveToFile(const QString& path) const;
    // Opens a saved report in a new preview window; throws EReportError.
    static TQRStandardPreview* OpenFile(const QString& path);

    bool IsClosed() const { return closed_; }
    int PaintedPageCount() const { return view_->PaintedPages(); }

    // Generation reports, from the run that fills the job; rowCount -1 while the records
    // are still being counted.
    void PagesAdded(int rowsDone, int rowCount);
    void GenerationFinished();
    void GenerationFailed(const QString& message);

    QAction* WholePageAction;
    QAction* PageWidthAction;
    QAction* Zoom100Action;
    QAction* ZoomInAction;
    QAction* ZoomOutAction;
    QAction* FirstPageAction;
    QAction* PriorPageAction;
    QAction* NextPageAction;
    QAction* LastPageAction;
    QAction* PrinterSetupAction;
    QAction* PrintAction;
    QAction* SaveAction;
    QAction* LoadAction;
    QAction* CloseAction;

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool Generating() const; // pages are still coming
    void UpdateState();
    // The pages are laid out for the report's paper: a set-up that chose another page is
    // put back, and the user is told.
    void KeepPaper();

    std::shared_ptr<TReportJob> job_;
    TQRPreviewView* view_;
    QLabel* pageLabel_;
    QLabel* statusLabel_;
    QProgressBar* progress_;
    std::unique_ptr<QPrinter> printer_;
    bool closed_ = false;
};
