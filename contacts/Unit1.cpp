/*
 * Runs the main window: a grid over one query whose five SQL lines are replaced by the search,
 * sort and filter commands. These all pass through Reselect, which saves a pending edit and
 * reopens the query; the where and group clauses then in force are kept in file-level variables
 * for the next command to build on. The grid is read-only until the edit command unlocks it, and a
 * post or a move to another record locks it again. The print commands leave this query alone and
 * fill the report's own.
 */
#include "contacts/Unit1.h"

#include "contacts/Unit3.h"
#include "contacts/Unit4.h"
#include "info/Unit2.h"
#include "info/Unit5.h"
#include "info/Unit6.h"

#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Guard.h"
#include "platform/grid/DBGrid.h"

#include <QAction>
#include <QPalette>

// The destructor clears this, so it does not outlive the window it points to.
TForm1* Form1 = nullptr;

// Set in FormCreate and passed as the first line of each rebuilt statement.
QString BaseSelect;
QString DefaultWhere;
// The where clause, with its pattern, that sorting and group filters carry over. Together with
// CurrentGroup it is updated only after a Reselect has succeeded. The sort order is not
// remembered.
WhereClause CurrentWhere;
QString DefaultGroup;
QString CurrentGroup;
// Set once Form6 has been shown and closed, so later activations of the window do nothing.
bool StartupDone = false;

namespace {

// The search options' where clauses: one placeholder per tested field, all taking the
// one search pattern, several fields held together as one condition.
const QString SearchFirstName = QStringLiteral("where (jmeno like :pattern)");
const QString SearchSurname = QStringLiteral("where (prijmeni like :pattern)");
// The outer brackets matter because a group line starting with "and" follows. As "and" binds
// tighter than "or", without them the group would restrict only the last number field.
const QString SearchNumbers = QStringLiteral(
    "where ((mobilni_telefoni_cislo like :pattern) or (druhe_tel_cislo like :pattern) or (fax like :pattern))");
const QString SearchEmails = QStringLiteral("where ((email1 like :pattern) or (email2 like :pattern))");
const QString SearchUrl = QStringLiteral("where (url like :pattern)");
const QString SearchNote = QStringLiteral("where (poznamka like :pattern)");

// The sort clauses name column titles given by the base select, not fields of the table, so a
// changed title must be changed here too.
const QString OrderByFirstName = QStringLiteral("order by jméno");
const QString OrderBySurname = QStringLiteral("order by příjmení");
const QString OrderByMobile = QStringLiteral("order by Mobilní_číslo");

// With no % in it, the pattern has to match the whole operator value.
const QString WhereEurotel = QStringLiteral("where (operator like \"Eurotel\")");
const QString WhereOskar = QStringLiteral("where (operator like \"Oskar\")");
const QString WhereTMobile = QStringLiteral("where (operator like \"T-Mobile\")");
// Leaves out contacts whose number is empty or a single space. A null fails both comparisons and
// is left out as well.
const QString WhereLandline = QStringLiteral("where (druhe_tel_cislo <> \"\") and (druhe_tel_cislo <> \" \")");
// Matches any operator value, the empty one included, but not null, since like is never true for
// null.
const QString WhereAnyOperator = QStringLiteral("where (operator like \"%\")");

// The group clauses begin with "and", so they are valid only behind a where line. A command that
// leaves the where line empty must leave the group line empty too.
const QString GroupFirmy = QStringLiteral("and (skupina like \"Firmy\")");
const QString GroupJine = QStringLiteral("and (skupina like \"Jiné\")");
const QString GroupPratele = QStringLiteral("and (skupina like \"Přátelé\")");
const QString GroupRodina = QStringLiteral("and (skupina like \"Rodina\")");
const QString GroupAny = QStringLiteral("and (skupina like \"%\")");

// The colour Windows gives scroll bars, used as the grid's background.
const QColor ScrollBarColour(200, 200, 200);

// The size is in pixels, not points, so it does not vary with the screen's resolution setting.
QFont GridFont(int pixels, bool bold)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TForm1::TForm1()
{
    setupUi(this);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetClientSize(781, 411);
    SetColor(palette().color(QPalette::Button));
    GroupBox1->setFont(DefaultFont());

    DataSource1 = new TDataSource(this);
    DataSource1->AutoEdit = false;
    Query1 = new TQuery(this);
    Query1->RequestLive = true;
    Query1->SQL.Add(selection::BaseSelectText);
    for (int i = 0; i < 4; ++i)
        Query1->SQL.Add(QString());
    // Both hooks lock the grid again after an edit; they are set before the query is first opened.
    Query1->AfterPost = [this](TQuery* q) { Query1AfterPost(q); };
    Query1->AfterScroll = [this](TQuery* q) { Query1AfterScroll(q); };
    DataSource1->SetDataSet(Query1);

    DBGrid1->SetDataSource(DataSource1);
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetCellFont(GridFont(11, false));
    DBGrid1->SetTitleFont(GridFont(12, true));
    QPalette gridPalette = DBGrid1->palette();
    gridPalette.setColor(QPalette::Base, ScrollBarColour);
    DBGrid1->setPalette(gridPalette);

    BindHandlers();

    // Stored active: the query opens as the last step of loading; a failure ends creation.
    Query1->Open();
    // Comes after the opening, which therefore cannot rely on BaseSelect or the other variables
    // set there; the first statement is built directly from the constant.
    FormCreate(this);
}

// The comparison keeps the destruction of another instance from clearing a pointer that is not its
// own.
TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

// Ties the window's events, buttons and menu items to their methods. It needs the widgets setupUi
// creates, so it runs after that call.
void TForm1::BindHandlers()
{
    OnActivate = [this] { FormActivate(this); };
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(this, canClose); };

    const auto click = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
        // Captures the handler and the button by value, because the helper's parameters are gone
        // by the time a click arrives. The button is passed on as the sender.
        forms::Bind(button, &QAbstractButton::clicked, this, [this, handler, button] { (this->*handler)(button); });
    };
    click(Button1, &TForm1::Button1Click);
    click(Button2, &TForm1::Button2Click);
    click(Button3, &TForm1::Button3Click);
    click(Button4, &TForm1::Button4Click);
    click(Button5, &TForm1::Button5Click);
    click(Button6, &TForm1::Button6Click);
    click(Button7, &TForm1::Button7Click);

    // The same for menu items, which signal with triggered instead of clicked.
    const auto item = [this](QAction* action, void (TForm1::*handler)(QObject*)) {
        forms::Bind(action, &QAction::triggered, this, [this, handler, action] { (this->*handler)(action); });
    };
    item(Zavt1, &TForm1::Zavt1Click);
    item(Vlozznam1, &TForm1::Vlozznam1Click);
    item(Rady2, &TForm1::Rady2Click);
    item(Vyrobil1, &TForm1::Vyrobil1Click);
    item(Eurotel1, &TForm1::Eurotel1Click);
    item(Oskar1, &TForm1::Oskar1Click);
    item(TMobile1, &TForm1::TMobile1Click);
    item(Pevnlinka1, &TForm1::Pevnlinka1Click);
    item(Vechnyskupiny2, &TForm1::Vechnyskupiny2Click);
    item(Firmy1, &TForm1::Firmy1Click);
    item(Jin1, &TForm1::Jin1Click);
    item(Ptel1, &TForm1::Ptel1Click);
    item(Rodina1, &TForm1::Rodina1Click);
    item(Vechnyskupiny1, &TForm1::Vechnyskupiny1Click);
    item(Aktulnvbr1, &TForm1::Aktulnvbr1Click);
    item(Celdatabze1, &TForm1::Celdatabze1Click);
    item(Jenfirmy1, &TForm1::Jenfirmy1Click);
    item(Jenostatn1, &TForm1::Jenostatn1Click);
    item(Jen1, &TForm1::Jen1Click);
    item(Jenrodinu1, &TForm1::Jenrodinu1Click);
    item(JenEurotel1, &TForm1::JenEurotel1Click);
    item(JenOskar1, &TForm1::JenOskar1Click);
    item(JenTMobile1, &TForm1::JenTMobile1Click);
    item(JenPevnlinky1, &TForm1::JenPevnlinky1Click);
}

// --- Start-up and windows

void TForm1::FormCreate(QObject*)
{
    BaseSelect = selection::BaseSelectText;
    DefaultWhere = selection::DefaultWhereText;
    // The default clauses match any non-null value. They stand in where no filter is chosen, so
    // that a group line always has a where line to follow.
    CurrentWhere = WhereClause::Fixed(DefaultWhere);
    DefaultGroup = selection::DefaultGroupText;
    CurrentGroup = DefaultGroup;
    StartupDone = false;
}

void TForm1::FormActivate(QObject*)
{
    // A stray activation while the splash is still up must not open a second one.
    if (StartupDone || (Form6 && Form6->isVisible()))
        return;
    Application->CreateForm(Form6);
    Form6->ShowModal();
    // Only once the splash has closed: a failure above leaves it clear for the next activation.
    StartupDone = true;
}

void TForm1::Zavt1Click(QObject*)
{
    Close();
}

// Asks nothing and refuses nothing: a change typed into the grid is saved, not lost.
void TForm1::FormCloseQuery(QObject*, bool&)
{
    DBGrid1->PostChangedRecord();
}

// The common path of search, sort and filters. Callers store their new clauses only after it
// returns, so if the post or the opening throws, CurrentWhere and CurrentGroup still hold the
// previous selection.
void TForm1::Reselect(const WhereClause& where, const QString& group, const QString& order)
{
    // Must come before the rebuild, which closes the query and with it the record being edited.
    DBGrid1->PostChangedRecord();
    selection::Rebuild(*Query1, BaseSelect, where, group, order);
}

void TForm1::Vlozznam1Click(QObject*)
{
    Application->CreateForm(Form3);
    Form3->ShowModal();
}

void TForm1::Rady2Click(QObject*)
{
    Application->CreateForm(Form5);
    Form5->ShowModal();
}

void TForm1::Vyrobil1Click(QObject*)
{
    Application->CreateForm(Form2);
    Form2->ShowModal();
}

// --- Search, sort, show all

void TForm1::Button1Click(QObject*)
{
    const QString text = Edit1->text();
    QString clause;
    if (RadioButton1->isChecked())
        clause = SearchFirstName;
    else if (RadioButton2->isChecked())
        clause = SearchSurname;
    else if (RadioButton3->isChecked())
        clause = SearchNumbers;
    else if (RadioButton4->isChecked())
        clause = SearchEmails;
    else if (RadioButton5->isChecked())
        clause = SearchUrl;
    else if (RadioButton6->isChecked())
        clause = SearchNote;
    else
        return;
    // The text may stand anywhere in the field: "nov" becomes "%nov%". Empty text gives "%%",
    // which matches every non-null value. It is bound as a parameter, so quotes typed by the user
    // cannot break the statement.
    const WhereClause where = WhereClause::Search(clause, QStringLiteral("%") + text + QStringLiteral("%"));
    // Keeps the group filter but drops any sort order.
    Reselect(where, CurrentGroup, QString());
    CurrentWhere = where;
}

// Reopens the present selection with an order line. The order lasts until the next search or
// filter, which passes an empty one.
void TForm1::Sort(const QString& order)
{
    Reselect(CurrentWhere, CurrentGroup, order);
}

void TForm1::Button2Click(QObject*)
{
    Sort(OrderByFirstName);
}

void TForm1::Button3Click(QObject*)
{
    Sort(OrderBySurname);
}

void TForm1::Button4Click(QObject*)
{
    Sort(OrderByMobile);
}

void TForm1::Button6Click(QObject*)
{
    // With the other lines empty only the base select remains, so contacts with null fields are
    // listed too.
    Reselect(WhereClause(), QString(), QString());
    CurrentWhere = WhereClause::Fixed(DefaultWhere);
}

// --- Operator, landline and group filters

void TForm1::OperatorFilter(const QString& where)
{
    Reselect(WhereClause::Fixed(where), QString(), QString());
    CurrentWhere = WhereClause::Fixed(where);
    CurrentGroup = DefaultGroup;
}

// Replaces only the group line. The where clause stays, whether it came from a search with its
// pattern or from an operator filter.
void TForm1::GroupFilter(const QString& group)
{
    Reselect(CurrentWhere, group, QString());
    CurrentGroup = group;
}

void TForm1::Eurotel1Click(QObject*) { OperatorFilter(WhereEurotel); }
void TForm1::Oskar1Click(QObject*) { OperatorFilter(WhereOskar); }
void TForm1::TMobile1Click(QObject*) { OperatorFilter(WhereTMobile); }
void TForm1::Pevnlinka1Click(QObject*) { OperatorFilter(WhereLandline); }
// Lifts the operator filter, and the group filter with it; Vechnyskupiny1Click lifts only the
// group filter and keeps the where line.
void TForm1::Vechnyskupiny2Click(QObject*) { OperatorFilter(WhereAnyOperator); }
void TForm1::Firmy1Click(QObject*) { GroupFilter(GroupFirmy); }
void TForm1::Jin1Click(QObject*) { GroupFilter(GroupJine); }
void TForm1::Ptel1Click(QObject*) { GroupFilter(GroupPratele); }
void TForm1::Rodina1Click(QObject*) { GroupFilter(GroupRodina); }
void TForm1::Vechnyskupiny1Click(QObject*) { GroupFilter(GroupAny); }

// --- Editing and deleting

void TForm1::Button7Click(QObject*)
{
    try {
        // The grid is unlocked before the query enters edit mode. Query1AfterPost or
        // Query1AfterScroll locks it again.
        DBGrid1->SetReadOnly(false);
        Query1->Edit();
    } catch (...) {
        MessageDlg(QStringLiteral("Záznam se nepodařilo editovat!"), mtError, mbOK);
    }
}

void TForm1::Button5Click(QObject*)
{
    // Any answer but Yes, closing the dialog included, leaves the record alone.
    if (MessageDlg(QStringLiteral("Opravdu chcete smazat tento záznam?"), mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    try {
        DBGrid1->SetReadOnly(false);
        Query1->Delete();
        DBGrid1->SetReadOnly(true);
    } catch (...) {
        MessageDlg(QStringLiteral("Záznam se nepodařilo odstranit!"), mtError, mbOK);
    }
}

void TForm1::Query1AfterPost(TQuery*)
{
    DBGrid1->SetReadOnly(true);
}

// Moving to another record ends the permission to edit, so Button7 has to be pressed again for
// each contact.
void TForm1::Query1AfterScroll(TQuery*)
{
    DBGrid1->SetReadOnly(true);
}

// --- Printed lists

namespace {

const QString ReportSelect = QStringLiteral("select * from data");
// The report selects the fields under their own names, so its order line uses those and not the
// grid's column titles.
const QString ReportOrder = QStringLiteral("order by prijmeni, jmeno");
// Complete where lines, unlike the "and" clauses of the grid's group filters, because nothing
// stands before them in the report's statement.
const QString ReportFirmy = QStringLiteral("where (skupina like \"Firmy\")");
const QString ReportJine = QStringLiteral("where (skupina like \"Jiné\")");
const QString ReportPratele = QStringLiteral("where (skupina like \"Přátelé\")");
const QString ReportRodina = QStringLiteral("where (skupina like \"Rodina\")");
const QString ReportEurotel = QStringLiteral("where (operator like \"Eurotel\")");
const QString ReportOskar = QStringLiteral("where (operator like \"Oskar\")");
const QString ReportTMobile = QStringLiteral("where (operator like \"T-Mobile\")");
const QString ReportLandline = QStringLiteral("where (druhe_tel_cislo <> \" \")and(druhe_tel_cislo <> \"\")");

// Fills the report's query with the list's lines (and the where line's pattern, if any),
// opens it and waits in the preview until its window closes.
void PrintList(const QStringList& lines, const std::vector<std::pair<QString, QString>>& params = {})
{
    // One report object serves every list, so its query is closed and its old lines are cleared
    // before the new ones go in.
    TQuickReport4* report = QuickReport4;
    try {
        report->Query1->Close();
        report->Query1->SQL.Clear();
        for (const QString& line : lines)
            report->Query1->SQL.Add(line);
        for (const auto& [name, value] : params)
            report->Query1->SetParam(name, value);
        report->Query1->Open();
        report->Preview();
    } catch (...) {
        // Covers the whole sequence: a statement that fails to open and a preview that fails to
        // show both end in this message, and nothing is thrown to the caller.
        MessageDlg(QStringLiteral("Nepodařilo se zobrazit náhled před tiskem!"), mtError, mbOK);
    }
}

// Prints one group or operator from the whole table, whatever the grid is showing.
void PrintFixedList(const QString& where)
{
    PrintList({ReportSelect, where, ReportOrder});
}

} // namespace

void TForm1::Aktulnvbr1Click(QObject*)
{
    // Lines two to five of the selection statement as they stand, the pattern with them.
    QStringList lines{ReportSelect};
    for (int i = 1; i <= 4; ++i)
        lines << Query1->SQL[i];
    std::vector<std::pair<QString, QString>> params;
    // A search clause carries only a placeholder, so its value has to be copied to the report's
    // query as well.
    for (const QString& name : Query1->ParamNames())
        params.emplace_back(name, Query1->Param(name));
    PrintList(lines, params);
}

void TForm1::Celdatabze1Click(QObject*)
{
    // Has no where line at all, so contacts with null fields are printed too.
    PrintList({ReportSelect, ReportOrder});
}

void TForm1::Jenfirmy1Click(QObject*) { PrintFixedList(ReportFirmy); }
void TForm1::Jenostatn1Click(QObject*) { PrintFixedList(ReportJine); }
void TForm1::Jen1Click(QObject*) { PrintFixedList(ReportPratele); }
void TForm1::Jenrodinu1Click(QObject*) { PrintFixedList(ReportRodina); }
void TForm1::JenEurotel1Click(QObject*) { PrintFixedList(ReportEurotel); }
void TForm1::JenOskar1Click(QObject*) { PrintFixedList(ReportOskar); }
void TForm1::JenTMobile1Click(QObject*) { PrintFixedList(ReportTMobile); }
void TForm1::JenPevnlinky1Click(QObject*) { PrintFixedList(ReportLandline); }
