/*
 * Builds a throwaway certificate authority and two server certificates with the openssl command,
 * serves a generated publisher tree from nginx over TLS, and runs the built portal against it.
 * initTestCase makes the keys once in pki and checks whether a private mount namespace can be
 * made. init and cleanup give each test its own www and work folders, and cleanup tears down the
 * portal, nginx and the folders in that order. downloadsAndStarts checks a full download over
 * HTTP/1.1 and HTTP/2 against the files list that WritePublisherTree both wrote to the server and
 * records as the expectation. refusesCertificate checks that an untrusted or mismatched
 * certificate stops the catalogue and the manifest and leaves an earlier catalogue alone.
 */
#include "Fixtures.h"
#include "NginxServer.h"
#include "PortalProcess.h"
#include "PortalTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The game's id, written into the marker and the catalogue; the portal installs the game into a
// folder of this name under work.
const QString gameUuid = QStringLiteral("5E1F0C2A-77AA-4B1D-9C3E-6D6F73730001");
// The game's folder on the server: files under it become manifest rows in patch.db, and every
// other file becomes a client row.
const QString nickname = QStringLiteral("moss");
// Where Qt's OpenSSL backend finds the system's trusted authorities.
const QString systemCertificates = QStringLiteral("/etc/ssl/certs");

// Published as the client executable: when run, it writes its physical working directory (pwd -P)
// to started.txt, which downloadsAndStarts compares with the canonical install folder.
const QByteArray clientScript = "#!/bin/sh\n"
                                "pwd -P > started.txt\n";

// One file of the publisher tree, kept so the test can both write the tree and compare the
// downloaded copies with it.
struct Published
{
    // Path relative to the web root, which is also the URI nginx logs without its leading slash.
    QString serverPath;
    QByteArray bytes;
};

// Runs a program to its end; false with its output in `error` when it failed.
bool Run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits sixty seconds at most. A timeout, a crash or a nonzero exit all take the failure path,
    // and the merged channel puts both stdout and stderr into the message.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    *error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") + process.errorString() +
             u'\n' + QString::fromLocal8Bit(process.readAll());
    return false;
}

} // namespace

// The built portal against nginx over TLS, with a certificate authority that
// the test makes. The portal trusts it only where the test mounts a folder
// holding it over the system's certificate folder, in a mount namespace of the
// portal's own, so the machine's trusted authorities never change.
class tst_Https : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadsAndStarts_data();
    void downloadsAndStarts();
    void refusesCertificate_data();
    void refusesCertificate();

private:
    bool MakeAuthority(QString *error);
    bool MakeServerCertificate(const QString &name, const QString &subjectAltName, QString *error);
    bool WritePublisherTree(int extraFiles = 0);
    void StartNginx(const QString &certificateName, bool http2 = false,
                    const QByteArray &extraConfig = QByteArray());
    bool StartPortal(const QStringList &arguments, bool trustAuthority);
    QString Diagnostics();
    QString Pki(const QString &name) const { return pki.filePath(name); }

    // Holds the authority's key and certificate and the server certificates for the whole run;
    // made once in initTestCase and shared by every test.
    QTemporaryDir pki;
    // Full path of the openssl program found on PATH, or empty, in which case initTestCase skips
    // everything.
    QString openssl;
    QString mountRefused; // why the authority cannot be trusted here, or empty
    // Fresh for each test in init: www is nginx's web root, and work is the portal's working
    // directory, where its ini, log, catalogue and installs go.
    std::unique_ptr<QTemporaryDir> www;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<NginxServer> nginx;
    std::unique_ptr<QProcess> portal;
    // Refilled by each call to WritePublisherTree, so it describes the tree written last.
    QList<Published> files;
};

void tst_Https::initTestCase()
{
    if (!NginxServer::IsInstalled())
        QSKIP("nginx is not installed at /usr/sbin/nginx; the end-to-end runs need it");
    openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed; it makes the test's certificates");
    // Unlike nginx and openssl, a missing portal binary fails the run instead of skipping it.
    QVERIFY2(QFileInfo(QStringLiteral(ZOL_PORTAL_PATH)).isExecutable(), ZOL_PORTAL_PATH);
    QVERIFY(pki.isValid());

    QString error;
    QVERIFY2(MakeAuthority(&error), qPrintable(error));
    QVERIFY2(MakeServerCertificate(QStringLiteral("local"), QStringLiteral("IP:127.0.0.1"), &error),
             qPrintable(error));
    QVERIFY2(MakeServerCertificate(QStringLiteral("elsewhere"), QStringLiteral("DNS:games.example"),
                                   &error),
             qPrintable(error));

    // The same mount the portal gets, tried once.
    if (!Run(QStringLiteral("unshare"),
             {QStringLiteral("-m"), QStringLiteral("mount"), QStringLiteral("--bind"),
              Pki(QStringLiteral("trusted")), systemCertificates},
             &error))
        mountRefused = QStringLiteral("no private mount namespace here (needs root): ") + error;
}

// Makes a self-signed P-256 authority valid for two days. The key goes to ca.key unencrypted
// (-nodes), so the later signing needs no password. The certificate goes into the trusted folder,
// which the portal's mount shows in place of the system folder. The && chain stops at the first
// failing step, leaving that step's message in error.
bool tst_Https::MakeAuthority(QString *error)
{
    const QString trusted = Pki(QStringLiteral("trusted"));
    return QDir().mkpath(trusted) &&
           Run(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=Portal Test Authority"), QStringLiteral("-keyout"),
                Pki(QStringLiteral("ca.key")), QStringLiteral("-out"),
                trusted + QStringLiteral("/portal-test-ca.pem")},
               error) &&
           // OpenSSL looks authorities up by the hash names that rehash links.
           Run(openssl, {QStringLiteral("rehash"), trusted}, error);
}

bool tst_Https::MakeServerCertificate(const QString &name, const QString &subjectAltName,
                                      QString *error)
{
    const QString extensions = Pki(name + QStringLiteral(".ext"));
    if (!WriteFile(extensions, "basicConstraints = CA:FALSE\n"
                               "extendedKeyUsage = serverAuth\n"
                               "subjectAltName = " +
                                   subjectAltName.toLatin1() + '\n')) {
        *error = QStringLiteral("cannot write ") + extensions;
        return false;
    }
    return Run(openssl,
               {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-keyout"),
                Pki(name + QStringLiteral(".key")), QStringLiteral("-out"),
                Pki(name + QStringLiteral(".csr"))},
               error) &&
           Run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                Pki(name + QStringLiteral(".csr")), QStringLiteral("-CA"),
                Pki(QStringLiteral("trusted/portal-test-ca.pem")), QStringLiteral("-CAkey"),
                Pki(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                extensions, QStringLiteral("-out"), Pki(name + QStringLiteral(".pem"))},
               error);
}

// Each test starts from empty folders and the default tree; a test that wants a larger tree writes
// it again over this one.
void tst_Https::init()
{
    www = std::make_unique<QTemporaryDir>();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(www->isValid() && work->isValid());
    QVERIFY(WritePublisherTree());
}

void tst_Https::cleanup()
{
    EndProcess(portal);
    nginx.reset();
    work.reset();
    www.reset();
}

// Writes the marker first so its bytes can be read back into files, then every file, then
// library.db and the game's patch.db, whose rows carry each file's MD5 hex and size. Extra files
// are named leaf00.txt, leaf01.txt and so on, with 3000 + 977·i noise bytes each; for example,
// leaf02.txt gets 4954 bytes.
bool tst_Https::WritePublisherTree(int extraFiles)
{
    const QString markerPath = www->filePath(nickname + QStringLiteral("/game.zol"));
    if (!WriteMarker(markerPath, {gameUuid}))
        return false;
    // Order matters: the client, then the marker, then garden.map. downloadsAndStarts slices this
    // list by position.
    files = {
        {QStringLiteral("client_windows_1_0/zol_client.exe"), clientScript},
        {nickname + QStringLiteral("/game.zol"), ReadFile(markerPath)},
        {nickname + QStringLiteral("/data/garden.map"), QByteArray(200000, 'm')},
    };
    for (int i = 0; i < extraFiles; ++i)
        files.append({nickname + QStringLiteral("/data/leaf%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                      Noise(3000 + 977 * i)});
    for (const Published &file : std::as_const(files)) {
        if (!WriteFile(www->filePath(file.serverPath), file.bytes))
            return false;
    }
    CatalogueGame game;
    game.uuid = gameUuid;
    game.nickname = nickname;
    game.title = QStringLiteral("Moss Garden");
    QList<ClientRow> clients;
    QList<ManifestRow> manifest;
    for (const Published &file : std::as_const(files)) {
        // The digest written to the catalogue and to the manifest is the MD5 hex of the exact
        // published bytes.
        const QString crc = Md5Hex(file.bytes);
        // Game files lose their folder prefix in the manifest; for example, moss/data/garden.map
        // becomes data/garden.map, cut after nickname.size() + 1 characters.
        if (file.serverPath.startsWith(nickname + u'/'))
            manifest.append({file.serverPath.mid(nickname.size() + 1), crc, file.bytes.size()});
        else
            clients.append(
                {QStringLiteral("client_windows_1_0"), file.serverPath, crc, file.bytes.size()});
    }
    return WriteCatalogue(www->filePath(QStringLiteral("library.db")), {game}, clients) &&
           WritePatchDb(www->filePath(nickname + QStringLiteral("/patch.db")), manifest);
}

void tst_Https::StartNginx(const QString &certificateName, bool http2,
                           const QByteArray &extraConfig)
{
    nginx = std::make_unique<NginxServer>(www->path());
    nginx->UseTls(Pki(certificateName + QStringLiteral(".pem")),
                  Pki(certificateName + QStringLiteral(".key")));
    // HTTP/2 is offered only on request; otherwise the access log should show HTTP/1.1, which
    // downloadsAndStarts checks.
    if (http2)
        nginx->OfferHttp2();
    QString error;
    QVERIFY2(nginx->Start(&error), qPrintable(error));
    // No web:port: the port written in the URL is the one asked.
    QVERIFY(WriteFile(work->filePath(QStringLiteral("zol_portal.ini")),
                      "[web]\nurl=https://127.0.0.1:" + QByteArray::number(nginx->Port()) + "\n" +
                          extraConfig));
}

// Returns only whether the process started within ten seconds, not how it ends; the caller waits
// for the result.
bool tst_Https::StartPortal(const QStringList &arguments, bool trustAuthority)
{
    portal = OffscreenProcess(work->path());
    if (trustAuthority) {
        // unshare -m gives the portal its own mount namespace. The inner sh bind-mounts the
        // trusted folder over the system folder, drops its two path arguments and execs the portal
        // with the rest. The lone "sh" fills $0, so the two paths land in $1 and $2.
        portal->start(QStringLiteral("unshare"),
                      QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && "
                                                 "exec \"$@\""),
                                  QStringLiteral("sh"), Pki(QStringLiteral("trusted")),
                                  systemCertificates, QStringLiteral(ZOL_PORTAL_PATH)} +
                          arguments);
    } else {
        portal->start(QStringLiteral(ZOL_PORTAL_PATH), arguments);
    }
    return portal->waitForStarted(10000);
}

// Gathers what the portal has printed, every URI nginx logged and the portal's zol.log, for
// failure messages. Reading the portal's output here consumes it.
QString tst_Https::Diagnostics()
{
    return QStringLiteral("portal output:\n") + QString::fromLocal8Bit(portal->readAll()) +
           QStringLiteral("\nrequests: ") + nginx->RequestedUris().join(u' ') +
           QStringLiteral("\nlog:\n") +
           QString::fromLocal8Bit(ReadFile(work->filePath(QStringLiteral("zol.log"))));
}

void tst_Https::downloadsAndStarts_data()
{
    QTest::addColumn<int>("connections");

    // One connection keeps HTTP/1.1. Any count above one also turns on HTTP/2 and a tree with 24
    // more files.
    QTest::newRow("one file at a time, HTTP/1.1") << 1;
    // Qt speaks HTTP/2 where the server offers it: every file of the
    // download on one connection.
    QTest::newRow("six in flight, HTTP/2") << 6;
}

// Runs -download -uuid -start with the authority trusted and expects exit 0. It then checks the
// order of requests, their status and protocol, the bytes of every installed file, and that the
// client ran inside the install folder. The test skips where the private mount cannot be made.
void tst_Https::downloadsAndStarts()
{
    QFETCH(int, connections);
    if (!mountRefused.isEmpty())
        QSKIP(qPrintable(mountRefused));
    // The count also goes into the portal's ini as connections=, under [web].
    const bool http2 = connections > 1;
    if (http2)
        QVERIFY(WritePublisherTree(24));
    StartNginx(QStringLiteral("local"), http2,
               "connections=" + QByteArray::number(connections) + '\n');

    QVERIFY(StartPortal(
        {QStringLiteral("-download"), QStringLiteral("-uuid"), gameUuid, QStringLiteral("-start")},
        true));
    QVERIFY2(portal->waitForFinished(60000), qPrintable(Diagnostics()));
    QCOMPARE(portal->exitStatus(), QProcess::NormalExit);
    QVERIFY2(portal->exitCode() == 0, qPrintable(Diagnostics()));

    // The expected order is the catalogue, the client, the manifest, each game file, and the
    // marker last. With 24 leaves that makes 29 URIs.
    QStringList expected{QStringLiteral("/library.db"),
                         QStringLiteral("/client_windows_1_0/zol_client.exe"),
                         QStringLiteral("/moss/patch.db"), QStringLiteral("/moss/data/garden.map")};
    // mid(3) skips the client, the marker and garden.map, because those are already placed in the
    // list or appended last.
    for (const Published &file : files.mid(3))
        expected.append(u'/' + file.serverPath);
    expected.append(QStringLiteral("/moss/game.zol"));
    QStringList requested = nginx->RequestedUris();
    if (http2) {
        // The game's files arrive in any order between patch.db and the marker.
        QCOMPARE(requested.mid(0, 3), expected.mid(0, 3));
        QCOMPARE(requested.last(), expected.last());
        // Only the middle is sorted; the first three entries and the last were already compared in
        // place.
        std::sort(requested.begin() + 3, requested.end() - 1);
        std::sort(expected.begin() + 3, expected.end() - 1);
    }
    QCOMPARE(requested, expected);
    const QList<NginxServer::Request> served = nginx->AccessLog();
    // served.at(1) is the client, the first request after the catalogue, so every later request
    // must carry its connection id.
    for (const NginxServer::Request &request : served) {
        QCOMPARE(request.status, 200);
        QCOMPARE(request.protocol, http2 ? QStringLiteral("HTTP/2.0") : QStringLiteral("HTTP/1.1"));
        // The dialog's requests share one connection; the catalogue has its own.
        if (http2 && request.uri != u"/library.db")
            QCOMPARE(request.connection, served.at(1).connection);
    }
    // The catalogue is copied into work byte for byte.
    QCOMPARE(ReadFile(work->filePath(QStringLiteral("library.db"))),
             ReadFile(www->filePath(QStringLiteral("library.db"))));
    // The client lands at the root of the install folder, not under client_windows_1_0.
    QCOMPARE(ReadFile(work->filePath(gameUuid + QStringLiteral("/zol_client.exe"))), clientScript);
    // mid(1) skips the client. Game files keep their server path under the uuid folder; for
    // example, garden.map lands at <uuid>/moss/data/garden.map.
    for (const Published &file : files.mid(1))
        QVERIFY2(ReadFile(work->filePath(gameUuid + u'/' + file.serverPath)) == file.bytes,
                 qPrintable(file.serverPath));
    for (const QByteArray &message : LogMessages(work->filePath(QStringLiteral("zol.log"))))
        QVERIFY2(!message.startsWith("Network Error"), message.constData());

    // The client runs detached and may still be writing after the portal ended.
    QTRY_COMPARE_WITH_TIMEOUT(
        ReadFile(work->filePath(gameUuid + QStringLiteral("/started.txt"))).trimmed(),
        QDir(work->filePath(gameUuid)).canonicalPath().toLocal8Bit(), 10000);
}

// Each row pairs a server certificate with whether the portal runs inside the mount that trusts
// the test's authority.
void tst_Https::refusesCertificate_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("trustAuthority");

    QTest::newRow("authority the system does not trust") << QStringLiteral("local") << false;
    QTest::newRow("trusted authority, certificate for another host")
        << QStringLiteral("elsewhere") << true;
}

// Plants an earlier catalogue in work and runs -download without -start. Both library.db and
// patch.db must be refused with log lines and exactly one Network Error line. The portal must stay
// running, nginx must log no request, and the earlier catalogue must stay unchanged.
void tst_Https::refusesCertificate()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trustAuthority);
    // Only the trusted row needs the mount; the untrusted row runs even where mounts are refused.
    if (trustAuthority && !mountRefused.isEmpty())
        QSKIP(qPrintable(mountRefused));
    StartNginx(certificate);

    // The catalogue of an earlier run, which a failed download leaves alone.
    CatalogueGame earlier;
    earlier.uuid = gameUuid;
    earlier.nickname = nickname;
    earlier.title = QStringLiteral("Moss Garden, as it was");
    const QString catalogue = work->filePath(QStringLiteral("library.db"));
    // A catalogue with the game's entry and no client rows.
    QVERIFY(WriteCatalogue(catalogue, {earlier}));
    const QByteArray earlierBytes = ReadFile(catalogue);

    // The download that the command line asks for opens on the earlier
    // catalogue, and its dialog makes the game's folder first.
    QVERIFY(StartPortal({QStringLiteral("-download"), QStringLiteral("-uuid"), gameUuid},
                        trustAuthority));
    // The game folder appearing shows that the dialog has opened; up to thirty seconds are
    // allowed.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(work->filePath(gameUuid)),
                              qPrintable(Diagnostics()), 30000);
    // The manifest is refused the same way, and the log says so in words.
    const QString log = work->filePath(QStringLiteral("zol.log"));
    // For example, "<uuid>: moss/patch.db: certificate not trusted".
    const QByteArray manifestRefused =
        gameUuid.toLatin1() + ": " + nickname.toLatin1() + "/patch.db: certificate not trusted";
    QTRY_VERIFY2_WITH_TIMEOUT(LogMessages(log).contains(manifestRefused), qPrintable(Diagnostics()),
                              30000);
    // Checked without retrying: by the time the manifest's line is logged, the catalogue's line is
    // expected to be there already.
    QVERIFY(LogMessages(log).contains("library.db: certificate not trusted"));
    QByteArrayList errors;
    for (const QByteArray &message : LogMessages(work->filePath(QStringLiteral("zol.log")))) {
        if (message.startsWith("Network Error"))
            errors.append(message);
    }
    // QNetworkReply::SslHandshakeFailedError
    QCOMPARE(errors, QByteArrayList{"Network Error: 6"});
    // The portal keeps running after the refusals, so it is killed rather than waited for.
    QVERIFY2(portal->state() == QProcess::Running, qPrintable(Diagnostics()));
    portal->kill();
    QVERIFY(portal->waitForFinished(5000));

    QCOMPARE(ReadFile(catalogue), earlierBytes);
    // Empty, because the TLS handshake fails before nginx logs any request.
    QCOMPARE(nginx->RequestedUris(), QStringList());
    // No client was installed.
    QVERIFY(!QFileInfo::exists(work->filePath(gameUuid + QStringLiteral("/zol_client.exe"))));
}

QTEST_GUILESS_MAIN(tst_Https)
#include "tst_https.moc"
