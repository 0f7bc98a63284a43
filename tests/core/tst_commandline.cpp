/*
 * Checks the command-line side of start-up against exact expectations. ArgumentVector turns a list
 * of texts into the argc/argv pair main receives, and StdoutCapture collects what a call prints.
 * Each parse row compares ParseCommandLine's return value, its printed text and the PortalSettings
 * fields it changed. hidePlatform plays a full round trip: HidePlatformArguments takes some
 * -platform arguments out of the vector, and the test removes what Qt would take.
 * RestoreHiddenArguments then puts the hidden ones back, using the HiddenArguments value that the
 * first call returned.
 */
#include "app/CommandLine.h"
#include "app/PortalSettings.h"

#include "PortalTexts.h"
#include "StdoutCapture.h"

#include <QByteArrayList>
#include <QObject>
#include <QTest>

#include <vector>

namespace {

// Expected output for a rejected argument: one message line, then the whole help text.
// Unknown("-down") gives "Unknown parameter: -down\n" followed by helpText, and Unknown("") leaves
// nothing after the colon and blank.
QByteArray Unknown(const QByteArray &argument)
{
    return "Unknown parameter: " + argument + '\n' + helpText;
}

// An argument vector as main receives it, the program first. The entry past
// the end is a real text rather than null, so that reading it shows.
class ArgumentVector
{
public:
    // The program name goes first, so for {"-start"} storage holds two texts and pointers holds
    // three: both texts, then the past-the-end text. Each pointer points into a QByteArray of
    // storage, so storage must not change once the loop has run.
    explicit ArgumentVector(const QByteArrayList &arguments)
        : storage(QByteArrayList{"zol_portal"} + arguments)
    {
        for (QByteArray &argument : storage)
            pointers.push_back(argument.data());
        pointers.push_back(pastTheEnd.data());
    }
    // The extra past-the-end entry is left out: with pointers holding three entries, argc is 2,
    // the program and one argument.
    int count() const { return int(pointers.size()) - 1; }
    char **data() { return pointers.data(); }

private:
    QByteArrayList storage;
    QByteArray pastTheEnd = "past-the-end";
    std::vector<char *> pointers;
};

// Reads exactly argc entries, so whatever sits at argv[argc] is never read here.
QByteArrayList Texts(char **argv, int argc)
{
    QByteArrayList texts;
    for (int i = 0; i < argc; ++i)
        texts << QByteArray(argv[i]);
    return texts;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void usage();
    void platformName_data();
    void platformName();
    void hidePlatform_data();
    void hidePlatform();
};

// downloadMode is compared as an int; the rows bear out -download as 1, -patch as 2 and -repair as
// 3. result is 1 in every row that prints help or an unknown-parameter message, and 0 in the rest,
// which print nothing.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("downloadMode");
    QTest::addColumn<QByteArray>("uuid");
    QTest::addColumn<QByteArray>("logFile");
    QTest::addColumn<bool>("startGame");

    // Every row starts from a log path the configuration file has set.
    const QByteArray config = "config.log";

    QTest::newRow("no options") << QByteArrayList{} << 0 << QByteArray() << 0 << QByteArray()
                                << config << false;
    QTest::newRow("download a game") << QByteArrayList{"-download", "-uuid", "u-1", "-start"} << 0
                                     << QByteArray() << 1 << QByteArray("u-1") << config << true;
    QTest::newRow("any letter case") << QByteArrayList{"-DOWNLOAD", "-Uuid", "U-2", "-sTaRt"} << 0
                                     << QByteArray() << 1 << QByteArray("U-2") << config << true;
    // -uuid takes whatever follows as its value, even text that starts with a dash, so -start here
    // sets no start flag.
    QTest::newRow("uuid takes an option as value")
        << QByteArrayList{"-uuid", "-start"} << 0 << QByteArray() << 0 << QByteArray("-start")
        << config << false;
    // With two modes the later one wins: -patch then -repair leaves 3, while -repair then -Patch
    // leaves 2.
    QTest::newRow("last mode counts") << QByteArrayList{"-patch", "-repair"} << 0 << QByteArray()
                                      << 3 << QByteArray() << config << false;
    QTest::newRow("last mode counts backwards")
        << QByteArrayList{"-repair", "-Patch"} << 0 << QByteArray() << 2 << QByteArray() << config
        << false;
    // A -log value replaces the config.log path that parse() sets before parsing.
    QTest::newRow("log overrides configuration")
        << QByteArrayList{"-log", "a.txt"} << 0 << QByteArray() << 0 << QByteArray()
        << QByteArray("a.txt") << false;
    // Repeated value options overwrite each other: the second values, b and y, remain, and the
    // option name matches in any letter case.
    QTest::newRow("second values win")
        << QByteArrayList{"-log", "a", "-uuid", "x", "-LOG", "b", "-uuid", "y"} << 0 << QByteArray()
        << 0 << QByteArray("y") << QByteArray("b") << false;
    QTest::newRow("value with blanks") << QByteArrayList{"-log", "my log.txt"} << 0 << QByteArray()
                                       << 0 << QByteArray() << QByteArray("my log.txt") << false;
    // -help stops the parse but keeps what came before it: mode 1 and uuid u-3 are set, while
    // -start after it is never applied.
    QTest::newRow("help after valid options")
        << QByteArrayList{"-download", "-uuid", "u-3", "-help", "-start"} << 1 << helpText << 1
        << QByteArray("u-3") << config << false;
    QTest::newRow("-?") << QByteArrayList{"-?"} << 1 << helpText << 0 << QByteArray() << config
                        << false;
    QTest::newRow("-H") << QByteArrayList{"-H"} << 1 << helpText << 0 << QByteArray() << config
                        << false;
    // Two dashes are not accepted. The parse stops at the first unknown text, so -start before it
    // is applied and -patch after it is not, leaving mode 0.
    QTest::newRow("unknown parameter")
        << QByteArrayList{"-start", "--download", "-patch"} << 1 << Unknown("--download") << 0
        << QByteArray() << config << true;
    // Names must match in full; a prefix of -download is rejected.
    QTest::newRow("abbreviation") << QByteArrayList{"-down"} << 1 << Unknown("-down") << 0
                                  << QByteArray() << config << false;
    // An option and its value must be separate arguments; the joined form counts as one unknown
    // text.
    QTest::newRow("equals form") << QByteArrayList{"-log=a.txt"} << 1 << Unknown("-log=a.txt") << 0
                                 << QByteArray() << config << false;
    // A text that is not an option, and follows no value-taking option, is rejected as it stands.
    QTest::newRow("value without option") << QByteArrayList{"windows"} << 1 << Unknown("windows")
                                          << 0 << QByteArray() << config << false;
    // ParseCommandLine itself has no -platform option; the hidePlatform rows cover how those
    // arguments are kept out of what Qt sees.
    QTest::newRow("platform") << QByteArrayList{"-platform", "windows"} << 1 << Unknown("-platform")
                              << 0 << QByteArray() << config << false;
    QTest::newRow("empty argument")
        << QByteArrayList{""} << 1 << Unknown("") << 0 << QByteArray() << config << false;
    // A value-taking option with nothing after it is reported by its own name, after the -start
    // before it has been applied; the -uuid row below shows the same for any letter case.
    QTest::newRow("log without value") << QByteArrayList{"-start", "-log"} << 1 << Unknown("-log")
                                       << 0 << QByteArray() << config << true;
    QTest::newRow("uuid without value")
        << QByteArrayList{"-Uuid"} << 1 << Unknown("-Uuid") << 0 << QByteArray() << config << false;
}

// Each row starts from fresh PortalSettings, with logFile preset as a configuration file would
// leave it. The capture starts before the parse and finishes before any comparison, so only the
// parser's output is compared.
void TestCommandLine::parse()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, result);
    QFETCH(QByteArray, output);
    QFETCH(int, downloadMode);
    QFETCH(QByteArray, uuid);
    QFETCH(QByteArray, logFile);
    QFETCH(bool, startGame);

    ArgumentVector argv(arguments);
    PortalSettings settings;
    settings.logFile = "config.log";

    StdoutCapture capture;
    const int returned = ParseCommandLine(argv.count(), argv.data(), settings);
    const QByteArray written = capture.finish();

    QCOMPARE(returned, result);
    QCOMPARE(written, output);
    QCOMPARE(int(settings.downloadMode), downloadMode);
    QCOMPARE(QByteArray::fromStdString(settings.uuid), uuid);
    QCOMPARE(QByteArray::fromStdString(settings.logFile), logFile);
    QCOMPARE(settings.startGame, startGame);
    // Fields the command line has no option for.
    QCOMPARE(settings.webPort, 80);
    QCOMPARE(QByteArray::fromStdString(settings.webUrl), QByteArray("127.0.0.1"));
}

// Besides matching helpText, counting newlines pins the help at 21 lines, so a line added to both
// texts still fails here.
void TestCommandLine::usage()
{
    StdoutCapture capture;
    PrintUsage();
    const QByteArray written = capture.finish();
    QCOMPARE(written, helpText);
    QCOMPARE(written.count('\n'), 21);
}

// Only 1, 2 and 3 have names; 0, 4 and the negative -1 all map to unknown.
void TestCommandLine::platformName_data()
{
    QTest::addColumn<int>("platform");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("1") << 1 << QByteArray("windows");
    QTest::newRow("2") << 2 << QByteArray("linux");
    QTest::newRow("3") << 3 << QByteArray("mac");
    QTest::newRow("0") << 0 << QByteArray("unknown");
    QTest::newRow("4") << 4 << QByteArray("unknown");
    QTest::newRow("-1") << -1 << QByteArray("unknown");
}

void TestCommandLine::platformName()
{
    QFETCH(int, platform);
    QFETCH(QByteArray, name);
    QCOMPARE(QByteArray(PlatformName(platform)), name);
}

// Each row follows argv through three stages: arguments as given, shownToQt after hiding, and
// restored after Qt has taken takenByQt and the hidden texts are put back.
void TestCommandLine::hidePlatform_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    // What Qt is shown, and the arguments it takes out of that list itself.
    QTest::addColumn<QByteArrayList>("shownToQt");
    QTest::addColumn<QByteArrayList>("takenByQt");
    QTest::addColumn<QByteArrayList>("restored");

    QTest::newRow("nothing to hide") << QByteArrayList{"-start"} << QByteArrayList{"-start"}
                                     << QByteArrayList{} << QByteArrayList{"-start"};
    // A -platform with one of the hidden names is hidden together with its value, and restoring
    // brings both back.
    QTest::newRow("windows") << QByteArrayList{"-platform", "windows"} << QByteArrayList{}
                             << QByteArrayList{} << QByteArrayList{"-platform", "windows"};
    // The value is matched in any letter case, and the arguments around the hidden pair keep their
    // order.
    QTest::newRow("any letter case") << QByteArrayList{"-download", "-platform", "Linux", "-start"}
                                     << QByteArrayList{"-download", "-start"} << QByteArrayList{}
                                     << QByteArrayList{"-download", "-platform", "Linux", "-start"};
    // The two-dash spelling is hidden as well.
    QTest::newRow("two dashes") << QByteArrayList{"--platform", "MAC"} << QByteArrayList{}
                                << QByteArrayList{} << QByteArrayList{"--platform", "MAC"};
    // A -platform at the end is hidden alone.
    QTest::newRow("bare at the end")
        << QByteArrayList{"-start", "-platform"} << QByteArrayList{"-start"} << QByteArrayList{}
        << QByteArrayList{"-start", "-platform"};
    // When the next text is an option, only -platform is hidden and -help stays visible.
    QTest::newRow("followed by an option")
        << QByteArrayList{"-platform", "-help"} << QByteArrayList{"-help"} << QByteArrayList{}
        << QByteArrayList{"-platform", "-help"};
    // Here Qt takes -style fusion, so the restored vector holds only the hidden -platform.
    QTest::newRow("followed by a Qt option")
        << QByteArrayList{"-platform", "-style", "fusion"} << QByteArrayList{"-style", "fusion"}
        << QByteArrayList{"-style", "fusion"} << QByteArrayList{"-platform"};
    // A value not among the hidden names is left visible for Qt, which takes both texts, leaving
    // -help.
    QTest::newRow("a real plug-in stays Qt's")
        << QByteArrayList{"-platform", "offscreen", "-help"}
        << QByteArrayList{"-platform", "offscreen", "-help"}
        << QByteArrayList{"-platform", "offscreen"} << QByteArrayList{"-help"};
    // The option name is matched only in lower case, unlike its value: -PLATFORM stays visible,
    // and Qt takes nothing.
    QTest::newRow("capitals are not Qt's")
        << QByteArrayList{"-PLATFORM", "windows"} << QByteArrayList{"-PLATFORM", "windows"}
        << QByteArrayList{} << QByteArrayList{"-PLATFORM", "windows"};
    QTest::newRow("other Qt options are taken")
        << QByteArrayList{"-style", "fusion", "-platform", "windows", "-help"}
        << QByteArrayList{"-style", "fusion", "-help"} << QByteArrayList{"-style", "fusion"}
        << QByteArrayList{"-platform", "windows", "-help"};
    // Hiding does not treat -log as taking a value, so the pair after it is still hidden.
    // Restoring puts the pair back right after -log, while -reverse is gone.
    QTest::newRow("after a value-taking option")
        << QByteArrayList{"-log", "-platform", "windows", "-reverse"}
        << QByteArrayList{"-log", "-reverse"} << QByteArrayList{"-reverse"}
        << QByteArrayList{"-log", "-platform", "windows"};
    // Both pairs are hidden and x stays; restoring rebuilds the original order.
    QTest::newRow("twice") << QByteArrayList{"-platform", "mac", "x", "-platform", "windows"}
                           << QByteArrayList{"x"} << QByteArrayList{}
                           << QByteArrayList{"-platform", "mac", "x", "-platform", "windows"};
}

// argv points into the ArgumentVector's own pointer array, so the hide, the simulated Qt step and
// the restore all edit the same vector in place.
void TestCommandLine::hidePlatform()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, shownToQt);
    QFETCH(QByteArrayList, takenByQt);
    QFETCH(QByteArrayList, restored);

    ArgumentVector vector(arguments);
    int argc = vector.count();
    char **argv = vector.data();
    argv[argc] = nullptr; // Qt relies on the terminator

    const HiddenArguments hidden = HidePlatformArguments(argc, argv);
    QCOMPARE(Texts(argv, argc), QByteArrayList{"zol_portal"} + shownToQt);
    // Hiding moves the null terminator to the shortened end.
    QCOMPARE(argv[argc], nullptr);

    // Qt compacts the vector in place and ends it with a null entry.
    int kept = 0;
    // Entries are dropped by text, so every entry equal to a taken text goes, wherever it stands.
    for (int i = 0; i < argc; ++i) {
        if (!takenByQt.contains(QByteArray(argv[i])))
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;

    // Restoring needs the HiddenArguments from the hide and the vector as Qt left it; it changes
    // argc and the pointers in place.
    RestoreHiddenArguments(hidden, argc, argv);
    QCOMPARE(Texts(argv, argc), QByteArrayList{"zol_portal"} + restored);
    QCOMPARE(argv[argc], nullptr);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
