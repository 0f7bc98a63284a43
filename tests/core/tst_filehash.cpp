/*
 * Tests fileHash, which returns a file's MD5 digest as lower-case hex, or an empty string for a
 * path that cannot be read as a file. It also tests HashFileSlice, which feeds at most one slice
 * of an open file into an Md5 and returns how many bytes it read, 0 at the end. LocalFileCheck
 * compares a file with an expected digest: small files are settled inside start(), larger ones on
 * later event loop turns through the settled signal. init gives every test function a fresh
 * temporary folder and cleanup deletes it, so written() always writes into an empty folder.
 */
#include "download/FileHash.h"

#include "Fixtures.h"
#include "download/LocalFileCheck.h"
#include "download/Md5.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestFileHash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void knownDigests_data();
    void knownDigests();
    void largeFile();
    void unreadable_data();
    void unreadable();
    void slices_data();
    void slices();
    void localCheck_data();
    void localCheck();
    void localCheckStopped();

private:
    // "file.bin" holding `bytes` in this test's folder; empty when it cannot be written.
    QString written(const QByteArray &bytes) const;

    // Held by pointer so that init() can replace it before each test function and cleanup() can
    // delete it afterwards.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFileHash::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFileHash::cleanup()
{
    dir.reset();
}

QString TestFileHash::written(const QByteArray &bytes) const
{
    const QString path = dir->filePath(QStringLiteral("file.bin"));
    // Returns an empty path on failure, so each caller checks it with QVERIFY before hashing.
    return WriteFile(path, bytes) ? path : QString();
}

void TestFileHash::knownDigests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("digest");

    // Test vectors of RFC 1321.
    QTest::newRow("empty file") << QByteArray()
                                << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest")
        << QByteArray("message digest") << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("digits") << QByteArray("1234567890123456789012345678901234567890"
                                          "1234567890123456789012345678901234567890")
                            << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");
}

void TestFileHash::knownDigests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, digest);
    const QString path = written(bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(fileHash(path), digest);
}

void TestFileHash::largeFile()
{
    // Larger than any read buffer.
    const QByteArray bytes = Noise(5 * 1024 * 1024 + 7);
    const QString path = written(bytes);
    QVERIFY(!path.isEmpty());
    const QString digest = fileHash(path);
    QCOMPARE(digest, Md5Hex(bytes));
    // A 128-bit digest in lower-case hex is exactly 32 characters.
    QCOMPARE(digest, digest.toLower());
    QCOMPARE(digest.size(), 32);
}

void TestFileHash::unreadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << QStringLiteral("missing.bin");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestFileHash::unreadable()
{
    QFETCH(QString, name);
    // The folder exists in both rows; only the "folder" row passes its path to fileHash.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(fileHash(dir->filePath(name)), QString());
}

void TestFileHash::slices_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("slice");

    QTest::newRow("empty") << 0 << 1000;
    QTest::newRow("one slice, with room") << 999 << 1000;
    QTest::newRow("exactly one slice") << 1000 << 1000;
    QTest::newRow("one byte more") << 1001 << 1000;
    // 100000 = 128 × 777 + 544: 128 full slices, then one slice of 544 bytes.
    QTest::newRow("odd slices") << 100000 << 777;
    // 3,145,733 bytes in slices of 1,048,577: three full slices (3,145,731 bytes), then 2 bytes.
    QTest::newRow("slices beyond the read buffer") << 3 * 1024 * 1024 + 5 << 1024 * 1024 + 1;
}

// A file digested slice by slice gives the digest of the whole, each slice as
// large as asked until the end.
void TestFileHash::slices()
{
    QFETCH(int, size);
    QFETCH(int, slice);
    const QByteArray bytes = Noise(size);
    const QString path = written(bytes);
    QVERIFY(!path.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Md5 hash;
    QByteArray buffer;
    QList<qint64> counts;
    qint64 count = 0;
    // The loop stops at the first count that is not positive; the next check shows it stopped at
    // 0, the end of the file.
    while ((count = HashFileSlice(file, hash, slice, buffer)) > 0)
        counts.append(count);
    QCOMPARE(count, qint64(0));
    // size / slice full slices, plus the remainder if there is one: 1001 with 1000 gives [1000,
    // 1]; an empty file gives [].
    QList<qint64> expected(size / slice, slice);
    if (size % slice)
        expected.append(size % slice);
    QCOMPARE(counts, expected);
    QCOMPARE(QString::fromLatin1(hash.result().toHex()), Md5Hex(bytes));
}

void TestFileHash::localCheck_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("slice");
    QTest::addColumn<bool>("sameDigest"); // the expected digest is the file's own
    QTest::addColumn<bool>("upperCase");  // ... written in capitals
    QTest::addColumn<int>("result");      // of start()

    // The enum values are stored as ints so they fit the data table's int column.
    const int matches = int(LocalFileCheck::Result::Matches);
    const int differs = int(LocalFileCheck::Result::Differs);
    const int pending = int(LocalFileCheck::Result::Pending);
    // One slice settles it at once, as before: no extra turn for small files.
    QTest::newRow("small, same") << 10 << 4096 << true << false << matches;
    QTest::newRow("small, other") << 10 << 4096 << false << false << differs;
    QTest::newRow("empty, same") << 0 << 4096 << true << false << matches;
    QTest::newRow("exactly one slice") << 4096 << 4096 << true << false << matches;
    QTest::newRow("capitals") << 10 << 4096 << true << true << matches;
    // Larger files come back from the event loop.
    QTest::newRow("one byte over a slice") << 4097 << 4096 << true << false << pending;
    QTest::newRow("many slices, same") << 100000 << 4096 << true << true << pending;
    // A mismatch in a large file is also known only after the last slice, so start() still returns
    // pending.
    QTest::newRow("many slices, other") << 100000 << 4096 << false << false << pending;
}

void TestFileHash::localCheck()
{
    QFETCH(int, size);
    QFETCH(int, slice);
    QFETCH(bool, sameDigest);
    QFETCH(bool, upperCase);
    QFETCH(int, result);
    const QByteArray bytes = Noise(size);
    const QString path = written(bytes);
    QVERIFY(!path.isEmpty());
    // The wrong digest is that of the body with one byte more.
    QString crc = sameDigest ? Md5Hex(bytes) : Md5Hex(bytes + 'x');
    if (upperCase)
        crc = crc.toUpper();

    LocalFileCheck check(slice);
    QSignalSpy settled(&check, &LocalFileCheck::settled);
    QCOMPARE(int(check.start(path, crc)), result);
    // Results returned by start() itself are never also signalled.
    if (result != int(LocalFileCheck::Result::Pending)) {
        QCOMPARE(settled.count(), 0);
        return;
    }
    // One slice per turn: the event loop runs between them.
    int turns = 0;
    // The bound of size turns is far above the slices needed, so a check that never settles fails
    // the test instead of hanging it.
    while (settled.isEmpty() && turns < size) {
        QCoreApplication::processEvents();
        ++turns;
    }
    QCOMPARE(settled.count(), 1);
    QCOMPARE(settled.first().first().toBool(), sameDigest);
    // At one slice per turn, 100000 bytes in slices of 4096 need at least (100000 - 1) / 4096 = 24
    // turns.
    QVERIFY2(turns >= (size - 1) / slice, qPrintable(QString::number(turns)));
    // Settled once only.
    QCoreApplication::processEvents();
    QCOMPARE(settled.count(), 1);
}

void TestFileHash::localCheckStopped()
{
    const QByteArray bytes = Noise(100000);
    const QString path = written(bytes);
    QVERIFY(!path.isEmpty());

    LocalFileCheck check(1000);
    QSignalSpy settled(&check, &LocalFileCheck::settled);
    // 100000 bytes in slices of 1000 need 100 turns, so the 200 turns after stop() would be enough
    // to finish if stop() were ignored.
    QCOMPARE(check.start(path, Md5Hex(bytes)), LocalFileCheck::Result::Pending);
    QCoreApplication::processEvents();
    check.stop();
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(settled.count(), 0);

    // Missing files and folders differ at once; a check can be started again.
    QCOMPARE(check.start(dir->filePath(QStringLiteral("missing")), Md5Hex("")),
             LocalFileCheck::Result::Differs);
    QCOMPARE(check.start(dir->path(), Md5Hex("")), LocalFileCheck::Result::Differs);
    QCOMPARE(check.start(path, Md5Hex(bytes)), LocalFileCheck::Result::Pending);
    // wait() runs the event loop until the signal arrives or its default timeout ends.
    QVERIFY(settled.wait());
    QCOMPARE(settled.first().first().toBool(), true);
}

QTEST_GUILESS_MAIN(TestFileHash)
#include "tst_filehash.moc"
