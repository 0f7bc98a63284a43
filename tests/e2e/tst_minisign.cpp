// zol_publish, the portal's check and Debian's minisign read each other's
// keys and signatures.
#include "Fixtures.h"

#include "trust/SignatureCheck.h"
#include "trust/TrustedFile.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Which program makes the key, or the signatures, in a row of interplay.
enum class Tool { Minisign, Publish };

// exitCode stays -1 when the program did not finish in time and becomes -2 when it crashed; out
// and err are kept apart.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program without a terminal; `input` goes to its standard input.
Run Start(const QString &program, const QStringList &arguments, const QByteArray &input = {},
          const QByteArray &password = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed from the inherited environment first, so a row without a password never inherits one
    // from the caller's shell.
    environment.remove(QStringLiteral("ZOL_PUBLISH_PASSWORD"));
    if (!password.isEmpty())
        environment.insert(QStringLiteral("ZOL_PUBLISH_PASSWORD"), QString::fromLatin1(password));
    process.setProcessEnvironment(environment);
    // The child starts in a new session without a controlling terminal, so password prompts cannot
    // reach a terminal and input comes through the pipe.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(program, arguments);
    // All input is written and the channel closed before waiting, so a program reading standard
    // input sees its end.
    process.write(input);
    process.closeWriteChannel();
    Run run;
    // scrypt with minisign's cost takes a gigabyte and some seconds.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class tst_Minisign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interplay_data();
    void interplay();

private:
    // Full path of minisign found on PATH; each row uses it at least to verify.
    QString minisign;
};

void tst_Minisign::initTestCase()
{
    minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    if (minisign.isEmpty())
        QSKIP("minisign is not installed (scripts/test installs Debian's package)");
}

void tst_Minisign::interplay_data()
{
    QTest::addColumn<Tool>("keyMaker");
    QTest::addColumn<Tool>("signer");
    QTest::addColumn<QByteArray>("password"); // empty: an unencrypted key
    QTest::addColumn<bool>("legacy");

    QTest::newRow("minisign's key signs in zol_publish")
        << Tool::Minisign << Tool::Publish << QByteArray() << false;
    QTest::newRow("zol_publish's key signs in minisign")
        << Tool::Publish << Tool::Minisign << QByteArray() << false;
    // The legacy row signs with minisign's -l, on a key that zol_publish made.
    QTest::newRow("minisign's legacy signature")
        << Tool::Publish << Tool::Minisign << QByteArray() << true;
    QTest::newRow("minisign's encrypted key in zol_publish")
        << Tool::Minisign << Tool::Publish << QByteArray("moss and fern") << false;
    QTest::newRow("zol_publish's encrypted key in minisign")
        << Tool::Publish << Tool::Minisign << QByteArray("moss and fern") << false;
}

// Makes a key with one tool and signs library.db and moss/patch.db with either tool. minisign, the
// portal's CheckSignedFile and zol_publish's verify then each accept every signature. After
// library.db is rewritten, minisign and zol_publish must refuse it.
void tst_Minisign::interplay()
{
    QFETCH(Tool, keyMaker);
    QFETCH(Tool, signer);
    QFETCH(QByteArray, password);
    QFETCH(bool, legacy);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString www = dir.filePath(QStringLiteral("www"));
    const QStringList signedFiles{QStringLiteral("library.db"), QStringLiteral("moss/patch.db")};
    QVERIFY(WriteTree(www, {{signedFiles[0], Noise(400000)}, {signedFiles[1], Noise(3000)}}));
    const QString secret = dir.filePath(QStringLiteral("key.sec"));
    const QString pub = dir.filePath(QStringLiteral("key.pub"));
    // The password followed by a newline, as typed at a prompt; empty when the key is not
    // encrypted.
    const QByteArray typed = password.isEmpty() ? QByteArray() : password + '\n';

    Run run;
    if (keyMaker == Tool::Minisign) {
        QStringList arguments{QStringLiteral("-G"), QStringLiteral("-p"), pub, QStringLiteral("-s"),
                              secret};
        // -W makes minisign write the secret key without encryption.
        if (password.isEmpty())
            arguments << QStringLiteral("-W");
        // Key generation asks for the password twice, once to enter it and once to confirm it, so
        // typed is sent twice.
        run = Start(minisign, arguments, typed + typed);
    } else {
        QStringList arguments{QStringLiteral("keygen"), secret, pub};
        if (password.isEmpty())
            arguments << QStringLiteral("--no-password");
        // zol_publish gets the password through ZOL_PUBLISH_PASSWORD, not through standard input.
        run = Start(QStringLiteral(ZOL_PUBLISH_PATH), arguments, {}, password);
    }
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // The same now goes into minisign's trusted comments and into the portal's rule below.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (signer == Tool::Publish) {
        run = Start(QStringLiteral(ZOL_PUBLISH_PATH),
                    {QStringLiteral("sign"), www, QStringLiteral("--key"), secret}, {}, password);
        QVERIFY2(run.exitCode == 0, run.err.constData());
    } else {
        for (const QString &path : signedFiles) {
            // The trusted comment holds the time and the path relative to www, separated by a tab;
            // for example, timestamp:<now>, a tab, then file:moss/patch.db.
            QStringList arguments{QStringLiteral("-S"),
                                  QStringLiteral("-s"),
                                  secret,
                                  QStringLiteral("-m"),
                                  QDir(www).filePath(path),
                                  QStringLiteral("-t"),
                                  QStringLiteral("timestamp:%1\tfile:%2").arg(now).arg(path)};
            if (legacy)
                arguments << QStringLiteral("-l");
            run = Start(minisign, arguments, typed);
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
    }

    // minisign, zol_publish and the portal each accept every signature.
    const std::optional<PublicKey> key = ReadPublicKeyFile(ReadFile(pub));
    QVERIFY(key);
    for (const QString &path : signedFiles) {
        const QString file = QDir(www).filePath(path);
        run = Start(minisign,
                    {QStringLiteral("-V"), QStringLiteral("-p"), pub, QStringLiteral("-m"), file});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        SignatureRule rule;
        rule.path = path;
        rule.now = now;
        const SignatureVerdict verdict =
            CheckSignedFile({*key}, ReadFile(KeptSignaturePath(file)), file, rule);
        QCOMPARE(SignatureProblemText(verdict), QString());
    }
    run = Start(QStringLiteral(ZOL_PUBLISH_PATH),
                {QStringLiteral("verify"), www, QStringLiteral("--publickey"), pub});
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    // One line per signed file, in the order shown.
    QCOMPARE(run.out, QByteArray("library.db: ok\nmoss/patch.db: ok\n"));

    // And each refuses it once the file changed.
    QVERIFY(WriteFile(QDir(www).filePath(signedFiles[0]), Noise(400001)));
    run = Start(minisign, {QStringLiteral("-V"), QStringLiteral("-p"), pub, QStringLiteral("-m"),
                           QDir(www).filePath(signedFiles[0])});
    QVERIFY(run.exitCode != 0);
    run = Start(QStringLiteral(ZOL_PUBLISH_PATH),
                {QStringLiteral("verify"), www, QStringLiteral("--publickey"),
                 QString::fromLatin1(PublicKeyLine(*key))});
    // Exit 1 together with "stale" marks a file whose signature no longer matches.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.startsWith("library.db: stale"));
}

QTEST_GUILESS_MAIN(tst_Minisign)
#include "tst_minisign.moc"
