// With a public key pinned, library.db and patch.db count only with a
// signature that holds; a refused one is told and loses nothing.
#include "DialogRun.h"
#include "Fixtures.h"
#include "PortalTexts.h"
#include "ServedWorkspace.h"
#include "TestSigner.h"
#include "download/GameDownload.h"
#include "entry/GameEntry.h"
#include "library/MainWindow.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Timestamps signed into the signatures: the installed copy is signed at keptTime and a fresh one
// at newTime, so a served signature at keptTime - 1 is older than what is installed.
const qint64 keptTime = 1000000;
const qint64 newTime = 2000000;

// What the server sends as the signature.
enum class Served { Good, Missing, OtherKey, WrongFile, TamperedFile, Older, Expired, Garbage };
// What the portal has from an earlier run.
enum class Kept { Nothing, Signed, ChangedOnDisk };

// Builds a catalogue of one game in a scratch folder and returns its bytes, or an empty array if
// writing fails. The bytes are read before the QTemporaryDir goes out of scope and deletes the
// folder. The title equals the uuid, so Listed can compare uuids directly.
QByteArray CatalogueBytes(const QString &uuid)
{
    QTemporaryDir scratch;
    CatalogueGame game;
    game.uuid = uuid;
    game.nickname = uuid + QStringLiteral("-nick");
    game.title = uuid;
    const QString path = scratch.filePath(QStringLiteral("library.db"));
    return WriteCatalogue(path, {game}) ? ReadFile(path) : QByteArray();
}

// Builds a manifest with a single entry holding the MD5 and size of `bytes`. For example, "old"
// gives size 3. The result is empty if writing fails.
QByteArray ManifestBytes(const QString &file, const QByteArray &bytes)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("patch.db"));
    return WritePatchDb(path, {{file, Md5Hex(bytes), bytes.size()}}) ? ReadFile(path)
                                                                     : QByteArray();
}

// The signature the server sends for `bytes`, published as `path`.
QByteArray ServedSignature(Served served, const QByteArray &bytes, const QString &path,
                           const QString &otherPath)
{
    // Uses the same seed as the signer whose public key each test pins, so only this signer's
    // signatures can verify.
    const TestSigner publisher('\x11');
    switch (served) {
    case Served::Good:
    // TamperedFile signs the genuine bytes. The tests then serve different bytes, so the signature
    // no longer matches what arrives.
    case Served::TamperedFile:
        return publisher.sign(bytes, path, newTime);
    case Served::Missing:
        return QByteArray();
    case Served::OtherKey:
        return TestSigner('\x22').sign(bytes, path, newTime);
    case Served::WrongFile:
        return publisher.sign(bytes, otherPath, newTime);
    // One second before keptTime, so the served signature predates the installed copy's.
    case Served::Older:
        return publisher.sign(bytes, path, keptTime - 1);
    // Passes an epoch time a minute in the past as a fourth argument. The rows expect this case to
    // be reported as "expired".
    case Served::Expired:
        return publisher.sign(bytes, path, newTime, QDateTime::currentSecsSinceEpoch() - 60);
    case Served::Garbage:
        // A fixed text laid out like a signature file that carries no usable signature. The rows
        // expect "bad signature".
        return "untrusted comment: x\nRWQ***\ntrusted comment: timestamp:1\nAAAA\n";
    }
    // Only reached if `served` holds a value outside the enumerators.
    return QByteArray();
}

// Returns the uuids of the GameEntry widgets in the available-games layout, in layout order. Items
// that are not GameEntry widgets are skipped, and a missing layout gives an empty list.
QStringList Listed(MainWindow &window)
{
    auto *layout = window.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_Available"));
    QStringList uuids;
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto *entry = qobject_cast<GameEntry *>(layout->itemAt(i)->widget()))
            uuids.append(entry->Info().uuid);
    }
    return uuids;
}

// Keeps only the log lines that report a failed signature check, in log order.
QByteArrayList SignatureLines(const QString &logPath)
{
    QByteArrayList found;
    for (const QByteArray &line : LogMessages(logPath)) {
        if (line.contains("Signature check failed"))
            found.append(line);
    }
    return found;
}

} // namespace

class TestSignedFiles : public QObject
{
    Q_OBJECT

private slots:
    void catalogue_data();
    void catalogue();
    void manifest_data();
    void manifest();
};

// A catalogue is shown only if it is accepted or kept. A refused catalogue with nothing kept lists
// no games. A kept copy whose bytes changed on disk is refused even offline.
void TestSignedFiles::catalogue_data()
{
    QTest::addColumn<Served>("served");
    QTest::addColumn<Kept>("kept");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("reason"); // the logged reason; empty: none
    QTest::addColumn<QStringList>("listed");

    const QStringList fresh{QStringLiteral("new")};
    const QStringList earlier{QStringLiteral("old")};
    QTest::newRow("first catalogue") << Served::Good << Kept::Nothing << true << QString() << fresh;
    QTest::newRow("newer than the installed one")
        << Served::Good << Kept::Signed << true << QString() << fresh;
    QTest::newRow("no signature, nothing kept") << Served::Missing << Kept::Nothing << true
                                                << QStringLiteral("no signature") << QStringList();
    QTest::newRow("no signature") << Served::Missing << Kept::Signed << true
                                  << QStringLiteral("no signature") << earlier;
    QTest::newRow("unknown key") << Served::OtherKey << Kept::Signed << true
                                 << QStringLiteral("unknown key") << earlier;
    QTest::newRow("signed for a manifest") << Served::WrongFile << Kept::Signed << true
                                           << QStringLiteral("signed for moss/patch.db") << earlier;
    QTest::newRow("catalogue changed on the way") << Served::TamperedFile << Kept::Signed << true
                                                  << QStringLiteral("bad signature") << earlier;
    QTest::newRow("older catalogue served again")
        << Served::Older << Kept::Signed << true << QStringLiteral("older than the installed copy")
        << earlier;
    QTest::newRow("expired") << Served::Expired << Kept::Signed << true << QStringLiteral("expired")
                             << earlier;
    QTest::newRow("garbage") << Served::Garbage << Kept::Signed << true
                             << QStringLiteral("bad signature") << earlier;
    QTest::newRow("offline, kept one holds")
        << Served::Good << Kept::Signed << false << QString() << earlier;
    QTest::newRow("offline, kept one changed on disk")
        << Served::Good << Kept::ChangedOnDisk << false << QStringLiteral("bad signature")
        << QStringList();
}

void TestSignedFiles::catalogue()
{
    QFETCH(Served, served);
    QFETCH(Kept, kept);
    QFETCH(bool, reachable);
    QFETCH(QString, reason);
    QFETCH(QStringList, listed);

    // Each row gets a fresh workspace, so files and server state never carry over between rows.
    ServedWorkspace workspace;
    QVERIFY(workspace.isReady());
    const TestSigner publisher('\x11');
    workspace.settings.publicKey = publisher.publicKeySetting();
    const QString library = workspace.local(QStringLiteral("library.db"));
    const QString keptSignature = library + QStringLiteral(".minisig");

    // The kept copy is signed as "library.db" at keptTime, like a copy accepted on an earlier run.
    const QByteArray oldCatalogue = CatalogueBytes(QStringLiteral("old"));
    const QByteArray oldSignature =
        publisher.sign(oldCatalogue, QStringLiteral("library.db"), keptTime);
    if (kept != Kept::Nothing) {
        QVERIFY(WriteFile(library, oldCatalogue));
        QVERIFY(WriteFile(keptSignature, oldSignature));
    }
    // keptBytes are what a refused catalogue must leave on disk. ChangedOnDisk swaps in another
    // catalogue but leaves the old signature in place, so that signature no longer covers the
    // bytes.
    QByteArray keptBytes = ReadFile(library);
    if (kept == Kept::ChangedOnDisk) {
        keptBytes = CatalogueBytes(QStringLiteral("planted"));
        QVERIFY(WriteFile(library, keptBytes));
    }

    const QByteArray newCatalogue = CatalogueBytes(QStringLiteral("new"));
    const QByteArray signature = ServedSignature(served, newCatalogue, QStringLiteral("library.db"),
                                                 QStringLiteral("moss/patch.db"));
    // TamperedFile serves a different catalogue, while its signature still covers newCatalogue.
    workspace.server.setFile("/library.db", served == Served::TamperedFile
                                                ? CatalogueBytes(QStringLiteral("evil"))
                                                : newCatalogue);
    // With Missing, no signature file is served at all, so its request finds nothing.
    if (!signature.isEmpty())
        workspace.server.setFile("/library.db.minisig", signature);
    // With the port refused, the window must rely on the kept catalogue and its signature alone.
    if (!reachable)
        workspace.settings.webPort = RefusedPort();

    {
        // The window lives in this block so it is destroyed before the requests and files are
        // checked.
        MainWindow window(&workspace.settings);
        window.Initialize(0, nullptr);
        const QString logPath = workspace.logPath();
        // Waits until either the catalogue database connection exists or a signature failure has
        // been logged, giving up after 15 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QSqlDatabase::contains(QStringLiteral("GAME_LIBRARY")) ||
                       !SignatureLines(logPath).isEmpty();
            },
            15000));
        QCOMPARE(Listed(window), listed);
        const QByteArrayList lines = SignatureLines(logPath);
        if (reason.isEmpty())
            QCOMPARE(lines, QByteArrayList());
        else
            QCOMPARE(lines,
                     QByteArrayList{"Signature check failed: library.db: " + reason.toUtf8()});
        // The title carries "(unverified)" exactly when a reason was logged, and never when the
        // catalogue is accepted.
        QCOMPARE(window.windowTitle().endsWith(QStringLiteral("(unverified)")), !reason.isEmpty());
    }

    // Both paths are requested in this order even when no signature is served, so a missing
    // signature is noticed rather than skipped.
    if (reachable) {
        QCOMPARE(workspace.server.requestedPaths(),
                 QByteArrayList({"/library.db", "/library.db.minisig"}));
    }
    // Only a reachable server with no logged reason replaces the kept files.
    const bool accepted = reachable && reason.isEmpty();
    // A refused catalogue leaves the kept one and its signature byte for byte.
    QCOMPARE(ReadFile(library), accepted ? newCatalogue : keptBytes);
    // When refused, the signature stays as it was: the old one if a copy was kept, and the empty
    // read of an absent file otherwise.
    QCOMPARE(ReadFile(keptSignature),
             accepted ? signature : (kept == Kept::Nothing ? QByteArray() : oldSignature));
    // No ".unverified" file may be left beside the catalogue in any row.
    QVERIFY(!QFileInfo::exists(library + QStringLiteral(".unverified")));
}

// Every row except "good" must refuse the manifest. "fern/patch.db" stands for another game's
// manifest path.
void TestSignedFiles::manifest_data()
{
    QTest::addColumn<Served>("served");
    QTest::addColumn<QString>("reason"); // empty: accepted

    QTest::newRow("good") << Served::Good << QString();
    QTest::newRow("no signature") << Served::Missing << QStringLiteral("no signature");
    QTest::newRow("another game's manifest")
        << Served::WrongFile << QStringLiteral("signed for fern/patch.db");
    QTest::newRow("older than the installed copy")
        << Served::Older << QStringLiteral("older than the installed copy");
    QTest::newRow("expired") << Served::Expired << QStringLiteral("expired");
    QTest::newRow("manifest changed on the way")
        << Served::TamperedFile << QStringLiteral("bad signature");
    QTest::newRow("unknown key") << Served::OtherKey << QStringLiteral("unknown key");
}

void TestSignedFiles::manifest()
{
    QFETCH(Served, served);
    QFETCH(QString, reason);

    ServedWorkspace workspace;
    QVERIFY(workspace.isReady());
    // The key is pinned before the window and dialog are built, so the manifest check uses it.
    const TestSigner publisher('\x11');
    workspace.settings.publicKey = publisher.publicKeySetting();

    // Installed earlier: a manifest with its signature and the marker.
    const QString folder = workspace.local(QStringLiteral("u-1/moss"));
    // The installed manifest lists a.txt with the MD5 and size of "old". It is signed as
    // "moss/patch.db" at keptTime.
    const QByteArray oldManifest = ManifestBytes(QStringLiteral("a.txt"), "old");
    const QByteArray oldSignature =
        publisher.sign(oldManifest, QStringLiteral("moss/patch.db"), keptTime);
    QVERIFY(WriteFile(folder + QStringLiteral("/patch.db"), oldManifest));
    QVERIFY(WriteFile(folder + QStringLiteral("/patch.db.minisig"), oldSignature));
    // The marker is saved byte for byte so the test can prove a refusal leaves it untouched.
    QVERIFY(WriteMarker(folder + QStringLiteral("/game.zol"), {QStringLiteral("u-1")}));
    const QByteArray marker = ReadFile(folder + QStringLiteral("/game.zol"));

    const QByteArray newFile = "new contents";
    const QByteArray newManifest = ManifestBytes(QStringLiteral("a.txt"), newFile);
    const QByteArray signature = ServedSignature(
        served, newManifest, QStringLiteral("moss/patch.db"), QStringLiteral("fern/patch.db"));
    // TamperedFile serves a manifest for "planted" contents, which the signature over newManifest
    // does not cover.
    workspace.server.setFile("/moss/patch.db",
                             served == Served::TamperedFile
                                 ? ManifestBytes(QStringLiteral("a.txt"), "planted")
                                 : newManifest);
    if (!signature.isEmpty())
        workspace.server.setFile("/moss/patch.db.minisig", signature);
    // a.txt is served in every row, so a request for it shows only that the manifest was accepted.
    workspace.server.setFile("/moss/a.txt", newFile);

    MainWindow window(&workspace.settings);
    auto *holder = new QWidget(&window);
    GameInfo game;
    game.title = QStringLiteral("Moss");
    game.nickname = QStringLiteral("moss");
    game.uuid = QStringLiteral("u-1");
    QStringList lines;
    {
        // The dialog lives in this block so it is destroyed before the folder and requests are
        // checked.
        GameDownload dialog(game, Patch, false, holder);
        ExecPressingOk(dialog);
        lines = ListLines(dialog);
    }

    // When accepted, the new manifest, its signature and a.txt all replace or join the installed
    // files.
    if (reason.isEmpty()) {
        QCOMPARE(lines, QStringList({QStringLiteral("Gathering game download info..."),
                                     QStringLiteral("Downloading moss/patch.db"),
                                     QStringLiteral("Parsing game download info..."),
                                     QStringLiteral("Downloading moss/a.txt: 100%"),
                                     QStringLiteral("Download finished.")}));
        QCOMPARE(ReadFile(folder + QStringLiteral("/a.txt")), newFile);
        QCOMPARE(ReadFile(folder + QStringLiteral("/patch.db")), newManifest);
        QCOMPARE(ReadFile(folder + QStringLiteral("/patch.db.minisig")), signature);
        QCOMPARE(workspace.server.requestedPaths(),
                 QByteArrayList({"/moss/patch.db", "/moss/patch.db.minisig", "/moss/a.txt"}));
        return;
    }
    // The same failure text appears in the dialog and, prefixed with the game's uuid, in the log.
    const QString failure = QStringLiteral("Signature check failed: moss/patch.db: ") + reason;
    QCOMPARE(lines,
             QStringList({QStringLiteral("Gathering game download info..."),
                          QStringLiteral("Downloading moss/patch.db"), failure,
                          QStringLiteral("1 file could not be downloaded."),
                          QStringLiteral("moss/patch.db"), QStringLiteral("Download finished.")}));
    QVERIFY(LogMessages(workspace.logPath()).contains("u-1: " + failure.toUtf8()));
    // No game file was asked for, and what was installed stays as it was.
    QCOMPARE(workspace.server.requestedPaths(),
             QByteArrayList({"/moss/patch.db", "/moss/patch.db.minisig"}));
    // a.txt was never created, since its download is only requested after the manifest is
    // accepted.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a.txt")));
    QCOMPARE(ReadFile(folder + QStringLiteral("/patch.db")), oldManifest);
    QCOMPARE(ReadFile(folder + QStringLiteral("/patch.db.minisig")), oldSignature);
    // The marker, the old manifest and the old signature all keep their bytes, and no
    // ".unverified" file is left.
    QCOMPARE(ReadFile(folder + QStringLiteral("/game.zol")), marker);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/patch.db.unverified")));
}

QTEST_MAIN(TestSignedFiles)
#include "tst_signedfiles.moc"
