// The part of the report that reads its data set; kept apart so that the template,
// pagination and preview stand without the database.

#include "platform/data/Query.h"
#include "platform/report/QuickRep.h"

TReportRows TQuickRep::ReadDataSet() const
{
    if (!DataSet)
        throw EReportError(QStringLiteral("The report has no data set."));
    if (!DataSet->Active())
        throw EReportError(QStringLiteral("The report's data set is not open."));
    // Only the fields that the data printables name, found without regard to case.
    TReportRows rows;
    std::vector<int> columns;
    for (const TQRBand* band : bands_)
        for (const TQRPrintable* p : band->Printables())
            if (auto* text = qobject_cast<const TQRDBText*>(p)) {
                if (rows.FieldNames.contains(text->DataField, Qt::CaseInsensitive))
                    continue;
                const TField* field = DataSet->FindField(text->DataField);
                if (!field)
                    throw EReportError(QStringLiteral("%1: Field '%2' not found").arg(text->objectName(), text->DataField));
                rows.FieldNames.push_back(text->DataField);
                columns.push_back(field->Index());
            }
    DataSet->First();
    const int count = DataSet->RecordCount();
    rows.Rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QStringList values;
        values.reserve(static_cast<qsizetype>(columns.size()));
        for (int column : columns)
            values.push_back(DataSet->Value(r, column));
        rows.Rows.push_back(std::move(values));
    }
    return rows;
}

void TQuickRep::Preview()
{
    PreviewRows(ReadDataSet());
}
