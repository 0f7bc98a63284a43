/*
 * Runs the portal executable against a local nginx server and checks what it fetches, what it
 * leaves on disk and whether it starts the game's client. Before each test, a fresh publisher tree
 * is written into a temporary web root: two client builds, a catalogue naming two games, and one
 * game's files with their manifest. A second temporary directory is the portal's working
 * directory, holding the ini that points at the server. Tests drive the portal by command line,
 * then compare nginx's ordered list of requested URIs and its access log with the expected
 * traffic. They also read the installed bytes and the start record that the shell-script client
 * writes.
 */
#include "Fixtures.h"
#include "NginxServer.h"
#include "PortalProcess.h"
#include "PortalTexts.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Sorts after the other game's uuid, so the command line has to walk past an entry.
const QString gameUuid = QStringLiteral("7C0FFEE0-1234-4DAD-BEEF-00000000CAFE");
// Folder name of the game both under the web root and inside the installed uuid folder. Manifest
// paths drop this prefix and its slash.
const QString nickname = QStringLiteral("demo");
// Second game in the catalogue. startsNothing checks that its folder is never created.
const QString otherUuid = QStringLiteral("11111111-2222-3333-4444-555555555555");
// Written over installed files to stand for a local change. Rerun cases expect either these bytes
// or the published ones afterwards.
const QByteArray localEdit = "changed on this machine\n";

// The client records where and how it was started, in its working directory.
const QByteArray clientScript = "#!/bin/sh\n"
                                "pwd -P > started.txt\n"
                                "echo \"$#\" >> started.txt\n";

// One file on the server and where an install puts it, relative to the game's
// uuid folder.
struct Published
{
    // Path under the web root. With a leading slash it is also the URI nginx logs.
    QString serverPath;
    // Client files land at the root of the uuid folder; game files keep their nickname prefix.
    QString installedPath;
    // Served bytes and also the bytes an install must leave behind.
    QByteArray bytes;
};

// The most memory the process has held at once, in KiB, or -1.
qint64 PeakResidentKiB(qint64 pid)
{
    // /proc/<pid>/status is Linux's per-process text report, and its VmHWM line holds the peak
    // resident set size in kB.
    const QByteArray status = ReadFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        // For "VmHWM:\t  5120 kB", mid(6) leaves "\t  5120 kB", trimmed gives "5120 kB", and the
        // first space-separated part converts to 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    // Returned when no line starts with VmHWM:. The caller's peak > 0 check turns that into a
    // failure.
    return -1;
}

} // namespace

// Every test gets new temporary directories, a new publisher tree and a new nginx from init().
// cleanup() tears them down, so requests logged by the server only belong to the current test.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Skips every test when nginx is absent, and fails early when the built portal path is not
    // executable.
    void initTestCase();
    void init();
    void cleanup();

    void installsFromNothingAndStarts();
    void rerunFetchesWhatDiffers_data();
    void rerunFetchesWhatDiffers();
    void startsNothing_data();
    void startsNothing();
    void killedInLargeFileResumes();
    void missingFileLeavesGameToDownload();
    void largeCatalogueArrivesOnDisk();

private:
    // Fills www and sets clientFiles, gameFiles and manifest. It returns false on the first write
    // that fails, so init can stop the test.
    bool WritePublisherTree();
    // Lays out a finished install without the portal, so rerun tests start from a known complete
    // state.
    void InstallByCopy();
    // Replaces any earlier portal process. It returns whether the new one started within 10 s.
    bool StartPortal(const QStringList &arguments);
    // Reads all pending portal output, so a second call shows only what came after the first.
    QString Diagnostics();
    // Client files first, then game files; callers iterate it to write or check every published
    // file.
    QList<Published> AllFiles() const { return clientFiles + gameFiles; }
    // Maps a path relative to the game's uuid folder inside the working directory.
    QString Installed(const QString &path) const { return work->filePath(gameUuid + u'/' + path); }

    // Web root served by nginx.
    std::unique_ptr<QTemporaryDir> www;
    // Portal's working directory: its ini, its copy of library.db, its log and the game's uuid
    // folder.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<NginxServer> nginx;
    // Null until the first StartPortal; cleanup ends whatever process is current.
    std::unique_ptr<QProcess> portal;
    QList<Published> clientFiles;
    QList<Published> gameFiles;
    // patch.db as published, compared byte for byte with the installed copy.
    QByteArray manifest;
};

void tst_EndToEnd::initTestCase()
{
    if (!NginxServer::IsInstalled())
        QSKIP("nginx is not installed at /usr/sbin/nginx; the end-to-end runs need it");
    // ZOL_PORTAL_PATH is a build-time macro; the message shows the path that failed.
    QVERIFY2(QFileInfo(QStringLiteral(ZOL_PORTAL_PATH)).isExecutable(), ZOL_PORTAL_PATH);
}

void tst_EndToEnd::init()
{
    www = std::make_unique<QTemporaryDir>();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(www->isValid() && work->isValid());
    QVERIFY(WritePublisherTree());

    // Started only after the tree exists, so the first request already sees every file.
    nginx = std::make_unique<NginxServer>(www->path());
    QString error;
    QVERIFY2(nginx->Start(&error), qPrintable(error));
    // Written after Start because the port comes from the running server. killedInLargeFileResumes
    // rewrites it after restarting nginx for the same reason.
    QVERIFY(
        WriteFile(work->filePath(QStringLiteral("zol_portal.ini")),
                  "[web]\nurl=http://127.0.0.1\nport=" + QByteArray::number(nginx->Port()) + "\n"));
}

void tst_EndToEnd::cleanup()
{
    // The portal runs inside work, so it is ended before the server and the directories it uses
    // are removed.
    EndProcess(portal);
    nginx.reset();
    work.reset();
    www.reset();
}

bool tst_EndToEnd::WritePublisherTree()
{
    // Published under client_windows_1_2, and the game entry below is version 1.2. Only these two
    // files appear in the expected requests of a fresh install.
    clientFiles = {
        {QStringLiteral("client_windows_1_2/zol_client.exe"), QStringLiteral("zol_client.exe"),
         clientScript},
        {QStringLiteral("client_windows_1_2/bin/engine.dll"), QStringLiteral("bin/engine.dll"),
         Pattern("engine", 70000)},
    };
    // The marker is written first so its bytes can be read back and published like any other file.
    const QString markerPath = www->filePath(nickname + QStringLiteral("/game.zol"));
    if (!WriteMarker(markerPath, {gameUuid}))
        return false;
    // Order matters elsewhere: index 0 is the marker and index 1 the map, both picked out by
    // position in later tests.
    gameFiles = {
        {nickname + QStringLiteral("/game.zol"), nickname + QStringLiteral("/game.zol"),
         ReadFile(markerPath)},
        {nickname + QStringLiteral("/data/maps/a.map"),
         nickname + QStringLiteral("/data/maps/a.map"), Pattern("map", 300000)},
        {nickname + QStringLiteral("/scripts/main.lua"),
         nickname + QStringLiteral("/scripts/main.lua"), "print('hello')\n"},
        {nickname + QStringLiteral("/config/settings.ini"),
         nickname + QStringLiteral("/config/settings.ini"), "[video]\nwidth=640\n"},
    };
    for (const Published &file : AllFiles()) {
        if (!WriteFile(www->filePath(file.serverPath), file.bytes))
            return false;
    }

    // One catalogue row per client file, keyed by the build folder, with its MD5 and size.
    QList<ClientRow> clients;
    for (const Published &file : std::as_const(clientFiles))
        clients.append({QStringLiteral("client_windows_1_2"), file.serverPath, Md5Hex(file.bytes),
                        qint64(file.bytes.size())});
    // The other game's build is on the server as well; asking for it is a fault.
    const QByteArray otherClient = "other engine";
    // Written and listed but never expected in any request list, so a request for it makes the
    // exact comparisons fail.
    if (!WriteFile(www->filePath(QStringLiteral("client_windows_2_0/zol_client.exe")), otherClient))
        return false;
    clients.append({QStringLiteral("client_windows_2_0"),
                    QStringLiteral("client_windows_2_0/zol_client.exe"), Md5Hex(otherClient),
                    qint64(otherClient.size())});

    CatalogueGame game;
    game.uuid = gameUuid;
    game.nickname = nickname;
    game.title = QStringLiteral("Demo");
    game.major = 1;
    game.minor = 2;
    CatalogueGame other;
    other.uuid = otherUuid;
    other.nickname = QStringLiteral("other");
    other.title = QStringLiteral("Other");
    other.major = 2;
    other.minor = 0;
    // The catalogue lists both games and all three client rows, giving the portal an entry to skip
    // over.
    if (!WriteCatalogue(www->filePath(QStringLiteral("library.db")), {game, other}, clients))
        return false;

    // Manifest paths are relative to the nickname folder: "demo/data/maps/a.map" becomes
    // "data/maps/a.map".
    QList<ManifestRow> rows;
    for (const Published &file : std::as_const(gameFiles))
        rows.append({file.serverPath.mid(nickname.size() + 1), Md5Hex(file.bytes),
                     qint64(file.bytes.size()), 1});
    const QString manifestPath = www->filePath(nickname + QStringLiteral("/patch.db"));
    // settings.ini is listed again here. The rerun cases expect -patch to keep a local edit of it,
    // while -download replaces it.
    if (!WritePatchDb(manifestPath, rows, {{QStringLiteral("config/settings.ini"), 1}}))
        return false;
    // An empty read means the manifest could not be read back, and init fails.
    manifest = ReadFile(manifestPath);
    return !manifest.isEmpty();
}

// What a finished install leaves on disk, without asking the server.
void tst_EndToEnd::InstallByCopy()
{
    // Every file goes where a real install would put it, including the marker that makes the game
    // count as installed.
    for (const Published &file : AllFiles())
        QVERIFY(WriteFile(Installed(file.installedPath), file.bytes));
    // The manifest sits in the nickname folder, which is where the second run of
    // installsFromNothingAndStarts expects only a re-read of it.
    QVERIFY(WriteFile(Installed(nickname + QStringLiteral("/patch.db")), manifest));
}

bool tst_EndToEnd::StartPortal(const QStringList &arguments)
{
    // The working directory is work, so the ini and the relative paths the portal uses resolve
    // there.
    portal = OffscreenProcess(work->path());
    portal->start(QStringLiteral(ZOL_PORTAL_PATH), arguments);
    return portal->waitForStarted(10000);
}

QString tst_EndToEnd::Diagnostics()
{
    // The request list is appended so a failure shows both what the portal printed and what it
    // asked for.
    return QStringLiteral("portal output:\n") + QString::fromLocal8Bit(portal->readAll()) +
           QStringLiteral("\nrequests: ") + nginx->RequestedUris().join(u' ');
}

void tst_EndToEnd::installsFromNothingAndStarts()
{
    const QStringList arguments = {QStringLiteral("-download"), QStringLiteral("-uuid"), gameUuid,
                                   QStringLiteral("-start")};
    QVERIFY(StartPortal(arguments));
    // A fresh install with -start is expected to exit by itself once the client is launched.
    QVERIFY2(portal->waitForFinished(60000), qPrintable(Diagnostics()));
    QCOMPARE(portal->exitStatus(), QProcess::NormalExit);
    QVERIFY2(portal->exitCode() == 0, qPrintable(Diagnostics()));

    // Expected order: catalogue, client files, manifest, game files after the marker, then the
    // marker. For this tree that is seven URIs.
    QStringList expected = {QStringLiteral("/library.db")};
    for (const Published &file : std::as_const(clientFiles))
        expected.append(u'/' + file.serverPath);
    expected.append(QStringLiteral("/demo/patch.db"));
    // The marker is first in the manifest and fetched last.
    for (const Published &file : gameFiles.mid(1))
        expected.append(u'/' + file.serverPath);
    expected.append(u'/' + gameFiles.first().serverPath);
    // An exact list comparison, so any extra, missing or reordered request fails, including one
    // for the other game's client.
    QCOMPARE(nginx->RequestedUris(), expected);
    // Every request must carry the portal's user agent and succeed with 200.
    for (const NginxServer::Request &request : nginx->AccessLog()) {
        QCOMPARE(request.userAgent, QStringLiteral("ZOL Portal"));
        QCOMPARE(request.status, 200);
    }

    for (const Published &file : AllFiles())
        QVERIFY2(ReadFile(Installed(file.installedPath)) == file.bytes,
                 qPrintable(file.installedPath));
    QCOMPARE(ReadFile(Installed(nickname + QStringLiteral("/patch.db"))), manifest);

    // The marker that makes the game count as installed names this game.
    {
        // A named connection keeps the default connection untouched. The block ends the db
        // object's life before removeDatabase.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("marker"));
        db.setDatabaseName(Installed(nickname + QStringLiteral("/game.zol")));
        QVERIFY(db.open());
        QSqlQuery query(QStringLiteral("SELECT uuid FROM settings"), db);
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), gameUuid);
    }
    // Qt warns if a connection is removed while a QSqlDatabase still refers to it, hence the
    // closing brace above.
    QSqlDatabase::removeDatabase(QStringLiteral("marker"));

    // The client runs detached and may still be writing after the portal ended.
    const QString started = Installed(QStringLiteral("started.txt"));
    // The script records pwd -P, which resolves symlinks, so the expected path is canonicalized
    // too. "0" is the argument count from echo "$#", meaning the client got no arguments.
    const QStringList expectedStart = {QDir(work->filePath(gameUuid)).canonicalPath(),
                                       QStringLiteral("0")};
    // Polls until both lines are written, up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromLocal8Bit(ReadFile(started)).split(u'\n', Qt::SkipEmptyParts), expectedStart,
        10000);

    // Everything is in place now: the next run only reads the catalogue and the manifest.
    QVERIFY(QFile::remove(started));
    // Same arguments again, now with everything installed.
    QVERIFY(StartPortal(arguments));
    QVERIFY2(portal->waitForFinished(60000), qPrintable(Diagnostics()));
    QCOMPARE(portal->exitCode(), 0);
    // Only the requests of the second run are compared: exactly the catalogue and the manifest,
    // nothing else.
    QCOMPARE(nginx->RequestedUris().mid(expected.size()),
             (QStringList{QStringLiteral("/library.db"), QStringLiteral("/demo/patch.db")}));
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromLocal8Bit(ReadFile(started)).split(u'\n', Qt::SkipEmptyParts), expectedStart,
        10000);
}

void tst_EndToEnd::rerunFetchesWhatDiffers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("changed"); // installed paths given other contents
    QTest::addColumn<QStringList>("extra");   // installed paths the manifest does not list
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QStringList>("kept"); // changed paths that keep the local contents

    // Installed paths relative to the uuid folder; engine is a client file, the others are game
    // files.
    const QString engine = QStringLiteral("bin/engine.dll");
    const QString map = QStringLiteral("demo/data/maps/a.map");
    const QString script = QStringLiteral("demo/scripts/main.lua");
    const QString settings = QStringLiteral("demo/config/settings.ini");
    const QString extraScript = QStringLiteral("demo/scripts/mod.lua");
    const QString catalogue = QStringLiteral("/library.db");
    const QString patchDb = QStringLiteral("/demo/patch.db");
    // Builds the four-argument command line with one action and one uuid.
    auto options = [](const QString &mode, const QString &uuid) {
        return QStringList{mode, QStringLiteral("-uuid"), uuid, QStringLiteral("-start")};
    };

    // Every changed file is fetched again, in the order catalogue, client file, manifest, game
    // files.
    QTest::newRow("download fetches changed files, editable ones too")
        << options(QStringLiteral("-download"), gameUuid) << QStringList{engine, map, settings}
        << QStringList()
        << QStringList{catalogue, QStringLiteral("/client_windows_1_2/bin/engine.dll"), patchDb,
                       u'/' + map, u'/' + settings}
        << QStringList();
    // Only the map is fetched; the engine and settings edits survive.
    QTest::newRow("patch keeps a changed editable file and the client")
        << options(QStringLiteral("-patch"), gameUuid) << QStringList{engine, map, settings}
        << QStringList() << QStringList{catalogue, patchDb, u'/' + map}
        << QStringList{engine, settings};
    // mod.lua is not in the manifest; repair must leave it with the local bytes while refetching
    // the two changed listed files.
    QTest::newRow("repair keeps files in scripts that the manifest does not list")
        << options(QStringLiteral("-repair"), gameUuid) << QStringList{script, settings}
        << QStringList{extraScript}
        << QStringList{catalogue, patchDb, u'/' + script, u'/' + settings} << QStringList();
    // The lower-cased uuid must still match the catalogue entry.
    QTest::newRow("uuid in other letter case")
        << options(QStringLiteral("-download"), gameUuid.toLower()) << QStringList{map}
        << QStringList() << QStringList{catalogue, patchDb, u'/' + map} << QStringList();
    // Option names are matched regardless of letter case.
    QTest::newRow("options in capitals")
        << QStringList{QStringLiteral("-PATCH"), QStringLiteral("-Uuid"), gameUuid,
                       QStringLiteral("-START")}
        << QStringList{script} << QStringList() << QStringList{catalogue, patchDb, u'/' + script}
        << QStringList();
}

void tst_EndToEnd::rerunFetchesWhatDiffers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, requested);
    QFETCH(QStringList, kept);

    InstallByCopy();
    // Changed paths overwrite installed files; extra paths create files the manifest does not
    // list.
    for (const QString &path : std::as_const(changed) + extra)
        QVERIFY(WriteFile(Installed(path), localEdit));

    QVERIFY(StartPortal(arguments));
    QVERIFY2(portal->waitForFinished(60000), qPrintable(Diagnostics()));
    QCOMPARE(portal->exitStatus(), QProcess::NormalExit);
    QCOMPARE(portal->exitCode(), 0);

    // Exact comparison against the row's requested list, in order.
    QCOMPARE(nginx->RequestedUris(), requested);
    for (const NginxServer::Request &request : nginx->AccessLog())
        QCOMPARE(request.userAgent, QStringLiteral("ZOL Portal"));
    for (const Published &file : AllFiles()) {
        // Files named in kept must still hold localEdit; every other published file must match the
        // server again.
        const QByteArray expected = kept.contains(file.installedPath) ? localEdit : file.bytes;
        QVERIFY2(ReadFile(Installed(file.installedPath)) == expected,
                 qPrintable(file.installedPath));
    }
    // Unlisted files are never removed or replaced.
    for (const QString &path : std::as_const(extra))
        QVERIFY2(ReadFile(Installed(path)) == localEdit, qPrintable(path));

    // Each case passes -start, so the client must run from the uuid folder with no arguments.
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromLocal8Bit(ReadFile(Installed(QStringLiteral("started.txt"))))
            .split(u'\n', Qt::SkipEmptyParts),
        (QStringList{QDir(work->filePath(gameUuid)).canonicalPath(), QStringLiteral("0")}), 10000);
}

void tst_EndToEnd::startsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");

    // Each row must lead to the catalogue request and nothing more, with the portal left running.
    QTest::newRow("-start -uuid without an action")
        << QStringList{QStringLiteral("-start"), QStringLiteral("-uuid"), gameUuid};
    QTest::newRow("-uuid alone") << QStringList{QStringLiteral("-uuid"), gameUuid};
    QTest::newRow("uuid the catalogue does not list") << QStringList{
        QStringLiteral("-download"), QStringLiteral("-uuid"),
        QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("-start")};
    QTest::newRow("action without -uuid")
        << QStringList{QStringLiteral("-download"), QStringLiteral("-start")};
}

void tst_EndToEnd::startsNothing()
{
    QFETCH(QStringList, arguments);

    QVERIFY(StartPortal(arguments));
    // Fetching the catalogue shows the portal has read it and decided; waiting up to 30 s covers
    // start-up.
    QTRY_VERIFY2_WITH_TIMEOUT(nginx->RequestedUris().contains(QStringLiteral("/library.db")),
                              qPrintable(Diagnostics()), 30000);
    // Nothing is expected to happen, so there is no signal to wait for: give a
    // wrongly started download a moment to show itself.
    QTest::qWait(1500);

    // A portal that exited, or crashed, fails here.
    QVERIFY2(portal->state() == QProcess::Running, qPrintable(Diagnostics()));
    // The only request is the catalogue: no manifest or file was asked for.
    QCOMPARE(nginx->RequestedUris(), QStringList{QStringLiteral("/library.db")});
    // A download dialog creates the game's folder as soon as it opens.
    QVERIFY(!QFileInfo::exists(work->filePath(gameUuid)));
    QVERIFY(!QFileInfo::exists(work->filePath(otherUuid)));
    QVERIFY(
        !QFileInfo::exists(work->filePath(QStringLiteral("00000000-0000-0000-0000-000000000000"))));
}

void tst_EndToEnd::killedInLargeFileResumes()
{
    // A large game file, served slowly enough to stop the portal in its middle.
    const qint64 size = 32 * 1024 * 1024;
    // 32 MiB is 33554432 bytes; size / 4 = 8388608 quint32 values fill the whole buffer.
    QByteArray big(int(size), Qt::Uninitialized);
    // Seed 7 makes the bytes the same on every run, and random bytes keep the partial-file check
    // meaningful.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(big.data()), int(size / 4));
    QVERIFY(WriteFile(www->filePath(QStringLiteral("demo/data/big.bin")), big));
    QList<ManifestRow> rows;
    for (const Published &file : std::as_const(gameFiles))
        rows.append({file.serverPath.mid(nickname.size() + 1), Md5Hex(file.bytes),
                     qint64(file.bytes.size()), 1});
    // big.bin is added after the regular rows, and the server's patch.db is overwritten with the
    // longer list.
    rows.append({QStringLiteral("data/big.bin"), Md5Hex(big), size, 1});
    QVERIFY(WritePatchDb(www->filePath(QStringLiteral("demo/patch.db")), rows));
    // Restarted to apply the rate limit, which may change the port, so the ini is rewritten below.
    nginx->Stop();
    nginx->SetRateLimit(8 * 1024 * 1024);
    QString error;
    QVERIFY2(nginx->Start(&error), qPrintable(error));
    QVERIFY(
        WriteFile(work->filePath(QStringLiteral("zol_portal.ini")),
                  "[web]\nurl=http://127.0.0.1\nport=" + QByteArray::number(nginx->Port()) + "\n"));

    const QStringList arguments = {QStringLiteral("-download"), QStringLiteral("-uuid"), gameUuid,
                                   QStringLiteral("-start")};
    const QString target = Installed(QStringLiteral("demo/data/big.bin"));
    // The download is expected in a hidden sibling named after the target and its MD5, with a
    // .zolpart suffix.
    const QString partial =
        Installed(QStringLiteral("demo/data/.big.bin.") + Md5Hex(big) + QStringLiteral(".zolpart"));
    QVERIFY(StartPortal(arguments));
    // Waits until at least 40 % has arrived: 33554432 * 4 / 10 = 13421772 bytes.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(partial).size() >= size * 4 / 10, qPrintable(Diagnostics()),
                              30000);
    // SIGKILL gives the portal no chance to clean up or finish, as in a crash.
    portal->kill();
    QVERIFY(portal->waitForFinished(10000));
    const qint64 kept = QFileInfo(partial).size();
    // Something was kept, but not the whole file, so the resume has real work to do.
    QVERIFY(kept > 0 && kept < size);
    QVERIFY(!QFileInfo::exists(target));
    // The partial file must be an exact prefix of the published bytes.
    QCOMPARE(ReadFile(partial), big.left(int(kept)));

    // Same command line; the partial file from the killed run is still on disk.
    QVERIFY(StartPortal(arguments));
    QVERIFY2(portal->waitForFinished(60000), qPrintable(Diagnostics()));
    QCOMPARE(portal->exitCode(), 0);
    QVERIFY(ReadFile(target) == big);

    // The second run asked only for the bytes after the kept ones, and got only those.
    QList<NginxServer::Request> asked;
    // Only requests for big.bin count; the other files were fetched whole on the first run.
    for (const NginxServer::Request &request : nginx->AccessLog()) {
        if (request.uri == u"/demo/data/big.bin")
            asked.append(request);
    }
    QCOMPARE(asked.size(), 2);
    // nginx logs an absent Range header as "-", so the first run asked for the whole file.
    QCOMPARE(asked.at(0).range, QStringLiteral("-"));
    // With kept = 13500000, the header must read "bytes=13500000-".
    QCOMPARE(asked.at(1).range, QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(asked.at(1).status, 206);
    // A 206 whose body is exactly the remaining bytes.
    QCOMPARE(asked.at(1).bytesSent, size - kept);

    // Nothing partial is left anywhere.
    QDirIterator it(work->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files are included because partial downloads start with a dot.
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        QVERIFY2(!name.endsWith(u".zolpart") && !name.endsWith(u".part"), qPrintable(name));
    }
}

// A first install that cannot get one file is not an install: no marker, the
// dialog waits with the count, and a later run completes it.
void tst_EndToEnd::missingFileLeavesGameToDownload()
{
    // Index 1 of gameFiles is the map.
    const Published &map = gameFiles.at(1);
    const QString served = www->filePath(map.serverPath);
    // Renaming it away makes nginx answer 404 for the map while the manifest still lists it.
    QVERIFY(QFile::rename(served, served + QStringLiteral(".unpublished")));
    const QStringList arguments = {QStringLiteral("-download"), QStringLiteral("-uuid"), gameUuid,
                                   QStringLiteral("-start")};
    const QString log = work->filePath(QStringLiteral("zol.log"));

    QVERIFY(StartPortal(arguments));
    // The summary line the portal logs once the download has given up on one file.
    const QByteArray lostLine = gameUuid.toLatin1() + ": 1 file could not be downloaded.";
    // LogMessages reads zol.log from the working directory; up to 60 s covers the other downloads.
    QTRY_VERIFY2_WITH_TIMEOUT(LogMessages(log).contains(lostLine), qPrintable(Diagnostics()),
                              60000);
    const QByteArrayList messages = LogMessages(log);
    QVERIFY(messages.contains(gameUuid.toLatin1() + ": Network Error: 203"));
    // Which file, and why, in words.
    QVERIFY(messages.contains(gameUuid.toLatin1() + ": " + map.serverPath.toUtf8() +
                              ": not found on the server (HTTP 404)"));
    // The dialog waits for the player: nothing is started.
    QCOMPARE(portal->state(), QProcess::Running);
    // Without the marker the game does not count as installed.
    QVERIFY(!QFileInfo::exists(Installed(nickname + QStringLiteral("/game.zol"))));
    QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("started.txt"))));
    // The marker is never requested, because it is only fetched after everything else arrives.
    QVERIFY(!nginx->RequestedUris().contains(u'/' + gameFiles.first().serverPath));
    // Game files after the map are expected to be fully installed despite the failure.
    for (const Published &file : gameFiles.mid(2))
        QVERIFY2(ReadFile(Installed(file.installedPath)) == file.bytes,
                 qPrintable(file.installedPath));
    // The portal waits for the player and does not exit on its own, so it is ended here.
    EndProcess(portal);

    // Republishing the map lets the next run complete the install.
    QVERIFY(QFile::rename(served + QStringLiteral(".unpublished"), served));
    // Requests logged so far, so only the second run's requests are compared.
    const qsizetype before = nginx->RequestedUris().size();
    QVERIFY(StartPortal(arguments));
    QVERIFY2(portal->waitForFinished(60000), qPrintable(Diagnostics()));
    QCOMPARE(portal->exitCode(), 0);
    // Only what is still missing is fetched, the marker last.
    QCOMPARE(nginx->RequestedUris().mid(before),
             (QStringList{QStringLiteral("/library.db"), QStringLiteral("/demo/patch.db"),
                          u'/' + map.serverPath, u'/' + gameFiles.first().serverPath}));
    // The second run leaves every published file in place, client files included.
    for (const Published &file : AllFiles())
        QVERIFY2(ReadFile(Installed(file.installedPath)) == file.bytes,
                 qPrintable(file.installedPath));
    // Start record only; the content was checked in other tests.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(Installed(QStringLiteral("started.txt"))), 10000);
}

void tst_EndToEnd::largeCatalogueArrivesOnDisk()
{
    // The catalogue with 200 MiB of padding that the portal never reads.
    const QString served = www->filePath(QStringLiteral("library.db"));
    // 200 MiB is 209715200 bytes, far more than the 100 MiB peak allowed below.
    const qint64 padding = 200 * 1024 * 1024;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("padding"));
        db.setDatabaseName(served);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE padding (bytes BLOB)")));
        // zeroblob writes the padding without building it in this process's memory.
        QVERIFY(
            query.exec(QStringLiteral("INSERT INTO padding VALUES (zeroblob(%1))").arg(padding)));
        // Query and connection are finished before removeDatabase, for the same reason as the
        // marker connection.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("padding"));
    // The served file is larger than the padding because the catalogue tables are kept too.
    const qint64 size = QFileInfo(served).size();
    QVERIFY(size > padding);

    // With no arguments the portal only fetches the catalogue, which is the transfer being
    // measured.
    QVERIFY(StartPortal({}));
    const QString stored = work->filePath(QStringLiteral("library.db"));
    // The stored copy reaching the exact served size marks the end of the transfer, with up to 120
    // s allowed.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(stored).size() == size, qPrintable(Diagnostics()), 120000);
    // Read while the portal still runs, since /proc has no status for an ended process.
    const qint64 peak = PeakResidentKiB(portal->processId());
    QVERIFY2(peak > 0, "no peak memory to read");
#ifndef __SANITIZE_ADDRESS__
    // A build with AddressSanitizer keeps freed memory in quarantine: its
    // portal's peak says nothing of the portal's own use.
    QVERIFY2(peak < 100 * 1024, qPrintable(QString::number(peak) + u" KiB"_qs));
#endif
    // Byte-for-byte equality, not just size.
    QCOMPARE(ReadFile(stored), ReadFile(served));
    // Nothing of the transfer is left beside it.
    QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden).filter(u".zolpart"_qs),
             QStringList());
}

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
