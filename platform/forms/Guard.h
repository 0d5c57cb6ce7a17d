#pragma once
// Event handlers run inside a guard: an exception that a handler lets out is shown
// by the application's default exception message and never crosses Qt's own code.

#include <QObject>
#include <functional>
#include <utility>

namespace forms {

// Runs f; an escaping exception goes to TApplication::ShowException.
void Guard(const std::function<void()>& f);

// Connects a signal to a handler that takes no arguments, run inside Guard.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection Bind(Sender* sender, Signal signal, const QObject* context, Handler handler)
{
    return QObject::connect(sender, signal, context,
                            [h = std::move(handler)]() { Guard(h); });
}

} // namespace forms
