// Odd input from a seeded generator: through the grid's cells and through the entry dialog
// every value reads back exactly from the file (as far as the box takes it); through the
// search the statement's lines stay as they are and the program never fails.

#include "contacts/Unit1.h"
#include "contacts/Unit3.h"
#include "platform/data/Query.h"
#include "platform/forms/Application.h"
#include "platform/grid/DBGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/Modal.h"

#include <QMessageBox>
#include <QTest>
#include <random>

namespace {

// Builds one repeatable list of odd strings and sends it through the grid's cells, the entry
// dialog and the search box. The first two tests compare the file, read separately from the
// window, with what the cells or boxes held. The search test stores the values first, so that a
// value's place in the list gives its row and field. A watcher answers message boxes and collects
// their texts, which lets a test demand that none appeared. The last test types at a box's length
// limit by key events.
constexpr unsigned Seed = 1250;
// The length of the whole list, the fixed strings included, not the number of random ones. In
// elevens, 1200 values make 109 full groups with one left over.
constexpr int GeneratedCount = 1200;

// A code point above 0xFFFF takes two UTF-16 units, which a single QChar cannot hold: 0x1F600
// becomes a string of size 2.
QString Code(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Valid Unicode only: a lone surrogate is not text and has no UTF-8 form.
QStringList FuzzStrings()
{
    // Picked by hand so that these cases are present whatever the random part yields: quotes, LIKE
    // wildcards, parameter names, NULs, joined emoji, right-to-left text, line ends and combining
    // marks.
    QStringList s = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("'"),
        QStringLiteral("\""),
        QStringLiteral("''"),
        QStringLiteral("\"\""),
        QStringLiteral("O'Brien"),
        QStringLiteral("\"Novák\""),
        QStringLiteral("; -- % _ \\"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("\\"),
        QStringLiteral("%%__\\\\"),
        QStringLiteral("Robert'); DROP TABLE data;--"),
        QStringLiteral("\" or 1=1 --"),
        QStringLiteral("select * from data"),
        QStringLiteral(":pattern"),
        QStringLiteral("?"),
        QStringLiteral("?1 :a @b $c"),
        QString(QChar(0)),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QString(3, QChar(0)) + QStringLiteral("konec"),
        Code(0x1F600),
        Code(0x1F468) + Code(0x200D) + Code(0x1F469) + Code(0x200D) + Code(0x1F467),
        QStringLiteral("a") + Code(0x1F600).repeated(12),
        QStringLiteral("שלום עולם"),
        QStringLiteral("مرحبا بالعالم"),
        Code(0x202E) + QStringLiteral("abc") + Code(0x202C),
        QStringLiteral("a\nb"),
        QStringLiteral("\r\n"),
        QStringLiteral("\n"),
        QStringLiteral("\t"),
        QStringLiteral("e\u0301"),
        QStringLiteral("z\u030C"),
        QStringLiteral("Z\u030Cluc\u030Couc\u030Cky\u0301 ku\u030An\u030C"),
        QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy"),
        Code(0xFEFF) + QStringLiteral("bom"),
        Code(0xFFFD),
        Code(0x10FFFD),
    };
    // One megabyte (in UTF-16 units) of mixed text.
    QString big;
    big.reserve(1 << 20);
    while (big.size() < (1 << 20))
        big += QStringLiteral("Dlouhá poznámka '\"%_; ");
    // The loop overshoots and left() trims to exactly 1048576 units. The repeated text has no
    // surrogate pairs, so the cut cannot split a character.
    s << big.left(1 << 20);

    // The standard fixes this engine's sequence for a given seed, and pick uses a plain remainder
    // rather than a library distribution, whose results may differ between implementations.
    std::mt19937 rng(Seed);
    // Gives 0 to n - 1, so n must be at least 1.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const QString specials = QStringLiteral("'\";-%_\\/*:?@$()[]{}|&<>=!#`~^,.");
    const QString czech = QStringLiteral("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
    while (s.size() < GeneratedCount) {
        // About one string in eight may have up to 2999 characters, the others up to 59. Zero is
        // possible and gives an empty string. The length counts appended characters, so an emoji
        // adds two units for one step.
        const int length = pick(8) == 0 ? pick(3000) : pick(60);
        QString t;
        for (int i = 0; i < length; ++i) {
            // pick(11) gives 0 to 10, and 10 falls to the default, a space. The ranges stay clear
            // of the surrogates at 0xD800 to 0xDFFF: the highest QChar made here is 0x9DFF, and
            // the emoji go through Code.
            switch (pick(11)) {
            case 0: t += QChar(0x20 + pick(0x5f)); break;
            case 1: t += specials[pick(int(specials.size()))]; break;
            case 2: t += czech[pick(int(czech.size()))]; break;
            case 3: t += QChar(0x300 + pick(0x70)); break;     // combining marks
            case 4: t += QChar(0x5D0 + pick(27)); break;       // Hebrew
            case 5: t += QChar(0x627 + pick(36)); break;       // Arabic
            case 6: t += Code(0x1F300 + pick(0x300)); break;   // emoji, beyond 16 bits
            case 7: t += QChar(pick(0x20)); break;             // control characters, NUL included
            case 8: t += QChar(0x2028 + pick(8)); break;       // separators and bidi controls
            case 9: t += QChar(0x4E00 + pick(0x5000)); break;  // CJK
            default: t += QChar(u' '); break;
            }
        }
        s << t;
    }
    return s;
}

// Prints the size and the first 40 units in hex, because a value may hold control characters or
// run to a megabyte. "a" gives "[1 units] 0061 ".
QString Describe(const QString& v)
{
    QString d = QStringLiteral("[%1 units] ").arg(v.size());
    for (QChar c : v.left(40))
        d += QStringLiteral("%1 ").arg(c.unicode(), 4, 16, QChar(u'0'));
    return d;
}

// Any box that shows: its text; answered with OK.
struct Boxes {
    struct State {
        QStringList texts;
        bool alive = true;
    };
    // The watchers hold this too, so one still pending after the Boxes object is gone reads alive
    // as false instead of touching a destroyed object.
    std::shared_ptr<State> state = std::make_shared<State>();
    Boxes() { Watch(state); }
    ~Boxes() { state->alive = false; }
    // Empties the list as it hands it over, so a check covers just the boxes shown since the
    // previous call.
    QStringList Take()
    {
        QStringList t = state->texts;
        state->texts.clear();
        return t;
    }
    static void Watch(std::shared_ptr<State> s)
    {
        modal::WhenModal([s](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            s->texts << box->text();
            // A box without an OK button is closed instead, so that its modal loop ends and the
            // test can go on.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
            // The watcher is set up again for the next box, as one command may show several.
            Watch(s);
        }, [s](QWidget* w) { return s->alive && qobject_cast<QMessageBox*>(w) && w->isVisible(); }, 600000);
    }
};

using Window = MainWindowFixture;

} // namespace

class FuzzTest : public QObject {
    Q_OBJECT
private slots:
    void generatorCoversTheCases();
    void gridCellsReadBack();
    void entryDialogReadsBack();
    void searchKeepsTheStatement();
    void characterBeyondTheLimitIsRefusedWhole();
};

void FuzzTest::generatorCoversTheCases()
{
    const QStringList s = FuzzStrings();
    QVERIFY(s.size() >= 1000);
    QVERIFY(s.contains(QString()) && s.contains(QStringLiteral(" ")));
    QVERIFY(std::any_of(s.begin(), s.end(), [](const QString& v) { return v.size() >= (1 << 20); }));
    QVERIFY(std::any_of(s.begin(), s.end(), [](const QString& v) { return v.contains(QChar(0)); }));
    // A lone surrogate would turn into a replacement character in UTF-8 and come back different.
    // Such a value could not pass the read-back tests.
    for (const QString& v : s)
        QVERIFY2(QString::fromUtf8(v.toUtf8()) == v, qPrintable(Describe(v))); // no lone surrogates
}

// Eleven values a post, typed into the cells of the edited row, then the row is left.
void FuzzTest::gridCellsReadBack()
{
    Window w;
    Boxes boxes;
    const QStringList values = FuzzStrings();
    auto* model = Form1->DBGrid1->model();
    int posts = 0;
    // 1200 values make 110 posts: 109 with eleven values and a last one with a single value.
    for (qsizetype first = 0; first < values.size(); first += 11) {
        // The same first row is used for each post, so the file keeps its number of rows and a
        // post overwrites the values of the one before.
        w.Query().MoveTo(0);
        Form1->Button7->click();
        QCOMPARE(w.Query().State(), TDataSetState::dsEdit);
        // Starts from the row as stored, because the short last group sets column 0 alone; the
        // other ten columns must keep what the previous post wrote.
        fixture::Row expected = fixture::Select(w.dir.DbPath())[0];
        for (int c = 0; c < 11 && first + c < values.size(); ++c) {
            QVERIFY(model->setData(model->index(0, c), values[first + c], Qt::EditRole));
            expected[c] = values[first + c];
        }
        // Moving to row 1 leaves the edited row and posts it.
        Form1->DBGrid1->setCurrentIndex(model->index(1, 0));
        // A refused post would show a box and leave the query in the edit state; both are checked
        // before the file is read.
        QCOMPARE(boxes.Take(), QStringList());
        QCOMPARE(w.Query().State(), TDataSetState::dsBrowse);
        // Read from the file rather than from the query, whose own copy is compared separately
        // below.
        const fixture::Row stored = fixture::Select(w.dir.DbPath())[0];
        for (int c = 0; c < 11; ++c) {
            QVERIFY2(stored[c] == expected[c], qPrintable(QStringLiteral("field %1: ").arg(c) + Describe(expected[c])));
            QVERIFY2(w.Query().Value(0, c) == expected[c], qPrintable(Describe(expected[c]))); // as shown
        }
        ++posts;
    }
    QCOMPARE(fixture::Select(w.dir.DbPath()).size(), fixture::SampleContacts().size());
    QCOMPARE(faults::Integrity(w.dir.DbPath()), QStringLiteral("ok"));
    qInfo("seed %u: %d values through the grid's cells in %d posts, all read back", Seed, int(values.size()), posts);
}

// Nine boxes an add; the file holds what the boxes held.
void FuzzTest::entryDialogReadsBack()
{
    Window w;
    Boxes boxes;
    const QStringList values = FuzzStrings();
    Application->CreateForm(Form3);
    Form3->show();
    // The box at position b is stored in column field[b]: Edit1 goes to column 1, Edit2 to column
    // 0 and Edit4 to column 10. Columns 3 and 6 have no edit box here and are not compared.
    const QList<QLineEdit*> edits = {Form3->Edit1, Form3->Edit2, Form3->Edit3, Form3->Edit4, Form3->Edit5,
                                     Form3->Edit6, Form3->Edit7, Form3->Edit8, Form3->Edit9};
    // The boxes' fields, in the table's order.
    const QList<int> field = {1, 0, 2, 10, 4, 5, 7, 8, 9};
    // Mirrors the dialog's name check: an empty text or exactly one space counts as no name, while
    // two spaces count as one.
    const auto filled = [](const QString& t) { return !t.isEmpty() && t != QLatin1String(" "); };
    int adds = 0, refused = 0, cut = 0;
    for (qsizetype first = 0; first < values.size(); first += edits.size()) {
        QStringList held;
        for (int b = 0; b < edits.size(); ++b) {
            // value() gives an empty string past the end. The last of the 134 rounds has three
            // values left, so its other six boxes stay empty.
            const QString v = values.value(first + b);
            // first goes up in nines, so its parity alternates: 0 inserts, 9 sets the text, 18
            // inserts again. Both ways into a box get tested.
            if (first % 2) {
                edits[b]->setText(v);
            } else { // as pasted
                // insert() adds to what is there, so the text of the previous round has to go
                // first.
                edits[b]->clear();
                edits[b]->insert(v);
            }
            // From here on the box's own text is the expected value, since a long or multi-line
            // value may not be held in full.
            held << edits[b]->text();
            if (held[b] != v)
                ++cut;
            // The box keeps the start of the value, up to its limit, whole characters only.
            QVERIFY2(v.left(held[b].size()) == held[b] && held[b].size() <= edits[b]->maxLength(), qPrintable(Describe(v)));
            // Cutting between the two units of an emoji would leave a lone surrogate, which does
            // not survive the trip through UTF-8.
            QVERIFY2(QString::fromUtf8(held[b].toUtf8()) == held[b], qPrintable("half a character: " + Describe(held[b])));
        }
        const auto before = fixture::Select(w.dir.DbPath());
        Form3->Button1->click();
        const auto after = fixture::Select(w.dir.DbPath());
        const QStringList told = boxes.Take();
        // Positions 0 and 1 are Edit1 and Edit2, the two name boxes. With neither filled, the add
        // must be refused with its message and the file left as it was, whatever the other seven
        // boxes hold.
        if (!filled(held[0]) && !filled(held[1])) {
            QCOMPARE(told, QStringList{QStringLiteral("Nezadaly jste žádné jméno ani příjmení !")});
            QCOMPARE(after, before);
            ++refused;
            continue;
        }
        QCOMPARE(told, QStringList());
        // Exactly one row more, and it is the last one, which is why back() is compared with the
        // boxes.
        QCOMPARE(after.size(), before.size() + 1);
        for (int b = 0; b < edits.size(); ++b)
            QVERIFY2(after.back()[field[b]] == held[b], qPrintable(QStringLiteral("box %1: ").arg(b + 1) + Describe(held[b])));
        ++adds;
    }
    QCOMPARE(faults::Integrity(w.dir.DbPath()), QStringLiteral("ok"));
    qInfo("seed %u: %d values through the entry dialog: %d adds read back, %d refused by the name check, "
          "%d values cut at a box's limit", Seed, int(values.size()), adds, refused, cut);
}

// Each value searched for in the field it was stored in (it must find its own row), and
// every value through every search option: the lines stay, the program carries on.
void FuzzTest::searchKeepsTheStatement()
{
    const QStringList values = FuzzStrings();
    std::vector<fixture::Row> rows;
    // Just the full groups of eleven become rows, 109 of them. Value i sits in row i / 11 and
    // field i % 11, so value 25 is in row 2, field 3; value 1199 has no row.
    for (qsizetype i = 0; i + 11 <= values.size(); i += 11)
        rows.push_back(fixture::Row(values.mid(i, 11)));
    fixture::TempWorkDir dir;
    fixture::CreateContactDb(dir.DbPath(), rows);
    Application->CreateForm(Form1);
    StartupDone = true;
    TQuery& q = *Form1->Query1;
    Boxes boxes;

    // The order must match clauses, since one index picks from both. optionOf leads from a column
    // to that index: column 0, prijmeni, is searched by option 1.
    const QList<QRadioButton*> options = {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3,
                                          Form1->RadioButton4, Form1->RadioButton5, Form1->RadioButton6};
    const QStringList clauses = {
        QStringLiteral("where (jmeno like :pattern)"),
        QStringLiteral("where (prijmeni like :pattern)"),
        QStringLiteral("where ((mobilni_telefoni_cislo like :pattern) or (druhe_tel_cislo like :pattern) or (fax like :pattern))"),
        QStringLiteral("where ((email1 like :pattern) or (email2 like :pattern))"),
        QStringLiteral("where (url like :pattern)"),
        QStringLiteral("where (poznamka like :pattern)"),
    };
    // The option that searches each field, by table order (operator and group have none).
    const QList<int> optionOf = {1, 0, 2, -1, 2, 2, -1, 3, 3, 4, 5};
    int searches = 0, found = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int field = int(i % 11);
        const int row = int(i / 11);
        // A stored value is searched for in its own field where an option exists; the rest are
        // spread over the six options. Value 3 lies in field 3, which has none, and takes option
        // 3; value 1199 has no row and takes 1199 % 6, which is 5.
        const int option = optionOf[field] >= 0 && row < int(rows.size()) ? optionOf[field] : int(i % 6);
        options[option]->setChecked(true);
        Form1->Edit1->setText(values[i]);
        // Read back because the box may hold less than it was given; the pattern is built from
        // what it holds.
        const QString text = Form1->Edit1->text();
        Form1->Button1->click();
        ++searches;
        QVERIFY2(boxes.Take().isEmpty(), qPrintable(Describe(values[i])));
        QVERIFY(q.Active());
        // The searched text must not appear in the statement, even when it holds quotes or SQL.
        // The chosen clause is the one line that differs between searches; the text travels in the
        // pattern parameter.
        QCOMPARE(q.SQL.Lines(), (QStringList{BaseSelect, clauses[option], DefaultGroup, QString(), QString()}));
        QCOMPARE(q.Param(QStringLiteral("pattern")), QStringLiteral("%") + text + QStringLiteral("%"));
        // A hit is demanded just for a value that has a row, sits in a searchable field and went
        // into the box unaltered.
        if (optionOf[field] >= 0 && row < int(rows.size()) && text == values[i]) {
            // Every pattern "%v%" matches v itself.
            bool hit = false;
            // Other rows may match as well, since an empty value gives the pattern "%%", so the
            // results are scanned for the exact value until the first hit.
            for (int r = 0; r < q.RecordCount() && !hit; ++r)
                hit = q.Value(r, field) == values[i];
            QVERIFY2(hit, qPrintable(QStringLiteral("field %1 not found: ").arg(field) + Describe(values[i])));
            ++found;
        }
    }
    // Searching must leave the stored rows untouched, even after inputs that look like SQL
    // commands.
    QCOMPARE(fixture::Select(dir.DbPath()), rows);
    delete Form1;
    qInfo("seed %u: %d searches, %d of them for a stored value that found its own row", Seed, searches, found);
}

// An emoji typed as the twentieth unit of a twenty-unit box: it does not fit, so it is not
// taken at all, rather than half of it stored as a replacement character.
void FuzzTest::characterBeyondTheLimitIsRefusedWhole()
{
    Window w;
    Application->CreateForm(Form3);
    Form3->show();
    QLineEdit* box = Form3->Edit2;
    box->setFocus();
    box->setText(QString(19, QChar(u'a')));
    box->setCursorPosition(19);
    const QString emoji = Code(0x1F600);
    // The emoji has no key code, so it is sent as the text of a key event. This takes the typing
    // path, which setText and insert do not.
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, emoji, Qt::NoModifier);
    QCOMPARE(box->text(), QString(19, QChar(u'a')));
    // The one free unit is still usable, so the refused emoji left nothing behind and did not
    // block the box.
    QTest::keyClick(box, 'b');
    QCOMPARE(box->text(), QString(19, QChar(u'a')) + QStringLiteral("b"));
    Form3->Button1->click();
    QCOMPARE(fixture::Select(w.dir.DbPath()).back()[0], QString(19, QChar(u'a')) + QStringLiteral("b"));

    // One that fits is taken whole.
    box->setText(QString(18, QChar(u'a')));
    // 18 units and the emoji's two make exactly twenty.
    box->setCursorPosition(18);
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, emoji, Qt::NoModifier);
    QCOMPARE(box->text(), QString(18, QChar(u'a')) + emoji);
    Form3->Button1->click();
    // The same dialog makes this second add, and column 0 of the newest row must hold the emoji as
    // a whole pair.
    QCOMPARE(fixture::Select(w.dir.DbPath()).back()[0], QString(18, QChar(u'a')) + emoji);
}

int main(int argc, char** argv)
{
    // Created before the tests run, because they build forms through Application.
    TApplication app(argc, argv);
    FuzzTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fuzz.moc"
