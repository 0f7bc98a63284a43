#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// MD5 digest (RFC 1321) of bytes added in pieces of any size. Used instead of
// QCryptographicHash because verifying present game files is bound by the
// digest: whole blocks are digested where they lie, without a copy, and the
// rounds are written for a short dependency chain.
class Md5
{
public:
    Md5() { reset(); }

    // Forgets every byte added.
    void reset();
    void addData(const char *data, qsizetype size);
    void addData(QByteArrayView bytes) { addData(bytes.data(), bytes.size()); }
    // The 16 bytes of the digest of everything added so far. More bytes can
    // be added after.
    QByteArray result() const;

private:
    void digestBlocks(const uchar *blocks, qsizetype count);

    quint32 state[4];
    quint64 length;    // bytes added so far
    uchar pending[64]; // the start of a block that is not complete yet
};
