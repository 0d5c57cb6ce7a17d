#include "platform/data/Dialect.h"

#include "platform/data/Query.h"

namespace dialect {

namespace {

bool IdentStart(QChar c)
{
    // SQLite takes every character beyond ASCII as part of a name ("Příjmení").
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool IdentPart(QChar c)
{
    return IdentStart(c) || c.isDigit() || c == u'$';
}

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

const Token* Significant(const std::vector<Token>& t, size_t& i)
{
    while (i < t.size() && (t[i].kind == Token::Space || t[i].kind == Token::Comment))
        ++i;
    return i < t.size() ? &t[i] : nullptr;
}

bool IsWord(const Token* t, const char* word)
{
    return t && t->kind == Token::Ident && t->value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool IsPunct(const Token* t, char c)
{
    return t && t->kind == Token::Punct && t->raw == QLatin1Char(c);
}

bool IsName(const Token* t)
{
    return t && (t->kind == Token::Ident || t->kind == Token::QuotedIdent);
}

} // namespace

std::vector<Token> Tokenize(const QString& s)
{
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
            t.kind = c == u'"' ? Token::Text : c == u'\'' ? Token::Literal : Token::QuotedIdent;
        } else if (c == u':' && i + 1 < n && ParamPart(s[i + 1])) {
            ++i;
            while (i < n && ParamPart(s[i]))
                ++i;
            t.kind = Token::Param;
            t.value = s.mid(start + 1, i - start - 1);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            while (i < n) {
                const QChar d = s[i];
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
            ++i;
            t.kind = Token::Punct;
        }
        t.raw = s.mid(start, i - start);
        out.push_back(std::move(t));
    }
    return out;
}

QString Renderer::Render(const std::vector<Token>& tokens, size_t begin, size_t end)
{
    QString out;
    for (size_t i = begin; i < end && i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        switch (t.kind) {
        case Token::Text: {
            QString v = t.value;
            v.replace(u'\'', QStringLiteral("''"));
            out += u'\'' + v + u'\'';
            break;
        }
        case Token::Param: {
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
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

bool SameIdent(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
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

TableSelect AnalyseSelect(const std::vector<Token>& t, const QString& table)
{
    TableSelect r;
    size_t i = 0;
    if (!IsWord(Significant(t, i), "select")) {
        r.reason = QStringLiteral("it is not a select statement");
        return r;
    }
    ++i;
    const Token* tok = Significant(t, i);
    if (IsWord(tok, "distinct")) {
        r.reason = QStringLiteral("it selects distinct rows");
        return r;
    }
    if (IsWord(tok, "all"))
        ++i;
    r.listBegin = i;

    // The select list: items split by commas outside parentheses, up to "from".
    std::vector<std::vector<const Token*>> items(1);
    int depth = 0;
    for (;; ++i) {
        tok = Significant(t, i);
        if (!tok) {
            r.reason = QStringLiteral("it reads no table");
            return r;
        }
        if (IsPunct(tok, '('))
            ++depth;
        else if (IsPunct(tok, ')'))
            --depth;
        if (depth == 0 && IsWord(tok, "from"))
            break;
        if (depth == 0 && IsPunct(tok, ','))
            items.emplace_back();
        else
            items.back().push_back(tok);
    }
    r.listEnd = i;
    ++i;

    const QString notField = QStringLiteral("a column of the result is not a plain field of the table %1").arg(table);
    for (const auto& it : items) {
        TableSelect::Item item;
        size_t k = 0;
        auto at = [&](size_t n) -> const Token* { return n < it.size() ? it[n] : nullptr; };
        if (IsPunct(at(0), '.') || !at(0)) {
            r.reason = notField;
            return r;
        }
        if (IsName(at(0)) && IsPunct(at(1), '.')) { // qualified by the table
            if (!SameIdent(at(0)->value, table)) {
                r.reason = notField;
                return r;
            }
            k = 2;
        }
        if (IsPunct(at(k), '*')) {
            item.star = true;
            ++k;
        } else if (IsName(at(k))) {
            item.column = at(k)->value;
            ++k;
        } else {
            r.reason = notField;
            return r;
        }
        if (!item.star && IsWord(at(k), "as"))
            ++k;
        if (!item.star && IsName(at(k)) && k + 1 == it.size()) {
            item.alias = at(k)->value;
            ++k;
        }
        if (k != it.size()) {
            r.reason = notField;
            return r;
        }
        r.items.push_back(item);
    }

    tok = Significant(t, i);
    if (!IsName(tok) || !SameIdent(tok->value, table)) {
        r.reason = QStringLiteral("it does not read the one table %1 alone").arg(table);
        return r;
    }
    ++i;
    r.restBegin = i;
    tok = Significant(t, i);
    if (tok && !IsWord(tok, "where") && !IsWord(tok, "order") && !IsWord(tok, "limit") && !IsPunct(tok, ';')) {
        r.reason = QStringLiteral("it does not read the one table %1 alone").arg(table);
        return r;
    }

    depth = 0;
    bool afterOrderBy = false; // just after "order by" or a comma of its list
    bool inOrder = false;
    for (; (tok = Significant(t, i)); ++i) {
        if (IsPunct(tok, '('))
            ++depth;
        else if (IsPunct(tok, ')'))
            --depth;
        if (IsWord(tok, "select"))
            r.nestedSelect = true;
        if (depth == 0) {
            for (const char* word : {"group", "having", "window", "union", "intersect", "except"}) {
                if (IsWord(tok, word)) {
                    r.reason = QStringLiteral("it groups or combines rows");
                    return r;
                }
            }
            if (IsWord(tok, "by") && inOrder) {
                afterOrderBy = true;
                continue;
            }
            if (IsWord(tok, "order")) {
                inOrder = true;
                continue;
            }
            if (IsWord(tok, "limit"))
                inOrder = false;
            if (afterOrderBy && tok->kind == Token::Number)
                r.orderByNumber = true;
            afterOrderBy = inOrder && IsPunct(tok, ',');
        }
    }
    r.ok = true;
    return r;
}

} // namespace dialect
