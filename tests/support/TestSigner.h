#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// A publisher's key pair for tests, made from a fixed seed, that signs as
// zol_publish sign does.
class TestSigner
{
public:
    explicit TestSigner(char fill);

    // The base64 line that goes into `publickey=`.
    QByteArray publicKeyLine() const;
    std::string publicKeySetting() const { return publicKeyLine().toStdString(); }
    // A .minisig for `bytes` with the trusted comment "timestamp:<time>\tfile:<path>"
    // and, when `expires` is positive, "\texpires:<expires>".
    QByteArray sign(const QByteArray &bytes, const QString &path, qint64 time,
                    qint64 expires = 0) const;

private:
    QByteArray seed;
    QByteArray keyId;
};
