/*
 * Turns clause strings into a running statement; an unused clause still takes its line, left
 * empty, so that code reading the lines by index finds them.
 */
#include "contacts/Selection.h"

#include "platform/data/Query.h"

namespace selection {

void Rebuild(TQuery& query, const QString& baseSelect, const WhereClause& where, const QString& group,
             const QString& order)
{
    query.Close();
    query.SQL.Clear();
    query.SQL.Add(baseSelect);
    query.SQL.Add(where.Text);
    query.SQL.Add(group);
    query.SQL.Add(order);
    query.SQL.Add(QString());
    if (where.HasPattern)
        query.SetParam(PatternParam, where.Pattern);
    query.Open();
}

} // namespace selection
