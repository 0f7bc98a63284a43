/*
 * Tests the signing side: BLAKE2b hashing, minisign secret key files with and without a password,
 * and the zol_publish program run as a child process for keygen, sign, verify, client and
 * manifest. init gives each test a fresh temporary folder holding a small web root of noise files.
 * Publish starts the program with the password variable removed and in a new session, then
 * collects its exit code and both outputs. Rows compare exit codes and printed lines, and
 * commandLine also snapshots the folder to show that failing and help-only commands write nothing.
 */
#include "Fixtures.h"
#include "KeyChecksum.h"
#include "SecretKey.h"

#include "trust/Crypto.h"
#include "trust/SignatureCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// exitCode stays -1 when the program timed out, and Publish sets it to -2 when the program
// crashed, so neither can be mistaken for a code the program returns.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run Publish(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child must not pick up a password from the environment it inherits.
    environment.remove(QStringLiteral("ZOL_PUBLISH_PASSWORD"));
    process.setProcessEnvironment(environment);
    // No terminal to ask a password on, even when the tests run from one.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(ZOL_PUBLISH_PATH), arguments);
    Run run;
    // After 60 s the child is killed, and the Run is returned with exitCode -1 and empty outputs.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A cost libsodium would choose for 1 MiB: the tests need the format, not the strength.
ScryptCost Cheap()
{
    ScryptCost cost;
    cost.opsLimit = 32768;
    cost.memLimit = 16 * 1024 * 1024;
    return cost;
}

QByteArray Bytes(qsizetype size)
{
    return Noise(size);
}

// Ways the web root, or the key given to verify, is changed between sign and verify.
enum class Spoil { None, SignedFileChanged, SignatureRemoved, OtherKey, CopiedToOtherGame };

} // namespace

class tst_Signing : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void blake2b_data();
    void blake2b();
    void secretKey_data();
    void secretKey();
    void keygenNeverReplaces();
    void signThenVerify_data();
    void signThenVerify();
    void changeOfSignedFileWarns();
    void commandLine_data();
    void commandLine();

private:
    // The web root lies inside the per-test temporary folder.
    QString WebRoot() const { return dir->filePath(QStringLiteral("www")); }
    QString InDir(const char *name) const { return dir->filePath(QString::fromLatin1(name)); }
    QString PublicKeyLineOf(const QString &publicKeyFile) const;

    // init replaces this for each test; the old QTemporaryDir is destroyed, removing its folder.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_Signing::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // library.db and the two patch.db files are the ones sign reports as its 3 signed files;
    // game.zol and the client executable are not signed.
    QVERIFY(
        WriteTree(WebRoot(), {{QStringLiteral("library.db"), Bytes(5000)},
                              {QStringLiteral("moss/patch.db"), Bytes(3000)},
                              {QStringLiteral("moss/game.zol"), Bytes(10)},
                              {QStringLiteral("fern/patch.db"), Bytes(2000)},
                              {QStringLiteral("client_windows_1_2/zol_client.exe"), Bytes(100)}}));
}

QString tst_Signing::PublicKeyLineOf(const QString &publicKeyFile) const
{
    const std::optional<PublicKey> key = ReadPublicKeyFile(ReadFile(publicKeyFile));
    // Gives an empty string when the file is not a readable public key.
    return key ? QString::fromLatin1(PublicKeyLine(*key)) : QString();
}

void tst_Signing::blake2b_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected"); // hexadecimal; empty: libcrypto's BLAKE2b-512

    // Fixed digests for two sizes; the other rows have no fixed digest.
    QTest::newRow("abc, 32 bytes")
        << QByteArray("abc") << 32
        << QByteArray("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    QTest::newRow("empty, 64 bytes")
        << QByteArray() << 64
        << QByteArray("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afe"
                      "e585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
    // The sizes straddle BLAKE2b's 128-byte block, covering partial, exact and multi-block input.
    for (const int size : {1, 127, 128, 129, 256, 1000}) {
        QTest::addRow("%d bytes against libcrypto", size) << Bytes(size) << 64 << QByteArray();
    }
}

void tst_Signing::blake2b()
{
    QFETCH(QByteArray, message);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);

    // With no fixed digest, the expected value is the reference 512-bit hash of the same message,
    // so these rows only use size 64.
    if (expected.isEmpty()) {
        Blake2b512 reference;
        reference.addData(message);
        expected = reference.result().toHex();
    }
    QCOMPARE(Blake2b(message, size).toHex(), expected);
}

void tst_Signing::secretKey_data()
{
    QTest::addColumn<QByteArray>("password");      // empty: unencrypted
    QTest::addColumn<QByteArray>("givenPassword"); // what reading it is told
    // A byte of the decoded key to flip (the seed starts at 62); -1: none.
    QTest::addColumn<int>("damageAt");
    QTest::addColumn<QString>("error");

    QTest::newRow("unencrypted") << QByteArray() << QByteArray() << -1 << QString();
    QTest::newRow("encrypted") << QByteArray("correct horse") << QByteArray("correct horse") << -1
                               << QString();
    QTest::newRow("wrong password") << QByteArray("correct horse") << QByteArray("battery") << -1
                                    << QStringLiteral("wrong password for that key");
    // Byte 70 lies in the seed; in an unencrypted key the damage is caught as a damaged key.
    QTest::newRow("damaged seed") << QByteArray() << QByteArray() << 70
                                  << QStringLiteral("the secret key is damaged");
    // Once the key is encrypted, the same damage shows as a wrong password, even when the right
    // one is given.
    QTest::newRow("damaged, encrypted") << QByteArray("pw") << QByteArray("pw") << 70
                                        << QStringLiteral("wrong password for that key");
    QTest::newRow("unknown derivation")
        << QByteArray() << QByteArray() << 2
        << QStringLiteral("unsupported key derivation in the secret key");
    // Byte 0 is damaged here, and the key is then not recognised as a minisign secret key at all.
    QTest::newRow("not a key") << QByteArray() << QByteArray() << 0
                               << QStringLiteral("not a minisign secret key");
}

void tst_Signing::secretKey()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, givenPassword);
    QFETCH(int, damageAt);
    QFETCH(QString, error);

    const std::optional<SecretKey> key = NewSecretKey();
    QVERIFY(key);
    // An empty password column means nullopt, so the key is written unencrypted, at the cheap
    // cost.
    QByteArray text = SecretKeyFileText(
        *key, password.isEmpty() ? std::nullopt : std::optional<QByteArray>(password), Cheap());
    QVERIFY(!text.isEmpty());
    if (damageAt >= 0) {
        const QList<QByteArray> lines = text.split('\n');
        QByteArray bytes = QByteArray::fromBase64(lines[1]);
        bytes[damageAt] = char(bytes[damageAt] ^ 0x40);
        text = lines[0] + '\n' + bytes.toBase64() + '\n';
    }
    int asked = 0;
    // The callback counts how often it is asked and always answers with the row's given password.
    const SecretKeyRead read = ReadSecretKey(text, [&] {
        ++asked;
        return std::optional<QByteArray>(givenPassword);
    });
    QCOMPARE(read.error, error);
    QCOMPARE(read.key.has_value(), error.isEmpty());
    // The password is asked for only when the key needs one.
    QCOMPARE(asked, password.isEmpty() ? 0 : 1);
    if (read.key) {
        // A successful read must give back the generated key's id, seed and public key.
        QCOMPARE(read.key->keyId, key->keyId);
        QCOMPARE(read.key->seed, key->seed);
        QCOMPARE(read.key->publicKey, key->publicKey);
    }
}

void tst_Signing::keygenNeverReplaces()
{
    const QString secret = InDir("zol.key");
    const QString pub = InDir("zol.pub");
    Run run = Publish({QStringLiteral("keygen"), secret, pub, QStringLiteral("--no-password")});
    QCOMPARE(run.exitCode, 0);
    // The secret key file must be readable and writable by its owner only, with no group or other
    // bits.
    QCOMPARE(QFileInfo(secret).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QString line = PublicKeyLineOf(pub);
    // The public key line must start with one of these four prefixes, and the program's output
    // must show it as a publickey= line.
    QVERIFY(line.startsWith(QStringLiteral("RWQ")) || line.startsWith(QStringLiteral("RWS")) ||
            line.startsWith(QStringLiteral("RWR")) || line.startsWith(QStringLiteral("RWT")));
    QVERIFY2(run.out.contains("publickey=" + line.toLatin1()), run.out.constData());

    const QByteArray keptSecret = ReadFile(secret);
    const QByteArray keptPublic = ReadFile(pub);
    // A second keygen onto an existing secret key must fail with exit 1, leave both old files as
    // they were, and not create the new public key file.
    run = Publish(
        {QStringLiteral("keygen"), secret, InDir("other.pub"), QStringLiteral("--no-password")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("exists already"), run.err.constData());
    QCOMPARE(ReadFile(secret), keptSecret);
    QCOMPARE(ReadFile(pub), keptPublic);
    QVERIFY(!QFileInfo::exists(InDir("other.pub")));

    // Without a password source the key is not written in the clear by surprise.
    run = Publish({QStringLiteral("keygen"), InDir("new.key"), InDir("new.pub")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("no password"), run.err.constData());
    QVERIFY(!QFileInfo::exists(InDir("new.key")));
}

void tst_Signing::signThenVerify_data()
{
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<QByteArray>("verdicts");

    // Verdicts are the lines verify prints, in the order library.db, fern/patch.db, moss/patch.db.
    QTest::newRow("all signed") << Spoil::None
                                << QByteArray(
                                       "library.db: ok\nfern/patch.db: ok\nmoss/patch.db: ok\n");
    QTest::newRow("catalogue changed after signing")
        << Spoil::SignedFileChanged
        << QByteArray("library.db: stale: the file changed after signing; sign it again\n"
                      "fern/patch.db: ok\nmoss/patch.db: ok\n");
    QTest::newRow("signature removed")
        << Spoil::SignatureRemoved
        << QByteArray("library.db: ok\nfern/patch.db: ok\n"
                      "moss/patch.db: missing: no moss/patch.db.minisig\n");
    QTest::newRow("signed with another key")
        << Spoil::OtherKey
        << QByteArray("library.db: unknown key\nfern/patch.db: unknown key\n"
                      "moss/patch.db: unknown key\n");
    // The copied signature's file field says moss/patch.db, so it is refused when served as
    // fern/patch.db.
    QTest::newRow("one game's signature served as another's")
        << Spoil::CopiedToOtherGame
        << QByteArray(
               "library.db: ok\nfern/patch.db: signed for moss/patch.db\nmoss/patch.db: ok\n");
}

void tst_Signing::signThenVerify()
{
    QFETCH(Spoil, spoil);
    QFETCH(QByteArray, verdicts);

    const QString secret = InDir("zol.key");
    const QString pub = InDir("zol.pub");
    QCOMPARE(
        Publish({QStringLiteral("keygen"), secret, pub, QStringLiteral("--no-password")}).exitCode,
        0);
    // Signing for 30 days adds an expires field; the output lists each .minisig path with its
    // trusted comment.
    Run run = Publish({QStringLiteral("sign"), WebRoot(), QStringLiteral("--key"), secret,
                       QStringLiteral("--valid-days"), QStringLiteral("30")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.startsWith("signed 3 files with key "), run.out.constData());
    QVERIFY2(run.out.contains("moss/patch.db.minisig  timestamp:"), run.out.constData());
    QVERIFY2(run.out.contains("file:moss/patch.db expires:"), run.out.constData());

    const QDir root(WebRoot());
    QString publicKey = pub;
    switch (spoil) {
    case Spoil::SignedFileChanged:
        // 5001 bytes of new content replace library.db after it was signed.
        QVERIFY(WriteFile(root.filePath(QStringLiteral("library.db")), Bytes(5001)));
        break;
    case Spoil::SignatureRemoved:
        QVERIFY(QFile::remove(root.filePath(QStringLiteral("moss/patch.db.minisig"))));
        break;
    case Spoil::OtherKey:
        QCOMPARE(Publish({QStringLiteral("keygen"), InDir("other.key"), InDir("other.pub"),
                          QStringLiteral("--no-password")})
                     .exitCode,
                 0);
        // verify gets the other key as a text line rather than a file name; --publickey takes
        // either.
        publicKey = PublicKeyLineOf(InDir("other.pub"));
        break;
    case Spoil::CopiedToOtherGame:
        // Both the file and its signature are copied from moss to fern, so only the file field can
        // give the copy away.
        QVERIFY(WriteFile(root.filePath(QStringLiteral("fern/patch.db")),
                          ReadFile(root.filePath(QStringLiteral("moss/patch.db")))));
        QVERIFY(WriteFile(root.filePath(QStringLiteral("fern/patch.db.minisig")),
                          ReadFile(root.filePath(QStringLiteral("moss/patch.db.minisig")))));
        break;
    case Spoil::None:
        break;
    }
    run = Publish({QStringLiteral("verify"), WebRoot(), QStringLiteral("--publickey"), publicKey});
    QCOMPARE(run.out, verdicts);
    // Exit 0 only when nothing was spoiled; otherwise the error output must say that something
    // failed the check.
    QCOMPARE(run.exitCode, spoil == Spoil::None ? 0 : 1);
    if (spoil != Spoil::None)
        QVERIFY2(run.err.contains("failed the check"), run.err.constData());
}

void tst_Signing::changeOfSignedFileWarns()
{
    const QString secret = InDir("zol.key");
    QCOMPARE(Publish({QStringLiteral("keygen"), secret, InDir("zol.pub"),
                      QStringLiteral("--no-password")})
                 .exitCode,
             0);
    // Unsigned files change without a word.
    QVERIFY(QFile::remove(QDir(WebRoot()).filePath(QStringLiteral("library.db"))));
    QVERIFY(QFile::remove(QDir(WebRoot()).filePath(QStringLiteral("moss/patch.db"))));
    Run run = Publish({QStringLiteral("client"), WebRoot(), QStringLiteral("client_windows_1_2"),
                       QStringLiteral("--engine"), QStringLiteral("1.2")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.err.contains("sign it again"), run.err.constData());
    run = Publish({QStringLiteral("manifest"), QDir(WebRoot()).filePath(QStringLiteral("moss"))});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.err.contains("sign it again"), run.err.constData());

    // Once sign has made the .minisig files, running client and manifest again warns about the
    // file each rewrites, and still exits 0.
    QCOMPARE(Publish({QStringLiteral("sign"), WebRoot(), QStringLiteral("--key"), secret}).exitCode,
             0);
    run = Publish({QStringLiteral("client"), WebRoot(), QStringLiteral("client_windows_1_2"),
                   QStringLiteral("--engine"), QStringLiteral("1.2")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("zol_publish: warning: library.db changed: sign it again\n"),
             run.err.constData());
    run = Publish({QStringLiteral("manifest"), QDir(WebRoot()).filePath(QStringLiteral("moss"))});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("zol_publish: warning: moss/patch.db changed: sign it again\n"),
             run.err.constData());
}

void tst_Signing::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output"); // standard output for 0, standard error otherwise

    QTest::newRow("keygen help") << QStringList{QStringLiteral("keygen"), QStringLiteral("--help")}
                                 << 0
                                 << QByteArray(
                                        "is what goes into zol_portal.ini as [web] publickey=");
    QTest::newRow("sign help") << QStringList{QStringLiteral("help"), QStringLiteral("sign")} << 0
                               << QByteArray("--valid-days N   add expires:<now + N days>");
    QTest::newRow("verify help") << QStringList{QStringLiteral("verify"), QStringLiteral("-h")} << 0
                                 << QByteArray("Exit code 1 when any is.");
    QTest::newRow("overview names them")
        << QStringList{QStringLiteral("--help")} << 0
        << QByteArray("  keygen     make a key pair for signing (once, kept offline)\n");
    // Usage errors exit with 2; failures found while running, as in the last two rows, exit with
    // 1.
    QTest::newRow("sign without a key")
        << QStringList{QStringLiteral("sign"), QStringLiteral("{www}")} << 2
        << QByteArray("sign: --key is required");
    // Zero days is refused as a number of days.
    QTest::newRow("no days") << QStringList{QStringLiteral("sign"),         QStringLiteral("{www}"),
                                            QStringLiteral("--key"),        QStringLiteral("k"),
                                            QStringLiteral("--valid-days"), QStringLiteral("0")}
                             << 2 << QByteArray("--valid-days 0 is not a number of days");
    QTest::newRow("a flag with a value")
        << QStringList{QStringLiteral("keygen"), QStringLiteral("a"), QStringLiteral("b"),
                       QStringLiteral("--no-password=yes")}
        << 2 << QByteArray("keygen: --no-password takes no value");
    QTest::newRow("keygen without the public key file")
        << QStringList{QStringLiteral("keygen"), QStringLiteral("a")} << 2
        << QByteArray("keygen: the public key file is missing");
    QTest::newRow("verify with no key")
        << QStringList{QStringLiteral("verify"), QStringLiteral("{www}"),
                       QStringLiteral("--publickey"), QStringLiteral("RWQnope")}
        << 1 << QByteArray("RWQnope is neither a public key nor a public key file");
    // A file that is not a secret key, given as --key, fails with a message that names the file.
    QTest::newRow("secret key that is none")
        << QStringList{QStringLiteral("sign"), QStringLiteral("{www}"), QStringLiteral("--key"),
                       QStringLiteral("{www}/library.db")}
        << 1 << QByteArray("library.db: not a minisign secret key");
}

void tst_Signing::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    // {www} in the arguments stands for this test's web root.
    arguments.replaceInStrings(QStringLiteral("{www}"), WebRoot());
    // The snapshot covers the whole temporary folder, keys included, and is compared once the
    // command has run.
    const QMap<QString, QByteArray> before = TreeFiles(dir->path());
    const Run run = Publish(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // Help and successful commands print to standard output; failing ones print to standard error.
    const QByteArray &shown = exitCode == 0 ? run.out : run.err;
    QVERIFY2(shown.contains(output), shown.constData());
    // Nothing is written by a command that fails or only explains.
    QCOMPARE(TreeFiles(dir->path()), before);
}

// Runs the tests with a non-GUI application object; the moc include supplies the Q_OBJECT code.
QTEST_GUILESS_MAIN(tst_Signing)
#include "tst_signing.moc"
