#pragma once
// The main window: the grid of contacts with search, sort, filters, editing, printing.

#include "contacts/Selection.h"
#include "platform/forms/Form.h"
#include "ui_Unit1.h"

class TDataSource;
class TQuery;

class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    TDataSource* DataSource1 = nullptr;
    TQuery* Query1 = nullptr;

    // Start-up and windows
    void FormCreate(QObject* Sender);
    void FormActivate(QObject* Sender);
    void Zavt1Click(QObject* Sender);
    void Vlozznam1Click(QObject* Sender);
    void Rady2Click(QObject* Sender);
    void Vyrobil1Click(QObject* Sender);

    // Search, sort, show all
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button6Click(QObject* Sender);

    // Operator, landline and group filters
    void Eurotel1Click(QObject* Sender);
    void Oskar1Click(QObject* Sender);
    void TMobile1Click(QObject* Sender);
    void Pevnlinka1Click(QObject* Sender);
    void Vechnyskupiny2Click(QObject* Sender);
    void Firmy1Click(QObject* Sender);
    void Jin1Click(QObject* Sender);
    void Ptel1Click(QObject* Sender);
    void Rodina1Click(QObject* Sender);
    void Vechnyskupiny1Click(QObject* Sender);

    // Editing and deleting
    void Button7Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Query1AfterPost(TQuery* DataSet);
    void Query1AfterScroll(TQuery* DataSet);

    // Printed lists
    void Aktulnvbr1Click(QObject* Sender);
    void Celdatabze1Click(QObject* Sender);
    void Jenfirmy1Click(QObject* Sender);
    void Jenostatn1Click(QObject* Sender);
    void Jen1Click(QObject* Sender);
    void Jenrodinu1Click(QObject* Sender);
    void JenEurotel1Click(QObject* Sender);
    void JenOskar1Click(QObject* Sender);
    void JenTMobile1Click(QObject* Sender);
    void JenPevnlinky1Click(QObject* Sender);

    // The one way the commands give Query1 a new statement: a record being changed in the
    // grid is posted first, then the selection statement is rebuilt and opened.
    void Reselect(const WhereClause& where, const QString& group, const QString& order);

private:
    void BindHandlers();
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void OperatorFilter(const QString& where);
    void GroupFilter(const QString& group);
    void Sort(const QString& order);
};

extern TForm1* Form1;

// The clause strings of the selection statement.
extern QString BaseSelect;
extern QString DefaultWhere;
extern WhereClause CurrentWhere;
extern QString DefaultGroup;
extern QString CurrentGroup;
extern bool StartupDone;
