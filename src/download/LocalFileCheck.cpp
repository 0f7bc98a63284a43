/*
 * Checks a file one slice at a time: start() digests the first slice at once, and a zero-interval
 * timer calls nextSlice() on each later turn of the event loop until digestSlice() stops returning
 * Pending, when settled() is emitted exactly once.
 */
#include "download/LocalFileCheck.h"

#include "download/FileHash.h"

LocalFileCheck::LocalFileCheck(qint64 sliceBytes, QObject *parent)
    : QObject(parent), sliceBytes(sliceBytes)
{
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &LocalFileCheck::nextSlice);
}

LocalFileCheck::Result LocalFileCheck::start(const QString &path, const QString &crc)
{
    // Any check still running is dropped first, so its settled() never arrives.
    stop();
    expected = crc;
    hash.reset();
    file.setFileName(path);
    // A file that cannot be opened, a missing one included, counts as differing, so it gets
    // fetched.
    if (!file.open(QIODevice::ReadOnly))
        return Result::Differs;
    const Result result = digestSlice();
    if (result == Result::Pending)
        timer.start();
    return result;
}

void LocalFileCheck::stop()
{
    timer.stop();
    file.close();
}

LocalFileCheck::Result LocalFileCheck::digestSlice()
{
    const qint64 count = HashFileSlice(file, hash, sliceBytes, buffer);
    // Only a full slice with more bytes behind it asks for another turn; anything shorter ends the
    // check, and a negative count counts as differing.
    if (count == sliceBytes && !file.atEnd())
        return Result::Pending;
    file.close();
    if (count < 0)
        return Result::Differs;
    const bool matches =
        QString::fromLatin1(hash.result().toHex()).compare(expected, Qt::CaseInsensitive) == 0;
    return matches ? Result::Matches : Result::Differs;
}

void LocalFileCheck::nextSlice()
{
    const Result result = digestSlice();
    if (result == Result::Pending)
        return;
    timer.stop();
    emit settled(result == Result::Matches);
}
