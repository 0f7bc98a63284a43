#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// minisign's text formats: public keys and signature files.

struct PublicKey
{
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32-byte Ed25519 public key
};

// The base64 line of a public key ("RWQ...": "Ed", key id, key).
std::optional<PublicKey> ParsePublicKey(QByteArrayView base64Line);
QByteArray PublicKeyLine(const PublicKey &key);
// A public key file as `minisign -V -p` reads it.
QByteArray PublicKeyFile(const PublicKey &key);
// The key line of a public key file: its first line that is not a comment.
std::optional<PublicKey> ReadPublicKeyFile(QByteArrayView text);
// minisign's name for a key: its id as upper-case hexadecimal, last byte first.
QString KeyIdText(QByteArrayView keyId);

// Keys separated by blanks or tabs. A word that is not a key is left out and
// named in `rejected`.
QList<PublicKey> ParsePublicKeys(const QString &text, QStringList *rejected = nullptr);

struct SignatureFile
{
    bool prehashed = true; // "ED": the file's BLAKE2b-512 is signed; "Ed": the file itself
    QByteArray keyId;      // 8 bytes
    QByteArray signature;  // 64 bytes
    QByteArray trustedComment;
    QByteArray globalSignature; // 64 bytes, over signature + trustedComment
};

// The four lines of a .minisig file (CRLF or LF; blank lines at the end allowed).
std::optional<SignatureFile> ParseSignatureFile(QByteArrayView text);
QByteArray SignatureFileText(const SignatureFile &signature, const QByteArray &untrustedComment);

// Fields of a trusted comment, "name:value" words separated by blanks or tabs.
struct TrustedFields
{
    std::optional<qint64> timestamp;
    std::optional<qint64> expires;
    std::optional<QString> file;
};
TrustedFields ParseTrustedComment(QByteArrayView comment);

// Signs `message` (prehashed with BLAKE2b-512 unless `legacy`) with the 32-byte
// seed; empty signature on failure.
SignatureFile SignMessage(QByteArrayView seed, const QByteArray &keyId, QByteArrayView message,
                          const QByteArray &trustedComment, bool legacy = false);
