#include "platform/system/System.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace sys {
namespace {

bool StartDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

Launcher& CurrentLauncher()
{
    static Launcher launcher = StartDetached;
    return launcher;
}

int beeps = 0;

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The program that a head of the command line names, or an empty text.
QString ResolveProgram(const QString& head)
{
    if (head.isEmpty())
        return {};
    if (head.compare(LegacyBrowserPath, Qt::CaseInsensitive) == 0)
        return DesktopOpener;
    if (!head.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(head);
    const QFileInfo info(head);
    if (info.isFile() && info.isExecutable())
        return info.absoluteFilePath();
    return {};
}

// True when line begins with the old browser path as a whole, followed by a blank or nothing.
bool StartsWithLegacyBrowser(const QString& line)
{
    const qsizetype n = LegacyBrowserPath.size();
    return line.startsWith(LegacyBrowserPath, Qt::CaseInsensitive) && (line.size() == n || IsBlank(line.at(n)));
}

} // namespace

void SetLauncher(Launcher launcher)
{
    CurrentLauncher() = launcher ? std::move(launcher) : Launcher(StartDetached);
}

QStringList SplitArguments(const QString& text)
{
    // Backslashes are literal except before a double quote: 2n of them and a quote give
    // n backslashes and toggle quoting, 2n+1 give n backslashes and a literal quote.
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quoted && IsBlank(c)) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            qsizetype n = 0;
            while (i < text.size() && text.at(i) == QLatin1Char('\\')) {
                ++n;
                ++i;
            }
            if (i < text.size() && text.at(i) == QLatin1Char('"')) {
                current += QString(n / 2, QLatin1Char('\\'));
                if (n % 2)
                    current += QLatin1Char('"');
                else
                    quoted = !quoted;
            } else {
                current += QString(n, QLatin1Char('\\'));
                --i;
            }
        } else if (c == QLatin1Char('"')) {
            // A doubled quote inside quotes is a literal quote.
            if (quoted && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            current += c;
        }
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

int BeepCount()
{
    return beeps;
}

} // namespace sys

unsigned WinExec(const QString& commandLine, int /*showCmd*/)
{
    qsizetype start = 0;
    while (start < commandLine.size() && sys::IsBlank(commandLine.at(start)))
        ++start;
    const QString line = commandLine.mid(start);

    QString program;
    QString rest;
    if (line.startsWith(QLatin1Char('"'))) {
        const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
        const QString head = close < 0 ? line.mid(1) : line.mid(1, close - 1);
        program = sys::ResolveProgram(head);
        if (close >= 0)
            rest = line.mid(close + 1);
    } else if (sys::StartsWithLegacyBrowser(line)) {
        // Taken whole: a program on the search path named after a piece of it (c:\program)
        // must never stand in for the browser.
        program = sys::DesktopOpener;
        rest = line.mid(sys::LegacyBrowserPath.size());
    } else {
        // Try each blank as the end of the program's path, shortest first, then the whole line.
        for (qsizetype i = 0; i <= line.size() && program.isEmpty(); ++i) {
            if (i < line.size() && !sys::IsBlank(line.at(i)))
                continue;
            program = sys::ResolveProgram(line.left(i));
            if (!program.isEmpty())
                rest = line.mid(i);
        }
    }
    if (program.isEmpty())
        return sys::ExecFileNotFound;

    if (sys::CurrentLauncher()(program, sys::SplitArguments(rest)))
        return sys::ExecStarted;
    // The desktop opener may be missing from this system; anything else was found but would not run.
    return program == sys::DesktopOpener ? sys::ExecFileNotFound : sys::ExecBadFormat;
}

bool MessageBeep(unsigned /*type*/)
{
    ++sys::beeps;
    QApplication::beep();
    return true;
}
