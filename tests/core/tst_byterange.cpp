/*
 * Qt Test cases for the range helpers: RangeFrom must write an open-ended Range header value from
 * any 64-bit offset, and ContentRangeStart must pull the first byte position out of a
 * Content-Range value. The data-driven table pairs each input with its expected start, using -1
 * for every value it refuses.
 */
#include "download/ByteRange.h"

#include <QtTest>

class TestByteRange : public QObject
{
    Q_OBJECT

private slots:
    void rangeFrom();
    void contentRangeStart_data();
    void contentRangeStart();
};

void TestByteRange::rangeFrom()
{
    QCOMPARE(RangeFrom(1), QByteArray("bytes=1-"));
    QCOMPARE(RangeFrom(644245094), QByteArray("bytes=644245094-"));
    // Beyond 4 GiB: no 32-bit truncation.
    QCOMPARE(RangeFrom(Q_UINT64_C(5000000000)), QByteArray("bytes=5000000000-"));
}

void TestByteRange::contentRangeStart_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("start");

    QTest::newRow("from the middle") << QByteArray("bytes 70000-199999/200000") << qint64(70000);
    QTest::newRow("unknown total") << QByteArray("bytes 5-9/*") << qint64(5);
    QTest::newRow("from the start") << QByteArray("bytes 0-99/100") << qint64(0);
    QTest::newRow("beyond 4 GiB") << QByteArray("bytes 5000000000-5000000009/5000000010")
                                  << qint64(5000000000);
    // Leading and trailing spaces are tolerated and the unit is matched without regard to case.
    QTest::newRow("unit in capitals, spaces around")
        << QByteArray("  Bytes 12-20/21 ") << qint64(12);
    // An unsatisfied range, another unit, a missing total, a sign, an empty value or more digits
    // than fit in 64 bits all give -1 instead of a position.
    QTest::newRow("unsatisfied range") << QByteArray("bytes */200000") << qint64(-1);
    QTest::newRow("other unit") << QByteArray("items 1-2/3") << qint64(-1);
    QTest::newRow("no total") << QByteArray("bytes 1-2") << qint64(-1);
    QTest::newRow("sign") << QByteArray("bytes -1-2/3") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("digits too many") << QByteArray("bytes 99999999999999999999-1/2") << qint64(-1);
}

void TestByteRange::contentRangeStart()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, start);
    QCOMPARE(ContentRangeStart(value), start);
}

// The slots need no QApplication, so the appless main runs them.
QTEST_APPLESS_MAIN(TestByteRange)
#include "tst_byterange.moc"
