/*
 * Runs the built portal as a child process in a fresh temporary folder, optionally with a
 * zol_portal.ini written there first, and collects its standard output. init gives each data row a
 * new folder, startPortal writes the configuration and launches the program, and cleanup kills any
 * process still running before deleting the folder. The stops rows expect exit code 1 with help or
 * an unknown-parameter message, and no files left behind. The opensWindow rows expect a log
 * header, a start of output and a process that keeps running.
 */
#include "Fixtures.h"
#include "PortalTexts.h"

#include <QDir>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// First message the log header must hold in every opensWindow row.
const QByteArray versionLine = "Z/O/L Portal version 1.0";
// A header line of 71 dashes; the row without a configuration file expects it twice, the others
// once.
const QByteArray separator(71, '-');
// Printed first whenever a configuration file exists, so rows with a config expect it as a prefix.
const QByteArray parsing = "Parsing zol_portal.ini\n";
// Nothing listens there, so the catalogue request fails at once and quietly.
const QByteArray closedServer = "[web]\nurl = http://127.0.0.1\nport = 1\n";

} // namespace

// The built portal, started the way a user starts it, in a folder of its own.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stops_data();
    void stops();
    void opensWindow_data();
    void opensWindow();

private:
    // A null config writes no ini file; withoutDisplay clears the display variables instead of
    // forcing the offscreen platform.
    void startPortal(const QByteArray &config, const QStringList &arguments,
                     bool withoutDisplay = false);

    // Held by pointer so init can build a new folder for each row and cleanup can drop it after
    // the process.
    std::unique_ptr<QTemporaryDir> workDirectory;
    std::unique_ptr<QProcess> portal;
    // Standard output gathered so far by the readyRead handler; standard error is never added.
    QByteArray output;
};

void TestStartup::init()
{
    // QtTest calls init before each data row, so no row sees files from another.
    workDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(workDirectory->isValid());
    output.clear();
}

void TestStartup::cleanup()
{
    // opensWindow rows leave the portal running; waiting after kill lets it exit before its folder
    // is removed.
    if (portal && portal->state() != QProcess::NotRunning) {
        portal->kill();
        portal->waitForFinished();
    }
    // The process goes first so the folder is not deleted under a live program.
    portal.reset();
    workDirectory.reset();
}

void TestStartup::startPortal(const QByteArray &config, const QStringList &arguments,
                              bool withoutDisplay)
{
    // Rows pass QByteArray() for no file; a non-null empty array would still write an empty ini.
    if (!config.isNull())
        QVERIFY(WriteFile(workDirectory->filePath(QStringLiteral("zol_portal.ini")), config));
    portal = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without the display variables Qt uses its default platform; otherwise offscreen lets a
    // window open with no display.
    if (withoutDisplay) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    portal->setProcessEnvironment(environment);
    portal->setWorkingDirectory(workDirectory->path());
    // Separate channels keep standard error out of output, so comparisons see standard output
    // only.
    portal->setProcessChannelMode(QProcess::SeparateChannels);
    // Appends as data arrives, which lets opensWindow poll output's size while the portal keeps
    // running.
    connect(portal.get(), &QProcess::readyReadStandardOutput, this,
            [this] { output += portal->readAllStandardOutput(); });
    portal->start(QStringLiteral(ZOL_PORTAL_PATH), arguments);
    QVERIFY2(portal->waitForStarted(), qPrintable(portal->errorString()));
}

void TestStartup::stops_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("withoutDisplay");

    // Builds the expected text for a rejected argument, e.g. unknown("-log") gives "Unknown
    // parameter: -log\n" followed by helpText.
    auto unknown = [](const QByteArray &argument) {
        return "Unknown parameter: " + argument + '\n' + helpText;
    };

    QTest::newRow("help") << QByteArray() << QStringList{QStringLiteral("-help")} << helpText
                          << false;
    // The config makes the parsing line come first; the options before -? do not change the help
    // that follows.
    QTest::newRow("help after options with a configuration file")
        << closedServer
        << QStringList{QStringLiteral("-download"), QStringLiteral("-uuid"), QStringLiteral("u"),
                       QStringLiteral("-?")}
        << parsing + helpText << false;
    // The platform rows show -platform is rejected whatever its value, case, dash count, position
    // or lack of value.
    QTest::newRow("platform windows")
        << QByteArray() << QStringList{QStringLiteral("-platform"), QStringLiteral("windows")}
        << unknown("-platform") << false;
    QTest::newRow("platform Linux")
        << QByteArray() << QStringList{QStringLiteral("-platform"), QStringLiteral("Linux")}
        << unknown("-platform") << false;
    QTest::newRow("platform MAC after an option")
        << QByteArray()
        << QStringList{QStringLiteral("-start"), QStringLiteral("-platform"), QStringLiteral("MAC")}
        << unknown("-platform") << false;
    QTest::newRow("platform with two dashes")
        << QByteArray() << QStringList{QStringLiteral("--platform"), QStringLiteral("windows")}
        << unknown("--platform") << false;
    QTest::newRow("platform without value")
        << QByteArray() << QStringList{QStringLiteral("-platform")} << unknown("-platform")
        << false;
    QTest::newRow("platform followed by an option")
        << QByteArray() << QStringList{QStringLiteral("-platform"), QStringLiteral("-help")}
        << unknown("-platform") << false;
    QTest::newRow("platform in capitals")
        << QByteArray() << QStringList{QStringLiteral("-PLATFORM"), QStringLiteral("windows")}
        << unknown("-PLATFORM") << false;
    // Qt consumes -style and its value, so only -help reaches the portal.
    QTest::newRow("Qt takes its style option")
        << QByteArray()
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-help")}
        << helpText << false;
    QTest::newRow("Qt option before platform")
        << QByteArray()
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"),
                       QStringLiteral("-platform"), QStringLiteral("windows")}
        << unknown("-platform") << false;
    // -log needs a value; on its own it is reported like any unknown argument.
    QTest::newRow("log without value")
        << QByteArray() << QStringList{QStringLiteral("-log")} << unknown("-log") << false;
    // Qt's default platform aborts without a display; the help must still show.
    QTest::newRow("help without a display")
        << QByteArray() << QStringList{QStringLiteral("-help")} << helpText << true;
}

void TestStartup::stops()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    QFETCH(bool, withoutDisplay);

    startPortal(config, arguments, withoutDisplay);
    // Waits up to 30 seconds for the process to end; a row that never ends fails here.
    QSignalSpy finished(portal.get(), &QProcess::finished);
    QVERIFY(finished.wait(30000));
    // Picks up output that arrived after the last readyRead handler ran.
    output += portal->readAllStandardOutput();

    QCOMPARE(portal->exitStatus(), QProcess::NormalExit);
    // Help and unknown parameters both end with code 1.
    QCOMPARE(portal->exitCode(), 1);
    QCOMPARE(output, expected);
    // It stopped before the log was opened and before any window or request.
    QStringList left =
        QDir(workDirectory->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Only the ini the test wrote may remain; a log file or anything else fails the row.
    left.removeOne(QStringLiteral("zol_portal.ini"));
    QCOMPARE(left, QStringList{});
}

void TestStartup::opensWindow_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("startOfOutput");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QByteArrayList>("header");

    // Built from the Qt library loaded at run time, so the expected text follows the installed
    // version.
    const QByteArray qtVersion = "Using Qt version" + QByteArray(qVersion()) + '\n';

    // With no config there is no parsing line; the empty log name fails, then zol.log is used.
    QTest::newRow("no arguments, no configuration file")
        << QByteArray() << QStringList{}
        << "Using program log: \n"
           "Failed to log: Z/O/L Portal version 1.0\n"
           "Warning: Log strProgramLog  is invalid.\n"
           "Using program log: zol.log\n" +
               qtVersion
        << QStringLiteral("zol.log") << QByteArrayList{versionLine, separator, separator};
    // A section name written with spaces inside its brackets.
    QTest::newRow("bad section") << QByteArray("[ web ]\nurl = http://127.0.0.1\nport = 1\n")
                                 << QStringList{}
                                 << parsing + "Using program log: zol.log\n" + qtVersion
                                 << QStringLiteral("zol.log")
                                 << QByteArrayList{versionLine, separator};
    QTest::newRow("only Qt options")
        << closedServer + "[portal]\nlog = run.log\n"
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion")}
        << parsing + "Using program log: run.log\n" + qtVersion << QStringLiteral("run.log")
        << QByteArrayList{versionLine, separator};
    // The upper-case -LOG is accepted, and its file replaces the one named in the configuration.
    QTest::newRow("log option beats configuration")
        << closedServer + "[portal]\nlog = run.log\n"
        << QStringList{QStringLiteral("-LOG"), QStringLiteral("cli.log")}
        << parsing + "Using program log: cli.log\n" + qtVersion << QStringLiteral("cli.log")
        << QByteArrayList{versionLine, separator};
    // Said once, right after the header, and only when not the default.
    QTest::newRow("several files in flight")
        << closedServer + "connections = 20\n"
        << QStringList{} << parsing + "Using program log: zol.log\n" + qtVersion
        << QStringLiteral("zol.log")
        << QByteArrayList{versionLine, separator, "Files in flight per download: 16"};
}

void TestStartup::opensWindow()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, startOfOutput);
    QFETCH(QString, logFile);
    QFETCH(QByteArrayList, header);

    startPortal(config, arguments);
    const QString logPath = workDirectory->filePath(logFile);
    // Polls for up to 20 seconds until the log holds at least as many messages as the expected
    // header.
    QTRY_VERIFY_WITH_TIMEOUT(LogMessages(logPath).size() >= header.size(), 20000);
    // Waits for enough output to compare; later output is allowed and ignored by the prefix
    // comparison.
    QTRY_VERIFY_WITH_TIMEOUT(output.size() >= startOfOutput.size(), 20000);

    QCOMPARE(output.left(startOfOutput.size()), startOfOutput);
    // Later lines may follow (a failed catalogue request is logged).
    QCOMPARE(LogMessages(logPath).mid(0, header.size()), header);
    // The Qt version is printed after the start-up lines were logged: the
    // number of files in flight is logged once, and not at all for one.
    const QByteArrayList messages = LogMessages(logPath);
    // Both counts are 1 in the several-files row and 0 in the others.
    QCOMPARE(std::count_if(messages.cbegin(), messages.cend(),
                           [](const QByteArray &m) { return m.startsWith("Files in flight"); }),
             std::count_if(header.cbegin(), header.cend(),
                           [](const QByteArray &m) { return m.startsWith("Files in flight"); }));
    // The event loop runs: the window stays until someone closes it.
    QCOMPARE(portal->state(), QProcess::Running);
    // Exactly one log file may exist, so a log name that failed earlier must not have created a
    // file.
    const QStringList left =
        QDir(workDirectory->path()).entryList({QStringLiteral("*.log")}, QDir::Files);
    QCOMPARE(left, QStringList{logFile});
}

// The test itself needs no GUI; the portal's window lives in its own process.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
