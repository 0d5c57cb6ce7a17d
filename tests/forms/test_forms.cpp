// The form base class, the guard around handlers, message boxes and start-up failure.

#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/Guard.h"
#include "tests/support/Modal.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

class FormsTest : public QObject {
    Q_OBJECT
private slots:
    void closeWhileModalWaitsForTheHandlerAndAsksTheCloseQuery_data();
    void closeWhileModalWaitsForTheHandlerAndAsksTheCloseQuery();
    void closeBoxConsultsTheCloseQuery();
    void escapingExceptionShowsTheDefaultMessageAndCarriesOn();
    void confirmationGoesOnOnlyWithYes_data();
    void confirmationGoesOnOnlyWithYes();
    void executeReportsStartupFailure();
    void boxSurvivesItsWindowBeingDeleted();
    void fixedClientAreaAndCentred();
};

void FormsTest::closeWhileModalWaitsForTheHandlerAndAsksTheCloseQuery_data()
{
    QTest::addColumn<bool>("allowAfterRequest");
    QTest::addColumn<bool>("closes");
    QTest::newRow("allowed after the request, in the same handler") << true << true;
    QTest::newRow("never allowed") << false << false;
}

void FormsTest::closeWhileModalWaitsForTheHandlerAndAsksTheCloseQuery()
{
    QFETCH(bool, allowAfterRequest);
    QFETCH(bool, closes);

    TForm form;
    form.setCentralWidget(new QWidget);
    bool allowed = false;
    int queries = 0;
    form.OnCloseQuery = [&](bool& canClose) {
        ++queries;
        canClose = allowed;
    };
    bool visibleRightAfterClose = false;
    QTimer::singleShot(50, &form, [&] {
        form.Close();
        visibleRightAfterClose = form.isVisible();
        if (allowAfterRequest)
            allowed = true;
    });
    // A way out for the refused case, so the test cannot hang.
    QTimer::singleShot(600, &form, [&] {
        allowed = true;
        form.Close();
    });
    QElapsedTimer clock;
    clock.start();
    const int result = form.ShowModal();

    QVERIFY(visibleRightAfterClose);
    QCOMPARE(result, int(mrCancel));
    QVERIFY(!form.isVisible());
    if (closes) {
        QVERIFY(clock.elapsed() < 550);
        QCOMPARE(queries, 1);
    } else {
        QVERIFY(clock.elapsed() >= 550);
        QCOMPARE(queries, 2);
    }
}

void FormsTest::closeBoxConsultsTheCloseQuery()
{
    TForm form;
    form.setCentralWidget(new QWidget);
    bool allowed = false;
    form.OnCloseQuery = [&](bool& canClose) { canClose = allowed; };
    form.show();
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    allowed = true;
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
}

void FormsTest::escapingExceptionShowsTheDefaultMessageAndCarriesOn()
{
    QPushButton button;
    int after = 0;
    forms::Bind(&button, &QPushButton::clicked, &button, [] { throw std::runtime_error("Tabulka chybí"); });
    forms::Bind(&button, &QPushButton::clicked, &button, [&] { ++after; });
    QString seen;
    int icon = -1;
    modal::AnswerMessageBox("OK", &seen, &icon);
    button.click();
    QCOMPARE(seen, QStringLiteral("Tabulka chybí"));
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(after, 1);
}

void FormsTest::confirmationGoesOnOnlyWithYes_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << "&Yes" << int(mrYes);
    QTest::newRow("no") << "&No" << int(mrNo);
}

void FormsTest::confirmationGoesOnOnlyWithYes()
{
    QFETCH(QString, answer);
    QFETCH(int, result);
    QString seen;
    int icon = -1;
    modal::AnswerMessageBox(answer, &seen, &icon);
    QCOMPARE(MessageDlg(QStringLiteral("Opravdu?"), mtConfirmation, mbYes | mbNo), result);
    QCOMPARE(seen, QStringLiteral("Opravdu?"));
    QCOMPARE(icon, int(QMessageBox::Question));
}

void FormsTest::executeReportsStartupFailure()
{
    QString seen;
    modal::AnswerMessageBox("OK", &seen);
    const int status = Application->Execute([] { throw std::runtime_error("data.db nenalezen"); });
    QCOMPARE(status, 1);
    QCOMPARE(seen, QStringLiteral("data.db nenalezen"));
    QCOMPARE(Application->Execute([] {}), 0);
}

void FormsTest::boxSurvivesItsWindowBeingDeleted()
{
    auto* window = new TForm;
    window->setCentralWidget(new QWidget);
    window->show();
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    QPointer<TForm> guard = window;
    modal::WhenModal([&](QWidget* box) {
        QCOMPARE(box->parentWidget(), window);
        delete window;
    }, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
    QCOMPARE(MessageDlg(QStringLiteral("Chyba"), mtError, mbOK), int(mrCancel));
    QVERIFY(guard.isNull());
}

void FormsTest::fixedClientAreaAndCentred()
{
    TForm form;
    form.setCentralWidget(new QWidget);
    form.SetClientSize(336, 311);
    form.show();
    QCOMPARE(form.centralWidget()->size(), QSize(336, 311));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.font().pixelSize(), 11);
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    FormsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_forms.moc"
