/*
 * Tests FileReceiver, which writes a download piece by piece into a partial file beside the target
 * and, on finish(), checks the digest and renames the partial file over the target. It also tests
 * the naming of partial files (PartialFilePath, PartialTargetName, IsLeftoverName,
 * IsResumableDigest) and the removal of stale ones (StalePartials, RemoveLeftovers). A receiver is
 * built from a target, an optional digest and an optional size limit. keptBytes and digestKept
 * take up what an earlier attempt left, start(offset) chooses to resume or to begin again, and
 * write() returns false once writing has to stop. Only the first of finish, interrupt, discard or
 * destruction decides the outcome. Most tests check both the verdict and, through FilesBelow, the
 * exact files left on disk.
 */
#include "download/FileReceiver.h"

#include "Fixtures.h"
#include "download/PartialFile.h"
#include "library/RemoveDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Needed so the verdict can be a QTest column and be read with QFETCH.
Q_DECLARE_METATYPE(FileReceiver::Verdict)

namespace {

// Every file below `root`, relative to it, sorted.
QStringList FilesBelow(const QString &root)
{
    QStringList files;
    // Partial file names begin with a dot, which makes them hidden on Unix; without QDir::Hidden
    // they would never be listed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Splits the bytes into pieces of size bytes with a shorter last one: 10001 bytes in 1000s gives
// 10 pieces and then 1 byte; no bytes give no pieces at all.
QByteArrayList Pieces(const QByteArray &bytes, int size)
{
    QByteArrayList pieces;
    for (int at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

// The partial file name beside `name` for that digest.
QString PartialName(const QString &name, const QString &crc)
{
    return QFileInfo(PartialFilePath(name, crc)).fileName();
}

// Digests every kept byte, a small slice at a time; returns the number of slices.
int DigestKept(FileReceiver &receiver, qint64 slice)
{
    // digestKept returns true once every kept byte is digested, so a single call that finishes
    // counts as one slice.
    int slices = 1;
    while (!receiver.digestKept(slice))
        ++slices;
    return slices;
}

} // namespace

class TestFileReceiver : public QObject
{
    Q_OBJECT

private slots:
    void finish_data();
    void finish();
    void cannotWrite_data();
    void cannotWrite();
    void fileSizeLimitStopsWriting();
    void commitFails();
    void resume_data();
    void resume();
    void sizeLimit_data();
    void sizeLimit();
    void partialNames_data();
    void partialNames();
    void leftovers();
    void onlyFirstEndCounts();
};

void TestFileReceiver::finish_data()
{
    QTest::addColumn<QByteArray>("earlier"); // null: no earlier file
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QString>("end"); // "finish", "interrupt", "discard" or "destroy"
    QTest::addColumn<QString>("crc"); // "body"/"BODY": the body's digest in that case
    QTest::addColumn<FileReceiver::Verdict>("verdict"); // of finish()
    QTest::addColumn<bool>("partialKept");

    using V = FileReceiver::Verdict;
    const QByteArray old("old contents");
    // 13 bytes repeated 5000 times: a 65,000-byte body.
    const QByteArray body = QByteArray("new contents ").repeated(5000);
    const QString other = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::newRow("new file, no digest")
        << QByteArray() << body << 4096 << u"finish"_qs << QString() << V::Saved << false;
    QTest::newRow("replaces, digest matches")
        << old << body << 1000 << u"finish"_qs << QStringLiteral("body") << V::Saved << false;
    QTest::newRow("replaces, upper-case digest")
        << old << body << 65536 << u"finish"_qs << QStringLiteral("BODY") << V::Saved << false;
    QTest::newRow("empty body replaces")
        << old << QByteArray() << 1 << u"finish"_qs << QString() << V::Saved << false;
    // An empty body whose digest matches still replaces nothing and yields an empty saved file.
    QTest::newRow("empty body, digest of nothing")
        << QByteArray() << QByteArray() << 1 << u"finish"_qs << QStringLiteral("body") << V::Saved
        << false;
    // A mismatch keeps the earlier target, and the row expects no partial file to be kept either.
    QTest::newRow("digest differs")
        << old << body << 777 << u"finish"_qs << other << V::ChecksumMismatch << false;
    QTest::newRow("digest differs, no earlier file")
        << QByteArray() << body << 777 << u"finish"_qs << other << V::ChecksumMismatch << false;
    // Interrupted: the bytes stay for a later attempt only when the digest is known.
    QTest::newRow("interrupted, digest known")
        << old << body.left(9999) << 500 << u"interrupt"_qs << QStringLiteral("body")
        << V::TransferFailed << true;
    QTest::newRow("destroyed, digest known") << old << body.left(9999) << 500 << u"destroy"_qs
                                             << QStringLiteral("body") << V::TransferFailed << true;
    QTest::newRow("interrupted, no digest") << old << body.left(9999) << 500 << u"interrupt"_qs
                                            << QString() << V::TransferFailed << false;
    QTest::newRow("destroyed, no digest") << old << body.left(9999) << 500 << u"destroy"_qs
                                          << QString() << V::TransferFailed << false;
    // With no byte received, nothing is kept even though the digest is known.
    QTest::newRow("interrupted, nothing arrived")
        << QByteArray() << QByteArray() << 1 << u"interrupt"_qs << QStringLiteral("body")
        << V::TransferFailed << false;
    // Unlike an interrupt, a discard drops the received bytes even when the digest is known.
    QTest::newRow("discarded, digest known")
        << old << body.left(9999) << 500 << u"discard"_qs << QStringLiteral("body")
        << V::TransferFailed << false;
}

void TestFileReceiver::finish()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, body);
    QFETCH(int, pieceSize);
    QFETCH(QString, end);
    QFETCH(QString, crc);
    QFETCH(FileReceiver::Verdict, verdict);
    QFETCH(bool, partialKept);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("game/data/file.pak"));
    if (!earlier.isNull())
        QVERIFY(WriteFile(target, earlier));
    const QByteArray full = QByteArray("new contents ").repeated(5000);
    // Rows that do not finish send only part of the body, so their digest is that of the full body
    // they would have received.
    if (crc == u"body")
        crc = Md5Hex(end == u"finish" ? body : full);
    else if (crc == u"BODY")
        crc = Md5Hex(body).toUpper();

    int beforeReplace = 0;
    QByteArray targetBeforeReplace;
    {
        FileReceiver receiver(target, crc);
        // The hook counts its calls and records what the target held at the moment it ran.
        receiver.setBeforeReplace([&] {
            ++beforeReplace;
            targetBeforeReplace = ReadFile(target);
        });
        QCOMPARE(receiver.keptBytes(), quint64(0));
        for (const QByteArray &piece : Pieces(body, pieceSize))
            QVERIFY(receiver.write(piece));
        QCOMPARE(receiver.received(), quint64(body.size()));
        // digest() covers exactly the bytes written so far.
        QCOMPARE(receiver.digest(), Md5Hex(body));
        // The target is not touched while the body arrives.
        QCOMPARE(ReadFile(target), earlier.isNull() ? QByteArray() : earlier);
        if (end == u"interrupt")
            receiver.interrupt();
        else if (end == u"discard")
            receiver.discard();
        // The "destroy" row calls nothing, so the receiver's destructor at the end of the block
        // ends the transfer.
        if (end != u"destroy")
            QCOMPARE(receiver.finish(), verdict);
    }

    const bool saved = verdict == FileReceiver::Verdict::Saved;
    // Told once, only for a file that takes the target's place, and while the
    // target is still the earlier one.
    QCOMPARE(beforeReplace, saved ? 1 : 0);
    // The target seen by the hook is the earlier one only if there was one and the body was saved;
    // otherwise it is expected empty.
    QCOMPARE(targetBeforeReplace, saved && !earlier.isNull() ? earlier : QByteArray());
    // After the end, a target exists if the body was saved or if there was an earlier file.
    const bool targetThere = saved || !earlier.isNull();
    QCOMPARE(QFileInfo::exists(target), targetThere);
    if (targetThere)
        QCOMPARE(ReadFile(target), saved ? body : earlier);
    QStringList expected;
    if (targetThere)
        expected.append(QStringLiteral("game/data/file.pak"));
    if (partialKept)
        expected.append(QStringLiteral("game/data/") + PartialName(target, crc));
    expected.sort();
    QCOMPARE(FilesBelow(dir.path()), expected);
    if (partialKept) {
        // A fresh receiver for the same target and digest takes up every byte the interrupted one
        // left.
        FileReceiver next(target, crc);
        QCOMPARE(next.keptBytes(), quint64(body.size()));
    }
}

void TestFileReceiver::cannotWrite_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("obstacle"); // a file made before, or a folder when it ends in "/"
    QTest::addColumn<QString>("crc");

    const QString crc = Md5Hex("first piece");
    QTest::newRow("folder at the target")
        << QStringLiteral("game/file.pak") << QStringLiteral("game/file.pak/") << crc;
    QTest::newRow("file where a folder must go")
        << QStringLiteral("game/sub/file.pak") << QStringLiteral("game/sub") << crc;
    // A 300-character name is longer than common file systems allow for a single name.
    QTest::newRow("name too long")
        << QStringLiteral("game/") + QString(300, u'x') << QStringLiteral("game/") << crc;
    QTest::newRow("folder where the partial file must go")
        << QStringLiteral("game/file.pak")
        << QStringLiteral("game/") + PartialName(u"file.pak"_qs, crc) + u'/' << crc;
    // With no digest, the partial name carries no digest, matching the "no digest" row of
    // partialNames.
    QTest::newRow("folder where the partial file must go, no digest")
        << QStringLiteral("game/file.pak") << QStringLiteral("game/.file.pak.zolpart/")
        << QString();
}

void TestFileReceiver::cannotWrite()
{
    QFETCH(QString, target);
    QFETCH(QString, obstacle);
    QFETCH(QString, crc);
    QTemporaryDir dir;
    if (obstacle.endsWith(u'/'))
        QVERIFY(QDir(dir.path()).mkpath(obstacle));
    else
        QVERIFY(WriteFile(dir.filePath(obstacle), "in the way"));
    // Taken before the receiver runs so the end can show that nothing was added and the obstacle
    // was left alone.
    const QStringList before = FilesBelow(dir.path());

    FileReceiver receiver(dir.filePath(target), crc);
    // The first piece already tells: nothing more needs to be fetched.
    QVERIFY(!receiver.write("first piece"));
    QVERIFY(!receiver.write("second piece"));
    QCOMPARE(receiver.finish(), FileReceiver::Verdict::SaveFailed);
    QCOMPARE(FilesBelow(dir.path()), before);
    if (obstacle.endsWith(u'/'))
        QVERIFY(QFileInfo(dir.filePath(obstacle)).isDir());
    else
        QCOMPARE(ReadFile(dir.filePath(obstacle)), QByteArray("in the way"));
}

void TestFileReceiver::fileSizeLimitStopsWriting()
{
    // A process limit on file sizes fails a write the way a full disk does.
    struct rlimit earlier;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &earlier), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = earlier;
    // A limit of 100,000 bytes with pieces of 10,000 allows exactly 10 pieces; the eleventh would
    // pass the limit.
    limited.rlim_cur = 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.bin"));
    const QByteArray body(300000, 'b');
    int accepted = 0;
    FileReceiver::Verdict verdict;
    {
        FileReceiver receiver(target, Md5Hex(body));
        for (const QByteArray &piece : Pieces(body, 10000)) {
            if (!receiver.write(piece))
                break;
            ++accepted;
        }
        verdict = receiver.finish();
    }
    // Restored before any QCOMPARE, because a failing check returns from the function and would
    // leave the limit in place for the later tests.
    setrlimit(RLIMIT_FSIZE, &earlier);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(accepted, 10);
    QCOMPARE(verdict, FileReceiver::Verdict::SaveFailed);
    // The bytes of a failed write are not kept for a later attempt.
    QCOMPARE(FilesBelow(dir.path()), QStringList());
}

void TestFileReceiver::commitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("game/file.pak"));
    FileReceiver receiver(target);
    QVERIFY(receiver.write("some bytes"));
    // The folder goes away under the partial file, so the rename cannot work.
    QVERIFY(RemoveDirectory(dir.filePath(QStringLiteral("game"))));
    // The rename has nowhere to go, so the verdict is SaveFailed and no target appears.
    QCOMPARE(receiver.finish(), FileReceiver::Verdict::SaveFailed);
    QVERIFY(!QFileInfo::exists(target));
}

void TestFileReceiver::resume_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<bool>("fromKept"); // start at keptBytes(), or from the first byte
    QTest::addColumn<FileReceiver::Verdict>("verdict");
    QTest::addColumn<bool>("resumed");

    using V = FileReceiver::Verdict;
    // 15 bytes repeated 2000 times: a 30,000-byte body.
    const QByteArray body = QByteArray("resumable body ").repeated(2000);
    QTest::newRow("goes on from the kept bytes") << body.left(12345) << true << V::Saved << true;
    QTest::newRow("starts again when told") << body.left(12345) << false << V::Saved << false;
    // Damaged bytes are taken up and resumed from, and only the final digest shows the damage.
    QTest::newRow("damaged kept bytes")
        << QByteArray(12345, '?') << true << V::ChecksumMismatch << true;
    // Every byte was already kept, so no piece is written and the receiver still saves.
    QTest::newRow("every byte kept") << body << true << V::Saved << true;
}

void TestFileReceiver::resume()
{
    QFETCH(QByteArray, kept);
    QFETCH(bool, fromKept);
    QFETCH(FileReceiver::Verdict, verdict);
    QFETCH(bool, resumed);

    const QByteArray body = QByteArray("resumable body ").repeated(2000);
    // The digest is given in upper case; the receiver must compute the same partial path that
    // PartialFilePath gives here.
    const QString crc = Md5Hex(body).toUpper();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("file.pak"));
    QVERIFY(WriteFile(target, "earlier"));
    const QString partial = PartialFilePath(target, crc);
    QVERIFY(WriteFile(partial, kept));

    FileReceiver receiver(target, crc);
    QCOMPARE(receiver.partialPath(), partial);
    QCOMPARE(receiver.keptBytes(), quint64(kept.size()));
    // 12,345 kept bytes in slices of 4,096 take 4 calls, so kept bytes are digested over more than
    // one call.
    QVERIFY(DigestKept(receiver, 4096) > 1);
    QCOMPARE(receiver.digest(), Md5Hex(kept));
    // An offset of 0 starts over from the first byte, so the kept bytes are not used and resumed()
    // is false.
    const quint64 offset = fromKept ? receiver.keptBytes() : 0;
    receiver.start(offset);
    QCOMPARE(receiver.received(), offset);
    for (const QByteArray &piece : Pieces(body.mid(int(offset)), 1000))
        QVERIFY(receiver.write(piece));
    QCOMPARE(receiver.resumed(), resumed);
    QCOMPARE(receiver.finish(), verdict);

    QCOMPARE(ReadFile(target), verdict == FileReceiver::Verdict::Saved ? body : "earlier");
    // Whatever the verdict, nothing partial is left.
    QCOMPARE(FilesBelow(dir.path()), QStringList{QStringLiteral("file.pak")});
}

void TestFileReceiver::sizeLimit_data()
{
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<int>("sent");       // bytes the server sends, in pieces of 1000
    QTest::addColumn<int>("keptBefore"); // bytes an earlier transfer left
    QTest::addColumn<int>("kept");       // what the receiver takes up of them
    QTest::addColumn<int>("accepted");   // pieces written before the first refusal
    QTest::addColumn<FileReceiver::Verdict>("verdict");

    using V = FileReceiver::Verdict;
    QTest::newRow("exactly the size") << quint64(10000) << 10000 << 0 << 0 << 10 << V::Saved;
    // A limit of 0 means none: all 11 pieces of the 10,001 bytes are taken.
    QTest::newRow("no size given") << quint64(0) << 10001 << 0 << 0 << 11 << V::Saved;
    // The digest is that of the whole longer body: only the size stops it.
    QTest::newRow("one byte more")
        << quint64(10000) << 10001 << 0 << 0 << 10 << V::ChecksumMismatch;
    // A limit of 10 bytes refuses the very first 1,000-byte piece.
    QTest::newRow("far more") << quint64(10) << 10000 << 0 << 0 << 0 << V::ChecksumMismatch;
    // 4,000 bytes are kept, so the other 6,000 come as 6 pieces.
    QTest::newRow("kept bytes within the size")
        << quint64(10000) << 10000 << 4000 << 4000 << 6 << V::Saved;
    QTest::newRow("kept bytes as long as the size")
        << quint64(10000) << 10000 << 10000 << 10000 << 0 << V::Saved;
    // 10,001 kept bytes exceed the limit of 10,000, so they are dropped when the receiver is built
    // and all 10 pieces are sent again.
    QTest::newRow("kept bytes longer than the size")
        << quint64(10000) << 10000 << 10001 << 0 << 10 << V::Saved;
}

void TestFileReceiver::sizeLimit()
{
    QFETCH(quint64, limit);
    QFETCH(int, sent);
    QFETCH(int, keptBefore);
    QFETCH(int, kept);
    QFETCH(int, accepted);
    QFETCH(FileReceiver::Verdict, verdict);

    const QByteArray body = Noise(sent);
    const QString crc = Md5Hex(body);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("file.pak"));
    QVERIFY(WriteFile(target, "earlier"));
    if (keptBefore > 0)
        QVERIFY(WriteFile(PartialFilePath(target, crc), Noise(keptBefore)));

    FileReceiver receiver(target, crc, limit);
    QCOMPARE(receiver.keptBytes(), quint64(kept));
    // Kept bytes beyond the size are gone at once.
    QCOMPARE(QFileInfo::exists(receiver.partialPath()), kept > 0);
    DigestKept(receiver, 4096);
    receiver.start(receiver.keptBytes());

    int written = 0;
    // Only the part of the body after what was kept is sent.
    for (const QByteArray &piece : Pieces(body.mid(kept), 1000)) {
        if (!receiver.write(piece))
            break;
        ++written;
    }
    QCOMPARE(written, accepted);
    QVERIFY(limit == 0 || receiver.received() <= limit);
    QCOMPARE(receiver.finish(), verdict);
    QCOMPARE(ReadFile(target), verdict == FileReceiver::Verdict::Saved ? body : "earlier");
    QCOMPARE(FilesBelow(dir.path()), QStringList{QStringLiteral("file.pak")});
}

void TestFileReceiver::partialNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("crc");
    QTest::addColumn<QString>("partial"); // file name only; empty: no partial name
    QTest::addColumn<bool>("resumable");

    const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::newRow("digest in the name")
        << u"data/map.pak"_qs << digest << u".map.pak."_qs + digest + u".zolpart"_qs << true;
    QTest::newRow("digest lower-cased")
        << u"map.pak"_qs << digest.toUpper() << u".map.pak."_qs + digest + u".zolpart"_qs << true;
    QTest::newRow("no digest") << u"patch.db"_qs << QString() << u".patch.db.zolpart"_qs << false;
    QTest::newRow("not a digest") << u"a.txt"_qs << QStringLiteral("xyz") << u".a.txt.zolpart"_qs
                                  << false;
    // 1 + 213 + 1 + 32 + 8 = 255 bytes, the longest partial file name the row accepts.
    QTest::newRow("longest name with a digest")
        << QString(213, u'n') << digest
        << u'.' + QString(213, u'n') + u'.' + digest + u".zolpart"_qs << true;
    // One more character makes the partial name 256 bytes, so there is no partial path and no
    // resume.
    QTest::newRow("name one byte too long") << QString(214, u'n') << digest << QString() << false;
    // U+00E9 takes two bytes in UTF-8, so 107 of them give 214 bytes, the same as the row above.
    QTest::newRow("multi-byte characters count as bytes")
        << QString(107, QChar(0xe9)) << digest << QString() << false;
}

void TestFileReceiver::partialNames()
{
    QFETCH(QString, target);
    QFETCH(QString, crc);
    QFETCH(QString, partial);
    QFETCH(bool, resumable);

    const QString path = PartialFilePath(target, crc);
    QCOMPARE(QFileInfo(path).fileName(), partial);
    // Resuming needs both a digest of the right form and a partial name that fits.
    QCOMPARE(IsResumableDigest(crc) && !path.isEmpty(), resumable);
    if (!partial.isEmpty()) {
        // A partial file lies beside its target, its name maps back to the target's name, and it
        // is recognized as a leftover.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(target).absolutePath());
        QCOMPARE(PartialTargetName(partial), QFileInfo(target).fileName());
        QVERIFY(IsLeftoverName(partial));
    }
}

void TestFileReceiver::leftovers()
{
    QTemporaryDir dir;
    // The file list uses relative paths, so the temporary folder becomes the current one until the
    // last line.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString a = Md5Hex("a"), b = Md5Hex("b");
    const QStringList files{
        QStringLiteral("g/data/map.pak"),
        QStringLiteral("g/data/.map.pak.") + a + QStringLiteral(".zolpart"),
        QStringLiteral("g/data/.map.pak.") + b + QStringLiteral(".zolpart"),
        QStringLiteral("g/data/.map.pak.zolpart"),
        QStringLiteral("g/data/.other.pak.") + b + QStringLiteral(".zolpart"),
        QStringLiteral("g/data/.0a1b2c3d.part"),
        QStringLiteral("g/data/.shipped.zolpart"), // a game file that only looks like one
        QStringLiteral("g/deep/er/.x.zolpart"),
        QStringLiteral("g/keep.part"),
        QStringLiteral("outside/.y.zolpart")};
    for (const QString &file : files)
        QVERIFY(WriteFile(file, "x"));

    // A new transfer of map.pak with digest a: the others of map.pak go.
    StalePartials stale;
    // Removes the other partial files of map.pak, the one for digest b and the one with no digest,
    // and keeps the partial for digest a and every file of other targets.
    stale.removeOthers(QStringLiteral("g/data/map.pak"),
                       PartialFilePath(QStringLiteral("g/data/map.pak"), a));
    QStringList left = FilesBelow(QStringLiteral("."));
    QStringList expected = files;
    expected.removeOne(QStringLiteral("g/data/.map.pak.") + b + QStringLiteral(".zolpart"));
    expected.removeOne(QStringLiteral("g/data/.map.pak.zolpart"));
    expected.sort();
    QCOMPARE(left, expected);

    // The end of a complete run: every leftover below the game's folder goes.
    QCOMPARE(RemoveLeftovers(QStringLiteral("g"), {QStringLiteral("g/data/.shipped.zolpart")}), 4);
    left = FilesBelow(QStringLiteral("."));
    QCOMPARE(left, (QStringList{QStringLiteral("g/data/.shipped.zolpart"),
                                QStringLiteral("g/data/map.pak"), QStringLiteral("g/keep.part"),
                                QStringLiteral("outside/.y.zolpart")}));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void TestFileReceiver::onlyFirstEndCounts()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("file.pak"));
    FileReceiver receiver(target);
    QVERIFY(receiver.write("body"));
    // Once finish() has saved, a later write, a discard and a second finish() change nothing on
    // disk, and the second finish() reports TransferFailed.
    QCOMPARE(receiver.finish(), FileReceiver::Verdict::Saved);
    receiver.write("late");
    receiver.discard();
    QCOMPARE(receiver.finish(), FileReceiver::Verdict::TransferFailed);
    QCOMPARE(ReadFile(target), QByteArray("body"));
    QCOMPARE(FilesBelow(dir.path()), QStringList{QStringLiteral("file.pak")});
}

QTEST_GUILESS_MAIN(TestFileReceiver)
#include "tst_filereceiver.moc"
