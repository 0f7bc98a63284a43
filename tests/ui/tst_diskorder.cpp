// A power cut must not leave a game "Installed" with files that never reached
// the disk, nor an empty catalogue: every file is synced before its rename,
// every folder that received one before the marker goes in, the marker last.
#include "download/DiskSync.h"
#include "download/GameDownload.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "ServedWorkspace.h"
#include "TestSigner.h"
#include "download/GameFolder.h"
#include "library/MainWindow.h"

#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString Relative(const QString &path)
{
    return QDir::current().relativeFilePath(path);
}

QString FolderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Walks the record as the disk would see it after a power cut at any point:
// a rename is sound only when the file it moves was synced first (a file
// keeps that through later renames). With `marker`, also: the marker's rename
// is the last one, each folder that received a rename before it was synced
// after that rename and before the marker's, and the marker's folder after it.
// Returns what broke the rules, or an empty string.
QString OrderProblem(const QList<DiskStep> &steps, const QString &marker = QString())
{
    QSet<QString> onDisk;
    QHash<QString, qsizetype> lastRenameInto; // folder -> index of its last rename
    QHash<QString, qsizetype> lastSync;       // folder -> index of its last sync
    qsizetype markerAt = -1;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const DiskStep &step = steps.at(i);
        switch (step.kind) {
        case DiskStep::FileData:
            onDisk.insert(step.path);
            break;
        case DiskStep::Folder:
            lastSync.insert(step.path, i);
            break;
        case DiskStep::Rename:
            if (!onDisk.remove(step.path))
                return QStringLiteral("renamed before it was synced: ") + Relative(step.path);
            onDisk.insert(step.to);
            if (markerAt >= 0)
                return QStringLiteral("renamed after the marker: ") + Relative(step.to);
            if (step.to == marker)
                markerAt = i;
            else
                lastRenameInto.insert(FolderOf(step.to), i);
            break;
        }
    }
    if (marker.isEmpty())
        return QString();
    if (markerAt < 0)
        return QStringLiteral("the marker was not put in place");
    for (auto it = lastRenameInto.cbegin(); it != lastRenameInto.cend(); ++it) {
        qsizetype synced = -1;
        for (qsizetype i = it.value() + 1; i < markerAt; ++i) {
            if (steps.at(i).kind == DiskStep::Folder && steps.at(i).path == it.key())
                synced = i;
        }
        if (synced < 0)
            return QStringLiteral("folder not synced before the marker: ") + Relative(it.key());
    }
    if (lastSync.value(FolderOf(marker), -1) < markerAt)
        return QStringLiteral("the marker's folder was not synced after it");
    return QString();
}

QByteArray DatabaseBytes(const std::function<bool(const QString &)> &write)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("file.db"));
    return write(path) ? ReadFile(path) : QByteArray();
}

const qint64 signedTime = 2000000;

} // namespace

class TestDiskOrder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gameRun_data();
    void gameRun();
    void catalogue_data();
    void catalogue();

private:
    QString Local(const QString &relative) const { return workspace->local(relative); }
    QStringList RenamedTo() const;

    std::unique_ptr<ServedWorkspace> workspace;
    QList<DiskStep> steps;
};

void TestDiskOrder::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    steps.clear();
    SetDiskStepRecorder([this](const DiskStep &step) { steps.append(step); });
}

void TestDiskOrder::cleanup()
{
    SetDiskStepRecorder(nullptr);
    workspace.reset();
    QSqlDatabase::removeDatabase(QStringLiteral("GAME_LIBRARY"));
}

QStringList TestDiskOrder::RenamedTo() const
{
    QStringList targets;
    for (const DiskStep &step : steps) {
        if (step.kind == DiskStep::Rename)
            targets.append(Relative(step.to));
    }
    targets.sort();
    return targets;
}

void TestDiskOrder::gameRun_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("pinned"); // the manifest waits for its signature

    QTest::newRow("one at a time") << 1 << false;
    QTest::newRow("four in flight") << 4 << false;
    QTest::newRow("signed manifest") << 1 << true;
}

void TestDiskOrder::gameRun()
{
    QFETCH(int, connections);
    QFETCH(bool, pinned);

    const TestSigner publisher('\x11');
    workspace->settings.connections = connections;
    if (pinned)
        workspace->settings.publicKey = publisher.publicKeySetting();

    // Files of every kind a run puts in place: engine client files in the
    // game's folder, game files in folders of their own, one that an earlier
    // run left half done, one already right (verified, left alone), the marker.
    const QByteArray client = Pattern("client", 3000);
    const QByteArray dll = Pattern("dll", 5000);
    const QByteArray resumed = Pattern("resumed", 200000);
    const QByteArray deep = Pattern("deep", 6000000); // passes the write-back step
    const QByteArray small = "small";
    const QByteArray verified = Pattern("verified", 4000);
    const QByteArray marker =
        DatabaseBytes([](const QString &path) { return WriteMarker(path, {u"u-1"_qs}); });
    const QByteArray manifest = DatabaseBytes([&](const QString &path) {
        return WritePatchDb(path, {{u"a.bin"_qs, Md5Hex(resumed), resumed.size()},
                                   {u"data/deep/c.bin"_qs, Md5Hex(deep), deep.size()},
                                   {u"data/s.txt"_qs, Md5Hex(small), small.size()},
                                   {u"v.bin"_qs, Md5Hex(verified), verified.size()},
                                   {u"game.zol"_qs, Md5Hex(marker), marker.size()}});
    });
    TestHttpServer &server = workspace->server;
    server.setFile("/client_windows_1_2/zol_client.exe", client);
    server.setFile("/client_windows_1_2/bin/x.dll", dll);
    server.setFile("/demo/patch.db", manifest);
    if (pinned)
        server.setFile("/demo/patch.db.minisig",
                       publisher.sign(manifest, u"demo/patch.db"_qs, signedTime));
    TestHttpResponse ranged;
    ranged.body = resumed;
    ranged.ranges = TestHttpResponse::Ranges::Honoured;
    server.setResponse("/demo/a.bin", ranged);
    server.setFile("/demo/data/deep/c.bin", deep);
    server.setFile("/demo/data/s.txt", small);
    server.setFile("/demo/game.zol", marker);

    CatalogueGame entry;
    entry.uuid = u"u-1"_qs;
    entry.nickname = u"demo"_qs;
    entry.title = u"Demo"_qs;
    entry.minor = 2;
    const QString library = Local(u"library.db"_qs);
    QVERIFY(WriteCatalogue(
        library, {entry},
        {{u"client_windows_1_2"_qs, u"client_windows_1_2/zol_client.exe"_qs, Md5Hex(client),
          client.size()},
         {u"client_windows_1_2"_qs, u"client_windows_1_2/bin/x.dll"_qs, Md5Hex(dll), dll.size()}}));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"GAME_LIBRARY"_qs);
        db.setDatabaseName(library);
        QVERIFY(db.open());
    }
    QVERIFY(WriteFile(Local(u"u-1/"_qs + GameFolderRecordName()), "earlier run\n"));
    QVERIFY(WriteFile(Local(u"u-1/demo/v.bin"_qs), verified));
    const QString partial = u"u-1/demo/.a.bin."_qs + Md5Hex(resumed) + u".zolpart"_qs;
    QVERIFY(WriteFile(Local(partial), resumed.left(70000)));
    steps.clear();

    MainWindow window(&workspace->settings);
    GameInfo game;
    game.title = u"Demo"_qs;
    game.nickname = u"demo"_qs;
    game.uuid = u"u-1"_qs;
    {
        GameDownload dialog(game, Download, true, new QWidget(&window));
        QCOMPARE(ExecWithin(dialog), int(QDialog::Accepted));
        QVERIFY(dialog.ranClean());
    }

    QCOMPARE(ReadFile(Local(u"u-1/zol_client.exe"_qs)), client);
    QCOMPARE(ReadFile(Local(u"u-1/demo/a.bin"_qs)), resumed);
    QCOMPARE(ReadFile(Local(u"u-1/demo/data/deep/c.bin"_qs)), deep);
    QCOMPARE(ReadFile(Local(u"u-1/demo/game.zol"_qs)), marker);
    // The half-done file went on from its kept bytes.
    QByteArrayList ranges;
    for (const TestHttpRequest &request : server.requests()) {
        if (request.path == "/demo/a.bin")
            ranges.append(request.header("Range"));
    }
    QCOMPARE(ranges, QByteArrayList{"bytes=70000-"});

    // Everything the run wrote went in place by a rename, the verified file not.
    QStringList expected = {
        u"u-1/bin/x.dll"_qs,       u"u-1/demo/a.bin"_qs,    u"u-1/demo/data/deep/c.bin"_qs,
        u"u-1/demo/data/s.txt"_qs, u"u-1/demo/game.zol"_qs, u"u-1/demo/patch.db"_qs,
        u"u-1/zol_client.exe"_qs};
    if (pinned)
        expected += {u"u-1/demo/patch.db.minisig"_qs, u"u-1/demo/patch.db.unverified"_qs};
    expected.sort();
    QCOMPARE(RenamedTo(), expected);
    for (const DiskStep &step : std::as_const(steps)) {
        QVERIFY2(!step.path.contains(u"v.bin"_qs), qPrintable(step.path));
        if (step.kind == DiskStep::Rename && step.to.endsWith(u"/a.bin"_qs))
            QCOMPARE(Relative(step.path), partial);
    }
    const QString problem = OrderProblem(steps, Local(u"u-1/demo/game.zol"_qs));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestDiskOrder::catalogue_data()
{
    QTest::addColumn<bool>("pinned"); // the catalogue waits for its signature

    QTest::newRow("unsigned") << false;
    QTest::newRow("signed") << true;
}

void TestDiskOrder::catalogue()
{
    QFETCH(bool, pinned);

    const TestSigner publisher('\x11');
    CatalogueGame entry;
    entry.uuid = u"u-1"_qs;
    entry.nickname = u"demo"_qs;
    const QByteArray served =
        DatabaseBytes([&](const QString &path) { return WriteCatalogue(path, {entry}); });
    workspace->server.setFile("/library.db", served);
    if (pinned) {
        workspace->settings.publicKey = publisher.publicKeySetting();
        workspace->server.setFile("/library.db.minisig",
                                  publisher.sign(served, u"library.db"_qs, signedTime));
    }
    // An earlier catalogue is replaced.
    QVERIFY(WriteFile(Local(u"library.db"_qs), "earlier"));

    MainWindow window(&workspace->settings);
    window.Initialize(0, nullptr);
    QVERIFY(QTest::qWaitFor([] { return QSqlDatabase::contains(u"GAME_LIBRARY"_qs); }, 15000));

    QCOMPARE(ReadFile(Local(u"library.db"_qs)), served);
    QStringList expected = {u"library.db"_qs};
    if (pinned)
        expected += {u"library.db.minisig"_qs, u"library.db.unverified"_qs};
    expected.sort();
    QCOMPARE(RenamedTo(), expected);
    const QString problem = OrderProblem(steps);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TestDiskOrder)
#include "tst_diskorder.moc"
