#include "download/FileReceiver.h"

#include "download/ReplaceFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Tries a few random names, so that a temporary file never takes the place of
// anything already in the folder.
bool OpenTemporary(QFile &file, const QString &folder)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const quint32 tag = QRandomGenerator::global()->generate();
        file.setFileName(folder + QStringLiteral("/.%1.part").arg(tag, 8, 16, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (file.exists())
            continue;
        return false;
    }
    return false;
}

} // namespace

FileReceiver::FileReceiver(const QString &localPath)
    : localPath(localPath), hash(QCryptographicHash::Md5)
{
}

FileReceiver::~FileReceiver()
{
    discard();
}

bool FileReceiver::ensureOpen()
{
    if (failed)
        return false;
    if (opened)
        return true;
    const QFileInfo target(localPath);
    if (target.isDir() || !QDir().mkpath(target.absolutePath()) ||
        !OpenTemporary(temporary, target.absolutePath())) {
        failed = true;
        return false;
    }
    // A replaced file keeps its permissions, an earlier client its exec bit.
    if (target.exists())
        temporary.setPermissions(target.permissions());
    opened = true;
    return true;
}

void FileReceiver::write(QByteArrayView chunk)
{
    if (done)
        return;
    receivedBytes += quint64(chunk.size());
    hash.addData(chunk);
    if (chunk.isEmpty() || !ensureOpen())
        return;
    if (temporary.write(chunk.data(), chunk.size()) != chunk.size())
        failed = true;
}

QString FileReceiver::digest() const
{
    return QString::fromLatin1(hash.result().toHex());
}

FileReceiver::Verdict FileReceiver::finish(bool transferSucceeded, const QString &expectedCrc)
{
    if (done)
        return Verdict::TransferFailed;
    if (!transferSucceeded) {
        discard();
        return Verdict::TransferFailed;
    }
    // An empty body still replaces the target, so open it now.
    if (!ensureOpen()) {
        discard();
        return Verdict::SaveFailed;
    }
    if (!expectedCrc.isEmpty() && digest().compare(expectedCrc, Qt::CaseInsensitive) != 0) {
        discard();
        return Verdict::ChecksumMismatch;
    }
    if (!commit()) {
        discard();
        return Verdict::SaveFailed;
    }
    done = true;
    return Verdict::Saved;
}

bool FileReceiver::commit()
{
    if (failed || !temporary.flush())
        return false;
    temporary.close();
    if (temporary.error() != QFileDevice::NoError)
        return false;
    if (!ReplaceFile(temporary.fileName(), localPath))
        return false;
    opened = false;
    return true;
}

void FileReceiver::discard()
{
    done = true;
    if (!opened)
        return;
    opened = false;
    temporary.close();
    temporary.remove();
}
