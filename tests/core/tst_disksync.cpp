/*
 * Checks the disk work of downloads through a recorder set with SetDiskStepRecorder, which
 * receives a DiskStep for data syncs, folder syncs and renames. init installs a recorder that
 * appends to steps, and cleanup removes it. Steps turns the list into texts relative to the
 * temporary folder, so each test compares one ordered list of strings. The tests cover the single
 * sync calls and DataSyncBatch. They also cover FilePlacement's ordering, failures and draining,
 * and a FileReceiver that saves without a placement.
 */
#include "download/DiskSync.h"
#include "download/FilePlacement.h"
#include "download/FileReceiver.h"

#include "Fixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// What the program asks of the disk: the sync calls themselves, and the
// placement that syncs files before it renames them and their folders after.

namespace {

// The root itself yields an empty relative path, shown as "." so that a folder sync of the
// temporary folder reads "folder .".
QString Relative(const QDir &root, const QString &path)
{
    const QString relative = root.relativeFilePath(path);
    return relative.isEmpty() ? QStringLiteral(".") : relative;
}

// kinds is indexed by step.kind, so its order must follow DiskStep's kind values. A rename from
// <root>/d/b.part to <root>/d/b reads "rename d/b.part -> d/b".
QString StepText(const DiskStep &step, const QDir &root)
{
    const char *kinds[] = {"data ", "folder ", "rename "};
    QString text = QString::fromLatin1(kinds[step.kind]) + Relative(root, step.path);
    if (step.kind == DiskStep::Rename)
        text += QStringLiteral(" -> ") + Relative(root, step.to);
    return text;
}

} // namespace

class TestDiskSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void syncCalls_data();
    void syncCalls();
    void batchSyncsEveryFile_data();
    void batchSyncsEveryFile();
    void placementOrder();
    void placementFailures();
    void placementGathersWithoutDrain();
    void finishPlacesAtOnce();
    void receiverSyncsBeforeRename();

private:
    QStringList Steps() const;
    QString Path(const QString &relative) const { return dir->filePath(relative); }

    // A new temporary folder is made in each init; cleanup resets it after the recorder is
    // removed.
    std::unique_ptr<QTemporaryDir> dir;
    // Filled by the recorder lambda, which holds this; cleanup unsets the recorder so no later
    // call reaches this object.
    QList<DiskStep> steps;
};

void TestDiskSync::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    steps.clear();
    SetDiskStepRecorder([this](const DiskStep &step) { steps.append(step); });
}

void TestDiskSync::cleanup()
{
    SetDiskStepRecorder(nullptr);
    dir.reset();
}

QStringList TestDiskSync::Steps() const
{
    const QDir root(dir->path());
    QStringList texts;
    for (const DiskStep &step : steps)
        texts.append(StepText(step, root));
    return texts;
}

void TestDiskSync::syncCalls_data()
{
    // Any call other than file or folder builds a QFile, and only "open file" opens it, so "closed
    // file" syncs a QFile that was never opened.
    QTest::addColumn<QString>("call"); // "file", "open file", "folder"
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("synced");

    QTest::newRow("file") << "file"
                          << "a.bin" << true;
    QTest::newRow("open file") << "open file"
                               << "a.bin" << true;
    QTest::newRow("folder") << "folder"
                            << "sub" << true;
    QTest::newRow("missing file") << "file"
                                  << "missing.bin" << false;
    QTest::newRow("folder as a file") << "file"
                                      << "sub" << false;
    QTest::newRow("missing folder") << "folder"
                                    << "missing" << false;
    QTest::newRow("file as a folder") << "folder"
                                      << "a.bin" << false;
    QTest::newRow("a file that is not open") << "closed file"
                                             << "a.bin" << false;
}

// Every row starts with a 100000-byte a.bin and a sub folder, then makes one call.
void TestDiskSync::syncCalls()
{
    QFETCH(QString, call);
    QFETCH(QString, path);
    QFETCH(bool, synced);

    QVERIFY(WriteFile(Path(QStringLiteral("a.bin")), QByteArray(100000, 'a')));
    QVERIFY(QDir().mkpath(Path(QStringLiteral("sub"))));
    bool result = false;
    if (call == u"file") {
        result = SyncFileData(Path(path));
    } else if (call == u"folder") {
        result = SyncFolder(Path(path));
    } else {
        QFile file(Path(path));
        if (call == u"open file")
            QVERIFY(file.open(QIODevice::Append));
        result = SyncFileData(file);
    }
    QCOMPARE(result, synced);
    // Only a sync that was made is recorded.
    const QString kind = call == u"folder" ? QStringLiteral("folder ") : QStringLiteral("data ");
    QCOMPARE(Steps(), synced ? QStringList{kind + path} : QStringList());
}

// count is tested at, just over and well over fewFiles.
void TestDiskSync::batchSyncsEveryFile_data()
{
    // A few files are synced one by one, more through their file system.
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("few") << int(DataSyncBatch::fewFiles);
    QTest::newRow("more than a few") << int(DataSyncBatch::fewFiles) + 1;
    QTest::newRow("many") << 40;
}

// Each file gets a different size, 70000 + i bytes, and write-back is started over its whole
// length before the batch sees it. add refuses a missing file and records no step for it. commit
// records one data step per added file, in the order they were added.
void TestDiskSync::batchSyncsEveryFile()
{
    QFETCH(int, count);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("f%1").arg(i));
        QFile file(Path(names.last()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(70000 + i, 'x'));
        StartWriteBack(file, 0, file.size());
    }
    DataSyncBatch batch;
    for (const QString &name : names)
        QVERIFY(batch.add(Path(name)));
    QVERIFY(!batch.add(Path(QStringLiteral("missing"))));
    QVERIFY(batch.commit());
    QStringList expected;
    for (const QString &name : names)
        expected.append(QStringLiteral("data ") + name);
    QCOMPARE(Steps(), expected);
    // The batch begins anew: nothing left to record.
    steps.clear();
    // A second commit with nothing added still succeeds.
    QVERIFY(batch.commit());
    QCOMPARE(Steps(), QStringList());
}

// Four files across the root and two nested folders are placed through one drain.
void TestDiskSync::placementOrder()
{
    FilePlacement placement;
    QSignalSpy failed(&placement, &FilePlacement::failed);
    QSignalSpy drained(&placement, &FilePlacement::drained);
    const QStringList targets = {QStringLiteral("a"), QStringLiteral("d/b"),
                                 QStringLiteral("d/e/c"), QStringLiteral("d/b2")};
    for (const QString &target : targets) {
        QVERIFY(WriteFile(Path(target + QStringLiteral(".part")), target.toUtf8()));
        placement.add(Path(target + QStringLiteral(".part")), Path(target), target);
    }
    // Right after the adds, the placement is not yet idle.
    QVERIFY(!placement.idle());
    placement.drain();
    QCOMPARE(drained.count(), 0); // never from inside drain()
    // wait() runs the event loop until drained arrives, for up to five seconds.
    QVERIFY(drained.wait(5000));
    QVERIFY(placement.idle());
    QCOMPARE(failed.count(), 0);
    for (const QString &target : targets) {
        QCOMPARE(ReadFile(Path(target)), target.toUtf8());
        QVERIFY(!QFile::exists(Path(target + QStringLiteral(".part"))));
    }
    // Every file's data on disk, then the renames, then each folder once.
    QCOMPARE(Steps(), (QStringList{
                          QStringLiteral("data a.part"),
                          QStringLiteral("data d/b.part"),
                          QStringLiteral("data d/e/c.part"),
                          QStringLiteral("data d/b2.part"),
                          QStringLiteral("rename a.part -> a"),
                          QStringLiteral("rename d/b.part -> d/b"),
                          QStringLiteral("rename d/e/c.part -> d/e/c"),
                          QStringLiteral("rename d/b2.part -> d/b2"),
                          QStringLiteral("folder ."),
                          QStringLiteral("folder d"),
                          QStringLiteral("folder d/e"),
                      }));
    // Draining with nothing left still answers, later.
    placement.drain();
    QVERIFY(drained.wait(5000));
}

// Three files are added, and two of them cannot be placed: gone.part was never written, and
// blocked is a folder with a file inside.
void TestDiskSync::placementFailures()
{
    FilePlacement placement;
    QSignalSpy failed(&placement, &FilePlacement::failed);
    QSignalSpy drained(&placement, &FilePlacement::drained);
    QVERIFY(WriteFile(Path(QStringLiteral("good.part")), "good"));
    QVERIFY(WriteFile(Path(QStringLiteral("blocked.part")), "blocked"));
    // A folder with something in it cannot be renamed over.
    QVERIFY(WriteFile(Path(QStringLiteral("blocked/inside")), "inside"));
    placement.add(Path(QStringLiteral("gone.part")), Path(QStringLiteral("gone")), u"gone"_qs);
    placement.add(Path(QStringLiteral("blocked.part")), Path(QStringLiteral("blocked")),
                  u"blocked"_qs);
    placement.add(Path(QStringLiteral("good.part")), Path(QStringLiteral("good")), u"good"_qs);
    placement.drain();
    QVERIFY(drained.wait(5000));
    // failed carries the name passed to add, one signal per failed file in the order they were
    // added; good is still placed.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.at(0).at(0).toString(), u"gone"_qs);
    QCOMPARE(failed.at(1).at(0).toString(), u"blocked"_qs);
    QCOMPARE(ReadFile(Path(QStringLiteral("good"))), QByteArray("good"));
    QCOMPARE(ReadFile(Path(QStringLiteral("blocked/inside"))), QByteArray("inside"));
    // The .part of the blocked file does not stay behind even though its rename was refused, and
    // the folder keeps its content.
    QVERIFY(!QFile::exists(Path(QStringLiteral("blocked.part"))));
    QVERIFY(!Steps().contains(QStringLiteral("rename blocked.part -> blocked")));
    QVERIFY(Steps().contains(QStringLiteral("rename good.part -> good")));
}

// add alone starts placement: right after it the target is missing, and within five seconds it is
// placed with the same three steps a drained file gets.
void TestDiskSync::placementGathersWithoutDrain()
{
    FilePlacement placement;
    QVERIFY(WriteFile(Path(QStringLiteral("a.part")), "a"));
    placement.add(Path(QStringLiteral("a.part")), Path(QStringLiteral("a")), u"a"_qs);
    QVERIFY(!QFile::exists(Path(QStringLiteral("a"))));
    QTRY_VERIFY_WITH_TIMEOUT(placement.idle(), 5000);
    QCOMPARE(ReadFile(Path(QStringLiteral("a"))), QByteArray("a"));
    QCOMPARE(Steps(),
             (QStringList{QStringLiteral("data a.part"), QStringLiteral("rename a.part -> a"),
                          QStringLiteral("folder .")}));
}

// finish places everything before it returns, both the batch that drain() began and the later
// adds, and leaves the placement idle.
void TestDiskSync::finishPlacesAtOnce()
{
    auto placement = std::make_unique<FilePlacement>();
    QSignalSpy failed(placement.get(), &FilePlacement::failed);
    QVERIFY(WriteFile(Path(QStringLiteral("a.part")), "a"));
    QVERIFY(WriteFile(Path(QStringLiteral("b.part")), "b"));
    placement->add(Path(QStringLiteral("a.part")), Path(QStringLiteral("a")), u"a"_qs);
    placement->drain(); // a batch under way is finished too
    placement->add(Path(QStringLiteral("b.part")), Path(QStringLiteral("b")), u"b"_qs);
    // c.part was never written, yet failed stays empty, since finish emits no signal.
    placement->add(Path(QStringLiteral("c.part")), Path(QStringLiteral("c")), u"c"_qs);
    placement->finish();
    QVERIFY(placement->idle());
    QCOMPARE(ReadFile(Path(QStringLiteral("a"))), QByteArray("a"));
    QCOMPARE(ReadFile(Path(QStringLiteral("b"))), QByteArray("b"));
    QCOMPARE(failed.count(), 0); // no signal from finish()
    // The folder sync of the temporary folder comes last.
    QCOMPARE(Steps().last(), QStringLiteral("folder ."));
    // What the destructor finds waiting goes in place as well.
    QVERIFY(WriteFile(Path(QStringLiteral("d.part")), "d"));
    placement->add(Path(QStringLiteral("d.part")), Path(QStringLiteral("d")), u"d"_qs);
    // Destroying the placement places d before the destructor returns.
    placement.reset();
    QCOMPARE(ReadFile(Path(QStringLiteral("d"))), QByteArray("d"));
}

void TestDiskSync::receiverSyncsBeforeRename()
{
    // Without a placement the receiver syncs and renames at once.
    const QByteArray body = QByteArray("body ").repeated(2000000); // passes the write-back step
    // Ten writes of 1000000 bytes cover the 10000000-byte body, since "body " is five bytes
    // repeated two million times.
    FileReceiver receiver(Path(QStringLiteral("t.bin")), Md5Hex(body), quint64(body.size()));
    for (qsizetype at = 0; at < body.size(); at += 1000000)
        QVERIFY(receiver.write(
            QByteArrayView(body).sliced(at, qMin<qsizetype>(1000000, body.size() - at))));
    QCOMPARE(receiver.finish(), FileReceiver::Verdict::Saved);
    QCOMPARE(ReadFile(Path(QStringLiteral("t.bin"))), body);
    // The receiver writes to a hidden partial name in the same folder, built from the target name
    // and the body's MD5. It records one data sync, then one rename, and no folder sync.
    const QString partial = QStringLiteral(".t.bin.") + Md5Hex(body) + QStringLiteral(".zolpart");
    QCOMPARE(Steps(),
             (QStringList{QStringLiteral("data ") + partial,
                          QStringLiteral("rename ") + partial + QStringLiteral(" -> t.bin")}));
}

QTEST_MAIN(TestDiskSync)
#include "tst_disksync.moc"
