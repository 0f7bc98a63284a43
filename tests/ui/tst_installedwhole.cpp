/*
 * Checks that an installed game stays listed as installed only while its update runs leave every
 * file in place. init builds a served workspace, a main window and a catalogue with one game, then
 * writes an installed folder whose a.txt is stale and whose b.txt is missing. Serve publishes a
 * four-row manifest with its files. Each test runs GameDownload dialogs against that server and
 * inspects the folder, the requested paths and the rebuilt list. cleanup must drop the window
 * before the workspace it was built on.
 */
#include "download/GameDownload.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "app/PortalSettings.h"
#include "download/GameFolder.h"
#include "download/MarkerAside.h"
#include "entry/GameEntry.h"
#include "library/Catalogue.h"
#include "library/MainWindow.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// A game counts as installed only while every file of it is in place: a run
// that changed some of its files and then stopped leaves it under "Download".
namespace {

using FileMap = QMap<QString, QByteArray>;
using Served = QMap<QByteArray, TestHttpResponse>; // path -> answer

// Served body of a.txt; init writes "earlier" locally, so a.txt always needs replacing unless a
// row writes alpha first.
const QByteArray alpha("alpha");

// Writes the marker into a scratch folder and reads it back, so tests get exactly the bytes
// WriteMarker produces; failure yields an empty array, which init rejects.
QByteArray MarkerBytes(const QStringList &uuids)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("game.zol"));
    return WriteMarker(path, uuids) ? ReadFile(path) : QByteArray();
}

// Same round trip for the manifest; Serve rejects an empty result.
QByteArray PatchDbBytes(const QList<ManifestRow> &rows)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("patch.db"));
    return WritePatchDb(path, rows) ? ReadFile(path) : QByteArray();
}

// A response that carries only a status code, used for the 404 and 500 rows.
TestHttpResponse Status(int status)
{
    TestHttpResponse response;
    response.status = status;
    return response;
}

} // namespace

class TestInstalledWhole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void halfRunLeavesDownload_data();
    void halfRunLeavesDownload();
    void markerStaysWhileNothingChanges_data();
    void markerStaysWhileNothingChanges();

private:
    // The game's files on the server: a.txt, b.txt, c.txt and the marker.
    void Serve(const QByteArray &marker);
    bool Listed(bool installed);
    QString Local(const QString &relative) const { return workspace->local(relative); }
    QString GameFolder() const { return Local(QStringLiteral("u-1/demo")); }
    FileMap GameFiles() const { return TreeFiles(GameFolder()); }

    std::unique_ptr<ServedWorkspace> workspace;
    TestHttpServer *server = nullptr;
    std::unique_ptr<MainWindow> window;
    QWidget *holder = nullptr; // stands for the game entry inside the window
    GameInfo game;
    // Last manifest served; each test compares the fetched patch.db with it.
    QByteArray manifest;
    // Marker of the installed game as set up in init, naming only its uuid.
    QByteArray earlierMarker;
};

void TestInstalledWhole::init()
{
    // init runs before each data row, so every row starts from a fresh workspace and server.
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    server = &workspace->server;
    workspace->settings.connections = 1; // the files end in manifest order
    window = std::make_unique<MainWindow>(&workspace->settings);
    // Parented to the window, so it goes away with it in cleanup.
    holder = new QWidget(window.get());
    game = GameInfo();
    game.title = QStringLiteral("Demo");
    game.nickname = QStringLiteral("demo");
    game.uuid = QStringLiteral("u-1");

    // An installed game whose a.txt is out of date and whose b.txt is missing.
    CatalogueGame listed;
    listed.uuid = game.uuid;
    listed.nickname = game.nickname;
    listed.title = game.title;
    // One catalogue game, so the rebuilt list must hold exactly one entry.
    QVERIFY(WriteCatalogue(Local(QStringLiteral("library.db")), {listed}));
    window->OpenLibraryDatabase();
    earlierMarker = MarkerBytes({game.uuid});
    QVERIFY(!earlierMarker.isEmpty());
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/") + GameFolderRecordName()), "earlier run\n"));
    QVERIFY(WriteTree(GameFolder(), {{QStringLiteral("game.zol"), earlierMarker},
                                     {QStringLiteral("a.txt"), "earlier"},
                                     {QStringLiteral("c.txt"), "c"}}));
    // The starting state already counts as installed although b.txt is missing and a.txt is stale.
    QVERIFY(Listed(true));
}

void TestInstalledWhole::cleanup()
{
    window.reset(); // closes every database connection
    holder = nullptr;
    server = nullptr;
    // Reset after the window, which was given a pointer to the workspace's settings.
    workspace.reset();
}

void TestInstalledWhole::Serve(const QByteArray &marker)
{
    // The marker row's digest and size follow the bytes passed in, so a new marker makes game.zol
    // differ from the one on disk while a.txt, b.txt and c.txt stay fixed.
    manifest = PatchDbBytes({{QStringLiteral("a.txt"), Md5Hex(alpha), alpha.size(), 1},
                             {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1},
                             {QStringLiteral("c.txt"), Md5Hex("c"), 1, 1},
                             {QStringLiteral("game.zol"), Md5Hex(marker), marker.size(), 1}});
    QVERIFY(!manifest.isEmpty());
    // The second run's request check relies on this also emptying the request log and dropping
    // earlier setResponse overrides.
    server->clear();
    server->setFile("/demo/patch.db", manifest);
    server->setFile("/demo/a.txt", alpha);
    server->setFile("/demo/b.txt", "b");
    server->setFile("/demo/c.txt", "c");
    server->setFile("/demo/game.zol", marker);
}

// Whether the rebuilt list shows the game as installed, as the player sees it.
bool TestInstalledWhole::Listed(bool installed)
{
    window->RebuildGameList();
    const QList<GameEntry *> entries = window->findChildren<GameEntry *>();
    // Both the entry's flag and MarkerNamesGame must agree with the expectation, so the list and
    // the marker on disk are checked together.
    if (entries.size() != 1 || entries.front()->Info().installed != installed)
        return false;
    return MarkerNamesGame(game.uuid, game.nickname) == installed;
}

void TestInstalledWhole::halfRunLeavesDownload_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("end");    // how the first run ends: "lost" or "cancelled"
    QTest::addColumn<bool>("newMarker"); // the manifest's marker differs from the earlier one

    // Repair rows serve the earlier marker; patch rows serve one that also names "patched".
    QTest::newRow("repair, a later file lost") << int(Repair) << u"lost"_qs << false;
    QTest::newRow("repair, cancelled") << int(Repair) << u"cancelled"_qs << false;
    QTest::newRow("patch, a later file lost, new marker") << int(Patch) << u"lost"_qs << true;
    QTest::newRow("patch, cancelled, new marker") << int(Patch) << u"cancelled"_qs << true;
}

void TestInstalledWhole::halfRunLeavesDownload()
{
    QFETCH(int, mode);
    QFETCH(QString, end);
    QFETCH(bool, newMarker);
    const QByteArray marker =
        newMarker ? MarkerBytes({game.uuid, QStringLiteral("patched")}) : earlierMarker;
    // Guards that the patch rows really serve a marker unlike the earlier one.
    QVERIFY(marker != earlierMarker || !newMarker);
    Serve(marker);
    // "lost" answers b.txt with 404 so the run ends on its own; otherwise b.txt stalls after its
    // headers, keeping the run mid-file until Cancel.
    if (end == u"lost") {
        server->setResponse("/demo/b.txt", Status(404));
    } else {
        TestHttpResponse stalled;
        stalled.body = "b";
        stalled.stallAfterHeaders = true;
        server->setResponse("/demo/b.txt", stalled);
    }

    // The first run replaces a.txt, then does not get b.txt.
    {
        GameDownload dialog(game, DownloadMode(mode), true, holder);
        if (end == u"lost") {
            bool pressedOk = false;
            QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));
            QVERIFY(pressedOk);
        } else {
            // The dialog is the connection's context, so the handler is disconnected once the
            // dialog leaves this block; the zero-delay timer clicks Cancel after the request
            // handler returns.
            connect(server, &TestHttpServer::requestReceived, &dialog,
                    [&dialog](const TestHttpRequest &request) {
                        // b.txt is on its way: the player gives up waiting.
                        if (request.path == "/demo/b.txt")
                            QTimer::singleShot(0, &dialog, [&dialog] {
                                BoxButton(dialog, QDialogButtonBox::Cancel)->click();
                            });
                    });
            QCOMPARE(ExecWithin(dialog), int(QDialog::Rejected));
        }
        QVERIFY(!dialog.ranClean());
    }
    FileMap files = GameFiles();
    // patch.db is taken out first because it is the manifest, leaving only the game's own files to
    // compare.
    QCOMPARE(files.take(QStringLiteral("patch.db")), manifest);
    // Every file kept, the new one in place and the earlier marker aside.
    QCOMPARE(files, (FileMap{{QStringLiteral("a.txt"), alpha},
                             {QStringLiteral("c.txt"), "c"},
                             {MarkerAside::asideName(), earlierMarker}}));
    // Not installed, yet the folder is still recognised by IsPortalGameFolder.
    QVERIFY(Listed(false));
    QVERIFY(IsPortalGameFolder(game.uuid, game.nickname));

    // The next Download fetches only what is missing, and the marker only
    // when it differs from the one kept aside.
    Serve(marker);
    GameDownload again(game, Download, true, holder);
    bool pressedOk = false;
    QCOMPARE(ExecPressingOk(again, &pressedOk), int(QDialog::Accepted));
    QVERIFY(!pressedOk);
    QVERIFY(again.ranClean());
    // a.txt and c.txt already match the manifest, so only b.txt is fetched; game.zol only when its
    // digest differs from the aside copy.
    QByteArrayList expected{"/demo/patch.db", "/demo/b.txt"};
    if (newMarker)
        expected.append("/demo/game.zol");
    QCOMPARE(server->requestedPaths().join(' '), expected.join(' '));
    // With the earlier marker served, the aside copy matches its row and is verified rather than
    // downloaded.
    QCOMPARE(ListLines(again).mid(ListLines(again).size() - 2),
             (QStringList{newMarker ? QStringLiteral("Downloading demo/game.zol: 100%")
                                    : QStringLiteral("Verified demo/game.zol"),
                          QStringLiteral("Download finished.")}));
    files = GameFiles();
    QCOMPARE(files.take(QStringLiteral("patch.db")), manifest);
    QCOMPARE(files, (FileMap{{QStringLiteral("a.txt"), alpha},
                             {QStringLiteral("b.txt"), "b"},
                             {QStringLiteral("c.txt"), "c"},
                             {QStringLiteral("game.zol"), marker}}));
    QVERIFY(Listed(true));
}

void TestInstalledWhole::markerStaysWhileNothingChanges_data()
{
    QTest::addColumn<Served>("served");  // besides the game's files
    QTest::addColumn<FileMap>("before"); // written over the game's
    QTest::addColumn<bool>("clean");

    // a.txt already current, so b.txt is the only file a run must fetch.
    const FileMap current{{QStringLiteral("a.txt"), alpha}};
    TestHttpResponse wrong;
    wrong.body = "wrong";
    // Both files written current: nothing to fetch, so the run is clean.
    QTest::newRow("verify only") << Served()
                                 << FileMap{{QStringLiteral("a.txt"), alpha},
                                            {QStringLiteral("b.txt"), "b"}}
                                 << true;
    QTest::newRow("the one file to fetch fails its digest")
        << Served{{"/demo/b.txt", wrong}} << current << false;
    QTest::newRow("the one file to fetch is missing on the server")
        << Served{{"/demo/b.txt", Status(404)}} << current << false;
    // No overrides: a.txt stays "earlier" and needs replacing, and the server fails both files.
    QTest::newRow("the server fails the file to replace")
        << Served{{"/demo/a.txt", Status(500)}, {"/demo/b.txt", Status(500)}} << FileMap{} << false;
}

void TestInstalledWhole::markerStaysWhileNothingChanges()
{
    QFETCH(Served, served);
    QFETCH(FileMap, before);
    QFETCH(bool, clean);
    // Writes over the folder from init, adding or replacing only the listed files.
    QVERIFY(WriteTree(GameFolder(), before));
    Serve(earlierMarker);
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        server->setResponse(it.key(), it.value());
    // Snapshot before the run; afterwards the folder must match it apart from patch.db.
    const FileMap was = GameFiles();

    GameDownload dialog(game, Repair, true, holder);
    // The marker is looked at on every turn of the event loop while the run goes on.
    const QString marker = GameFolder() + QStringLiteral("/game.zol");
    const QString aside = GameFolder() + u'/' + MarkerAside::asideName();
    int looks = 0;
    int away = 0;
    // A zero interval fires on each pass of the event loop that runs the dialog.
    QTimer everyTurn;
    everyTurn.setInterval(0);
    connect(&everyTurn, &QTimer::timeout, this, [&] {
        ++looks;
        // Counts any pass where the marker's bytes changed or the aside copy exists.
        if (ReadFile(marker) != earlierMarker || QFileInfo::exists(aside))
            ++away;
    });
    everyTurn.start();
    bool pressedOk = false;
    QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));
    everyTurn.stop();
    QCOMPARE(dialog.ranClean(), clean);
    // More than three passes proves the polling ran during the run, so a zero count means
    // something.
    QVERIFY(looks > 3);
    QCOMPARE(away, 0);

    FileMap files = GameFiles();
    QCOMPARE(files.take(QStringLiteral("patch.db")), manifest);
    FileMap expected = was;
    expected.remove(QStringLiteral("patch.db"));
    QCOMPARE(files, expected);
    QVERIFY(Listed(true));
    // A clean verify-only run asks for the manifest alone, as it always did.
    if (clean)
        QCOMPARE(server->requestedPaths(), QByteArrayList{"/demo/patch.db"});
}

// Generates main, which creates the application object and runs each private slot with its data
// rows.
QTEST_MAIN(TestInstalledWhole)
#include "tst_installedwhole.moc"
