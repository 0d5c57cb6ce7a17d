// Starting programs by command line: how the line is split, what is started, what fails.

#include "platform/forms/Application.h"
#include "platform/system/System.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One call that reached the recording launcher: the program WinExec settled on and the arguments
// it split off.
struct Launch {
    QString program;
    QStringList arguments;
};

// Writes an executable stand-in program at path (directories created).
void MakeProgram(const QString& path, const QByteArray& body = "#!/bin/sh\nexit 0\n", bool executable = true)
{
    // QFile creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
    f.close();
    // Without ExeOwner the file exists but cannot be run, which is what the "plain file" row
    // needs.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        perms |= QFile::ExeOwner;
    QVERIFY(f.setPermissions(perms));
}

} // namespace

// Most tests here start nothing: init puts a recording launcher in place, WinExec does its lookup
// and splitting, and launches_ shows what would have run. Only
// startsTheProgramDirectlyWithoutWaiting takes the recorder away and runs a real script.
class WinExecTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void splitsTheCommandLine_data();
    void splitsTheCommandLine();
    void splitsArguments_data();
    void splitsArguments();
    void failsWithoutStartingAnything_data();
    void failsWithoutStartingAnything();
    void oldBrowserPathIsNeverLookedUpInPieces_data();
    void oldBrowserPathIsNeverLookedUpInPieces();
    void launcherFailureIsReportedAsFailure();
    void startsTheProgramDirectlyWithoutWaiting();
    void beepsOnce();

private:
    // One folder serves all the test functions and goes with the test object; init writes its
    // programs anew each time, while files a test adds stay.
    QTemporaryDir dir_;
    std::vector<Launch> launches_;
    // What the recording launcher answers to WinExec; init sets it back to true.
    bool launcherSucceeds_ = true;
    // The search path as it was before init, kept for cleanup and for the test that builds a path
    // of its own.
    QByteArray oldPath_;
};

// Qt Test runs this before each test function and each data row, so every row starts with an empty
// record.
void WinExecTest::init()
{
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    MakeProgram(d + "/my prog/run me");
    MakeProgram(d + "/tools/run it");
    // This program and the next share a beginning up to a blank, so an unquoted "<d>/app two/bin"
    // can be read in two ways.
    MakeProgram(d + "/app");
    MakeProgram(d + "/app two/bin");
    MakeProgram(d + "/plain file", "not a program\n", false);
    MakeProgram(d + "/bin/standin-tool");
    oldPath_ = qgetenv("PATH");
    qputenv("PATH", (d + "/bin:").toLocal8Bit() + oldPath_);
    launches_.clear();
    launcherSucceeds_ = true;
    // The launcher captures this, so cleanup has to remove it before the test object is gone.
    sys::SetLauncher([this](const QString& program, const QStringList& arguments) {
        launches_.push_back({program, arguments});
        return launcherSucceeds_;
    });
}

void WinExecTest::cleanup()
{
    // An empty launcher brings back real starting of programs.
    sys::SetLauncher({});
    qputenv("PATH", oldPath_);
}

void WinExecTest::splitsTheCommandLine_data()
{
    // The temporary folder is written as <d>.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("quoted program with blanks") << "\"<d>/my prog/run me\" a b" << "<d>/my prog/run me"
                                                << QStringList{"a", "b"};
    QTest::newRow("quoted program, argument right after the quote") << "\"<d>/app\"x" << "<d>/app" << QStringList{"x"};
    // "<d>/tools/run" does not exist, so the search goes on to the next blank and finds
    // "<d>/tools/run it"; the rest, "now arg1", becomes two arguments.
    QTest::newRow("unquoted path with blanks: first prefix that is a program")
        << "<d>/tools/run it now arg1" << "<d>/tools/run it" << QStringList{"now", "arg1"};
    // "<d>/app" is a program already, so the search ends there although "<d>/app two/bin" exists
    // too.
    QTest::newRow("unquoted: the shortest prefix wins over a longer one")
        << "<d>/app two/bin x" << "<d>/app" << QStringList{"two/bin", "x"};
    QTest::newRow("unquoted: whole line is the program") << "<d>/tools/run it" << "<d>/tools/run it" << QStringList{};
    QTest::newRow("leading blanks and several blanks between arguments")
        << "   <d>/app   a    b  " << "<d>/app" << QStringList{"a", "b"};
    // The launcher receives the full path found through the search path, not the bare name.
    QTest::newRow("bare name found on the search path") << "standin-tool -v" << "<d>/bin/standin-tool"
                                                         << QStringList{"-v"};
    QTest::newRow("old browser path opens the address on the desktop")
        << "c:\\program files\\internet explorer\\iexplore.exe http://www.quendel.example" << "xdg-open"
        << QStringList{"http://www.quendel.example"};
    QTest::newRow("old browser path in other letter case")
        << "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE http://x.example/a b" << "xdg-open"
        << QStringList{"http://x.example/a", "b"};
    // Quotes keep "a b" as one argument here, while the unquoted address line above is cut at its
    // blank.
    QTest::newRow("old browser path quoted") << "\"c:\\program files\\internet explorer\\iexplore.exe\" \"a b\""
                                             << "xdg-open" << QStringList{"a b"};
}

void WinExecTest::splitsTheCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // The rows' arguments never contain <d>, so only these two are filled in.
    line.replace("<d>", dir_.path());
    program.replace("<d>", dir_.path());

    const unsigned result = WinExec(line, SW_SHOW);

    // WinExec keeps the Windows convention: a result above 31 means success.
    QVERIFY2(result > 31, qPrintable(QString::number(result)));
    // A mismatch leaves the function here, so launches_[0] is read only when it exists.
    QCOMPARE(launches_.size(), size_t(1));
    QCOMPARE(launches_[0].program, program);
    QCOMPARE(launches_[0].arguments, arguments);
}

void WinExecTest::splitsArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << "  \t " << QStringList{};
    QTest::newRow("quoted blanks kept") << "\"a b\" c" << QStringList{"a b", "c"};
    QTest::newRow("quotes inside a word") << "x\"y z\"w" << QStringList{"xy zw"};
    // A pair of quotes with nothing between them still counts as an argument, an empty one.
    QTest::newRow("empty quoted argument") << "a \"\" b" << QStringList{"a", "", "b"};
    QTest::newRow("backslashes are literal") << "c:\\dir\\file" << QStringList{"c:\\dir\\file"};
    QTest::newRow("escaped quote") << "a\\\"b" << QStringList{"a\"b"};
    // The text is "a\\" b: two backslashes before a quote give one, and the quote then closes the
    // argument, leaving b on its own.
    QTest::newRow("even backslashes before a quote") << "\"a\\\\\" b" << QStringList{"a\\", "b"};
    // The text is "a""b": the doubled quote stands for one literal quote and does not end the
    // argument.
    QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("unclosed quote runs to the end") << "\"a b" << QStringList{"a b"};
    QTest::newRow("shell characters are plain text") << "; $HOME | *" << QStringList{";", "$HOME", "|", "*"};
}

void WinExecTest::splitsArguments()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QCOMPARE(sys::SplitArguments(text), arguments);
}

void WinExecTest::failsWithoutStartingAnything_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("empty line") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("no such program") << "<d>/missing prog arg";
    // A quoted program is taken exactly as written: "<d>/tools/run" is not extended to
    // "<d>/tools/run it", although that file exists.
    QTest::newRow("quoted, no such program") << "\"<d>/tools/run\" it";
    QTest::newRow("a file that is no program") << "<d>/plain file";
    QTest::newRow("a folder is no program") << "<d>/tools";
    QTest::newRow("another old windows program") << "c:\\windows\\notepad.exe x.txt";
    QTest::newRow("old browser path with a different file")
        << "c:\\program files\\internet explorer\\iexplore2.exe http://x";
    QTest::newRow("bare name not on the search path") << "no-such-standin-tool-x a";
}

void WinExecTest::failsWithoutStartingAnything()
{
    QFETCH(QString, line);
    line.replace("<d>", dir_.path());
    const unsigned result = WinExec(line, SW_SHOW);
    QCOMPARE(result, sys::ExecFileNotFound);
    // The lookup has to fail before the launcher is called, not because of its answer.
    QVERIFY(launches_.empty());
}

void WinExecTest::oldBrowserPathIsNeverLookedUpInPieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    const QString page = QStringLiteral("http://www.quendel.example");
    QTest::newRow("the about box's link") << sys::LegacyBrowserPath + " " + page << "xdg-open" << QStringList{page};
    QTest::newRow("other letter case") << "C:\\Program Files\\Internet Explorer\\iexplore.exe " + page
                                       << "xdg-open" << QStringList{page};
    QTest::newRow("no address") << sys::LegacyBrowserPath << "xdg-open" << QStringList{};
    // Other lines keep the prefix rule, and the stand-ins are found there.
    QTest::newRow("another line: shortest prefix") << "c:\\program files\\other.exe x" << "<fakes>/c:\\program"
                                                   << QStringList{"files\\other.exe", "x"};
    // The added 2 makes the file name iexplore.exe2, so the line is no browser path and is cut at
    // its first blank.
    QTest::newRow("a longer browser file name") << sys::LegacyBrowserPath + "2 " + page << "<fakes>/c:\\program"
                                                << QStringList{"files\\internet", "explorer\\iexplore.exe2", page};
}

void WinExecTest::oldBrowserPathIsNeverLookedUpInPieces()
{
    QFETCH(QString, line);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // Programs on the search path named after the blank-cut pieces of the old browser path.
    const QString fakes = dir_.path() + "/fakes";
    // On Unix a colon and backslashes are ordinary characters in a file name, so this is a single
    // file in the fakes folder.
    MakeProgram(fakes + "/c:\\program");
    MakeProgram(fakes + "/c:\\program files\\internet");
    // The row in other letter case needs its own file where file names are case-sensitive.
    MakeProgram(fakes + "/C:\\Program");
    // Built from oldPath_, so it replaces the path init set; cleanup restores the original.
    qputenv("PATH", fakes.toLocal8Bit() + ":" + oldPath_);
    program.replace("<fakes>", fakes);

    QVERIFY(WinExec(line, SW_SHOW) > 31);
    QCOMPARE(launches_.size(), size_t(1));
    QCOMPARE(launches_[0].program, program);
    QCOMPARE(launches_[0].arguments, arguments);
}

void WinExecTest::launcherFailureIsReportedAsFailure()
{
    launcherSucceeds_ = false;
    QVERIFY(WinExec(dir_.path() + "/app x", SW_SHOW) <= 31);
    QCOMPARE(WinExec(sys::LegacyBrowserPath + " http://x", SW_SHOW), sys::ExecFileNotFound);
    // Both calls reached the launcher, so the failures come from its answer and not from the
    // lookup.
    QCOMPARE(launches_.size(), size_t(2));
}

void WinExecTest::startsTheProgramDirectlyWithoutWaiting()
{
    // Takes the recorder away, so that WinExec starts a real process.
    sys::SetLauncher({});
    const QString out = dir_.path() + "/args.txt";
    // Records its arguments one a line, then lingers: WinExec must not wait for it.
    MakeProgram(dir_.path() + "/rec ord",
                "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                "mv \"$0.tmp\" \"" + out.toLocal8Bit() + "\"\nsleep 2\n");

    QElapsedTimer clock;
    clock.start();
    const unsigned result = WinExec("\"" + dir_.path() + "/rec ord\" ; $HOME \"a b\" '*'", SW_SHOW);
    const qint64 elapsed = clock.elapsed();

    QVERIFY(result > 31);
    // The script sleeps for 2 seconds, so a WinExec that waited for its end could not return
    // within 1000 ms.
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    // The script writes to a temporary name and renames it when done, so once this file exists it
    // is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 5000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // No shell: nothing expanded, nothing split further, single quotes are plain.
    QCOMPARE(QString::fromLocal8Bit(f.readAll()), QString(";\n$HOME\na b\n'*'\n"));
}

void WinExecTest::beepsOnce()
{
    // The count is compared with its earlier value, so beeps before this test do not matter.
    const int before = sys::BeepCount();
    QVERIFY(MessageBeep(0));
    QCOMPARE(sys::BeepCount(), before + 1);
}

int main(int argc, char** argv)
{
    // The application object is created before the tests and outlives the test object.
    TApplication app(argc, argv);
    WinExecTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_winexec.moc"
