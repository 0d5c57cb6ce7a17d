// The form base class, the guard around handlers, message boxes and start-up failure.

#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/Guard.h"
#include "tests/support/Keys.h"
#include "tests/support/Modal.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// A form with an edit box, a radio group laid out against its tab order (c, a, b from
// left to right, tabbed a, b, c), another edit box and a push button.
struct KeyboardForm {
    // The raw pointers below belong to the widget tree: the constructor puts them under client and
    // setCentralWidget hands client to form, so destroying form frees them.
    TForm form;
    QLineEdit* before = new QLineEdit;
    QGroupBox* group = new QGroupBox(QStringLiteral("Skupina:"));
    // Having the group box as their common parent makes the three radio buttons exclusive, so
    // checking one unchecks the others.
    QRadioButton* a = new QRadioButton(QStringLiteral("a"), group);
    QRadioButton* b = new QRadioButton(QStringLiteral("b"), group);
    QRadioButton* c = new QRadioButton(QStringLiteral("c"), group);
    QLineEdit* after = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Zobraz"));
    int clicks = 0;

    // selected must be "a", "b" or "c": the button found by that name is used without a null
    // check.
    explicit KeyboardForm(const QString& selected = QStringLiteral("a"))
    {
        auto* client = new QWidget;
        // The radio buttons are left out because they already have the group as parent; moving
        // them to client would take them out of it.
        for (QWidget* w : std::initializer_list<QWidget*>{before, group, after, button})
            w->setParent(client);
        // The object names are how the data rows, ShowWithFocusOn and keys::FocusName refer to the
        // controls.
        before->setObjectName("before");
        after->setObjectName("after");
        button->setObjectName("button");
        for (QRadioButton* r : {a, b, c})
            r->setObjectName(r->text());
        before->setGeometry(8, 8, 100, 21);
        group->setGeometry(8, 40, 200, 41);
        // These positions count from the group's corner, not the client's. c stands at 16, a at 72
        // and b at 128, which gives the order c, a, b on screen.
        c->setGeometry(16, 16, 50, 17);
        a->setGeometry(72, 16, 50, 17);
        b->setGeometry(128, 16, 50, 17);
        after->setGeometry(8, 90, 100, 21);
        button->setGeometry(8, 120, 75, 25);
        form.setCentralWidget(client);
        form.SetClientSize(220, 160);
        // Each call places its second widget right after its first, so the pairs have to run as a
        // chain from before to button, and only once the widgets share one window.
        QWidget::setTabOrder(before, a);
        QWidget::setTabOrder(a, b);
        QWidget::setTabOrder(b, c);
        QWidget::setTabOrder(c, after);
        QWidget::setTabOrder(after, button);
        client->findChild<QRadioButton*>(selected)->setChecked(true);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }

    // Shows the form active, focus on the named control.
    bool ShowWithFocusOn(const QString& name)
    {
        form.show();
        form.activateWindow();
        // Focus and key events reach the active window, so a form that did not become active would
        // make the key tests fail for the wrong reason. Callers verify the result.
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        form.findChild<QWidget*>(name)->setFocus(Qt::OtherFocusReason);
        return true;
    }

    QString Selected() const
    {
        for (QRadioButton* r : {a, b, c})
            if (r->isChecked())
                return r->objectName();
        // Matches no object name, so a group without a selection shows up plainly in a failed
        // comparison.
        return QStringLiteral("<none>");
    }
};

} // namespace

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
    void centredHalfTheSpareRoomRoundedDown_data();
    void centredHalfTheSpareRoomRoundedDown();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void tabEntersARadioGroupAtItsSelectedButton_data();
    void tabEntersARadioGroupAtItsSelectedButton();
    void arrowsMoveTheSelectionInTabOrder_data();
    void arrowsMoveTheSelectionInTabOrder();
};

void FormsTest::closeWhileModalWaitsForTheHandlerAndAsksTheCloseQuery_data()
{
    QTest::addColumn<bool>("allowAfterRequest");
    QTest::addColumn<bool>("closes");
    QTest::newRow("allowed after the request, in the same handler") << true << true;
    QTest::newRow("never allowed") << false << false;
}

// In the first row allowed is still false when Close is called and turns true later in the same
// handler. A query asked at once would refuse; closing after a single query shows it was put off
// until the handler had returned.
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
    // The form is the timers' context, so the 600 ms shot is dropped with the form when the first
    // row finishes early and cannot reach locals that are gone.
    QTimer::singleShot(50, &form, [&] {
        form.Close();
        visibleRightAfterClose = form.isVisible();
        if (allowAfterRequest)
            allowed = true;
    });
    // A way out for the refused case, so the test cannot hang.
    QTimer::singleShot(600, &form, [&] {
        // In the refused row this second request is the one that succeeds, which makes two
        // queries: one refused at about 50 ms and one allowed at about 600 ms.
        allowed = true;
        form.Close();
    });
    QElapsedTimer clock;
    clock.start();
    // Blocks until the form closes; both timers fire inside its event loop.
    const int result = form.ShowModal();

    QVERIFY(visibleRightAfterClose);
    QCOMPARE(result, int(mrCancel));
    QVERIFY(!form.isVisible());
    if (closes) {
        // 550 lies between the two requests at 50 and 600 ms, so the elapsed time tells which of
        // them closed the form.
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
    // This is Qt's own close, which reports a refusal at once by returning false, unlike Close
    // during ShowModal in the test above.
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
    // Two handlers on one signal run in the order they were connected. The first one throws, so
    // the second runs only if Bind stops the exception before it leaves the handler.
    forms::Bind(&button, &QPushButton::clicked, &button, [] { throw std::runtime_error("Tabulka chybí"); });
    forms::Bind(&button, &QPushButton::clicked, &button, [&] { ++after; });
    QString seen;
    int icon = -1;
    modal::AnswerMessageBox("OK", &seen, &icon);
    // click returns after both handlers have run, the box included, so the results can be checked
    // right away.
    button.click();
    QCOMPARE(seen, QStringLiteral("Tabulka chybí"));
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(after, 1);
}

void FormsTest::confirmationGoesOnOnlyWithYes_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    // The answer is the button's full label, and the ampersand that marks its shortcut letter is
    // part of it.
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
    // A second run on the same Application object, with nothing thrown, shows that the failed
    // status is not carried over.
    QCOMPARE(Application->Execute([] {}), 0);
}

void FormsTest::boxSurvivesItsWindowBeingDeleted()
{
    auto* window = new TForm;
    window->setCentralWidget(new QWidget);
    window->show();
    window->activateWindow();
    // The box takes the active window as its parent, so the window has to be active before
    // MessageDlg is called.
    QTRY_VERIFY(window->isActiveWindow());
    // Turns null when the window is deleted, so the last check can ask about the window without
    // touching freed memory.
    QPointer<TForm> guard = window;
    modal::WhenModal([&](QWidget* box) {
        QCOMPARE(box->parentWidget(), window);
        // The box is a child of the window and goes with it, while MessageDlg is still waiting in
        // the box's event loop.
        delete window;
    }, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
    // No button was pressed, so the result is mrCancel although the box offered only OK.
    QCOMPARE(MessageDlg(QStringLiteral("Chyba"), mtError, mbOK), int(mrCancel));
    QVERIFY(guard.isNull());
}

void FormsTest::fixedClientAreaAndCentred()
{
    TForm form;
    form.setCentralWidget(new QWidget);
    form.SetClientSize(336, 311);
    form.show();
    // The size given to SetClientSize is that of the central widget, without the window's frame.
    QCOMPARE(form.centralWidget()->size(), QSize(336, 311));
    // Equal minimum and maximum sizes are what keeps the user from resizing the form.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.font().pixelSize(), 11);
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
}

void FormsTest::centredHalfTheSpareRoomRoundedDown_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The two screens are 800 x 800 and 1023 x 767 (see main); with each window size
    // one axis has an even spare room and the other an odd one.
    QTest::newRow("even screen, even width, odd height") << 0 << 336 << 311;
    // If the frame adds nothing, 800 - 337 leaves 463 spare pixels across, 231 before the window
    // and 232 after it, while 800 - 310 leaves 490 down, 245 on either side.
    QTest::newRow("even screen, odd width, even height") << 0 << 337 << 310;
    // Likewise 1023 - 336 leaves 687 across, split 343 and 344, and 767 - 311 leaves 456 down,
    // split 228 and 228.
    QTest::newRow("odd screen, even width, odd height") << 1 << 336 << 311;
    QTest::newRow("odd screen, odd width, even height") << 1 << 337 << 310;
}

void FormsTest::centredHalfTheSpareRoomRoundedDown()
{
    QFETCH(int, screen);
    QFETCH(int, width);
    QFETCH(int, height);
    if (screen >= QGuiApplication::screens().size())
        QSKIP("needs the offscreen platform's second screen");
    TForm form;
    form.setCentralWidget(new QWidget);
    form.SetClientSize(width, height);
    // A window goes to the screen it stands on.
    form.setScreen(QGuiApplication::screens().at(screen));
    // Places the window on the wanted screen before it is shown, since centring goes by the screen
    // it stands on.
    form.move(form.screen()->geometry().topLeft());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QRect area = form.screen()->availableGeometry();
    // Read after the window is exposed, when the platform has settled its frame.
    const QRect frame = form.frameGeometry();
    QCOMPARE(form.screen(), QGuiApplication::screens().at(screen));
    // (screen - window) div 2 before the window: the odd pixel of the spare room goes after it.
    const int spareX = area.width() - frame.width();
    const int spareY = area.height() - frame.height();
    QCOMPARE(frame.left() - area.left(), spareX / 2);
    // QRect's right edge is the last pixel inside, on both rectangles, so their difference is the
    // gap itself with no pixel to add or take off.
    QCOMPARE(area.right() - frame.right(), spareX - spareX / 2);
    QCOMPARE(frame.top() - area.top(), spareY / 2);
    QCOMPARE(area.bottom() - frame.bottom(), spareY - spareY / 2);
    // Guards the data rows: a frame of odd total width or height would change which axis is odd,
    // and the rounding might then go untested.
    QVERIFY2(spareX % 2 != spareY % 2, "each row has one even and one odd spare room");
}

void FormsTest::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    // clicks is the exact count expected, so a key that pressed the button twice would fail as
    // well.
    QTest::newRow("Return on the button") << "button" << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("keypad Enter on the button") << "button" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Space on the button") << "button" << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("Ctrl+Return on the button") << "button" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("Return in an edit box: no default button") << "after" << int(Qt::Key_Return)
                                                                << int(Qt::NoModifier) << 0;
    QTest::newRow("Return on a radio button") << "a" << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
}

void FormsTest::enterPressesTheFocusedButton()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    KeyboardForm f;
    QVERIFY(f.ShowWithFocusOn(focus));
    keys::Press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.clicks, clicks);
    // The key must leave focus and selection alone, whether or not it pressed the button.
    QCOMPARE(keys::FocusName(), focus);
    QCOMPARE(f.Selected(), QString("a"));
}

void FormsTest::tabEntersARadioGroupAtItsSelectedButton_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    // Three selections with three moves make nine rows. With b or c selected, Tab from before has
    // to pass over a, the first of the group in tab order.
    for (const QString sel : {"a", "b", "c"}) {
        QTest::addRow("Tab, %s selected", qPrintable(sel)) << sel << "before" << int(Qt::Key_Tab) << sel;
        QTest::addRow("Shift+Tab, %s selected", qPrintable(sel)) << sel << "after" << int(Qt::Key_Backtab) << sel;
        QTest::addRow("Tab out again, %s selected", qPrintable(sel)) << sel << sel << int(Qt::Key_Tab) << "after";
    }
}

void FormsTest::tabEntersARadioGroupAtItsSelectedButton()
{
    QFETCH(QString, selected);
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, focus);
    KeyboardForm f(selected);
    QVERIFY(f.ShowWithFocusOn(from));
    keys::Press(Qt::Key(key));
    QCOMPARE(keys::FocusName(), focus);
    // Space on the button Tab reached keeps the selection.
    keys::Press(Qt::Key_Space);
    // In the "Tab out again" rows the focus is in the edit box by now, so Space lands there and
    // the selection must still hold.
    QCOMPARE(f.Selected(), selected);
}

void FormsTest::arrowsMoveTheSelectionInTabOrder_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("result");
    QTest::newRow("Right to the next") << "a" << QList<int>{Qt::Key_Right} << "b";
    QTest::newRow("Down to the next") << "b" << QList<int>{Qt::Key_Down} << "c";
    QTest::newRow("Left to the previous") << "b" << QList<int>{Qt::Key_Left} << "a";
    QTest::newRow("Up to the previous") << "c" << QList<int>{Qt::Key_Up} << "b";
    QTest::newRow("Right from the last round to the first") << "c" << QList<int>{Qt::Key_Right} << "a";
    QTest::newRow("Up from the first round to the last") << "a" << QList<int>{Qt::Key_Up} << "c";
    // From b the first Down selects c, the last in tab order, and the second goes round to a.
    QTest::newRow("Down twice") << "b" << QList<int>{Qt::Key_Down, Qt::Key_Down} << "a";
}

void FormsTest::arrowsMoveTheSelectionInTabOrder()
{
    QFETCH(QString, selected);
    QFETCH(QList<int>, keys);
    QFETCH(QString, result);
    KeyboardForm f(selected);
    QVERIFY(f.ShowWithFocusOn(selected));
    for (int key : keys)
        keys::Press(Qt::Key(key));
    // Focus and selection have to arrive together; an arrow that moved just the focus would pass
    // here and fail on the next line.
    QCOMPARE(keys::FocusName(), result);
    QCOMPARE(f.Selected(), result);
    // The group's tab stop went with the selection.
    keys::Press(Qt::Key_Tab);
    // A single Tab leaves the group from whichever button is selected, without stopping at the
    // others.
    QCOMPARE(keys::FocusName(), QString("after"));
    keys::Press(Qt::Key_Backtab);
    QCOMPARE(keys::FocusName(), result);
    QCOMPARE(f.clicks, 0);
}

int main(int argc, char** argv)
{
    // Offscreen, a second screen of odd size beside the usual one, for the centring test.
    QTemporaryDir configDir;
    // Acts on the plain value "offscreen" alone, so a platform setting that already carries
    // options is kept. If the file cannot be written, the second-screen rows skip themselves.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && configDir.isValid()) {
        const QString config = configDir.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            // The second screen starts at x = 800, right where the first one ends, so the two do
            // not overlap.
            file.write(R"({"screens": [
                {"name": "even", "x": 0, "y": 0, "width": 800, "height": 800},
                {"name": "odd", "x": 800, "y": 0, "width": 1023, "height": 767}]})");
            file.close();
            // Has to come before TApplication is built, as Qt reads the variable when the
            // application object starts. configDir is declared before app and so outlives it.
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        }
    }
    TApplication app(argc, argv);
    FormsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_forms.moc"
