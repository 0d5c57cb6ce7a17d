// The local dialect: tokens, their translation to SQLite, the shape test of a select, its
// order line in Czech order and its rewriting into a rowid list.

#include "platform/data/Dialect.h"

#include "platform/data/CzechOrder.h"
#include "platform/data/Error.h"

#include <QRegularExpression>
#include <algorithm>

namespace dialect {

namespace {

bool IdentStart(QChar c)
{
    // SQLite takes every character beyond ASCII as part of a name ("Příjmení").
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

// Digits and "$" count only after the first character, so "a1" is one name while "1a" starts as a
// number.
bool IdentPart(QChar c)
{
    return IdentStart(c) || c.isDigit() || c == u'$';
}

// Tokenize uses this test for the first character after ":" as well as the later ones, so ":1" is
// a placeholder named "1". Unlike in a name, "$" ends it.
bool ParamPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Scans a quoted run starting at i (the opening quote); a doubled quote stands for one.
// Returns the index after the closing quote, or -1 when it is missing.
qsizetype ScanQuoted(const QString& s, qsizetype i, QChar close, QString* value)
{
    qsizetype j = i + 1;
    while (j < s.size()) {
        if (s[j] == close) {
            // A doubled closing quote goes into value once and the scan goes on: "a""b" gives a"b.
            // Brackets have no such escape, so the first "]" always ends the name.
            if (j + 1 < s.size() && s[j + 1] == close && close != u']') {
                value->append(close);
                j += 2;
                continue;
            }
            return j + 1;
        }
        value->append(s[j]);
        ++j;
    }
    return -1;
}

// Moves the caller's index onto the token it returns, past blanks and comments, so the caller
// steps over that token with a plain ++i. At the end of the tokens it returns null, which IsWord,
// IsPunct and IsName all accept and answer with false.
const Token* Significant(const std::vector<Token>& t, size_t& i)
{
    while (i < t.size() && (t[i].kind == Token::Space || t[i].kind == Token::Comment))
        ++i;
    return i < t.size() ? &t[i] : nullptr;
}

// Matches bare words only: a quoted [from] is a QuotedIdent and so can never be taken for a
// keyword.
bool IsWord(const Token* t, const char* word)
{
    return t && t->kind == Token::Ident && t->value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool IsPunct(const Token* t, char c)
{
    return t && t->kind == Token::Punct && t->raw == QLatin1Char(c);
}

// A text in double quotes is left out, because in this dialect it is a constant and cannot name a
// field or a table.
bool IsName(const Token* t)
{
    return t && (t->kind == Token::Ident || t->kind == Token::QuotedIdent);
}

} // namespace

// One branch per kind of token, in the order they are tried; kept in one piece (a screen
// and a bit) because that order decides what a character starts.
std::vector<Token> Tokenize(const QString& s)
{
    // The tokens cover the input without gaps: each raw starts where the one before it ended,
    // blanks and comments included, so the raws joined together give the statement back.
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        const qsizetype start = i;
        Token t{Token::Punct, {}, {}};
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            t.kind = Token::Space;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            t.kind = Token::Comment;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                throw EDatabaseError(QStringLiteral("The statement has a comment that is not closed."));
            i = end + 2;
            t.kind = Token::Comment;
        } else if (c == u'"' || c == u'\'' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            i = ScanQuoted(s, i, close, &t.value);
            if (i < 0)
                throw EDatabaseError(QStringLiteral("The statement has a quoted text that is not closed: %1")
                                         .arg(s.mid(start, 40)));
            // The quote decides the meaning: double quotes make a Text that Render has to rewrite,
            // single quotes a Literal that is already SQLite's form, brackets and backticks a
            // name.
            t.kind = c == u'"' ? Token::Text : c == u'\'' ? Token::Literal : Token::QuotedIdent;
        } else if (c == u':' && i + 1 < n && ParamPart(s[i + 1])) {
            ++i;
            while (i < n && ParamPart(s[i]))
                ++i;
            t.kind = Token::Param;
            // The name is kept without its colon; that is the form that Render collects in names_.
            t.value = s.mid(start + 1, i - start - 1);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            while (i < n) {
                const QChar d = s[i];
                // Loose on purpose of splitting only: letters are taken too, so "1.5e3" and "0x1F"
                // stay whole, and whether the number is valid is left to SQLite.
                if (d.isLetterOrNumber() || d == u'.' || d == u'_')
                    ++i;
                else if ((d == u'+' || d == u'-') && (s[i - 1] == u'e' || s[i - 1] == u'E'))
                    ++i;
                else
                    break;
            }
            t.kind = Token::Number;
        } else if (IdentStart(c)) {
            while (i < n && IdentPart(s[i]))
                ++i;
            t.kind = Token::Ident;
            t.value = s.mid(start, i - start);
        } else {
            // Anything else is a token of one character, so "<=" comes out as two. Written side by
            // side again they still read as one operator.
            ++i;
            t.kind = Token::Punct;
        }
        t.raw = s.mid(start, i - start);
        out.push_back(std::move(t));
    }
    return out;
}

// names_ outlives the call: parts rendered one after another by the same Renderer go on with one
// numbering. An end beyond the last token is cut to the token count.
QString Renderer::Render(const std::vector<Token>& tokens, size_t begin, size_t end)
{
    QString out;
    for (size_t i = begin; i < end && i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        switch (t.kind) {
        case Token::Text: {
            // The value has lost its outer quotes and their doubling, so only single quotes need
            // doubling now: "it's" becomes 'it''s'.
            QString v = t.value;
            v.replace(u'\'', QStringLiteral("''"));
            out += u'\'' + v + u'\'';
            break;
        }
        case Token::Param: {
            // Looks for the name among those already seen before adding it, which keeps names_
            // free of duplicates: ":id, :name, :ID" gives ?1, ?2, ?1 and two names. SQLite counts
            // from 1, the list from 0.
            qsizetype index = -1;
            for (qsizetype k = 0; k < names_.size(); ++k)
                if (names_[k].compare(t.value, Qt::CaseInsensitive) == 0)
                    index = k;
            if (index < 0) {
                names_.append(t.value);
                index = names_.size() - 1;
            }
            out += u'?' + QString::number(index + 1);
            break;
        }
        default:
            out += t.raw;
        }
    }
    return out;
}

QString QuoteIdent(const QString& name)
{
    QString v = name;
    // Inner quotes are doubled so that the name cannot end early: a"b becomes "a""b".
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

bool SameIdent(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        // Folding needs both characters to be ASCII, so "JMENO" equals "jmeno" but "Č" differs
        // from "č". Sizes can be compared first because folding never changes a length.
        if (x < 0x80 && y < 0x80) {
            if (x >= 'A' && x <= 'Z')
                x += 32;
            if (y >= 'A' && y <= 'Z')
                y += 32;
        }
        if (x != y)
            return false;
    }
    return true;
}

namespace {

// Reads a select step by step. Each step returns false, with the reason, as soon as the
// statement is not a plain select of the one table.
class SelectReader {
public:
    SelectReader(const std::vector<Token>& tokens, const QString& table, TableSelect& result)
        : t_(tokens), table_(table), r_(result)
    {
    }

    bool Keyword();
    bool SelectList();
    bool TableName();
    bool Rest();

private:
    bool Item(const std::vector<const Token*>& it);
    bool Refuse(const QString& reason)
    {
        r_.reason = reason;
        return false;
    }

    // The tokens, the table's name and the result are held by reference, so they must outlive the
    // reader.
    const std::vector<Token>& t_;
    const QString& table_;
    TableSelect& r_;
    // The cursor that all steps share. Each step starts where the one before it stopped, so they
    // have to run in the order Keyword, SelectList, TableName, Rest.
    size_t i_ = 0;
};

// "select", not "select distinct"; "all" changes nothing.
bool SelectReader::Keyword()
{
    if (!IsWord(Significant(t_, i_), "select"))
        return Refuse(QStringLiteral("it is not a select statement"));
    ++i_;
    const Token* tok = Significant(t_, i_);
    if (IsWord(tok, "distinct"))
        return Refuse(QStringLiteral("it selects distinct rows"));
    if (IsWord(tok, "all"))
        ++i_;
    r_.listBegin = i_;
    return true;
}

// The select list: items split by commas outside parentheses, up to "from".
bool SelectReader::SelectList()
{
    // There is one item from the start, so an empty list ("select from data") or a trailing comma
    // leaves an empty item, which Item refuses.
    std::vector<std::vector<const Token*>> items(1);
    int depth = 0;
    for (;; ++i_) {
        const Token* tok = Significant(t_, i_);
        if (!tok)
            return Refuse(QStringLiteral("it reads no table"));
        if (IsPunct(tok, '('))
            ++depth;
        else if (IsPunct(tok, ')'))
            --depth;
        // Only a "from" outside parentheses ends the list; one inside belongs to a subquery, whose
        // tokens stay with the item and make Item refuse it.
        if (depth == 0 && IsWord(tok, "from"))
            break;
        if (depth == 0 && IsPunct(tok, ','))
            items.emplace_back();
        else
            items.back().push_back(tok);
    }
    r_.listEnd = i_;
    ++i_;
    for (const auto& it : items)
        if (!Item(it))
            return false;
    return true;
}

// One item: [data.]field [[as] title], or [data.]*.
bool SelectReader::Item(const std::vector<const Token*>& it)
{
    const QString notField = QStringLiteral("a column of the result is not a plain field of the table %1").arg(table_);
    TableSelect::Item item;
    size_t k = 0;
    // Gives null beyond the item's end, so the tests below can look ahead without checking its
    // length.
    auto at = [&](size_t n) -> const Token* { return n < it.size() ? it[n] : nullptr; };
    if (IsPunct(at(0), '.') || !at(0))
        return Refuse(notField);
    if (IsName(at(0)) && IsPunct(at(1), '.')) { // qualified by the table
        if (!SameIdent(at(0)->value, table_))
            return Refuse(notField);
        k = 2;
    }
    if (IsPunct(at(k), '*')) {
        item.star = true;
        ++k;
    } else if (IsName(at(k))) {
        item.column = at(k)->value;
        ++k;
    } else {
        return Refuse(notField);
    }
    if (!item.star && IsWord(at(k), "as"))
        ++k;
    // A title has to be the item's last token. In "data.Name as Titul", k goes from 2 past the
    // field and "as" to 4, the last of five tokens.
    if (!item.star && IsName(at(k)) && k + 1 == it.size()) {
        item.alias = at(k)->value;
        ++k;
    }
    // Tokens left over mean an expression: "count(*)" stops at its parenthesis and "Name + 1" at
    // the plus sign, and both are refused.
    if (k != it.size())
        return Refuse(notField);
    r_.items.push_back(item);
    return true;
}

// The one table alone, followed by nothing, where, order or limit.
bool SelectReader::TableName()
{
    const QString notAlone = QStringLiteral("it does not read the one table %1 alone").arg(table_);
    const Token* tok = Significant(t_, i_);
    if (!IsName(tok) || !SameIdent(tok->value, table_))
        return Refuse(notAlone);
    ++i_;
    // Points just behind the name, before any blank, so the rest can be appended to a new "FROM"
    // and table name without adding a space.
    r_.restBegin = i_;
    tok = Significant(t_, i_);
    // A second name here would be a table alias, and a comma or "join" a second table; all of them
    // are refused.
    if (tok && !IsWord(tok, "where") && !IsWord(tok, "order") && !IsWord(tok, "limit") && !IsPunct(tok, ';'))
        return Refuse(notAlone);
    return true;
}

// After the table: no grouping or combining of rows; notes subqueries and column numbers
// in the order line.
bool SelectReader::Rest()
{
    int depth = 0;
    bool afterOrderBy = false; // just after "order by" or a comma of its list
    bool inOrder = false;
    for (const Token* tok; (tok = Significant(t_, i_)); ++i_) {
        if (IsPunct(tok, '('))
            ++depth;
        else if (IsPunct(tok, ')'))
            --depth;
        // Tested before the depth check, because a subquery stands inside parentheses and would be
        // skipped by it.
        if (IsWord(tok, "select"))
            r_.nestedSelect = true;
        if (depth != 0)
            continue;
        for (const char* word : {"group", "having", "window", "union", "intersect", "except"})
            if (IsWord(tok, word))
                return Refuse(QStringLiteral("it groups or combines rows"));
        // The first "where" outside parentheses counts. Position 0 can mean "none" because the
        // statement's "select" comes before every clause.
        if (IsWord(tok, "where") && !r_.whereAt)
            r_.whereAt = i_;
        if (IsPunct(tok, ';') && !r_.endAt)
            r_.endAt = i_;
        if (IsWord(tok, "by") && inOrder) {
            afterOrderBy = true;
            r_.orderTermsBegin = i_ + 1;
            // Skips the reset at the end of the loop, so that afterOrderBy is still set when the
            // next token is looked at.
            continue;
        }
        if (IsWord(tok, "order")) {
            inOrder = true;
            if (!r_.orderAt)
                r_.orderAt = i_;
            continue;
        }
        if (IsWord(tok, "limit")) {
            // Ends the order line, so that the comma in "limit 10, 20" does not make 20 look like
            // a column number.
            inOrder = false;
            if (!r_.limitAt)
                r_.limitAt = i_;
        }
        if (afterOrderBy && tok->kind == Token::Number)
            r_.orderByNumber = true;
        // Holds for just one token: the 2 in "order by a, 2" is a column number, the 2 in "order
        // by a + 2" is not.
        afterOrderBy = inOrder && IsPunct(tok, ',');
    }
    return true;
}

} // namespace

TableSelect AnalyseSelect(const std::vector<Token>& t, const QString& table)
{
    TableSelect r;
    SelectReader reader(t, table, r);
    // The chain stops at the first step that refuses, so reason is that step's. The other fields
    // may then be partly filled; only ok tells whether they can be used.
    r.ok = reader.Keyword() && reader.SelectList() && reader.TableName() && reader.Rest();
    return r;
}

// ---------------------------------------------------------------- the table's fields

namespace {

int FieldIndex(const std::vector<QString>& tableColumns, const QString& name)
{
    for (size_t k = 0; k < tableColumns.size(); ++k)
        if (SameIdent(tableColumns[k], name))
            return int(k);
    return -1;
}

// Finds each result column among the table's fields (-1: not a field). Returns whether
// titles cannot be turned into fields safely: a title hides another field, or the rest
// of the statement holds a subquery or orders by column number.
bool MapColumns(const TableSelect& shape, const std::vector<QString>& tableColumns, std::vector<int>& columnMap)
{
    bool aliasesClash = shape.nestedSelect || shape.orderByNumber;
    for (const auto& item : shape.items) {
        // A star stands for all fields in the table's order: with three fields, "*, b" maps to 0,
        // 1, 2, 1 when b is the second.
        if (item.star) {
            for (size_t k = 0; k < tableColumns.size(); ++k)
                columnMap.push_back(int(k));
            continue;
        }
        const int k = FieldIndex(tableColumns, item.column);
        columnMap.push_back(k);
        if (!item.alias.isEmpty()) {
            const int other = FieldIndex(tableColumns, item.alias);
            // With "select a as b", "order by b" sorts by a's values, but in a select without
            // titles it would sort by the field b. A title equal to its own field's name changes
            // nothing and is no clash.
            if (other >= 0 && other != k)
                aliasesClash = true; // an alias hiding another field: keep SQLite's own resolution
        }
    }
    return aliasesClash;
}

} // namespace

// ---------------------------------------------------------------- the order line

namespace {

// One term of an order line: its tokens [begin, end), and the significant ones of its
// expression, before any direction or collation.
struct OrderTerm {
    size_t begin = 0, end = 0;
    std::vector<size_t> expression;
    bool collated = false;
    size_t lastSignificant = 0; // 0: the term is empty
};

// Reads the term that starts at begin, up to a comma, "limit" or ";" outside parentheses.
OrderTerm ReadTerm(const std::vector<Token>& t, size_t begin)
{
    OrderTerm term;
    term.begin = begin;
    int depth = 0;
    bool inExpression = true;
    size_t i = begin;
    for (; i < t.size(); ++i) {
        const Token* tok = &t[i];
        if (tok->kind == Token::Space || tok->kind == Token::Comment)
            continue;
        // Depth is counted before the tests below, so commas inside a call such as "max(a, b)" do
        // not end the term.
        if (IsPunct(tok, '('))
            ++depth;
        else if (IsPunct(tok, ')'))
            --depth;
        if (depth == 0 && (IsPunct(tok, ',') || IsPunct(tok, ';') || IsWord(tok, "limit")))
            break;
        // Direction words end the expression but not the term: they stay outside the part that
        // OrderInCzech replaces, and so are copied behind the key.
        if (depth == 0 && (IsWord(tok, "asc") || IsWord(tok, "desc") || IsWord(tok, "nulls")))
            inExpression = false;
        // Only noted here: OrderInCzech leaves a term with its own collation as written, whatever
        // its expression holds.
        if (depth == 0 && IsWord(tok, "collate"))
            term.collated = true;
        if (inExpression)
            term.expression.push_back(i);
        term.lastSignificant = i;
    }
    term.end = i;
    return term;
}

// The field that an order term's expression names, or -1.
int OrderedField(const std::vector<Token>& t, const std::vector<size_t>& expression, const TableSelect& shape,
                 const QString& table, const std::vector<QString>& tableColumns, const std::vector<int>& columnMap,
                 const FieldTitles& titles)
{
    const auto at = [&](size_t k) { return &t[expression[k]]; };
    if (expression.size() == 1 && at(0)->kind == Token::Number) {
        // A number picks a result column, not a field: with fields id and Name, "select Name, id
        // ... order by 1" has the map 1, 0 and gives field 1, Name. A number out of range gives -1
        // and stays for SQLite to judge.
        bool number = false;
        const int column = at(0)->raw.toInt(&number);
        return number && column >= 1 && column <= int(columnMap.size()) ? columnMap[size_t(column) - 1] : -1;
    }
    // A name qualified by the table means the field itself, so titles are not consulted.
    if (expression.size() == 3 && IsName(at(0)) && SameIdent(at(0)->value, table) && IsPunct(at(1), '.') &&
        IsName(at(2)))
        return FieldIndex(tableColumns, at(2)->value);
    if (expression.size() != 1 || !IsName(at(0)))
        return -1;
    const QString& name = at(0)->value;
    // The select list's titles come before the fields, so with "select a as b", "order by b" finds
    // a. The window's titles come last and can never hide a field.
    for (const auto& item : shape.items)
        if (!item.alias.isEmpty() && SameIdent(item.alias, name))
            return FieldIndex(tableColumns, item.column);
    if (const int field = FieldIndex(tableColumns, name); field >= 0)
        return field;
    for (const auto& [title, field] : titles)
        if (SameIdent(title, name))
            return FieldIndex(tableColumns, field);
    return -1;
}

} // namespace

std::vector<Token> OrderInCzech(const std::vector<Token>& tokens, const TableSelect& shape, const QString& table,
                                const std::vector<QString>& tableColumns, const FieldTitles& titles,
                                const QString& rowid)
{
    // shape must come from these same tokens, as its positions index them. The terms rewritten
    // below change the positions behind them, so a changed result needs a new AnalyseSelect before
    // it is planned.
    if (!shape.ok || shape.orderTermsBegin == 0)
        return tokens;
    std::vector<int> columnMap;
    // Only the map is needed here; clashing titles do not matter, because OrderedField resolves
    // each name itself.
    MapColumns(shape, tableColumns, columnMap);
    std::vector<Token> out(tokens.begin(), tokens.begin() + std::ptrdiff_t(shape.orderTermsBegin));
    size_t lastTermEnd = 0; // in out: just after the last term's last significant token
    size_t i = shape.orderTermsBegin;
    for (;;) {
        const OrderTerm term = ReadTerm(tokens, i);
        const int field = term.collated || term.expression.empty()
                              ? -1
                              : OrderedField(tokens, term.expression, shape, table, tableColumns, columnMap, titles);
        for (size_t k = term.begin; k < term.end; ++k) {
            if (field >= 0 && k == term.expression.front()) {
                // Puts czech_key("Name") in place of the expression, with the field spelled as the
                // table has it. These are finished tokens for Render: read again by Tokenize, the
                // name in double quotes would become a text constant.
                out.push_back({Token::Ident, QString::fromLatin1(kCzechKey), QString::fromLatin1(kCzechKey)});
                out.push_back({Token::Punct, QStringLiteral("("), {}});
                out.push_back({Token::QuotedIdent, QuoteIdent(tableColumns[size_t(field)]), tableColumns[size_t(field)]});
                out.push_back({Token::Punct, QStringLiteral(")"), {}});
                // Jumps to the expression's last token, so "data.Name" is replaced as a whole. The
                // test below then sees the new k and still notices when the expression also ends
                // the term.
                k = term.expression.back();
            } else {
                out.push_back(tokens[k]);
            }
            if (k == term.lastSignificant && term.lastSignificant != 0)
                lastTermEnd = out.size();
        }
        i = term.end;
        if (i < tokens.size() && IsPunct(&tokens[i], ',')) {
            out.push_back(tokens[i++]);
            continue;
        }
        break;
    }
    // The tie-breaker goes straight behind the last significant token, not behind trailing blanks
    // or comments, where a "--" comment would swallow it: "order by Name desc -- x" becomes "order
    // by czech_key("Name") desc, rowid -- x".
    if (!rowid.isEmpty() && lastTermEnd > 0) {
        const Token tie[] = {{Token::Punct, QStringLiteral(","), {}},
                             {Token::Space, QStringLiteral(" "), {}},
                             {Token::Ident, rowid, rowid}};
        out.insert(out.begin() + std::ptrdiff_t(lastTermEnd), std::begin(tie), std::end(tie));
    }
    // What ended the last term, "limit" or ";", and everything behind it is copied unchanged.
    out.insert(out.end(), tokens.begin() + std::ptrdiff_t(i), tokens.end());
    return out;
}

// ---------------------------------------------------------------- the rowid list

namespace {

// In the where and order lines, a title of the select list (one that names no field)
// becomes the field it titles, since the rowid select has no titles.
void TitlesToFields(std::vector<Token>& rest, const TableSelect& shape, const std::vector<QString>& tableColumns)
{
    for (size_t k = 0; k < rest.size(); ++k) {
        Token& t = rest[k];
        if (t.kind != Token::Ident && t.kind != Token::QuotedIdent)
            continue;
        size_t before = k, after = k + 1;
        // The comparison relies on Space and Comment being the first two kinds of the enum; a new
        // kind put before them would be skipped as a blank.
        while (before > 0 && rest[before - 1].kind <= Token::Comment)
            --before;
        while (after < rest.size() && rest[after].kind <= Token::Comment)
            ++after;
        const bool qualified = before > 0 && rest[before - 1].raw == QLatin1String(".");
        // Function names, such as the czech_key that OrderInCzech puts in, must stay even when a
        // title has the same name.
        const bool call = after < rest.size() && rest[after].raw == QLatin1String("(");
        const bool collation = before > 0 && rest[before - 1].kind == Token::Ident &&
                               rest[before - 1].value.compare(QLatin1String("collate"), Qt::CaseInsensitive) == 0;
        if (qualified || call || collation || FieldIndex(tableColumns, t.value) >= 0)
            continue;
        for (const auto& item : shape.items) {
            if (!item.alias.isEmpty() && SameIdent(item.alias, t.value)) {
                t.kind = Token::QuotedIdent;
                // The index cannot be -1: PlanRowids comes here only after each item has been
                // found among the fields. Only raw changes, which is what Render writes: with
                // "Name as Titul", "order by Titul" becomes order by "Name".
                t.raw = QuoteIdent(tableColumns[FieldIndex(tableColumns, item.column)]);
                break;
            }
        }
    }
}

// The where and order parts of the rowid select, for its bounded form. numbering has seen
// what comes before them, so that each placeholder keeps its number; comments become
// blanks, so that none can hide what follows it.
void PlanBounded(RowidSelect& plan, const TableSelect& shape, const std::vector<Token>& rest, Renderer numbering)
{
    // A statement with its own limit is left out, since Bounded adds a LIMIT and there can be only
    // one.
    plan.boundable = shape.orderAt != 0 && shape.limitAt == 0 && (shape.endAt == 0 || shape.endAt > shape.orderAt);
    if (!plan.boundable)
        return;
    std::vector<Token> clean = rest;
    for (Token& t : clean)
        if (t.kind == Token::Comment)
            t = Token{Token::Space, QStringLiteral(" "), {}};
    // The positions in shape count from the statement's start, while rest begins at restBegin: 15
    // with a restBegin of 10 is 5 here. TitlesToFields changes tokens in place, so the shift
    // holds.
    const size_t order = shape.orderAt - shape.restBegin;
    const size_t end = shape.endAt ? shape.endAt - shape.restBegin : clean.size();
    // Rendered before the order part and from a copy of the numbering, so names appear in the same
    // order as when PlanRowids renders the whole rest, and each gets the same number.
    if (shape.whereAt)
        plan.wherePart = numbering.Render(clean, shape.whereAt - shape.restBegin + 1, order);
    plan.orderPart = numbering.Render(clean, order, end);
}

} // namespace

QString RowidSelect::Bounded(const QString& rowidCondition, int rows) const
{
    QStringList conditions;
    if (!rowidCondition.isEmpty())
        conditions << rowidCondition;
    if (!wherePart.trimmed().isEmpty())
        conditions << u'(' + wherePart + u')';
    QString sql = selectPart;
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return sql + u' ' + orderPart + QStringLiteral(" LIMIT ") + QString::number(rows);
}

RowidSelect PlanRowids(const std::vector<Token>& tokens, const TableSelect& shape, const QString& table,
                       const std::vector<QString>& tableColumns, int resultColumns, const QString& rowid)
{
    RowidSelect plan;
    plan.rowid = rowid;
    const bool aliasesClash = MapColumns(shape, tableColumns, plan.columnMap);
    // A -1 in the map is a result column that is no field. Then, or when the number of columns
    // differs from what the statement gives, the plan goes back with ok still false and sql empty.
    const bool mapped = std::find(plan.columnMap.begin(), plan.columnMap.end(), -1) == plan.columnMap.end();
    if (!mapped || int(plan.columnMap.size()) != resultColumns)
        return plan;
    Renderer r;
    std::vector<Token> rest(tokens.begin() + shape.restBegin, tokens.end());
    if (!aliasesClash) {
        // Without a clash the list can be dropped, and titles in the rest have to become fields
        // first, or they would name nothing.
        TitlesToFields(rest, shape, tableColumns);
        plan.selectPart = QStringLiteral("SELECT %1 FROM %2").arg(plan.rowid, table);
    } else {
        // rowid last, so that column numbers in an order line keep their meaning
        plan.selectPart = QStringLiteral("SELECT ") + r.Render(tokens, shape.listBegin, shape.listEnd) +
                          QStringLiteral(", %1 FROM %2").arg(plan.rowid, table);
        // Columns count from 0, so behind three result columns the rowid is column 3. In the short
        // form it is the only column and stays at the default 0.
        plan.rowidColumn = resultColumns;
    }
    PlanBounded(plan, shape, rest, r);
    // r already knows the placeholders of a kept select list, so the rest goes on from their
    // numbers and paramNames covers both parts.
    plan.sql = plan.selectPart + r.Render(rest, 0, rest.size());
    plan.paramNames = r.ParamNames();
    plan.ok = true;
    return plan;
}

int DeclaredTextSize(const QString& declaredType)
{
    const QString type = declaredType.toUpper();
    // "INT" is tested first, as SQLite does: a type holding both "INT" and "CHAR" has integer
    // affinity and gives 0.
    const bool text = !type.contains(QLatin1String("INT")) &&
                      (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
                       type.contains(QLatin1String("TEXT")));
    // Takes the first number of the parentheses, with a comma or the closing one behind it: both
    // "VARCHAR(20)" and "VARCHAR(20, 5)" give 20.
    static const QRegularExpression size(QStringLiteral("\\(\\s*\\+?(\\d+)\\s*[,)]"));
    const QRegularExpressionMatch m = size.match(type);
    if (!text || !m.hasMatch())
        return 0;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    // A size too large for an int fails to convert and counts as none given.
    return ok ? n : 0;
}

} // namespace dialect
