#pragma once

#include "PublishReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// zol_publish keygen: a minisign key pair.
struct KeygenRequest
{
    QString secretKeyFile;
    QString publicKeyFile;
    bool noPassword = false;
};

// zol_publish sign: library.db and every <nickname>/patch.db of the web root.
struct SignRequest
{
    QString webRoot;
    QString keyFile;
    int validDays = 0; // 0: no expiry
};

// zol_publish verify: every signature of the web root, as the portal checks it.
struct VerifyRequest
{
    QString webRoot;
    QString publicKey; // a key line or a public key file
};

// Asks for the secret key's password (`confirm`: a new one, asked twice);
// nothing when none can be had.
using PasswordSource = std::function<std::optional<QByteArray>(bool confirm)>;

PublishReport PublishKeygen(const KeygenRequest &request, const PasswordSource &password);
PublishReport PublishSign(const SignRequest &request, const PasswordSource &password, qint64 now);
PublishReport PublishVerify(const VerifyRequest &request, qint64 now);

// The files of a web root that carry signatures, as paths from the web root.
QStringList SignableFiles(const QString &webRoot);

// "library.db changed: sign it again" when `file` (shown as `shown`) has a
// signature beside it.
std::optional<QString> SignedFileChanged(const QString &file, const QString &shown);
