/*
 * Tests that OpenDownloadedDatabase opens an SQLite file so that no statement on it writes or runs
 * without end, and that IsPlainTable tells an ordinary table named "settings" apart from a view, a
 * virtual table, an index or nothing at all. Each data row gives a schema, one statement, whether
 * that statement should run to the end without error, and the expected IsPlainTable answer.
 * statements() writes the file, keeps its bytes, opens it under a fixed connection name, drains
 * the statement and times it, then removes the connection and checks that the file is unchanged.
 * missingFileIsNotMade checks that opening a path with no file fails and creates nothing there.
 */
#include "library/DownloadedDatabase.h"

#include "Fixtures.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The recursion keeps counting up from 1, but the filter x < 0 never holds, so the query yields no
// row and only ends when something outside it stops it.
const QString endless = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                       "FROM c) SELECT x AS uuid FROM c WHERE x < 0");

} // namespace

// A database that came from elsewhere is only read, and no statement on it runs unbounded.
class TestDownloadedDatabase : public QObject
{
    Q_OBJECT

private slots:
    void statements_data();
    void statements();
    void missingFileIsNotMade();
};

void TestDownloadedDatabase::statements_data()
{
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("plainSettings"); // IsPlainTable(db, "settings")

    const QStringList table = {u"CREATE TABLE settings (uuid TEXT)"_qs,
                               u"INSERT INTO settings VALUES ('g1')"_qs};
    QTest::newRow("plain table") << table << u"SELECT uuid FROM settings"_qs << true << true;
    // Expected to count as plain although it was created as "Settings", so the name lookup must
    // ignore case.
    QTest::newRow("table named in another case")
        << QStringList{u"CREATE TABLE Settings (uuid TEXT)"_qs} << u"SELECT uuid FROM settings"_qs
        << true << true;
    // A view fails IsPlainTable, and reading it runs the endless recursion, so it must not
    // complete.
    QTest::newRow("view over an endless query")
        << QStringList{u"CREATE VIEW settings AS "_qs + endless} << u"SELECT uuid FROM settings"_qs
        << false << false;
    // The table is plain here, but the statement itself is the endless query.
    QTest::newRow("endless query of its own") << table << endless << false << true;
    QTest::newRow("harmless view") << QStringList{u"CREATE TABLE t (uuid TEXT)"_qs,
                                                  u"CREATE VIEW settings AS SELECT * FROM t"_qs}
                                   << u"SELECT uuid FROM settings"_qs << true << false;
    QTest::newRow("virtual table")
        << QStringList{u"CREATE VIRTUAL TABLE settings USING fts4(uuid)"_qs}
        << u"SELECT uuid FROM settings"_qs << true << false;
    QTest::newRow("an index of that name")
        << QStringList{u"CREATE TABLE t (uuid TEXT)"_qs, u"CREATE INDEX settings ON t (uuid)"_qs}
        << u"SELECT uuid FROM t"_qs << true << false;
    QTest::newRow("no such table") << QStringList{u"CREATE TABLE t (x)"_qs}
                                   << u"SELECT uuid FROM settings"_qs << false << false;
    // The row expects a computed value of 100,000,000 bytes to be refused rather than returned.
    QTest::newRow("a giant value") << table << u"SELECT zeroblob(100000000)"_qs << false << true;
    QTest::newRow("writing") << table << u"INSERT INTO settings VALUES ('g2')"_qs << false << true;
    QTest::newRow("making a table") << table << u"CREATE TABLE more (x)"_qs << false << true;
}

void TestDownloadedDatabase::statements()
{
    QFETCH(QStringList, schema);
    QFETCH(QString, statement);
    QFETCH(bool, runs);
    QFETCH(bool, plainSettings);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"downloaded.db"_qs);
    // The file's bytes are captured before opening so that the last check can prove the open and
    // the statement left it unchanged.
    QVERIFY(WriteSqlite(path, schema));
    const QByteArray bytes = ReadFile(path);

    const QString name = u"downloaded"_qs;
    QVERIFY(OpenDownloadedDatabase(name, path));
    {
        // Passing false fetches the named connection without opening it a second time.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QCOMPARE(IsPlainTable(db, u"settings"_qs), plainSettings);
        QElapsedTimer clock;
        clock.start();
        QSqlQuery query(db);
        // A statement counts as run only if exec succeeds and reading every row leaves no error; a
        // stop imposed while rows are being read shows up only in lastError.
        bool ran = query.exec(statement);
        while (ran && query.next()) {
        }
        ran = ran && !query.lastError().isValid();
        QCOMPARE(ran, runs);
        // Stopped by the bound, long before any test time limit.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // The query and the handle belong to the inner block, so both are gone before
        // removeDatabase runs; Qt warns when a connection that is still in use is removed.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(ReadFile(path), bytes);
}

void TestDownloadedDatabase::missingFileIsNotMade()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"missing.db"_qs);
    QVERIFY(!OpenDownloadedDatabase(u"missing"_qs, path));
    // The name is removed even though the open failed, so the connection does not outlive this
    // test.
    QSqlDatabase::removeDatabase(u"missing"_qs);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestDownloadedDatabase)
#include "tst_downloadeddatabase.moc"
