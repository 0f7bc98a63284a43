/*
 * Runs the zol_publish command-line tool as a separate process and checks what it leaves on disk
 * against what the portal's own readers return: ReadPatchManifest, ReadClientFiles,
 * ReadCatalogueGames and MarkerNamesGame. Before each test, init creates a fresh temporary root
 * holding www/moss filled with gameFiles. The tests then run commands in a publisher's order:
 * marker, manifest, client, game, and then list or remove. Rows turns the reader results into
 * printable lines, so QCOMPARE shows which row differs. Failure cases check the exit code, a
 * stderr of one line, and a root tree that TreeFiles finds unchanged, with no zol_publish-new
 * leftovers.
 */
#include "Fixtures.h"
#include "PathPattern.h"

#include "download/ClientFiles.h"
#include "download/Manifest.h"
#include "library/Catalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The base address given to the portal readers. ExpectedClientRows also uses it to build file
// URLs.
const QString serverUrl = QStringLiteral("http://127.0.0.1:8080");
// The uuid and nickname of the manifest tests: ExpectedRows turns them into paths such as
// moss/readme.txt and local paths such as U1/moss/readme.txt.
const QString U1 = QStringLiteral("U1");
const QString Moss = QStringLiteral("moss");

// The two overloads let Args take string literals, which are decoded as UTF-8, and QStrings, which
// are passed through unchanged.
QString Text(const char *text)
{
    return QString::fromUtf8(text);
}
QString Text(const QString &text)
{
    return text;
}

// A list of arguments from literals and strings alike.
template <typename... T> QStringList Args(const T &...items)
{
    // The pack expansion calls the matching Text overload for each item, so Args("manifest",
    // Game()) mixes a literal and a QString in one list.
    return QStringList{Text(items)...};
}

// The result of one tool run. exitCode stays -1 after a timeout and becomes -2 after a crash;
// neither value is 0, 1 or 2, so either one fails every exit-code check.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool in `folder` (the test's current folder when empty).
Run PublishIn(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(ZOL_PUBLISH_PATH), arguments);
    Run run;
    // A 60-second limit. On timeout the process is killed and then waited for, so it does not
    // outlive the test, and err holds a message that QVERIFY2 prints.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = "zol_publish did not finish";
        return run;
    }
    // exitCode() only has meaning after a normal exit, so an abnormal exit is reported as -2.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    // The output is read only after the process has finished, so each buffer holds everything the
    // process wrote.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run Publish(const QStringList &arguments)
{
    return PublishIn(QString(), arguments);
}

// A manifest row as the portal queues it, in a form QCOMPARE can print.
QStringList Rows(const QList<DownloadFile> &files)
{
    QStringList rows;
    // Each file becomes one line, "path localPath crc size editable-or-dash". For example,
    // readme.txt gives "moss/readme.txt U1/moss/readme.txt <md5> 15 -", because "Read me first.\n"
    // is 15 bytes.
    for (const DownloadFile &file : files)
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(file.path, file.localPath, file.crc, QString::number(file.size),
                         file.editable ? QStringLiteral("editable") : QStringLiteral("-"));
    return rows;
}

// What the portal must read back for these files of game `nickname` of `uuid`.
QStringList ExpectedRows(const QString &uuid, const QString &nickname,
                         const QMap<QString, QByteArray> &files, const QSet<QString> &editable)
{
    // QMap walks its keys in sorted code-unit order, so the expected rows come out with ".hidden"
    // first and "data/Maps.txt" before "data/maps/a.map". Because QStringList comparison depends
    // on order, each test also needs the manifest rows in that order.
    QList<DownloadFile> expected;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        DownloadFile file;
        file.path = nickname + u'/' + it.key();
        file.localPath = uuid + u'/' + file.path;
        // The crc is the MD5 hex of the file's bytes, and the size is its byte count. The
        // empty.dat file gives size 0.
        file.crc = Md5Hex(it.value());
        file.size = quint64(it.value().size());
        file.editable = editable.contains(it.key());
        expected << file;
    }
    return Rows(expected);
}

QStringList ReadManifest(const QString &path, const QString &uuid, const QString &nickname,
                         int platform = 1, bool readEditable = true)
{
    // The defaults read platform 1 with the editable flags. manifestKeepsOtherPlatforms passes 2
    // to read the rows written with --platform linux.
    return Rows(ReadPatchManifest(path, uuid, nickname, serverUrl, platform, readEditable).files);
}

// Opens library.db as a connection for the portal's readers; closed by the guard.
struct Catalogue
{
    // Registers a QSQLITE connection under a fixed name. The portal readers are given the
    // connection name, not a QSqlDatabase.
    explicit Catalogue(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    // Closing and removing the connection frees the fixed name, so only one Catalogue can be alive
    // at a time. That is why tests close the first one in braces before they open another.
    ~Catalogue()
    {
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }
    QList<GameInfo> Games() const { return ReadCatalogueGames(name, nullptr); }
    QStringList ClientRows(const QString &uuid) const
    {
        // Asks for the windows rows of one game's uuid; the tests publish only client_windows_*
        // builds.
        return Rows(ReadClientFiles(name, uuid, serverUrl, QStringLiteral("windows")).files);
    }
    const QString name = QStringLiteral("tst_publish_catalogue");
};

QStringList ExpectedClientRows(const QString &uuid, const QString &build,
                               const QMap<QString, QByteArray> &files)
{
    QList<DownloadFile> expected;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        DownloadFile file;
        file.path = it.key();
        file.localPath = uuid + u'/' + it.key();
        file.url = serverUrl + u'/' + build + u'/' + it.key();
        file.crc = Md5Hex(it.value());
        file.size = quint64(it.value().size());
        expected << file;
    }
    return Rows(expected);
}

// Every file name below `folder` that a failed run could have left behind.
QStringList Leftovers(const QString &folder)
{
    // Hidden entries are included and subfolders are walked, so a leftover working copy such as
    // library.db.zol_publish-new anywhere under the root is found.
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("zol_publish-new")))
            found << path;
    }
    return found;
}

// stderr of a failed run: exactly one line, prefixed with the program's name.
bool IsOneMessage(const QByteArray &err)
{
    // Together the three checks demand exactly one newline, and it must be the last byte.
    // "zol_publish: x\n" passes; an error followed by a warning line fails, and so does a message
    // with no final newline.
    return err.startsWith("zol_publish: ") && err.endsWith('\n') && err.count('\n') == 1;
}

// Nine files that cover edge cases: an empty file, a hidden file, nested config folders for the
// --editable patterns, a 70000-byte file, names that differ only in letter case and sort apart,
// and a non-ASCII folder. manifestReadByPortal expects "9 files" from this set.
const QMap<QString, QByteArray> gameFiles{
    {QStringLiteral("readme.txt"), "Read me first.\n"},
    {QStringLiteral("empty.dat"), QByteArray()},
    {QStringLiteral(".hidden"), "not shown in listings\n"},
    {QStringLiteral("config/video.ini"), "[video]\nwidth=800\n"},
    {QStringLiteral("config/old/keys.ini"), "[keys]\n"},
    {QStringLiteral("data/maps/a.map"), QByteArray(70000, 'm')},
    {QStringLiteral("data/Maps.txt"), "upper case sorts first\n"},
    {QStringLiteral("donn\u00e9es/carte.txt"), "accented folder\n"},
    {QStringLiteral("scripts/main.lua"), "print('hi')\n"},
};

} // namespace

// QtTest calls init before each slot, and each _data slot supplies the rows for the slot of the
// same name.
class tst_Publish : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void pathPatterns_data();
    void pathPatterns();
    void manifestReadByPortal_data();
    void manifestReadByPortal();
    void manifestKeepsOtherPlatforms();
    void manifestRerunFollowsChanges();
    void relativeFoldersGiveSameDatabases_data();
    void relativeFoldersGiveSameDatabases();
    void unsafeNamesRefused_data();
    void unsafeNamesRefused();
    void gameAddsAndReplaces();
    void gameRefusals_data();
    void gameRefusals();
    void gameWarnings_data();
    void gameWarnings();
    void clientRewritesOnlyItsBuild();
    void markerNamesGame();
    void listShowsCatalogue();
    void removeTakesOutOneGame();
    void countsReadRightForOne_data();
    void countsReadRightForOne();
    void argumentErrors_data();
    void argumentErrors();
    void writeFailuresLeaveDatabases_data();
    void writeFailuresLeaveDatabases();
    void helpTexts_data();
    void helpTexts();
    void progressOnlyOnTerminal();

private:
    // Paths inside the current test's temporary folder: the root holds www, the web root, and
    // www/moss is the game folder. They need init to have set dir.
    QString Root() const { return dir->path(); }
    QString Game() const { return dir->filePath(QStringLiteral("www/moss")); }
    QString WebRoot() const { return dir->filePath(QStringLiteral("www")); }

    // Owns the temporary folder of the running test and is replaced in init.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_Publish::init()
{
    // Assigning the new pointer destroys the previous QTemporaryDir, which deletes the previous
    // test's folder, so no test sees another test's files.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Every test starts from the same game tree. A failed write stops the test before the tool
    // runs.
    QVERIFY(WriteTree(Game(), gameFiles));
}

void tst_Publish::pathPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("matches");

    QTest::newRow("plain name") << "readme.txt"
                                << "readme.txt" << true;
    QTest::newRow("whole path only") << "readme.txt"
                                     << "docs/readme.txt" << false;
    QTest::newRow("star in one folder") << "config/*.ini"
                                        << "config/video.ini" << true;
    QTest::newRow("star stops at slash") << "config/*.ini"
                                         << "config/old/keys.ini" << false;
    QTest::newRow("star matches empty") << "config/*.ini"
                                        << "config/.ini" << true;
    QTest::newRow("double star crosses") << "config/**"
                                         << "config/old/keys.ini" << true;
    QTest::newRow("double star slash: no folder") << "**/user.cfg"
                                                  << "user.cfg" << true;
    QTest::newRow("double star slash: folders") << "**/user.cfg"
                                                << "a/b/user.cfg" << true;
    QTest::newRow("double star slash: not a suffix") << "**/user.cfg"
                                                     << "a/xuser.cfg" << false;
    QTest::newRow("inner double star") << "a/**/z.txt"
                                       << "a/z.txt" << true;
    QTest::newRow("inner double star deep") << "a/**/z.txt"
                                            << "a/b/c/z.txt" << true;
    QTest::newRow("question mark") << "save?.dat"
                                   << "save1.dat" << true;
    QTest::newRow("question mark not slash") << "a?b"
                                             << "a/b" << false;
    QTest::newRow("question mark one char") << "save?.dat"
                                            << "save12.dat" << false;
    QTest::newRow("letter case counts") << "Config/*.ini"
                                        << "config/video.ini" << false;
    QTest::newRow("dot is literal") << "a.txt"
                                    << "abtxt" << false;
    // The brackets are matched as the characters "[" and "]", and not as a set that would match
    // "a.txt".
    QTest::newRow("brackets are literal") << "[ab].txt"
                                          << "[ab].txt" << true;
    QTest::newRow("brackets not a set") << "[ab].txt"
                                        << "a.txt" << false;
    QTest::newRow("regex chars literal") << "a+(b)|c$"
                                         << "a+(b)|c$" << true;
    QTest::newRow("non-ASCII") << QStringLiteral("donn\u00e9es/*")
                               << QStringLiteral("donn\u00e9es/carte.txt") << true;
}

void tst_Publish::pathPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, path);
    QFETCH(bool, matches);
    QCOMPARE(MatchesPathPattern(pattern, path), matches);
}

void tst_Publish::manifestReadByPortal_data()
{
    // options are extra arguments for the manifest command, and editable lists the gameFiles keys
    // that must come back marked editable.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("editable");

    QTest::newRow("no editable files") << QStringList() << QStringList();
    QTest::newRow("one folder") << Args("--editable", "config/*.ini") << Args("config/video.ini");
    QTest::newRow("folder tree, = form")
        << Args("--editable=config/**") << Args("config/video.ini", "config/old/keys.ini");
    QTest::newRow("two overlapping patterns")
        << Args("--editable", "**/*.ini", "--editable", "config/old/*")
        << Args("config/video.ini", "config/old/keys.ini");
    // "?eadme.txt" reaches readme.txt through ?. The rows are read as platform 1, so naming
    // windows explicitly must give the same result as the default.
    QTest::newRow("explicit windows")
        << Args("--platform", "windows", "--editable", "?eadme.txt") << Args("readme.txt");
}

void tst_Publish::manifestReadByPortal()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, editable);

    const Run run = Publish(Args("manifest", Game()) + options);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The portal reads the rows in the order the database returns them.
    const QString manifest = Game() + QStringLiteral("/patch.db");
    const QSet<QString> editableSet(editable.cbegin(), editable.cend());
    // Both sides are ordered lists, so this checks the row content and the row order together.
    QCOMPARE(ReadManifest(manifest, U1, Moss), ExpectedRows(U1, Moss, gameFiles, editableSet));
    // None of gameFiles' names should be reported as unsafe by the reader.
    QCOMPARE(ReadPatchManifest(manifest, U1, Moss, serverUrl, 1, true).unsafePaths, QStringList());
    // Nine is the size of gameFiles. init writes no marker, so no game.zol is counted here.
    QVERIFY(run.out.contains("9 files"));
    // A successful run must also leave no working copy behind.
    QCOMPARE(Leftovers(Root()), QStringList());
}

void tst_Publish::manifestKeepsOtherPlatforms()
{
    const QString manifest = Game() + QStringLiteral("/patch.db");
    // The first run writes linux rows only.
    Run run =
        Publish(Args("manifest", Game(), "--platform", "linux", "--editable", "config/*.ini"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The portal asks for the windows rows only.
    QCOMPARE(ReadManifest(manifest, U1, Moss, 1), QStringList());
    QCOMPARE(ReadManifest(manifest, U1, Moss, 2),
             ExpectedRows(U1, Moss, gameFiles, {QStringLiteral("config/video.ini")}));

    // A windows run after readme.txt changes must write new windows rows and keep the linux rows
    // exactly as they were, with the old readme hash and the editable flag.
    QVERIFY(WriteFile(Game() + QStringLiteral("/readme.txt"), "changed for windows\n"));
    run = Publish(Args("manifest", Game()));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QMap<QString, QByteArray> windows = gameFiles;
    windows[QStringLiteral("readme.txt")] = "changed for windows\n";
    QCOMPARE(ReadManifest(manifest, U1, Moss, 1), ExpectedRows(U1, Moss, windows, {}));
    QCOMPARE(ReadManifest(manifest, U1, Moss, 2),
             ExpectedRows(U1, Moss, gameFiles, {QStringLiteral("config/video.ini")}));
}

void tst_Publish::manifestRerunFollowsChanges()
{
    const QString manifest = Game() + QStringLiteral("/patch.db");
    Run run = Publish(Args("manifest", Game(), "--editable", "config/video.ini"));
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Between the runs a.map shrinks, b.map is added and main.lua is deleted. The second manifest
    // must show all three changes instead of merging them with the old rows.
    QMap<QString, QByteArray> changed = gameFiles;
    changed[QStringLiteral("data/maps/a.map")] = "a smaller map\n";
    changed[QStringLiteral("data/maps/b.map")] = "a new map\n";
    changed.remove(QStringLiteral("scripts/main.lua"));
    // The file is deleted from disk as well as from the map, because the manifest is built from
    // the folder.
    QVERIFY(QFile::remove(Game() + QStringLiteral("/scripts/main.lua")));
    QVERIFY(WriteTree(Game(), changed));

    // Without --editable the second run marks nothing editable any more.
    run = Publish(Args("manifest", Game()));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(ReadManifest(manifest, U1, Moss), ExpectedRows(U1, Moss, changed, {}));
    QCOMPARE(Leftovers(Root()), QStringList());
}

void tst_Publish::relativeFoldersGiveSameDatabases_data()
{
    // Each row names the same three folders in a different way, relative to workingFolder. {root}
    // becomes the absolute root in the test, and every spelling must produce the same patch.db and
    // library.db.
    QTest::addColumn<QString>("workingFolder"); // below the temporary folder
    QTest::addColumn<QString>("gameFolder");
    QTest::addColumn<QString>("webRoot");
    QTest::addColumn<QString>("buildFolder");

    // The current folder holds a build folder of the same name too: a bare name
    // still means the web root's.
    QTest::newRow("relative, bare build name") << ""
                                               << "www/moss"
                                               << "www"
                                               << "client_windows_1_2";
    QTest::newRow("dot slash and trailing slashes") << ""
                                                    << "./www/moss/"
                                                    << "./www/"
                                                    << "www/client_windows_1_2/";
    // Run from www/moss: "." is the game folder and ".." is the web root.
    QTest::newRow("inside the game folder") << "www/moss"
                                            << "."
                                            << ".."
                                            << "../client_windows_1_2";
    // From www/moss/config there is no client_windows_1_2 nearby, yet the bare name must still
    // resolve to www/client_windows_1_2.
    QTest::newRow("from a sub-folder") << "www/moss/config"
                                       << ".."
                                       << "../.."
                                       << "client_windows_1_2";
    // Paths that leave a folder and come back, or that include ".", must normalise to the same
    // folders.
    QTest::newRow("detours") << ""
                             << "www/../www/moss/./"
                             << "www/."
                             << "www/moss/../client_windows_1_2";
    // Absolute paths that end in ".." or "." must resolve just as the relative ones do.
    QTest::newRow("absolute with dots") << ""
                                        << "{root}/www/moss/config/.."
                                        << "{root}/www/moss/.."
                                        << "{root}/www/client_windows_1_2/.";
}

void tst_Publish::relativeFoldersGiveSameDatabases()
{
    QFETCH(QString, workingFolder);
    QFETCH(QString, gameFolder);
    QFETCH(QString, webRoot);
    QFETCH(QString, buildFolder);

    const QMap<QString, QByteArray> build{{QStringLiteral("zol_client.exe"), "client\n"},
                                          {QStringLiteral("bin/x.dll"), "library\n"}};
    QVERIFY(WriteTree(WebRoot() + QStringLiteral("/client_windows_1_2"), build));
    // A decoy build under the root holds an extra file. If the tool looked up the build name from
    // the working folder instead of the web root, decoy.dll would show up in the client rows.
    QVERIFY(WriteFile(Root() + QStringLiteral("/client_windows_1_2/decoy.dll"), "elsewhere\n"));
    const QString folder = Root() + u'/' + workingFolder;
    // The pointers let one loop fill in {root} in all three fetched values in place.
    for (QString *argument : {&gameFolder, &webRoot, &buildFolder})
        argument->replace(QStringLiteral("{root}"), Root());

    // The steps run in publishing order: the marker comes before the manifest so that game.zol is
    // listed, and the client comes before the game so that the build is listed.
    const QList<QStringList> steps{Args("marker", gameFolder, "--uuid", U1),
                                   Args("manifest", gameFolder, "--editable", "config/*.ini"),
                                   Args("client", webRoot, buildFolder, "--engine", "1.2"),
                                   Args("game", webRoot, "--uuid", U1, "--nickname", Moss,
                                        "--title", "Moss", "--engine", "1.2")};
    for (const QStringList &step : steps) {
        const Run run = PublishIn(folder, step);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // No warning either: the marker is found, the build listed, the manifest there.
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    }

    // The marker was written before the manifest, so game.zol is one of the listed files and is
    // added to the expectation with its current bytes.
    QMap<QString, QByteArray> published = gameFiles;
    published.insert(QStringLiteral("game.zol"), ReadFile(Game() + QStringLiteral("/game.zol")));
    QCOMPARE(ReadManifest(Game() + QStringLiteral("/patch.db"), U1, Moss),
             ExpectedRows(U1, Moss, published, {QStringLiteral("config/video.ini")}));
    Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
    const QList<GameInfo> games = catalogue.Games();
    QCOMPARE(games.size(), 1);
    QCOMPARE(games.at(0).uuid, U1);
    QCOMPARE(games.at(0).nickname, Moss);
    // The game gets the rows of client_windows_1_2, which carry only bin/x.dll and zol_client.exe,
    // with no decoy.dll.
    QCOMPARE(catalogue.ClientRows(U1),
             ExpectedClientRows(U1, QStringLiteral("client_windows_1_2"), build));
    QCOMPARE(Leftovers(Root()), QStringList());
}

void tst_Publish::unsafeNamesRefused_data()
{
    // Columns: where the unsafe name is placed, the name itself, how the message must quote it,
    // and the reason the message must give. For "manifest" the name is a file in the game folder,
    // for "client" a file in the build, and for "folder" a new game folder beside moss.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("why");

    const QString skipped = QStringLiteral("the portal would skip it");
    const QString fragment = QStringLiteral("\"#\" would start the fragment");
    const QString query = QStringLiteral("\"?\" would start the query");
    const QString escape = QStringLiteral("\"%\" would start an escape");
    QTest::newRow("manifest: backslash") << "manifest"
                                         << "a\\b.txt"
                                         << "a\\b.txt" << skipped;
    QTest::newRow("manifest: colon") << "manifest"
                                     << "c:d.txt"
                                     << "c:d.txt" << skipped;
    QTest::newRow("manifest: colon in sub-folder") << "manifest"
                                                   << "sub/x:y/z.txt"
                                                   << "sub/x:y/z.txt" << skipped;
    // The tab is written as "\x09" in the message, so the quoted name stays printable.
    QTest::newRow("manifest: control character") << "manifest"
                                                 << "tab\tname.txt"
                                                 << "tab\\x09name.txt" << skipped;
    // Asked for as /moss/notes, /moss/what and /moss/aA.txt.
    QTest::newRow("manifest: hash") << "manifest"
                                    << "notes#1.txt"
                                    << "notes#1.txt" << fragment;
    QTest::newRow("manifest: question mark") << "manifest"
                                             << "what?.txt"
                                             << "what?.txt" << query;
    QTest::newRow("manifest: percent escape") << "manifest"
                                              << "a%41.txt"
                                              << "a%41.txt" << escape;
    QTest::newRow("manifest: percent in sub-folder") << "manifest"
                                                     << "100%/x.txt"
                                                     << "100%/x.txt" << escape;
    // Hidden files are published too, as .hidden in gameFiles shows, so a hidden name is checked
    // like any other.
    QTest::newRow("manifest: hidden hash file") << "manifest"
                                                << ".#lock"
                                                << ".#lock" << fragment;
    QTest::newRow("client: colon") << "client"
                                   << "bin/e:vil.dll"
                                   << "bin/e:vil.dll" << skipped;
    QTest::newRow("client: backslash") << "client"
                                       << "..\\up.dll"
                                       << "..\\up.dll" << skipped;
    QTest::newRow("client: hash") << "client"
                                  << "bin/a#b.dll"
                                  << "bin/a#b.dll" << fragment;
    QTest::newRow("client: question mark") << "client"
                                           << "data/?.pak"
                                           << "data/?.pak" << query;
    // The game folder's name is part of every address of the game.
    QTest::newRow("game folder: hash") << "folder"
                                       << "mo#ss"
                                       << "mo#ss" << fragment;
    QTest::newRow("game folder: percent") << "folder"
                                          << "mo%73s"
                                          << "mo%73s" << escape;
    // A colon in a folder name is refused with a reason of its own, and not as a name the portal
    // would skip.
    QTest::newRow("game folder: colon") << "folder"
                                        << "mo:ss"
                                        << "mo:ss"
                                        << "not a plain folder name";
    QTest::newRow("game folder: hidden") << "folder"
                                         << ".moss"
                                         << ".moss"
                                         << "is a name the portal keeps for itself";
    // These folder names are refused even though their characters are plain.
    QTest::newRow("game folder: plug-ins") << "folder"
                                           << "plugins"
                                           << "plugins"
                                           << "is a name the portal keeps for itself";
}

void tst_Publish::unsafeNamesRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, why);

    // A successful manifest run and client run create both databases. A refused run must then
    // leave their bytes unchanged.
    const QString build = WebRoot() + QStringLiteral("/client_windows_1_0");
    QVERIFY(WriteFile(build + QStringLiteral("/zol_client.exe"), "client\n"));
    QVERIFY2(Publish(Args("manifest", Game())).exitCode == 0, "first manifest");
    QVERIFY2(Publish(Args("client", WebRoot(), build, "--engine", "1.0")).exitCode == 0,
             "first client");
    const QByteArray manifest = ReadFile(Game() + QStringLiteral("/patch.db"));
    const QByteArray catalogue = ReadFile(WebRoot() + QStringLiteral("/library.db"));
    // The databases need content, or the byte comparisons below would prove nothing.
    QVERIFY(!manifest.isEmpty() && !catalogue.isEmpty());

    Run run;
    if (command == u"manifest") {
        QVERIFY(WriteFile(Game() + u'/' + name, "unsafe\n"));
        run = Publish(Args("manifest", Game()));
    } else if (command == u"client") {
        QVERIFY(WriteFile(build + u'/' + name, "unsafe\n"));
        run = Publish(Args("client", WebRoot(), build, "--engine", "1.0"));
    } else {
        // The new game folder holds one ordinary file. The manifest command on it must refuse
        // before it writes patch.db there.
        QVERIFY(WriteFile(WebRoot() + u'/' + name + QStringLiteral("/readme.txt"), "fine\n"));
        run = Publish(Args("manifest", WebRoot() + u'/' + name));
        QVERIFY(!QFileInfo::exists(WebRoot() + u'/' + name + QStringLiteral("/patch.db")));
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(IsOneMessage(run.err), run.err.constData());
    // The message must quote the name as shown, between double quotes.
    QVERIFY2(QString::fromUtf8(run.err).contains(u'"' + shown + u'"'), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(why), run.err.constData());
    // Both databases are compared byte for byte with their state before the refused run.
    QCOMPARE(ReadFile(Game() + QStringLiteral("/patch.db")), manifest);
    QCOMPARE(ReadFile(WebRoot() + QStringLiteral("/library.db")), catalogue);
    QCOMPARE(Leftovers(Root()), QStringList());
}

void tst_Publish::gameAddsAndReplaces()
{
    const QString description = Root() + QStringLiteral("/description.txt");
    const QString icon = Root() + QStringLiteral("/icon.png");
    const QByteArray iconBytes = ImageBytes();
    // The three bytes before the text are not expected in the catalogue; the description read back
    // starts at "First line".
    QVERIFY(WriteFile(description, "\xef\xbb\xbf"
                                   "First line\nCaf\xc3\xa9 au lait\n"));
    QVERIFY(WriteFile(icon, iconBytes));
    const QString latin1 = Root() + QStringLiteral("/latin1.txt");
    // A file that is not valid UTF-8. Its 0xEF byte is expected back as U+00EF, which means it is
    // read as Latin-1.
    QVERIFY(WriteFile(latin1, "Na\xefve\n"));
    // The portal compares a marker's uuid without regard to letter case.
    QVERIFY(WriteMarker(Game() + QStringLiteral("/game.zol"), {QStringLiteral("B-game")}));
    QVERIFY(WriteMarker(WebRoot() + QStringLiteral("/star/game.zol"), {QStringLiteral("a-GAME")}));

    Run run = Publish(Args("game", WebRoot(), "--uuid", "B-game", "--nickname", "moss", "--title",
                           "Moss Garden", "--engine", "1.2", "--description", description, "--icon",
                           icon));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The tool reports that the game was added when no row for the uuid existed before.
    QVERIFY(run.out.contains("added game B-game"));
    run = Publish(Args("game", WebRoot(), "--uuid", "A-game", "--nickname", "star", "--title",
                       "Star Courier", "--engine", "2.0", "--description", latin1));
    QVERIFY2(run.exitCode == 0, run.err.constData());

    {
        Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
        const QList<GameInfo> games = catalogue.Games();
        QCOMPARE(games.size(), 2);
        // A-game is read back first although it was added second, so the read order does not
        // follow the order of insertion.
        QCOMPARE(games.at(0).uuid, QStringLiteral("A-game"));
        QCOMPARE(games.at(0).title, QStringLiteral("Star Courier"));
        QCOMPARE(games.at(0).nickname, QStringLiteral("star"));
        QCOMPARE(games.at(0).description, QStringLiteral("Na\u00efve\n"));
        // --icon was not given for this game, so its icon is empty.
        QCOMPARE(games.at(0).icon, QByteArray());
        QCOMPARE(games.at(1).uuid, QStringLiteral("B-game"));
        QCOMPARE(games.at(1).title, QStringLiteral("Moss Garden"));
        // UTF-8 text comes back as the same characters through the Latin-1 reading.
        QCOMPARE(games.at(1).description, QStringLiteral("First line\nCaf\u00e9 au lait\n"));
        QCOMPARE(games.at(1).icon, iconBytes);
    }

    // Same uuid in other letter case: the row is replaced as a whole.
    run = Publish(Args("game", WebRoot(), "--uuid", "b-GAME", "--nickname", "moss", "--title",
                       "Moss Garden II", "--engine", "3.4"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The message uses the new spelling, and the stored uuid becomes b-GAME.
    QVERIFY(run.out.contains("replaced game b-GAME"));
    Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
    const QList<GameInfo> games = catalogue.Games();
    QCOMPARE(games.size(), 2);
    QCOMPARE(games.at(0).uuid, QStringLiteral("A-game"));
    QCOMPARE(games.at(0).title, QStringLiteral("Star Courier"));
    QCOMPARE(games.at(1).uuid, QStringLiteral("b-GAME"));
    QCOMPARE(games.at(1).title, QStringLiteral("Moss Garden II"));
    // Description and icon were left out this time. Because the row is replaced as a whole, they
    // come back empty and are not kept from before.
    QCOMPARE(games.at(1).description, QString());
    QCOMPARE(games.at(1).icon, QByteArray());
    QSqlQuery query(QSqlDatabase::database(catalogue.name));
    // The engine is checked directly in the games table: 3.4 becomes a major of 3 and a minor of
    // 4.
    QVERIFY(query.exec(QStringLiteral(
        "SELECT zol_major_version, zol_minor_version FROM games WHERE uuid='b-GAME'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 3);
    QCOMPARE(query.value(1).toInt(), 4);
    // One row here, together with the count of two games, shows that the replacement added no
    // second row for the same game.
    QVERIFY(!query.next());
}

void tst_Publish::gameRefusals_data()
{
    // "none", "empty table", "other table", "garbage" and "folder" are built specially. Any other
    // value is a comma-separated list of uuids that WriteMarker writes.
    QTest::addColumn<QString>("marker"); // what stands at www/moss/game.zol
    QTest::addColumn<QStringList>("options");
    // Every fragment must appear in the single error line, with {www} and {root} filled in. The
    // how text gives both remedies, writing the marker and then running the manifest.
    QTest::addColumn<QStringList>("messages");

    const QStringList moss = Args("--nickname", "moss");
    const QString how = QStringLiteral("write it with \"zol_publish marker {www}/moss --uuid U\", "
                                       "then run \"zol_publish manifest {www}/moss\"");
    QTest::newRow("marker missing")
        << "none" << moss << QStringList{QStringLiteral("{www}/moss/game.zol does not exist"), how};
    QTest::newRow("marker names another game")
        << "OTHER" << moss << QStringList{QStringLiteral("names the game OTHER, not U"), how};
    // The portal compares the first row only.
    QTest::newRow("marker names the game second")
        << "OTHER,U" << moss << QStringList{QStringLiteral("names the game OTHER, not U"), how};
    QTest::newRow("marker names nothing")
        << "empty table" << moss << QStringList{QStringLiteral("names no game"), how};
    QTest::newRow("marker without settings table")
        << "other table" << moss << QStringList{QStringLiteral("names no game"), how};
    QTest::newRow("marker is no database")
        << "garbage" << moss << QStringList{QStringLiteral("is not a SQLite database"), how};
    QTest::newRow("marker is a folder")
        << "folder" << moss << QStringList{QStringLiteral("game.zol does not exist"), how};
    // The marker is correct, but the nickname names a folder that does not exist, so no remedy
    // text is expected.
    QTest::newRow("game folder missing")
        << "U" << Args("--nickname", "star")
        << QStringList{QStringLiteral("game folder {www}/star does not exist")};

    QTest::newRow("icon is text") << "U" << moss + Args("--icon", "{root}/icon.txt")
                                  << QStringList{QStringLiteral("icon {root}/icon.txt is not an "
                                                                "image the portal shows")};
    // Qt reads these, the portal does not show them.
    QTest::newRow("icon is SVG") << "U" << moss + Args("--icon", "{root}/icon.svg")
                                 << QStringList{QStringLiteral("icon {root}/icon.svg is not an "
                                                               "image the portal shows")};
    // At 1025 pixels wide the image is one pixel over the limit quoted in the message.
    QTest::newRow("icon too wide") << "U" << moss + Args("--icon", "{root}/wide.png")
                                   << QStringList{QStringLiteral("wide.png is not an image the "
                                                                 "portal shows"),
                                                  QStringLiteral("at most 1024 x 1024 pixels")};
    // Only the first 8 bytes of a valid PNG: enough to look like a PNG, but not an image.
    QTest::newRow("icon is a PNG signature only")
        << "U" << moss + Args("--icon", "{root}/signature.png")
        << QStringList{QStringLiteral("signature.png is not an image")};
    QTest::newRow("icon cut short") << "U" << moss + Args("--icon", "{root}/cut.png")
                                    << QStringList{QStringLiteral("cut.png is not an image")};
    QTest::newRow("icon empty") << "U" << moss + Args("--icon", "{root}/empty.png")
                                << QStringList{QStringLiteral("icon {root}/empty.png is empty")};
}

void tst_Publish::gameRefusals()
{
    QFETCH(QString, marker);
    QFETCH(QStringList, options);
    QFETCH(QStringList, messages);

    // A catalogue with another game, which a refused run must leave as it was.
    QVERIFY(WriteMarker(WebRoot() + QStringLiteral("/kept/game.zol"), {QStringLiteral("KEPT")}));
    // A game is published first, so the catalogue already exists before the refused run.
    QVERIFY(Publish(Args("game", WebRoot(), "--uuid", "KEPT", "--nickname", "kept", "--title",
                         "Kept", "--engine", "1.0"))
                .exitCode == 0);
    const QString markerPath = Game() + QStringLiteral("/game.zol");
    if (marker == u"empty table" || marker == u"other table") {
        QVERIFY(WriteSqlite(markerPath, {marker == u"empty table"
                                             ? QStringLiteral("CREATE TABLE settings (uuid TEXT)")
                                             : QStringLiteral("CREATE TABLE prefs (volume INT)")}));
    } else if (marker == u"garbage") {
        QVERIFY(WriteFile(markerPath, QByteArray(3000, 'g')));
    } else if (marker == u"folder") {
        // mkpath makes game.zol a folder, which the expected message reports as missing.
        QVERIFY(QDir().mkpath(markerPath));
    } else if (marker != u"none") {
        // "OTHER,U" writes OTHER in the first row and U in the second.
        QVERIFY(WriteMarker(markerPath, marker.split(u',')));
    }
    const QByteArray png = ImageBytes();
    QVERIFY(WriteFile(Root() + QStringLiteral("/icon.txt"), "a picture of moss\n"));
    QVERIFY(WriteFile(Root() + QStringLiteral("/signature.png"), png.left(8)));
    QVERIFY(WriteFile(Root() + QStringLiteral("/cut.png"), png.left(png.size() / 2)));
    QVERIFY(WriteFile(Root() + QStringLiteral("/empty.png"), QByteArray()));
    QVERIFY(WriteFile(Root() + QStringLiteral("/icon.svg"), SvgBytes(2000)));
    QVERIFY(WriteFile(Root() + QStringLiteral("/wide.png"), ImageBytes("PNG", QSize(1025, 4))));
    // Qt reads the SVG, so its refusal is about what the portal shows and not about a file Qt
    // cannot read.
    QVERIFY(!QImage::fromData(ReadFile(Root() + QStringLiteral("/icon.svg"))).isNull());
    // A whole image passes where its cut copy is refused.
    QVERIFY(!QImage::fromData(png).isNull());
    // The snapshot covers every file under the root, the catalogue with KEPT included.
    const QMap<QString, QByteArray> before = TreeFiles(Root());

    for (QString &option : options)
        option.replace(QStringLiteral("{root}"), Root());
    const Run run = Publish(
        Args("game", WebRoot(), "--uuid", "U", "--title", "T", "--engine", "1.0") + options);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(IsOneMessage(run.err), run.err.constData());
    for (QString message : std::as_const(messages)) {
        message.replace(QStringLiteral("{www}"), WebRoot())
            .replace(QStringLiteral("{root}"), Root());
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    }
    // A refused run prints nothing on stdout and changes no file.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(TreeFiles(Root()), before);
}

void tst_Publish::gameWarnings_data()
{
    // steps are keys of the command map in gameWarnings, run in the given order before the game
    // command. warning is a fragment of the single warning line, with {www} filled in.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("all in place") << Args("marker", "manifest", "client") << QString();
    QTest::newRow("manifest missing")
        << Args("marker", "client") << QStringLiteral("{www}/moss/patch.db does not exist yet");
    QTest::newRow("client build not listed")
        << Args("marker", "manifest")
        << QStringLiteral("lists no files of the client build client_windows_1_0");
    // The portal would download a manifest without the marker, and never see the game installed.
    QTest::newRow("marker written after the manifest")
        << Args("manifest", "marker", "client")
        << QStringLiteral("{www}/moss/patch.db does not list game.zol as it is now, so the "
                          "portal would not download it: run zol_publish manifest {www}/moss");
    // The manifest holds linux rows only, and the game command warns as if game.zol were not
    // listed.
    QTest::newRow("marker listed for another platform only")
        << Args("marker", "manifest linux", "client")
        << QStringLiteral("patch.db does not list game.zol as it is now");
}

void tst_Publish::gameWarnings()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, warning);

    // The build holds one file, so the client step has something to list.
    QVERIFY(WriteFile(WebRoot() + QStringLiteral("/client_windows_1_0/zol_client.exe"), "c\n"));
    const QMap<QString, QStringList> commands{
        {QStringLiteral("marker"), Args("marker", Game(), "--uuid", U1)},
        {QStringLiteral("manifest"), Args("manifest", Game())},
        {QStringLiteral("manifest linux"), Args("manifest", Game(), "--platform", "linux")},
        {QStringLiteral("client"),
         Args("client", WebRoot(), "client_windows_1_0", "--engine", "1.0")}};
    // std::as_const keeps the range loop from detaching the fetched list.
    for (const QString &step : std::as_const(steps)) {
        const Run run = Publish(commands.value(step));
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }

    const Run run = Publish(Args("game", WebRoot(), "--uuid", U1, "--nickname", Moss, "--title",
                                 "Moss", "--engine", "1.0"));
    // Warnings do not make the command fail: the game is still added and the exit code is 0.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    if (warning.isEmpty()) {
        // An empty warning column means stderr must be empty as well.
        QCOMPARE(run.err, QByteArray());
    } else {
        warning.replace(QStringLiteral("{www}"), WebRoot());
        // A warning line has its own prefix and must be the only line on stderr.
        QVERIFY2(run.err.startsWith("zol_publish: warning: "), run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(warning), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
    }
}

void tst_Publish::clientRewritesOnlyItsBuild()
{
    const QMap<QString, QByteArray> oldBuild{{QStringLiteral("zol_client.exe"), "old client\n"},
                                             {QStringLiteral("bin/x.dll"), "old library\n"}};
    QMap<QString, QByteArray> newBuild{{QStringLiteral("zol_client.exe"), "new client\n"},
                                       {QStringLiteral("bin/x.dll"), "new library\n"},
                                       {QStringLiteral("bin/y.dll"), "second library\n"},
                                       {QStringLiteral("data/shaders/a.glsl"), "void main() {}\n"}};
    // Two builds, with game OLD on engine 1.0 and NEW on 1.2. Each game must get the client rows
    // of the build whose version matches its --engine.
    const QString oldFolder = WebRoot() + QStringLiteral("/client_windows_1_0");
    const QString newFolder = WebRoot() + QStringLiteral("/client_windows_1_2");
    QVERIFY(WriteTree(oldFolder, oldBuild));
    QVERIFY(WriteTree(newFolder, newBuild));
    QVERIFY(WriteMarker(WebRoot() + QStringLiteral("/old/game.zol"), {QStringLiteral("OLD")}));
    QVERIFY(WriteMarker(WebRoot() + QStringLiteral("/new/game.zol"), {QStringLiteral("NEW")}));

    // A path and a bare build name both name a folder of the web root.
    QVERIFY(Publish(Args("client", WebRoot(), oldFolder, "--engine", "1.0")).exitCode == 0);
    QVERIFY(Publish(Args("client", WebRoot(), "client_windows_1_2", "--engine", "1.2")).exitCode ==
            0);
    QVERIFY(Publish(Args("game", WebRoot(), "--uuid", "OLD", "--nickname", "old", "--title", "Old",
                         "--engine", "1.0"))
                .exitCode == 0);
    QVERIFY(Publish(Args("game", WebRoot(), "--uuid", "NEW", "--nickname", "new", "--title", "New",
                         "--engine", "1.2"))
                .exitCode == 0);
    {
        Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
        QCOMPARE(catalogue.ClientRows(QStringLiteral("OLD")),
                 ExpectedClientRows(QStringLiteral("OLD"), QStringLiteral("client_windows_1_0"),
                                    oldBuild));
        QCOMPARE(catalogue.ClientRows(QStringLiteral("NEW")),
                 ExpectedClientRows(QStringLiteral("NEW"), QStringLiteral("client_windows_1_2"),
                                    newBuild));
    }

    // The new build loses bin/y.dll and gets a changed zol_client.exe. Running client again must
    // replace only that build's rows, and OLD's rows must not change.
    QVERIFY(QFile::remove(newFolder + QStringLiteral("/bin/y.dll")));
    newBuild.remove(QStringLiteral("bin/y.dll"));
    newBuild[QStringLiteral("zol_client.exe")] = "newer client\n";
    QVERIFY(WriteTree(newFolder, newBuild));
    // An absolute path with a trailing slash must name the same build as before.
    const Run run = Publish(Args("client", WebRoot(), newFolder + u'/', "--engine", "1.2"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The 3 files are zol_client.exe, bin/x.dll and data/shaders/a.glsl, once y.dll has gone.
    QVERIFY(run.out.contains("client_windows_1_2, 3 files"));

    Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
    QCOMPARE(
        catalogue.ClientRows(QStringLiteral("OLD")),
        ExpectedClientRows(QStringLiteral("OLD"), QStringLiteral("client_windows_1_0"), oldBuild));
    QCOMPARE(
        catalogue.ClientRows(QStringLiteral("NEW")),
        ExpectedClientRows(QStringLiteral("NEW"), QStringLiteral("client_windows_1_2"), newBuild));
    // Rewriting a build changes no game rows.
    QCOMPARE(catalogue.Games().size(), 2);
}

void tst_Publish::markerNamesGame()
{
    // MarkerNamesGame is called with the root as the current folder and finds the marker at
    // <uuid>/<nickname>/game.zol from there. The current folder is saved so it can be restored
    // after each call.
    const QString saved = QDir::currentPath();
    const QString folder = Root() + QStringLiteral("/U-7/moss");
    QVERIFY(QDir().mkpath(folder));
    // A marker of the game's own keeps its other settings.
    QVERIFY(WriteSqlite(folder + QStringLiteral("/game.zol"),
                        {QStringLiteral("CREATE TABLE settings (uuid TEXT, volume INTEGER)"),
                         QStringLiteral("INSERT INTO settings VALUES ('other', 7)")}));
    // The tool is given u-7 while the folder is U-7, and MarkerNamesGame with U-7 must still
    // accept the marker.
    const Run run = Publish(Args("marker", folder, "--uuid", "u-7"));
    QVERIFY2(run.exitCode == 0, run.err.constData());

    QVERIFY(QDir::setCurrent(Root()));
    const bool named = MarkerNamesGame(QStringLiteral("U-7"), QStringLiteral("moss"));
    // The folder is restored before QVERIFY(named), because a failing QVERIFY returns at once and
    // would leave the process inside a temporary folder that is about to be deleted.
    QVERIFY(QDir::setCurrent(saved));
    QVERIFY(named);
    {
        // A separate connection reads the settings table directly. The braces end db and query
        // before removeDatabase, which needs no live handle to the connection.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("marker"));
        db.setDatabaseName(folder + QStringLiteral("/game.zol"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT uuid, volume FROM settings")));
        QVERIFY(query.next());
        // The existing row is updated in place: uuid becomes u-7, volume keeps 7, and there is
        // still only one row.
        QCOMPARE(query.value(0).toString(), QStringLiteral("u-7"));
        QCOMPARE(query.value(1).toInt(), 7);
        QVERIFY(!query.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("marker"));

    // A new marker in a folder without one.
    const QString fresh = Root() + QStringLiteral("/V/star");
    // A folder with no marker gets a new one that MarkerNamesGame must also accept.
    QVERIFY(QDir().mkpath(fresh));
    QVERIFY(Publish(Args("marker", fresh, "--uuid", "V")).exitCode == 0);
    QVERIFY(QDir::setCurrent(Root()));
    const bool freshNamed = MarkerNamesGame(QStringLiteral("V"), QStringLiteral("star"));
    QVERIFY(QDir::setCurrent(saved));
    QVERIFY(freshNamed);
}

void tst_Publish::listShowsCatalogue()
{
    // Build 1_0 holds 7 + 8 = 15 bytes in 2 files, and 1_1 holds one 2-byte file, which gives the
    // byte counts in the listing.
    QVERIFY(WriteTree(WebRoot() + QStringLiteral("/client_windows_1_0"),
                      {{QStringLiteral("zol_client.exe"), "client\n"},
                       {QStringLiteral("bin/x.dll"), "library\n"}}));
    QVERIFY(WriteFile(WebRoot() + QStringLiteral("/client_windows_1_1/zol_client.exe"), "c\n"));
    QVERIFY(WriteMarker(WebRoot() + QStringLiteral("/star/game.zol"), {QStringLiteral("9-star")}));
    QVERIFY(WriteMarker(Game() + QStringLiteral("/game.zol"), {QStringLiteral("5-moss")}));
    // The steps use the relative web root "www" from the root, and add builds and games out of
    // sorted order.
    const QList<QStringList> steps{Args("client", "www", "client_windows_1_1", "--engine", "1.1"),
                                   Args("client", "www", "client_windows_1_0", "--engine", "1.0"),
                                   Args("game", "www", "--uuid", "9-star", "--nickname", "star",
                                        "--title", "Star Courier", "--engine", "1.1"),
                                   Args("game", "www", "--uuid", "5-moss", "--nickname", "moss",
                                        "--title", "Moss Garden", "--engine", "1.0")};
    for (const QStringList &step : steps)
        QVERIFY(PublishIn(Root(), step).exitCode == 0);
    const QMap<QString, QByteArray> before = TreeFiles(Root());

    const Run run = PublishIn(Root(), Args("list", "www"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    // Games in the portal's order, builds by name, whatever order they came in.
    QCOMPARE(QString::fromUtf8(run.out), QStringLiteral("www/library.db: 2 games, 2 client builds\n"
                                                        "\n"
                                                        "uuid    nickname  engine  title\n"
                                                        "5-moss  moss      1.0     Moss Garden\n"
                                                        "9-star  star      1.1     Star Courier\n"
                                                        "\n"
                                                        "client build        files  bytes\n"
                                                        "client_windows_1_0  2      15\n"
                                                        "client_windows_1_1  1      2\n"));
    // list only reads, so the tree must be byte for byte the same.
    QCOMPARE(TreeFiles(Root()), before);
}

void tst_Publish::removeTakesOutOneGame()
{
    QVERIFY(WriteFile(WebRoot() + QStringLiteral("/client_windows_1_0/zol_client.exe"), "c\n"));
    QVERIFY(WriteMarker(WebRoot() + QStringLiteral("/star/game.zol"), {QStringLiteral("9-star")}));
    QVERIFY(WriteMarker(Game() + QStringLiteral("/game.zol"), {QStringLiteral("5-moss")}));
    const QList<QStringList> steps{
        Args("manifest", Game()),
        Args("client", WebRoot(), "client_windows_1_0", "--engine", "1.0"),
        Args("game", WebRoot(), "--uuid", "5-moss", "--nickname", "moss", "--title", "Moss Garden",
             "--engine", "1.0"),
        Args("game", WebRoot(), "--uuid", "9-star", "--nickname", "star", "--title", "Star Courier",
             "--engine", "1.0")};
    for (const QStringList &step : steps)
        QVERIFY(Publish(step).exitCode == 0);
    // remove must not touch the game's folder, which the message tells the user to delete by hand.
    const QMap<QString, QByteArray> game = TreeFiles(Game());
    QList<GameInfo> kept;
    {
        Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
        kept = catalogue.Games();
        QCOMPARE(kept.size(), 2);
        // Dropping the first entry leaves the game expected to survive. This relies on 5-moss
        // being read before 9-star.
        kept.removeFirst();
    }

    // In another letter case, as the game command replaces rows.
    const Run run = PublishIn(Root(), Args("remove", "www", "--uuid", "5-MOSS"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The paths in the message follow the relative "www" given from the root, and the message
    // names the game by its nickname and its title.
    QCOMPARE(QString::fromUtf8(run.out),
             QStringLiteral("www/library.db: removed game 5-MOSS (moss) \"Moss Garden\"\n"
                            "Its files stay in www/moss; delete that folder yourself if it should "
                            "go too.\n"));
    QCOMPARE(TreeFiles(Game()), game);
    QCOMPARE(Leftovers(Root()), QStringList());
    Catalogue catalogue(WebRoot() + QStringLiteral("/library.db"));
    const QList<GameInfo> games = catalogue.Games();
    QCOMPARE(games.size(), 1);
    QCOMPARE(games.at(0).uuid, kept.at(0).uuid);
    QCOMPARE(games.at(0).title, kept.at(0).title);
    QCOMPARE(games.at(0).nickname, kept.at(0).nickname);
    // The build stays for the other game.
    QCOMPARE(catalogue.ClientRows(QStringLiteral("9-star")),
             ExpectedClientRows(QStringLiteral("9-star"), QStringLiteral("client_windows_1_0"),
                                {{QStringLiteral("zol_client.exe"), "c\n"}}));
}

void tst_Publish::countsReadRightForOne_data()
{
    // The rows check singular and plural in the summary lines. sizes gives one file per entry,
    // named f0, f1 and so on, with that many "x" bytes.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("sizes"); // one file of each size
    QTest::addColumn<QString>("expected");

    QTest::newRow("manifest, one file of one byte")
        << "manifest" << QList<int>{1} << ": 1 file, 1 byte, 0 editable";
    QTest::newRow("manifest, one empty file")
        << "manifest" << QList<int>{0} << ": 1 file, 0 bytes, 0 editable";
    // The two files of 1 and 2 bytes give "3 bytes".
    QTest::newRow("manifest, two files")
        << "manifest" << QList<int>{1, 2} << ": 2 files, 3 bytes, 0 editable";
    QTest::newRow("client, one file of one byte")
        << "client" << QList<int>{1} << "client_windows_1_0, 1 file, 1 byte\n";
    QTest::newRow("client, two files")
        << "client" << QList<int>{1, 1} << "client_windows_1_0, 2 files, 2 bytes\n";
    // For list, the client run creates one build with one file, and one game is then added.
    QTest::newRow("list, one of each") << "list" << QList<int>{1} << ": 1 game, 1 client build\n";
}

void tst_Publish::countsReadRightForOne()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, sizes);
    QFETCH(QString, expected);

    // The manifest rows write into a fresh www/solo folder, and the other rows write into the
    // build folder.
    const QString folder =
        WebRoot() +
        (command == u"manifest" ? QStringLiteral("/solo") : QStringLiteral("/client_windows_1_0"));
    for (qsizetype i = 0; i < sizes.size(); ++i)
        QVERIFY(WriteFile(folder + QStringLiteral("/f%1").arg(i), QByteArray(sizes.at(i), 'x')));
    // The list row also runs client first, so the catalogue has its one build before the game is
    // added.
    Run run = command == u"manifest"
                  ? Publish(Args("manifest", folder))
                  : Publish(Args("client", WebRoot(), "client_windows_1_0", "--engine", "1.0"));
    if (command == u"list") {
        QVERIFY(WriteMarker(Game() + QStringLiteral("/game.zol"), {U1}));
        // init writes no marker, so one is written for U1 before the game command.
        QVERIFY(Publish(Args("game", WebRoot(), "--uuid", U1, "--nickname", Moss, "--title", "T",
                             "--engine", "1.0"))
                    .exitCode == 0);
        run = Publish(Args("list", WebRoot()));
    }
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.out).contains(expected), run.out.constData());
}

void tst_Publish::argumentErrors_data()
{
    // The arguments use the placeholders {www}, {game} and {root}. exitCode is what the tool must
    // return, and message is a fragment of its one stderr line.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // game has no --engine, and rows that need one append it.
    const QStringList game =
        Args("game", "{www}", "--uuid", "U", "--nickname", "moss", "--title", "T");
    QTest::newRow("no command") << QStringList() << 2 << "no command given";
    QTest::newRow("unknown command") << Args("publish", "{www}") << 2 << "unknown command publish";
    QTest::newRow("manifest without folder")
        << Args("manifest") << 2 << "manifest: the game folder is missing";
    QTest::newRow("manifest, two folders")
        << Args("manifest", "{game}", "{www}") << 2 << "unexpected argument";
    QTest::newRow("manifest, folder missing")
        << Args("manifest", "{www}/nothing") << 1 << "does not exist";
    QTest::newRow("manifest, folder is a file")
        << Args("manifest", "{game}/readme.txt") << 1 << "is not a folder";
    QTest::newRow("manifest, unknown option")
        << Args("manifest", "{game}", "--force") << 2 << "unknown option --force";
    QTest::newRow("manifest, single dash")
        << Args("manifest", "{game}", "-x") << 2 << "unknown option -x";
    QTest::newRow("manifest, bad platform") << Args("manifest", "{game}", "--platform", "amiga")
                                            << 2 << "--platform amiga is not windows, linux or mac";
    QTest::newRow("manifest, platform twice")
        << Args("manifest", "{game}", "--platform", "linux", "--platform", "mac") << 2
        << "--platform is given twice";
    QTest::newRow("manifest, value missing")
        << Args("manifest", "{game}", "--editable") << 2 << "--editable needs a value";
    QTest::newRow("manifest, pattern matches nothing")
        << Args("manifest", "{game}", "--editable", "saves/*") << 1
        << "--editable saves/* matches no file";
    // {www}/empty is created by the test as a folder with no files.
    QTest::newRow("manifest, empty folder")
        << Args("manifest", "{www}/empty") << 1 << "no files below";
    QTest::newRow("game without uuid")
        << Args("game", "{www}", "--nickname", "moss", "--title", "T", "--engine", "1.0") << 2
        << "--uuid is required";
    QTest::newRow("game without engine") << game << 2 << "--engine is required";
    QTest::newRow("game, engine without minor")
        << game + Args("--engine", "1") << 2 << "--engine 1 is not of the form MAJOR.MINOR";
    QTest::newRow("game, engine not a number")
        << game + Args("--engine", "1.x") << 2 << "--engine 1.x is not of the form";
    // The "=" form lets the value start with a dash, and -1.0 must then be rejected by its form.
    QTest::newRow("game, negative engine")
        << game + Args("--engine=-1.0") << 2 << "--engine -1.0 is not of the form";
    QTest::newRow("game, uuid twice")
        << game + Args("--engine", "1.0", "--uuid", "V") << 2 << "--uuid is given twice";
    QTest::newRow("game, web root missing")
        << Args("game", "{www}/nothing", "--uuid", "U", "--nickname", "moss", "--title", "T",
                "--engine", "1.0")
        << 1 << "web root";
    QTest::newRow("game, uuid with slash") << Args("game", "{www}", "--uuid", "a/b", "--nickname",
                                                   "moss", "--title", "T", "--engine", "1.0")
                                           << 1 << "--uuid \"a/b\" is not a plain folder name";
    QTest::newRow("game, nickname dot dot") << Args("game", "{www}", "--uuid", "U", "--nickname",
                                                    "..", "--title", "T", "--engine", "1.0")
                                            << 1 << "--nickname \"..\" is not a plain folder name";
    // Folders the portal, Qt or the player's own settings use are never a game's.
    const QString kept = QStringLiteral("is a name the portal keeps for itself");
    QTest::newRow("game, hidden uuid") << Args("game", "{www}", "--uuid", ".ssh", "--nickname",
                                               "moss", "--title", "T", "--engine", "1.0")
                                       << 1 << QStringLiteral("--uuid \".ssh\" ") + kept;
    QTest::newRow("game, uuid is the plug-in folder")
        << Args("game", "{www}", "--uuid", "PlugIns", "--nickname", "moss", "--title", "T",
                "--engine", "1.0")
        << 1 << QStringLiteral("--uuid \"PlugIns\" ") + kept;
    QTest::newRow("game, hidden nickname") << Args("game", "{www}", "--uuid", "U", "--nickname",
                                                   ".moss", "--title", "T", "--engine", "1.0")
                                           << 1 << QStringLiteral("--nickname \".moss\" ") + kept;
    QTest::newRow("marker, hidden uuid") << Args("marker", "{www}/moss", "--uuid", ".config") << 1
                                         << QStringLiteral("--uuid \".config\" ") + kept;
    QTest::newRow("marker, uuid is the plug-in folder")
        << Args("marker", "{www}/moss", "--uuid", "plugins") << 1
        << QStringLiteral("--uuid \"plugins\" ") + kept;
    QTest::newRow("game, uuid is a folder of Qt's image plug-ins")
        << Args("game", "{www}", "--uuid", "imageformats", "--nickname", "moss", "--title", "T",
                "--engine", "1.0")
        << 1 << QStringLiteral("--uuid \"imageformats\" ") + kept;
    // A title of one space counts as empty.
    QTest::newRow("game, empty title") << Args("game", "{www}", "--uuid", "U", "--nickname", "moss",
                                               "--title", " ", "--engine", "1.0")
                                       << 1 << "--title is empty";
    QTest::newRow("game, icon missing")
        << game + Args("--engine", "1.0", "--icon", "{root}/none.png") << 1 << "cannot read icon";
    // arrow.txt holds the arrow character, which is outside Latin-1, and the message names it by
    // its code point.
    QTest::newRow("game, description beyond Latin-1")
        << game + Args("--engine", "1.0", "--description", "{root}/arrow.txt") << 1
        << "holds the character U+2192";
    // MOSS differs from FIRST's nickname moss only in case, and it is still refused as taken.
    QTest::newRow("game, nickname taken")
        << Args("game", "{www}", "--uuid", "OTHER", "--nickname", "MOSS", "--title", "T",
                "--engine", "1.0")
        << 1 << "nickname \"MOSS\" is already used by the game FIRST";
    QTest::newRow("client, wrong name")
        << Args("client", "{www}", "client_windows_1_0", "--engine", "1.2") << 1
        << "client_windows_1_0 must be named client_windows_1_2 for engine 1.2 on windows";
    QTest::newRow("client, wrong platform")
        << Args("client", "{www}", "client_windows_1_0", "--engine", "1.0", "--platform", "linux")
        << 1 << "must be named client_linux_1_0";
    // {root}/client_windows_1_0 exists, since the test writes it, but it sits outside the web
    // root.
    QTest::newRow("client, outside the web root")
        << Args("client", "{www}", "{root}/client_windows_1_0", "--engine", "1.0") << 1
        << "is not directly inside the web root";
    QTest::newRow("client, missing build")
        << Args("client", "{www}", "client_windows_9_9", "--engine", "9.9") << 1
        << "does not exist";
    QTest::newRow("client without engine")
        << Args("client", "{www}", "client_windows_1_0") << 2 << "--engine is required";
    QTest::newRow("client without build")
        << Args("client", "{www}", "--engine", "1.0") << 2 << "the build folder is missing";
    QTest::newRow("marker without uuid") << Args("marker", "{game}") << 2 << "--uuid is required";
    QTest::newRow("game, nickname with hash")
        << Args("game", "{www}", "--uuid", "U", "--nickname", "mo#ss", "--title", "T", "--engine",
                "1.0")
        << 1 << "--nickname \"mo#ss\" cannot be fetched by the portal";
    QTest::newRow("list without web root") << Args("list") << 2 << "list: the web root is missing";
    QTest::newRow("list, two web roots")
        << Args("list", "{www}", "{www}") << 2 << "list: unexpected argument";
    QTest::newRow("list, unknown option")
        << Args("list", "{www}", "--uuid", "U") << 2 << "list: unknown option --uuid";
    QTest::newRow("list, no catalogue")
        << Args("list", "{www}/empty") << 1 << "library.db does not exist";
    QTest::newRow("list, web root missing") << Args("list", "{www}/nothing") << 1 << "web root";
    QTest::newRow("remove without uuid")
        << Args("remove", "{www}") << 2 << "remove: --uuid is required";
    // Exit 1 and a named catalogue file show that the command reached library.db before it failed.
    QTest::newRow("remove, unknown game")
        << Args("remove", "{www}", "--uuid", "NOPE") << 1 << "library.db lists no game NOPE";
    QTest::newRow("remove, no catalogue")
        << Args("remove", "{www}/empty", "--uuid", "FIRST") << 1 << "library.db does not exist";
}

void tst_Publish::argumentErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // A published web root that a failing command must leave as it was.
    QVERIFY(QDir().mkpath(WebRoot() + QStringLiteral("/empty")));
    QVERIFY(WriteFile(WebRoot() + QStringLiteral("/client_windows_1_0/zol_client.exe"), "c\n"));
    QVERIFY(WriteFile(Root() + QStringLiteral("/client_windows_1_0/zol_client.exe"), "c\n"));
    QVERIFY(WriteFile(Root() + QStringLiteral("/arrow.txt"), "left \xe2\x86\x92 right\n"));
    QVERIFY(Publish(Args("marker", Game(), "--uuid", "FIRST")).exitCode == 0);
    QVERIFY(Publish(Args("manifest", Game())).exitCode == 0);
    QVERIFY(Publish(Args("client", WebRoot(), "client_windows_1_0", "--engine", "1.0")).exitCode ==
            0);
    QVERIFY(Publish(Args("game", WebRoot(), "--uuid", "FIRST", "--nickname", "moss", "--title", "T",
                         "--engine", "1.0"))
                .exitCode == 0);
    const QMap<QString, QByteArray> before = TreeFiles(Root());

    // The placeholders share no text, so the order of replacement makes no difference.
    for (QString &argument : arguments) {
        argument.replace(QStringLiteral("{www}"), WebRoot());
        argument.replace(QStringLiteral("{game}"), Game());
        argument.replace(QStringLiteral("{root}"), Root());
    }
    const Run run = Publish(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(IsOneMessage(run.err), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // An error prints nothing on stdout, not even a partial summary.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(TreeFiles(Root()), before);
}

void tst_Publish::writeFailuresLeaveDatabases_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("message");

    QTest::newRow("catalogue is a folder") << "library.db/"
                                           << "library.db is not a file";
    // A folder takes the working copy's name, so the new database cannot be put there, and the run
    // must report this without touching library.db.
    QTest::newRow("working copy is a folder") << "library.db.zol_publish-new/"
                                              << "cannot replace";
    QTest::newRow("catalogue is no database") << "library.db=garbage"
                                              << "library.db is not a SQLite database";
    QTest::newRow("games table lacks columns") << "library.db=old schema"
                                               << "library.db: no such column";
    QTest::newRow("manifest is a folder") << "moss/patch.db/"
                                          << "patch.db is not a file";
    QTest::newRow("manifest is no database") << "moss/patch.db=garbage"
                                             << "patch.db is not a SQLite database";
}

void tst_Publish::writeFailuresLeaveDatabases()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, message);

    // The game's marker is in place, so only the obstacle can stop the run.
    QVERIFY(WriteMarker(Game() + QStringLiteral("/game.zol"), {QStringLiteral("U")}));
    // Without "=", equals is -1 and left(-1) keeps the whole string, so "library.db/" becomes
    // "library.db" after chopped(1). With "=", "moss/patch.db=garbage" is cut to "moss/patch.db".
    const qsizetype equals = obstacle.indexOf(u'=');
    const QString path = WebRoot() + u'/' + obstacle.left(equals).chopped(obstacle.endsWith(u'/'));
    if (obstacle.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QVERIFY(WriteFile(path + QStringLiteral("/inside/file"), "kept\n"));
    } else if (obstacle.mid(equals + 1) == u"garbage") {
        QVERIFY(WriteFile(path, QByteArray(5000, 'g')));
    } else {
        QVERIFY(WriteSqlite(path, {QStringLiteral("CREATE TABLE games (title TEXT)"),
                                   QStringLiteral("INSERT INTO games VALUES ('kept')")}));
    }
    const QMap<QString, QByteArray> before = TreeFiles(Root());

    // Obstacles under moss block the manifest command, and the rest block the game command.
    const Run run = obstacle.startsWith(u"moss")
                        ? Publish(Args("manifest", Game()))
                        : Publish(Args("game", WebRoot(), "--uuid", "U", "--nickname", "moss",
                                       "--title", "T", "--engine", "1.0"));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(IsOneMessage(run.err), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // The tree must be unchanged: the obstacle, the file inside it, and no working copy left
    // behind.
    QCOMPARE(TreeFiles(Root()), before);
}

void tst_Publish::helpTexts_data()
{
    // usage is the expected start of stdout, and detail is a fragment found elsewhere in it. The
    // line breaks in detail follow the help text's own wrapping.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("detail");

    QTest::newRow("overview") << Args("--help") << "Usage: zol_publish <command>"
                              << "Exit codes: 0 done, 1 the command failed, 2 wrong arguments";
    QTest::newRow("help command") << Args("help", "game") << "Usage: zol_publish game"
                                  << "--engine MAJOR.MINOR";
    QTest::newRow("manifest") << Args("manifest", "--help") << "Usage: zol_publish manifest"
                              << "** any\nrun across folders, **/ zero or more folders";
    // -h after other arguments still prints the command's help and does nothing else.
    QTest::newRow("help after arguments")
        << Args("game", "{www}", "--uuid", "x", "-h") << "Usage: zol_publish game"
        << "--icon IMAGE";
    QTest::newRow("client") << Args("client", "--help") << "Usage: zol_publish client"
                            << "client_windows_1_2 for\n--engine 1.2";
    QTest::newRow("marker") << Args("marker", "--help") << "Usage: zol_publish marker"
                            << "settings(uuid)";
    QTest::newRow("overview lists every command")
        << Args("help") << "Usage: zol_publish <command>"
        << "  game       add or replace a game in <webroot>/library.db\n"
           "  list       show the games and client builds of <webroot>/library.db\n"
           "  remove     take a game out of <webroot>/library.db\n";
    QTest::newRow("list") << Args("list", "--help") << "Usage: zol_publish list <webroot>\n"
                          << "Only reads; nothing is changed.";
    QTest::newRow("remove") << Args("remove", "-h") << "Usage: zol_publish remove <webroot> --uuid"
                            << "The game's folder\n<webroot>/<nickname> and the client builds stay";
    QTest::newRow("game: marker and icon")
        << Args("game", "--help") << "Usage: zol_publish game"
        << "must name UUID, or the portal\nwould never list the game as installed";
    QTest::newRow("manifest: names it cannot fetch")
        << Args("help", "manifest") << "Usage: zol_publish manifest"
        << "it cannot fetch (with \"#\", \"?\" or \"%\", which would change the web address)";
}

void tst_Publish::helpTexts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    QFETCH(QString, detail);

    arguments.replaceInStrings(QStringLiteral("{www}"), WebRoot());
    // Help must exit 0, write only to stdout and change no file.
    const QMap<QString, QByteArray> before = TreeFiles(Root());
    const Run run = Publish(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(out.startsWith(usage), run.out.constData());
    QVERIFY2(out.contains(detail), run.out.constData());
    QCOMPARE(TreeFiles(Root()), before);
}

void tst_Publish::progressOnlyOnTerminal()
{
    // The marker is written first, so the manifest covers 10 files: the nine in gameFiles plus
    // game.zol.
    QVERIFY(Publish(Args("marker", Game(), "--uuid", "U")).exitCode == 0);
    const Run piped = Publish(Args("manifest", Game()));
    QCOMPARE(piped.exitCode, 0);
    // With stdout piped to the test, the manifest run must print no progress at all on stderr.
    QCOMPARE(piped.err, QByteArray());

    // script(1) gives the program a terminal for its standard streams.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script(1) is not installed, so no terminal can be given to zol_publish");
    QProcess process;
    // script runs the quoted command line on a pseudo-terminal and returns the child's exit code.
    // Its log goes to /dev/null, and what appeared on the terminal comes out on script's own
    // stdout.
    process.start(
        script, {QStringLiteral("-qec"),
                 QStringLiteral("'%1' manifest '%2'").arg(QStringLiteral(ZOL_PUBLISH_PATH), Game()),
                 QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray terminal = process.readAllStandardOutput();
    // Each progress line starts with a carriage return so that it writes over the last one. The
    // count runs from 1/10 to 10/10.
    QVERIFY2(terminal.contains("\rhashing 1/10 files"), terminal.constData());
    QVERIFY2(terminal.contains("\rhashing 10/10 files"), terminal.constData());
}

QTEST_GUILESS_MAIN(tst_Publish)
#include "tst_publish.moc"
