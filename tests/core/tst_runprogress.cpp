/*
 * Checks, with no window, what the download progress row computes: byte amounts, rates and time
 * left as text, the totals a RunProgress keeps over a run, and the rate a RateWindow measures from
 * timestamped byte counts. Play turns each event string into one RunProgress call, in list order,
 * so each run row is the history of a run up to some moment. run then reads verifying(),
 * doneBytes(), totalBytes(), permille() and the row text, with the rate fixed at 1 kB/s so that
 * time left depends only on the bytes remaining.
 */
#include "download/RateWindow.h"
#include "download/RunProgress.h"

#include <QtTest>

// The figures of the row under the download dialog's list, without a window.

namespace {

// Plays events on a RunProgress, one a string:
//   "queue <key> <size> absent"            "queue <key> <size> present <size on disk>"
//   "queue <key> <size> editable <size on disk>"
//   "verify <key>"  "fetch <key>"  "arrive <key> <bytes>"  "end <key> ok|failed"
//   "finish clean|lost"
bool Play(RunProgress &run, const QStringList &events)
{
    for (const QString &event : events) {
        // Words are split on single spaces. Only queue checks its word count; the other kinds
        // index w.at(1) and w.at(2) directly, so an event must carry its key and value.
        const QStringList w = event.split(u' ');
        const QString &what = w.at(0);
        if (what == u"queue" && w.size() >= 4) {
            // Every word but "absent" counts as present, so "present" and "editable" both pass the
            // fifth word as the size on disk. A missing fifth word reads as 0.
            const bool present = w.at(3) != u"absent";
            run.queued(w.at(1), w.at(2).toULongLong(), present,
                       present ? w.value(4).toULongLong() : 0, w.at(3) == u"editable");
        } else if (what == u"verify") {
            run.verified(w.at(1));
        } else if (what == u"fetch") {
            run.fetching(w.at(1));
        } else if (what == u"arrive") {
            run.arrived(w.at(1), w.at(2).toULongLong());
        } else if (what == u"end") {
            // The second argument is true only for "failed"; any other word ends the file as ok.
            run.ended(w.at(1), w.at(2) == u"failed");
        } else if (what == u"finish") {
            // finish(true) only for "clean"; "lost" and every other word finish the run as not
            // clean.
            run.finish(w.at(1) == u"clean");
        } else {
            // An unknown kind stops the play and returns false, so run's QVERIFY fails instead of
            // checking a half-played run.
            qWarning("unknown event %s", qPrintable(event));
            return false;
        }
    }
    return true;
}

} // namespace

// QtTest calls each _data slot to build its rows, then runs the slot of the same name once per
// row.
class TestRunProgress : public QObject
{
    Q_OBJECT

private slots:
    void amounts_data();
    void amounts();
    void rates_data();
    void rates();
    void timeLeft_data();
    void timeLeft();
    void run_data();
    void run();
    void rateWindow_data();
    void rateWindow();
};

void TestRunProgress::amounts_data()
{
    QTest::addColumn<quint64>("done");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << quint64(0) << quint64(0) << u"0 of 0 bytes"_qs;
    // The unit follows the total: with 999 bytes the row stays in bytes, and done is shown in that
    // same unit.
    QTest::newRow("bytes") << quint64(5) << quint64(999) << u"5 of 999 bytes"_qs;
    // At a total of 1000 the unit becomes kB, so units step by 1000, and 500 bytes read as 0.5 kB.
    QTest::newRow("kB") << quint64(500) << quint64(1000) << u"0.5 of 1.0 kB"_qs;
    QTest::newRow("the example") << quint64(12400000) << quint64(301000000)
                                 << u"12.4 of 301.0 MB"_qs;
    QTest::newRow("exact total") << quint64(2500000) << quint64(2500000) << u"2.5 of 2.5 MB"_qs;
    // Not done reads as not done: cut, never rounded up.
    QTest::newRow("nearly done") << quint64(300990000) << quint64(301000000)
                                 << u"300.9 of 301.0 MB"_qs;
    QTest::newRow("GB") << quint64(1500000000) << quint64(4000000000) << u"1.5 of 4.0 GB"_qs;
    // No unit above GB is expected, and counts beyond 32 bits must pass through whole: 5e12 bytes
    // read as 5000.0 GB.
    QTest::newRow("beyond 32 bits")
        << quint64(5000000000000) << quint64(5000000000000) << u"5000.0 of 5000.0 GB"_qs;
}

void TestRunProgress::amounts()
{
    QFETCH(quint64, done);
    QFETCH(quint64, total);
    QFETCH(QString, text);
    QCOMPARE(AmountText(done, total), text);
}

void TestRunProgress::rates_data()
{
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<QString>("text");

    // Below 1 kB/s the rate is a whole number of bytes with no decimal.
    QTest::newRow("slow") << 512.0 << u"512 bytes/s"_qs;
    QTest::newRow("kB/s") << 850000.0 << u"850.0 kB/s"_qs;
    QTest::newRow("the example") << 2100000.0 << u"2.1 MB/s"_qs;
    // The second decimal is dropped: 1.25 GB/s is expected as 1.2.
    QTest::newRow("GB/s") << 1250000000.0 << u"1.2 GB/s"_qs;
}

void TestRunProgress::rates()
{
    QFETCH(double, perSecond);
    QFETCH(QString, text);
    QCOMPARE(RateText(perSecond), text);
}

void TestRunProgress::timeLeft_data()
{
    QTest::addColumn<quint64>("remaining");
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<QString>("text");

    // With a zero rate no time can be told, so the text is a null QString rather than a number.
    QTest::newRow("no rate") << quint64(1000) << 0.0 << QString();
    QTest::newRow("done") << quint64(0) << 1000.0 << u"0 s left"_qs;
    // 44500 bytes at 1000/s is 44.5 s, which reads as 45 s: time left is rounded up.
    QTest::newRow("seconds, rounded up") << quint64(44500) << 1000.0 << u"45 s left"_qs;
    // A full 60 s switches the text to minutes.
    QTest::newRow("a minute") << quint64(60000) << 1000.0 << u"1 min left"_qs;
    // 288.6 MB at 2.1 MB/s: 137.4 s.
    QTest::newRow("the example") << quint64(288600000) << 2100000.0 << u"3 min left"_qs;
    // 3900 bytes at 1 byte/s is 3900 s, which is 1 h and 5 min.
    QTest::newRow("hours") << quint64(3900) << 1.0 << u"1 h 5 min left"_qs;
}

void TestRunProgress::timeLeft()
{
    QFETCH(quint64, remaining);
    QFETCH(double, perSecond);
    QFETCH(QString, text);
    QCOMPARE(TimeLeftText(remaining, perSecond), text);
}

void TestRunProgress::run_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("verifying");
    QTest::addColumn<quint64>("done");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("text"); // with a rate of 1 kB/s

    // Before any event the run counts as verifying and has nothing to show, so the text is empty.
    QTest::newRow("nothing yet") << QStringList() << true << quint64(0) << quint64(0) << 0
                                 << QString();
    // Absent files count from the moment they are queued.
    QTest::newRow("known sizes, under way") << QStringList{u"queue a 1000 absent"_qs,
                                                           u"queue b 3000 absent"_qs,
                                                           u"fetch a"_qs,
                                                           u"arrive a 1000"_qs,
                                                           u"end a ok"_qs,
                                                           u"fetch b"_qs,
                                                           u"arrive b 1000"_qs}
                                            << false << quint64(2000) << quint64(4000) << 500
                                            << u"2.0 of 4.0 kB, 1.0 kB/s, 2 s left"_qs;
    // Before finish, as in the row above, the text adds the rate and the time left: 2000 bytes
    // left at 1 kB/s give 2 s. After a clean finish only the amounts remain, and permille reaches
    // 1000.
    QTest::newRow("known sizes, clean")
        << QStringList{u"queue a 1000 absent"_qs,
                       u"queue b 3000 absent"_qs,
                       u"fetch a"_qs,
                       u"arrive a 1000"_qs,
                       u"end a ok"_qs,
                       u"fetch b"_qs,
                       u"arrive b 3000"_qs,
                       u"end b ok"_qs,
                       u"finish clean"_qs}
        << false << quint64(4000) << quint64(4000) << 1000 << u"4.0 of 4.0 kB"_qs;
    // arrive gives one file's byte count so far. 600 of 1000 is 600 permille, and 400 bytes at
    // 1000/s, 0.4 s, round up to 1 s.
    QTest::newRow("kept bytes are done")
        << QStringList{u"queue a 1000 absent"_qs, u"fetch a"_qs, u"arrive a 600"_qs} << false
        << quint64(600) << quint64(1000) << 600 << u"0.6 of 1.0 kB, 1.0 kB/s, 1 s left"_qs;
    // A later, smaller count replaces the earlier one, so done falls from 600 to 100: the count is
    // per file and cumulative, not added up.
    QTest::newRow("started whole once more")
        << QStringList{u"queue a 1000 absent"_qs, u"fetch a"_qs, u"arrive a 600"_qs,
                       u"arrive a 100"_qs}
        << false << quint64(100) << quint64(1000) << 100 << u"0.1 of 1.0 kB, 1.0 kB/s, 1 s left"_qs;
    // A present copy of the listed size counts only once its check found it different.
    QTest::newRow("present, not yet checked")
        << QStringList{u"queue a 1000 present 1000"_qs} << true << quint64(0) << quint64(1000) << 0
        << u"0.0 of 1.0 kB verified, 1.0 kB/s, 1 s left"_qs;
    // Once a file is fetched, the run no longer counts as verifying. b's 500 verified bytes drop
    // out of the total, leaving a's 1000 with nothing arrived.
    QTest::newRow("present, found different")
        << QStringList{u"queue a 1000 present 1000"_qs, u"queue b 500 present 500"_qs,
                       u"fetch a"_qs, u"verify b"_qs}
        << false << quint64(0) << quint64(1000) << 0 << u"0.0 of 1.0 kB, 1.0 kB/s, 1 s left"_qs;
    // A present copy whose size on disk differs from the listed size counts as bytes to fetch at
    // once, with no fetch event, and verifying is already false.
    QTest::newRow("present, of another size")
        << QStringList{u"queue a 1000 present 10"_qs} << false << quint64(0) << quint64(1000) << 0
        << u"0.0 of 1.0 kB, 1.0 kB/s, 1 s left"_qs;
    // An editable copy of a different size is verified rather than fetched, so the run stays
    // verifying and a clean finish fills the bar.
    QTest::newRow("editable copy kept as it is")
        << QStringList{u"queue a 1000 editable 10"_qs, u"verify a"_qs, u"finish clean"_qs} << true
        << quint64(1000) << quint64(1000) << 1000 << u"1.0 of 1.0 kB verified"_qs;
    // The manifest's size is unknown: it adds what arrived, and alone does not
    // make a run one that fetches.
    QTest::newRow("only verifies")
        << QStringList{u"queue patch.db 0 absent"_qs,
                       u"fetch patch.db"_qs,
                       u"arrive patch.db 8192"_qs,
                       u"end patch.db ok"_qs,
                       u"queue a 1000 present 1000"_qs,
                       u"queue b 500 present 500"_qs,
                       u"verify a"_qs,
                       u"verify b"_qs,
                       u"finish clean"_qs}
        << true << quint64(1500) << quint64(1500) << 1000 << u"1.5 of 1.5 kB verified"_qs;
    // The unknown size adds only the 300 arrived bytes, so the total is 1300. 300 of 1300 is 230.7
    // permille, cut to 230; the 1000 bytes left take 1 s.
    QTest::newRow("unknown size adds what arrived")
        << QStringList{u"queue patch.db 0 absent"_qs, u"queue a 1000 absent"_qs,
                       u"fetch patch.db"_qs, u"arrive patch.db 300"_qs}
        << false << quint64(300) << quint64(1300) << 230 << u"0.3 of 1.3 kB, 1.0 kB/s, 1 s left"_qs;
    // The bar is full only after a clean run.
    QTest::newRow("a lost file's bytes are not done")
        << QStringList{u"queue a 1000 absent"_qs,
                       u"queue b 1000 absent"_qs,
                       u"fetch a"_qs,
                       u"arrive a 1000"_qs,
                       u"end a failed"_qs,
                       u"fetch b"_qs,
                       u"arrive b 1000"_qs,
                       u"end b ok"_qs,
                       u"finish lost"_qs}
        << false << quint64(1000) << quint64(2000) << 500 << u"1.0 of 2.0 kB"_qs;
    // Here done equals total at 1000, since a failed file with no bytes adds nothing, yet permille
    // stops at 999 because the run finished lost.
    QTest::newRow("every byte arrived, yet lost")
        << QStringList{u"queue a 1000 absent"_qs,
                       u"queue patch.db 0 absent"_qs,
                       u"fetch a"_qs,
                       u"arrive a 1000"_qs,
                       u"end a ok"_qs,
                       u"fetch patch.db"_qs,
                       u"end patch.db failed"_qs,
                       u"finish lost"_qs}
        << false << quint64(1000) << quint64(1000) << 999 << u"1.0 of 1.0 kB"_qs;
    // The same cap of 999 holds for a run that only verified; the text keeps its "verified" form.
    QTest::newRow("checks of a cancelled run")
        << QStringList{u"queue a 1000 present 1000"_qs, u"verify a"_qs, u"finish lost"_qs} << true
        << quint64(1000) << quint64(1000) << 999 << u"1.0 of 1.0 kB verified"_qs;
}

void TestRunProgress::run()
{
    QFETCH(QStringList, events);
    QFETCH(bool, verifying);
    QFETCH(quint64, done);
    QFETCH(quint64, total);
    QFETCH(int, permille);
    QFETCH(QString, text);

    // Each row plays on a fresh RunProgress, so no state carries over between rows.
    RunProgress progress;
    QVERIFY(Play(progress, events));
    QCOMPARE(progress.verifying(), verifying);
    QCOMPARE(progress.doneBytes(), done);
    QCOMPARE(progress.totalBytes(), total);
    QCOMPARE(progress.permille(), permille);
    // At 1000 bytes per second, the time left in seconds is the number of bytes remaining divided
    // by 1000.
    QCOMPARE(RunProgressText(progress, 1000.0), text);
}

void TestRunProgress::rateWindow_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<quint64>>("counts");
    QTest::addColumn<double>("perSecond");

    // A single sample gives no span to measure over, so the rate is 0.
    QTest::newRow("one sample") << QList<qint64>{0} << QList<quint64>{0} << 0.0;
    // Half a second is too short to tell, so even 1000 bytes give 0.
    QTest::newRow("too short to tell") << QList<qint64>{0, 500} << QList<quint64>{0, 1000} << 0.0;
    // Times are in milliseconds, as the rows read them: 2000000 bytes over 2000 ms is 1000000 per
    // second.
    QTest::newRow("steady") << QList<qint64>{0, 1000, 2000} << QList<quint64>{0, 1000000, 2000000}
                            << 1000000.0;
    // A burst at the start leaves the window after five seconds.
    QTest::newRow("burst forgotten")
        << QList<qint64>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}
        << QList<quint64>{0, 10000000, 11000000, 12000000, 13000000, 14000000, 15000000, 16000000}
        << 1000000.0;
    // The rate runs from the oldest sample in the window to the newest: (11000000 - 0) / 2 s =
    // 5500000. In the row above, by 7 s only the steady part remains, giving 1000000.
    QTest::newRow("burst still in the window")
        << QList<qint64>{0, 1000, 2000} << QList<quint64>{0, 10000000, 11000000} << 5500000.0;
    // A file started again: its earlier bytes are not a rate.
    QTest::newRow("count fell") << QList<qint64>{0, 1000, 2000} << QList<quint64>{0, 5000, 100}
                                << 0.0;
    // After the drop, only samples from 100 onward count: (4100 - 100) / 2 s = 2000 per second.
    QTest::newRow("count fell, then grew")
        << QList<qint64>{0, 1000, 2000, 4000} << QList<quint64>{0, 5000, 100, 4100} << 2000.0;
}

void TestRunProgress::rateWindow()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<quint64>, counts);
    QFETCH(double, perSecond);

    RateWindow window;
    // Times and counts must be the same length; samples are added pairwise, in order.
    for (qsizetype i = 0; i < times.size(); ++i)
        window.add(times.at(i), counts.at(i));
    QCOMPARE(window.perSecond(), perSecond);
}

// Runs the tests with a non-GUI application object; the moc include supplies the Q_OBJECT code for
// a class declared in this .cpp.
QTEST_GUILESS_MAIN(TestRunProgress)
#include "tst_runprogress.moc"
