#include "tests/support/Modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <list>

namespace modal {

namespace {

int answered = 0;

QString Plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// An answer a test asked for: it belongs to the test function (and data row) that asked, and
// lapses at its deadline.
struct Answer {
    std::function<void(QWidget*)> action;
    std::function<bool(QWidget*)> match;
    QPointer<QWidget> before; // without a match: any modal window but this one
    QDeadlineTimer deadline;
    QByteArray test;
};

QByteArray CurrentTest()
{
    const char* function = QTest::currentTestFunction();
    const char* tag = QTest::currentDataTag();
    return QByteArray(function ? function : "") + '/' + (tag ? tag : "");
}

// Every modal window that shows is offered to the answers in the order they were asked for,
// as soon as its own event loop runs. A window that no answer takes and that is still open
// after a grace period fails the running test, naming its text, and is closed so that the
// test goes on instead of hanging.
class Watcher : public QObject {
public:
    static Watcher& Instance()
    {
        static auto* watcher = new Watcher;
        return *watcher;
    }

    void Add(Answer answer)
    {
        answers_.push_back(std::move(answer));
        // A window that is already open may be the one asked for.
        if (QWidget* open = QApplication::activeModalWidget())
            Offer(open);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* w = static_cast<QWidget*>(object);
            if (w->isWindow() && w->isModal())
                Offer(w);
        }
        return false;
    }

private:
    static constexpr int UnexpectedGraceMs = 10000;

    Watcher() { qApp->installEventFilter(this); }

    // Queued: the window's modal loop must be running before anyone clicks it.
    void Offer(QWidget* window)
    {
        QPointer<QWidget> w = window;
        QMetaObject::invokeMethod(this, [this, w] { Give(w); }, Qt::QueuedConnection);
    }

    // The first live answer that fits takes the window.
    void Give(const QPointer<QWidget>& w)
    {
        if (!w || !w->isVisible())
            return;
        const QByteArray test = CurrentTest();
        for (auto it = answers_.begin(); it != answers_.end();) {
            if (it->deadline.hasExpired() || it->test != test) {
                it = answers_.erase(it);
                continue;
            }
            const bool fits = it->match ? it->match(w) : w != it->before.data();
            if (fits) {
                const auto action = std::move(it->action);
                answers_.erase(it);
                action(w);
                return;
            }
            ++it;
        }
        QTimer::singleShot(UnexpectedGraceMs, this, [w] {
            if (!w || !w->isVisible() || !w->isModal())
                return;
            auto* box = qobject_cast<QMessageBox*>(w);
            const QString text = box ? box->text() : w->windowTitle();
            const QByteArray message =
                QStringLiteral("a modal window that no test expected stayed open: \"%1\"").arg(text).toUtf8();
            QTest::qFail(message.constData(), __FILE__, __LINE__);
            w->close();
            // A window that refuses to close would hang the test: end it instead.
            QTimer::singleShot(2000, qApp, [w, message] {
                if (w && w->isVisible() && w->isModal())
                    qFatal("%s", message.constData());
            });
        });
    }

    std::list<Answer> answers_;
};

// Installed when the application starts, so that a test that never asks for an answer still
// fails at once on a box it did not expect.
void InstallWatcher()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        Watcher::Instance();
}
Q_COREAPP_STARTUP_FUNCTION(InstallWatcher)

} // namespace

void WhenModal(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> match, int timeoutMs)
{
    Watcher::Instance().Add({std::move(action), std::move(match), QApplication::activeModalWidget(),
                             QDeadlineTimer(timeoutMs), CurrentTest()});
}

void AnswerMessageBox(const QString& buttonText, QString* seenText, int* seenIcon, int timeoutMs)
{
    WhenModal(
        [=](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (seenText)
                *seenText = box->text();
            if (seenIcon)
                *seenIcon = box->icon();
            for (QAbstractButton* b : box->buttons()) {
                if (Plain(b->text()) == Plain(buttonText)) {
                    ++answered;
                    b->click();
                    return;
                }
            }
            box->close();
        },
        [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, timeoutMs);
}

int AnsweredCount()
{
    return answered;
}

} // namespace modal
