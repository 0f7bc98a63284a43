#include "download/FileTransfer.h"

#include "download/ByteRange.h"
#include "download/FailureLines.h"
#include "library/FailureWords.h"
#include "library/PortalRequest.h"

#include <QNetworkAccessManager>

namespace {

// Bounds what Qt buffers for a reply between two event-loop turns, so memory
// stays small whatever the size of the file.
const qint64 replyBufferBytes = 1024 * 1024;

// The piece handed from the reply to the file at a time.
const qint64 readBufferBytes = 256 * 1024;

} // namespace

FileTransfer::FileTransfer(const DownloadFile &file, QNetworkAccessManager &network, int port,
                           QByteArray &readBuffer, FilePlacement *placement, QObject *parent)
    : QObject(parent), downloadFile(file), network(network), port(port), placement(placement),
      readBuffer(readBuffer)
{
    receiver = makeReceiver();
    keptDigestTimer.setInterval(0);
    connect(&keptDigestTimer, &QTimer::timeout, this, &FileTransfer::digestKeptSlice);
}

FileTransfer::~FileTransfer()
{
    stop();
}

std::unique_ptr<FileReceiver> FileTransfer::makeReceiver()
{
    auto made =
        std::make_unique<FileReceiver>(downloadFile.localPath, downloadFile.crc, downloadFile.size);
    made->setBeforeReplace([this] { emit replacing(); });
    if (placement)
        made->placeWith(placement, downloadFile.path);
    return made;
}

void FileTransfer::start()
{
    if (!receiver)
        return;
    if (receiver->keptBytes() > 0) {
        keptDigestTimer.start();
        return;
    }
    requestFile(0);
}

void FileTransfer::stop()
{
    keptDigestTimer.stop();
    dropReply();
    // What arrived so far stays for a later run.
    receiver.reset();
}

void FileTransfer::digestKeptSlice()
{
    if (!receiver) {
        keptDigestTimer.stop();
        return;
    }
    if (!receiver->digestKept(digestSliceBytes))
        return;
    keptDigestTimer.stop();
    const quint64 kept = receiver->keptBytes();
    if (kept == 0) {
        requestFile(0);
        return;
    }
    emit progressed(kept);
    if (!receiver)
        return; // stopped by a slot of progressed()
    // The earlier run had the whole file and stopped before putting it in place.
    if (receiver->digest().compare(downloadFile.crc, Qt::CaseInsensitive) == 0) {
        receiver->start(kept);
        const bool saved = reportVerdict(receiver->finish());
        if (receiver)
            end(!saved);
        return;
    }
    // Bytes that already reach the full size and still differ can only be wrong.
    requestFile(downloadFile.size > 0 && kept >= downloadFile.size ? 0 : kept);
}

void FileTransfer::requestFile(quint64 offset)
{
    QNetworkRequest request = MakePortalRequest(downloadFile.url, port);
    if (offset > 0)
        request.setRawHeader("Range", RangeFrom(offset));
    resumeOffset = offset;
    bodyStarted = false;
    reply = network.get(request);
    reply->setReadBufferSize(replyBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, &FileTransfer::slotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &FileTransfer::slotError);
    connect(reply, &QNetworkReply::finished, this, &FileTransfer::slotFinished);
}

bool FileTransfer::resumeRefused() const
{
    if (!reply || resumeOffset == 0)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    if (status.toInt() == 416)
        return true;
    return status.toInt() == 206 &&
           ContentRangeStart(reply->rawHeader("Content-Range")) != qint64(resumeOffset);
}

void FileTransfer::restartWhole()
{
    dropReply();
    receiver->discard();
    receiver = makeReceiver();
    requestFile(0);
}

void FileTransfer::slotReadyRead()
{
    if (!reply || !receiver)
        return;
    if (resumeRefused()) {
        restartWhole();
        return;
    }
    // The body of an error status is the server's message, not the file.
    if (!HasSuccessStatus(reply)) {
        reply->skip(reply->bytesAvailable());
        return;
    }
    // Kept bytes are dropped only once the server has begun to answer.
    if (reply->bytesAvailable() == 0)
        return;
    startBody();
    // One buffer for all pieces: no allocation per piece, and the bytes stay
    // in the cache between the digest and the write.
    if (readBuffer.isEmpty())
        readBuffer.resize(readBufferBytes);
    qint64 count = 0;
    bool grew = false;
    while ((count = reply->read(readBuffer.data(), readBuffer.size())) > 0) {
        if (!receiver->write(QByteArrayView(readBuffer.constData(), count))) {
            saveFailed();
            return;
        }
        grew = true;
    }
    if (grew)
        emit progressed(receiver->received());
}

void FileTransfer::startBody()
{
    if (bodyStarted)
        return;
    bodyStarted = true;
    // A server that ignores the range sends the whole file (200).
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    receiver->start(status.toInt() == 206 ? resumeOffset : 0);
}

void FileTransfer::slotError(QNetworkReply::NetworkError eError)
{
    // A refused resume is fetched again whole; its error status is no failure.
    if (resumeRefused())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    tell(QStringLiteral("Network Error: %1").arg(int(eError)), ReplyFailureWords(eError, status));
}

bool FileTransfer::tell(const QString &line, const QString &words)
{
    emit problem(line);
    // A slot of problem() may have stopped the transfer.
    if (!receiver)
        return false;
    emit problem(FileFailureLine(downloadFile.path, words));
    return receiver != nullptr;
}

void FileTransfer::slotFinished()
{
    if (!reply || !receiver)
        return;
    if (resumeRefused()) {
        restartWhole();
        return;
    }
    const QNetworkReply *finishing = reply;
    slotReadyRead();
    // The last piece could not be written, or a slot of progressed() stopped
    // the transfer: it has ended already.
    if (reply != finishing)
        return;
    bool failed = true;
    if (!HasSuccessStatus(reply)) {
        // Qt takes some statuses (304, a 3xx it cannot follow) for no error.
        if (reply->error() == QNetworkReply::NoError) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (!tell(QStringLiteral("HTTP status %1: ").arg(status) + downloadFile.path,
                      ReplyFailureWords(reply)))
                return;
        }
        receiver->discard();
    } else if (reply->error() != QNetworkReply::NoError) {
        // Cut, timed out or refused: what arrived stays for the next attempt.
        receiver->interrupt();
    } else {
        startBody(); // an empty body
        const FileReceiver::Verdict verdict = receiver->finish();
        // The kept bytes may have been stale or damaged: once more, whole.
        if (verdict == FileReceiver::Verdict::ChecksumMismatch && receiver->resumed()) {
            restartWhole();
            return;
        }
        failed = !reportVerdict(verdict);
        if (!receiver)
            return;
    }
    end(failed);
}

bool FileTransfer::reportVerdict(FileReceiver::Verdict verdict)
{
    switch (verdict) {
    case FileReceiver::Verdict::Saved:
        return true;
    case FileReceiver::Verdict::ChecksumMismatch:
        tell(QStringLiteral("Checksum mismatch: ") + downloadFile.path,
             receiver->passedSizeLimit() ? OversizeWords(downloadFile.size)
                                         : ChecksumMismatchWords());
        break;
    case FileReceiver::Verdict::SaveFailed:
        tell(QStringLiteral("Failed to save file ") + downloadFile.path,
             receiver->saveFailureWords().isEmpty() ? SaveFailureWords(QFileDevice::NoError, {})
                                                    : receiver->saveFailureWords());
        break;
    case FileReceiver::Verdict::TransferFailed:
        break;
    }
    return false;
}

void FileTransfer::saveFailed()
{
    // Nothing more of this file can be stored, so nothing more is fetched.
    const FileReceiver::Verdict verdict = receiver->writeFailure();
    receiver->discard();
    reportVerdict(verdict);
    if (receiver)
        end(true);
}

void FileTransfer::end(bool failed)
{
    dropReply();
    receiver.reset();
    emit ended(failed);
}

void FileTransfer::dropReply()
{
    if (!reply)
        return;
    QNetworkReply *dropped = reply;
    reply = nullptr;
    // No signal of this reply may reach the transfer any more. This can run
    // inside one of the reply's own signals, so the reply goes only once
    // control is back in the event loop (or with its network manager).
    dropped->disconnect(this);
    dropped->abort();
    dropped->deleteLater();
}
