#pragma once
// The one exception of the data layer, shared by every file of it (and by its callers through Query.h).

#include <QString>
#include <stdexcept>

// Every failure of the data layer: a plain-words message with the engine's own text.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};
