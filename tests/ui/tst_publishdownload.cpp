/*
 * Publishes a small game and a client build with the publisher tool into a temporary web root. A
 * local test HTTP server serves it, and the tests check that the portal's download, repair and
 * patch runs fetch only what differs and leave the expected files. init writes both trees, runs
 * each publishing step through PublishTree, loads every published file onto the server, and moves
 * the working directory to a scratch work folder; the portal's uuid folder is made there. cleanup
 * restores the previous directory before deleting the tree. Other tests start the built portal and
 * demo client as processes, and one replays the README's walkthrough with bash and nginx.
 */
#include "Fixtures.h"
#include "NginxServer.h"
#include "TestHttpServer.h"
#include "download/GameFolder.h"

#include "app/PortalSettings.h"
#include "entry/GameEntry.h"
#include "library/Catalogue.h"
#include "library/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using FileMap = QMap<QString, QByteArray>;

// Upper case, as published; one demo client case writes the marker in lower case.
const QString uuid = QStringLiteral("5E1F0C2A-77AA-4B1D-9C3E-000000000042");
const QString nickname = QStringLiteral("moss");
const QString title = QStringLiteral("Moss Garden");
const QString build = QStringLiteral("client_windows_1_2");

// The two Text overloads let Args mix string literals and QStrings in one QStringList.
QString Text(const char *text)
{
    return QString::fromUtf8(text);
}
QString Text(const QString &text)
{
    return text;
}
template <typename... T> QStringList Args(const T &...items)
{
    return QStringList{Text(items)...};
}

// Runs a program to its end; the event loop keeps serving meanwhile.
int RunProgram(const QString &program, const QStringList &arguments, const QString &folder,
               QByteArray *out = nullptr, QByteArray *err = nullptr,
               QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    // Both streams are read only after the process has finished; anything printed is kept in its
    // buffers until then.
    QProcess process;
    process.setWorkingDirectory(folder);
    // The offscreen platform lets child GUI programs start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // The spy is attached before start so a fast exit is not missed. Its wait runs the event loop,
    // which keeps the in-process test server answering the child.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    // It waits 10 s for the start and 90 s for the end. On either timeout the process is killed
    // and reaped, and the result is -1.
    if (!process.waitForStarted(10000) || (finished.isEmpty() && !finished.wait(90000))) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    // A crash gives -2, so it cannot be mistaken for an exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

int Publish(const QStringList &arguments, QByteArray *err)
{
    // The publisher runs in the system temp folder, so relative paths play no part; every step
    // passes absolute ones.
    return RunProgram(QStringLiteral(ZOL_PUBLISH_PATH), arguments, QDir::tempPath(), nullptr, err);
}

// The first fenced block of `language` in the README's section under `heading`,
// or an empty text when that section has none.
QString ReadmeBlock(const QString &heading, const QString &language)
{
    // ZOL_README_PATH is set at build time and points at the repository's README.
    const QString readme = QString::fromUtf8(ReadFile(QStringLiteral(ZOL_README_PATH)));
    // The heading must fill a whole line, newline on both sides.
    const qsizetype section = readme.indexOf(u'\n' + heading + u'\n');
    if (section < 0)
        return QString();
    qsizetype sectionEnd = readme.size();
    // The section ends at the first "## " or "### " heading after its own. Searching from section
    // + 1 skips the heading's own leading newline.
    for (const QString &next : {QStringLiteral("\n## "), QStringLiteral("\n### ")}) {
        const qsizetype at = readme.indexOf(next, section + 1);
        if (at >= 0)
            sectionEnd = std::min(sectionEnd, at);
    }
    // For "sh" the opening fence is "\n```sh\n", so a fence for another language does not match.
    const QString fence = QStringLiteral("\n```") + language + u'\n';
    const qsizetype start = readme.indexOf(fence, section);
    const qsizetype end = readme.indexOf(QStringLiteral("\n```\n"), start + 1);
    // A fence that starts or closes past the section's end belongs to a later section, so none is
    // returned.
    if (start < 0 || end < 0 || end > sectionEnd)
        return QString();
    // For "\n```sh\nls\n```\n" start is 0, the fence is 7 long and end is 9, so mid(7, 3) gives
    // "ls\n": the trailing newline is kept.
    return readme.mid(start + fence.size(), end + 1 - start - fence.size());
}

// Whether nginx takes `serverBlock` inside its http block: nginx's own check,
// which binds no port.
bool NginxAccepts(const QString &serverBlock, QString *error)
{
    QTemporaryDir temp;
    const QByteArray folder = temp.path().toUtf8();
    // The pid, every log and, below, each temp path point into the temporary folder, so the check
    // writes nothing outside it.
    QByteArray config = "pid " + folder + "/nginx.pid;\nerror_log " + folder +
                        "/error.log;\nevents {}\nhttp {\n    access_log " + folder +
                        "/access.log;\n";
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        config += QByteArray("    ") + kind + "_temp_path " + folder + '/' + kind + ";\n";
    // The block goes inside http, then the closing brace ends http.
    config += serverBlock.toUtf8() + "}\n";
    if (!temp.isValid() || !WriteFile(temp.filePath(QStringLiteral("nginx.conf")), config)) {
        *error = QStringLiteral("cannot write an nginx configuration");
        return false;
    }
    QByteArray out;
    QByteArray err;
    // -t only tests the configuration. -p sets the prefix, -c the file, and -e the error log, each
    // inside the temporary folder.
    const int exitCode =
        RunProgram(NginxServer::Program(),
                   {QStringLiteral("-t"), QStringLiteral("-p"), temp.path() + u'/',
                    QStringLiteral("-c"), temp.filePath(QStringLiteral("nginx.conf")),
                    QStringLiteral("-e"), temp.filePath(QStringLiteral("error.log"))},
                   temp.path(), &out, &err);
    *error = QString::fromLocal8Bit(out + err);
    // The error text is set whether the check passes or fails; nginx -t reports on standard error.
    return exitCode == 0;
}

// The first uuid of a game.zol, as written.
QString MarkerUuid(const QString &path)
{
    // A connection name of its own keeps this read apart from any other open connection.
    const QString connection = QStringLiteral("installed marker");
    QString uuid;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Opened read-only, so reading the marker cannot change it. A file that does not open or
        // has no rows gives an empty text.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT uuid FROM settings"), db);
            if (query.next())
                uuid = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return uuid;
}

// Looks the game up by uuid; null while the list lacks it, which the callers' waits rely on.
GameEntry *EntryOf(const MainWindow &window)
{
    const QList<GameEntry *> entries = window.findChildren<GameEntry *>();
    for (GameEntry *entry : entries) {
        if (entry->Info().uuid == uuid)
            return entry;
    }
    return nullptr;
}

// Stops a dialog run that never ends, so the test fails instead of hanging.
void GuardModalRun(QObject *context)
{
    // After 60 s it rejects whatever modal dialog is active. With the context as receiver, the
    // timer is dropped if the window is destroyed first.
    QTimer::singleShot(60000, context, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
}

} // namespace

class tst_PublishDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void downloadsPublishedGame_data();
    void downloadsPublishedGame();
    void portalStartsPublishedClient();
    void demoClientDescribesGame_data();
    void demoClientDescribesGame();
    void readmeWalkthroughInstallsGame();

private:
    bool PublishTree();
    void RunThroughWindow(DownloadMode mode, bool *installed);
    QString Www() const { return dir->filePath(QStringLiteral("www")); }
    QString Work() const { return dir->filePath(QStringLiteral("work")); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
    QString previousDir;
    FileMap gameFiles;
    FileMap clientFiles;
};

void tst_PublishDownload::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir().mkpath(Work()));
    const QByteArray client = ReadFile(QStringLiteral(ZOL_DEMO_CLIENT_PATH));
    QVERIFY(!client.isEmpty());
    clientFiles = {{QStringLiteral("zol_client.exe"), client},
                   {QStringLiteral("bin/x.dll"), "engine library\n"},
                   {QStringLiteral("bin/shaders/a.glsl"), "void main() {}\n"}};
    gameFiles = {{QStringLiteral("readme.txt"), "Welcome to the garden.\n"},
                 {QStringLiteral("config/video.ini"), "[video]\nwidth=800\n"},
                 {QStringLiteral("data/maps/a.map"), QByteArray(50000, 'a')},
                 {QStringLiteral("data/maps/b.map"), QByteArray("map b\n").repeated(100)},
                 {QStringLiteral("scripts/main.lua"), "print('moss')\n"}};
    QVERIFY(PublishTree());

    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->listen());
    const FileMap served = TreeFiles(Www());
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        server->setFile('/' + it.key().toUtf8(), it.value());

    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(Work()));
}

void tst_PublishDownload::cleanup()
{
    QDir::setCurrent(previousDir);
    server.reset();
    dir.reset();
}

// The publisher's steps, each as its own run of the tool.
bool tst_PublishDownload::PublishTree()
{
    const QString game = Www() + u'/' + nickname;
    const QString description = dir->filePath(QStringLiteral("description.txt"));
    const QString icon = dir->filePath(QStringLiteral("icon.png"));
    if (!WriteTree(game, gameFiles) || !WriteTree(Www() + u'/' + build, clientFiles) ||
        !WriteFile(description, "A quiet game.\nTend the moss.\n") ||
        !WriteFile(icon, ImageBytes()))
        return false;
    const QList<QStringList> steps{
        Args("marker", game, "--uuid", uuid), Args("manifest", game, "--editable", "config/*.ini"),
        Args("client", Www(), build, "--engine", "1.2"),
        Args("game", Www(), "--uuid", uuid, "--nickname", nickname, "--title", title, "--engine",
             "1.2", "--description", description, "--icon", icon)};
    for (const QStringList &step : steps) {
        QByteArray err;
        if (Publish(step, &err) != 0) {
            // The first failing step is logged with its arguments and error output, and no later
            // step runs.
            qWarning() << step << err;
            return false;
        }
    }
    return true;
}

// The catalogue download, the list, and the entry's download run with the
// dialog closing itself, as the portal does them.
void tst_PublishDownload::RunThroughWindow(DownloadMode mode, bool *installed)
{
    // The settings and window live only for this run; a later run starts them afresh.
    PortalSettings settings;
    settings.webUrl = "http://127.0.0.1";
    settings.webPort = server->port();
    MainWindow window(&settings);
    // Initialize starts the catalogue download, and QTRY keeps the event loop turning for up to 10
    // s until the game's entry is listed.
    window.Initialize(0, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(EntryOf(window) != nullptr, 10000);
    GuardModalRun(&window);
    // StartDownload returns only after the run has ended, since the entry is looked up again right
    // after.
    EntryOf(window)->StartDownload(mode, false, true);
    // The run rebuilt the list: a new entry stands for the game.
    GameEntry *entry = EntryOf(window);
    QVERIFY(entry);
    *installed = entry->Info().installed;
}

void tst_PublishDownload::downloadsPublishedGame_data()
{
    QTest::addColumn<bool>("installFirst");
    QTest::addColumn<int>("mode");
    QTest::addColumn<FileMap>("edits"); // installed path -> new bytes; empty bytes: removed
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<QStringList>("keptEdits");

    // Requests expected in this order: the client build's files, then patch.db, then the game's
    // files in path order.
    QStringList everything{
        QStringLiteral("bin/shaders/a.glsl"), QStringLiteral("bin/x.dll"),
        QStringLiteral("zol_client.exe"), QStringLiteral("moss/patch.db"),
        QStringLiteral("moss/config/video.ini"), QStringLiteral("moss/data/maps/a.map"),
        QStringLiteral("moss/data/maps/b.map"), QStringLiteral("moss/readme.txt"),
        QStringLiteral("moss/scripts/main.lua"),
        // The marker comes last, once every other file is in place.
        QStringLiteral("moss/game.zol")};
    QTest::newRow("download from nothing")
        << false << int(Download) << FileMap() << everything << QStringList();
    // With everything installed and correct, only the manifest is fetched again and every file is
    // verified.
    QTest::newRow("download again: all verified")
        << true << int(Download) << FileMap() << QStringList{QStringLiteral("moss/patch.db")}
        << QStringList();

    // x.dll is removed, a.map and video.ini are changed locally.
    const FileMap edits{{QStringLiteral("bin/x.dll"), QByteArray()},
                        {QStringLiteral("moss/data/maps/a.map"), "edited locally\n"},
                        {QStringLiteral("moss/config/video.ini"), "[video]\nwidth=1920\n"}};
    // Repair fetches all three back, and patch.db always comes first.
    QTest::newRow("repair restores every change")
        << true << int(Repair) << edits
        << QStringList{QStringLiteral("bin/x.dll"), QStringLiteral("moss/patch.db"),
                       QStringLiteral("moss/config/video.ini"),
                       QStringLiteral("moss/data/maps/a.map")}
        << QStringList();
    QTest::newRow("patch keeps the editable file")
        << true << int(Patch) << edits
        << QStringList{QStringLiteral("moss/patch.db"), QStringLiteral("moss/data/maps/a.map")}
        << QStringList{QStringLiteral("bin/x.dll"), QStringLiteral("moss/config/video.ini")};
}

void tst_PublishDownload::downloadsPublishedGame()
{
    QFETCH(bool, installFirst);
    QFETCH(int, mode);
    QFETCH(FileMap, edits);
    QFETCH(QStringList, fetched);
    QFETCH(QStringList, keptEdits);

    bool installed = false;
    if (installFirst) {
        RunThroughWindow(Download, &installed);
        QVERIFY(installed);
        // After the first install the server is emptied and its request record cleared, then given
        // the files again. requestedPaths then shows only the second run.
        server->clear();
        const FileMap served = TreeFiles(Www());
        for (auto it = served.cbegin(); it != served.cend(); ++it)
            server->setFile('/' + it.key().toUtf8(), it.value());
    }
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        // Relative to the work folder: the install lives under the uuid folder.
        const QString path = uuid + u'/' + it.key();
        QVERIFY(it.value().isEmpty() ? QFile::remove(path) : WriteFile(path, it.value()));
    }

    RunThroughWindow(DownloadMode(mode), &installed);
    QVERIFY(installed);

    // The digests the tool wrote are the ones the portal computes: only what
    // differs is fetched, in the order of the catalogue and the manifest.
    QByteArrayList expectedRequests{"/library.db"};
    // Game paths are served as they are; client paths sit under the build's folder. So "bin/x.dll"
    // is requested as "/client_windows_1_2/bin/x.dll".
    for (const QString &path : std::as_const(fetched)) {
        expectedRequests << (path.startsWith(nickname + u'/')
                                 ? '/' + path.toUtf8()
                                 : '/' + (build + u'/' + path).toUtf8());
    }
    QCOMPARE(server->requestedPaths(), expectedRequests);

    // The expected tree has the client files at the top and everything published for the game
    // under its nickname, manifest and marker included. Kept edits then replace or remove entries.
    FileMap expected;
    for (auto it = clientFiles.cbegin(); it != clientFiles.cend(); ++it)
        expected.insert(it.key(), it.value());
    const FileMap published = TreeFiles(Www() + u'/' + nickname);
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        expected.insert(nickname + u'/' + it.key(), it.value());
    for (const QString &path : std::as_const(keptEdits)) {
        if (edits.value(path).isEmpty())
            expected.remove(path);
        else
            expected.insert(path, edits.value(path));
    }
    FileMap onDisk = TreeFiles(uuid);
    // The portal's own record of the folder it made.
    QVERIFY(onDisk.remove(GameFolderRecordName()) == 1);
    // Compares the file names first, then each file's bytes, so a missing or extra file shows
    // before a content difference.
    QCOMPARE(onDisk.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(onDisk.value(it.key()) == it.value(), qPrintable(it.key()));
}

void tst_PublishDownload::portalStartsPublishedClient()
{
    // The portal reads zol_portal.ini from the work folder it is started in.
    QVERIFY(WriteFile(
        QStringLiteral("zol_portal.ini"),
        QStringLiteral("[web]\nurl=http://127.0.0.1\nport=%1\n").arg(server->port()).toUtf8()));
    QByteArray out;
    QByteArray err;
    // The portal runs as its own process: it downloads the game by uuid and then starts its
    // client.
    const int exitCode = RunProgram(QStringLiteral(ZOL_PORTAL_PATH),
                                    Args("-download", "-uuid", uuid, "-start"), Work(), &out, &err);
    QVERIFY2(exitCode == 0, (out + err).constData());

    // The client runs detached and may finish after the portal.
    const QString started = uuid + QStringLiteral("/started.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(started).size() > 0, 20000);
    // The count covers every published file of the game, patch.db and game.zol included.
    const qsizetype gameFileCount = TreeFiles(Www() + u'/' + nickname).size();
    const QString expected = QStringLiteral("Demo client started \"%1\"\n"
                                            "uuid: %2\n"
                                            "game folder: %3 (%4 files)\n"
                                            "arguments: 0\n")
                                 .arg(title, uuid, nickname, QString::number(gameFileCount));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(ReadFile(started)), expected, 5000);
}

void tst_PublishDownload::demoClientDescribesGame_data()
{
    QTest::addColumn<bool>("withCatalogue");
    QTest::addColumn<QString>("markerUuid");
    QTest::addColumn<QString>("expected");

    const QString lower = uuid.toLower();
    // A marker written in lower case still names the game; two files sit under moss, with
    // zol_client.exe outside it.
    QTest::newRow("marker in other letter case")
        << true << lower
        << QStringLiteral("Demo client started \"%1\"\nuuid: %2\ngame folder: %3 (2 files)\n"
                          "arguments: 0\n")
               .arg(title, uuid, nickname);
    // A marker with another uuid means no game folder is found.
    QTest::newRow("marker of another game")
        << true << QStringLiteral("other")
        << QStringLiteral("Demo client started \"%1\"\nuuid: %2\ngame folder: none with a "
                          "game.zol naming this uuid\narguments: 0\n")
               .arg(title, uuid);
    // Without a catalogue the title is unknown, but the marker still finds the folder.
    QTest::newRow("no catalogue") << false << uuid
                                  << QStringLiteral(
                                         "Demo client started \"an unknown game\"\nuuid: %1\n"
                                         "game folder: %2 (2 files)\narguments: 0\n")
                                         .arg(uuid, nickname);
}

void tst_PublishDownload::demoClientDescribesGame()
{
    QFETCH(bool, withCatalogue);
    QFETCH(QString, markerUuid);
    QFETCH(QString, expected);

    // The portal's working folder: the catalogue beside the game's uuid folder.
    if (withCatalogue) {
        CatalogueGame game;
        game.uuid = uuid;
        game.nickname = nickname;
        game.title = title;
        QVERIFY(WriteCatalogue(Work() + QStringLiteral("/library.db"), {game}));
    }
    const QString folder = Work() + u'/' + uuid;
    QVERIFY(WriteMarker(folder + QStringLiteral("/moss/game.zol"), {markerUuid}));
    QVERIFY(WriteFile(folder + QStringLiteral("/moss/data/a.map"), "a\n"));
    QVERIFY(WriteFile(folder + QStringLiteral("/zol_client.exe"), "copy\n"));

    QByteArray out;
    // The client runs in the uuid folder with no arguments and writes the same report to standard
    // output and to started.txt.
    QCOMPARE(RunProgram(QStringLiteral(ZOL_DEMO_CLIENT_PATH), {}, folder, &out), 0);
    QCOMPARE(QString::fromUtf8(out), expected);
    QCOMPARE(QString::fromUtf8(ReadFile(folder + QStringLiteral("/started.txt"))), expected);
}

// The README's publishing commands, run as a publisher would type them in an
// empty folder, give a web root that nginx serves and the built portal installs.
void tst_PublishDownload::readmeWalkthroughInstallsGame()
{
    // Skips here rather than failing when nginx is not installed.
    if (!NginxServer::IsInstalled())
        QSKIP("nginx is not installed at /usr/sbin/nginx; the walkthrough serves with it");
    const QString heading = QStringLiteral("### From an empty folder to an installed game");
    const QString commands = ReadmeBlock(heading, QStringLiteral("sh"));
    const QString serverBlock = ReadmeBlock(heading, QStringLiteral("nginx"));
    const QString portalIni = ReadmeBlock(heading, QStringLiteral("ini"));
    QVERIFY2(!commands.isEmpty() && !serverBlock.isEmpty() && !portalIni.isEmpty(),
             "the README's walkthrough lacks its sh, nginx or ini block");
    // The uuid the walkthrough's commands publish with, taken from their first --uuid option.
    static const QRegularExpression uuidOption(QStringLiteral("--uuid (\\S+)"));
    const QString gameUuid = uuidOption.match(commands).captured(1);
    QVERIFY(!gameUuid.isEmpty());

    // What the walkthrough starts from, where it says the publisher keeps it.
    const QString home = dir->filePath(QStringLiteral("home"));
    // The trees the walkthrough starts from go under the scratch home folder.
    QVERIFY(WriteTree(home + QStringLiteral("/moss"), gameFiles));
    QVERIFY(WriteTree(home + QStringLiteral("/zol-client-1.2"), clientFiles));
    QVERIFY(WriteFile(home + QStringLiteral("/moss.txt"), "A quiet game.\n"));
    QVERIFY(WriteFile(home + QStringLiteral("/moss.png"), ImageBytes()));

    const QString site = dir->filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(site));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME points at the scratch folder, so home-relative paths in the commands land inside the
    // test's tree.
    environment.insert(QStringLiteral("HOME"), home);
    // keygen and sign would ask a terminal for the secret key's password.
    environment.insert(QStringLiteral("ZOL_PUBLISH_PASSWORD"), QStringLiteral("moss garden"));
    // The publisher tool's folder goes first on PATH, so the commands find it by name.
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(QStringLiteral(ZOL_PUBLISH_PATH)).absolutePath() + u':' +
                           environment.value(QStringLiteral("PATH")));
    QByteArray out;
    QByteArray err;
    // -e, -u and pipefail stop at the first failing command, unset variable or failing pipe stage.
    const int shellExit = RunProgram(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"), commands}, site,
        &out, &err, environment);
    QVERIFY2(shellExit == 0, (out + err).constData());
    // Done in the README's order, no step warns of a missing one.
    QVERIFY2(err.isEmpty(), err.constData());
    QVERIFY2(out.contains("1 game, 1 client build"), out.constData());

    QString error;
    QVERIFY2(NginxAccepts(serverBlock, &error), qPrintable(error));
    NginxServer nginx(site + QStringLiteral("/www"));
    QVERIFY2(nginx.Start(&error), qPrintable(error));
    // The portal is pointed at the port the server block listens on, here nginx's free one.
    static const QRegularExpression listen(QStringLiteral("listen\\s+(?:[0-9.]+:)?([0-9]+)"));
    // The README's port must appear in both its server block and its ini. It is then replaced by
    // the port the test nginx really listens on.
    const QString readmePort = listen.match(serverBlock).captured(1);
    QString ini = portalIni;
    QVERIFY2(!readmePort.isEmpty() && ini.contains(QStringLiteral("port=") + readmePort),
             qPrintable(serverBlock + ini));
    ini.replace(QStringLiteral("port=") + readmePort,
                QStringLiteral("port=") + QString::number(nginx.Port()));
    // The key that keygen printed takes the place of the README's example.
    static const QRegularExpression publicKeyLine(QStringLiteral("publickey=\\S+"));
    // The public key file has two lines, the key on the second. keygen must also have printed it,
    // and it replaces the README's example key in the ini.
    const QList<QByteArray> publicKeyFile =
        ReadFile(home + QStringLiteral("/zol.pub")).trimmed().split('\n');
    QVERIFY2(ini.contains(publicKeyLine) && publicKeyFile.size() == 2 &&
                 out.contains("publickey=" + publicKeyFile[1]),
             qPrintable(ini + QString::fromUtf8(out)));
    ini.replace(publicKeyLine,
                QStringLiteral("publickey=") + QString::fromLatin1(publicKeyFile[1]));
    // The ini goes into the work folder, where the portal reads it.
    QVERIFY(WriteFile(Work() + QStringLiteral("/zol_portal.ini"), ini.toUtf8()));
    const int portalExit =
        RunProgram(QStringLiteral(ZOL_PORTAL_PATH), Args("-download", "-uuid", gameUuid, "-start"),
                   Work(), &out, &err);
    QVERIFY2(portalExit == 0, (out + err).constData());

    // The client runs detached and may still be writing when the portal is gone.
    const QString installed = Work() + u'/' + gameUuid;
    const QString started = installed + QStringLiteral("/started.txt");
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(started).contains("arguments: 0\n"), 20000);

    // The game's files went up unchanged, with its marker and manifest beside them.
    const FileMap published = TreeFiles(site + QStringLiteral("/www/") + nickname);
    // With patch.db, its signature and game.zol.
    QCOMPARE(published.size(), gameFiles.size() + 3);
    for (auto it = gameFiles.cbegin(); it != gameFiles.cend(); ++it)
        QVERIFY2(published.value(it.key()) == it.value(), qPrintable(it.key()));
    // All of it, and the client build, came down byte for byte.
    FileMap expected = clientFiles;
    // The expected install holds the client files and everything published for the game, under the
    // nickname.
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        expected.insert(nickname + u'/' + it.key(), it.value());
    // started.txt comes from the client and the record from the portal; neither was published, so
    // both are taken out first.
    FileMap onDisk = TreeFiles(installed);
    onDisk.remove(QStringLiteral("started.txt"));
    QVERIFY(onDisk.remove(GameFolderRecordName()) == 1);
    QCOMPARE(onDisk.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(onDisk.value(it.key()) == it.value(), qPrintable(it.key()));
    // Every request nginx logged was answered with 200.
    for (const NginxServer::Request &request : nginx.AccessLog())
        QVERIFY2(request.status == 200, qPrintable(request.uri));
    // Both databases came with their signatures, and the signatures are kept.
    QVERIFY(QFileInfo::exists(Work() + QStringLiteral("/library.db.minisig")));
    QVERIFY(QFileInfo::exists(installed + u'/' + nickname + QStringLiteral("/patch.db.minisig")));

    // Installed by the portal's own test, and the client found the game by its marker.
    QCOMPARE(MarkerUuid(installed + u'/' + nickname + QStringLiteral("/game.zol")), gameUuid);
    // The marker must also name the game by nickname.
    QVERIFY(MarkerNamesGame(gameUuid, nickname));
    // The client's report counts every published file of the game, signature included.
    const QByteArray report = QStringLiteral("uuid: %1\ngame folder: %2 (%3 files)\n")
                                  .arg(gameUuid, nickname, QString::number(published.size()))
                                  .toUtf8();
    QVERIFY2(ReadFile(started).contains(report), ReadFile(started).constData());
}

QTEST_MAIN(tst_PublishDownload)
#include "tst_publishdownload.moc"
