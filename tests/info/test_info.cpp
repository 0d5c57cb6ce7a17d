// The information windows: the splash that closes itself, the tips, the about box and its link.

#include "info/Unit2.h"
#include "info/Unit5.h"
#include "info/Unit6.h"
#include "platform/forms/Application.h"
#include "platform/system/System.h"
#include "tests/support/Keys.h"
#include "tests/support/Modal.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// What the window manager sends for Alt+F4 or a close box.
void RequestCloseFromWindowManager(QWidget* window)
{
    // The event goes to the window handle, not the widget, so the close request takes the same
    // route as one from the system. The handle exists only once the window has been shown, so call
    // this on a visible window.
    QCloseEvent event;
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

// A pointer move with no button held, delivered to the window as the system would.
void MovePointer(QWidget* target, QPoint local = QPoint(-1, -1))
{
    // The default (-1, -1) is a marker for "the centre of the target", so that exact point cannot
    // itself be asked for.
    if (local == QPoint(-1, -1))
        local = target->rect().center();
    // The event is sent to the top-level window with the position translated into its coordinates,
    // and Qt picks the child under that point. Sending it straight to target would skip that
    // choice, which the link colour tests depend on.
    QWidget* window = target->window();
    const QPointF inWindow = target->mapTo(window, local);
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, inWindow, inWindow, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &move);
}

// Presses a button as the row says: with the mouse, or with a key while it has the focus.
void PressButton(QPushButton* button, const QString& how)
{
    // Only the mouse branch uses button; the key branches type at whatever has the focus, so the
    // caller must check the focus first. An unlisted word presses nothing, and the calling test
    // then runs into its 4000 ms way out and fails.
    if (how == "mouse")
        QTest::mouseClick(button, Qt::LeftButton);
    else if (how == "Space")
        keys::Press(Qt::Key_Space);
    else if (how == "Return")
        keys::Press(Qt::Key_Return);
    else if (how == "keypad Enter")
        keys::Press(Qt::Key_Enter, Qt::KeypadModifier);
}

void WaysToPressAButton()
{
    QTest::addColumn<QString>("how");
    // Each string is both the row's name and its value. The conversion to QString matters, because
    // the type streamed in must match the type of the column.
    for (const char* how : {"mouse", "Space", "Return", "keypad Enter"})
        QTest::newRow(how) << QString(how);
}

QColor LinkColour(TForm2* form)
{
    // Reads the label's palette and not painted pixels, so it works on a form that was never
    // shown.
    return form->Label6->palette().color(QPalette::WindowText);
}

bool HasAnyBorderIcon(QWidget* w)
{
    // True as soon as one of the four hints is set, so a negated check demands that all of them
    // are absent.
    const Qt::WindowFlags f = w->windowFlags();
    return f & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                | Qt::WindowMaximizeButtonHint);
}

// A failure here returns only from this helper: the test is marked as failed, but its remaining
// lines still run.
void ExpectCentred(QWidget* w, int clientWidth)
{
    // Compares doubled values to stay in whole numbers, and allows 1 for an odd remainder. With a
    // client width of 153 and a label 60 wide, x = 46 gives 92 + 60 - 153 = -1 and x = 47 gives
    // +1; both pass, while 45 gives -3 and fails.
    QVERIFY2(qAbs(w->x() * 2 + w->width() - clientWidth) <= 1,
             qPrintable(QStringLiteral("%1 at %2, %3 wide").arg(w->objectName()).arg(w->x()).arg(w->width())));
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the test of the same name. The tests share the global Form2, Form5 and Form6 pointers,
// so each test creates its own form before using one. Modal tests queue their probes and a way out
// first, then block in ShowModal, and check the recorded results after it returns.
class InfoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Splash window
    void splashClosesOnItsFirstTickCountedFromCreation_data();
    void splashClosesOnItsFirstTickCountedFromCreation();
    void splashRefusesToCloseBeforeTheTick();
    void splashLayout();

    // Tips window
    void tipsLines_data();
    void tipsLines();
    void tipsWindowSettings();
    // The column filled here is called "how", the name that the test fetches; both OK button tests
    // use the same four rows.
    void tipsOkClosesWithoutBeep_data() { WaysToPressAButton(); }
    void tipsOkClosesWithoutBeep();

    // About box
    void aboutLayout();
    void linkColourFollowsThePointer_data();
    void linkColourFollowsThePointer();
    void aboutOkBeepsOnceAndCloses_data() { WaysToPressAButton(); }
    void aboutOkBeepsOnceAndCloses();
    void aboutAltF4ClosesWithoutBeep();
    void linkStartsTheBrowserAndTheBoxStaysOpen_data();
    void linkStartsTheBrowserAndTheBoxStaysOpen();

    void eachOpeningMakesAFreshWindow();

private:
    TForm* main_ = nullptr;
};

void InfoTest::initTestCase()
{
    // The program's main window stands behind every one of these windows.
    Application->CreateForm(main_);
    main_->setCentralWidget(new QWidget);
    main_->SetClientSize(300, 200);
    main_->show();
}

void InfoTest::cleanup()
{
    // Runs after every test and every data row, also after a failure. The launcher set by the link
    // test refers to that test's local variables, so it must not outlive the test.
    sys::SetLauncher({});
}

// --- Splash window

void InfoTest::splashClosesOnItsFirstTickCountedFromCreation_data()
{
    QTest::addColumn<int>("delayBeforeShowing");
    QTest::newRow("shown at once") << 0;
    // 600 ms is long enough to tell the two ways of counting apart, yet shorter than the 1000 ms
    // interval, so the tick still falls after the window is shown.
    QTest::newRow("shown 600 ms after creation") << 600;
}

void InfoTest::splashClosesOnItsFirstTickCountedFromCreation()
{
    QFETCH(int, delayBeforeShowing);
    QElapsedTimer clock;
    // Started before the form is created, because the splash timer starts with the creation and
    // the limits below are measured from there.
    clock.start();
    Application->CreateForm(Form6);
    TForm6* splash = Form6;
    // qWait keeps handling events, so the splash timer goes on running while the window is still
    // hidden.
    if (delayBeforeShowing)
        QTest::qWait(delayBeforeShowing);
    // The probe has to be queued before ShowModal, which does not return until the window closes.
    // At 100 ms it comes well before the tick, even in the delayed row, where about 400 ms remain.
    bool shownModally = false;
    QTimer::singleShot(100, splash, [&] { shownModally = splash->isVisible() && splash->IsShownModally(); });
    // A way out, should the splash never close.
    QTimer::singleShot(4000, splash, [splash] { splash->Timer1->stop(); splash->SetModalResult(mrCancel); });

    splash->ShowModal();
    const qint64 elapsed = clock.elapsed();

    QVERIFY(shownModally);
    QVERIFY(!splash->isVisible());
    // The tick is due at 1000 ms, with some slack on both sides. If the timer counted from
    // showing, the delayed row would take about 600 + 1000 = 1600 ms and fail; a splash closed by
    // the way out would take over 4000.
    QVERIFY2(elapsed >= 900 && elapsed < 1400, qPrintable(QString::number(elapsed)));
    // Closing leaves the global pointer as it was: the form is only hidden, and nothing resets
    // Form6.
    QCOMPARE(Form6, splash);
}

void InfoTest::splashRefusesToCloseBeforeTheTick()
{
    QElapsedTimer clock;
    clock.start();
    Application->CreateForm(Form6);
    TForm6* splash = Form6;
    // These start at the values that fail, so a probe that never ran cannot pass. messageBoxes
    // starts at its passing value, but the probe that sets it also sets openAfterClose, which
    // covers it.
    bool openAfterAltF4 = false;
    bool openAfterClose = false;
    bool closeReturned = true;
    int messageBoxes = 0;
    // The probes at 200, 300 and 400 ms all come before the tick at 1000, and each one looks at
    // the result of the step before it.
    QTimer::singleShot(200, splash, [&] { RequestCloseFromWindowManager(splash); });
    QTimer::singleShot(300, splash, [&] {
        openAfterAltF4 = splash->isVisible() && splash->IsShownModally();
        // close() returns false when the window refuses, which is what the test expects.
        closeReturned = splash->close();
    });
    QTimer::singleShot(400, splash, [&] {
        openAfterClose = splash->isVisible() && splash->IsShownModally();
        // The refusal shows nothing.
        messageBoxes = QApplication::activeModalWidget() == splash ? 0 : 1;
    });
    QTimer::singleShot(4000, splash, [splash] { splash->Timer1->stop(); splash->SetModalResult(mrCancel); });

    splash->ShowModal();
    const qint64 elapsed = clock.elapsed();

    QVERIFY(openAfterAltF4);
    QVERIFY(!closeReturned);
    QVERIFY(openAfterClose);
    QCOMPARE(messageBoxes, 0);
    // The refused attempts must leave the timer working: the window still goes at its tick, not
    // through the way out at 4000 ms.
    QVERIFY2(elapsed >= 900 && elapsed < 1400, qPrintable(QString::number(elapsed)));
}

void InfoTest::splashLayout()
{
    Application->CreateForm(Form6);
    TForm6* splash = Form6;
    QCOMPARE(splash->windowTitle(), QString("Quendel"));
    QCOMPARE(splash->centralWidget()->size(), QSize(153, 201));
    QCOMPARE(splash->size(), QSize(153, 201));
    QVERIFY(!HasAnyBorderIcon(splash));
    QCOMPARE(splash->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(splash->Timer1->interval(), 1000);
    // The timer already runs although the form has not been shown, which is why the timing tests
    // count from creation.
    QVERIFY(splash->Timer1->isActive());

    QCOMPARE(splash->Label1->text(), QString("Quendel"));
    QCOMPARE(splash->Label1->y(), 8);
    ExpectCentred(splash->Label1, 153);
    QVERIFY(splash->Label1->font().bold());
    QCOMPARE(splash->Label1->font().family(), QString("MS Sans Serif"));
    QCOMPARE(splash->Label1->font().pixelSize(), 11);
    QCOMPARE(splash->Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The label lies over the picture, so it must fill its own background; the white corner pixels
    // checked further down come from this.
    QVERIFY(splash->Label1->autoFillBackground());
    QVERIFY(splash->Label1->width() >= splash->Label1->sizeHint().width());

    QCOMPARE(splash->Image1->geometry(), QRect(0, 0, 153, 201));
    const QImage picture(QStringLiteral(":/splash.png"));
    // The picture is larger than the 153 by 201 window, so its last 3 columns and 6 rows are cut
    // off instead of being scaled in.
    QCOMPARE(picture.size(), QSize(156, 207));
    QCOMPARE(splash->Image1->pixmap().size(), QSize(156, 207));

    // Drawn unscaled from the top-left: the window shows the picture's own pixels;
    // around the opaque label only white shows.
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    const QImage shown = splash->centralWidget()->grab().toImage();
    // The first two points are opposite corners of the window; (152, 200) is its last pixel. A
    // picture squeezed to fit would show its own far corner there and not its pixel (152, 200).
    // rgb() leaves transparency out of the comparison. Using the points directly as pixels needs a
    // screen scale of 1.
    for (const QPoint p : {QPoint(0, 0), QPoint(152, 200), QPoint(10, 150), QPoint(140, 60), QPoint(76, 180)})
        QCOMPARE(shown.pixelColor(p).rgb(), picture.pixelColor(p).rgb());
    // The corners of a QRect lie inside it, so both points belong to the label and not to the
    // picture around it.
    const QRect label = splash->Label1->geometry();
    QCOMPARE(shown.pixelColor(label.topLeft()), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(label.bottomRight()), QColor(Qt::white));
    // The form stays alive after the test, so its timer is stopped to keep the tick from arriving
    // during a later one.
    splash->Timer1->stop();
    splash->hide();

    for (QWidget* w : splash->findChildren<QWidget*>())
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

// --- Tips window

void InfoTest::tipsLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("text");
    // The length is checked apart from the text, so an edit made alike in the form and in this
    // table still has to agree with the number. A letter stored as base plus separate accent would
    // count as two.
    QTest::addColumn<int>("characters");
    // Rows run from top to bottom of the window, not by label number. Lines of one paragraph are
    // 16 pixels apart and a new paragraph starts after 24, as from 24 to 48. Texts are compared
    // exactly, doubled blanks included.
    QTest::newRow("Label2") << QStringLiteral("Label2") << 8 << QStringLiteral("V databázi se můžou editovat a mazat záznamy JEN pokud") << 54;
    QTest::newRow("Label3") << QStringLiteral("Label3") << 24 << QStringLiteral("data NEJSOU nikterak řazeny!") << 28;
    QTest::newRow("Label1") << QStringLiteral("Label1") << 48 << QStringLiteral("Pokud budete chtít editovat, nebo smazat záznam a oběví se") << 58;
    QTest::newRow("Label4") << QStringLiteral("Label4") << 64 << QStringLiteral("chybové hlášení, tak stiskněte tlačítko \"Zobraz celou databázi") << 62;
    QTest::newRow("Label5") << QStringLiteral("Label5") << 80 << QStringLiteral("bez žádných kritérií\", a následně opakujte příkaz. popř. využijte") << 65;
    QTest::newRow("Label6") << QStringLiteral("Label6") << 96 << QStringLiteral("možnost \"hledej\" (neužívejte ale nikterak řazení).") << 50;
    QTest::newRow("Label8") << QStringLiteral("Label8") << 120 << QStringLiteral("Pokud bude nastavena databáze (soubor data.db) jen pro čtení,") << 61;
    QTest::newRow("Label9") << QStringLiteral("Label9") << 136 << QStringLiteral("provedené změny v databázi se neuloží!") << 38;
    QTest::newRow("Label7") << QStringLiteral("Label7") << 160 << QStringLiteral("Při užití volby \"Zobraz\" zůstává funkční jen filtr pro skupinu.") << 63;
    QTest::newRow("Label10") << QStringLiteral("Label10") << 176 << QStringLiteral("(tuďiž nezůstává aktivní rozdělení podle operátorů)") << 51;
    QTest::newRow("Label11") << QStringLiteral("Label11") << 200 << QStringLiteral("Ve volbě tisk.. se data  řadí automaticky podle příjmení a  posléze") << 67;
    QTest::newRow("Label12") << QStringLiteral("Label12") << 216 << QStringLiteral("podle jména.  (toto řazení se nedá nikterak ovlivnit)") << 53;
    QTest::newRow("Label13") << QStringLiteral("Label13") << 232 << QStringLiteral("Jedinou možností je volba \"Tisk -> Aktuální výběr\" , v této volbě") << 65;
    QTest::newRow("Label14") << QStringLiteral("Label14") << 248 << QStringLiteral("se Vám vytiskne databáze v takovém stavu, jak jí máte zobrazenou.") << 65;
}

void InfoTest::tipsLines()
{
    QFETCH(QString, name);
    QFETCH(int, top);
    QFETCH(QString, text);
    QFETCH(int, characters);

    Application->CreateForm(Form5);
    auto* label = Form5->findChild<QLabel*>(name);
    // Ends the test here if no label has that object name, before the pointer is used.
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->text().size(), characters);
    QCOMPARE(label->y(), top);
    QCOMPARE(label->x(), 8);
    QVERIFY(!label->wordWrap());
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->font().family(), QString("MS Sans Serif"));
    QCOMPARE(label->font().pixelSize(), 11);
    QVERIFY(!label->font().bold());
    // One line, sized to its text, inside the window.
    QCOMPARE(label->size(), label->sizeHint());
    // right() is the last column inside the label, so 335 is the furthest it may reach in a client
    // area 336 wide.
    QVERIFY(label->geometry().right() < 336);
    // Neighbouring lines are 16 pixels apart, so a taller label would overlap the next one.
    QVERIFY(label->height() < 16);
}

void InfoTest::tipsWindowSettings()
{
    Application->CreateForm(Form5);
    TForm5* tips = Form5;
    QCOMPARE(tips->windowTitle(), QString("Rady .."));
    QCOMPARE(tips->centralWidget()->size(), QSize(336, 311));
    const Qt::WindowFlags f = tips->windowFlags();
    QVERIFY(f & Qt::WindowSystemMenuHint);
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));

    const QList<QLabel*> labels = tips->centralWidget()->findChildren<QLabel*>();
    // The same number as the rows of tipsLines_data, so a label added to the window without a row
    // there shows up here.
    QCOMPARE(labels.size(), 14);
    // Exactly three doubled blanks, no blank at either end of a line.
    int doubled = 0;
    for (QLabel* l : labels) {
        // Label11 has two doubled blanks and Label12 one, which makes the three expected below.
        // Overlapping matches count, so three blanks in a row would add two.
        doubled += l->text().count(QStringLiteral("  "));
        QCOMPARE(l->text().trimmed(), l->text());
    }
    QCOMPARE(doubled, 3);

    QCOMPARE(tips->Button1->text(), QString("Ok"));
    QCOMPARE(tips->Button1->geometry(), QRect(128, 280, 75, 25));
    // With the button as the only widget that can take the focus, keys typed in the open box reach
    // it; tipsOkClosesWithoutBeep relies on this.
    for (QWidget* w : tips->centralWidget()->findChildren<QWidget*>())
        if (w != tips->Button1)
            QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

void InfoTest::tipsOkClosesWithoutBeep()
{
    QFETCH(QString, how);
    Application->CreateForm(Form5);
    TForm5* tips = Form5;
    // The counter is never reset here, so the test compares it with its value at the start.
    const int beeps = sys::BeepCount();
    bool focusOnOk = false;
    // Set up before ShowModal, because the press has to happen while that call is blocking. The
    // second function makes sure that the window acted on is this one.
    modal::WhenModal(
        [&](QWidget*) {
            // Keys go to the active window: wait for the box to become it, as a person would.
            focusOnOk = QTest::qWaitForWindowActive(tips) && QApplication::focusWidget() == tips->Button1;
            PressButton(tips->Button1, how);
        },
        [&](QWidget* w) { return w == tips; });
    QTimer::singleShot(4000, tips, [tips] { tips->SetModalResult(mrCancel); });
    QElapsedTimer clock;
    clock.start();
    tips->ShowModal();
    // The way out fires at 4000 ms, so a time under 3000 shows that the button closed the window.
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(focusOnOk);
    QVERIFY(!tips->isVisible());
    QCOMPARE(sys::BeepCount(), beeps);
}

// --- About box

void InfoTest::aboutLayout()
{
    Application->CreateForm(Form2);
    TForm2* about = Form2;
    QCOMPARE(about->windowTitle(), QString("About ..."));
    QCOMPARE(about->centralWidget()->size(), QSize(192, 243));
    QVERIFY(!HasAnyBorderIcon(about));
    QCOMPARE(about->palette().color(QPalette::Window), QColor(Qt::white));

    QCOMPARE(about->Label4->text(), QString("Korvel v2.1"));
    QCOMPARE(about->Label4->y(), 88);
    ExpectCentred(about->Label4, 192);
    QVERIFY(about->Label4->font().bold());
    QCOMPARE(about->Label4->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // The area is one pixel larger each way than the 32 by 32 icon, so scaled contents would
    // stretch the icon; the check below rules that out.
    QCOMPARE(about->Image1->geometry(), QRect(78, 112, 33, 33));
    QCOMPARE(about->Image1->pixmap().size(), QSize(32, 32));
    QVERIFY(!about->Image1->hasScaledContents());

    QCOMPARE(about->Button1->text(), QString("OK"));
    QCOMPARE(about->Button1->geometry(), QRect(56, 176, 75, 25));

    QCOMPARE(about->Label6->text(), QString("www.quendel.example"));
    // Ties the address shown to the MakerPage constant, so that one cannot be changed without the
    // other.
    QCOMPARE(QStringLiteral("http://") + about->Label6->text(), MakerPage);
    QCOMPARE(about->Label6->y(), 208);
    ExpectCentred(about->Label6, 192);
    QCOMPARE(about->Label6->size(), about->Label6->sizeHint());
    QVERIFY(!about->Label6->font().bold());
    QVERIFY(!about->Label6->font().underline());
    QCOMPARE(about->Label6->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(about->Label6->toolTip(), QString("Oficiální stránky"));

    for (QWidget* w : about->centralWidget()->findChildren<QWidget*>())
        if (w != about->Button1)
            QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

void InfoTest::linkColourFollowsThePointer_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("colour"); // "initial", "blue" or "black"
    QTest::newRow("no move") << QStringList{} << "initial";
    QTest::newRow("over the link") << QStringList{"link"} << "blue";
    QTest::newRow("over the bare surface") << QStringList{"surface"} << "black";
    QTest::newRow("link then surface") << QStringList{"link", "surface"} << "black";
    QTest::newRow("surface then link") << QStringList{"surface", "link"} << "blue";
    // Only the link and the bare surface set a colour. The other elements leave the last one in
    // place, so the link stays blue here, stays black after the surface, and keeps its initial
    // colour if neither was touched.
    QTest::newRow("link then the title label") << QStringList{"link", "Label4"} << "blue";
    QTest::newRow("link then the icon") << QStringList{"link", "Image1"} << "blue";
    QTest::newRow("link then the button") << QStringList{"link", "Button1"} << "blue";
    QTest::newRow("link, surface, then the button") << QStringList{"link", "surface", "Button1"} << "black";
    QTest::newRow("only the other elements") << QStringList{"Label4", "Image1", "Button1"} << "initial";
}

void InfoTest::linkColourFollowsThePointer()
{
    QFETCH(QStringList, moves);
    QFETCH(QString, colour);

    // A window-text colour that is not black, to tell it from the fixed black.
    const QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::WindowText, QColor(0, 100, 0));
    // Set before the form is created, so that the form starts out with this colour.
    QApplication::setPalette(p);

    Application->CreateForm(Form2);
    TForm2* about = Form2;
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    const QColor initial = LinkColour(about);
    QCOMPARE(initial, QColor(0, 100, 0));

    // Any name other than "link" and "surface" is looked up as an object name. The surface point
    // (10, 10) has to stay clear of the child widgets, or the move would go to one of them.
    for (const QString& m : moves) {
        if (m == "link")
            MovePointer(about->Label6);
        else if (m == "surface")
            MovePointer(about->centralWidget(), QPoint(10, 10));
        else
            MovePointer(about->centralWidget()->findChild<QWidget*>(m));
    }
    const QColor expected = colour == "blue" ? QColor(0, 0, 255) : colour == "black" ? QColor(0, 0, 0) : initial;
    // The colour is read and the palette put back before comparing, because a failing QCOMPARE
    // leaves the function at once and the green would carry over into later tests.
    const QColor seen = LinkColour(about);
    about->hide();
    QApplication::setPalette(saved);
    QCOMPARE(seen, expected);
}

void InfoTest::aboutOkBeepsOnceAndCloses()
{
    QFETCH(QString, how);
    Application->CreateForm(Form2);
    TForm2* about = Form2;
    const int beeps = sys::BeepCount();
    bool focusOnOk = false;
    modal::WhenModal(
        [&](QWidget*) {
            // Keys go to the active window: wait for the box to become it, as a person would.
            focusOnOk = QTest::qWaitForWindowActive(about) && QApplication::focusWidget() == about->Button1;
            PressButton(about->Button1, how);
        },
        [&](QWidget* w) { return w == about; });
    QTimer::singleShot(4000, about, [about] { about->SetModalResult(mrCancel); });
    QElapsedTimer clock;
    clock.start();
    about->ShowModal();
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(focusOnOk);
    QVERIFY(!about->isVisible());
    // Exactly one more than at the start, so both a missing beep and a second one fail. The tips
    // window, by contrast, must stay silent.
    QCOMPARE(sys::BeepCount(), beeps + 1);
}

void InfoTest::aboutAltF4ClosesWithoutBeep()
{
    Application->CreateForm(Form2);
    TForm2* about = Form2;
    const int beeps = sys::BeepCount();
    // This closes the box without going through the OK button, so the beep of that button must not
    // be heard. Unlike the splash, the about box accepts the request although it shows no close
    // button.
    modal::WhenModal([&](QWidget*) { RequestCloseFromWindowManager(about); },
                     [&](QWidget* w) { return w == about; });
    QTimer::singleShot(4000, about, [about] { about->SetModalResult(mrCancel); });
    QElapsedTimer clock;
    clock.start();
    about->ShowModal();
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!about->isVisible());
    QCOMPARE(sys::BeepCount(), beeps);
}

void InfoTest::linkStartsTheBrowserAndTheBoxStaysOpen_data()
{
    QTest::addColumn<bool>("browserStarts");
    QTest::newRow("browser starts") << true;
    // The value is what the launcher returns. Both rows expect the same outcome: a failed start
    // must neither show a message nor close the box.
    QTest::newRow("browser cannot be started") << false;
}

void InfoTest::linkStartsTheBrowserAndTheBoxStaysOpen()
{
    QFETCH(bool, browserStarts);
    std::vector<std::pair<QString, QStringList>> launches;
    // Records the launches instead of starting anything. It holds references to local variables,
    // which is why cleanup replaces it.
    sys::SetLauncher([&](const QString& program, const QStringList& arguments) {
        launches.emplace_back(program, arguments);
        return browserStarts;
    });

    Application->CreateForm(Form2);
    TForm2* about = Form2;
    bool openAfterClicks = false;
    bool nothingElseShown = false;
    modal::WhenModal(
        [&](QWidget*) {
            // Clicked twice to show that the first click leaves the box open and the link working;
            // each click must add one launch.
            QTest::mouseClick(about->Label6, Qt::LeftButton);
            QTest::mouseClick(about->Label6, Qt::LeftButton);
            // The pause gives anything opened by the clicks time to appear before the check.
            // Clicking OK afterwards ends ShowModal, so the variables captured here are still
            // alive when this runs.
            QTimer::singleShot(150, about, [&] {
                openAfterClicks = about->isVisible() && about->IsShownModally();
                nothingElseShown = QApplication::activeModalWidget() == about;
                QTest::mouseClick(about->Button1, Qt::LeftButton);
            });
        },
        [&](QWidget* w) { return w == about; });
    QTimer::singleShot(4000, about, [about] { about->SetModalResult(mrCancel); });
    about->ShowModal();

    QVERIFY(openAfterClicks);
    QVERIFY(nothingElseShown);
    // Also fails if a launch that returned false were tried again, since that would add further
    // entries.
    QCOMPARE(launches.size(), size_t(2));
    for (const auto& [program, arguments] : launches) {
        QCOMPARE(program, QString("xdg-open"));
        QCOMPARE(arguments, QStringList{"http://www.quendel.example"});
    }
}

void InfoTest::eachOpeningMakesAFreshWindow()
{
    Application->CreateForm(Form2);
    // A QPointer turns null when its object is destroyed, so the check below shows that the second
    // creation did not delete the first form.
    QPointer<TForm2> firstAbout = Form2;
    // Calls the handler directly, which turns the first link blue without showing the window. The
    // second form must then start with its own colour and not inherit the blue.
    firstAbout->Label6MouseMove(firstAbout->Label6, Qt::NoModifier, 0, 0);
    Application->CreateForm(Form2);
    QVERIFY(Form2 != firstAbout);
    QVERIFY(firstAbout); // kept, hidden, until the program ends
    QCOMPARE(LinkColour(firstAbout), QColor(0, 0, 255));
    QCOMPARE(LinkColour(Form2), Form2->palette().color(QPalette::WindowText));

    Application->CreateForm(Form5);
    QPointer<TForm5> firstTips = Form5;
    Application->CreateForm(Form5);
    QVERIFY(Form5 != firstTips);
    QVERIFY(firstTips);
    QCOMPARE(Form5->Label11->text(), firstTips->Label11->text());

    Application->CreateForm(Form6);
    QPointer<TForm6> firstSplash = Form6;
    // Gives the two timers different ages while staying well inside the first 1000 ms interval:
    // about 700 ms remain on the first and nearly 1000 on the second.
    QTest::qWait(300);
    Application->CreateForm(Form6);
    QVERIFY(Form6 != firstSplash);
    QVERIFY(firstSplash);
    // Each splash's timer counts from its own creation.
    QVERIFY(Form6->Timer1 != firstSplash->Timer1);
    QVERIFY(Form6->Timer1->remainingTime() > firstSplash->Timer1->remainingTime());
}

int main(int argc, char** argv)
{
    // Must exist before any widget is created, and being declared first it is destroyed after the
    // test object.
    TApplication app(argc, argv);
    InfoTest test;
    // The number of failures becomes the exit code, so 0 means that everything passed. Passing the
    // arguments on lets single tests be chosen by name.
    return QTest::qExec(&test, argc, argv);
}

#include "test_info.moc"
