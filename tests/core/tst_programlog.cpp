/*
 * Tests the program log: OpenProgramLog, which picks a log file and writes its header, LogMessage,
 * which appends one entry, and FormatTimestamp. They share the globals strProgramLog (the path in
 * use) and logEnabled, which init() and cleanup() reset so that a row that moves or disables the
 * log leaves no trace in the next one. Every test runs in a fresh temporary working folder;
 * StdoutCapture collects what the functions print, and LogMessages reads the entries back from a
 * file.
 */
#include "app/ProgramLog.h"

#include "Fixtures.h"
#include "PortalTexts.h"
#include "StdoutCapture.h"

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The header entry OpenProgramLog writes first; the separator of 71 dashes follows it.
const QByteArray versionLine = "Z/O/L Portal version 1.0";
const QByteArray separator(71, '-');

} // namespace

class TestProgramLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void open_data();
    void open();
    void appendsAcrossRuns();
    void narrowPath_data();
    void narrowPath();
    void message_data();
    void message();
    void reopensForEveryMessage();
    void timestampFormat_data();
    void timestampFormat();
    void timestampNow();

private:
    QString startDirectory;
    // Owned here: created in init() and deleted in cleanup().
    QTemporaryDir *workDirectory = nullptr;
};

void TestProgramLog::init()
{
    // Resets the globals a previous test may have changed before entering the new folder.
    strProgramLog = defaultProgramLog;
    logEnabled = true;
    startDirectory = QDir::currentPath();
    workDirectory = new QTemporaryDir;
    QVERIFY(workDirectory->isValid());
    QVERIFY(QDir::setCurrent(workDirectory->path()));
}

void TestProgramLog::cleanup()
{
    QDir::setCurrent(startDirectory);
    delete workDirectory;
    workDirectory = nullptr;
    strProgramLog = defaultProgramLog;
    logEnabled = true;
}

// Root may write anywhere, so a log is made unwritable by a plain file where
// its folder must be ("blocker/...") or by a folder of its own name.
void TestProgramLog::open_data()
{
    // Columns: the path passed as bytes, folders to create first, expected stdout, the log finally
    // in use (empty when none), its expected entries, and the expected logEnabled.
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<bool>("enabled");

    // Printed when the header cannot be written: "Failed to log: " plus the text that was lost.
    const QByteArray fallback = "Failed to log: Z/O/L Portal version 1.0\n";
    auto usingLog = [](const QByteArray &path) { return "Using program log: " + path + '\n'; };
    auto invalid = [](const QByteArray &path) {
        return "Warning: Log strProgramLog " + path + " is invalid.\n";
    };
    const QByteArray loggingOff = "Warning: Logging will not be available for this run\n";

    // A writable path is used as given, with just the header and its separator.
    QTest::newRow("requested writable")
        << QByteArray("run.log") << QStringList{} << usingLog("run.log")
        << QStringLiteral("run.log") << QByteArrayList{versionLine, separator} << true;
    QTest::newRow("requested in a subfolder")
        << QByteArray("logs/run.log") << QStringList{QStringLiteral("logs")}
        << usingLog("logs/run.log") << QStringLiteral("logs/run.log")
        << QByteArrayList{versionLine, separator} << true;
    // "blocker" is a plain file, so blocker/run.log cannot be created; the run reports it and
    // moves on to zol.log, which gets an extra separator.
    QTest::newRow("fallback: folder is a file")
        << QByteArray("blocker/run.log") << QStringList{}
        << usingLog("blocker/run.log") + fallback + invalid("blocker/run.log") + usingLog("zol.log")
        << QStringLiteral("zol.log") << QByteArrayList{versionLine, separator, separator} << true;
    // A missing folder is not created; the run falls back instead.
    QTest::newRow("fallback: folder missing")
        << QByteArray("missing/run.log") << QStringList{}
        << usingLog("missing/run.log") + fallback + invalid("missing/run.log") + usingLog("zol.log")
        << QStringLiteral("zol.log") << QByteArrayList{versionLine, separator, separator} << true;
    // An empty path is tried, reported as invalid, and replaced by zol.log.
    QTest::newRow("fallback: empty path")
        << QByteArray() << QStringList{}
        << usingLog("") + fallback + invalid("") + usingLog("zol.log") << QStringLiteral("zol.log")
        << QByteArrayList{versionLine, separator, separator} << true;
    // A folder named ZOL.LOG blocks the request, and the fallback zol.log, differing only in case,
    // is still expected to be usable.
    QTest::newRow("fallback: differs in case only")
        << QByteArray("ZOL.LOG") << QStringList{QStringLiteral("ZOL.LOG")}
        << usingLog("ZOL.LOG") + fallback + invalid("ZOL.LOG") + usingLog("zol.log")
        << QStringLiteral("zol.log") << QByteArrayList{versionLine, separator, separator} << true;
    // A folder named zol.log blocks the fallback too, so both attempts are reported and logging is
    // switched off.
    QTest::newRow("neither writable")
        << QByteArray("blocker/run.log") << QStringList{QStringLiteral("zol.log")}
        << usingLog("blocker/run.log") + fallback + invalid("blocker/run.log") +
               usingLog("zol.log") + fallback + invalid("zol.log") + loggingOff
        << QString() << QByteArrayList{} << false;
    // When the request is the fallback name itself, it is tried once, not twice, before logging is
    // switched off.
    QTest::newRow("default itself unwritable")
        << QByteArray("zol.log") << QStringList{QStringLiteral("zol.log")}
        << usingLog("zol.log") + fallback + invalid("zol.log") + loggingOff << QString()
        << QByteArrayList{} << false;
}

void TestProgramLog::open()
{
    QFETCH(QByteArray, requested);
    QFETCH(QStringList, folders);
    QFETCH(QByteArray, output);
    QFETCH(QString, logFile);
    QFETCH(QByteArrayList, messages);
    QFETCH(bool, enabled);

    // Every row gets the blocker file, whether or not its path goes through it.
    QVERIFY(WriteFile(QStringLiteral("blocker"), "a file, not a folder"));
    for (const QString &folder : folders)
        QVERIFY(QDir().mkdir(folder));
    // Snapshot of the folder so the check at the end can tell what the open created.
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    StdoutCapture capture;
    // Every row expects 0, even when logging ends up off.
    const int result = OpenProgramLog(requested.toStdString());
    // LogMessage returns 1 once logging is off and 0 when the entry is written.
    const int later = LogMessage("after the header", false);
    const QByteArray written = capture.finish();

    QCOMPARE(result, 0);
    QCOMPARE(written, output);
    QCOMPARE(logEnabled, enabled);
    // A run without a log drops later messages silently.
    QCOMPARE(later, enabled ? 0 : 1);
    if (enabled) {
        QCOMPARE(QString::fromStdString(strProgramLog), logFile);
        QCOMPARE(LogMessages(logFile), messages + QByteArrayList{"after the header"});
    }
    // Nothing but the log in use was created.
    QStringList expected = before;
    // A log in a subfolder goes into an existing folder, so it adds no top-level entry.
    if (!logFile.isEmpty() && !logFile.contains(u'/'))
        expected << logFile;
    expected.sort();
    // Both lists are sorted by name, so the comparison ignores listing order.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
}

void TestProgramLog::appendsAcrossRuns()
{
    // A line written by hand, without the log's entry prefix.
    QVERIFY(WriteFile(QStringLiteral("run.log"), "earlier run\n"));
    // Each run appends its header after what is already there and never truncates the file.
    for (int run = 0; run < 2; ++run) {
        StdoutCapture capture;
        QCOMPARE(OpenProgramLog("run.log"), 0);
    }
    // The hand-written line comes back marked with '!' because it is not a log entry of its own.
    QCOMPARE(LogMessages(QStringLiteral("run.log")),
             (QByteArrayList{"!earlier run", versionLine, separator, versionLine, separator}));
}

// The log path is bytes as the command line gave them; it names the same file
// whether or not the bytes are valid text in the local encoding.
void TestProgramLog::narrowPath_data()
{
    QTest::addColumn<QByteArray>("requested");
    QTest::newRow("ASCII") << QByteArray("run.log");
    // Valid UTF-8, then bytes that are not valid UTF-8 at all.
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.log");
    QTest::newRow("8-bit, not UTF-8") << QByteArray("caf\xe9 \xff.log");
}

void TestProgramLog::narrowPath()
{
    QFETCH(QByteArray, requested);

    StdoutCapture capture;
    QCOMPARE(OpenProgramLog(requested.toStdString()), 0);
    const QByteArray written = capture.finish();

    QCOMPARE(written, "Using program log: " + requested + '\n');
    // The global keeps the exact bytes given, with no re-encoding.
    QCOMPARE(QByteArray::fromStdString(strProgramLog), requested);
    // Opens the file by the raw bytes, which must name the same file the log wrote.
    std::FILE *file = std::fopen(requested.constData(), "r");
    QVERIFY(file);
    // Enough for the first entry; fgets stops at its line end.
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    QVERIFY(read);
    QVERIFY2(QByteArray(line).endsWith("] " + versionLine + '\n'), line);
    // Qt cannot name every such file, so remove it by its bytes; nothing else was made.
    QCOMPARE(std::remove(requested.constData()), 0);
    // Hidden is included so a stray dotfile would also fail the check.
    QVERIFY(QDir().isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestProgramLog::message_data()
{
    // Columns: message text, whether to echo it, logEnabled, the path set in strProgramLog, the
    // expected return value, stdout, and entries in run.log.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArrayList>("messages");

    QTest::newRow("quiet") << QByteArray("Network Error: 1") << false << true
                           << QByteArray("run.log") << 0 << QByteArray()
                           << QByteArrayList{"Network Error: 1"};
    QTest::newRow("echo") << QByteArray("shown too") << true << true << QByteArray("run.log") << 0
                          << QByteArray("shown too\n") << QByteArrayList{"shown too"};
    // A line end inside the text splits it into two lines, the second marked as a continuation
    // with '!'.
    QTest::newRow("line end inside the text")
        << QByteArray("first\nsecond") << false << true << QByteArray("run.log") << 0
        << QByteArray() << QByteArrayList{"first", "!second"};
    // 8-bit bytes reach the file unchanged.
    QTest::newRow("8-bit text") << QByteArray("caf\xe9 \xff") << false << true
                                << QByteArray("run.log") << 0 << QByteArray()
                                << QByteArrayList{"caf\xe9 \xff"};
    // An unopenable path returns 1 and prints the lost text after "Failed to log: ".
    QTest::newRow("cannot open") << QByteArray("lost") << false << true
                                 << QByteArray("blocker/run.log") << 1
                                 << QByteArray("Failed to log: lost\n") << QByteArrayList{};
    // The echo is printed first, then the failure.
    QTest::newRow("echo and cannot open")
        << QByteArray("lost") << true << true << QByteArray("blocker/run.log") << 1
        << QByteArray("lost\nFailed to log: lost\n") << QByteArrayList{};
    // With logging off, the call returns 1 and prints nothing, even with echo requested.
    QTest::newRow("logging off") << QByteArray("dropped") << true << false << QByteArray("run.log")
                                 << 1 << QByteArray() << QByteArrayList{};
}

void TestProgramLog::message()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, echo);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, path);
    QFETCH(int, result);
    QFETCH(QByteArray, output);
    QFETCH(QByteArrayList, messages);

    QVERIFY(WriteFile(QStringLiteral("blocker"), "a file, not a folder"));
    strProgramLog = path.toStdString();
    logEnabled = enabled;

    StdoutCapture capture;
    const int returned = LogMessage(text.toStdString(), echo);
    const QByteArray written = capture.finish();

    QCOMPARE(returned, result);
    QCOMPARE(written, output);
    QCOMPARE(LogMessages(QStringLiteral("run.log")), messages);
    // run.log exists only when an entry was written to it.
    QCOMPARE(QFileInfo::exists(QStringLiteral("run.log")), !messages.isEmpty());
}

void TestProgramLog::reopensForEveryMessage()
{
    // Sets the path directly, without OpenProgramLog, so no header is written.
    strProgramLog = "run.log";
    QCOMPARE(LogMessage("one", false), 0);
    // Were the file held open, the second line would follow the first one.
    QVERIFY(QFile::rename(QStringLiteral("run.log"), QStringLiteral("moved.log")));
    QCOMPARE(LogMessage("two", false), 0);
    QCOMPARE(LogMessages(QStringLiteral("moved.log")), QByteArrayList{"one"});
    QCOMPARE(LogMessages(QStringLiteral("run.log")), QByteArrayList{"two"});
}

void TestProgramLog::timestampFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2013, 5, 1), QTime(14, 3, 9))
                               << QByteArray("2013-05-01 14:03:09");
    QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0))
                              << QByteArray("2024-01-02 00:00:00");
    QTest::newRow("year end") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                              << QByteArray("1999-12-31 23:59:59");
}

void TestProgramLog::timestampFormat()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, text);
    // std::tm counts years from 1900 and months from 0: 2013-05-01 gives tm_year 113, tm_mon 4 and
    // tm_mday 1.
    std::tm broken{};
    broken.tm_year = time.date().year() - 1900;
    broken.tm_mon = time.date().month() - 1;
    broken.tm_mday = time.date().day();
    broken.tm_hour = time.time().hour();
    broken.tm_min = time.time().minute();
    broken.tm_sec = time.time().second();
    // Room for the 19 characters of "yyyy-MM-dd HH:mm:ss" and the terminating NUL.
    char buffer[32];
    FormatTimestamp(buffer, broken);
    QCOMPARE(QByteArray(buffer), text);
}

void TestProgramLog::timestampNow()
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // time() reads Linux's coarse clock, which may still show the second
    // before the one QDateTime's precise clock has just reached.
    const QString before = QDateTime::currentDateTime().addSecs(-1).toString(format);
    char buffer[32];
    // Without a std::tm argument, FormatTimestamp stamps the current local time.
    FormatTimestamp(buffer);
    const QString after = QDateTime::currentDateTime().toString(format);
    const QString stamp = QString::fromLatin1(buffer);
    // The fixed-width, zero-padded format sorts as text in time order, so string comparison checks
    // the range.
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp));
}

QTEST_GUILESS_MAIN(TestProgramLog)
#include "tst_programlog.moc"
