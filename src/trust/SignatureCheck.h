#pragma once

#include "trust/Minisign.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What stands between a downloaded file and its use when public keys are pinned.
enum class SignatureProblem {
    None,
    NoSignature,
    UnknownKey,
    BadSignature,
    SignedForOther,
    Older,
    Expired,
};

struct SignatureVerdict
{
    SignatureProblem problem = SignatureProblem::None;
    QString signedFor; // the file the signature names, for SignedForOther
};

struct SignatureRule
{
    QString path;                   // the file's path from the web root, as requested
    std::optional<qint64> keptTime; // timestamp of the signature of the installed copy
    qint64 now = 0;                 // unix seconds
};

// The signature `signatureText` of the file at `filePath`, by one of `keys`,
// judged by `rule`. An empty text is no signature.
SignatureVerdict CheckSignedFile(const QList<PublicKey> &keys, QByteArrayView signatureText,
                                 const QString &filePath, const SignatureRule &rule);

// The timestamp of a signature file, when it has one.
std::optional<qint64> SignedTimestamp(QByteArrayView signatureText);

// "no signature", "unknown key", ...
QString SignatureProblemText(const SignatureVerdict &verdict);
// "Signature check failed: <path>: <reason>"
QString SignatureFailureLine(const QString &path, const SignatureVerdict &verdict);

// A .minisig is a few lines; anything longer is not one.
constexpr qint64 signatureFileMaxBytes = 16 * 1024;

// The signature of `filePath` kept beside it.
QString KeptSignaturePath(const QString &filePath);
// Writes a signature beside its file, replacing the old one in one step.
bool SaveSignature(const QString &path, const QByteArray &text);
// The kept signature of `filePath`, empty when there is none.
QByteArray ReadKeptSignature(const QString &filePath);
