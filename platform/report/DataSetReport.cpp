// The top of the kit, where the report meets its data set: reading the rows, and the
// report's preview over them. Kept apart so that the template, pagination, painting and
// the preview window stand without the database.

#include "platform/data/Query.h"
#include "platform/report/QuickRep.h"
#include "platform/report/ReportRun.h"

#include <climits>

namespace {

// The fields that the data printables name, found without regard to case, and their columns.
void ResolveFields(const TQuickRep& report, const TQuery* dataSet, QStringList& names, std::vector<int>& columns)
{
    if (!dataSet)
        throw EReportError(QStringLiteral("The report has no data set."));
    if (!dataSet->Active())
        throw EReportError(QStringLiteral("The report's data set is not open."));
    for (const TQRBand* band : report.Bands())
        for (const TQRPrintable* p : band->Printables())
            if (auto* text = qobject_cast<const TQRDBText*>(p)) {
                if (names.contains(text->DataField, Qt::CaseInsensitive))
                    continue;
                const TField* field = dataSet->FindField(text->DataField);
                if (!field)
                    throw EReportError(QStringLiteral("%1: Field '%2' not found").arg(text->objectName(), text->DataField));
                names.push_back(text->DataField);
                columns.push_back(field->Index());
            }
}

// A row that another program deleted since the data set opened is left out, so that it
// is neither printed blank nor counted; one that cannot be read stops the report.
void ReadRows(const TQuery& dataSet, const std::vector<int>& columns, int from, int to, std::vector<QStringList>& out)
{
    for (int r = from; r < to; ++r) {
        QStringList values;
        if (dataSet.RowValues(r, columns, values))
            out.push_back(std::move(values));
    }
}

} // namespace

// A preview's rows, read from the report's data set a part at a time, as far as the data set
// has listed them. The rows stand as the data set held them when the preview began: when
// the data set is about to close (a second print command rewrites it) the rest is read at
// once; any other change stops the preview rather than mixing another list into it.
class TDataSetRows : public TRowSource {
public:
    TDataSetRows(TQuickRep& report, std::shared_ptr<TReportJob> job)
        : query_(report.DataSet), job_(std::move(job))
    {
        ResolveFields(report, query_, job_->Rows.FieldNames, columns_);
        query_->First();
        Look();
        const auto lost = [this] {
            if (!Finished())
                lost_ = true;
            Detach();
        };
        connections_ = {
            QObject::connect(query_, &TQuery::DataSetClosing, [this] { ReadAll(); }),
            QObject::connect(query_, &TQuery::DataSetClosed, lost),
            QObject::connect(query_, &TQuery::DataSetOpened, lost),
            QObject::connect(query_, &TQuery::RowInserted, lost),
            QObject::connect(query_, &TQuery::RowRemoved, lost),
            QObject::connect(query_, &QObject::destroyed, lost),
        };
    }

    ~TDataSetRows() override { Detach(); }

    bool Read(int maxRows) override
    {
        if (lost_)
            throw EReportError(
                QStringLiteral("The report's data set was closed or changed before all its records were read."));
        if (!failure_.isEmpty())
            throw EReportError(failure_);
        if (Finished())
            return true;
        Look();
        const int to = next_ + std::min(listed_ - next_, std::max(1, maxRows));
        ReadRows(*query_, columns_, next_, to, job_->Rows.Rows);
        next_ = to;
        if (Finished())
            Detach();
        return Finished();
    }

    int RowCount() const override { return counted_ ? listed_ : -1; }
    bool Waiting() const override { return !counted_ && next_ >= listed_; }

    // Inside the data set's close: a failure waits for the next Read.
    void ReadAll()
    {
        try {
            query_->RecordCount(); // waits for the rest of the list
            Read(INT_MAX);
        } catch (const std::exception& error) {
            failure_ = QString::fromUtf8(error.what());
        }
    }

private:
    bool Finished() const { return counted_ && next_ >= listed_; }

    // What the data set has listed so far; whether that is all, first, so that a list
    // arriving in between is not taken for the whole.
    void Look()
    {
        counted_ = query_->RecordCountKnown();
        listed_ = query_->KnownRecordCount();
        if (counted_)
            job_->Rows.Rows.reserve(listed_);
    }

    void Detach()
    {
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
        connections_.clear();
    }

    TQuery* query_;
    std::shared_ptr<TReportJob> job_;
    std::vector<int> columns_;
    std::vector<QMetaObject::Connection> connections_;
    int listed_ = 0;
    bool counted_ = false;
    int next_ = 0; // the data set's rows looked at so far
    bool lost_ = false;
    QString failure_;
};

TReportRows TQuickRep::ReadDataSet() const
{
    TReportRows rows;
    std::vector<int> columns;
    ResolveFields(*this, DataSet, rows.FieldNames, columns);
    DataSet->First();
    const int count = DataSet->RecordCount();
    rows.Rows.reserve(count);
    ReadRows(*DataSet, columns, 0, count, rows.Rows);
    return rows;
}

void TQuickRep::Preview()
{
    auto job = NewReportJob(*this);
    // Checks the data set and its fields before any window opens.
    auto source = std::make_unique<TDataSetRows>(*this, job);
    auto paginator = std::make_unique<TPaginator>(*this, job->Rows, source->RowCount() == 0);
    RunPreview(job, std::move(paginator), std::move(source));
}
