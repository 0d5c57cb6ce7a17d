#pragma once
// A main window over a fixture data.db in a fresh working directory.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/support/Fixture.h"
#include "tests/support/Keys.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

struct MainWindowFixture {
    fixture::TempWorkDir dir;

    explicit MainWindowFixture(const std::vector<fixture::Row>& rows = fixture::SampleContacts(),
                               const QString& extraSql = {})
    {
        fixture::CreateContactDb(dir.DbPath(), rows, extraSql);
        Application->CreateForm(Form1);
        // No splash in these tests: the first activation has happened.
        StartupDone = true;
    }
    ~MainWindowFixture() { delete Form1; }

    TQuery& Query() const { return *Form1->Query1; }
    std::vector<fixture::Row> FileRows() const { return fixture::Select(dir.DbPath()); }

    // The values of one column of the grid's query, in result order.
    QStringList Column(int column) const
    {
        QStringList values;
        for (int row = 0; row < Query().RecordCount(); ++row)
            values << Query().Value(row, column);
        return values;
    }
};

// Types text over a cell of the main window's grid, as a person would: F2 opens the cell's
// editor, Ctrl+A takes its text, the keys replace it; the editor stays open.
inline void TypeInGridCell(int row, int column, const QString& text)
{
    TDBGrid* grid = Form1->DBGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, column));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = grid->CellEditor();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    keys::Type(editor, text);
}

// Runs one command as a user would: "search:<option 1-6 or 0 for none>:<text>", "sort:<name|surname|mobile>",
// "all", "op:<Eurotel|Oskar|T-Mobile|landline|any>", "group:<Firmy|Jiné|Přátelé|Rodina|any>",
// "add:<surname>" (through a new entry dialog).
inline void Run(const QString& command)
{
    const QStringList parts = command.split(':');
    const QString verb = parts[0];
    if (verb == "search") {
        QRadioButton* options[] = {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3,
                                   Form1->RadioButton4, Form1->RadioButton5, Form1->RadioButton6};
        const int option = parts[1].toInt();
        if (option == 0) {
            for (QRadioButton* b : options)
                b->setAutoExclusive(false), b->setChecked(false);
        } else {
            QTest::mouseClick(options[option - 1], Qt::LeftButton);
        }
        Form1->Edit1->clear();
        keys::Type(Form1->Edit1, parts.mid(2).join(QLatin1Char(':')));
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    } else if (verb == "sort") {
        QPushButton* b = parts[1] == "name" ? Form1->Button2 : parts[1] == "surname" ? Form1->Button3 : Form1->Button4;
        QTest::mouseClick(b, Qt::LeftButton);
    } else if (verb == "all") {
        QTest::mouseClick(Form1->Button6, Qt::LeftButton);
    } else if (verb == "op") {
        const QString v = parts[1];
        (v == "Eurotel" ? Form1->Eurotel1 : v == "Oskar" ? Form1->Oskar1 : v == "T-Mobile" ? Form1->TMobile1
         : v == "landline" ? Form1->Pevnlinka1 : Form1->Vechnyskupiny2)->trigger();
    } else if (verb == "add") {
        Application->CreateForm(Form3);
        Form3->show();
        keys::Type(Form3->Edit2, parts[1]);
        QTest::mouseClick(Form3->Button1, Qt::LeftButton);
        Form3->close();
    } else if (verb == "group") {
        const QString v = parts[1];
        (v == "Firmy" ? Form1->Firmy1 : v == "Jiné" ? Form1->Jin1 : v == "Přátelé" ? Form1->Ptel1
         : v == "Rodina" ? Form1->Rodina1 : Form1->Vechnyskupiny1)->trigger();
    }
}
