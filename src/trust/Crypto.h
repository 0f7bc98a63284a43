#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Small wrappers over OpenSSL's libcrypto: nothing here is computed by hand.

// Ed25519 signature of `message` by the 32-byte public key; false for keys or
// signatures of the wrong size as well.
bool Ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// The 64-byte Ed25519 signature of `message` by the 32-byte seed (the first
// half of minisign's secret key); empty on failure.
QByteArray Ed25519Sign(QByteArrayView seed, QByteArrayView message);

// The 32-byte public key of a seed; empty on failure.
QByteArray Ed25519PublicKey(QByteArrayView seed);

// `count` random bytes from the system's generator; empty on failure.
QByteArray RandomBytes(int count);

// BLAKE2b-512 of bytes added in pieces of any size.
class Blake2b512
{
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512 &) = delete;
    Blake2b512 &operator=(const Blake2b512 &) = delete;

    void addData(QByteArrayView bytes);
    // The 64 bytes of the digest; empty when libcrypto failed.
    QByteArray result();

private:
    struct State;
    std::unique_ptr<State> state;
};
