#pragma once
// Finding and waiting for preview windows, as a person would look at them: a preview is
// not modal, so its readiness is polled, up to a deadline on the clock.

#include "platform/report/Preview.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QTimer>
#include <functional>

namespace reporttest {

inline QList<TQRStandardPreview*> Previews()
{
    QList<TQRStandardPreview*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TQRStandardPreview*>(w); p && !p->IsClosed())
            out << p;
    return out;
}

// Calls then once ready() holds, looking while the application handles its messages.
// Gives up after timeoutMs.
inline void When(std::function<bool()> ready, std::function<void()> then, int timeoutMs = 60000)
{
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        const bool fits = ready();
        if (fits || deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (fits)
                then();
        }
    });
    timer->start(5);
}

// Calls check on a preview window that is not open yet, once ready(window) holds
// (by default: every page generated). Gives up after timeoutMs.
inline void WhenPreview(std::function<void(TQRStandardPreview*)> check,
                        std::function<bool(TQRStandardPreview*)> ready = {}, int timeoutMs = 60000)
{
    const auto before = Previews();
    const auto found = [before] {
        TQRStandardPreview* window = nullptr;
        for (TQRStandardPreview* p : Previews())
            if (!before.contains(p))
                window = p;
        return window;
    };
    When([=] {
        TQRStandardPreview* w = found();
        return w && (ready ? ready(w) : w->Job().Complete);
    }, [=] { check(found()); }, timeoutMs);
}

} // namespace reporttest
