#pragma once
// What the fault cases share: the state of a folder (names, kinds, sizes, hashes), the
// file's integrity, and the second program (fault_writer) run as a child process.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace faults {

// Every entry under dir, recursively, with its kind, size, permissions and content hash.
QMap<QString, QString> FolderState(const QString& dir);

// "PRAGMA integrity_check" through a connection of its own, lines joined.
QString Integrity(const QString& dbPath);

// A small PNG picture.
QByteArray PngBytes();

void WriteFile(const QString& path, const QByteArray& bytes);

QString WriterBinary();

// fault_writer in the test's working directory, waited for; its output lines.
struct WriterResult {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList lines;
};
WriterResult RunWriter(const QStringList& args, int timeoutMs = 60000);

// A writer left running (a lock holder): started, and waited for until it says `ready`.
std::unique_ptr<QProcess> StartWriter(const QStringList& args, const QString& ready, int timeoutMs = 10000);
// Reads the child's output until a line equal to `line` shows; false on timeout.
bool WaitForLine(QProcess& process, const QString& line, int timeoutMs);

// Whether this run is in CI (fewer rounds of the long loops).
bool InCi();

} // namespace faults
