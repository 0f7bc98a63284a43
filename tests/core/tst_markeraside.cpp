/*
 * Tests MarkerAside by writing a file tree into a fresh working folder, calling moveAside(),
 * putBack() and finish() on one object in the order a row lists, then comparing the whole tree
 * with the expected one. init() and cleanup() wrap every row, so each row starts empty and the
 * relative paths such as "g1/nick/game.zol" land inside the temporary folder. The rows cover the
 * marker, its copy aside (named by asideName()), and a bystander file that must stay untouched.
 */
#include "download/MarkerAside.h"

#include "Fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Files = QMap<QString, QByteArray>; // relative path to bytes

// Where the marker stands after each step a run can take.
class TestMarkerAside : public QObject
{
    Q_OBJECT

private slots:
    // Makes a new temporary folder the current one, so WriteTree and TreeFiles on "." see only
    // this row's files.
    void init();
    void cleanup();
    void steps_data();
    void steps();

private:
    // The working folder before init(), put back by cleanup().
    QString startDir;
    // Held by pointer so each row gets a new QTemporaryDir, built in init() and destroyed in
    // cleanup().
    std::unique_ptr<QTemporaryDir> temp;
};

void TestMarkerAside::init()
{
    startDir = QDir::currentPath();
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    QVERIFY(QDir::setCurrent(temp->path()));
}

void TestMarkerAside::cleanup()
{
    // Leaves the temporary folder before reset() removes it, so it is not the current folder while
    // being deleted.
    QDir::setCurrent(startDir);
    temp.reset();
}

void TestMarkerAside::steps_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<Files>("before");
    QTest::addColumn<QStringList>("steps"); // "move", "back", "finish"
    QTest::addColumn<Files>("after");

    const QString marker = u"g1/nick/game.zol"_qs;
    // The copy sits beside the marker in the same uuid/nick folder.
    const QString aside = u"g1/nick/"_qs + MarkerAside::asideName();
    const QString other = u"g1/nick/data.pak"_qs;
    // Pins the name so the expected trees below spell a concrete file.
    QCOMPARE(MarkerAside::asideName(), u".game.zol.zolaside"_qs);

    // Without a marker, moveAside() creates nothing and leaves other files alone.
    QTest::newRow("first install: nothing to move")
        << u"g1"_qs << Files{{other, "d"}} << QStringList{u"move"_qs} << Files{{other, "d"}};
    QTest::newRow("moved aside") << u"g1"_qs << Files{{marker, "m"}, {other, "d"}}
                                 << QStringList{u"move"_qs} << Files{{aside, "m"}, {other, "d"}};
    // The marker's content "new" overwrites the old copy rather than being kept beside it.
    QTest::newRow("an older copy aside gives way to the marker")
        << u"g1"_qs << Files{{marker, "new"}, {aside, "old"}} << QStringList{u"move"_qs}
        << Files{{aside, "new"}};
    // A second file of the run must not take the copy aside for a marker.
    QTest::newRow("moved once per run")
        << u"g1"_qs << Files{{marker, "m"}} << QStringList{u"move"_qs, u"move"_qs}
        << Files{{aside, "m"}};
    QTest::newRow("put back") << u"g1"_qs << Files{{aside, "m"}} << QStringList{u"back"_qs}
                              << Files{{marker, "m"}};
    QTest::newRow("moved and put back")
        << u"g1"_qs << Files{{marker, "m"}} << QStringList{u"move"_qs, u"back"_qs}
        << Files{{marker, "m"}};
    // The copy put back differs from the manifest's: it goes aside again while
    // the new one is fetched.
    QTest::newRow("moved again after being put back")
        << u"g1"_qs << Files{{marker, "m"}} << QStringList{u"move"_qs, u"back"_qs, u"move"_qs}
        << Files{{aside, "m"}};
    // putBack() leaves both files when a marker already stands in place.
    QTest::newRow("a marker in place is not replaced by the copy")
        << u"g1"_qs << Files{{marker, "new"}, {aside, "old"}} << QStringList{u"back"_qs}
        << Files{{marker, "new"}, {aside, "old"}};
    QTest::newRow("clean end drops the copy of a marker fetched anew")
        << u"g1"_qs << Files{{marker, "new"}, {aside, "old"}} << QStringList{u"finish"_qs}
        << Files{{marker, "new"}};
    QTest::newRow("clean end puts back a marker the manifest does not list")
        << u"g1"_qs << Files{{aside, "m"}} << QStringList{u"finish"_qs} << Files{{marker, "m"}};
    QTest::newRow("clean end of a run that moved nothing")
        << u"g1"_qs << Files{{marker, "m"}} << QStringList{u"finish"_qs} << Files{{marker, "m"}};
    // "plugins" is a name IsGameUuidFolderName rejects, and the row expects neither moveAside()
    // nor finish() to touch its marker.
    QTest::newRow("no game folder name: nothing moves")
        << u"plugins"_qs << Files{{u"plugins/nick/game.zol"_qs, "m"}}
        << QStringList{u"move"_qs, u"finish"_qs} << Files{{u"plugins/nick/game.zol"_qs, "m"}};
}

void TestMarkerAside::steps()
{
    QFETCH(QString, uuid);
    QFETCH(Files, before);
    QFETCH(QStringList, steps);
    QFETCH(Files, after);

    // Lays out the row's files relative to the current (temporary) folder.
    QVERIFY(WriteTree(u"."_qs, before));
    // The marker's folder is uuid/nick, so "nick" here matches the paths in the rows.
    MarkerAside markerAside(uuid, u"nick"_qs);
    // All steps run on one object, so what an earlier call recorded (such as having already moved
    // the marker) shapes the later ones.
    for (const QString &step : std::as_const(steps)) {
        // Any step other than "move" and "back" runs finish().
        if (step == u"move")
            markerAside.moveAside();
        else if (step == u"back")
            markerAside.putBack();
        else
            markerAside.finish();
    }
    // Compares every file and its bytes, so a leftover or missing file fails the row as well as
    // changed content.
    QCOMPARE(TreeFiles(u"."_qs), after);
}

QTEST_GUILESS_MAIN(TestMarkerAside)
#include "tst_markeraside.moc"
