/*
 * Tests ProgressPercent and ProgressLine with data-driven QtTest cases: percent_data and line_data
 * add rows, and percent and line fetch each row by column name and compare it with the function's
 * result. The percent rows expect a whole percentage rounded down and capped at 100, and they stay
 * exact even where received times 100 overflows 64 bits. neverFallsNorPassesHundred checks that
 * the value only rises, across a range that runs past the announced size. The line rows expect
 * "Downloading <path>: N%", with no percentage when the size is 0.
 */
#include "download/Progress.h"

#include <QtTest>

#include <limits>

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void percent_data();
    void percent();
    void neverFallsNorPassesHundred();
    void line_data();
    void line();
};

void TestProgress::percent_data()
{
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<int>("expected");

    const quint64 max = std::numeric_limits<quint64>::max();
    QTest::newRow("nothing yet") << quint64(0) << quint64(1000) << 0;
    QTest::newRow("half of 200 MB") << quint64(100000000) << quint64(200000000) << 50;
    // 2 * 100 / 3 is 66.67, and the row expects 66, so the result is truncated rather than rounded
    // to the nearest value.
    QTest::newRow("rounds down") << quint64(2) << quint64(3) << 66;
    QTest::newRow("one byte short") << quint64(99) << quint64(100) << 99;
    QTest::newRow("complete") << quint64(200000000) << quint64(200000000) << 100;
    // 300 of 100 would give 300%, so the expected 100 shows that the result is capped.
    QTest::newRow("more than announced") << quint64(300) << quint64(100) << 100;
    // Both values need more than 32 bits, so a 32-bit intermediate would break this row; 3/4 of
    // the size gives 75.
    QTest::newRow("beyond 32 bits")
        << quint64(3) * (quint64(1) << 32) << quint64(4) * (quint64(1) << 32) << 75;
    // received * 100 no longer fits in 64 bits here.
    QTest::newRow("huge, one byte short") << max - 1 << max << 99;
    // max / 3 is a third of max rounded down, so 33 is expected and not 34.
    QTest::newRow("huge, a third") << max / 3 << max << 33;
    QTest::newRow("huge, complete") << max << max << 100;
}

void TestProgress::percent()
{
    QFETCH(quint64, received);
    QFETCH(quint64, size);
    QFETCH(int, expected);
    QCOMPARE(ProgressPercent(received, size), expected);
}

void TestProgress::neverFallsNorPassesHundred()
{
    const quint64 size = 200000000;
    int previous = 0;
    // The step does not divide size, so received never equals size exactly. The last value, 381 ×
    // 1048573 = 399506313, is past size, so the final check expects the cap.
    for (quint64 received = 0; received <= 2 * size; received += 1048573) {
        const int percent = ProgressPercent(received, size);
        // The received value is printed on failure to show where the percentage dropped.
        QVERIFY2(percent >= previous, qPrintable(QString::number(received)));
        QVERIFY(percent <= 100);
        previous = percent;
    }
    QCOMPARE(previous, 100);
}

void TestProgress::line_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("expected");

    QTest::newRow("with size") << QStringLiteral("demo/data/a.pak") << quint64(100000000)
                               << quint64(200000000)
                               << QStringLiteral("Downloading demo/data/a.pak: 50%");
    QTest::newRow("capped") << QStringLiteral("x") << quint64(5000) << quint64(10)
                            << QStringLiteral("Downloading x: 100%");
    QTest::newRow("start") << QStringLiteral("x") << quint64(0) << quint64(10)
                           << QStringLiteral("Downloading x: 0%");
    // A size of 0 means unknown: the expected line ends at the path and has no percentage.
    QTest::newRow("size unknown") << QStringLiteral("demo/patch.db") << quint64(12345) << quint64(0)
                                  << QStringLiteral("Downloading demo/patch.db");
    // Placeholders inside a name are the name's own text.
    QTest::newRow("%1 in the path") << QStringLiteral("moss/x%1y.txt") << quint64(5) << quint64(10)
                                    << QStringLiteral("Downloading moss/x%1y.txt: 50%");
    // A %2 is kept as well, and 1 of 4 gives 25%.
    QTest::newRow("%2 in the path") << QStringLiteral("moss/a%2.txt") << quint64(1) << quint64(4)
                                    << QStringLiteral("Downloading moss/a%2.txt: 25%");
    // Both placeholders together with an unknown size are still copied as written.
    QTest::newRow("%1 in the path, size unknown")
        << QStringLiteral("moss/%1%2") << quint64(1) << quint64(0)
        << QStringLiteral("Downloading moss/%1%2");
}

void TestProgress::line()
{
    QFETCH(QString, path);
    QFETCH(quint64, received);
    QFETCH(quint64, size);
    QFETCH(QString, expected);
    QCOMPARE(ProgressLine(path, received, size), expected);
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
