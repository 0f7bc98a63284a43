/*
 * Wraps OpenSSL's EVP interface for Ed25519 signing, verifying and public-key derivation, random
 * bytes and an incremental BLAKE2b-512 digest. Keys and digest contexts are held in unique_ptr
 * aliases whose deleters call the matching OpenSSL free functions, so every early return releases
 * them. Signing and key derivation both build the private key from a 32-byte seed through
 * PrivateKey. Blake2b512 keeps its context behind a State with an ok flag: after any failed
 * libcrypto step, or after result() has run once, addData does nothing and result() returns empty.
 */
#include "trust/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const int ed25519KeyBytes = 32;
const int ed25519SignatureBytes = 64;

// Reinterprets the view's char data as the unsigned bytes OpenSSL expects; no copy is made.
const unsigned char *Bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Null for any seed that is not exactly 32 bytes or that OpenSSL refuses; both callers treat null
// as failure.
Key PrivateKey(QByteArrayView seed)
{
    if (seed.size() != ed25519KeyBytes)
        return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(seed), seed.size()));
}

} // namespace

bool Ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    // Size checks come first, so a wrong-length key or signature returns false before any OpenSSL
    // object is made.
    if (publicKey.size() != ed25519KeyBytes || signature.size() != ed25519SignatureBytes)
        return false;
    const Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), publicKey.size()));
    const MdContext context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 takes the whole message at once: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of exactly 1 counts as valid; OpenSSL's 0 for a mismatch and negative values
    // for errors both give false.
    return EVP_DigestVerify(context.get(), Bytes(signature), signature.size(), Bytes(message),
                            message.size()) == 1;
}

QByteArray Ed25519Sign(QByteArrayView seed, QByteArrayView message)
{
    const Key key = PrivateKey(seed);
    const MdContext context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    // The buffer is preset to 64 bytes and size tells OpenSSL its room; afterwards size holds the
    // bytes written, which must be exactly 64 or the result is dropped.
    QByteArray signature(ed25519SignatureBytes, '\0');
    size_t size = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       Bytes(message), message.size()) != 1 ||
        size != size_t(ed25519SignatureBytes))
        return {};
    return signature;
}

QByteArray Ed25519PublicKey(QByteArrayView seed)
{
    const Key key = PrivateKey(seed);
    // Same room-and-length exchange as in signing, with 32 bytes for the key.
    QByteArray publicKey(ed25519KeyBytes, '\0');
    size_t size = publicKey.size();
    if (!key ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()),
                                    &size) != 1 ||
        size != size_t(ed25519KeyBytes))
        return {};
    return publicKey;
}

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // RAND_bytes returns 1 only on success; any other result drops the buffer instead of handing
    // back zeros.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

struct Blake2b512::State
{
    MdContext context{EVP_MD_CTX_new()};
    // Fetched by name from the default library context; null when no provider offers it, which
    // leaves ok false.
    EVP_MD *md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    bool ok = false;

    // A fetched method must be released with EVP_MD_free; the context is released by its own
    // deleter.
    ~State() { EVP_MD_free(md); }
};

Blake2b512::Blake2b512() : state(std::make_unique<State>())
{
    state->ok = state->context && state->md &&
                EVP_DigestInit_ex2(state->context.get(), state->md, nullptr) == 1;
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::addData(QByteArrayView bytes)
{
    // Empty views skip the OpenSSL call, and a failed update clears ok so result() reports the
    // failure.
    if (state->ok && !bytes.isEmpty())
        state->ok = EVP_DigestUpdate(state->context.get(), bytes.data(), bytes.size()) == 1;
}

QByteArray Blake2b512::result()
{
    // EVP_MAX_MD_SIZE fits any digest; the buffer is cut below to the size written, 64 for
    // BLAKE2b-512.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (!state->ok ||
        EVP_DigestFinal_ex(state->context.get(), reinterpret_cast<unsigned char *>(digest.data()),
                           &size) != 1)
        return {};
    // Finalising uses up the context, so a second result() returns empty instead of reusing it.
    state->ok = false;
    digest.resize(size);
    return digest;
}
