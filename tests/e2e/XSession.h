#pragma once
// A private X display (Xvfb on a free display number) for runs of the built program, with
// xdotool to drive it as a user would and imagemagick's import for screenshots.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace e2e {

// Xvfb and xdotool are on the PATH.
bool ToolsPresent();

class XSession {
public:
    XSession(); // starts the server; Ok() tells whether it runs
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ok() const { return ok_; }
    QString Display() const { return display_; }
    // The environment for a program on this display (the real window system, not offscreen).
    QProcessEnvironment Environment() const;

    // Runs xdotool with args; its output, trimmed.
    QString Xdotool(const QStringList& args, int* exitCode = nullptr) const;
    // The first window whose title matches name, waited for; 0 when none shows in time.
    qulonglong WaitForWindow(const QString& name, int timeoutMs = 60000) const;
    bool WindowGone(qulonglong window, int timeoutMs = 30000) const;
    QRect Geometry(qulonglong window) const;
    // Whether any window matches name now.
    bool HasWindow(const QString& name) const;

    // Gives window the keyboard and waits until the server says it has it: with no window
    // manager a click alone hands it over only once the program has handled that click.
    void Focus(qulonglong window) const;
    void Click(int x, int y) const;
    void DoubleClick(int x, int y) const;
    void Key(const QString& keys) const; // "Return", "ctrl+Delete", "alt+d t c" ...
    void Type(const QString& text) const;

    // The whole screen into path (PNG); false when import is missing or fails.
    bool Screenshot(const QString& path) const;

private:
    void Start(int number);
    void Stop();
    QProcess server_;
    QString display_;
    bool ok_ = false;
};

} // namespace e2e
