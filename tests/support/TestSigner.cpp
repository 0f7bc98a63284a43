/*
 * Signs test data with a key pair derived from a 32-byte seed filled with one character; the
 * 8-byte key id is that character plus 'A'. The same fill therefore always yields the same public
 * key line and signatures.
 */
#include "TestSigner.h"

#include "trust/Crypto.h"
#include "trust/Minisign.h"

TestSigner::TestSigner(char fill) : seed(32, fill), keyId(8, char(fill + 'A')) {}

QByteArray TestSigner::publicKeyLine() const
{
    return PublicKeyLine(PublicKey{keyId, Ed25519PublicKey(seed)});
}

QByteArray TestSigner::sign(const QByteArray &bytes, const QString &path, qint64 time,
                            qint64 expires) const
{
    // Fields of the trusted comment are separated by tabs, and the expires field is left out when
    // expires is zero or negative.
    QByteArray comment = "timestamp:" + QByteArray::number(time) + "\tfile:" + path.toUtf8();
    if (expires > 0)
        comment += "\texpires:" + QByteArray::number(expires);
    return SignatureFileText(SignMessage(seed, keyId, bytes, comment),
                             "signature from the test key");
}
