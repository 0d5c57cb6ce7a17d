#include "tests/support/Modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace modal {

namespace {
int answered = 0;

QString Plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}
} // namespace

void WhenModal(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> match, int timeoutMs)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=]() mutable {
        *waited += 10;
        QWidget* w = QApplication::activeModalWidget();
        const bool fits = w && w->isVisible() && (match ? match(w) : w != before.data());
        if (fits || *waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (fits)
                action(w);
        }
    });
    timer->start();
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
