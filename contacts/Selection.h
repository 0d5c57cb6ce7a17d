#pragma once
// The main window's selection statement: five lines (base select, where line, group
// line, order line, an empty line) rebuilt from the clause strings, and the fixed
// clauses the commands write.

#include <QString>

class TQuery;

// A where clause travels with the search pattern bound to its placeholders, if any.
struct WhereClause {
    QString Text;
    QString Pattern;
    bool HasPattern = false;

    static WhereClause Fixed(const QString& text) { return {text, QString(), false}; }
    static WhereClause Search(const QString& text, const QString& pattern) { return {text, pattern, true}; }
    bool operator==(const WhereClause&) const = default;
};

namespace selection {

// The one placeholder name of the search clauses.
inline const QString PatternParam = QStringLiteral("pattern");

inline const QString BaseSelectText = QStringLiteral(
    "select prijmeni as Příjmení, jmeno as Jméno, mobilni_telefoni_cislo as Mobilní_číslo, "
    "operator as Operátor, druhe_tel_cislo as Pevná_linka, Fax as Fax, skupina as Skupina, "
    "email1 as Email1, email2 as Email2, url as URL, poznamka as Poznámka from data");
inline const QString DefaultWhereText = QStringLiteral("where (jmeno like \"%\")");
inline const QString DefaultGroupText = QStringLiteral("and (skupina like \"%\")");

// Closes the query, writes the five lines, binds the where line's pattern and opens it.
// Catches nothing: a failed open leaves the query closed holding the new lines.
void Rebuild(TQuery& query, const QString& baseSelect, const WhereClause& where, const QString& group,
             const QString& order);

} // namespace selection
