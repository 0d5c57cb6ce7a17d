#include "contacts/Unit4.h"

#include "contacts/Contact.h"
#include "platform/data/Query.h"
#include "platform/report/Pagination.h"

TQuickReport4* QuickReport4 = nullptr;

namespace {

const QString kArial = QStringLiteral("Arial");
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

template <class T>
T* Place(TQRBand* band, const QString& name, double left, double top)
{
    auto* p = new T(band);
    p->setObjectName(name);
    p->Left = left;
    p->Top = top;
    return p;
}

TQRLabel* Label(TQRBand* band, const QString& name, const QString& caption, double left, double top)
{
    auto* label = Place<TQRLabel>(band, name, left, top);
    label->Caption = caption;
    return label;
}

TQRDBText* DBText(TQRBand* band, const QString& name, const QString& field, double left)
{
    auto* text = Place<TQRDBText>(band, name, left, 0.0);
    text->DataField = field;
    return text;
}

TQRBand* Band(TQuickRep* report, const QString& name, TQRBandType type, double height)
{
    auto* band = new TQRBand(report, type, height);
    band->setObjectName(name);
    band->Width = 189.97;
    band->Color = Qt::white;
    return band;
}

} // namespace

TQuickReport4::TQuickReport4(QObject* parent)
    : TQuickRep(parent)
{
    setObjectName(QStringLiteral("QuickReport4"));
    ReportTitle = QStringLiteral("Tisk");
    Page = TQRPage{}; // A4 portrait, 10 mm margins, one column
    PrintIfEmpty = true;
    PrinterSettings = TQRPrinterSettings{}; // one copy, single-sided, all pages, automatic bin
    Font = ReportFont(kArial, 10, false);
    FontColor = Qt::black;

    Query1 = new TQuery(this);
    Query1->setObjectName(QStringLiteral("Query1"));
    Query1->RequestLive = false;
    // The current selection's order line names a column title of the main window; the query
    // knows the titles, so that the list comes in the grid's order.
    for (const contact::Field& field : contact::Fields)
        Query1->FieldTitles.emplace_back(QString::fromUtf8(field.title), QString::fromUtf8(field.name));
    DataSet = Query1;

    QRBand1 = Band(this, QStringLiteral("QRBand1"), rbTitle, 10.58);
    QRLabel1 = Label(QRBand1, QStringLiteral("QRLabel1"), QStringLiteral("Telefoní čísla"), 78.32, 2.12);
    QRLabel1->Height = 6.61;
    QRLabel1->SetFont(kArial, 16, true, Qt::black);
    QRBand3 = Band(this, QStringLiteral("QRBand3"), rbDetail, 4.23);
    QRBand4 = Band(this, QStringLiteral("QRBand4"), rbColumnHeader, 11.38);
    QRSysData1 = Place<TQRSysData>(QRBand1, QStringLiteral("QRSysData1"), 173.57, 4.23);
    QRSysData1->Data = qrsPageNumber;
    QRLabel3 = Label(QRBand1, QStringLiteral("QRLabel3"), QStringLiteral("číslo stránky:"), 150.28, 4.23);
    QRBand2 = Band(this, QStringLiteral("QRBand2"), rbSummary, 29.37);
    QRLabel2 = Label(QRBand2, QStringLiteral("QRLabel2"), QStringLiteral("Vytištěno v programu Korvel"), 142.88, 19.05);
    QRLabel2->SetFont(kArial, 8, false, Qt::black);
    // Second number and fax first, so that the columns to their left cover what runs into them.
    QRDBText4 = DBText(QRBand3, QStringLiteral("QRDBText4"), QStringLiteral("Druhe_tel_cislo"), 114.30);
    QRDBText5 = DBText(QRBand3, QStringLiteral("QRDBText5"), QStringLiteral("Fax"), 152.40);
    QRDBText1 = DBText(QRBand3, QStringLiteral("QRDBText1"), QStringLiteral("Prijmeni"), 2.12);
    QRDBText2 = DBText(QRBand3, QStringLiteral("QRDBText2"), QStringLiteral("Jmeno"), 38.10);
    QRDBText3 = DBText(QRBand3, QStringLiteral("QRDBText3"), QStringLiteral("Mobilni_telefoni_cislo"), 74.08);
    // Right-aligned: its right edge stays at 186.00 mm and the number grows to the left.
    QRSysData2 = Place<TQRSysData>(QRBand2, QStringLiteral("QRSysData2"), 175.42, 6.35);
    QRSysData2->Width = 10.58;
    QRSysData2->Alignment = taRightJustify;
    QRSysData2->Data = qrsDetailCount;
    QRSysData2->SetFont(kArial, 10, true, kGreen);
    QRLabel10 = Label(QRBand2, QStringLiteral("QRLabel10"), QStringLiteral("Zobrazených záznamů:"), 129.12, 6.35);
    QRLabel10->SetFont(kArial, 10, true, kRed);
    QRShape2 = Place<TQRShape>(QRBand4, QStringLiteral("QRShape2"), 0.79, 0.0);
    QRShape2->Shape = qrsRectangle;
    QRShape2->Width = 188.38;
    QRShape2->Height = 8.73;
    const QString headings[] = {QStringLiteral("Příjmení"), QStringLiteral("Jméno"), QStringLiteral("Mobilní číslo"),
                                QStringLiteral("Druhé tel. číslo"), QStringLiteral("Fax")};
    const double lefts[] = {2.12, 38.10, 74.08, 114.30, 152.40};
    TQRLabel** labels[] = {&QRLabel4, &QRLabel5, &QRLabel6, &QRLabel7, &QRLabel8};
    for (int i = 0; i < 5; ++i) {
        *labels[i] = Label(QRBand4, QStringLiteral("QRLabel%1").arg(i + 4), headings[i], lefts[i], 2.12);
        (*labels[i])->SetFont(kArial, 10, true, Qt::black);
    }

    // The preview's first two pages show from the first rows of a list, before the whole
    // list is sorted.
    Query1->FirstRows = RowsFinishingPages(*this, 2);

    // Stored active: the report opens its query while it is created.
    Query1->SQL.Add(QStringLiteral("select * from data"));
    Query1->SQL.Add(QStringLiteral("order by prijmeni, jmeno"));
    Query1->Open();
}
