#pragma once

#include "trust/Minisign.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A minisign secret key: its id, the Ed25519 seed and public key.
struct SecretKey
{
    QByteArray keyId;     // 8 bytes
    QByteArray seed;      // 32 bytes
    QByteArray publicKey; // 32 bytes

    PublicKey pub() const { return PublicKey{keyId, publicKey}; }
};

// scrypt's cost as libsodium states it, which the key file stores.
struct ScryptCost
{
    quint64 opsLimit = 33554432;   // minisign's default ("sensitive")
    quint64 memLimit = 1073741824; // 1 GiB
};

// A new key with a random id.
std::optional<SecretKey> NewSecretKey();

// The secret key file; encrypted with `password` the way minisign does, or
// plain (minisign -W) without one.
QByteArray SecretKeyFileText(const SecretKey &key, const std::optional<QByteArray> &password,
                             const ScryptCost &cost = ScryptCost());

struct SecretKeyRead
{
    std::optional<SecretKey> key;
    QString error;
};

// Reads a secret key file; `password` is asked for only when the key is encrypted.
SecretKeyRead ReadSecretKey(QByteArrayView text,
                            const std::function<std::optional<QByteArray>()> &password);
