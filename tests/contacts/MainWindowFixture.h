#pragma once
// A main window over a fixture data.db in a fresh working directory.

#include "contacts/Unit1.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "tests/support/Fixture.h"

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
