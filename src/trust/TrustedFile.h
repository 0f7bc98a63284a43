#pragma once

#include "trust/Minisign.h"
#include "trust/SignatureCheck.h"

#include <QList>
#include <QString>

// The keys a portal pins, from the `publickey` setting; `pinned` is true
// whenever the setting names anything, so a mistyped key refuses every
// signature instead of turning the check off.
struct PinnedKeys
{
    bool pinned = false;
    QList<PublicKey> keys;
    QStringList rejected;
};
PinnedKeys ReadPinnedKeys(const std::string &setting);

struct SignedArrival
{
    SignatureVerdict verdict;
    bool saved = false; // the file and its signature are in place
};

// A download that arrived at `received` and claims to be `serverPath`: when
// its signature holds (no older than the one kept beside `target`), it
// replaces `target` and the signature is kept beside it. Otherwise `received`
// is removed and `target` stays as it was.
SignedArrival AcceptSignedFile(const QList<PublicKey> &keys, const QByteArray &signatureText,
                               const QString &received, const QString &target,
                               const QString &serverPath, qint64 now);

// Whether the installed `target` is still vouched for by its kept signature.
SignatureVerdict CheckKeptFile(const QList<PublicKey> &keys, const QString &target,
                               const QString &serverPath, qint64 now);

// Where a download waits for its signature check.
QString UnverifiedPath(const QString &target);

// Unix seconds now.
qint64 NowSeconds();
