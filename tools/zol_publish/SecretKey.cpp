/*
 * Creates, writes and reads minisign secret key files. A key's id, seed and public key form the
 * keynum. When a password is given, a 32-byte checksum from Blake2b is appended, and the whole
 * keynum is XORed with a stream that scrypt derives from the password and a random salt; the salt
 * and cost are stored in the header. ReadSecretKey reverses these steps: the checksum exposes a
 * wrong password, and recomputing the public key from the seed exposes a damaged key.
 */
#include "SecretKey.h"

#include "KeyChecksum.h"
#include "trust/Crypto.h"

#include <QtEndian>

#include <openssl/evp.h>

namespace {

const QByteArray signatureAlgorithm = QByteArrayLiteral("Ed");
const QByteArray scryptAlgorithm = QByteArrayLiteral("Sc");
const QByteArray noKdf = QByteArray(2, '\0');
const QByteArray checksumAlgorithm = QByteArrayLiteral("B2");
const int saltBytes = 32;
const int keyIdBytes = 8;
const int secretBytes = 64; // seed and public key, as libsodium keeps them
const int checksumBytes = 32;
const int keynumBytes = keyIdBytes + secretBytes + checksumBytes;
// The header holds three two-byte tags, the 32-byte salt, then opsLimit and memLimit as eight
// little-endian bytes each, for 54 bytes in all. The 104-byte keynum follows, giving 158 decoded
// bytes.
const int headerBytes = 2 + 2 + 2 + saltBytes + 8 + 8;

struct ScryptParameters
{
    quint64 n = 0;
    quint64 r = 0;
    quint64 p = 0;
};

// libsodium's reading of an operation and memory limit as scrypt's N, r, p.
ScryptParameters PickParameters(quint64 opsLimit, quint64 memLimit)
{
    ScryptParameters chosen;
    opsLimit = qMax<quint64>(opsLimit, 32768);
    chosen.r = 8;
    int nLog2 = 1;
    // With the default cost, opsLimit 33554432 is not below 1073741824 / 32 = 33554432, so the
    // else branch runs. There maxN = 1048576, the loop stops at nLog2 = 20, maxRp = 8388608 /
    // 1048576 = 8, and p = 8 / 8 = 1, giving N = 2^20, r = 8, p = 1.
    if (opsLimit < memLimit / 32) {
        chosen.p = 1;
        const quint64 maxN = opsLimit / (chosen.r * 4);
        // The loop stops at the smallest nLog2 whose power of two exceeds half of maxN, or at 63.
        for (nLog2 = 1; nLog2 < 63; ++nLog2) {
            if ((quint64(1) << nLog2) > maxN / 2)
                break;
        }
    } else {
        const quint64 maxN = memLimit / (chosen.r * 128);
        for (nLog2 = 1; nLog2 < 63; ++nLog2) {
            if ((quint64(1) << nLog2) > maxN / 2)
                break;
        }
        const quint64 maxRp = qMin<quint64>((opsLimit / 4) / (quint64(1) << nLog2), 0x3fffffff);
        chosen.p = maxRp / chosen.r;
    }
    chosen.n = quint64(1) << nLog2;
    return chosen;
}

// The stream the key's id, secret and checksum are XORed with.
std::optional<QByteArray> KeyStream(const QByteArray &password, const QByteArray &salt,
                                    const ScryptCost &cost)
{
    const ScryptParameters chosen = PickParameters(cost.opsLimit, cost.memLimit);
    // More than minisign's own default is no key of ours: refuse before allocating.
    if (chosen.n > (quint64(1) << 22) || chosen.p == 0 || chosen.p > 64)
        return std::nullopt;
    // This is the memory ceiling given to OpenSSL: scrypt's own need of 128·r·(N+p+2) bytes plus 1
    // MiB. For N = 2^20, r = 8, p = 1 it is 1074793472 bytes.
    const quint64 memory = 128 * chosen.r * (chosen.n + chosen.p + 2) + (1 << 20);
    // The stream is exactly as long as a keynum, so Xor can index it at every position of the
    // keynum.
    QByteArray stream(keynumBytes, '\0');
    if (EVP_PBE_scrypt(password.constData(), size_t(password.size()),
                       reinterpret_cast<const unsigned char *>(salt.constData()),
                       size_t(salt.size()), chosen.n, chosen.r, chosen.p, memory,
                       reinterpret_cast<unsigned char *>(stream.data()),
                       size_t(stream.size())) != 1)
        return std::nullopt;
    return stream;
}

void Xor(QByteArray &bytes, const QByteArray &stream)
{
    // The stream must be at least as long as `bytes`, since it is indexed at the same positions.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ stream[i]);
}

QByteArray LittleEndian(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The eight bytes at `at`, least significant first. Read one by one: GCC's
// bounds check cannot see that `bytes` was sized before, and a memcpy from a
// QByteArray's data() then warns about its shared empty array.
quint64 FromLittleEndian(const QByteArray &bytes, qsizetype at)
{
    quint64 value = 0;
    // The value is built from the last byte down. For example, the bytes 00 00 00 02 00 00 00 00
    // give 0x02 << 24 = 33554432.
    for (qsizetype i = 7; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

} // namespace

std::optional<SecretKey> NewSecretKey()
{
    SecretKey key;
    key.keyId = RandomBytes(keyIdBytes);
    key.seed = RandomBytes(32);
    key.publicKey = Ed25519PublicKey(key.seed);
    // RandomBytes and Ed25519PublicKey signal failure with an empty array, and such a key is not
    // returned.
    if (key.keyId.isEmpty() || key.seed.isEmpty() || key.publicKey.isEmpty())
        return std::nullopt;
    return key;
}

QByteArray SecretKeyFileText(const SecretKey &key, const std::optional<QByteArray> &password,
                             const ScryptCost &cost)
{
    // The keynum is 8 + 32 + 32 = 72 bytes; the last 64 of them are what secretBytes counts.
    QByteArray keynum = key.keyId + key.seed + key.publicKey;
    QByteArray header = signatureAlgorithm;
    if (password) {
        const QByteArray salt = RandomBytes(saltBytes);
        if (salt.isEmpty())
            return {};
        // The checksum covers the signature tag and these 72 bytes, and is encrypted along with
        // them. It therefore matches only after the right stream is XORed off.
        keynum += Blake2b(signatureAlgorithm + keynum, checksumBytes);
        const std::optional<QByteArray> stream = KeyStream(*password, salt, cost);
        // Empty text is how the caller learns of either a missing salt or a refused cost.
        if (!stream)
            return {};
        Xor(keynum, *stream);
        header += scryptAlgorithm + checksumAlgorithm + salt + LittleEndian(cost.opsLimit) +
                  LittleEndian(cost.memLimit);
    } else {
        // As minisign -W writes it: no salt, no cost, no checksum.
        keynum += QByteArray(checksumBytes, '\0');
        header += noKdf + checksumAlgorithm + QByteArray(saltBytes + 16, '\0');
    }
    return QByteArrayLiteral("untrusted comment: minisign encrypted secret key\n") +
           (header + keynum).toBase64() + '\n';
}

SecretKeyRead ReadSecretKey(QByteArrayView text,
                            const std::function<std::optional<QByteArray>()> &password)
{
    SecretKeyRead read;
    QByteArray line;
    // The first line that is neither blank nor a comment is taken. With no such line, `line` stays
    // empty and fails the size check below.
    for (const QByteArray &candidate : text.toByteArray().split('\n')) {
        const QByteArray trimmed = candidate.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith("untrusted comment:")) {
            line = trimmed;
            break;
        }
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray bytes = decoded.decoded;
    // This checks only the length and the signature and checksum tags; the derivation tag is
    // checked below.
    if (!decoded || bytes.size() != headerBytes + keynumBytes ||
        !bytes.startsWith(signatureAlgorithm) || bytes.mid(4, 2) != checksumAlgorithm) {
        read.error = QStringLiteral("not a minisign secret key");
        return read;
    }
    const QByteArray kdf = bytes.mid(2, 2);
    QByteArray keynum = bytes.mid(headerBytes);
    if (kdf == scryptAlgorithm) {
        // The password callback runs only here, so a plain key never asks for a password.
        const std::optional<QByteArray> given = password();
        if (!given) {
            read.error = QStringLiteral("the secret key is encrypted and no password was given");
            return read;
        }
        ScryptCost cost;
        // The offsets are 38 and 46: after the six tag bytes and the 32-byte salt.
        cost.opsLimit = FromLittleEndian(bytes, 6 + saltBytes);
        cost.memLimit = FromLittleEndian(bytes, 14 + saltBytes);
        const std::optional<QByteArray> stream = KeyStream(*given, bytes.mid(6, saltBytes), cost);
        if (!stream) {
            read.error = QStringLiteral("the secret key's scrypt parameters are out of range");
            return read;
        }
        Xor(keynum, *stream);
        // A wrong password yields a different stream, so the decrypted checksum no longer matches
        // the hash of the decrypted id, seed and public key.
        if (Blake2b(signatureAlgorithm + keynum.first(keyIdBytes + secretBytes), checksumBytes) !=
            keynum.sliced(keyIdBytes + secretBytes)) {
            read.error = QStringLiteral("wrong password for that key");
            return read;
        }
    } else if (kdf != noKdf) {
        read.error = QStringLiteral("unsupported key derivation in the secret key");
        return read;
    }
    // This point is reached by a scrypt key whose checksum matched, or by a plain key. A plain key
    // has no checksum, so the public key comparison below is its only test.
    SecretKey key;
    key.keyId = keynum.first(keyIdBytes);
    key.seed = keynum.mid(keyIdBytes, 32);
    key.publicKey = keynum.mid(keyIdBytes + 32, 32);
    // The public half must belong to the secret one, or every signature is bad.
    if (Ed25519PublicKey(key.seed) != key.publicKey) {
        read.error = QStringLiteral("the secret key is damaged");
        return read;
    }
    read.key = key;
    return read;
}
