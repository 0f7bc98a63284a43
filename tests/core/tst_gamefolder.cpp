/*
 * Checks whether a game's uuid folder is recognised as the portal's and whether it may be claimed.
 * Each case runs in a fresh temporary folder that is made the working folder, so relative names
 * such as "g1" land there. claim builds the tree a row describes plus one special entry and
 * snapshots every file. It then asks IsPortalGameFolder before ClaimGameFolder, and requires that
 * a successful claim adds only the record file and a refusal changes nothing.
 */
#include "download/GameFolder.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Files = QMap<QString, QByteArray>; // relative path to bytes

// Whether a game's uuid folder may be written, for each thing that can stand there.
class TestGameFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void claim_data();
    void claim();
    void refusalText();

private:
    // Working folder at the start of each case, restored by cleanup because the working folder is
    // process-wide and would otherwise stay inside a deleted temporary folder.
    QString startDir;
    std::unique_ptr<QTemporaryDir> temp;
};

void TestGameFolder::init()
{
    startDir = QDir::currentPath();
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    QVERIFY(QDir::setCurrent(temp->path()));
}

void TestGameFolder::cleanup()
{
    // Restored before temp.reset so the folder being removed is no longer the working folder.
    QDir::setCurrent(startDir);
    temp.reset();
}

void TestGameFolder::claim_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<Files>("before");    // files below the working folder
    QTest::addColumn<QString>("special"); // "", "file", "link", "folder marker"
    QTest::addColumn<bool>("portals");    // IsPortalGameFolder before the claim
    QTest::addColumn<bool>("claimed");

    const QByteArray record = "made by the portal\n";
    QTest::newRow("nothing there") << u"g1"_qs << Files() << QString() << false << true;
    QTest::newRow("someone's folder")
        << u"Documents"_qs << Files{{u"Documents/letter.txt"_qs, "dear"}} << QString() << false
        << false;
    // The uuid folder exists but is empty: unlike the missing folder of the first row, it is still
    // refused.
    QTest::newRow("someone's empty folder")
        << u"Documents"_qs << Files{{u"other/x"_qs, "x"}} << u"empty folder"_qs << false << false;
    QTest::newRow("someone's folder with a game folder")
        << u"Documents"_qs << Files{{u"Documents/nick/notes.txt"_qs, "n"}} << QString() << false
        << false;
    // A marker under another nickname than "nick" does not make the folder the portal's.
    QTest::newRow("marker of another game folder")
        << u"g1"_qs << Files{{u"g1/other/game.zol"_qs, "m"}} << QString() << false << false;
    QTest::newRow("our record") << u"g1"_qs << Files{{u"g1/.zol_portal_game"_qs, record}}
                                << QString() << true << true;
    QTest::newRow("earlier install with its marker")
        << u"g1"_qs << Files{{u"g1/nick/game.zol"_qs, "SQLite format 3"}} << QString() << true
        << true;
    QTest::newRow("earlier install, empty marker")
        << u"g1"_qs << Files{{u"g1/nick/game.zol"_qs, QByteArray()}} << QString() << true << true;
    QTest::newRow("half-done repair, the marker aside")
        << u"g1"_qs << Files{{u"g1/nick/.game.zol.zolaside"_qs, "SQLite format 3"}} << QString()
        << true << true;
    // With patch.db under the nickname and the client file at the top, the folder is recognised
    // without any marker.
    QTest::newRow("half-done install with its manifest")
        << u"g1"_qs << Files{{u"g1/nick/patch.db"_qs, "x"}, {u"g1/zol_client.exe"_qs, "c"}}
        << QString() << true << true;
    QTest::newRow("marker is a folder")
        << u"g1"_qs << Files{{u"g1/x"_qs, "x"}} << u"folder marker"_qs << false << false;
    QTest::newRow("a file stands there") << u"g1"_qs << Files() << u"file"_qs << false << false;
    QTest::newRow("a dangling link stands there")
        << u"g1"_qs << Files() << u"link"_qs << false << false;
    QTest::newRow("link to someone's folder")
        << u"g1"_qs << Files{{u"Documents/letter.txt"_qs, "dear"}} << u"folder link"_qs << false
        << false;
    // Names the portal keeps for itself are refused even where nothing stands.
    QTest::newRow("hidden name") << u".ssh"_qs << Files() << QString() << false << false;
    QTest::newRow("plug-in folder") << u"plugins"_qs << Files() << QString() << false << false;
    QTest::newRow("plug-in folder, other case")
        << u"Plugins"_qs << Files() << QString() << false << false;
    // A reserved name is neither recognised nor claimed, even with a marker in place.
    QTest::newRow("hidden name with a marker")
        << u".config"_qs << Files{{u".config/nick/game.zol"_qs, "m"}} << QString() << false
        << false;
}

void TestGameFolder::claim()
{
    QFETCH(QString, uuid);
    QFETCH(Files, before);
    QFETCH(QString, special);
    QFETCH(bool, portals);
    QFETCH(bool, claimed);

    const QString nick = u"nick"_qs;
    QVERIFY(WriteTree(u"."_qs, before));
    // Adds the row's special entry after the plain files: a bare folder, a folder where the marker
    // file belongs, or a file or link standing at the uuid itself.
    if (special == u"empty folder")
        QVERIFY(QDir().mkpath(uuid));
    else if (special == u"folder marker")
        QVERIFY(QDir().mkpath(uuid + u"/nick/game.zol"_qs));
    else if (special == u"file")
        QVERIFY(WriteFile(uuid, "a file"));
    else if (special == u"link")
        QVERIFY(QFile::link(u"missing-target"_qs, uuid));
    else if (special == u"folder link")
        QVERIFY(QFile::link(u"Documents"_qs, uuid));
    // Snapshot taken after the special entry, so the final comparison also covers it.
    const Files was = TreeFiles(u"."_qs);

    // Asked before the claim, so it shows recognition of what already stood there, not the claim's
    // own effect.
    QCOMPARE(IsPortalGameFolder(uuid, nick), portals);
    QCOMPARE(ClaimGameFolder(uuid, nick), claimed);

    Files now = TreeFiles(u"."_qs);
    const QString record = uuid + u'/' + GameFolderRecordName();
    if (claimed) {
        // The folder is ours from now on, and says so.
        QVERIFY(now.contains(record));
        QVERIFY(IsPortalGameFolder(uuid, nick));
        // Where the record was there beforehand it stays in the comparison, so its bytes must come
        // through unchanged; otherwise it is dropped so the rest can be compared.
        if (!was.contains(record))
            now.remove(record);
    }
    // Nothing else is written, and a refused folder is left exactly as it was.
    QCOMPARE(now, was);
    // With nothing prepared, as for the reserved names, a refusal must not even create the uuid
    // folder.
    if (!claimed && special.isEmpty() && before.isEmpty())
        QVERIFY(!QFileInfo::exists(uuid));
}

void TestGameFolder::refusalText()
{
    QCOMPARE(RefusedFolderText(u"Documents"_qs),
             u"Refusing to use folder Documents: it was not made by the portal"_qs);
    // A line end in the name cannot start a log line of its own.
    QCOMPARE(RefusedFolderText(u"a\nb"_qs),
             u"Refusing to use folder a\\x0Ab: it was not made by the portal"_qs);
}

QTEST_GUILESS_MAIN(TestGameFolder)
#include "tst_gamefolder.moc"
