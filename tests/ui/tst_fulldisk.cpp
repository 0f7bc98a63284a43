/*
 * Runs the program against a working folder that is almost out of space and checks that nothing it
 * already had is lost. initTestCase moves the test process into a mount namespace of its own, once
 * for all tests. init then mounts a 1 MiB tmpfs over a fresh served workspace. Each test fills it
 * until about 64 KiB stay free, then runs either the main window's catalogue fetch or a patch
 * download. The tests compare the earlier files byte for byte, list every file left on the volume
 * and read the program log; cleanup leaves the folder and detaches the mount before releasing the
 * workspace.
 */
#include "download/GameDownload.h"
#include "download/GameFolder.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "PortalTexts.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "app/ProgramLog.h"
#include "entry/GameEntry.h"
#include "library/MainWindow.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sched.h>
#include <sys/mount.h>

// A nearly full disk: the working folder is a small tmpfs, mounted in a mount
// namespace of this test process alone, so nothing outlives the test.

namespace {

// The tmpfs size in bytes, passed to mount as "size=1048576".
const qint64 volumeBytes = 1024 * 1024;
// What Fill leaves free; the payloads below are several times larger so they cannot fit: the
// catalogue icon is 3 × 64 KiB and the game file 8 × 64 KiB = 512 KiB.
const qint64 leftFree = 64 * 1024;

// Every file below `root`, relative to it, sorted.
QStringList FilesBelow(const QString &root)
{
    QStringList files;
    // Hidden is included so that a dot-named file left behind by a failed write shows up and
    // breaks the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // Sorted so the result can be compared with a literal list whatever order the iterator walks
    // in.
    files.sort();
    return files;
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void catalogueKeptWhole();
    void gameFileNotSaved();

private:
    // Fills the volume until only about `leftFree` bytes are free.
    bool Fill();

    std::unique_ptr<ServedWorkspace> workspace;
    // Set only once the mount has succeeded, so cleanup never unmounts a folder that init did not
    // mount, for example after a failed QVERIFY returned early.
    bool mounted = false;
};

void TestFullDisk::initTestCase()
{
    // A private mount namespace needs root (or CAP_SYS_ADMIN); CI and the
    // sessions run as root, a developer's account may not.
    if (unshare(CLONE_NEWNS) != 0)
        QSKIP("cannot make a private mount namespace (needs root): no small volume to fill");
    // Marks every mount private, so the tmpfs mounted later in this namespace does not propagate
    // to mounts shared with the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("cannot make the mounts private to this test");
}

void TestFullDisk::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    // tmpfs takes its limit as a byte count in the mount options.
    const QByteArray options = "size=" + QByteArray::number(volumeBytes);
    const QByteArray where = QFile::encodeName(workspace->path());
    // Mounting over the workspace folder hides whatever it already held until the mount is gone.
    QVERIFY2(mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0,
             "cannot mount a tmpfs");
    mounted = true;
    // The current folder still names the folder under the new volume.
    QVERIFY(QDir::setCurrent(workspace->path()));
}

void TestFullDisk::cleanup()
{
    // Leaves the mounted folder first, so the process's current folder does not keep the detached
    // volume alive.
    QDir::setCurrent(QDir::tempPath());
    if (mounted)
        umount2(QFile::encodeName(workspace->path()).constData(), MNT_DETACH);
    mounted = false;
    // Released only after the unmount, so the workspace tears down its folder on the underlying
    // disk.
    workspace.reset();
}

bool TestFullDisk::Fill()
{
    // Example: with 1,000,000 bytes free the filler gets 1,000,000 − 65,536 = 934,464 bytes; a
    // short write returns false, so a test never runs with more room than it assumes.
    const qint64 available = QStorageInfo(workspace->path()).bytesAvailable();
    if (available <= leftFree)
        return true;
    QFile filler(workspace->local(QStringLiteral("filler")));
    return filler.open(QIODevice::WriteOnly) &&
           filler.write(QByteArray(int(available - leftFree), 'f')) == available - leftFree;
}

void TestFullDisk::catalogueKeptWhole()
{
    CatalogueGame old;
    old.uuid = QStringLiteral("old-game");
    old.nickname = QStringLiteral("old");
    old.title = QStringLiteral("Old Game");
    // Written before Fill, so this small catalogue already sits on the volume and is what must
    // survive.
    QVERIFY(WriteCatalogue(workspace->local(QStringLiteral("library.db")), {old}));
    const QByteArray earlier = ReadFile(workspace->local(QStringLiteral("library.db")));
    QVERIFY(!earlier.isEmpty());

    // The new catalogue is larger than what is left on the volume.
    QTemporaryDir scratch;
    CatalogueGame fresh;
    fresh.uuid = QStringLiteral("new-game");
    fresh.nickname = QStringLiteral("new");
    fresh.icon = Noise(int(3 * leftFree));
    // Built in a scratch folder on the ordinary disk, where its size is no problem, then served as
    // /library.db.
    QVERIFY(WriteCatalogue(scratch.filePath(QStringLiteral("library.db")), {fresh}));
    workspace->server.setFile("/library.db",
                              ReadFile(scratch.filePath(QStringLiteral("library.db"))));
    QVERIFY(Fill());

    MainWindow window(&workspace->settings);
    window.Initialize(0, nullptr);
    // Waits up to 15 seconds for the GAME_LIBRARY connection to exist before checking what the
    // fetch left behind.
    QTRY_VERIFY_WITH_TIMEOUT(QSqlDatabase::contains(QStringLiteral("GAME_LIBRARY")), 15000);

    QCOMPARE(ReadFile(workspace->local(QStringLiteral("library.db"))), earlier);
    // Only the filler and the old catalogue: the failed fetch leaves no second file on the volume.
    QCOMPARE(FilesBelow(workspace->path()),
             (QStringList{QStringLiteral("filler"), QStringLiteral("library.db")}));
    QCOMPARE(LogMessages(workspace->logPath()),
             (QByteArrayList{"Failed to save file library.db", "library.db: disk full"}));
    // The earlier catalogue is listed.
    const QList<GameEntry *> entries = window.findChildren<GameEntry *>();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->Info().uuid, old.uuid);
}

void TestFullDisk::gameFileNotSaved()
{
    const QByteArray large = Noise(int(8 * leftFree));
    QTemporaryDir scratch;
    QVERIFY(WritePatchDb(scratch.filePath(QStringLiteral("patch.db")),
                         {{QStringLiteral("a.bin"), Md5Hex(large), large.size(), 1}}));
    workspace->server.setFile("/demo/patch.db",
                              ReadFile(scratch.filePath(QStringLiteral("patch.db"))));
    TestHttpResponse slow;
    slow.body = large;
    // 512 KiB sent in 32 pieces of 16 KiB with 2 ms between them, so the disk fills while the body
    // is still arriving.
    slow.chunkSize = 16384;
    slow.pauseMs = 2;
    workspace->server.setResponse("/demo/a.bin", slow);
    // An earlier run made the folder and left a file.
    QVERIFY(WriteFile(workspace->local(QStringLiteral("u-1/") + GameFolderRecordName()), "run\n"));
    QVERIFY(WriteFile(workspace->local(QStringLiteral("u-1/demo/a.bin")), "earlier"));
    QVERIFY(Fill());

    MainWindow window(&workspace->settings);
    auto *holder = new QWidget(&window);
    GameInfo game;
    game.title = QStringLiteral("Demo");
    game.nickname = QStringLiteral("demo");
    game.uuid = QStringLiteral("u-1");
    // Patch mode with the dialog closing itself unless a file was lost.
    GameDownload dialog(game, Patch, true, holder);
    bool pressedOk = false;
    QCOMPARE(ExecPressingOk(dialog, &pressedOk), int(QDialog::Accepted));
    QVERIFY(pressedOk); // the lost file keeps the dialog open

    const QStringList lines = ListLines(dialog);
    // Skips the three manifest lines and the file's own progress line (index 3, checked below).
    QCOMPARE(lines.mid(4),
             (QStringList{QStringLiteral("Failed to save file demo/a.bin"),
                          QStringLiteral("demo/a.bin: disk full"),
                          QStringLiteral("1 file could not be downloaded."),
                          QStringLiteral("demo/a.bin"), QStringLiteral("Download finished.")}));
    QCOMPARE(LogMessages(workspace->logPath()),
             (QByteArrayList{"u-1: Failed to save file demo/a.bin", "u-1: demo/a.bin: disk full",
                             "u-1: 1 file could not be downloaded."}));
    // The transfer stopped when the disk was full, long before the end.
    QVERIFY2(!lines.at(3).endsWith(u"100%"), qPrintable(lines.at(3)));
    QCOMPARE(ReadFile(workspace->local(QStringLiteral("u-1/demo/a.bin"))), QByteArray("earlier"));
    // No dot-named partial file of demo/a.bin remains: the pieces written before the disk filled
    // are gone.
    QCOMPARE(FilesBelow(workspace->path()),
             (QStringList{QStringLiteral("filler"), QStringLiteral("u-1/") + GameFolderRecordName(),
                          QStringLiteral("u-1/demo/a.bin"), QStringLiteral("u-1/demo/patch.db")}));
}

QTEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
