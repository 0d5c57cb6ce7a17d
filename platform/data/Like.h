#pragma once
// "like" of the local dialect: "%" any run, "_" exactly one character (not one byte),
// case folded for every letter, accented ones included.

#include <cstddef>

struct sqlite3;

namespace dialect {

// pattern and text are UTF-8; escape is a code point or 0 for none.
bool LikeMatch(const char* pattern, std::size_t patternBytes, const char* text, std::size_t textBytes,
               char32_t escape = 0);

// Makes like(X,Y) and like(X,Y,Z) of the connection (and so the LIKE operator) ours.
int RegisterLike(sqlite3* db);

} // namespace dialect
