#pragma once
// The local SQL dialect of the program's statements, translated to SQLite's:
// "text" is a text constant (never an identifier), ':name' is a placeholder bound by name.
// Also the shape test that tells whether a statement is a plain select from the one table,
// its order line put in the dialect's text order, and its rewriting into the statement that
// lists the rowids of its rows.
// Text work only: no SQLite here.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace dialect {

struct Token {
    enum Kind { Space, Comment, Ident, QuotedIdent, Text, Literal, Number, Param, Punct };
    Kind kind;
    QString raw;   // as written
    QString value; // Ident/QuotedIdent: the name; Text: the constant; Param: the name
};

// Throws EDatabaseError on an unterminated constant or comment.
std::vector<Token> Tokenize(const QString& sql);

// Writes tokens as SQLite SQL. Placeholders become ?1, ?2 ... in order of first use;
// every occurrence of one name (without regard to case) takes the same number.
class Renderer {
public:
    QString Render(const std::vector<Token>& tokens, size_t begin, size_t end);
    const QStringList& ParamNames() const { return names_; }

private:
    QStringList names_;
};

QString QuoteIdent(const QString& name); // "name" for generated SQLite SQL
// Identifier comparison as SQLite does it: ASCII letters folded, every other character exact.
bool SameIdent(const QString& a, const QString& b);

// A statement of the form: select <fields> from data [where ...] [order by ...] [limit ...].
struct TableSelect {
    struct Item {
        bool star = false;
        QString column; // the table's field (when not star)
        QString alias;  // empty when none
    };
    bool ok = false;
    QString reason;         // why it is not, when not
    std::vector<Item> items;
    size_t listBegin = 0, listEnd = 0; // token range of the select list
    size_t restBegin = 0;              // first token after the table name
    bool nestedSelect = false;         // a subquery follows the table name
    bool orderByNumber = false;        // an order term is a column number
    size_t orderTermsBegin = 0;        // first token after "order by"; 0: no order line
    // Where its clauses begin, among the tokens; 0: the statement has none.
    size_t whereAt = 0;                // "where"
    size_t orderAt = 0;                // "order" of the order line
    size_t limitAt = 0;                // "limit"
    size_t endAt = 0;                  // the ";" that ends the statement
};

TableSelect AnalyseSelect(const std::vector<Token>& tokens, const QString& table);

// Other names of the table's fields, title -> field: what a window shows them as, for order
// lines that name a title the statement itself does not give ("select * ... order by příjmení").
using FieldTitles = std::vector<std::pair<QString, QString>>;

// The order line of a plain select of the table in the dialect's text order (CzechOrder.h).
// A term that names a field orders by the field's Czech sort key; the name is looked up as
// SQLite would (a title of the select list first, then a field), then among titles, or it is
// the number of a result column. A term with a collation of its own, or any other expression,
// stays as written. A rowid name given ("rowid", or "_rowid_" when a field takes that name) is
// added as the last term, so that rows that tie keep the table's order. A statement without an
// order line comes back as it is.
std::vector<Token> OrderInCzech(const std::vector<Token>& tokens, const TableSelect& shape, const QString& table,
                                const std::vector<QString>& tableColumns, const FieldTitles& titles,
                                const QString& rowid);

// A plain select of the table rewritten to list only the rowids of its rows, in its order.
struct RowidSelect {
    bool ok = false;            // every result column is a field of the table
    std::vector<int> columnMap; // result column -> field of the table
    QString sql;
    int rowidColumn = 0;        // the column of sql that holds the rowid
    QString rowid = QStringLiteral("rowid"); // the name that reaches the rows' identities
    QStringList paramNames;     // the placeholders of sql, for ?1, ?2 ...

    // An ordered select without a limit of its own can list its first rows alone: SQLite
    // then sorts them in a heap of that size instead of sorting every row.
    bool boundable = false;
    // sql narrowed by a further condition on the table's rowid (empty: none) and cut after
    // its first rows; the placeholders stay those of sql.
    QString Bounded(const QString& rowidCondition, int rows) const;

    // The parts of sql that Bounded puts together: the select up to the table's name, the
    // where line's condition and the order line, comments left out.
    QString selectPart, wherePart, orderPart;
};

// tableColumns: the table's fields in order; resultColumns: the columns the statement gives;
// rowid: the name that reaches the rows' identities.
RowidSelect PlanRowids(const std::vector<Token>& tokens, const TableSelect& shape, const QString& table,
                       const std::vector<QString>& tableColumns, int resultColumns, const QString& rowid);

// The size that a declared type gives a text field ("VARCHAR(20)": 20); 0 when it gives
// none or the type is not a text type by SQLite's rules of affinity.
int DeclaredTextSize(const QString& declaredType);

} // namespace dialect
