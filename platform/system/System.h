#pragma once
// Starting a program by command line, and the default beep.

#include <QString>
#include <QStringList>
#include <functional>

// Show state: show the window at its current size and position.
constexpr int SW_SHOW = 5;

// Starts the program that heads commandLine with the rest as its arguments, directly
// (never through a shell) and without waiting for it. A quoted head is the program; the
// old browser path is taken whole; any other unquoted head with blanks is the shortest
// prefix that names an existing program.
// Returns a value above 31 once the program has started, otherwise an error code.
// showCmd is left to the desktop, which places the new window itself.
unsigned WinExec(const QString& commandLine, int showCmd);

// Plays the default beep; returns at once.
bool MessageBeep(unsigned type);

namespace sys {

constexpr unsigned ExecStarted = 33;
constexpr unsigned ExecFileNotFound = 2;
constexpr unsigned ExecBadFormat = 11;

// The browser path that old command lines name; it stands for the desktop's own way
// of opening a web address here.
inline const QString LegacyBrowserPath = QStringLiteral("c:\\program files\\internet explorer\\iexplore.exe");
inline const QString DesktopOpener = QStringLiteral("xdg-open");

// Starts program with arguments; true when it started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Replaces the way WinExec starts programs (tests watch them); an empty one restores it.
void SetLauncher(Launcher launcher);

// Splits the argument part of a command line at blanks, honouring double quotes.
QStringList SplitArguments(const QString& text);

// Beeps asked for since the program started.
int BeepCount();

} // namespace sys
