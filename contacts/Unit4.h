#pragma once
// The report of every printed list: its own query, the page set-up, four bands and their
// printables. It is pure definition; the print commands fill its query and preview it.

#include "platform/report/QuickRep.h"

class TQuery;

class TQuickReport4 : public TQuickRep {
    Q_OBJECT
public:
    // Opens Query1; a failure to open leaves the constructor.
    explicit TQuickReport4(QObject* parent = nullptr);

    TQuery* Query1;
    TQRBand* QRBand1;
    TQRLabel* QRLabel1;
    TQRBand* QRBand3;
    TQRBand* QRBand4;
    TQRSysData* QRSysData1;
    TQRLabel* QRLabel3;
    TQRBand* QRBand2;
    TQRLabel* QRLabel2;
    TQRDBText* QRDBText4;
    TQRDBText* QRDBText5;
    TQRDBText* QRDBText1;
    TQRDBText* QRDBText2;
    TQRDBText* QRDBText3;
    TQRSysData* QRSysData2;
    TQRLabel* QRLabel10;
    TQRShape* QRShape2;
    TQRLabel* QRLabel4;
    TQRLabel* QRLabel5;
    TQRLabel* QRLabel6;
    TQRLabel* QRLabel7;
    TQRLabel* QRLabel8;
};

extern TQuickReport4* QuickReport4;
