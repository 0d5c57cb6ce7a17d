#include "tests/e2e/XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

namespace e2e {

bool ToolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

XSession::XSession()
{
    if (!ToolsPresent())
        return;
    // Left to pick a display itself, every server tries the lowest free numbers first, and two
    // that race over the lock a killed server left behind can both take the same display, one
    // of them then unreachable. A number picked at random far up the range makes test programs
    // meet rarely; a taken one is tried again elsewhere.
    for (int attempt = 0; attempt < 20 && !ok_; ++attempt)
        Start(QRandomGenerator::global()->bounded(1000, 30000));
}

void XSession::Start(int number)
{
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // -noreset: a server resets when its last client leaves, as each xdotool call does, and
    // refuses connections meanwhile; a program starting then could not reach its display.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"),
                                           QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    if (!server_.waitForStarted(30000))
        return;
    // The server writes its number once it takes connections, and ends at once when the
    // display is taken.
    QByteArray written;
    QElapsedTimer clock;
    clock.start();
    while (!written.contains('\n') && clock.elapsed() < 60000 && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(100);
        written += server_.readAllStandardOutput();
    }
    bool read = false;
    const int display = written.trimmed().toInt(&read);
    if (!read || display != number || server_.state() != QProcess::Running) {
        Stop();
        return;
    }
    display_ = QStringLiteral(":%1").arg(display);
    ok_ = true;
    // On the Czech keyboard the letters with accents have keys of their own. Otherwise
    // xdotool types each through a key it maps for the moment and maps back after a delay; a
    // program slower than that reads the key with the old map and gets another letter.
    if (!QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) {
        QProcess layout;
        layout.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), display_, QStringLiteral("cz")});
        layout.waitForFinished(15000);
    }
}

// A server asked to end gets the time it needs, so that it removes its lock and socket: one
// killed leaves them for the next server to take over.
void XSession::Stop()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(60000)) {
        server_.kill();
        server_.waitForFinished(3000);
    }
}

XSession::~XSession()
{
    Stop();
}

QProcessEnvironment XSession::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString XSession::Xdotool(const QStringList& args, int* exitCode) const
{
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool XSession::HasWindow(const QString& name) const
{
    return !Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}).isEmpty();
}

qulonglong XSession::WaitForWindow(const QString& name, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        const QString out = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
        if (!out.isEmpty())
            return out.split(u'\n').first().toULongLong();
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return 0;
}

bool XSession::WindowGone(qulonglong window, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        int rc = 0;
        const QString out = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")}, &rc);
        if (!out.split(u'\n').contains(QString::number(window)))
            return true;
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

QRect XSession::Geometry(qulonglong window) const
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines
    const QString out = Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : out.split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("X="))) x = value.toInt();
        else if (line.startsWith(QLatin1String("Y="))) y = value.toInt();
        else if (line.startsWith(QLatin1String("WIDTH="))) w = value.toInt();
        else if (line.startsWith(QLatin1String("HEIGHT="))) h = value.toInt();
    }
    return QRect(x, y, w, h);
}

void XSession::Focus(qulonglong window) const
{
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

void XSession::Click(int x, int y) const
{
    Xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
             QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(150); // the program takes the click (and the focus) before what follows
}

void XSession::DoubleClick(int x, int y) const
{
    Xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
}

void XSession::Key(const QString& keys) const
{
    // Several keys in one go, apart enough for a menu to open between them.
    Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys.split(u' '));
}

void XSession::Type(const QString& text) const
{
    // Slowly: a letter missing from the keyboard map is typed through a key that xdotool
    // remaps first, and the program must see the new map before the key.
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), text});
}

bool XSession::Screenshot(const QString& path) const
{
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        return false;
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-display"), display_, QStringLiteral("-window"),
                                        QStringLiteral("root"), path});
    return p.waitForFinished(15000) && p.exitCode() == 0;
}

} // namespace e2e
