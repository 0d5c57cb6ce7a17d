// The modal watcher of the test support: a box that no test answers fails the test within
// seconds and names its text, instead of hanging until the test runner's timeout.

#include "tests/support/Modal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

namespace {
const char* ChildVariable = "KORVEL_MODAL_WATCH_CHILD";
const QString UnexpectedText = QStringLiteral("Tuto zprávu nikdo nečeká");
} // namespace

// Run in a child process: meets a box that nobody answers.
class UnansweredBox : public QObject {
    Q_OBJECT
private slots:
    void showsABoxNobodyAnswers()
    {
        QMessageBox::critical(nullptr, QStringLiteral("Chyba"), UnexpectedText);
    }
};

class ModalWatchTest : public QObject {
    Q_OBJECT
private slots:
    void unexpectedBoxFailsTheTestAndNamesIt();
    void answerLapsesWithItsTestFunction();
    void laterAnswer();
};

void ModalWatchTest::unexpectedBoxFailsTheTestAndNamesIt()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Far less than the runner's timeout, far more than the watcher's grace.
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(UnexpectedText), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("FAIL!")), qPrintable(output));
}

// An answer asked for in one test function is not given to a box of the next one.
void ModalWatchTest::answerLapsesWithItsTestFunction()
{
    modal::AnswerMessageBox(QStringLiteral("OK"));
}

void ModalWatchTest::laterAnswer()
{
    QString seen;
    modal::AnswerMessageBox(QStringLiteral("&Yes"), &seen);
    const int before = modal::AnsweredCount();
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Otázka"), QStringLiteral("Pokračovat?"),
                                              QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(answer, QMessageBox::Yes); // the stale "OK" answer did not take the box and close it
    QCOMPARE(seen, QStringLiteral("Pokračovat?"));
    QCOMPARE(modal::AnsweredCount(), before + 1);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        UnansweredBox child;
        return QTest::qExec(&child, argc, argv);
    }
    ModalWatchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_modal.moc"
