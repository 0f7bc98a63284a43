/*
 * Tests the checking of minisign signatures: CheckSignedFile judges a signature file's text
 * against a file on disk, a list of public keys and a SignatureRule holding the expected path, the
 * installed copy's timestamp and the current time. check signs 300000 noise bytes with a pinned
 * key, and each Change row spoils the file, the text or the key in exactly one way; the verdict's
 * problem text must then equal the row's reason. The other slots cover parsing of public key lines
 * and trusted comments, the one-line failure message, and saving and reading a signature kept
 * beside an installed file.
 */
#include "trust/Crypto.h"
#include "trust/Minisign.h"
#include "trust/SignatureCheck.h"

#include "Fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A signing seed together with the public key derived from it.
struct TestKey
{
    QByteArray seed;
    PublicKey publicKey;
};

// The seed is 32 copies of one byte, so every key is the same on every run. The 8-byte id is set
// apart from the key, so two different keys can share an id.
TestKey MakeKey(char fill, char idFill)
{
    TestKey key;
    key.seed = QByteArray(32, fill);
    key.publicKey.keyId = QByteArray(8, idFill);
    key.publicKey.key = Ed25519PublicKey(key.seed);
    return key;
}

// How a row spoils (or keeps) the signed file, its signature or the rules.
enum class Change {
    None,
    TamperFile,
    TamperComment,
    OtherKey,
    // A key from another seed that carries the pinned key's id.
    OtherKeySameId,
    Legacy,
    Crlf,
    TruncatedBase64,
    GarbageBase64,
    GarbageGlobal,
    Empty,
    MissingFile,
};

QByteArray Sign(const TestKey &key, const QByteArray &message, const QByteArray &comment,
                bool legacy = false)
{
    return SignatureFileText(SignMessage(key.seed, key.publicKey.keyId, message, comment, legacy),
                             QByteArrayLiteral("signature from test key"));
}

} // namespace

class TestSignature : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void publicKeys_data();
    void publicKeys();
    void trustedComment_data();
    void trustedComment();
    void failureLine();
    void keptSignature();
};

void TestSignature::check_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("keptTime"); // -1: no installed copy
    QTest::addColumn<QString>("reason");  // empty: accepted

    // Fields are separated by a tab here; the next row shows that blanks work too.
    const QByteArray good = "timestamp:1000\tfile:library.db";
    const QString catalogue = QStringLiteral("library.db");
    const QString none;
    QTest::newRow("good") << Change::None << good << catalogue << qint64(-1) << none;
    QTest::newRow("blank-separated fields")
        << Change::None << QByteArray("timestamp:1000 file:moss/patch.db")
        << QStringLiteral("moss/patch.db") << qint64(-1) << none;
    // A timestamp equal to the installed copy's is accepted; only a strictly older one is refused.
    QTest::newRow("same time as installed")
        << Change::None << good << catalogue << qint64(1000) << none;
    QTest::newRow("newer than installed")
        << Change::None << good << catalogue << qint64(999) << none;
    // now is 2000 in every row, so an expiry of 2001 is still valid.
    QTest::newRow("not yet expired")
        << Change::None << QByteArray("timestamp:1000 expires:2001 file:library.db") << catalogue
        << qint64(-1) << none;
    QTest::newRow("legacy Ed") << Change::Legacy << good << catalogue << qint64(-1) << none;
    QTest::newRow("CRLF lines") << Change::Crlf << good << catalogue << qint64(-1) << none;

    QTest::newRow("tampered file")
        << Change::TamperFile << good << catalogue << qint64(-1) << QStringLiteral("bad signature");
    // minisign's global signature covers the trusted comment, so editing the comment after signing
    // breaks the signature.
    QTest::newRow("tampered trusted comment") << Change::TamperComment << good << catalogue
                                              << qint64(-1) << QStringLiteral("bad signature");
    // The stranger's id is not among the listed keys, so no key is even tried.
    QTest::newRow("other key") << Change::OtherKey << good << catalogue << qint64(-1)
                               << QStringLiteral("unknown key");
    // The key is found by its id, but it does not match the signature, so the verdict is a bad
    // signature rather than an unknown key.
    QTest::newRow("other key with a pinned id") << Change::OtherKeySameId << good << catalogue
                                                << qint64(-1) << QStringLiteral("bad signature");
    // The file field must equal rule.path exactly, and the reason names the path that was signed.
    QTest::newRow("wrong file") << Change::None << QByteArray("timestamp:1000\tfile:moss/patch.db")
                                << catalogue << qint64(-1)
                                << QStringLiteral("signed for moss/patch.db");
    // A bare name does not match a path inside a folder.
    QTest::newRow("bare file name for a manifest")
        << Change::None << QByteArray("timestamp:1000\tfile:patch.db")
        << QStringLiteral("moss/patch.db") << qint64(-1) << QStringLiteral("signed for patch.db");
    QTest::newRow("older timestamp") << Change::None << good << catalogue << qint64(1001)
                                     << QStringLiteral("older than the installed copy");
    // An expiry equal to now already counts as expired.
    QTest::newRow("expired") << Change::None
                             << QByteArray("timestamp:1000 expires:2000 file:library.db")
                             << catalogue << qint64(-1) << QStringLiteral("expired");
    // A trusted comment without a timestamp or without a file field is reported as a bad
    // signature, with no reason of its own.
    QTest::newRow("no timestamp") << Change::None << QByteArray("file:library.db") << catalogue
                                  << qint64(-1) << QStringLiteral("bad signature");
    QTest::newRow("no file field") << Change::None << QByteArray("timestamp:1000") << catalogue
                                   << qint64(-1) << QStringLiteral("bad signature");
    QTest::newRow("truncated base64") << Change::TruncatedBase64 << good << catalogue << qint64(-1)
                                      << QStringLiteral("bad signature");
    QTest::newRow("garbage base64") << Change::GarbageBase64 << good << catalogue << qint64(-1)
                                    << QStringLiteral("bad signature");
    QTest::newRow("garbage global signature") << Change::GarbageGlobal << good << catalogue
                                              << qint64(-1) << QStringLiteral("bad signature");
    // An empty text is reported as having no signature, not as a bad one.
    QTest::newRow("empty signature file")
        << Change::Empty << good << catalogue << qint64(-1) << QStringLiteral("no signature");
    QTest::newRow("signed file missing") << Change::MissingFile << good << catalogue << qint64(-1)
                                         << QStringLiteral("bad signature");
}

void TestSignature::check()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, comment);
    QFETCH(QString, path);
    QFETCH(qint64, keptTime);
    QFETCH(QString, reason);

    // Only rolled and pinned are passed to the check; stranger stays out of the list.
    const TestKey pinned = MakeKey('\x01', 'A');
    const TestKey rolled = MakeKey('\x02', 'B');
    const TestKey stranger = MakeKey('\x03', 'C');
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("signed"));
    const QByteArray bytes = Noise(300000);
    QVERIFY(WriteFile(file, bytes));

    // Every row starts from a valid signature by the pinned key; the cases below then spoil it.
    QByteArray text = Sign(pinned, bytes, comment, change == Change::Legacy);
    switch (change) {
    case Change::TamperFile: {
        QByteArray changed = bytes;
        // Flips the low bit of byte 1234 and rewrites the file, leaving the signature text as it
        // was.
        changed[1234] = char(changed[1234] ^ 1);
        QVERIFY(WriteFile(file, changed));
        break;
    }
    case Change::TamperComment:
        text.replace("timestamp:1000", "timestamp:9000");
        break;
    case Change::OtherKey:
        text = Sign(stranger, bytes, comment);
        break;
    case Change::OtherKeySameId: {
        TestKey impostor = MakeKey('\x03', 'A');
        text = Sign(impostor, bytes, comment);
        break;
    }
    case Change::Crlf:
        text.replace("\n", "\r\n");
        break;
    case Change::TruncatedBase64: {
        const QList<QByteArray> lines = text.split('\n');
        text = lines[0] + '\n' + lines[1].left(60) + '\n' + lines[2] + '\n' + lines[3] + '\n';
        break;
    }
    case Change::GarbageBase64: {
        QList<QByteArray> lines = text.split('\n');
        // '*' is not a base64 character.
        lines[1][10] = '*';
        text = lines.join('\n');
        break;
    }
    case Change::GarbageGlobal: {
        QList<QByteArray> lines = text.split('\n');
        lines[3] = "not base64 at all!";
        text = lines.join('\n');
        break;
    }
    case Change::Empty:
        text.clear();
        break;
    case Change::MissingFile:
        // Only the signed file goes; the signature text is left intact.
        QVERIFY(QFile::remove(file));
        break;
    case Change::None:
    case Change::Legacy:
        break;
    }

    SignatureRule rule;
    rule.path = path;
    // For -1 keptTime is left unset, meaning no installed copy to compare with.
    if (keptTime >= 0)
        rule.keptTime = keptTime;
    rule.now = 2000;
    const SignatureVerdict verdict =
        CheckSignedFile({rolled.publicKey, pinned.publicKey}, text, file, rule);
    QCOMPARE(SignatureProblemText(verdict), reason);
    // The reason text is empty exactly when the problem is None, so the text and the enum must
    // agree.
    QCOMPARE(verdict.problem == SignatureProblem::None, reason.isEmpty());
}

void TestSignature::publicKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("keys");
    QTest::addColumn<QStringList>("rejected");

    const TestKey one = MakeKey('\x01', 'A');
    const TestKey two = MakeKey('\x02', 'B');
    const QString first = QString::fromLatin1(PublicKeyLine(one.publicKey));
    const QString second = QString::fromLatin1(PublicKeyLine(two.publicKey));
    QTest::newRow("one") << first << 1 << QStringList();
    QTest::newRow("two, blanks and tabs")
        << (u' ' + first + QStringLiteral(" \t ") + second + u' ') << 2 << QStringList();
    QTest::newRow("empty") << QString() << 0 << QStringList();
    // A bad token is skipped and reported, and a good key after it is still read.
    QTest::newRow("not base64") << (QStringLiteral("RWQ*x ") + first) << 1
                                << QStringList{QStringLiteral("RWQ*x")};
    // A line cut to 40 characters is not a key; it is rejected whole.
    QTest::newRow("cut short") << first.left(40) << 0 << QStringList{first.left(40)};
    // A signature line is base64 too, of the wrong length.
    const QString signatureLine =
        QString::fromLatin1(Sign(one, "x", "timestamp:1 file:x").split('\n')[1]);
    QTest::newRow("a signature, not a key") << signatureLine << 0 << QStringList{signatureLine};
}

void TestSignature::publicKeys()
{
    QFETCH(QString, text);
    QFETCH(int, keys);
    QFETCH(QStringList, rejected);

    QStringList left;
    // left collects the rejected tokens in the order they appear.
    const QList<PublicKey> parsed = ParsePublicKeys(text, &left);
    QCOMPARE(parsed.size(), keys);
    QCOMPARE(left, rejected);
    for (const PublicKey &key : parsed) {
        QCOMPARE(key.keyId.size(), 8);
        QCOMPARE(key.key.size(), 32);
        // Each parsed key has an 8-byte id and a 32-byte key, and it survives a round trip through
        // PublicKeyFile and ReadPublicKeyFile.
        QCOMPARE(ReadPublicKeyFile(PublicKeyFile(key))->key, key.key);
    }
}

void TestSignature::trustedComment_data()
{
    QTest::addColumn<QByteArray>("comment");
    // The -1 and "-" values in these columns only mark a field as absent, via value_or below.
    QTest::addColumn<qint64>("timestamp"); // -1: none
    QTest::addColumn<qint64>("expires");   // -1: none
    QTest::addColumn<QString>("file");     // "-": none

    // Tab-separated fields are read, and a word without a colon, such as "hashed", is ignored.
    QTest::newRow("minisign's own")
        << QByteArray("timestamp:1700000000\tfile:library.db\thashed") << qint64(1700000000)
        << qint64(-1) << QStringLiteral("library.db");
    // Fields may come in any order.
    QTest::newRow("all three") << QByteArray("timestamp:5 file:a/patch.db expires:9") << qint64(5)
                               << qint64(9) << QStringLiteral("a/patch.db");
    // "5x" is not a whole number, so there is no timestamp.
    QTest::newRow("not a number") << QByteArray("timestamp:5x expires:-1") << qint64(-1)
                                  << qint64(-1) << QStringLiteral("-");
    // Free text with no fields yields none of the three.
    QTest::newRow("free text") << QByteArray("release 2 of the moss") << qint64(-1) << qint64(-1)
                               << QStringLiteral("-");
}

void TestSignature::trustedComment()
{
    QFETCH(QByteArray, comment);
    QFETCH(qint64, timestamp);
    QFETCH(qint64, expires);
    QFETCH(QString, file);

    const TrustedFields fields = ParseTrustedComment(comment);
    QCOMPARE(fields.timestamp.value_or(-1), timestamp);
    QCOMPARE(fields.expires.value_or(-1), expires);
    QCOMPARE(fields.file.value_or(QStringLiteral("-")), file);
}

void TestSignature::failureLine()
{
    // The message joins the path, then the problem text; SignedForOther uses the verdict's second
    // field as the path it names.
    QCOMPARE(
        SignatureFailureLine(QStringLiteral("moss/patch.db"),
                             {SignatureProblem::SignedForOther, QStringLiteral("fern/patch.db")}),
        QStringLiteral("Signature check failed: moss/patch.db: signed for fern/patch.db"));
    QCOMPARE(SignatureFailureLine(QStringLiteral("library.db"), {SignatureProblem::Older, {}}),
             QStringLiteral("Signature check failed: library.db: older than the installed copy"));
}

void TestSignature::keptSignature()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("library.db"));
    // With nothing saved yet, reading gives an empty QByteArray.
    QCOMPARE(ReadKeptSignature(file), QByteArray());
    const QByteArray text = Sign(MakeKey('\x01', 'A'), "x", "timestamp:77 file:library.db");
    // The text is saved at KeptSignaturePath(file), yet read back by the signed file's own path.
    QVERIFY(SaveSignature(KeptSignaturePath(file), text));
    QCOMPARE(ReadKeptSignature(file), text);
    // The timestamp is taken from the saved text's trusted comment.
    QCOMPARE(SignedTimestamp(ReadKeptSignature(file)).value_or(-1), qint64(77));
    // A folder where the signature goes: the save fails, nothing is half written.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("patch.db.minisig")));
    QVERIFY(!SaveSignature(dir.filePath(QStringLiteral("patch.db.minisig")), text));
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestSignature)
#include "tst_signature.moc"
