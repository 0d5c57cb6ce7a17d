// The program's version information, as tools read it from the executable and as the
// application object carries it.

#include "app/Version.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// The package metadata note of the built program, as readelf shows it.
QJsonObject ProgramNote()
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--notes"), QStringLiteral("--wide"),
                                              QStringLiteral(KORVEL_EXECUTABLE)});
    // A readelf that is missing, fails or takes over 30 seconds gives an empty object, the
    // callers' only sign that no note could be read.
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(readelf.readAllStandardOutput());
    const QString marker = QStringLiteral("Packaging Metadata: ");
    const qsizetype at = out.indexOf(marker);
    // The marker alone is not enough: the heading must also show that readelf listed the
    // .note.package section.
    if (at < 0 || !out.contains(QStringLiteral("Displaying notes found in: .note.package")))
        return {};
    const qsizetype end = out.indexOf(QLatin1Char('\n'), at);
    // The JSON is the rest of the marker's line; text that does not parse as an object also comes
    // out empty.
    return QJsonDocument::fromJson(out.mid(at + marker.size(), end - at - marker.size()).toUtf8()).object();
}

} // namespace

class VersionTest : public QObject {
    Q_OBJECT
private slots:
    void executableCarriesItsVersion_data();
    void executableCarriesItsVersion();
    void applicationObjectCarriesTheSameVersion();
};

// One row for each key, so a wrong value is reported under its own tag and the other keys are
// still checked.
void VersionTest::executableCarriesItsVersion_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << "name" << "korvel";
    QTest::newRow("file version") << "version" << "2.1.0.0";
    QTest::newRow("product version") << "productVersion" << "2.1";
    QTest::newRow("description") << "description" << "Korvel";
    QTest::newRow("language: Czech") << "language" << "cs-CZ";
}

void VersionTest::executableCarriesItsVersion()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QJsonObject note = ProgramNote();
    // Checked first, because a missing note would otherwise look like a wrong value: value(key) on
    // an empty object gives an empty string.
    QVERIFY2(!note.isEmpty(), "no package metadata note in " KORVEL_EXECUTABLE);
    QCOMPARE(note.value(key).toString(), value);
}

void VersionTest::applicationObjectCarriesTheSameVersion()
{
    // Read before SetVersionInfo, so that the last comparison can tell whether that call changed
    // the name.
    const QString name = QCoreApplication::applicationName();
    SetVersionInfo(*QCoreApplication::instance());
    QCOMPARE(QCoreApplication::applicationVersion(), QString("2.1.0.0"));
    // Ties the running object to the file on disk; an unreadable note gives an empty string and
    // fails here.
    QCOMPARE(QCoreApplication::applicationVersion(), ProgramNote().value("version").toString());
    // The program gives itself no title: the name stays the executable's.
    QCOMPARE(QCoreApplication::applicationName(), name);
}

QTEST_GUILESS_MAIN(VersionTest)
#include "test_version.moc"
