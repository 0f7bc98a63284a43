/*
 * Drives the GameDownload dialog against a local TestHttpServer and checks the list lines, the
 * files left on disk, the program log and the requests the server saw. init gives each test a
 * fresh ServedWorkspace, a MainWindow with a holder widget to parent the dialog, and the game u-1
 * whose folder already carries the record of an earlier run. runs_data describes whole runs as
 * Scenarios, and RunRows adds each one twice: with one connection and with four. runs() lays the
 * scenario out on disk and on the server, runs the dialog, pressing OK when it stays open, and
 * compares everything. The remaining tests cover event order, Cancel, destruction mid-transfer,
 * progress, closing and running without a main window.
 */
#include "download/GameDownload.h"
#include "download/GameFolder.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "PortalTexts.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "app/PortalSettings.h"
#include "download/FileSkippedEvent.h"
#include "download/PartialFile.h"
#include "library/MainWindow.h"

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

using FileMap = QMap<QString, QByteArray>;

// Five bytes, so a.txt rows list size 5; "tampr" and "stale" below have the same length, so only
// the digest tells them apart.
const QByteArray alpha("alpha");
// 2700 bytes, a body well above the one-digit sizes of the other test files.
const QByteArray mapBytes = QByteArray("map data ").repeated(300);

// Everything the run is given and everything it must leave behind.
struct Scenario
{
    // Download is the default; scenarios switch to Repair or Patch, which differ in whether client
    // files are gathered and whether edited files are kept.
    DownloadMode mode = Download;
    // Rows of the served patch.db: relative path, MD5 hex digest, size and a platform number; the
    // runs here expect only rows with 1 to be fetched.
    QList<ManifestRow> manifest;
    // Paths flagged editable: Patch keeps a local copy that differs from the digest, while
    // Download and Repair fetch it again.
    QList<EditableRow> editable;
    QList<ClientRow> clients;                  // non-empty: a catalogue lists client files
    FileMap before;                            // files below the working directory before the run
    QMap<QByteArray, TestHttpResponse> served; // besides /demo/patch.db
    bool portInUrl = false; // webUrl names a wrong port; webPort is the right one
    // Every line of the dialog's list, in order, compared whole after the run.
    QStringList lines;
    FileMap after; // every file below the working directory but patch.db
    // Paths in the order the server saw them; with several connections runs() compares them
    // sorted, after checking that patch.db came first and the marker last.
    QByteArrayList requests;
    QStringList log;         // the program log's messages, without "u-1: "
    bool waitsForOk = false; // files were lost: the run stays open although it may close itself
    QMap<QByteArray, QByteArray> ranges; // path -> the Range header it was asked with
    bool overlaps = false; // with several in flight, the server answers two files at once
};

TestHttpResponse Body(const QByteArray &body)
{
    TestHttpResponse response;
    response.body = body;
    return response;
}

// The body is optional, so error answers such as the 304 and 404 rows below can be served with no
// body at all.
TestHttpResponse Status(int status, const QByteArray &body = QByteArray())
{
    TestHttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

// Every file below `root` with its bytes, by path relative to `root`.
FileMap FilesBelow(const QString &root, const QString &except = QString())
{
    FileMap files;
    // System is included as well as Hidden, so the dot-named .zolpart files are part of every
    // comparison; `except` drops one relative path, used for patch.db, whose bytes runs() checks
    // on their own.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative != except)
            files.insert(relative, ReadFile(path));
    }
    return files;
}

QByteArray PatchDbBytes(const QList<ManifestRow> &rows, const QList<EditableRow> &editable = {})
{
    // Built as a file in a scratch folder and read back before that folder is removed on return; a
    // failed write gives empty bytes, which ServeManifest rejects.
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("patch.db"));
    if (!WritePatchDb(path, rows, editable))
        return QByteArray();
    return ReadFile(path);
}

} // namespace

// Lets Scenario be a QTest column and pass through QFETCH.
Q_DECLARE_METATYPE(Scenario)

namespace {

// Adds a run twice: one file at a time, and four files in flight, which must
// end with the same lines, files and log.
struct RunRows
{
    const char *name;
    // The int column is the connection count runs() writes into the settings: 1 for the plain row,
    // 4 for the row whose name gains ", 4 in flight".
    void operator<<(const Scenario &scenario) const
    {
        QTest::newRow(name) << scenario << 1;
        QTest::addRow("%s, 4 in flight", name) << scenario << 4;
    }
};

// Held a while at the server, as over a real link, so that the answers to
// files asked at once overlap there.
TestHttpResponse Paced(TestHttpResponse response)
{
    // Used only with more than one connection, so that two answers are held at the server together
    // and the `overlaps` check in runs() can hold.
    response.delayMs = 20;
    return response;
}

} // namespace

class TestGameDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void runs_data();
    void runs();
    void acceptedFilesTakeOneTurnEach();
    void cancelDuringVerification();
    void longRunEndsInView();
    void refusedConnection();
    void progressWhileArriving_data();
    void progressWhileArriving();
    void closing_data();
    void closing();
    void cancelMidTransfer();
    void cancelWithSeveralInFlight();
    void destroyedMidTransfer();
    void foreignEventsIgnored();
    void withoutMainWindow_data();
    void withoutMainWindow();

private:
    // Serves the manifest at /demo/patch.db and keeps its bytes in servedManifest, for comparison
    // with the copy saved in the game folder.
    void ServeManifest(const QList<ManifestRow> &rows, const QList<EditableRow> &editable = {});
    QString Local(const QString &relative) const { return workspace->local(relative); }

    std::unique_ptr<ServedWorkspace> workspace;
    TestHttpServer *server = nullptr;
    PortalSettings *settings = nullptr;
    std::unique_ptr<MainWindow> window;
    QWidget *holder = nullptr; // stands for the game entry inside the window
    GameInfo game;
    QByteArray servedManifest;
};

void TestGameDownload::init()
{
    // server and settings are plain pointers into this workspace, valid only until cleanup
    // releases it.
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    server = &workspace->server;
    settings = &workspace->settings;
    window = std::make_unique<MainWindow>(settings);
    // Owned by the window and deleted with it; dialogs are made as its children, except in
    // withoutMainWindow, which passes no parent.
    holder = new QWidget(window.get());
    // Reset so that no field set by an earlier test carries over.
    game = GameInfo();
    game.title = QStringLiteral("Demo");
    game.nickname = QStringLiteral("demo");
    game.uuid = QStringLiteral("u-1");
    // The game's folder is one an earlier run made, so the files a test puts
    // there count as an earlier install; other folders have tests of their own.
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/") + GameFolderRecordName()), "earlier run\n"));
}

void TestGameDownload::cleanup()
{
    window.reset(); // closes every database connection
    holder = nullptr;
    server = nullptr;
    settings = nullptr;
    // Released last: the pointers into it were cleared and the window that used its settings is
    // already gone.
    workspace.reset();
}

void TestGameDownload::ServeManifest(const QList<ManifestRow> &rows,
                                     const QList<EditableRow> &editable)
{
    servedManifest = PatchDbBytes(rows, editable);
    QVERIFY(!servedManifest.isEmpty());
    server->setFile("/demo/patch.db", servedManifest);
}

void TestGameDownload::form()
{
    // autoClose is false, so the dialog stays open after its run; every check here reads the form
    // as constructed.
    GameDownload dialog(game, Patch, false, holder);
    QCOMPARE(dialog.objectName(), QStringLiteral("GameDownload"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Downloading Demo"));
    QCOMPARE(dialog.size(), QSize(480, 320));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    const auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    QVERIFY(list);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    const auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QVERIFY(box->centerButtons());
    QVERIFY(dialog.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout")));
    // The run has begun, but OK waits for its end.
    QVERIFY(!BoxButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(BoxButton(dialog, QDialogButtonBox::Cancel)->isEnabled());
    QVERIFY(QFileInfo(Local(QStringLiteral("u-1"))).isDir());
}

void TestGameDownload::runs_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("connections");

    // Digest of "alpha"; the upper-case row reuses it upper-cased.
    const QString alphaMd5 = Md5Hex(alpha);
    const QString gathering = QStringLiteral("Gathering client download info...");
    const QStringList manifestLines{QStringLiteral("Gathering game download info..."),
                                    QStringLiteral("Downloading demo/patch.db"),
                                    QStringLiteral("Parsing game download info...")};
    // Download and Repair runs begin with the client gathering line; Patch runs start directly at
    // manifestLines, as the Patch scenarios show.
    const QStringList downloadStart = QStringList{gathering} + manifestLines;
    const QString finished = QStringLiteral("Download finished.");
    // Comes after the failure lines and is followed by the lost files' paths, then the closing
    // line.
    const QString oneLost = QStringLiteral("1 file could not be downloaded.");

    {
        Scenario s;
        // data/maps/m.map needs folders that do not yet exist below u-1/demo.
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1},
                      {QStringLiteral("data/maps/m.map"), Md5Hex(mapBytes), mapBytes.size(), 1}};
        s.served = {{"/demo/a.txt", Body(alpha)}, {"/demo/data/maps/m.map", Body(mapBytes)}};
        s.lines = downloadStart +
                  QStringList{QStringLiteral("Downloading demo/a.txt: 100%"),
                              QStringLiteral("Downloading demo/data/maps/m.map: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/a.txt"), alpha},
                   {QStringLiteral("u-1/demo/data/maps/m.map"), mapBytes}};
        s.requests = {"/demo/patch.db", "/demo/a.txt", "/demo/data/maps/m.map"};
        // With four connections, the two files must be in flight at the server at the same time.
        s.overlaps = true;
        RunRows{"missing files, sub-folders made"} << s;

        // Same expectations with webUrl naming a closed port: the requests still reach the test
        // server on its own port.
        s.portInUrl = true;
        RunRows{"configured port wins over the URL's"} << s;
    }
    {
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1},
                      {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}};
        s.before = {{QStringLiteral("u-1/demo/a.txt"), alpha},
                    {QStringLiteral("u-1/demo/b.txt"), "b"}};
        // The served copies differ from the manifest, but the local files already match, so only
        // patch.db is requested and the files stay as they were.
        s.served = {{"/demo/a.txt", Body("server copy")}, {"/demo/b.txt", Body("server copy")}};
        s.lines = downloadStart + QStringList{QStringLiteral("Verified demo/a.txt"),
                                              QStringLiteral("Verified demo/b.txt"), finished};
        s.after = s.before;
        s.requests = {"/demo/patch.db"};
        RunRows{"present and matching files kept"} << s;
    }
    {
        Scenario s;
        // The local digest matches although the manifest writes it in upper case.
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5.toUpper(), 5, 1}};
        s.before = {{QStringLiteral("u-1/demo/a.txt"), alpha}};
        s.served = {{"/demo/a.txt", Body("server copy")}};
        s.lines = downloadStart + QStringList{QStringLiteral("Verified demo/a.txt"), finished};
        s.after = s.before;
        s.requests = {"/demo/patch.db"};
        RunRows{"upper-case digest accepted"} << s;
    }
    {
        Scenario s;
        s.mode = Repair;
        // Same size as the right contents: the digest alone decides.
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        s.before = {{QStringLiteral("u-1/demo/a.txt"), "stale"}};
        s.served = {{"/demo/a.txt", Body(alpha)}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/a.txt"), alpha}};
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        RunRows{"changed file fetched again"} << s;
    }
    {
        Scenario s;
        // Patch: config.ini is editable and present with other contents, so it is kept and
        // reported as verified; keys.ini is editable too but missing, so it is still fetched.
        s.mode = Patch;
        s.manifest = {{QStringLiteral("config.ini"), Md5Hex("theirs"), 6, 1},
                      {QStringLiteral("keys.ini"), Md5Hex("keys"), 4, 1}};
        s.editable = {{QStringLiteral("config.ini"), 1}, {QStringLiteral("keys.ini"), 1}};
        s.before = {{QStringLiteral("u-1/demo/config.ini"), "mine"}};
        s.served = {{"/demo/config.ini", Body("theirs")}, {"/demo/keys.ini", Body("keys")}};
        s.lines = manifestLines + QStringList{QStringLiteral("Verified demo/config.ini"),
                                              QStringLiteral("Downloading demo/keys.ini: 100%"),
                                              finished};
        s.after = {{QStringLiteral("u-1/demo/config.ini"), "mine"},
                   {QStringLiteral("u-1/demo/keys.ini"), "keys"}};
        s.requests = {"/demo/patch.db", "/demo/keys.ini"};
        RunRows{"patch keeps an edited file, fetches a missing one"} << s;

        // s.before still holds "mine"; in Download and Repair the editable file is replaced by the
        // server's "theirs", and the run starts with the client gathering line.
        const QStringList compared{QStringLiteral("Downloading demo/config.ini: 100%"),
                                   QStringLiteral("Downloading demo/keys.ini: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/config.ini"), "theirs"},
                   {QStringLiteral("u-1/demo/keys.ini"), "keys"}};
        s.requests = {"/demo/patch.db", "/demo/config.ini", "/demo/keys.ini"};
        s.lines = downloadStart + compared;
        s.mode = Download;
        RunRows{"download compares an editable file"} << s;
        s.mode = Repair;
        RunRows{"repair compares an editable file"} << s;
    }
    {
        Scenario s;
        // Rows with platform 2 and 3 are neither listed, requested nor written.
        s.manifest = {{QStringLiteral("win.txt"), Md5Hex("w"), 1, 1},
                      {QStringLiteral("linux.txt"), Md5Hex("l"), 1, 2},
                      {QStringLiteral("mac.txt"), Md5Hex("m"), 1, 3}};
        s.served = {{"/demo/win.txt", Body("w")},
                    {"/demo/linux.txt", Body("l")},
                    {"/demo/mac.txt", Body("m")}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Downloading demo/win.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/win.txt"), "w"}};
        s.requests = {"/demo/patch.db", "/demo/win.txt"};
        RunRows{"other platforms ignored"} << s;
    }
    {
        Scenario s;
        // A size of 0 means no size is known: the lines carry no percentage, and z.bin's three
        // bytes are accepted because its digest matches; empty.txt shows that an empty body is
        // saved as an empty file.
        s.manifest = {{QStringLiteral("z.bin"), Md5Hex("zzz"), 0, 1},
                      {QStringLiteral("empty.txt"), Md5Hex(""), 0, 1}};
        s.served = {{"/demo/z.bin", Body("zzz")}, {"/demo/empty.txt", Body("")}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Downloading demo/z.bin"),
                                        QStringLiteral("Downloading demo/empty.txt"), finished};
        s.after = {{QStringLiteral("u-1/demo/z.bin"), "zzz"},
                   {QStringLiteral("u-1/demo/empty.txt"), ""}};
        s.requests = {"/demo/patch.db", "/demo/z.bin", "/demo/empty.txt"};
        RunRows{"size not given, empty body"} << s;
    }
    {
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        TestHttpResponse moved;
        // The first answer redirects; both paths reach the server, and the file is stored under
        // its manifest name.
        moved.redirectTo = "/mirror/a.txt";
        s.served = {{"/demo/a.txt", moved}, {"/mirror/a.txt", Body(alpha)}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/a.txt"), alpha}};
        s.requests = {"/demo/patch.db", "/demo/a.txt", "/mirror/a.txt"};
        RunRows{"redirect followed"} << s;
    }

    {
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1},
                      {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}};
        // A partial file lies beside its target as "." + name + "." + digest + ".zolpart"; here it
        // holds "alp", 3 of the 5 bytes.
        const QString partial =
            QStringLiteral("u-1/demo/.a.txt.") + alphaMd5 + QStringLiteral(".zolpart");
        s.before = {{partial, "alp"}};
        TestHttpResponse ranged = Body(alpha);
        // The server answers a Range request with only the remaining bytes.
        ranged.ranges = TestHttpResponse::Ranges::Honoured;
        s.served = {{"/demo/a.txt", ranged}, {"/demo/b.txt", Body("b")}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"),
                                        QStringLiteral("Downloading demo/b.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/a.txt"), alpha},
                   {QStringLiteral("u-1/demo/b.txt"), "b"}};
        s.requests = {"/demo/patch.db", "/demo/a.txt", "/demo/b.txt"};
        // With "alp" kept, the request for a.txt asks for "bytes=3-"; every other request must
        // carry no Range header.
        s.ranges = {{"/demo/a.txt", "bytes=3-"}};
        RunRows{"kept bytes resumed"} << s;
    }

    // Failed transfers: the earlier file stays byte for byte.
    const FileMap earlier{{QStringLiteral("u-1/demo/a.txt"), "earlier"}};
    // `lines`: the file's own lines, the last of them its failure; the reason
    // in words follows, and the count names the file.
    const auto failing = [&](const TestHttpResponse &response, const QStringList &lines,
                             const QString &words) {
        // One manifest file with an earlier copy that must survive; the run ends with the reason,
        // the count and the lost path, and then waits for OK.
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        s.before = earlier;
        s.served = {{"/demo/a.txt", response}};
        const QString reason = QStringLiteral("demo/a.txt: ") + words;
        s.lines = downloadStart + lines +
                  QStringList{reason, oneLost, QStringLiteral("demo/a.txt"), finished};
        s.after = earlier;
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        // The log takes the failure line but not the progress line before it, then the reason and
        // the count.
        s.log = QStringList{lines.last(), reason, oneLost};
        s.waitsForOk = true;
        return s;
    };
    const QString mismatch = QStringLiteral("not the file the manifest lists (checksum mismatch)");
    // The dialog's own failure line carries a network error code; the reason line after it names
    // the HTTP status in words.
    RunRows{"404 keeps the earlier file"}
        << failing(Status(404, "no such file"),
                   {QStringLiteral("Downloading demo/a.txt"), QStringLiteral("Network Error: 203")},
                   QStringLiteral("not found on the server (HTTP 404)"));
    RunRows{"500 keeps the earlier file"}
        << failing(Status(500, "broken"),
                   {QStringLiteral("Downloading demo/a.txt"), QStringLiteral("Network Error: 401")},
                   QStringLiteral("server error (HTTP 500)"));
    {
        TestHttpResponse dropped = Body("alpha and much more");
        // Only 3 of the 19 bytes are sent before the connection closes: "alp" against the listed 5
        // bytes shows as 60%.
        dropped.dropAfter = 3;
        Scenario s = failing(
            dropped,
            {QStringLiteral("Downloading demo/a.txt: 60%"), QStringLiteral("Network Error: 2")},
            QStringLiteral("the server closed the connection"));
        // What arrived waits beside the target for the next run.
        s.after.insert(QStringLiteral("u-1/demo/.a.txt.") + alphaMd5 + QStringLiteral(".zolpart"),
                       "alp");
        RunRows{"dropped connection keeps the earlier file"} << s;
    }
    // "tampr" has the listed 5 bytes but not the listed digest.
    RunRows{"wrong digest keeps the earlier file"}
        << failing(Body("tampr"),
                   {QStringLiteral("Downloading demo/a.txt: 100%"),
                    QStringLiteral("Checksum mismatch: demo/a.txt")},
                   mismatch);
    {
        Scenario s = failing(Body("tampr"),
                             {QStringLiteral("Downloading demo/a.txt: 100%"),
                              QStringLiteral("Checksum mismatch: demo/a.txt")},
                             mismatch);
        // With no earlier copy, the mismatched body leaves neither a target nor a partial file.
        s.before.clear();
        s.after.clear();
        RunRows{"wrong digest writes no new file"} << s;
    }
    {
        // The digest is that of every byte sent: only the size stops them, at the
        // first piece that passes it.
        const QByteArray longer = alpha + Noise(8 * 1024 * 1024);
        // Over 8 MiB against a listed size of 5, so the line never gains a percentage; the failure
        // line still reads as a checksum mismatch, and the reason names the size.
        Scenario s = failing(Body(longer),
                             {QStringLiteral("Downloading demo/a.txt"),
                              QStringLiteral("Checksum mismatch: demo/a.txt")},
                             QStringLiteral("larger than the 5 bytes the manifest lists"));
        // The digest is that of the whole body, so the size limit alone can stop it.
        s.manifest = {{QStringLiteral("a.txt"), Md5Hex(longer), 5, 1}};
        RunRows{"more than the size is stopped"} << s;
    }
    {
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        // Kept by an earlier run, but longer than the file can be.
        s.before = {{QStringLiteral("u-1/demo/.a.txt.") + alphaMd5 + QStringLiteral(".zolpart"),
                     "alpha and more"}};
        // 14 kept bytes cannot be a prefix of a 5-byte file: they are dropped, the whole file is
        // fetched with no Range header, and no partial file remains.
        s.served = {{"/demo/a.txt", Body(alpha)}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/a.txt"), alpha}};
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        RunRows{"kept bytes longer than the size are dropped"} << s;
    }
    {
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        // A folder named a.txt holds the target's place; it and its contents stay as they were.
        s.before = {{QStringLiteral("u-1/demo/a.txt/inside"), "x"}};
        s.served = {{"/demo/a.txt", Body(alpha)}};
        // The first piece could not be stored, so nothing more was fetched.
        const QStringList failure{
            QStringLiteral("Failed to save file demo/a.txt"),
            QStringLiteral("demo/a.txt: could not be written (a folder stands in its place)")};
        s.lines = downloadStart + QStringList{QStringLiteral("Downloading demo/a.txt")} + failure +
                  QStringList{oneLost, QStringLiteral("demo/a.txt"), finished};
        s.after = s.before;
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        s.log = failure + QStringList{oneLost};
        s.waitsForOk = true;
        RunRows{"folder at the target"} << s;
    }
    {
        Scenario s;
        // Both paths climb out of the game folder: they are listed as skipped and are neither
        // requested nor written, while a.txt between them is fetched.
        s.manifest = {{QStringLiteral("../../evil.txt"), Md5Hex("evil"), 4, 1},
                      {QStringLiteral("a.txt"), alphaMd5, 5, 1},
                      {QStringLiteral("data/../../../x"), Md5Hex("evil"), 4, 1}};
        s.served = {
            {"/evil.txt", Body("evil")}, {"/demo/a.txt", Body(alpha)}, {"/x", Body("evil")}};
        s.lines =
            downloadStart + QStringList{QStringLiteral("Skipped unsafe file path: ../../evil.txt"),
                                        QStringLiteral("Skipped unsafe file path: data/../../../x"),
                                        QStringLiteral("Downloading demo/a.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/a.txt"), alpha}};
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        // Logged, but no lost file: the run closes itself.
        s.log = s.lines.mid(4, 2);
        // The log holds the two skipped lines; waitsForOk stays false, so the dialog closes by
        // itself.
        RunRows{"unsafe path skipped"} << s;
    }

    // Engine client files of the catalogue come first.
    const QList<ClientRow> clients{
        {QStringLiteral("client_windows_1_2"), QStringLiteral("client_windows_1_2/zol_client.exe"),
         Md5Hex("client"), 6},
        {QStringLiteral("client_windows_1_2"), QStringLiteral("client_windows_1_2/bin/x.dll"),
         Md5Hex("dll"), 3},
        {QStringLiteral("client_windows_1_2"), QStringLiteral("client_windows_1_2/../../up.dll"),
         Md5Hex("up"), 2},
        {QStringLiteral("client_windows_1_3"), QStringLiteral("client_windows_1_3/zol_client.exe"),
         Md5Hex("other"), 5}};
    {
        Scenario s;
        // runs() writes a catalogue entry of version 1.2 for this game; the client_windows_1_2
        // rows are used and the 1_3 row is never requested.
        s.clients = clients;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        // x.dll already matches, so it is verified, not fetched; client files are stored without
        // their version folder, at u-1/zol_client.exe and u-1/bin/x.dll.
        s.before = {{QStringLiteral("u-1/bin/x.dll"), "dll"}};
        s.served = {{"/client_windows_1_2/zol_client.exe", Body("client")},
                    {"/client_windows_1_2/bin/x.dll", Body("dll")},
                    {"/demo/a.txt", Body(alpha)}};
        // Client lines come before the manifest lines: the unsafe path, the fetched executable,
        // then the verified library.
        s.lines =
            QStringList{gathering,
                        QStringLiteral("Skipped unsafe file path: client_windows_1_2/../../up.dll"),
                        QStringLiteral("Downloading zol_client.exe: 100%"),
                        QStringLiteral("Verified bin/x.dll")} +
            manifestLines + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/zol_client.exe"), "client"},
                   {QStringLiteral("u-1/bin/x.dll"), "dll"},
                   {QStringLiteral("u-1/demo/a.txt"), alpha}};
        s.requests = {"/client_windows_1_2/zol_client.exe", "/demo/patch.db", "/demo/a.txt"};
        s.log = s.lines.mid(1, 1);
        RunRows{"client files first"} << s;

        // Patch gathers no client files: zol_client.exe is not fetched, and the x.dll already
        // present stays untouched.
        s.mode = Patch;
        s.log.clear();
        s.lines =
            manifestLines + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"), finished};
        s.after.remove(QStringLiteral("u-1/zol_client.exe"));
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        RunRows{"patch fetches no client files"} << s;
    }

    // The marker makes a game "Installed": it comes after every other file,
    // and only when every one of them arrived.
    const QByteArray marker("marker of the game");
    const ManifestRow markerRow{QStringLiteral("game.zol"), Md5Hex(marker), marker.size(), 1};
    {
        Scenario s;
        // The marker is listed first but fetched only after a.txt arrived and b.txt was verified.
        s.manifest = {markerRow,
                      {QStringLiteral("a.txt"), alphaMd5, 5, 1},
                      {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}};
        s.before = {{QStringLiteral("u-1/demo/b.txt"), "b"}};
        s.served = {{"/demo/game.zol", Body(marker)}, {"/demo/a.txt", Body(alpha)}};
        s.lines = downloadStart + QStringList{QStringLiteral("Downloading demo/a.txt: 100%"),
                                              QStringLiteral("Verified demo/b.txt"),
                                              QStringLiteral("Downloading demo/game.zol: 100%"),
                                              finished};
        s.after = {{QStringLiteral("u-1/demo/game.zol"), marker},
                   {QStringLiteral("u-1/demo/a.txt"), alpha},
                   {QStringLiteral("u-1/demo/b.txt"), "b"}};
        s.requests = {"/demo/patch.db", "/demo/a.txt", "/demo/game.zol"};
        RunRows{"marker fetched last"} << s;

        // A matching marker already on disk is verified in the second-last line and not requested.
        s.before.insert(QStringLiteral("u-1/demo/game.zol"), marker);
        s.lines[s.lines.size() - 2] = QStringLiteral("Verified demo/game.zol");
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        RunRows{"marker verified last"} << s;
    }
    {
        Scenario s;
        // A 404, a wrong digest, a folder at the target and a 304, then one success: four lost
        // files, so the marker is never requested.
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1},
                      markerRow,
                      {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1},
                      {QStringLiteral("c.txt"), Md5Hex("c"), 1, 1},
                      {QStringLiteral("d.txt"), Md5Hex("d"), 1, 1},
                      {QStringLiteral("e.txt"), Md5Hex("e"), 1, 1}};
        s.before = {{QStringLiteral("u-1/demo/c.txt/inside"), "x"}};
        // b.txt's body "B" has the listed size but not the listed digest.
        s.served = {{"/demo/game.zol", Body(marker)}, {"/demo/a.txt", Status(404)},
                    {"/demo/b.txt", Body("B")},       {"/demo/c.txt", Body("c")},
                    {"/demo/d.txt", Status(304)},     {"/demo/e.txt", Body("e")}};
        const QStringList failures{
            QStringLiteral("Network Error: 203"),
            QStringLiteral("demo/a.txt: not found on the server (HTTP 404)"),
            QStringLiteral("Checksum mismatch: demo/b.txt"),
            QStringLiteral("demo/b.txt: ") + mismatch,
            QStringLiteral("Failed to save file demo/c.txt"),
            QStringLiteral("demo/c.txt: could not be written (a folder stands in its place)"),
            QStringLiteral("HTTP status 304: demo/d.txt"),
            QStringLiteral("demo/d.txt: unexpected answer from the server (HTTP 304)"),
            QStringLiteral("4 files could not be downloaded.")};
        s.lines =
            downloadStart +
            QStringList{QStringLiteral("Downloading demo/a.txt"), failures.at(0), failures.at(1),
                        QStringLiteral("Downloading demo/b.txt: 100%"), failures.at(2),
                        failures.at(3), QStringLiteral("Downloading demo/c.txt"), failures.at(4),
                        failures.at(5), QStringLiteral("Downloading demo/d.txt"), failures.at(6),
                        failures.at(7), QStringLiteral("Downloading demo/e.txt: 100%"),
                        failures.at(8),
                        // In the order the files started, however they ended.
                        QStringLiteral("demo/a.txt"), QStringLiteral("demo/b.txt"),
                        QStringLiteral("demo/c.txt"), QStringLiteral("demo/d.txt"), finished};
        // Only e.txt is written; the failed files leave nothing, and the folder at c.txt stays.
        s.after = {{QStringLiteral("u-1/demo/c.txt/inside"), "x"},
                   {QStringLiteral("u-1/demo/e.txt"), "e"}};
        s.requests = {"/demo/patch.db", "/demo/a.txt", "/demo/b.txt",
                      "/demo/c.txt",    "/demo/d.txt", "/demo/e.txt"};
        s.log = failures;
        s.waitsForOk = true;
        s.overlaps = true;
        RunRows{"every kind of failure, marker held back"} << s;
    }
    {
        Scenario s;
        s.manifest = {{QStringLiteral("a.txt"), alphaMd5, 5, 1}, markerRow};
        // A 300 answer is not followed and ends as an unexpected answer, so the marker is held
        // back.
        s.served = {{"/demo/game.zol", Body(marker)}, {"/demo/a.txt", Status(300)}};
        s.lines =
            downloadStart +
            QStringList{QStringLiteral("Downloading demo/a.txt"),
                        QStringLiteral("HTTP status 300: demo/a.txt"),
                        QStringLiteral("demo/a.txt: unexpected answer from the server (HTTP 300)"),
                        oneLost,
                        QStringLiteral("demo/a.txt"),
                        finished};
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        // From the status line to the count: indexes 5 to 7, after the four start lines and the
        // progress line.
        s.log = s.lines.mid(5, 3);
        s.waitsForOk = true;
        RunRows{"3xx that Qt does not follow"} << s;

        // Qt reports a redirect without a location as an error of its own.
        s.served.insert("/demo/a.txt", Status(301));
        // Only the error line and the reason change; the count and lost path stay as in the row
        // above.
        s.lines[5] = QStringLiteral("Network Error: 301");
        s.lines[6] = QStringLiteral("demo/a.txt: a redirect that cannot be followed (HTTP 301)");
        s.log = s.lines.mid(5, 3);
        RunRows{"redirect without a location"} << s;
    }
    {
        // A patch that fails keeps the earlier marker, and the game installed.
        Scenario s;
        // The earlier marker and a.txt keep their bytes, and the served marker is never requested
        // because a.txt failed.
        s.mode = Patch;
        s.manifest = {markerRow, {QStringLiteral("a.txt"), alphaMd5, 5, 1}};
        s.before = {{QStringLiteral("u-1/demo/game.zol"), "earlier marker"},
                    {QStringLiteral("u-1/demo/a.txt"), "earlier"}};
        s.served = {{"/demo/game.zol", Body(marker)}, {"/demo/a.txt", Status(500)}};
        const QStringList failure{QStringLiteral("Network Error: 401"),
                                  QStringLiteral("demo/a.txt: server error (HTTP 500)")};
        s.lines = manifestLines + QStringList{QStringLiteral("Downloading demo/a.txt")} + failure +
                  QStringList{oneLost, QStringLiteral("demo/a.txt"), finished};
        s.after = s.before;
        s.requests = {"/demo/patch.db", "/demo/a.txt"};
        s.log = failure + QStringList{oneLost};
        s.waitsForOk = true;
        RunRows{"failed patch keeps the earlier marker"} << s;
    }
    {
        // Names from the server are shown as text: no placeholders, no forged lines.
        Scenario s;
        // "%1" is shown as written, not filled in, and its request path encodes the percent sign
        // as %25; the name with a newline is skipped as unsafe and shown escaped, so it cannot add
        // a line of its own.
        s.manifest = {{QStringLiteral("x%1y.txt"), alphaMd5, 5, 1},
                      {QStringLiteral("two\nlines.txt"), alphaMd5, 5, 1}};
        s.served = {{"/demo/x%251y.txt", Body(alpha)}};
        s.lines = downloadStart +
                  QStringList{QStringLiteral("Skipped unsafe file path: two\\x0Alines.txt"),
                              QStringLiteral("Downloading demo/x%1y.txt: 100%"), finished};
        s.after = {{QStringLiteral("u-1/demo/x%1y.txt"), alpha}};
        s.requests = {"/demo/patch.db", "/demo/x%251y.txt"};
        // The one skipped line, at index 4 after the start lines.
        s.log = s.lines.mid(4, 1);
        RunRows{"names shown as text"} << s;
    }
}

void TestGameDownload::runs()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, connections);
    // How many files may be in flight at once; the server's maxRequestsAtOnce is checked against
    // it below.
    settings->connections = connections;

    if (!scenario.clients.isEmpty()) {
        // Version 1.2 matches the client_windows_1_2 rows of the catalogue written next.
        CatalogueGame entry;
        entry.uuid = game.uuid;
        entry.nickname = game.nickname;
        entry.title = game.title;
        entry.major = 1;
        entry.minor = 2;
        QVERIFY(WriteCatalogue(Local(QStringLiteral("library.db")), {entry}, scenario.clients));
        // Opened under the name GAME_LIBRARY before the dialog starts.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("GAME_LIBRARY"));
        db.setDatabaseName(Local(QStringLiteral("library.db")));
        QVERIFY(db.open());
        // library.db lies below the workspace root too, so it joins the expected files with its
        // bytes unchanged by the run.
        scenario.after.insert(QStringLiteral("library.db"),
                              ReadFile(Local(QStringLiteral("library.db"))));
    }
    for (auto it = scenario.before.cbegin(); it != scenario.before.cend(); ++it)
        QVERIFY(WriteFile(Local(it.key()), it.value()));
    ServeManifest(scenario.manifest, scenario.editable);
    for (auto it = scenario.served.cbegin(); it != scenario.served.cend(); ++it)
        server->setResponse(it.key(), connections > 1 ? Paced(it.value()) : it.value());
    if (scenario.portInUrl) {
        // Listens on a free local port only to learn its number; it closes when the block ends, so
        // webUrl names a port where nothing listens.
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        settings->webUrl =
            QStringLiteral("http://127.0.0.1:%1").arg(unused.serverPort()).toStdString();
    }

    GameDownload dialog(game, scenario.mode, true, holder);
    bool pressedOk = false;
    // ExecPressingOk presses OK if the run stays open, and pressedOk tells whether it had to.
    QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));

    QCOMPARE(ListLines(dialog), scenario.lines);
    QCOMPARE(pressedOk, scenario.waitsForOk);
    QByteArrayList expectedLog;
    // Each message the run logs is prefixed with the game's uuid and ": ".
    for (const QString &line : std::as_const(scenario.log))
        expectedLog.append("u-1: " + line.toUtf8());
    QByteArrayList logged = LogMessages(workspace->logPath());
    QByteArrayList requested = server->requestedPaths();
    if (connections > 1) {
        // The log and the server see files in the order they end and arrive;
        // the count of lost files still comes last, patch.db first and the
        // marker last.
        const auto sortButLast = [](QByteArrayList &list) {
            // Sorts all but the last element: of three messages the first two are sorted and the
            // count of lost files keeps its place; qMin keeps an empty list from moving end()
            // before begin().
            std::sort(list.begin(), list.end() - qMin<qsizetype>(list.size(), 1));
        };
        sortButLast(expectedLog);
        sortButLast(logged);
        const qsizetype markerAt = scenario.requests.indexOf("/demo/game.zol");
        // When the scenario expects the marker it must be the very last request; otherwise it must
        // be absent.
        QCOMPARE(requested.indexOf("/demo/game.zol"), markerAt < 0 ? -1 : requested.size() - 1);
        // patch.db is asked for first, before any file it lists.
        QCOMPARE(requested.value(0), scenario.requests.value(0));
        std::sort(requested.begin(), requested.end());
        std::sort(scenario.requests.begin(), scenario.requests.end());
    }
    QCOMPARE(logged, expectedLog);
    FileMap below = FilesBelow(workspace->path(), QStringLiteral("u-1/demo/patch.db"));
    // The folder record written in init must survive every run unchanged.
    QCOMPARE(below.take(QStringLiteral("u-1/") + GameFolderRecordName()), "earlier run\n");
    QCOMPARE(below, scenario.after);
    // The manifest saved in the game folder equals the served bytes.
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/patch.db"))), servedManifest);
    // Joined, so that a failure shows which paths were asked for.
    QCOMPARE(requested.join(' '), scenario.requests.join(' '));
    for (const TestHttpRequest &request : server->requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.localPort, server->port());
        QCOMPARE(request.header("User-Agent"), QByteArray("ZOL Portal"));
        // QMap::value gives an empty array for paths without an expected range, so those requests
        // must send no Range header.
        QCOMPARE(request.header("Range"), scenario.ranges.value(request.path));
    }
    // Never more requests at once than the allowed connections.
    QVERIFY2(server->maxRequestsAtOnce() <= connections,
             qPrintable(QString::number(server->maxRequestsAtOnce())));
    if (connections > 1 && scenario.overlaps)
        QVERIFY(server->maxRequestsAtOnce() > 1);
    // No database connection named patch.db remains after the run.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("patch.db")));
}

namespace {

// Records the order in which the dialog receives its FileSkippedEvents ("S")
// and a marker ("M") that is posted to it whenever one of them arrives. A run
// that takes up the next file only once the event loop has delivered the
// previous file's event alternates the two; one that posted its events ahead
// would deliver them all before the first marker.
class TurnCounter : public QObject
{
public:
    // An event type of the test's own, told apart from the dialog's events.
    static constexpr QEvent::Type markerType = QEvent::Type(QEvent::User + 7);
    QString order;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == FileSkippedEvent::EventType) {
            order += u'S';
            // Posted to the same object, so it queues behind any events already posted to the
            // dialog.
            QCoreApplication::postEvent(watched, new QEvent(markerType));
        } else if (event->type() == markerType) {
            order += u'M';
        }
        // Only observes; the dialog still receives every event.
        return false;
    }
};

} // namespace

void TestGameDownload::acceptedFilesTakeOneTurnEach()
{
    // Small files and files of several digest slices (zeros, made sparse); the
    // third is stale and fetched again. Lines and events keep the file order.
    const qint64 mib = 1024 * 1024;
    // From 6 bytes to 12 MiB + 1, so most files need several digest slices; resize makes each one
    // all zeros without writing its bytes.
    const QList<qint64> sizes{6, 9 * mib, 9 * mib, 4 * mib, 12 * mib + 1};
    QList<ManifestRow> rows;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        const QString path = Local(QStringLiteral("u-1/demo/") + name);
        QVERIFY(WriteFile(path, QByteArray()));
        QVERIFY(QFile::resize(path, sizes.at(i)));
        // The same zeros in memory give the digest the manifest lists.
        const QByteArray bytes(sizes.at(i), '\0');
        // f2 lists the digest and 5-byte size of "fresh", so its zero file does not match and is
        // fetched.
        if (i == 2) {
            rows.append({name, Md5Hex("fresh"), 5, 1});
            server->setFile("/demo/f2.txt", "fresh");
        } else {
            rows.append({name, Md5Hex(bytes), bytes.size(), 1});
        }
    }
    ServeManifest(rows);

    GameDownload dialog(game, Patch, true, holder);
    TurnCounter counter;
    dialog.installEventFilter(&counter);
    QCOMPARE(ExecWithin(dialog), int(QDialog::Accepted));
    // The last file's marker comes after the run has ended.
    QCoreApplication::sendPostedEvents(&dialog, TurnCounter::markerType);

    // Four verified files give four S, each followed by its marker before the next; the fetched f2
    // adds no S.
    QCOMPARE(counter.order, u"SMSMSMSM"_qs);
    QCOMPARE(
        ListLines(dialog),
        (QStringList{QStringLiteral("Gathering game download info..."),
                     QStringLiteral("Downloading demo/patch.db"),
                     QStringLiteral("Parsing game download info..."),
                     QStringLiteral("Verified demo/f0.txt"), QStringLiteral("Verified demo/f1.txt"),
                     QStringLiteral("Downloading demo/f2.txt: 100%"),
                     QStringLiteral("Verified demo/f3.txt"), QStringLiteral("Verified demo/f4.txt"),
                     QStringLiteral("Download finished.")}));
    // Only the stale file is requested besides the manifest.
    QCOMPARE(server->requestedPaths(), (QByteArrayList{"/demo/patch.db", "/demo/f2.txt"}));
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/f2.txt"))), QByteArray("fresh"));
}

void TestGameDownload::cancelDuringVerification()
{
    // BytesRead reads /proc/self/io and is negative where that is not available.
    if (BytesRead() < 0)
        QSKIP("needs /proc/self/io to see what the process reads");
    // A large local file to verify (sparse: nothing on disk), then a small one.
    const qint64 size = 1024 * 1024 * 1024;
    const QString large = Local(QStringLiteral("u-1/demo/large.bin"));
    QVERIFY(WriteFile(large, QByteArray()));
    // 1 GiB, far more than a few digest slices, so reading it all spans many turns of the event
    // loop.
    QVERIFY(QFile::resize(large, size));
    // Listed as the 5 bytes of "other", so the local file does not match; Cancel comes before that
    // is found.
    ServeManifest({{QStringLiteral("large.bin"), Md5Hex("other"), 5, 1},
                   {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}});
    server->setFile("/demo/large.bin", "other");
    server->setFile("/demo/b.txt", "b");

    GameDownload dialog(game, Patch, false, holder);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    qint64 readAtStart = -1;
    qint64 readAtCancel = -1;
    // The lambdas capture these locals by reference; the dialog's exec keeps them in scope.
    QStringList atCancel;
    // The digest of the large file begins in the turn that adds the manifest's
    // last line; Cancel is pressed a few turns later, from the event loop.
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        // Acts once: on the first row inserted after the parse line has appeared.
        if (readAtStart >= 0 || !ListLines(dialog).contains(u"Parsing game download info..."_qs))
            return;
        readAtStart = BytesRead();
        // Two nested zero timers put Cancel two event-loop turns later, while the digest has read
        // only part of the file.
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, &dialog, [&] {
                readAtCancel = BytesRead();
                atCancel = ListLines(dialog);
                BoxButton(dialog, QDialogButtonBox::Cancel)->click();
            });
        });
    });
    // Cancel rejects the dialog.
    QCOMPARE(ExecWithin(dialog), int(QDialog::Rejected));
    QVERIFY(readAtCancel >= 0);
    // Cancel came in the middle of the file, between two slices.
    QVERIFY2(readAtCancel - readAtStart < size,
             qPrintable(QStringLiteral("%1 bytes read").arg(readAtCancel - readAtStart)));
    // Bounded wait for reads and lines that must NOT come after Cancel.
    QTest::qWait(300);
    // Under 1 MiB read in the 300 ms after Cancel: the digest stopped.
    QVERIFY2(
        BytesRead() - readAtCancel < 1024 * 1024,
        qPrintable(QStringLiteral("%1 bytes read after Cancel").arg(BytesRead() - readAtCancel)));
    QCOMPARE(ListLines(dialog), atCancel);
    // b.txt is never requested.
    QCOMPARE(server->requestedPaths(), QByteArrayList{"/demo/patch.db"});
    // The local file keeps its full size: nothing truncated or replaced it.
    QCOMPARE(QFileInfo(large).size(), size);
}

void TestGameDownload::longRunEndsInView()
{
    // More lines than the list shows at once, half of them fetched.
    QList<ManifestRow> rows;
    for (int i = 0; i < 400; ++i) {
        const QByteArray bytes = "file " + QByteArray::number(i);
        // Three-digit names, f000 to f399, so the list order and the names agree.
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        rows.append({name, Md5Hex(bytes), bytes.size(), 1});
        // Even-numbered files are on disk and are verified; odd-numbered ones come from the
        // server.
        if (i % 2 == 0)
            QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/") + name), bytes));
        else
            server->setFile("/demo/" + name.toUtf8(), bytes);
    }
    ServeManifest(rows);

    GameDownload dialog(game, Patch, false, holder);
    // Shown, so the list has real geometry to scroll.
    dialog.show();
    // autoClose is false, so the dialog stays open with OK enabled at the end; up to 30 seconds
    // for 400 files.
    QTRY_VERIFY_WITH_TIMEOUT(BoxButton(dialog, QDialogButtonBox::Ok)->isEnabled(), 30000);
    const auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    // 404 = three manifest lines, one line per file and the closing line.
    QCOMPARE(list->count(), 404);
    QCOMPARE(list->item(403)->text(), QStringLiteral("Download finished."));
    QCOMPARE(list->item(3)->text(), QStringLiteral("Verified demo/f000.txt"));
    QCOMPARE(list->item(4)->text(), QStringLiteral("Downloading demo/f001.txt: 100%"));
    // The newest line is in view, and stays there once the list has settled.
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(403))));
    QTest::qWait(100); // bounded wait: nothing may scroll it away afterwards
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(403))));
}

void TestGameDownload::refusedConnection()
{
    // An earlier manifest is on disk; nothing answers on the configured port.
    const QList<ManifestRow> rows{{QStringLiteral("a.txt"), Md5Hex(alpha), 5, 1},
                                  {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}};
    QVERIFY(WritePatchDb(Local(QStringLiteral("u-1/demo/patch.db")), rows));
    const QByteArray manifest = ReadFile(Local(QStringLiteral("u-1/demo/patch.db")));
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/a.txt")), "earlier"));
    {
        // A free port bound and closed when the block ends leaves a port where connections are
        // refused.
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        settings->webPort = unused.serverPort();
    }

    GameDownload dialog(game, Patch, true, holder);
    bool pressedOk = false;
    QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));
    QVERIFY(pressedOk);
    // The failed manifest fetch does not end the run: the earlier patch.db is parsed and both
    // files are tried, three lost in all.
    QCOMPARE(ListLines(dialog),
             (QStringList{
                 QStringLiteral("Gathering game download info..."),
                 QStringLiteral("Downloading demo/patch.db"), QStringLiteral("Network Error: 1"),
                 QStringLiteral("demo/patch.db: server unreachable (connection refused)"),
                 QStringLiteral("Parsing game download info..."),
                 QStringLiteral("Downloading demo/a.txt"), QStringLiteral("Network Error: 1"),
                 QStringLiteral("demo/a.txt: server unreachable (connection refused)"),
                 QStringLiteral("Downloading demo/b.txt"), QStringLiteral("Network Error: 1"),
                 QStringLiteral("demo/b.txt: server unreachable (connection refused)"),
                 QStringLiteral("3 files could not be downloaded."),
                 QStringLiteral("demo/patch.db"), QStringLiteral("demo/a.txt"),
                 QStringLiteral("demo/b.txt"), QStringLiteral("Download finished.")}));
    QCOMPARE(
        LogMessages(workspace->logPath()),
        (QByteArrayList{
            "u-1: Network Error: 1", "u-1: demo/patch.db: server unreachable (connection refused)",
            "u-1: Network Error: 1", "u-1: demo/a.txt: server unreachable (connection refused)",
            "u-1: Network Error: 1", "u-1: demo/b.txt: server unreachable (connection refused)",
            "u-1: 3 files could not be downloaded."}));
    // The earlier manifest and a.txt keep their bytes, and b.txt is not created.
    QCOMPARE(FilesBelow(workspace->path()),
             (FileMap{{QStringLiteral("u-1/demo/patch.db"), manifest},
                      {QStringLiteral("u-1/demo/a.txt"), "earlier"},
                      {QStringLiteral("u-1/") + GameFolderRecordName(), "earlier run\n"}}));
}

void TestGameDownload::progressWhileArriving_data()
{
    QTest::addColumn<quint64>("declared");
    QTest::addColumn<int>("finalPercent");
    QTest::addColumn<int>("minimumUpdates"); // the line is rewritten only when its text changes
    QTest::addColumn<bool>("stopped");       // the declared size is a limit

    // 1000 bytes against 1000 declared end at 100%; against 2000 they end at 1000 / 2000 = 50%.
    QTest::newRow("as declared") << quint64(1000) << 100 << 2 << false;
    QTest::newRow("declared twice as large") << quint64(2000) << 50 << 2 << false;
    // Stopped at the first piece past the size, before any percentage.
    QTest::newRow("more than declared") << quint64(10) << 0 << 0 << true;
}

void TestGameDownload::progressWhileArriving()
{
    QFETCH(quint64, declared);
    QFETCH(int, finalPercent);
    QFETCH(int, minimumUpdates);
    QFETCH(bool, stopped);
    // 1000 bytes sent in 10 pieces of 100 with 15 ms between, so percentages can change while the
    // body arrives.
    const QByteArray body = QByteArray("0123456789").repeated(100);
    ServeManifest({{QStringLiteral("slow.bin"), Md5Hex(body), QVariant(declared), 1}});
    TestHttpResponse slow = Body(body);
    slow.chunkSize = 100;
    slow.pauseMs = 15;
    server->setResponse("/demo/slow.bin", slow);

    GameDownload dialog(game, Patch, true, holder);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    QList<int> percents;
    const QString prefix = QStringLiteral("Downloading demo/slow.bin: ");
    // Every text the line shows: the one it enters the list with, then each rewrite.
    auto note = [&](const QModelIndex &index) {
        const QString text = index.data().toString();
        if (text.startsWith(prefix) && text.endsWith(u'%'))
            percents.append(text.mid(prefix.size()).chopped(1).toInt());
    };
    // Percent lines entering the list are recorded here, each later rewrite through dataChanged.
    connect(list->model(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex &, int first, int last) {
                for (int i = first; i <= last; ++i)
                    note(list->model()->index(i, 0));
            });
    connect(list->model(), &QAbstractItemModel::dataChanged, this, note);
    if (stopped) {
        bool pressedOk = false;
        // The size limit fails the file, so the run stays open and OK is pressed.
        QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));
        QVERIFY(ListLines(dialog).contains(QStringLiteral("Checksum mismatch: demo/slow.bin")));
        QVERIFY(!QFileInfo::exists(Local(QStringLiteral("u-1/demo/slow.bin"))));
    } else {
        QCOMPARE(ExecWithin(dialog), int(QDialog::Accepted));
    }

    // Shown while the body arrives, not only at its end.
    QVERIFY(percents.size() >= minimumUpdates);
    // QList::value gives 0 on an empty list, which the stopped row expects.
    QCOMPARE(percents.value(percents.size() - 1), finalPercent);
    // Percentages never go back.
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents.at(i) >= percents.at(i - 1));
    for (const int percent : std::as_const(percents))
        QVERIFY(percent <= 100);
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/slow.bin"))), stopped ? QByteArray() : body);
}

void TestGameDownload::closing_data()
{
    QTest::addColumn<bool>("autoClose");
    QTest::newRow("closes by itself") << true;
    QTest::newRow("waits for OK") << false;
}

void TestGameDownload::closing()
{
    QFETCH(bool, autoClose);
    // An empty manifest: the run ends without fetching any file.
    ServeManifest({});
    GameDownload dialog(game, Download, autoClose, holder);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    bool okWasEnabled = false;
    bool cancelWasEnabled = true;
    bool pressedOk = false;
    if (!autoClose) {
        // Reacts only once the closing line is the last row.
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (list->item(list->count() - 1)->text() != u"Download finished.")
                return;
            // Look once the run has handed control back, then press OK.
            QTimer::singleShot(0, &dialog, [&] {
                okWasEnabled = BoxButton(dialog, QDialogButtonBox::Ok)->isEnabled();
                cancelWasEnabled = BoxButton(dialog, QDialogButtonBox::Cancel)->isEnabled();
                QVERIFY(dialog.isVisible());
                pressedOk = true;
                BoxButton(dialog, QDialogButtonBox::Ok)->click();
            });
        });
    }
    QCOMPARE(ExecWithin(dialog), int(QDialog::Accepted));
    QCOMPARE(ListLines(dialog).last(), QStringLiteral("Download finished."));
    QCOMPARE(pressedOk, !autoClose);
    if (!autoClose) {
        // At the end OK is enabled and Cancel disabled.
        QVERIFY(okWasEnabled);
        QVERIFY(!cancelWasEnabled);
    }
}

void TestGameDownload::cancelMidTransfer()
{
    // 4000 bytes in pieces of 100 with 20 ms between, about 40 pieces, so Cancel comes while the
    // body still arrives.
    const QByteArray body = QByteArray("x").repeated(4000);
    ServeManifest({{QStringLiteral("a.txt"), Md5Hex(body), body.size(), 1},
                   {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}});
    TestHttpResponse slow = Body(body);
    slow.chunkSize = 100;
    slow.pauseMs = 20;
    server->setResponse("/demo/a.txt", slow);
    server->setFile("/demo/b.txt", "b");
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/a.txt")), "earlier"));

    GameDownload dialog(game, Download, true, holder);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    QStringList atCancel;
    connect(list->model(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &index) {
        // Cancel is clicked at a.txt's first percentage, and the list is kept as it stood then.
        if (atCancel.isEmpty() && index.data().toString().startsWith(u"Downloading demo/a.txt: ")) {
            atCancel = ListLines(dialog);
            BoxButton(dialog, QDialogButtonBox::Cancel)->click();
        }
    });
    QCOMPARE(ExecWithin(dialog), int(QDialog::Rejected));
    QVERIFY(!atCancel.isEmpty());
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.txt"))), QByteArray("earlier"));
    // Bounded wait for something that must NOT happen: more lines or writes
    // after the reply was aborted.
    QTest::qWait(200);
    QCOMPARE(ListLines(dialog), atCancel);
    // What arrived before Cancel is kept beside the untouched target.
    const QString partial = QStringLiteral(".a.txt.") + Md5Hex(body) + QStringLiteral(".zolpart");
    // Only the partial file, the untouched target and the manifest remain.
    QCOMPARE(QDir(Local(QStringLiteral("u-1/demo"))).entryList(QDir::Files | QDir::Hidden),
             (QStringList{partial, QStringLiteral("a.txt"), QStringLiteral("patch.db")}));
    const QByteArray kept = ReadFile(Local(QStringLiteral("u-1/demo/") + partial));
    // A non-empty, proper prefix of the body.
    QVERIFY(!kept.isEmpty() && kept.size() < body.size());
    QVERIFY(body.startsWith(kept));
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.txt"))), QByteArray("earlier"));
    // b.txt never starts.
    QVERIFY(!server->requestedPaths().contains("/demo/b.txt"));
}

void TestGameDownload::cancelWithSeveralInFlight()
{
    settings->connections = 4;
    QList<ManifestRow> rows;
    QMap<QString, QByteArray> bodies; // by partial file, of the four that start
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        // 4000 to 4004 bytes of noise, so each file has its own digest and partial name.
        const QByteArray body = Noise(4000 + i);
        rows.append({name, Md5Hex(body), body.size(), 1});
        TestHttpResponse slow = Body(body);
        slow.chunkSize = 100;
        slow.pauseMs = 20;
        server->setResponse("/demo/" + name.toUtf8(), slow);
        // f4 is fifth and never starts while four are in flight, so it gets no partial file.
        if (i < 4)
            bodies.insert(PartialFilePath(Local(QStringLiteral("u-1/demo/") + name), Md5Hex(body)),
                          body);
    }
    ServeManifest(rows);

    GameDownload dialog(game, Patch, true, holder);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    QStringList atCancel;
    QMap<QString, qint64> keptAtCancel;
    connect(list->model(), &QAbstractItemModel::dataChanged, this, [&] {
        const QStringList shown = ListLines(dialog);
        const auto arriving = std::count_if(shown.cbegin(), shown.cend(), [](const QString &line) {
            return line.startsWith(u"Downloading demo/f") && line.endsWith(u'%');
        });
        // Acts once, when all four files show a percentage.
        if (!atCancel.isEmpty() || arriving < 4)
            return;
        atCancel = shown;
        BoxButton(dialog, QDialogButtonBox::Cancel)->click();
        // Sizes taken right after the click; any growth found after the wait would mean writes
        // after Cancel.
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
            keptAtCancel.insert(it.key(), QFileInfo(it.key()).size());
    });
    QCOMPARE(ExecWithin(dialog), int(QDialog::Rejected));
    // 7 = three manifest lines and four progress lines.
    QCOMPARE(atCancel.size(), 7);
    // Bounded wait for lines and writes that must NOT come after Cancel.
    QTest::qWait(200);
    QCOMPARE(ListLines(dialog), atCancel);
    // Every file in flight keeps what arrived, beside a target never made.
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
        const QByteArray kept = ReadFile(it.key());
        QVERIFY2(!kept.isEmpty() && it.value().startsWith(kept),
                 qPrintable(it.key() + QStringLiteral(" %1 bytes").arg(kept.size())));
        QCOMPARE(kept.size(), keptAtCancel.value(it.key()));
    }
    // Four files besides patch.db: the partial files; no target was made.
    QCOMPARE(FilesBelow(Local(QStringLiteral("u-1/demo")), QStringLiteral("patch.db")).size(), 4);
    QVERIFY(!server->requestedPaths().contains("/demo/f4.bin"));
}

void TestGameDownload::destroyedMidTransfer()
{
    const QByteArray body = QByteArray("y").repeated(4000);
    ServeManifest({{QStringLiteral("a.txt"), Md5Hex(body), body.size(), 1}});
    TestHttpResponse slow = Body(body);
    slow.chunkSize = 100;
    slow.pauseMs = 20;
    server->setResponse("/demo/a.txt", slow);
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/a.txt")), "earlier"));

    // Made on the heap so it can be deleted in the middle of its run; autoClose is false.
    QPointer<GameDownload> dialog = new GameDownload(game, Patch, false, holder);
    dialog->show();
    // Waits until a.txt shows a percentage, so the transfer is under way.
    QTRY_VERIFY(ListLines(*dialog)
                    .value(ListLines(*dialog).size() - 1)
                    .startsWith(u"Downloading demo/a.txt: "));
    delete dialog.data();
    // Bounded wait for writes that must NOT come once the dialog is gone.
    QTest::qWait(200);
    FileMap left = FilesBelow(Local(QStringLiteral("u-1/demo")), QStringLiteral("patch.db"));
    // The partial file keeps a prefix of the body; besides it only the earlier a.txt remains.
    const QByteArray kept =
        left.take(QStringLiteral(".a.txt.") + Md5Hex(body) + QStringLiteral(".zolpart"));
    QVERIFY(!kept.isEmpty() && body.startsWith(kept));
    QCOMPARE(left, (FileMap{{QStringLiteral("a.txt"), "earlier"}}));
}

void TestGameDownload::foreignEventsIgnored()
{
    const QByteArray body = QByteArray("z").repeated(1000);
    ServeManifest({{QStringLiteral("a.txt"), Md5Hex(body), body.size(), 1},
                   {QStringLiteral("b.txt"), Md5Hex("b"), 1, 1}});
    TestHttpResponse slow = Body(body);
    slow.chunkSize = 100;
    slow.pauseMs = 20;
    server->setResponse("/demo/a.txt", slow);
    server->setFile("/demo/b.txt", "b");

    GameDownload dialog(game, Patch, true, holder);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    bool posted = false;
    connect(list->model(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &index) {
        if (!posted && index.data().toString().startsWith(u"Downloading demo/a.txt: ")) {
            posted = true;
            // Posted by the test while a.txt still arrives: an unknown user event and a
            // FileSkippedEvent the run did not send.
            QCoreApplication::postEvent(&dialog, new QEvent(QEvent::Type(QEvent::User + 1)));
            QCoreApplication::postEvent(&dialog, new FileSkippedEvent);
        }
    });
    QCOMPARE(ExecWithin(dialog), int(QDialog::Accepted));
    QVERIFY(posted);
    // The normal lines only: no skip line and no file taken out of turn, and a.txt completes.
    QCOMPARE(ListLines(dialog), (QStringList{QStringLiteral("Gathering game download info..."),
                                             QStringLiteral("Downloading demo/patch.db"),
                                             QStringLiteral("Parsing game download info..."),
                                             QStringLiteral("Downloading demo/a.txt: 100%"),
                                             QStringLiteral("Downloading demo/b.txt: 100%"),
                                             QStringLiteral("Download finished.")}));
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.txt"))), body);
}

void TestGameDownload::withoutMainWindow_data()
{
    QTest::addColumn<DownloadMode>("mode");
    QTest::addColumn<bool>("autoClose");
    QTest::addColumn<QStringList>("lines");

    // Download shows the client gathering line and then finishes; Patch shows only the closing
    // line.
    QTest::newRow("download, closes by itself")
        << Download << true
        << QStringList{QStringLiteral("Gathering client download info..."),
                       QStringLiteral("Download finished.")};
    QTest::newRow("patch, waits for OK")
        << Patch << false << QStringList{QStringLiteral("Download finished.")};
}

void TestGameDownload::withoutMainWindow()
{
    QFETCH(DownloadMode, mode);
    QFETCH(bool, autoClose);
    QFETCH(QStringList, lines);
    ServeManifest({});

    GameDownload dialog(game, mode, autoClose, nullptr);
    if (!autoClose) {
        // OK is already enabled when the constructor returns, so the run has ended by then.
        QVERIFY(BoxButton(dialog, QDialogButtonBox::Ok)->isEnabled());
        QTimer::singleShot(0, BoxButton(dialog, QDialogButtonBox::Ok), &QPushButton::click);
    }
    QCOMPARE(ExecWithin(dialog), int(QDialog::Accepted));
    QCOMPARE(ListLines(dialog), lines);
    // Not even patch.db is requested.
    QVERIFY(server->requestedPaths().isEmpty());
}

QTEST_MAIN(TestGameDownload)
#include "tst_gamedownload.moc"
