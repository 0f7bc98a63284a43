/*
 * Tests what the download dialog and the log show when single files of a run fail, while the other
 * files still arrive. Each test builds a served workspace with a generated patch.db manifest, then
 * sets per-path server answers, sometimes a redirect, a folder in the way or a nearly full tmpfs.
 * It then runs GameDownload to OK and compares the dialog's lines and the log's messages with
 * exact expected lists. failureKinds covers one failure per row. lostPathsListed checks the
 * closing list of lost paths, its cap of 20 and reason placement when several transfers run at
 * once.
 */
#include "download/GameDownload.h"
#include "download/GameFolder.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "PortalTexts.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "library/MainWindow.h"

#include <QSqlDatabase>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sched.h>
#include <sys/mount.h>

// What a player reads when a file of a run is lost: the file's own line, the
// file and the reason in words under it, and at the end the count followed
// by the lost files' paths. The log holds the same, each with the game's uuid.

namespace {

// Content of demo/b.txt, the file that must still arrive after demo/a.bin fails.
const QByteArray good = "good";
const QString finished = QStringLiteral("Download finished.");

// Chooses how failureKinds makes demo/a.bin fail; only Served uses the row's response as given.
enum class Place {
    Served,      // the server's answer below
    Refused,     // redirected to a port nothing listens on
    FolderThere, // a folder stands where the file goes
    DiskFull,    // the working folder is a small volume, nearly full
};

// Builds a server answer with just a status and body, leaving the other response fields at their
// defaults.
TestHttpResponse Answer(int status, const QByteArray &body)
{
    TestHttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

} // namespace

// Registers Place with the meta-type system, which QTest::addColumn<Place> and QFETCH need.
Q_DECLARE_METATYPE(Place)

class TestFailureLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failureKinds_data();
    void failureKinds();
    void lostPathsListed_data();
    void lostPathsListed();

private:
    // Maps a path relative to the workspace onto its absolute location.
    QString Local(const QString &relative) const { return workspace->local(relative); }
    void Serve(const QList<ManifestRow> &rows);
    bool MountSmallVolume();

    // Recreated by init for each row and destroyed last in cleanup, after the window that was
    // given its settings.
    std::unique_ptr<ServedWorkspace> workspace;
    std::unique_ptr<MainWindow> window;
    // Child of window, so Qt deletes it with the window; cleanup only clears the pointer.
    QWidget *holder = nullptr;
    GameInfo game;
    // Holds the reason text when initTestCase could not set up private mounts; DiskFull rows skip
    // with it.
    QString privateMounts; // empty when this process has mounts of its own
    // Set once the tmpfs is over the workspace, so cleanup knows to unmount it.
    bool mounted = false;
};

// Runs once: unshare gives the process its own mount namespace, and remounting "/" recursively
// private keeps later tmpfs mounts from propagating out of it.
void TestFailureLines::initTestCase()
{
    // A small volume of its own needs a private mount namespace (root, as in CI).
    if (unshare(CLONE_NEWNS) != 0)
        privateMounts = QStringLiteral("cannot make a private mount namespace (needs root)");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        privateMounts = QStringLiteral("cannot make the mounts private to this test");
}

// A fresh workspace per row keeps one row's files and server answers from leaking into the next.
void TestFailureLines::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    game.title = QStringLiteral("Demo");
    game.nickname = QStringLiteral("demo");
    game.uuid = QStringLiteral("u-1");
}

// Order matters: the window goes before the workspace whose settings it uses.
void TestFailureLines::cleanup()
{
    window.reset();
    holder = nullptr;
    if (mounted) {
        // The current folder lies inside the mounted volume, so step out of it before unmounting;
        // MNT_DETACH unmounts lazily even if something still holds it.
        QDir::setCurrent(QDir::tempPath());
        umount2(QFile::encodeName(workspace->path()).constData(), MNT_DETACH);
        mounted = false;
    }
    workspace.reset();
    // Drops the connection registered as patch.db so the next row can open it again.
    QSqlDatabase::removeDatabase(QStringLiteral("patch.db"));
}

// Writes the manifest rows into a patch.db in a scratch folder and serves its bytes at
// /demo/patch.db; the scratch folder is deleted on return.
void TestFailureLines::Serve(const QList<ManifestRow> &rows)
{
    QTemporaryDir scratch;
    QVERIFY(WritePatchDb(scratch.filePath(QStringLiteral("patch.db")), rows));
    workspace->server.setFile("/demo/patch.db",
                              ReadFile(scratch.filePath(QStringLiteral("patch.db"))));
}

// Mounts a 1 MiB tmpfs over the workspace folder and fills it until about 64 KiB stay free, so a
// 512 KiB download cannot be saved. Returns false if any step fails.
bool TestFailureLines::MountSmallVolume()
{
    const QByteArray where = QFile::encodeName(workspace->path());
    if (mount("tmpfs", where.constData(), "tmpfs", 0, "size=1048576") != 0)
        return false;
    mounted = true;
    // The current folder still names the folder under the new volume.
    if (!QDir::setCurrent(workspace->path()))
        return false;
    // Leave about 64 KiB free.
    const qint64 fill = QStorageInfo(workspace->path()).bytesAvailable() - 64 * 1024;
    // If fill is zero or negative the volume already has little room and nothing is written.
    QFile filler(Local(QStringLiteral("filler")));
    return fill <= 0 ||
           (filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(fill, 'f')) == fill);
}

void TestFailureLines::failureKinds_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<TestHttpResponse>("response");
    QTest::addColumn<qint64>("listedSize"); // the manifest's size of demo/a.bin
    QTest::addColumn<QString>("progress");  // the file's "Downloading" line at the end
    QTest::addColumn<QString>("own");       // the line the dialog has always given
    QTest::addColumn<QString>("words");

    // 524288 bytes of noise; failureKinds regenerates the same size to list its checksum.
    const QByteArray body = Noise(512 * 1024);
    const qint64 size = body.size();
    const QString plain = QStringLiteral("Downloading demo/a.bin");
    const QString whole = QStringLiteral("Downloading demo/a.bin: 100%");
    const auto error = [](QNetworkReply::NetworkError code) {
        return QStringLiteral("Network Error: %1").arg(int(code));
    };

    // For "Downloading demo/a.bin" without a percentage the failure came before any progress was
    // shown.
    QTest::newRow("404") << Place::Served << Answer(404, "no such file") << size << plain
                         << error(QNetworkReply::ContentNotFoundError)
                         << u"not found on the server (HTTP 404)"_qs;
    QTest::newRow("500") << Place::Served << Answer(500, "broken") << size << plain
                         << error(QNetworkReply::InternalServerError)
                         << u"server error (HTTP 500)"_qs;
    QTest::newRow("503") << Place::Served << Answer(503, "later") << size << plain
                         << error(QNetworkReply::ServiceUnavailableError)
                         << u"server busy (HTTP 503)"_qs;
    QTest::newRow("connection refused") << Place::Refused << TestHttpResponse() << size << plain
                                        << error(QNetworkReply::ConnectionRefusedError)
                                        << u"server unreachable (connection refused)"_qs;
    // dropAfter is 262144 of 524288 bytes, so the connection closes halfway and the last progress
    // line reads 50%.
    TestHttpResponse cut = Answer(200, body);
    cut.dropAfter = body.size() / 2;
    QTest::newRow("cut off") << Place::Served << cut << size
                             << QStringLiteral("Downloading demo/a.bin: 50%")
                             << error(QNetworkReply::RemoteHostClosedError)
                             << u"the server closed the connection"_qs;
    // A body of the listed length but drawn from an offset noise stream, so the size matches and
    // only the checksum can reject it.
    QTest::newRow("checksum") << Place::Served << Answer(200, Noise(body.size() + 1).mid(1)) << size
                              << whole << u"Checksum mismatch: demo/a.bin"_qs
                              << u"not the file the manifest lists (checksum mismatch)"_qs;
    // Lists 1000 bytes but serves 524288, so the own line is a checksum mismatch and the words
    // name the listed size.
    QTest::newRow("larger than listed") << Place::Served << Answer(200, body) << qint64(1000)
                                        << plain << u"Checksum mismatch: demo/a.bin"_qs
                                        << u"larger than the 1000 bytes the manifest lists"_qs;
    QTest::newRow("folder in the way") << Place::FolderThere << Answer(200, body) << size << plain
                                       << u"Failed to save file demo/a.bin"_qs
                                       << u"could not be written (a folder stands in its place)"_qs;
    // An empty progress lets failureKinds take whatever "Downloading demo/a.bin" line the full
    // volume allowed.
    QTest::newRow("disk full") << Place::DiskFull << Answer(200, body) << size << QString()
                               << u"Failed to save file demo/a.bin"_qs << u"disk full"_qs;
}

void TestFailureLines::failureKinds()
{
    QFETCH(Place, place);
    QFETCH(TestHttpResponse, response);
    QFETCH(qint64, listedSize);
    QFETCH(QString, progress);
    QFETCH(QString, own);
    QFETCH(QString, words);

    const QByteArray body = Noise(512 * 1024);
    // The volume is mounted before any files are written, so the record, the manifest download and
    // both files all land on it.
    if (place == Place::DiskFull) {
        if (!privateMounts.isEmpty())
            QSKIP(qPrintable(privateMounts + QStringLiteral(": no small volume to fill")));
        QVERIFY2(MountSmallVolume(), "cannot mount and fill a small tmpfs");
    }
    // Puts a record of an earlier run in the game's folder u-1 before the dialog starts.
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/") + GameFolderRecordName()), "earlier run\n"));
    Serve({{QStringLiteral("a.bin"), Md5Hex(body), listedSize, 1},
           {QStringLiteral("b.txt"), Md5Hex(good), good.size(), 1}});
    workspace->server.setFile("/demo/b.txt", good);
    if (place == Place::Refused) {
        TestHttpResponse moved;
        // The redirect target port is one nothing listens on, so following it fails with
        // connection refused.
        moved.redirectTo = "http://127.0.0.1:" + QByteArray::number(RefusedPort()) + "/demo/a.bin";
        workspace->server.setResponse("/demo/a.bin", moved);
    } else {
        workspace->server.setResponse("/demo/a.bin", response);
    }
    if (place == Place::FolderThere)
        QVERIFY(QDir().mkpath(Local(QStringLiteral("u-1/demo/a.bin/inside"))));

    window = std::make_unique<MainWindow>(&workspace->settings);
    holder = new QWidget(window.get());
    GameDownload dialog(game, Patch, true, holder);
    bool pressedOk = false;
    // ExecPressingOk returns the dialog's result and reports through pressedOk whether OK had to
    // be pressed.
    QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));
    QVERIFY(pressedOk); // a lost file keeps the dialog open

    const QString reason = QStringLiteral("demo/a.bin: ") + words;
    QStringList lines = ListLines(dialog);
    // How far a full disk lets the file get depends on the volume.
    if (progress.isEmpty() && lines.size() > 3 && lines.at(3).startsWith(u"Downloading demo/a.bin"))
        progress = lines.at(3);
    // Expected lines in order: three setup lines, a.bin's progress, its own error line, the
    // reason, b.txt's full progress, the count, the lost path and the final line.
    QCOMPARE(lines, (QStringList{QStringLiteral("Gathering game download info..."),
                                 QStringLiteral("Downloading demo/patch.db"),
                                 QStringLiteral("Parsing game download info..."), progress, own,
                                 reason, QStringLiteral("Downloading demo/b.txt: 100%"),
                                 QStringLiteral("1 file could not be downloaded."),
                                 QStringLiteral("demo/a.bin"), finished}));
    // The log holds only the failure lines and the count, each prefixed with the game's uuid;
    // progress lines and the path list do not appear.
    QCOMPARE(LogMessages(workspace->logPath()),
             (QByteArrayList{"u-1: " + own.toUtf8(), "u-1: " + reason.toUtf8(),
                             "u-1: 1 file could not be downloaded."}));
    // The failure stopped only its own file.
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/b.txt"))), good);
    // isFile stays false in the folder row too, since a.bin there is a directory.
    QVERIFY(!QFileInfo(Local(QStringLiteral("u-1/demo/a.bin"))).isFile());
}

void TestFailureLines::lostPathsListed_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<int>("connections");

    // 20 is the most paths listed; 23 lost shows 20 and then "and 3 more".
    QTest::newRow("2 lost") << 2 << 1;
    QTest::newRow("20 lost: all listed") << 20 << 1;
    QTest::newRow("23 lost: 20 listed") << 23 << 1;
    QTest::newRow("23 lost, 4 in flight: in queue order") << 23 << 4;
}

void TestFailureLines::lostPathsListed()
{
    QFETCH(int, missing);
    QFETCH(int, connections);
    workspace->settings.connections = connections;

    // Every other file is missing on the server, among files that arrive.
    QList<ManifestRow> rows;
    QStringList lost;
    // With missing = 23 there are 46 files f00.txt to f45.txt; odd indices get 404, even ones are
    // served.
    for (int i = 0; i < 2 * missing; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        const QByteArray bytes = "file " + name.toUtf8();
        rows.append({name, Md5Hex(bytes), bytes.size(), 1});
        if (i % 2 == 1) {
            lost.append(QStringLiteral("demo/") + name);
            // A slower answer for earlier files: with several in flight, later
            // files end first.
            TestHttpResponse gone = Answer(404, QByteArray());
            // With four connections f01 waits 5*45 = 225 ms and f45 waits 5 ms, so later files
            // finish first; with one connection nothing is delayed.
            gone.delayMs = connections > 1 ? 5 * (2 * missing - i) : 0;
            workspace->server.setResponse("/demo/" + name.toUtf8(), gone);
        } else {
            workspace->server.setFile("/demo/" + name.toUtf8(), bytes);
        }
    }
    Serve(rows);

    window = std::make_unique<MainWindow>(&workspace->settings);
    holder = new QWidget(window.get());
    GameDownload dialog(game, Patch, true, holder);
    QCOMPARE(ExecPressingOk(dialog), int(QDialog::Accepted));

    // For 23 lost: the count line, the first 20 lost paths in manifest order, "and 3 more", then
    // the final line, 24 lines compared against the end of the dialog.
    QStringList expectedEnd{QStringLiteral("%1 files could not be downloaded.").arg(missing)};
    expectedEnd += lost.mid(0, 20);
    if (missing > 20)
        expectedEnd.append(QStringLiteral("and %1 more").arg(missing - 20));
    expectedEnd.append(finished);
    const QStringList lines = ListLines(dialog);
    QCOMPARE(lines.mid(lines.size() - expectedEnd.size()), expectedEnd);

    // Each lost file's reason sits directly under its own line, in the list and the log.
    QByteArrayList expectedLog;
    for (const QString &path : std::as_const(lost)) {
        const QString reason = path + QStringLiteral(": not found on the server (HTTP 404)");
        const qsizetype at = lines.indexOf(QStringLiteral("Downloading ") + path);
        QVERIFY2(at >= 0, qPrintable(path));
        // A 404 shows no percentage, so the path's plain line is followed by the network error
        // line and then its reason.
        QCOMPARE(lines.mid(at + 1, 2), (QStringList{QStringLiteral("Network Error: 203"), reason}));
        expectedLog.append("u-1: Network Error: 203");
        expectedLog.append("u-1: " + reason.toUtf8());
    }
    QByteArrayList logged = LogMessages(workspace->logPath());
    // The last log message is the count line alone; the lost paths themselves are not logged.
    QCOMPARE(logged.takeLast(), "u-1: " + expectedEnd.first().toUtf8());
    // With several in flight the log follows the order the files ended in.
    std::sort(logged.begin(), logged.end());
    std::sort(expectedLog.begin(), expectedLog.end());
    QCOMPARE(logged, expectedLog);
}

QTEST_MAIN(TestFailureLines)
#include "tst_failurelines.moc"
