/*
 * Exercises ReadPatchManifest, which reads the files table of a patch.db SQLite file into queued
 * download records for one platform, and TakeMarkerFiles, which moves marker records out of such a
 * list. Each case writes a database with WritePatchDb or WriteSqlite into a temporary folder and
 * reads it back. It then compares the records, flattened by Describe into strings, so every field
 * is checked at once. The cases cover row order, platform and editable filtering, refused paths,
 * size conversion, URL joining, unreadable files and the marker split.
 */
#include "download/Manifest.h"

#include "Fixtures.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// Lets these list types be columns of data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(QList<ManifestRow>)
Q_DECLARE_METATYPE(QList<EditableRow>)

namespace {

// Fixed reader inputs; Expected builds records from the same three, so they must match what each
// case passes to the reader.
const QString uuid = QStringLiteral("0c7e5d2a-game");
const QString nickname = QStringLiteral("demo");
const QString server = QStringLiteral("http://127.0.0.1:8080");

// One queued record as "path|url|localPath|crc|size|editable", for exact comparison.
QString Describe(const DownloadFile &file)
{
    return QStringList{file.path,
                       file.url,
                       file.localPath,
                       file.crc,
                       QString::number(file.size),
                       file.editable ? QStringLiteral("editable") : QStringLiteral("-")}
        .join(u'|');
}

QStringList DescribeAll(const QList<DownloadFile> &files)
{
    QStringList lines;
    for (const DownloadFile &file : files)
        lines.append(Describe(file));
    return lines;
}

// The record a game file of the manifest must give.
QString Expected(const QString &filepath, const QString &crc, quint64 size, bool editable,
                 const QString &serverUrl = server)
{
    DownloadFile file;
    file.path = nickname + u'/' + filepath;
    file.url = serverUrl + u'/' + nickname + u'/' + filepath;
    file.localPath = uuid + u'/' + nickname + u'/' + filepath;
    file.crc = crc;
    file.size = size;
    file.editable = editable;
    return Describe(file);
}

} // namespace

class TestManifest : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void sizes_data();
    void sizes();
    void serverUrlJoinedAsGiven();
    void unreadable_data();
    void unreadable();
    void markerTakenOut_data();
    void markerTakenOut();
};

// Each row gives manifest rows, editable rows, whether to read the editable table, the expected
// records and the expected refused paths.
void TestManifest::rows_data()
{
    QTest::addColumn<QList<ManifestRow>>("files");
    QTest::addColumn<QList<EditableRow>>("editable");
    QTest::addColumn<bool>("readEditable");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("unsafe");

    const QString a = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    // Upper-case checksum: the expected records carry it unchanged, so the reader must pass
    // checksums through without changing their case.
    const QString b = QStringLiteral("92EB5FFEE6AE2FEC3AD71C777531578F");
    QTest::newRow("order kept, sub-folders")
        << QList<ManifestRow>{{QStringLiteral("game.zol"), a, 10, 1},
                              {QStringLiteral("data/maps/a.map"), b, 20, 1}}
        << QList<EditableRow>() << false
        << QStringList{Expected(QStringLiteral("game.zol"), a, 10, false),
                       Expected(QStringLiteral("data/maps/a.map"), b, 20, false)}
        << QStringList();
    // Only rows whose platform matches the 1 that rows passes to the reader are queued.
    QTest::newRow("other platforms ignored")
        << QList<ManifestRow>{{QStringLiteral("linux.so"), a, 1, 2},
                              {QStringLiteral("win.dll"), a, 2, 1},
                              {QStringLiteral("mac.dylib"), a, 3, 3}}
        << QList<EditableRow>() << false
        << QStringList{Expected(QStringLiteral("win.dll"), a, 2, false)} << QStringList();
    QTest::newRow("only other platforms")
        << QList<ManifestRow>{{QStringLiteral("linux.so"), a, 1, 2}} << QList<EditableRow>()
        << false << QStringList() << QStringList();
    // Both rows for the same path stay, in row order.
    QTest::newRow("duplicates kept") << QList<ManifestRow>{{QStringLiteral("x.txt"), a, 1, 1},
                                                           {QStringLiteral("x.txt"), b, 2, 1}}
                                     << QList<EditableRow>() << false
                                     << QStringList{Expected(QStringLiteral("x.txt"), a, 1, false),
                                                    Expected(QStringLiteral("x.txt"), b, 2, false)}
                                     << QStringList();
    const QList<ManifestRow> withScripts{{QStringLiteral("scripts/main.lua"), a, 5, 1},
                                         {QStringLiteral("config.ini"), b, 6, 1},
                                         {QStringLiteral("other.ini"), b, 7, 1}};
    // Only config.ini is marked: the editable row for main.lua differs in case, and other.ini
    // names platform 2.
    const QList<EditableRow> editable{{QStringLiteral("config.ini"), 1},
                                      {QStringLiteral("Scripts/main.lua"), 1},
                                      {QStringLiteral("other.ini"), 2}};
    QTest::newRow("patch: exact name and platform only")
        << withScripts << editable << true
        << QStringList{Expected(QStringLiteral("scripts/main.lua"), a, 5, false),
                       Expected(QStringLiteral("config.ini"), b, 6, true),
                       Expected(QStringLiteral("other.ini"), b, 7, false)}
        << QStringList();
    QTest::newRow("download: editable table not read")
        << withScripts << editable << false
        << QStringList{Expected(QStringLiteral("scripts/main.lua"), a, 5, false),
                       Expected(QStringLiteral("config.ini"), b, 6, false),
                       Expected(QStringLiteral("other.ini"), b, 7, false)}
        << QStringList();
    // Refused rows go to unsafePaths in row order, the empty path among them; the last row is
    // dropped for its platform without being reported.
    QTest::newRow("unsafe paths refused, in row order")
        << QList<ManifestRow>{{QStringLiteral("../../escape.txt"), a, 1, 1},
                              {QStringLiteral("good.txt"), a, 2, 1},
                              {QStringLiteral("/etc/passwd"), a, 3, 1},
                              {QStringLiteral("data/../../x"), a, 4, 1},
                              {QStringLiteral("C:/boot.ini"), a, 5, 1},
                              {QStringLiteral("..\\up.txt"), a, 6, 1},
                              {QString(), a, 7, 1},
                              {QStringLiteral("../linux-only"), a, 8, 2}}
        << QList<EditableRow>() << false
        << QStringList{Expected(QStringLiteral("good.txt"), a, 2, false)}
        << QStringList{QStringLiteral("../../escape.txt"), QStringLiteral("/etc/passwd"),
                       QStringLiteral("data/../../x"),     QStringLiteral("C:/boot.ini"),
                       QStringLiteral("..\\up.txt"),       QString()};
    // The portal's copy of the marker, kept aside while a run changes the game.
    QTest::newRow("the marker's copy refused")
        << QList<ManifestRow>{{QStringLiteral(".game.zol.zolaside"), a, 1, 1},
                              {QStringLiteral("game.zol"), a, 2, 1}}
        << QList<EditableRow>() << false
        << QStringList{Expected(QStringLiteral("game.zol"), a, 2, false)}
        << QStringList{QStringLiteral(".game.zol.zolaside")};
}

void TestManifest::rows()
{
    QFETCH(QList<ManifestRow>, files);
    QFETCH(QList<EditableRow>, editable);
    QFETCH(bool, readEditable);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, unsafe);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patch.db"));
    QVERIFY(WritePatchDb(path, files, editable));
    // The 1 is the platform asked for; readEditable chooses whether the editable table is
    // consulted.
    const QueuedFiles queued = ReadPatchManifest(path, uuid, nickname, server, 1, readEditable);
    QCOMPARE(DescribeAll(queued.files), expected);
    QCOMPARE(queued.unsafePaths, unsafe);
    // No connection named after the file stays registered once reading is done.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("patch.db")));
}

void TestManifest::sizes_data()
{
    QTest::addColumn<QVariant>("size");
    QTest::addColumn<quint64>("expected");

    QTest::newRow("zero") << QVariant(0) << quint64(0);
    QTest::newRow("number") << QVariant(123456) << quint64(123456);
    // Five billion exceeds 32 bits, so the size must be kept as a 64-bit value.
    QTest::newRow("beyond 32 bits") << QVariant(qint64(5000000000)) << quint64(5000000000);
    // A text cell of digits is read as the number it spells.
    QTest::newRow("digits as text") << QVariant(QStringLiteral("200000000")) << quint64(200000000);
    // Empty text, NULL, words and negative numbers all come out as 0.
    QTest::newRow("empty text") << QVariant(QString()) << quint64(0);
    QTest::newRow("NULL") << QVariant() << quint64(0);
    QTest::newRow("words") << QVariant(QStringLiteral("big")) << quint64(0);
    QTest::newRow("negative") << QVariant(-5) << quint64(0);
}

void TestManifest::sizes()
{
    QFETCH(QVariant, size);
    QFETCH(quint64, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patch.db"));
    // Each row passes its QVariant as the size of the single manifest row.
    QVERIFY(WritePatchDb(path, {{QStringLiteral("f.bin"), QStringLiteral("00"), size, 1}}));
    const QueuedFiles queued = ReadPatchManifest(path, uuid, nickname, server, 1, false);
    QCOMPARE(queued.files.size(), 1);
    QCOMPARE(queued.files.front().size, expected);
}

// The base ends in a slash and the reader still inserts its own, giving the double slash in the
// expected URL; path and localPath do not use the base.
void TestManifest::serverUrlJoinedAsGiven()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patch.db"));
    QVERIFY(WritePatchDb(path, {{QStringLiteral("f.bin"), QStringLiteral("00"), 1, 1}}));
    const QString slashed = QStringLiteral("http://example.test/games/");
    const QueuedFiles queued = ReadPatchManifest(path, uuid, nickname, slashed, 1, false);
    QCOMPARE(
        DescribeAll(queued.files),
        QStringList{Expected(QStringLiteral("f.bin"), QStringLiteral("00"), 1, false, slashed)});
    QCOMPARE(queued.files.front().url, QStringLiteral("http://example.test/games//demo/f.bin"));
    QCOMPARE(queued.files.front().path, QStringLiteral("demo/f.bin"));
    QCOMPARE(queued.files.front().localPath, QStringLiteral("0c7e5d2a-game/demo/f.bin"));
}

void TestManifest::unreadable_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: no file at all
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("missing") << QByteArray() << QStringList();
    QTest::newRow("not a database") << QByteArray("<html>404 Not Found</html>") << QStringList();
    // QByteArray("") is not null, so unlike the missing row a zero-byte file is written.
    QTest::newRow("empty file") << QByteArray("") << QStringList();
    QTest::newRow("no files table")
        << QByteArray() << QStringList{QStringLiteral("CREATE TABLE other(x)")};
    // The table has no checksum column, so even its one row cannot be read.
    QTest::newRow("files table lacks a column")
        << QByteArray()
        << QStringList{QStringLiteral("CREATE TABLE files(filepath, size, platform)"),
                       QStringLiteral("INSERT INTO files VALUES('a', 1, 1)")};
}

void TestManifest::unreadable()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, statements);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patch.db"));
    // Statements take precedence over contents; with neither, no file is made.
    if (!statements.isEmpty())
        QVERIFY(WriteSqlite(path, statements));
    else if (!contents.isNull())
        QVERIFY(WriteFile(path, contents));
    // Recorded before reading, so the final check can tell whether the reader created the file.
    const bool existed = QFileInfo::exists(path);

    // Both modes must yield nothing, whether or not the editable table is consulted.
    for (bool readEditable : {false, true}) {
        const QueuedFiles queued = ReadPatchManifest(path, uuid, nickname, server, 1, readEditable);
        QVERIFY(queued.files.isEmpty());
        QVERIFY(queued.unsafePaths.isEmpty());
    }
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("patch.db")));
    // Reading never leaves an empty database where none was.
    QCOMPARE(QFileInfo::exists(path), existed);
}

void TestManifest::markerTakenOut_data()
{
    QTest::addColumn<QStringList>("paths"); // manifest paths, in manifest order
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QStringList>("markers");

    // Only the marker moves; the other records keep their relative order.
    QTest::newRow("marker among the files")
        << QStringList{u"a.txt"_qs, u"game.zol"_qs, u"data/b.pak"_qs}
        << QStringList{u"a.txt"_qs, u"data/b.pak"_qs} << QStringList{u"game.zol"_qs};
    QTest::newRow("no marker") << QStringList{u"a.txt"_qs} << QStringList{u"a.txt"_qs}
                               << QStringList();
    // Taking the only record leaves an empty list.
    QTest::newRow("only the marker")
        << QStringList{u"game.zol"_qs} << QStringList() << QStringList{u"game.zol"_qs};
    // A marker listed twice is taken twice, in manifest order.
    QTest::newRow("listed twice, both kept in order")
        << QStringList{u"game.zol"_qs, u"a.txt"_qs, u"game.zol"_qs} << QStringList{u"a.txt"_qs}
        << QStringList{u"game.zol"_qs, u"game.zol"_qs};
    // Only the exact name at the top of the game folder is the marker.
    QTest::newRow("look-alikes stay in place")
        << QStringList{u"sub/game.zol"_qs, u"GAME.ZOL"_qs, u"game.zol.bak"_qs, u"xgame.zol"_qs}
        << QStringList{u"sub/game.zol"_qs, u"GAME.ZOL"_qs, u"game.zol.bak"_qs, u"xgame.zol"_qs}
        << QStringList();
}

void TestManifest::markerTakenOut()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, rest);
    QFETCH(QStringList, markers);

    QList<ManifestRow> rows;
    // Each row gets its own checksum and size, so two rows with the same path still describe
    // differently and the sorted comparison can tell them apart. Example: index 2 gets size 3.
    for (int i = 0; i < paths.size(); ++i)
        rows.append({paths.at(i), Md5Hex(QByteArray::number(i)), i + 1, 1});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patch.db"));
    QVERIFY(WritePatchDb(path, rows));
    QueuedFiles queued = ReadPatchManifest(path, uuid, nickname, server, 1, false);
    const QStringList all = DescribeAll(queued.files);

    // Removes the marker records from queued.files and returns them, as the two comparisons below
    // check.
    const QList<DownloadFile> taken = TakeMarkerFiles(queued.files, nickname);
    // Strips the nickname and slash: "demo/a.txt" becomes "a.txt".
    auto filepaths = [](const QList<DownloadFile> &files) {
        QStringList list;
        for (const DownloadFile &file : files)
            list.append(file.path.mid(nickname.size() + 1));
        return list;
    };
    QCOMPARE(filepaths(queued.files), rest);
    QCOMPARE(filepaths(taken), markers);
    // Records are moved whole: together they are what the manifest gave.
    QStringList together = DescribeAll(queued.files) + DescribeAll(taken);
    QStringList expected = all;
    // Sorted because the split reorders records between the two lists; only the combined set must
    // match.
    together.sort();
    expected.sort();
    QCOMPARE(together, expected);
}

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
