#pragma once
// The text order of the local dialect: Czech alphabetical order, as a Czech dictionary or
// phone book sorts (C < Č, H < Ch < I, R < Ř, S < Š, Z < Ž; accents such as á, ď, é and
// case only break ties; digits before letters). ICU's "cs" collator makes one sort key per
// text, and SQLite orders the keys by their bytes: the collator runs once per row, not once
// per comparison. Texts without letters, as phone numbers are, keep the order of their bytes
// and come before the texts with letters.

struct sqlite3;

namespace dialect {

// czech_key(X): the sort key of a text X, itself a text with one character below U+0100 for
// each of the key's bytes, so that keys compare as their bytes under SQLite's binary text
// order; any other value (NULL, a number) as it is, so that those keep their place before
// the texts.
inline constexpr const char* kCzechKey = "czech_key";

// Registers czech_key on the connection, with a collator of its own.
int RegisterCzechKey(sqlite3* db);

} // namespace dialect
