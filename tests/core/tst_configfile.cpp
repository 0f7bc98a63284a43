/*
 * Runs ReadConfigFile on a zol_portal.ini written into a fresh temporary working directory, then
 * compares what it printed and the PortalSettings fields it set. init makes that directory
 * current, and cleanup returns to the starting one before deleting it, so each test function
 * starts in an empty folder. read covers the settings taken from [portal] and [web], and the
 * fields the reader must leave alone. laterKeys covers web:connections, web:publickey and
 * client:runner, one field per row.
 */
#include "app/ConfigFile.h"
#include "app/PortalSettings.h"

#include "Fixtures.h"
#include "StdoutCapture.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

// ReadConfigFile in a working directory of its own, as start-up calls it.
class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void laterKeys_data();
    void laterKeys();

private:
    // Saved in init so cleanup can leave the temporary folder before deleting it; the process then
    // never keeps a deleted folder as its working directory.
    QString startDirectory;
    // Owned here: a new one is made in each init, then deleted and reset to null in each cleanup.
    QTemporaryDir *workDirectory = nullptr;
};

void TestConfigFile::init()
{
    startDirectory = QDir::currentPath();
    workDirectory = new QTemporaryDir;
    QVERIFY(workDirectory->isValid());
    QVERIFY(QDir::setCurrent(workDirectory->path()));
}

void TestConfigFile::cleanup()
{
    QDir::setCurrent(startDirectory);
    delete workDirectory;
    workDirectory = nullptr;
}

// How read prepares the file name: nothing there, a file holding the row's content, or a folder in
// its place.
enum class Fixture { None, File, Folder };

// The Parsing line and the configFile name appear only when a file was read. A missing name or a
// folder prints nothing and leaves configFile and logFile empty. Once a file is read, logFile
// falls back to zol.log unless portal:log is set.
void TestConfigFile::read_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("configFile");
    QTest::addColumn<QByteArray>("logFile");
    QTest::addColumn<int>("webPort");
    QTest::addColumn<QByteArray>("webUrl");

    const QByteArray parsing = "Parsing zol_portal.ini\n";

    QTest::newRow("missing file") << Fixture::None << QByteArray() << QByteArray() << QByteArray()
                                  << QByteArray() << 80 << QByteArray("127.0.0.1");
    QTest::newRow("folder of that name")
        << Fixture::Folder << QByteArray() << QByteArray() << QByteArray() << QByteArray() << 80
        << QByteArray("127.0.0.1");
    QTest::newRow("empty file") << Fixture::File << QByteArray() << parsing
                                << QByteArray("zol_portal.ini") << QByteArray("zol.log") << 80
                                << QByteArray("127.0.0.1");
    // port takes its leading digits, so 8080x reads as 8080, and url is kept as written.
    QTest::newRow("no portal:log")
        << Fixture::File << QByteArray("[web]\nurl = http://games.example\nport = 8080x\n")
        << parsing << QByteArray("zol_portal.ini") << QByteArray("zol.log") << 8080
        << QByteArray("http://games.example");
    // Section and key names match in any case, CRLF line ends are accepted, single quotes are
    // taken off, and -1 is kept as the port.
    QTest::newRow("all keys in capitals")
        << Fixture::File
        << QByteArray("[PORTAL]\r\nLOG = Run.log\r\n[Web]\r\nPort = -1\r\nUrl = 'h'\r\n") << parsing
        << QByteArray("zol_portal.ini") << QByteArray("Run.log") << -1 << QByteArray("h");
    // Quoted empty values stay empty despite the ; or # after them, and they replace the defaults.
    // abc has no leading digits, so it reads as port 0.
    QTest::newRow("empty values") << Fixture::File
                                  << QByteArray(
                                         "[portal]\nlog = '';\n[web]\nurl = \"\"#\nport = abc\n")
                                  << parsing << QByteArray("zol_portal.ini") << QByteArray() << 0
                                  << QByteArray();
    // With no web:port, an https url gives port 443.
    QTest::newRow("https without web:port")
        << Fixture::File << QByteArray("[web]\nurl = https://games.example/zol\n") << parsing
        << QByteArray("zol_portal.ini") << QByteArray("zol.log") << 443
        << QByteArray("https://games.example/zol");
    // Without web:port, a port written in the url is used.
    QTest::newRow("port in web:url without web:port")
        << Fixture::File << QByteArray("[web]\nurl = https://games.example:8443\n") << parsing
        << QByteArray("zol_portal.ini") << QByteArray("zol.log") << 8443
        << QByteArray("https://games.example:8443");
    // web:port wins even though it comes before url in the file, and the url keeps its own port
    // text.
    QTest::newRow("web:port replaces the port in web:url")
        << Fixture::File << QByteArray("[web]\nport = 80\nurl = https://games.example:8443\n")
        << parsing << QByteArray("zol_portal.ini") << QByteArray("zol.log") << 80
        << QByteArray("https://games.example:8443");
    // A port key under [portal] is not web:port, so the https default of 443 applies.
    QTest::newRow("https with web:port in another section")
        << Fixture::File << QByteArray("[portal]\nport = 8080\n[web]\nurl = https://h\n") << parsing
        << QByteArray("zol_portal.ini") << QByteArray("zol.log") << 443 << QByteArray("https://h");
    // Blanks inside the brackets make a different section, so none of its keys reach the web
    // settings.
    QTest::newRow("bad section") << Fixture::File
                                 << QByteArray("[ web ]\nurl = http://elsewhere\nport = 1\n")
                                 << parsing << QByteArray("zol_portal.ini") << QByteArray("zol.log")
                                 << 80 << QByteArray("127.0.0.1");
}

// result is 0 in every row, including a missing file or a folder of that name.
void TestConfigFile::read()
{
    QFETCH(Fixture, fixture);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, configFile);
    QFETCH(QByteArray, logFile);
    QFETCH(int, webPort);
    QFETCH(QByteArray, webUrl);

    if (fixture == Fixture::File)
        QVERIFY(WriteFile(QStringLiteral("zol_portal.ini"), content));
    // A folder under the file's name gives a path that exists but is not a file.
    if (fixture == Fixture::Folder)
        QVERIFY(QDir().mkdir(QStringLiteral("zol_portal.ini")));

    PortalSettings settings;
    StdoutCapture capture;
    const int result = ReadConfigFile("zol_portal.ini", settings);
    const QByteArray written = capture.finish();

    QCOMPARE(result, 0);
    QCOMPARE(written, output);
    QCOMPARE(QByteArray::fromStdString(settings.configFile), configFile);
    QCOMPARE(QByteArray::fromStdString(settings.logFile), logFile);
    QCOMPARE(settings.webPort, webPort);
    QCOMPARE(QByteArray::fromStdString(settings.webUrl), webUrl);
    // The reader leaves the command-line fields alone.
    QCOMPARE(settings.downloadMode, None);
    QVERIFY(settings.uuid.empty());
    QVERIFY(!settings.startGame);
    // connections stays at 1 when the reader sets nothing.
    QCOMPARE(settings.connections, 1);
}

// Each row checks one field, named in key. value is compared as text, so the number of connections
// goes through QString::number.
void TestConfigFile::laterKeys_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");   // web:connections, web:publickey or client:runner
    QTest::addColumn<QString>("value"); // as the settings hold it

    // An absent key, an empty value, 0 and -3 all give 1, while 99 gives 16 and 6x gives 6. So the
    // count reads leading digits and ends up between 1 and 16.
    QTest::newRow("connections: missing")
        << QByteArray("[web]\nurl = http://h\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("connections: no value")
        << QByteArray("[web]\nconnections =\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("connections: empty")
        << QByteArray("[web]\nconnections = \"\";\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("connections: 0")
        << QByteArray("[web]\nconnections = 0\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("connections: -3")
        << QByteArray("[web]\nconnections = -3\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("connections: 1")
        << QByteArray("[web]\nconnections = 1\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("connections: 7")
        << QByteArray("[web]\nconnections = 7\n") << u"web:connections"_qs << u"7"_qs;
    QTest::newRow("connections: 16")
        << QByteArray("[web]\nconnections = 16\n") << u"web:connections"_qs << u"16"_qs;
    QTest::newRow("connections: 99")
        << QByteArray("[web]\nconnections = 99\n") << u"web:connections"_qs << u"16"_qs;
    QTest::newRow("connections: 6x")
        << QByteArray("[web]\nconnections = 6x\n") << u"web:connections"_qs << u"6"_qs;
    QTest::newRow("connections: quoted, comment after")
        << QByteArray("[web]\nconnections = '4' ; four\n") << u"web:connections"_qs << u"4"_qs;
    // Section and key names match in any case, and a later value replaces an earlier one across
    // the two sections.
    QTest::newRow("connections: capitals, the last one wins")
        << QByteArray("[WEB]\nConnections = 3\n[web]\nCONNECTIONS = 5\n") << u"web:connections"_qs
        << u"5"_qs;
    QTest::newRow("connections: another section")
        << QByteArray("[portal]\nconnections = 6\n") << u"web:connections"_qs << u"1"_qs;
    QTest::newRow("publickey: none")
        << QByteArray("[web]\nurl = http://h\n") << u"web:publickey"_qs << QString();
    QTest::newRow("publickey: one")
        << QByteArray("[web]\npublickey = RWQone\n") << u"web:publickey"_qs << u"RWQone"_qs;
    // The whole quoted text is kept, including the blank between the two keys.
    QTest::newRow("publickey: two for a rollover")
        << QByteArray("[WEB]\nPublicKey = \"RWQold RWQnew\"\n") << u"web:publickey"_qs
        << u"RWQold RWQnew"_qs;
    QTest::newRow("publickey: other section")
        << QByteArray("[portal]\npublickey = RWQone\n") << u"web:publickey"_qs << QString();
    QTest::newRow("runner: not set")
        << QByteArray("[web]\nurl = http://h\n") << u"client:runner"_qs << QString();
    QTest::newRow("runner: a program") << QByteArray("[client]\nrunner = /opt/wine/bin/wine\n")
                                       << u"client:runner"_qs << u"/opt/wine/bin/wine"_qs;
    // Blanks inside the value are kept as written, the double blank included; the comment and the
    // blanks before it are dropped.
    QTest::newRow("runner: a program and its arguments")
        << QByteArray("[Client]\nRunner = umu-run --game  x ; a comment\n") << u"client:runner"_qs
        << u"umu-run --game  x"_qs;
    QTest::newRow("runner: quoted") << QByteArray("[client]\nrunner = \"proton run\"\n")
                                    << u"client:runner"_qs << u"proton run"_qs;
    QTest::newRow("runner: in another section")
        << QByteArray("[web]\nrunner = wine64\n") << u"client:runner"_qs << QString();
}

// finish() ends the capture and discards what was printed. Only the field named by key is
// compared, and the last branch serves client:runner.
void TestConfigFile::laterKeys()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QVERIFY(WriteFile(QStringLiteral("zol_portal.ini"), content));
    PortalSettings settings;
    StdoutCapture capture;
    QCOMPARE(ReadConfigFile("zol_portal.ini", settings), 0);
    capture.finish();
    if (key == u"web:connections")
        QCOMPARE(QString::number(settings.connections), value);
    else if (key == u"web:publickey")
        QCOMPARE(QString::fromStdString(settings.publicKey), value);
    else
        QCOMPARE(QString::fromStdString(settings.clientRunner), value);
}

QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
