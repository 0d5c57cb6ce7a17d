#pragma once
// Message boxes of the two kinds the program uses; button texts stay English.

#include <QString>

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

// Shows a modal message box and returns the modal result of the button pressed
// (mrCancel when the box is closed otherwise).
int MessageDlg(const QString& message, TMsgDlgType type, unsigned buttons, int helpContext = 0);
