#include "download/FileReceiver.h"

#include "download/DiskSync.h"
#include "download/FailureLines.h"
#include "download/FileHash.h"
#include "download/FilePlacement.h"
#include "download/PartialFile.h"
#include "download/ReplaceFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const int maxNameBytes = 255;

// Write-back starts every few MiB as bytes arrive, so that the sync before the
// rename finds little left to write.
const quint64 writeBackBytes = 4 * 1024 * 1024;

// For a target whose name leaves no room for a partial name: a few random
// names, so that the file never takes the place of anything in the folder.
bool OpenTemporary(QFile &file, const QString &folder)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const quint32 tag = QRandomGenerator::global()->generate();
        file.setFileName(folder + QStringLiteral("/.%1.zolpart").arg(tag, 8, 16, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (file.exists())
            continue;
        return false;
    }
    return false;
}

} // namespace

FileReceiver::FileReceiver(const QString &localPath, const QString &expectedCrc, quint64 sizeLimit)
    : localPath(localPath), expectedCrc(expectedCrc),
      partial(PartialFilePath(localPath, expectedCrc)), sizeLimit(sizeLimit)
{
    resumable = !partial.isEmpty() && IsResumableDigest(expectedCrc);
    if (!resumable)
        return;
    const QFileInfo info(partial);
    if (info.isFile() && !info.isSymLink())
        kept = quint64(info.size());
    // Longer than the file can be: not a beginning of it.
    if (sizeLimit > 0 && kept > sizeLimit)
        removePartial();
}

FileReceiver::~FileReceiver()
{
    interrupt();
}

void FileReceiver::placeWith(FilePlacement *placement, const QString &label)
{
    this->placement = placement;
    placementLabel = label;
}

bool FileReceiver::digestKept(qint64 maxBytes)
{
    if (keptDigested >= kept || done)
        return true;
    if (!file.isOpen()) {
        file.setFileName(partial);
        if (!file.open(QIODevice::ReadOnly)) {
            removePartial();
            return true;
        }
        hash.reset();
        keptDigested = 0;
    }
    const qint64 wanted = qMin<qint64>(maxBytes, qint64(kept - keptDigested));
    const qint64 count = HashFileSlice(file, hash, wanted, readBuffer);
    if (count < 0) {
        file.close();
        removePartial();
        return true;
    }
    keptDigested += quint64(count);
    // Shorter than it was: what is there is what was kept.
    if (count < wanted)
        kept = keptDigested;
    if (keptDigested < kept)
        return false;
    file.close();
    return true;
}

void FileReceiver::start(quint64 offset)
{
    if (started || done)
        return;
    started = true;
    if (file.isOpen() && !opened)
        file.close(); // still reading the kept bytes
    const bool goOn = offset > 0 && offset == kept && keptDigested == kept;
    if (!goOn) {
        hash.reset();
        kept = keptDigested = 0;
        offset = 0;
    }
    receivedBytes = writtenBack = offset;
    if (!openForWriting(offset)) {
        failed = true;
        return;
    }
    resumedFrom = offset;
}

bool FileReceiver::openForWriting(quint64 offset)
{
    const QFileInfo target(localPath);
    if (target.isDir())
        return openFailed(QStringLiteral("a folder stands in its place"));
    // A name no file system takes would only fail at the rename, after the whole body.
    if (QFile::encodeName(target.fileName()).size() > maxNameBytes)
        return openFailed(QStringLiteral("its name is too long for the file system"));
    if (!QDir().mkpath(target.absolutePath()))
        return openFailed(FolderFailureWords(target.absolutePath()));
    // Unbuffered, so that a full disk shows at the write that meets it.
    if (offset > 0) {
        file.setFileName(partial);
        opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        created = opened;
        if (!opened)
            noteFileError();
        return opened;
    }
    if (partial.isEmpty()) {
        opened = OpenTemporary(file, target.absolutePath());
    } else {
        // A fresh start replaces whatever stands there (a link is removed, not followed).
        const QFileInfo existing(partial);
        if (existing.isDir() && !existing.isSymLink())
            return openFailed(QStringLiteral("a folder stands in the way: ") + existing.fileName());
        if (existing.exists() || existing.isSymLink())
            QFile::remove(partial);
        file.setFileName(partial);
        opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    if (!opened)
        noteFileError();
    created = opened;
    return opened;
}

bool FileReceiver::openFailed(const QString &words)
{
    saveProblem = SaveFailureWords(QFileDevice::OpenError, words);
    return false;
}

void FileReceiver::noteFileError()
{
    if (!saveProblem.isEmpty())
        return;
    const QFileDevice::FileError error = file.error();
    saveProblem =
        SaveFailureWords(error, error == QFileDevice::NoError ? QString() : file.errorString());
}

bool FileReceiver::write(QByteArrayView chunk)
{
    if (done || failed)
        return !failed;
    if (!started)
        start(0);
    if (failed)
        return false;
    if (sizeLimit > 0 && receivedBytes + quint64(chunk.size()) > sizeLimit) {
        pastLimit = failed = true;
        return false;
    }
    receivedBytes += quint64(chunk.size());
    hash.addData(chunk);
    // A short write sets no error; the next one meets the cause and tells it.
    qint64 written = 0;
    while (written < chunk.size()) {
        const qint64 count = file.write(chunk.data() + written, chunk.size() - written);
        if (count <= 0) {
            failed = true;
            noteFileError();
            break;
        }
        written += count;
    }
    if (!failed && receivedBytes - writtenBack >= writeBackBytes) {
        StartWriteBack(file, qint64(writtenBack), qint64(receivedBytes - writtenBack));
        writtenBack = receivedBytes;
    }
    return !failed;
}

QString FileReceiver::digest() const
{
    return QString::fromLatin1(hash.result().toHex());
}

FileReceiver::Verdict FileReceiver::finish()
{
    if (done)
        return Verdict::TransferFailed;
    // An empty body still replaces the target, so the file is made now.
    if (!started)
        start(0);
    if (failed) {
        discard();
        return writeFailure();
    }
    if (!expectedCrc.isEmpty() && digest().compare(expectedCrc, Qt::CaseInsensitive) != 0) {
        discard();
        return Verdict::ChecksumMismatch;
    }
    if (!commit()) {
        noteFileError();
        discard();
        return Verdict::SaveFailed;
    }
    done = true;
    return Verdict::Saved;
}

bool FileReceiver::commit()
{
    if (!opened || !file.flush())
        return false;
    // A placement syncs many files at once later: their write-out begins now.
    if (placement)
        StartWriteBack(file, qint64(writtenBack), qint64(receivedBytes - writtenBack));
    else if (!SyncFileData(file))
        return false;
    writtenBack = receivedBytes;
    file.close();
    opened = false;
    if (file.error() != QFileDevice::NoError)
        return false;
    // The new file takes the permissions of the one it replaces (an engine
    // client its exec bit) at the last moment: kept bytes may have gone to a
    // file made before the target was there, or changed.
    const QFileInfo target(localPath);
    if (target.isFile() && !QFile::setPermissions(file.fileName(), target.permissions()))
        return false;
    if (beforeReplace)
        beforeReplace();
    if (placement) {
        placement->add(file.fileName(), localPath, placementLabel);
        return true;
    }
    return ReplaceFile(file.fileName(), localPath);
}

void FileReceiver::close()
{
    if (file.isOpen())
        file.close();
    opened = false;
}

void FileReceiver::interrupt()
{
    if (done)
        return;
    done = true;
    close();
    // Bytes of a failed write cannot be trusted, and a partial without a known
    // digest (or under a temporary name) is never taken up again.
    if (created && (!resumable || failed || receivedBytes == 0))
        QFile::remove(file.fileName());
}

void FileReceiver::discard()
{
    if (done)
        return;
    done = true;
    close();
    if (!partial.isEmpty())
        removePartial();
    else if (created)
        QFile::remove(file.fileName());
}

void FileReceiver::removePartial()
{
    kept = keptDigested = 0;
    if (partial.isEmpty())
        return;
    // Never a folder that stands in the way: only files and links go.
    const QFileInfo info(partial);
    if (info.isFile() || info.isSymLink())
        QFile::remove(partial);
}
