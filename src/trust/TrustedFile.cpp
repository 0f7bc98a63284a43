/*
 * Joins pinned-key parsing, signature checking and file replacement into the steps a portal
 * download goes through. AcceptSignedFile takes the kept signature's timestamp as the rollback
 * floor, checks the new file and, only when that passes, replaces the target and writes the
 * signature beside it; each failure removes the received file.
 */
#include "trust/TrustedFile.h"

#include "download/ReplaceFile.h"

#include <QDateTime>
#include <QFile>

PinnedKeys ReadPinnedKeys(const std::string &setting)
{
    PinnedKeys pinned;
    // Latin-1 maps each byte to one character, so a non-ASCII byte reaches ParsePublicKeys and its
    // word ends up rejected.
    const QString text = QString::fromLatin1(setting.data(), qsizetype(setting.size()));
    pinned.pinned = !text.trimmed().isEmpty();
    pinned.keys = ParsePublicKeys(text, &pinned.rejected);
    return pinned;
}

SignedArrival AcceptSignedFile(const QList<PublicKey> &keys, const QByteArray &signatureText,
                               const QString &received, const QString &target,
                               const QString &serverPath, qint64 now)
{
    SignedArrival arrival;
    SignatureRule rule;
    rule.path = serverPath;
    rule.keptTime = SignedTimestamp(ReadKeptSignature(target));
    rule.now = now;
    arrival.verdict = CheckSignedFile(keys, signatureText, received, rule);
    if (arrival.verdict.problem != SignatureProblem::None) {
        QFile::remove(received);
        return arrival;
    }
    // The file first: a signature that names a newer file than the one in
    // place would raise the bar for rollback without vouching for anything.
    arrival.saved =
        ReplaceFile(received, target) && SaveSignature(KeptSignaturePath(target), signatureText);
    if (!arrival.saved)
        QFile::remove(received);
    return arrival;
}

SignatureVerdict CheckKeptFile(const QList<PublicKey> &keys, const QString &target,
                               const QString &serverPath, qint64 now)
{
    SignatureRule rule;
    rule.path = serverPath;
    rule.now = now;
    // No keptTime: the installed copy is judged by key, content, name and expiry, with no rollback
    // floor.
    return CheckSignedFile(keys, ReadKeptSignature(target), target, rule);
}

QString UnverifiedPath(const QString &target)
{
    return target + QStringLiteral(".unverified");
}

qint64 NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}
