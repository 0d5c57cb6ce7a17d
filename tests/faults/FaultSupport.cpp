/*
 * Gives the fault tests snapshots of a folder and a database that can be compared as plain
 * strings, and control over a child writer process. RunWriter takes a writer through to its end
 * and collects its output, while StartWriter returns one still running once WaitForLine has seen
 * its ready line. Failures to write a file or to get a writer ready are thrown; RunWriter reports
 * its own in the result.
 */
#include "tests/faults/FaultSupport.h"

#include "tests/support/Fixture.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <stdexcept>

namespace faults {

QMap<QString, QString> FolderState(const QString& dir)
{
    QMap<QString, QString> state;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString perms = QString::number(int(info.permissions()), 16);
        // Relative keys let snapshots of folders at different paths compare equal. Permissions are
        // Qt's flags in hex: mode 0644 on the user's own file gives 6644.
        state.insert(QDir(dir).relativeFilePath(info.filePath()),
                     info.isDir() ? QStringLiteral("dir %1").arg(perms)
                                  : QStringLiteral("file %1 %2 %3")
                                        .arg(info.size())
                                        .arg(perms, QString::fromLatin1(fixture::FileHash(info.filePath()))));
    }
    return state;
}

QString Integrity(const QString& dbPath)
{
    // A sound file yields the single row "ok"; otherwise each problem becomes a line.
    QStringList lines;
    for (const auto& row : fixture::Select(dbPath, QStringLiteral("PRAGMA integrity_check")))
        lines << row.join(u' ');
    return lines.join(u'\n');
}

QByteArray PngBytes()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString WriterBinary()
{
    return QStringLiteral(FAULT_WRITER_BINARY);
}

WriterResult RunWriter(const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(WriterBinary(), args);
    WriterResult r;
    // Returning r untouched leaves -1 and CrashExit, which also stand for a timeout.
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Reaps the child, so its file locks are gone before the caller goes on.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            r.lines << QString::fromUtf8(line);
    return r;
}

bool WaitForLine(QProcess& process, const QString& line, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Drains whole lines before the state check, so a ready line from a child that has just
        // ended still counts. Lines read before the match are lost to the caller.
        while (process.canReadLine())
            if (QString::fromUtf8(process.readLine()).trimmed() == line)
                return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
    }
    return false;
}

std::unique_ptr<QProcess> StartWriter(const QStringList& args, const QString& ready, int timeoutMs)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(WriterBinary(), args);
    // On a throw the QProcess destructor kills the child.
    if (!p->waitForStarted(10000) || !WaitForLine(*p, ready, timeoutMs))
        throw std::runtime_error("fault_writer did not get ready: " + args.join(u' ').toStdString());
    return p;
}

bool InCi()
{
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "0" && ci.toLower() != "false";
}

} // namespace faults
