// The data layer's exception.

#include "platform/data/Error.h"

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}
