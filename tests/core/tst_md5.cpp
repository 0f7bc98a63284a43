#include "download/Md5.h"

#include "Fixtures.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

QByteArray QtMd5(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

// `bytes` added `piece` bytes at a time (all at once for 0).
QByteArray InPieces(const QByteArray &bytes, qsizetype piece)
{
    Md5 md5;
    if (piece == 0)
        piece = qMax<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        md5.addData(bytes.constData() + at, qMin(piece, bytes.size() - at));
    return md5.result();
}

} // namespace

class TestMd5 : public QObject
{
    Q_OBJECT

private slots:
    void knownDigests_data();
    void knownDigests();
    void sameAsQt_data();
    void sameAsQt();
    void resultAndReset();
    void longerThan4GiBits();
};

void TestMd5::knownDigests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("digest");

    // The test suite of RFC 1321.
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest")
        << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("letters and digits")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    QTest::newRow("digits") << QByteArray("1234567890123456789012345678901234567890"
                                          "1234567890123456789012345678901234567890")
                            << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void TestMd5::knownDigests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, digest);
    Md5 md5;
    md5.addData(bytes);
    QCOMPARE(md5.result().toHex(), digest);
}

void TestMd5::sameAsQt_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");

    // Sizes around the end of a block and the room the length needs in the
    // last one; pieces that leave every possible remainder in the pending block.
    const int sizes[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1024 * 1024 + 3};
    const int pieces[] = {0, 1, 7, 63, 65};
    for (int size : sizes) {
        for (int piece : pieces) {
            const QString name =
                piece == 0 ? QStringLiteral("%1 bytes at once").arg(size)
                           : QStringLiteral("%1 bytes, %2 at a time").arg(size).arg(piece);
            QTest::newRow(qPrintable(name)) << size << piece;
        }
    }
}

void TestMd5::sameAsQt()
{
    QFETCH(int, size);
    QFETCH(int, piece);
    const QByteArray bytes = Noise(size);
    QCOMPARE(InPieces(bytes, piece), QtMd5(bytes));
}

void TestMd5::resultAndReset()
{
    const QByteArray bytes = Noise(1000);
    Md5 md5;
    md5.addData(bytes.left(100));
    // A digest on the way leaves the bytes added so far as they were.
    QCOMPARE(md5.result(), QtMd5(bytes.left(100)));
    QCOMPARE(md5.result(), QtMd5(bytes.left(100)));
    md5.addData(bytes.mid(100));
    QCOMPARE(md5.result(), QtMd5(bytes));

    // After reset() nothing of the earlier bytes counts, nor their length.
    md5.reset();
    QCOMPARE(md5.result(), QtMd5(QByteArray()));
    md5.addData(bytes.left(10));
    QCOMPARE(md5.result(), QtMd5(bytes.left(10)));
}

// Game files reach gigabytes: the length in bits no longer fits in 32 bits.
void TestMd5::longerThan4GiBits()
{
    const QByteArray piece = Noise(1024 * 1024);
    const int pieces = 513;
    Md5 md5;
    QCryptographicHash qt(QCryptographicHash::Md5);
    for (int i = 0; i < pieces; ++i) {
        md5.addData(piece);
        qt.addData(piece);
    }
    md5.addData(piece.left(5));
    qt.addData(piece.left(5));
    QCOMPARE(md5.result(), qt.result());
}

QTEST_APPLESS_MAIN(TestMd5)
#include "tst_md5.moc"
