#pragma once
// Test fixtures: a fresh temporary working directory with a data.db built by the
// project's schema, and readers that look at the file through a separate connection.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace fixture {

using Row = QStringList; // the eleven fields in table order

// A temporary folder that is the working directory while the object lives.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    QString Path() const { return dir_.path(); }
    QString DbPath() const { return dir_.path() + QStringLiteral("/data.db"); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// A contact row from its fields; missing trailing fields are empty texts.
Row Contact(const QString& prijmeni, const QString& jmeno, const QString& mobil = {},
            const QString& operator_ = {}, const QString& druhe = {}, const QString& fax = {},
            const QString& skupina = {}, const QString& email1 = {}, const QString& email2 = {},
            const QString& url = {}, const QString& poznamka = {});

// Creates path with the project's schema, the rows, then any extra SQL.
void CreateContactDb(const QString& path, const std::vector<Row>& rows, const QString& extraSql = {});

// Runs SQL on the file through its own connection (fails the test on error).
void Exec(const QString& path, const QString& sql);

// Every row of a statement as texts (NULL becomes "<NULL>").
std::vector<Row> Select(const QString& path, const QString& sql = QStringLiteral("select * from data order by rowid"));

QByteArray FileHash(const QString& path);

// A trigger by which the file refuses every change of a row, with the text "refused".
inline const QString RefuseUpdates =
    QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON data BEGIN SELECT RAISE(ABORT, 'refused'); END;");

// A small table whose rows make the selections of the main window tell apart.
std::vector<Row> SampleContacts();

// Contacts in no order whose surnames and first names show each rule of Czech alphabetical
// order, with the orders a Czech phone book gives them, each row as "surname/first name".
struct CzechRegister {
    std::vector<Row> rows;
    QStringList bySurname;          // ordered by surname alone: the two Nováks in table order
    QStringList bySurnameThenName;  // by surname, then first name
    QStringList byFirstName;        // by first name alone: the two Adams in table order
};
CzechRegister CzechContacts();
// "surname/first name" of rows whose surnames and first names come as two columns.
QStringList NamePairs(const QStringList& surnames, const QStringList& firstNames);

// count contacts whose names repeat, so that many tie in an order by name; every mobile
// number differs, so that rows that tie still print differently. Groups, operators and
// landlines vary as well.
std::vector<Row> TiedContacts(int count);

} // namespace fixture
