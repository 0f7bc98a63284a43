/*
 * Computes MD5 digests of file contents in reads of 256 KiB through one reused buffer. fileHash
 * digests a whole file in a single call. HashFileSlice lets a caller spread the work over several
 * calls on the same open file and hash.
 */
#include "download/FileHash.h"

#include "download/Md5.h"

#include <QFile>

#include <limits>

namespace {

// Large reads cost fewer system calls; small enough to stay in the cache
// between the read and the digest.
const qint64 readPieceBytes = 256 * 1024;

} // namespace

QString fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    Md5 hash;
    QByteArray buffer;
    // The largest qint64 means reading until the end of the file.
    if (HashFileSlice(file, hash, std::numeric_limits<qint64>::max(), buffer) < 0)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

qint64 HashFileSlice(QFile &file, Md5 &hash, qint64 maxBytes, QByteArray &buffer)
{
    // The buffer only grows, so a larger one passed in is kept as it is.
    if (buffer.size() < readPieceBytes)
        buffer.resize(readPieceBytes);
    qint64 added = 0;
    while (added < maxBytes) {
        // maxBytes of 300 KiB reads 256 KiB and then 44 KiB.
        const qint64 count =
            file.read(buffer.data(), qMin<qint64>(buffer.size(), maxBytes - added));
        if (count < 0)
            return -1;
        // At the end of the file the count may be under maxBytes, which tells the caller the file
        // is shorter.
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), count));
        added += count;
    }
    return added;
}
