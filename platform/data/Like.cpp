// The dialect's like: matching by code point with case folding, and its registration on a connection.

#include "platform/data/Like.h"

#include <QChar>
#include <sqlite3.h>
#include <vector>

namespace dialect {

namespace {

using Byte = unsigned char;

constexpr char32_t kAnyOne = 0xFFFFFFFE; // "_"
constexpr char32_t kAnyRun = 0xFFFFFFFF; // "%"
constexpr char32_t kTableEnd = 0x250;    // Latin letters up to here fold by table

struct FoldTables {
    Byte ascii[128];
    char32_t latin[kTableEnd];
    FoldTables()
    {
        for (int c = 0; c < 128; ++c)
            ascii[c] = static_cast<Byte>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        for (char32_t c = 0; c < kTableEnd; ++c)
            latin[c] = QChar::toCaseFolded(c);
    }
};
const FoldTables kFold;

// One code point; a byte that is not valid UTF-8 becomes a value no real character has,
// so it matches only itself.
inline char32_t Decode(const Byte*& s, const Byte* e)
{
    const unsigned c = *s++;
    if (c < 0x80)
        return c;
    int more;
    char32_t cp;
    if (c >= 0xF0 && c < 0xF8) {
        more = 3;
        cp = c & 0x07;
    } else if (c >= 0xE0 && c < 0xF0) {
        more = 2;
        cp = c & 0x0F;
    } else if (c >= 0xC0 && c < 0xE0) {
        more = 1;
        cp = c & 0x1F;
    } else {
        return 0x110000 + c;
    }
    for (int k = 0; k < more; ++k) {
        if (s >= e || (*s & 0xC0) != 0x80)
            return 0x110000 + c;
        cp = (cp << 6) | (*s++ & 0x3F);
    }
    return cp;
}

inline char32_t Fold(char32_t c)
{
    if (c < 0x80)
        return kFold.ascii[c];
    if (c < kTableEnd)
        return kFold.latin[c];
    if (c > 0x10FFFF)
        return c;
    return QChar::toCaseFolded(c);
}

// The pattern folded once: literals folded, wildcards as the two marks.
struct Pattern {
    std::vector<char32_t> elems;
    char32_t escape = 0;
    bool valid = true; // false: an escape with nothing after it, which matches nothing
};

void Compile(const Byte* p, const Byte* pe, char32_t escape, Pattern& out)
{
    out.elems.clear();
    out.escape = escape;
    out.valid = true;
    while (p < pe) {
        char32_t c = Decode(p, pe);
        if (escape && c == escape) {
            if (p >= pe) {
                out.valid = false;
                return;
            }
            out.elems.push_back(Fold(Decode(p, pe)));
        } else if (c == '%') {
            if (out.elems.empty() || out.elems.back() != kAnyRun)
                out.elems.push_back(kAnyRun);
        } else if (c == '_') {
            out.elems.push_back(kAnyOne);
        } else {
            out.elems.push_back(Fold(c));
        }
    }
}

// Moves s to the first place where the literal e could match.
inline const Byte* SkipTo(const Byte* s, const Byte* se, char32_t e)
{
    if (e < 0x80) {
        while (s < se && *s < 0x80 && kFold.ascii[*s] != e)
            ++s;
    } else if (e < kAnyOne) {
        // An ASCII character folds to ASCII, so it never matches this one.
        while (s < se && *s < 0x80)
            ++s;
    }
    return s;
}

bool Match(const Pattern& pat, const Byte* s, const Byte* const se)
{
    if (!pat.valid)
        return false;
    const char32_t* const elems = pat.elems.data();
    const size_t n = pat.elems.size();
    size_t p = 0;
    size_t starP = SIZE_MAX; // pattern just after the last "%"
    const Byte* starS = nullptr;

    for (;;) {
        if (p < n) {
            const char32_t e = elems[p];
            if (e == kAnyRun) {
                if (++p == n)
                    return true;
                starP = p;
                s = starS = SkipTo(s, se, elems[p]);
                continue;
            }
            if (s < se) {
                if (e == kAnyOne) {
                    Decode(s, se);
                    ++p;
                    continue;
                }
                if (*s < 0x80) {
                    if (kFold.ascii[*s] == e) {
                        ++s;
                        ++p;
                        continue;
                    }
                } else {
                    const Byte* t = s;
                    if (Fold(Decode(t, se)) == e) {
                        s = t;
                        ++p;
                        continue;
                    }
                }
            }
        } else if (s == se) {
            return true;
        }
        if (starP == SIZE_MAX || starS >= se)
            return false;
        Decode(starS, se);
        s = starS = SkipTo(starS, se, elems[starP]);
        p = starP;
    }
}

void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || (argc == 3 && sqlite3_value_type(argv[2]) == SQLITE_NULL)) {
        sqlite3_result_null(ctx);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const Byte* e = sqlite3_value_text(argv[2]);
        const int n = sqlite3_value_bytes(argv[2]);
        const Byte* end = e + n;
        if (n > 0)
            escape = Decode(e, end);
        if (n == 0 || e != end) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    // The folded pattern is kept with the statement while the pattern stays the same,
    // so a scan folds it once, not once per row.
    auto* pattern = static_cast<Pattern*>(sqlite3_get_auxdata(ctx, 0));
    const bool fresh = !pattern || pattern->escape != escape;
    if (fresh) {
        const Byte* p = sqlite3_value_text(argv[0]);
        const int n = sqlite3_value_bytes(argv[0]);
        if (!pattern)
            pattern = new Pattern;
        Compile(p, p + n, escape, *pattern);
    }
    // The program reads a NULL field as an empty text, so it compares like one.
    const Byte* text = reinterpret_cast<const Byte*>("");
    int textBytes = 0;
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) {
        text = sqlite3_value_text(argv[1]);
        textBytes = sqlite3_value_bytes(argv[1]);
    }
    sqlite3_result_int(ctx, Match(*pattern, text, text + textBytes) ? 1 : 0);
    if (fresh && sqlite3_get_auxdata(ctx, 0) != pattern)
        sqlite3_set_auxdata(ctx, 0, pattern, [](void* p) { delete static_cast<Pattern*>(p); });
}

} // namespace

bool LikeMatch(const char* pattern, std::size_t patternBytes, const char* text, std::size_t textBytes,
               char32_t escape)
{
    Pattern compiled;
    const Byte* p = reinterpret_cast<const Byte*>(pattern);
    Compile(p, p + patternBytes, escape, compiled);
    const Byte* s = reinterpret_cast<const Byte*>(text);
    return Match(compiled, s, s + textBytes);
}

int RegisterLike(sqlite3* db)
{
    // Innocuous: the file's own views, checks and indexes may use it, with trust of the schema off.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr);
    return rc;
}

} // namespace dialect
