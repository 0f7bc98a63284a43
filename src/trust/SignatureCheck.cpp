/*
 * Decides whether a downloaded file may be used when keys are pinned, and keeps signatures beside
 * installed files. CheckSignedFile walks a fixed order: parse the .minisig text, pick the pinned
 * key by id, verify the global signature over signature and trusted comment, verify the file
 * (hashed in 1 MiB pieces or read whole), and only then judge the trusted comment's file name,
 * timestamp and expiry against the SignatureRule. The first failing step sets the verdict. Kept
 * signatures are written through FileReceiver and read back with a 16 KiB cap.
 */
#include "trust/SignatureCheck.h"

#include "download/FileReceiver.h"
#include "trust/Crypto.h"

#include <QFile>

namespace {

// 1 MiB reads keep memory flat however large the file is.
const qint64 readPieceBytes = 1024 * 1024;

// What the signature covers: the file's BLAKE2b-512, or the file itself for
// the legacy form. Empty when the file cannot be read.
std::optional<QByteArray> SignedMessage(const QString &filePath, bool prehashed)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (!prehashed) {
        // The legacy form needs the whole file in memory, since Ed25519 signs its message in one
        // piece.
        QByteArray whole = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return whole;
    }
    Blake2b512 hash;
    QByteArray buffer(readPieceBytes, Qt::Uninitialized);
    qint64 count = 0;
    // read returns 0 at end of file and -1 on error; the loop stops on either and the check below
    // tells them apart.
    while ((count = file.read(buffer.data(), buffer.size())) > 0)
        hash.addData(QByteArrayView(buffer.constData(), count));
    if (count < 0)
        return std::nullopt;
    const QByteArray digest = hash.result();
    // An empty digest marks a libcrypto failure and is reported like an unreadable file instead of
    // being verified.
    if (digest.isEmpty())
        return std::nullopt;
    return digest;
}

SignatureVerdict Verdict(SignatureProblem problem, const QString &signedFor = QString())
{
    return SignatureVerdict{problem, signedFor};
}

} // namespace

SignatureVerdict CheckSignedFile(const QList<PublicKey> &keys, QByteArrayView signatureText,
                                 const QString &filePath, const SignatureRule &rule)
{
    // Whitespace-only text counts as no signature, not a bad one.
    if (signatureText.trimmed().isEmpty())
        return Verdict(SignatureProblem::NoSignature);
    const std::optional<SignatureFile> signature = ParseSignatureFile(signatureText);
    if (!signature)
        return Verdict(SignatureProblem::BadSignature);
    const PublicKey *key = nullptr;
    // There is no break: when several pinned keys share the id, the last one is used.
    for (const PublicKey &pinned : keys) {
        if (pinned.keyId == signature->keyId)
            key = &pinned;
    }
    if (!key)
        return Verdict(SignatureProblem::UnknownKey);
    // The trusted comment first: it is short, and the file may be large.
    if (!Ed25519Verify(key->key, signature->signature + signature->trustedComment,
                       signature->globalSignature))
        return Verdict(SignatureProblem::BadSignature);
    const std::optional<QByteArray> message = SignedMessage(filePath, signature->prehashed);
    if (!message || !Ed25519Verify(key->key, *message, signature->signature))
        return Verdict(SignatureProblem::BadSignature);

    const TrustedFields fields = ParseTrustedComment(signature->trustedComment);
    // A signature made for another purpose (no file or no time) is not ours.
    if (!fields.file || !fields.timestamp)
        return Verdict(SignatureProblem::BadSignature);
    // Compared exactly with the requested path, so any difference in case or slashes counts as
    // another file.
    if (*fields.file != rule.path)
        return Verdict(SignatureProblem::SignedForOther, *fields.file);
    // Rollback check: a signature older than the kept one is refused, an equal one passes.
    // Example: kept 100, new 99 gives Older; new 100 passes.
    if (rule.keptTime && *fields.timestamp < *rule.keptTime)
        return Verdict(SignatureProblem::Older);
    // Expiry is inclusive: with expires 500, a now of 500 is already Expired. Without an expires
    // field the signature never expires.
    if (fields.expires && rule.now >= *fields.expires)
        return Verdict(SignatureProblem::Expired);
    return Verdict(SignatureProblem::None);
}

std::optional<qint64> SignedTimestamp(QByteArrayView signatureText)
{
    const std::optional<SignatureFile> signature = ParseSignatureFile(signatureText);
    if (!signature)
        return std::nullopt;
    // Nullopt for unparsable text or a comment without a valid timestamp; AcceptSignedFile uses
    // this on the kept copy, so an unreadable kept signature sets no rollback floor.
    return ParseTrustedComment(signature->trustedComment).timestamp;
}

QString SignatureProblemText(const SignatureVerdict &verdict)
{
    switch (verdict.problem) {
    case SignatureProblem::None:
        return QString();
    case SignatureProblem::NoSignature:
        return QStringLiteral("no signature");
    case SignatureProblem::UnknownKey:
        return QStringLiteral("unknown key");
    case SignatureProblem::BadSignature:
        return QStringLiteral("bad signature");
    case SignatureProblem::SignedForOther:
        return QStringLiteral("signed for ") + verdict.signedFor;
    case SignatureProblem::Older:
        return QStringLiteral("older than the installed copy");
    case SignatureProblem::Expired:
        return QStringLiteral("expired");
    }
    // Reached only for a value outside the listed cases.
    return QString();
}

QString SignatureFailureLine(const QString &path, const SignatureVerdict &verdict)
{
    return QStringLiteral("Signature check failed: ") + path + QStringLiteral(": ") +
           SignatureProblemText(verdict);
}

QString KeptSignaturePath(const QString &filePath)
{
    return filePath + QStringLiteral(".minisig");
}

bool SaveSignature(const QString &path, const QByteArray &text)
{
    FileReceiver receiver(path);
    receiver.write(text);
    // Only FileReceiver's Saved verdict counts as success.
    return receiver.finish() == FileReceiver::Verdict::Saved;
}

QByteArray ReadKeptSignature(const QString &filePath)
{
    QFile file(KeptSignaturePath(filePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads are capped at signatureFileMaxBytes, 16 KiB, however large the kept file is.
    return file.read(signatureFileMaxBytes);
}
