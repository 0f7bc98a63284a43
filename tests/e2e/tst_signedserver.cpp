// The built portal with a pinned key, against nginx serving a web root that
// zol_publish wrote: an honest install starts the game; what an attacker who
// can change the served files (but has no key) tries is refused.
#include "Fixtures.h"
#include "NginxServer.h"
#include "PortalProcess.h"
#include "PortalTexts.h"
#include "TestSigner.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The ids of the two published games, moss and fern; the portal installs each into a folder of its
// id under work.
const QString mossUuid = QStringLiteral("5e1f0c2a-77aa-4b1d-9c3e-6d6f73730001");
const QString fernUuid = QStringLiteral("5e1f0c2a-77aa-4b1d-9c3e-6d6f73730002");

// The client tells who wrote it in its working directory.
QByteArray ClientScript(const QByteArray &who)
{
    // For example, who = honest yields a script that writes "honest" to started.txt, so a later
    // check can tell which client the portal ran.
    return "#!/bin/sh\necho " + who + " > started.txt\n";
}

// Each case changes the served files in its own way between the honest run and the second run.
// attacks_data pairs each case with the game asked for and the log line expected.
enum class Attack { ClientAndDigestReplaced, OlderCatalogueAgain, ManifestOfAnotherGame };

using FileMap = QMap<QString, QByteArray>;

} // namespace

class tst_SignedServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void attacks_data();
    void attacks();

private:
    bool Publish(const QStringList &arguments);
    bool Sign(qint64 time);
    bool RunPortal(const QString &uuid, const QString &action);
    bool EndedWell();
    QString Diagnostics();
    QString Www(const QString &path) const { return www->filePath(path); }
    QString Work(const QString &path) const { return work->filePath(path); }

    std::unique_ptr<QTemporaryDir> www;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<NginxServer> nginx;
    std::unique_ptr<QProcess> portal;
    // Its public key line goes into the portal's ini, and Sign uses it for every .minisig.
    TestSigner publisher{'\x31'};
    QString published; // what zol_publish said, for diagnostics
};

void tst_SignedServer::initTestCase()
{
    if (!NginxServer::IsInstalled())
        QSKIP("nginx is not installed at /usr/sbin/nginx; the end-to-end runs need it");
}

// Runs zol_publish, appends its merged output to published whether or not it succeeded, and
// reports exit 0 within a minute.
bool tst_SignedServer::Publish(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZOL_PUBLISH_PATH), arguments);
    const bool done = process.waitForFinished(60000) &&
                      process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    published += QString::fromLocal8Bit(process.readAll());
    return done;
}

// Signs as zol_publish sign does, at a chosen time.
bool tst_SignedServer::Sign(qint64 time)
{
    for (const QString &path : {QStringLiteral("library.db"), QStringLiteral("moss/patch.db"),
                                QStringLiteral("fern/patch.db")}) {
        if (!WriteFile(Www(path) + QStringLiteral(".minisig"),
                       publisher.sign(ReadFile(Www(path)), path, time)))
            return false;
    }
    return true;
}

// Builds the web root with zol_publish, then signs it at the current time. It starts plain-HTTP
// nginx and writes an ini with the URL, the port and the publisher's key.
void tst_SignedServer::init()
{
    www = std::make_unique<QTemporaryDir>();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(www->isValid() && work->isValid());
    const QString root = www->path();
    QVERIFY(WriteTree(
        root, {{QStringLiteral("client_windows_1_2/zol_client.exe"), ClientScript("honest")},
               {QStringLiteral("client_windows_1_2/engine.dll"), Noise(50000)},
               {QStringLiteral("moss/data/a.map"), Noise(30000)},
               {QStringLiteral("fern/data/b.map"), Noise(20000)}}));
    // For each game: a marker with its id, a manifest of its folder, and a catalogue entry with
    // engine 1.2.
    for (const auto &[uuid, nickname] : {std::pair{mossUuid, QStringLiteral("moss")},
                                         std::pair{fernUuid, QStringLiteral("fern")}}) {
        const QString folder = Www(nickname);
        QVERIFY2(Publish({QStringLiteral("marker"), folder, QStringLiteral("--uuid"), uuid}),
                 qPrintable(published));
        QVERIFY2(Publish({QStringLiteral("manifest"), folder}), qPrintable(published));
        QVERIFY2(Publish({QStringLiteral("game"), root, QStringLiteral("--uuid"), uuid,
                          QStringLiteral("--nickname"), nickname, QStringLiteral("--title"),
                          nickname, QStringLiteral("--engine"), QStringLiteral("1.2")}),
                 qPrintable(published));
    }
    // The client folder is registered for engine 1.2 after both games.
    QVERIFY2(Publish({QStringLiteral("client"), root, QStringLiteral("client_windows_1_2"),
                      QStringLiteral("--engine"), QStringLiteral("1.2")}),
             qPrintable(published));
    QVERIFY(Sign(QDateTime::currentSecsSinceEpoch()));

    nginx = std::make_unique<NginxServer>(root);
    QString error;
    QVERIFY2(nginx->Start(&error), qPrintable(error));
    // Here the port is a key of its own rather than part of the URL.
    QVERIFY(WriteFile(Work(QStringLiteral("zol_portal.ini")),
                      "[web]\nurl=http://127.0.0.1\nport=" + QByteArray::number(nginx->Port()) +
                          "\npublickey=" + publisher.publicKeyLine() + "\n"));
}

void tst_SignedServer::cleanup()
{
    EndProcess(portal);
    nginx.reset();
    work.reset();
    www.reset();
}

// Ends any earlier portal first. Each run starts in the same work folder, so the second run finds
// what the first installed, including its catalogue and signature.
bool tst_SignedServer::RunPortal(const QString &uuid, const QString &action)
{
    EndProcess(portal);
    portal = OffscreenProcess(work->path());
    portal->start(QStringLiteral(ZOL_PORTAL_PATH),
                  {action, QStringLiteral("-uuid"), uuid, QStringLiteral("-start")});
    return portal->waitForStarted(10000);
}

// The portal has exited with 0; it may have done so while the test waited for
// something else, when waitForFinished() alone would say false.
bool tst_SignedServer::EndedWell()
{
    // A portal that already exited skips the wait and goes straight to its exit status.
    if (portal->state() != QProcess::NotRunning && !portal->waitForFinished(60000))
        return false;
    return portal->exitStatus() == QProcess::NormalExit && portal->exitCode() == 0;
}

QString tst_SignedServer::Diagnostics()
{
    return QStringLiteral("portal output:\n") + QString::fromLocal8Bit(portal->readAll()) +
           QStringLiteral("\nrequests: ") + nginx->RequestedUris().join(u' ') +
           QStringLiteral("\nlog:\n") +
           QString::fromUtf8(LogMessages(Work(QStringLiteral("zol.log"))).join('\n'));
}

void tst_SignedServer::attacks_data()
{
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<QString>("target");  // the game the second run asks for
    QTest::addColumn<QByteArray>("line"); // in the program log

    QTest::newRow("client and its digest replaced without the key")
        << Attack::ClientAndDigestReplaced << mossUuid
        << QByteArray("Signature check failed: library.db: bad signature");
    QTest::newRow("an older signed catalogue served again")
        << Attack::OlderCatalogueAgain << mossUuid
        << QByteArray("Signature check failed: library.db: older than the installed copy");
    QTest::newRow("one game's signed manifest served as another's")
        << Attack::ManifestOfAnotherGame << fernUuid
        << (fernUuid +
            QStringLiteral(": Signature check failed: fern/patch.db: signed for moss/patch.db"))
               .toUtf8();
}

// An honest install of moss runs first, and the work tree is recorded. The served files are then
// changed for the row, the portal runs again, and the row's log line must appear. moss repairs and
// must still start the honest client; fern stops before any game file. Either way, every installed
// file except zol.log keeps its bytes.
void tst_SignedServer::attacks()
{
    QFETCH(Attack, attack);
    QFETCH(QString, target);
    QFETCH(QByteArray, line);

    // The older catalogue an attacker keeps: genuinely signed, a day earlier.
    const QByteArray olderCatalogue = ReadFile(Www(QStringLiteral("library.db")));
    // The catalogue bytes equal the honest one; only the signature's time is earlier, so that row
    // tests the time alone.
    const QByteArray olderSignature = publisher.sign(olderCatalogue, QStringLiteral("library.db"),
                                                     QDateTime::currentSecsSinceEpoch() - 86400);

    // The honest install: the game is downloaded, checked and started.
    QVERIFY(RunPortal(mossUuid, QStringLiteral("-download")));
    QVERIFY2(EndedWell(), qPrintable(Diagnostics()));
    const QString started = Work(mossUuid + QStringLiteral("/started.txt"));
    // Read with retries, because the client may write started.txt after the portal exits.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(started), QByteArray("honest\n"), 20000);
    // Removed so that only the second run can bring it back.
    QVERIFY(QFile::remove(started));
    // The catalogue's signature is kept in work next to the installed catalogue.
    QVERIFY(QFileInfo::exists(Work(QStringLiteral("library.db.minisig"))));
    const FileMap installed = TreeFiles(work->path());

    switch (attack) {
    case Attack::ClientAndDigestReplaced:
        // The client and its catalogue digest change through zol_publish, but the old signature
        // stays beside the new catalogue.
        QVERIFY(WriteFile(Www(QStringLiteral("client_windows_1_2/zol_client.exe")),
                          ClientScript("evil")));
        QVERIFY2(
            Publish({QStringLiteral("client"), www->path(), QStringLiteral("client_windows_1_2"),
                     QStringLiteral("--engine"), QStringLiteral("1.2")}),
            qPrintable(published));
        // zol_publish's own output confirms the catalogue changed and now lacks a matching
        // signature.
        QVERIFY(published.contains(QStringLiteral("library.db changed: sign it again")));
        break;
    case Attack::OlderCatalogueAgain:
        QVERIFY(WriteFile(Www(QStringLiteral("library.db")), olderCatalogue));
        QVERIFY(WriteFile(Www(QStringLiteral("library.db.minisig")), olderSignature));
        break;
    case Attack::ManifestOfAnotherGame:
        // Both the manifest and its genuine signature are copied, so the signature is valid but
        // names moss/patch.db.
        QVERIFY(WriteFile(Www(QStringLiteral("fern/patch.db")),
                          ReadFile(Www(QStringLiteral("moss/patch.db")))));
        QVERIFY(WriteFile(Www(QStringLiteral("fern/patch.db.minisig")),
                          ReadFile(Www(QStringLiteral("moss/patch.db.minisig")))));
        break;
    }

    // Only the requests the second run makes are checked.
    const qsizetype before = nginx->RequestedUris().size();
    // moss is installed, so it is repaired; fern has never been installed, so it is downloaded.
    QVERIFY(RunPortal(target, target == mossUuid ? QStringLiteral("-repair")
                                                 : QStringLiteral("-download")));
    QTRY_VERIFY2_WITH_TIMEOUT(LogMessages(Work(QStringLiteral("zol.log"))).contains(line),
                              qPrintable(Diagnostics()), 30000);

    if (target == mossUuid) {
        // The catalogue kept from the honest run still holds: the game is
        // checked against it and the honest client starts; nothing the
        // attacker served is fetched.
        QVERIFY2(EndedWell(), qPrintable(Diagnostics()));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(started), QByteArray("honest\n"), 20000);
        // Exactly the catalogue, the manifest and their two signatures; no client file and no game
        // data.
        QCOMPARE(nginx->RequestedUris().mid(before),
                 QStringList({QStringLiteral("/library.db"), QStringLiteral("/library.db.minisig"),
                              QStringLiteral("/moss/patch.db"),
                              QStringLiteral("/moss/patch.db.minisig")}));
        QVERIFY(QFile::remove(started));
    } else {
        // The run stops before any game file and waits with its lines; the
        // game is not installed and nothing starts.
        QVERIFY2(portal->state() == QProcess::Running, qPrintable(Diagnostics()));
        // Under /fern/, only patch.db and its .minisig, which also start with /fern/patch.db, may
        // be requested.
        for (const QString &uri : nginx->RequestedUris().mid(before))
            QVERIFY2(!uri.startsWith(QStringLiteral("/fern/")) ||
                         uri.startsWith(QStringLiteral("/fern/patch.db")),
                     qPrintable(uri));
        QVERIFY(!QFileInfo::exists(Work(fernUuid + QStringLiteral("/fern/game.zol"))));
        QVERIFY(!QFileInfo::exists(Work(fernUuid + QStringLiteral("/fern/patch.db"))));
        QVERIFY(!QFileInfo::exists(Work(fernUuid + QStringLiteral("/started.txt"))));
        EndProcess(portal);
    }
    // What the honest run installed is there byte for byte.
    const FileMap now = TreeFiles(work->path());
    // zol.log grows in the second run and is skipped; a file that is now missing reads as empty
    // and fails the check unless it was empty.
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        if (it.key() != u"zol.log")
            QVERIFY2(now.value(it.key()) == it.value(), qPrintable(it.key()));
    }
}

QTEST_GUILESS_MAIN(tst_SignedServer)
#include "tst_signedserver.moc"
