/*
 * Carries out the keygen, sign and verify commands over a web root, each returning a
 * PublishReport. keygen writes a new secret and public key file pair and never replaces an
 * existing file. sign reads the secret key, asking for a password only if the key is encrypted,
 * and writes a .minisig beside each file that SignableFiles finds. verify checks those same files
 * against a public key and tells missing, stale and bad signatures apart. The caller passes `now`,
 * which goes into signed comments and into the verification rule.
 */
#include "SigningCommands.h"

#include "CommandSupport.h"
#include "PublishCommands.h"
#include "SecretKey.h"
#include "trust/Crypto.h"
#include "trust/SignatureCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Creates `path` with mode 0600 and writes `bytes`; never replaces a file.
bool WriteNewPrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // O_EXCL makes open fail if anything exists at `path`, a symbolic link included, so an
    // existing file is never overwritten or written through a link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2")
                     .arg(Native(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    qsizetype written = 0;
    // write may write fewer bytes than asked, so the loop continues from where it stopped. A zero
    // or negative count ends the loop, and the length check below catches the shortfall.
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count <= 0)
            break;
        written += count;
    }
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed) {
        // Removing the partial file keeps PublishKeygen's existence check from refusing the next
        // run.
        QFile::remove(path);
        *error = QStringLiteral("cannot write %1").arg(Native(path));
        return false;
    }
    return true;
}

QByteArray ReadSmallFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    // At most 64 KiB is read, so a longer file comes back cut to that length.
    return *ok ? file.read(64 * 1024) : QByteArray();
}

std::optional<PublicKey> PublicKeyArgument(const QString &argument)
{
    // The argument is tried first as a key line, then as a file path; a file that cannot be opened
    // gives nothing.
    if (const std::optional<PublicKey> key = ParsePublicKey(argument.toLatin1()))
        return key;
    bool ok = false;
    const QByteArray text = ReadSmallFile(argument, &ok);
    if (!ok)
        return std::nullopt;
    return ReadPublicKeyFile(text);
}

} // namespace

PublishReport PublishKeygen(const KeygenRequest &request, const PasswordSource &password)
{
    for (const QString &path : {request.secretKeyFile, request.publicKeyFile}) {
        // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
        // too.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return Failure(
                QStringLiteral("%1 exists already; it is never replaced").arg(Native(path)));
    }
    std::optional<QByteArray> secret;
    if (!request.noPassword) {
        // Passing true asks for a new password, entered twice.
        secret = password(true);
        if (!secret)
            return Failure(QStringLiteral("no password: set ZOL_PUBLISH_PASSWORD, run from a "
                                          "terminal, or give --no-password"));
    }
    const std::optional<SecretKey> key = NewSecretKey();
    if (!key)
        return Failure(QStringLiteral("the system gave no random bytes"));
    const QByteArray secretText = SecretKeyFileText(*key, secret);
    if (secretText.isEmpty())
        return Failure(QStringLiteral("the secret key could not be encrypted"));
    QString error;
    if (!WriteNewPrivateFile(request.secretKeyFile, secretText, &error))
        return Failure(error);
    if (!WriteNewPrivateFile(request.publicKeyFile, PublicKeyFile(key->pub()), &error)) {
        // Removing the secret key ensures that a secret without its public half neither stays
        // behind nor blocks the next run.
        QFile::remove(request.secretKeyFile);
        return Failure(error);
    }
    // Others may read the public key.
    QFile::setPermissions(request.publicKeyFile, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadGroup | QFile::ReadOther);
    PublishReport report = Success(
        QStringLiteral("secret key %1 (keep it offline)").arg(Native(request.secretKeyFile)));
    report.lines << QStringLiteral("public key %1, id %2")
                        .arg(Native(request.publicKeyFile), KeyIdText(key->keyId))
                 << QStringLiteral("zol_portal.ini: [web] publickey=%1")
                        .arg(QString::fromLatin1(PublicKeyLine(key->pub())));
    return report;
}

QStringList SignableFiles(const QString &webRoot)
{
    QStringList files;
    const QDir root(webRoot);
    // The catalogue comes first, then the manifests of direct sub-folders in name order. Deeper
    // folders are not looked at.
    if (QFileInfo(root.filePath(CatalogueFileName())).isFile())
        files << CatalogueFileName();
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
        const QString manifest = folder + u'/' + ManifestFileName();
        if (QFileInfo(root.filePath(manifest)).isFile())
            files << manifest;
    }
    return files;
}

PublishReport PublishSign(const SignRequest &request, const PasswordSource &password, qint64 now)
{
    QString error;
    if (!RequireFolder(request.webRoot, QStringLiteral("web root"), &error))
        return Failure(error);
    bool ok = false;
    const QByteArray keyText = ReadSmallFile(request.keyFile, &ok);
    if (!ok)
        return Failure(
            QStringLiteral("cannot read the secret key %1").arg(Native(request.keyFile)));
    // The lambda passes false because the password of an existing key is asked for only once.
    const SecretKeyRead read = ReadSecretKey(keyText, [&password] { return password(false); });
    if (!read.key)
        return Failure(QStringLiteral("%1: %2").arg(Native(request.keyFile), read.error));

    const QStringList files = SignableFiles(request.webRoot);
    if (files.isEmpty())
        return Failure(
            QStringLiteral("nothing to sign: no library.db and no <nickname>/patch.db in %1")
                .arg(Native(request.webRoot)));
    const QDir root(request.webRoot);
    PublishReport report =
        Success(QStringLiteral("signed %1 with key %2")
                    .arg(CountOf(files.size(), QStringLiteral("file"), QStringLiteral("files")),
                         KeyIdText(read.key->keyId)));
    // A failure returns at once, and the files signed before it keep their new signatures.
    for (const QString &path : files) {
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::ReadOnly))
            return Failure(QStringLiteral("cannot read %1").arg(Native(file.fileName())));
        const QByteArray bytes = file.readAll();
        // For example, with now = 1000 and validDays = 2 the comment reads
        // "timestamp:1000\tfile:<path>\texpires:173800", which is 2 × 86400 seconds later.
        QByteArray comment = "timestamp:" + QByteArray::number(now) + "\tfile:" + path.toUtf8();
        if (request.validDays > 0)
            comment += "\texpires:" + QByteArray::number(now + qint64(request.validDays) * 86400);
        const SignatureFile signature =
            SignMessage(read.key->seed, read.key->keyId, bytes, comment);
        if (signature.globalSignature.isEmpty())
            return Failure(QStringLiteral("libcrypto could not sign %1").arg(path));
        const QByteArray text =
            SignatureFileText(signature, "signature from zol_publish secret key");
        if (!SaveSignature(KeptSignaturePath(root.filePath(path)), text))
            return Failure(QStringLiteral("cannot write %1")
                               .arg(Native(KeptSignaturePath(root.filePath(path)))));
        // Tabs become spaces so that each signature shows on one line.
        report.lines << QStringLiteral("  %1.minisig  %2")
                            .arg(path, QString::fromUtf8(comment).replace(u'\t', u' '));
    }
    return report;
}

PublishReport PublishVerify(const VerifyRequest &request, qint64 now)
{
    QString error;
    if (!RequireFolder(request.webRoot, QStringLiteral("web root"), &error))
        return Failure(error);
    const std::optional<PublicKey> key = PublicKeyArgument(request.publicKey);
    if (!key)
        return Failure(QStringLiteral("%1 is neither a public key nor a public key file")
                           .arg(request.publicKey));
    const QDir root(request.webRoot);
    const QStringList files = SignableFiles(request.webRoot);
    QStringList lines;
    int failed = 0;
    for (const QString &path : files) {
        const QString local = root.filePath(path);
        bool present = false;
        // A missing signature file leaves `text` empty. The check still runs, but the missing
        // state below takes precedence over its verdict.
        const QByteArray text = ReadSmallFile(KeptSignaturePath(local), &present);
        SignatureRule rule;
        rule.path = path;
        rule.now = now;
        const SignatureVerdict verdict = CheckSignedFile({*key}, text, local, rule);
        QString state = QStringLiteral("ok");
        if (!present) {
            state = QStringLiteral("missing: no %1.minisig").arg(path);
        } else if (verdict.problem == SignatureProblem::BadSignature) {
            // A signature that holds for its comment but not for the file
            // was made before the file last changed.
            const std::optional<SignatureFile> parsed = ParseSignatureFile(text);
            // The global signature covers the file signature plus the trusted comment. If it holds
            // under this key, the signature itself is genuine and only the file's contents differ.
            if (parsed && parsed->keyId == key->keyId &&
                Ed25519Verify(key->key, parsed->signature + parsed->trustedComment,
                              parsed->globalSignature))
                state = QStringLiteral("stale: the file changed after signing; sign it again");
            else
                state = QStringLiteral("bad signature");
        } else if (verdict.problem != SignatureProblem::None) {
            state = SignatureProblemText(verdict);
        }
        if (state != u"ok")
            ++failed;
        lines << QStringLiteral("%1: %2").arg(path, state);
    }
    // This is checked after the loop, which does nothing for an empty list.
    if (files.isEmpty())
        return Failure(QStringLiteral("nothing to verify in %1").arg(Native(request.webRoot)));
    PublishReport report;
    // The report fails if any file is not ok, and the lines for every file are kept on failure
    // too.
    report.ok = failed == 0;
    report.lines = lines;
    if (!report.ok)
        report.error = QStringLiteral("%1 of %2 failed the check")
                           .arg(failed)
                           .arg(CountOf(files.size(), QStringLiteral("signature"),
                                        QStringLiteral("signatures")));
    return report;
}

std::optional<QString> SignedFileChanged(const QString &file, const QString &shown)
{
    // Only the presence of the .minisig beside `file` is tested, not whether it still matches.
    if (!QFileInfo::exists(KeptSignaturePath(file)))
        return std::nullopt;
    return shown + QStringLiteral(" changed: sign it again");
}
