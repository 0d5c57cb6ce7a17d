#pragma once
// A data.db of n contacts with plausible Czech values, always the same for the same n.

#include <QString>

namespace bench {

// Creates path (replacing it) with the project's schema and n contacts.
// Throws std::runtime_error on failure.
void GenerateContacts(const QString& path, int n, const QString& schemaPath);

} // namespace bench
