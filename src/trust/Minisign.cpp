/*
 * Reads and writes minisign's key and signature texts. Key lines and signature lines are base64 of
 * a two-byte algorithm tag, an 8-byte key id and the key or signature; the parsers decode strictly
 * and check exact lengths before slicing. Signature files are split by Lines, which drops carriage
 * returns and trailing blank lines, and must then have exactly four lines. SignMessage builds the
 * same SignatureFile that ParseSignatureFile returns and SignatureFileText writes, with the
 * Ed25519 and BLAKE2b-512 work done by Crypto.h.
 */
#include "trust/Minisign.h"

#include "trust/Crypto.h"

#include <QRegularExpression>

namespace {

const QByteArray signatureAlgorithm = QByteArrayLiteral("Ed");
const QByteArray prehashedAlgorithm = QByteArrayLiteral("ED");
const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");
const int keyIdBytes = 8;
const int keyBytes = 32;
const int signatureBytes = 64;

// With AbortOnBase64DecodingErrors a character outside the alphabet or bad padding gives nullopt,
// instead of being skipped as Qt's default mode would.
std::optional<QByteArray> StrictBase64(QByteArrayView text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Splits on LF and strips one trailing CR per line, so CRLF and LF files give the same views.
// Example: "a\r\nb\n\n" yields "a", "b", "" and the trailing empty line is then removed, leaving
// two. The views point into the caller's text, which must outlive them.
QList<QByteArrayView> Lines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    while (!text.isEmpty()) {
        qsizetype end = text.indexOf('\n');
        QByteArrayView line = end < 0 ? text : text.first(end);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<qint64> Seconds(QByteArrayView text)
{
    // At most 18 digits, so toLongLong cannot overflow qint64; signs, spaces and empty values are
    // refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QString value = QString::fromLatin1(text);
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    return value.toLongLong();
}

} // namespace

std::optional<PublicKey> ParsePublicKey(QByteArrayView base64Line)
{
    const std::optional<QByteArray> bytes = StrictBase64(base64Line.trimmed());
    // 42 bytes: two for the tag, 8 for the id, 32 for the key. The tag must be "Ed"; a key line
    // tagged "ED" is refused.
    if (!bytes || bytes->size() != 2 + keyIdBytes + keyBytes ||
        !bytes->startsWith(signatureAlgorithm))
        return std::nullopt;
    return PublicKey{bytes->mid(2, keyIdBytes), bytes->mid(2 + keyIdBytes)};
}

QByteArray PublicKeyLine(const PublicKey &key)
{
    // Inverse of ParsePublicKey: the 42 bytes encode to a 56-character line.
    return (signatureAlgorithm + key.keyId + key.key).toBase64();
}

QByteArray PublicKeyFile(const PublicKey &key)
{
    return untrustedPrefix + "minisign public key " + KeyIdText(key.keyId).toLatin1() + '\n' +
           PublicKeyLine(key) + '\n';
}

std::optional<PublicKey> ReadPublicKeyFile(QByteArrayView text)
{
    for (QByteArrayView line : Lines(text)) {
        // Only the first line that is neither comment nor blank is tried; if it does not parse,
        // the whole file fails and later lines are not looked at.
        if (!line.startsWith(QByteArrayView("untrusted comment:")) && !line.trimmed().isEmpty())
            return ParsePublicKey(line);
    }
    return std::nullopt;
}

QString KeyIdText(QByteArrayView keyId)
{
    // Example: id bytes 01 02 03 04 05 06 07 08 give "0807060504030201".
    QByteArray reversed = keyId.toByteArray();
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

QList<PublicKey> ParsePublicKeys(const QString &text, QStringList *rejected)
{
    QList<PublicKey> keys;
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    // Runs of blanks and tabs separate words and empty words are dropped; newlines are not
    // separators, so two keys on separate lines form one word that fails to parse and is rejected.
    for (const QString &word : text.split(blanks, Qt::SkipEmptyParts)) {
        if (const std::optional<PublicKey> key = ParsePublicKey(word.toLatin1()))
            keys.append(*key);
        else if (rejected)
            rejected->append(word);
    }
    return keys;
}

std::optional<SignatureFile> ParseSignatureFile(QByteArrayView text)
{
    const QList<QByteArrayView> lines = Lines(text);
    // The untrusted comment's prefix is only checked and its text not kept; the trusted comment
    // matters because the global signature covers it.
    if (lines.size() != 4 || !lines[0].startsWith(untrustedPrefix) ||
        !lines[2].startsWith(trustedPrefix))
        return std::nullopt;
    const std::optional<QByteArray> signature = StrictBase64(lines[1]);
    const std::optional<QByteArray> global = StrictBase64(lines[3]);
    // 74 bytes for the signature line (tag, id, signature) and 64 for the global signature.
    if (!signature || !global || signature->size() != 2 + keyIdBytes + signatureBytes ||
        global->size() != signatureBytes)
        return std::nullopt;
    SignatureFile parsed;
    const QByteArray algorithm = signature->first(2);
    // The tag decides whether verification hashes the file first; any tag other than "ED" or "Ed"
    // is refused.
    if (algorithm == prehashedAlgorithm)
        parsed.prehashed = true;
    else if (algorithm == signatureAlgorithm)
        parsed.prehashed = false;
    else
        return std::nullopt;
    parsed.keyId = signature->mid(2, keyIdBytes);
    parsed.signature = signature->mid(2 + keyIdBytes);
    // Everything after the prefix, spaces included, is kept byte for byte, since the global
    // signature is checked over it.
    parsed.trustedComment = lines[2].sliced(trustedPrefix.size()).toByteArray();
    parsed.globalSignature = *global;
    return parsed;
}

QByteArray SignatureFileText(const SignatureFile &signature, const QByteArray &untrustedComment)
{
    const QByteArray algorithm = signature.prehashed ? prehashedAlgorithm : signatureAlgorithm;
    // Writes the four lines ParseSignatureFile reads, each ending in LF; the untrusted comment
    // follows its prefix as given.
    return untrustedPrefix + untrustedComment + '\n' +
           (algorithm + signature.keyId + signature.signature).toBase64() + '\n' + trustedPrefix +
           signature.trustedComment + '\n' + signature.globalSignature.toBase64() + '\n';
}

TrustedFields ParseTrustedComment(QByteArrayView comment)
{
    TrustedFields fields;
    // Tabs become spaces and the text is split on single spaces, so runs of blanks yield empty
    // words that match no field. A later field of the same name overrides an earlier one. Example:
    // "timestamp:12 file:a.txt" gives timestamp 12 and file "a.txt"; "timestamp:x" leaves
    // timestamp empty.
    for (const QByteArray &word : comment.toByteArray().replace('\t', ' ').split(' ')) {
        if (word.startsWith("timestamp:"))
            fields.timestamp = Seconds(QByteArrayView(word).sliced(10));
        else if (word.startsWith("expires:"))
            fields.expires = Seconds(QByteArrayView(word).sliced(8));
        else if (word.startsWith("file:"))
            fields.file = QString::fromUtf8(QByteArrayView(word).sliced(5));
    }
    return fields;
}

SignatureFile SignMessage(QByteArrayView seed, const QByteArray &keyId, QByteArrayView message,
                          const QByteArray &trustedComment, bool legacy)
{
    SignatureFile signature;
    // Prehashed ("ED") is the default form; legacy signs the raw message ("Ed").
    signature.prehashed = !legacy;
    signature.keyId = keyId;
    signature.trustedComment = trustedComment;
    if (legacy) {
        signature.signature = Ed25519Sign(seed, message);
    } else {
        Blake2b512 hash;
        hash.addData(message);
        signature.signature = Ed25519Sign(seed, hash.result());
    }
    // The global signature is made only when the first succeeded; otherwise it stays empty as
    // well.
    if (!signature.signature.isEmpty())
        signature.globalSignature = Ed25519Sign(seed, signature.signature + trustedComment);
    return signature;
}
