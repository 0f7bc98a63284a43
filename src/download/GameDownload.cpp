#include "download/GameDownload.h"

#include "app/CommandLine.h"
#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "download/ByteRange.h"
#include "download/ClientFiles.h"
#include "download/FileReceiver.h"
#include "download/FileSkippedEvent.h"
#include "download/GameFolder.h"
#include "download/Manifest.h"
#include "download/PacedList.h"
#include "download/PathRules.h"
#include "download/Progress.h"
#include "library/MainWindow.h"
#include "library/PortalRequest.h"
#include "trust/SignatureFetch.h"
#include "ui_GameDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

// Every run asks for the files of platform 1.
const int platform = 1;

// Bounds what Qt buffers for a reply between two event-loop turns, so memory
// stays small whatever the size of the file.
const qint64 replyBufferBytes = 1024 * 1024;

// The piece handed from the reply to the file at a time.
const qint64 readBufferBytes = 256 * 1024;

// Bytes of a file digested per turn of the event loop, for present files and
// for the kept bytes of a resumed one: a few milliseconds of work, so the
// window stays responsive and Cancel acts at once on a large file.
const qint64 digestSliceBytes = 4 * 1024 * 1024;

} // namespace

GameDownload::GameDownload(const GameInfo &game, DownloadMode mode, bool autoClose, QWidget *parent)
    : QDialog(parent), ui(new Ui::GameDownload), localCheck(digestSliceBytes), game(&game),
      mode(mode), autoClose(autoClose)
{
    if (MainWindow *window = FindMainWindow(parent)) {
        settings = window->settings;
        if (settings) {
            serverUrl = QUrl(QString::fromLatin1(settings->webUrl.c_str()));
            trust = ReadPinnedKeys(settings->publicKey);
        }
    }
    ui->setupUi(this);
    lines = new PacedList(ui->listWidget);
    keptDigestTimer.setInterval(0);
    connect(&keptDigestTimer, &QTimer::timeout, this, &GameDownload::digestKeptSlice);
    connect(&localCheck, &LocalFileCheck::settled, this, &GameDownload::localFileChecked);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Downloading ") + game.title);
    // A catalogue names the folder: one the portal did not make is never written.
    if (settings && mode != None && !ClaimGameFolder(game.uuid, game.nickname)) {
        report(RefusedFolderText(game.uuid));
        refused = true;
        this->mode = None;
    }
    if (this->mode == Download || this->mode == Repair)
        queueClientFiles();
    startNext();
}

GameDownload::~GameDownload()
{
    delete ui;
    files.clear();
    stopTransfer();
}

void GameDownload::addLine(const QString &text)
{
    row = lines->add(text);
}

void GameDownload::report(const QString &text)
{
    addLine(text);
    LogText(game->uuid + QStringLiteral(": ") + text);
}

void GameDownload::queue(const QueuedFiles &queued)
{
    // The name comes from the server: a line feed in it must not forge a line.
    for (const QString &path : queued.unsafePaths)
        report(QStringLiteral("Skipped unsafe file path: ") + VisibleName(path));
    for (const DownloadFile &file : queued.files)
        runTargets.insert(QDir::cleanPath(file.localPath));
    files.append(queued.files);
}

void GameDownload::queueClientFiles()
{
    ui->listWidget->insertItem(0, QStringLiteral("Gathering client download info..."));
    row = 0;
    // Without a main window there is no server to ask.
    if (!settings)
        return;
    queue(ReadClientFiles(QStringLiteral("GAME_LIBRARY"), game->uuid, serverUrl.toString(),
                          QString::fromLatin1(PlatformName(platform))));
}

void GameDownload::gatherGameInfo()
{
    if (mode != None && settings) {
        const QString path = game->nickname + QStringLiteral("/patch.db");
        QDir().mkpath(game->uuid + u'/' + game->nickname);
        addLine(QStringLiteral("Gathering game download info..."));
        DownloadFile manifest;
        manifest.path = path;
        manifest.url = serverUrl.toString() + u'/' + path;
        manifest.localPath = manifestPath();
        // With pinned keys the manifest waits beside the kept one for its signature.
        if (trust.pinned) {
            manifest.localPath = UnverifiedPath(manifest.localPath);
            QFile::remove(manifest.localPath);
        }
        queue({{manifest}, {}});
    }
    startNext();
}

QString GameDownload::manifestPath() const
{
    return game->uuid + u'/' + game->nickname + QStringLiteral("/patch.db");
}

void GameDownload::parsePatchDb()
{
    if (mode != None && settings) {
        if (trust.pinned) {
            fetchManifestSignature();
            return;
        }
        readPatchDb();
    }
    startNext();
}

void GameDownload::readPatchDb()
{
    addLine(QStringLiteral("Parsing game download info..."));
    queue(ReadPatchManifest(manifestPath(), game->uuid, game->nickname, serverUrl.toString(),
                            platform, mode == Patch));
    // The marker makes the game count as installed, so it waits for the rest.
    heldMarker = TakeMarkerFiles(files, game->nickname);
}

void GameDownload::fetchManifestSignature()
{
    // A manifest that did not arrive has been told and counted already.
    if (!QFileInfo::exists(UnverifiedPath(manifestPath()))) {
        startNext();
        return;
    }
    signatureFetch = std::make_unique<SignatureFetch>(&network,
                                                      serverUrl.toString() + u'/' + game->nickname +
                                                          QStringLiteral("/patch.db.minisig"),
                                                      settings->webPort);
    connect(signatureFetch.get(), &SignatureFetch::fetched, this,
            &GameDownload::manifestSignatureFetched);
}

void GameDownload::manifestSignatureFetched(const QByteArray &text)
{
    signatureFetch.release()->deleteLater();
    const QString path = game->nickname + QStringLiteral("/patch.db");
    const SignedArrival arrival = AcceptSignedFile(trust.keys, text, UnverifiedPath(manifestPath()),
                                                   manifestPath(), path, NowSeconds());
    // A refused manifest queues nothing: no game file is fetched, the marker stays.
    if (arrival.verdict.problem != SignatureProblem::None) {
        report(SignatureFailureLine(path, arrival.verdict));
        ++failedFiles;
    } else if (!arrival.saved) {
        report(QStringLiteral("Failed to save file ") + path);
        ++failedFiles;
    } else {
        readPatchDb();
    }
    startNext();
}

void GameDownload::releaseMarker()
{
    // A run that lost any file leaves the marker as it was: a first download
    // stays "Download", and a failed patch keeps the earlier marker.
    if (failedFiles == 0)
        files = std::move(heldMarker);
    heldMarker.clear();
}

void GameDownload::startNext()
{
    if (files.isEmpty() && mode != None && !heldMarker.isEmpty())
        releaseMarker();
    if (files.isEmpty() || mode == None) {
        ++stage;
        if (stage == 1)
            gatherGameInfo();
        else if (stage == 2)
            parsePatchDb();
        else if (stage == 3)
            finishRun();
        return;
    }
    const DownloadFile &file = files.front();
    switch (checkLocalFile(file)) {
    case LocalFileCheck::Result::Matches:
        acceptLocalFile(file);
        break;
    case LocalFileCheck::Result::Differs:
        fetchFile(file);
        break;
    case LocalFileCheck::Result::Pending:
        break; // localFileChecked() goes on
    }
}

LocalFileCheck::Result GameDownload::checkLocalFile(const DownloadFile &file)
{
    if (!QFileInfo::exists(file.localPath))
        return LocalFileCheck::Result::Differs;
    if (file.editable)
        return LocalFileCheck::Result::Matches;
    return localCheck.start(file.localPath, file.crc);
}

void GameDownload::localFileChecked(bool matches)
{
    if (files.isEmpty() || mode == None)
        return;
    if (matches)
        acceptLocalFile(files.front());
    else
        fetchFile(files.front());
}

void GameDownload::acceptLocalFile(const DownloadFile &file)
{
    addLine(QStringLiteral("Verified ") + file.path);
    skipPending = true;
    QCoreApplication::postEvent(this, new FileSkippedEvent);
}

void GameDownload::fetchFile(const DownloadFile &file)
{
    receiver = std::make_unique<FileReceiver>(file.localPath, file.crc, file.size);
    // Bytes kept for an earlier digest of this file are of no use any more.
    stalePartials.removeOthers(file.localPath, receiver->partialPath());
    addLine(QStringLiteral("Downloading ") + file.path);
    progressRow = row;
    if (receiver->keptBytes() > 0) {
        keptDigestTimer.start();
        return;
    }
    requestFile(file, 0);
}

void GameDownload::digestKeptSlice()
{
    if (!receiver || files.isEmpty()) {
        keptDigestTimer.stop();
        return;
    }
    if (!receiver->digestKept(digestSliceBytes))
        return;
    keptDigestTimer.stop();
    const DownloadFile &file = files.front();
    const quint64 kept = receiver->keptBytes();
    if (kept == 0) {
        requestFile(file, 0);
        return;
    }
    lines->setText(progressRow, ProgressLine(file.path, kept, file.size));
    // The earlier run had the whole file and stopped before putting it in place.
    if (receiver->digest().compare(file.crc, Qt::CaseInsensitive) == 0) {
        receiver->start(kept);
        endFile(!reportVerdict(receiver->finish()));
        return;
    }
    // Bytes that already reach the full size and still differ can only be wrong.
    requestFile(file, file.size > 0 && kept >= file.size ? 0 : kept);
}

void GameDownload::requestFile(const DownloadFile &file, quint64 offset)
{
    QNetworkRequest request = MakePortalRequest(file.url, settings->webPort);
    if (offset > 0)
        request.setRawHeader("Range", RangeFrom(offset));
    resumeOffset = offset;
    bodyStarted = false;
    reply = network.get(request);
    reply->setReadBufferSize(replyBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, &GameDownload::slotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &GameDownload::slotError);
    connect(reply, &QNetworkReply::finished, this, &GameDownload::slotFinished);
}

bool GameDownload::resumeRefused() const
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

void GameDownload::restartWhole()
{
    const DownloadFile &file = files.front();
    dropReply();
    receiver->discard();
    receiver = std::make_unique<FileReceiver>(file.localPath, file.crc, file.size);
    requestFile(file, 0);
}

void GameDownload::slotReadyRead()
{
    if (!reply || !receiver || files.isEmpty())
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
    if (!grew || progressRow < 0)
        return;
    const DownloadFile &file = files.front();
    const QString text = ProgressLine(file.path, receiver->received(), file.size);
    if (lines->text(progressRow) != text)
        lines->setText(progressRow, text);
}

void GameDownload::startBody()
{
    if (bodyStarted)
        return;
    bodyStarted = true;
    // A server that ignores the range sends the whole file (200).
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    receiver->start(status.toInt() == 206 ? resumeOffset : 0);
}

void GameDownload::slotError(QNetworkReply::NetworkError eError)
{
    // A refused resume is fetched again whole; its error status is no failure.
    if (resumeRefused())
        return;
    report(QStringLiteral("Network Error: %1").arg(int(eError)));
}

void GameDownload::slotFinished()
{
    if (!reply || !receiver || files.isEmpty())
        return;
    if (resumeRefused()) {
        restartWhole();
        return;
    }
    const QNetworkReply *finishing = reply;
    slotReadyRead();
    // The last piece could not be written: that file has ended already.
    if (reply != finishing)
        return;
    bool failed = true;
    if (!HasSuccessStatus(reply)) {
        // Qt takes some statuses (304, a 3xx it cannot follow) for no error.
        if (reply->error() == QNetworkReply::NoError)
            report(QStringLiteral("HTTP status %1: ")
                       .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) +
                   files.front().path);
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
    }
    endFile(failed);
}

bool GameDownload::reportVerdict(FileReceiver::Verdict verdict)
{
    const QString &path = files.front().path;
    switch (verdict) {
    case FileReceiver::Verdict::Saved:
        return true;
    case FileReceiver::Verdict::ChecksumMismatch:
        report(QStringLiteral("Checksum mismatch: ") + path);
        break;
    case FileReceiver::Verdict::SaveFailed:
        report(QStringLiteral("Failed to save file ") + path);
        break;
    case FileReceiver::Verdict::TransferFailed:
        break;
    }
    return false;
}

void GameDownload::saveFailed()
{
    // Nothing more of this file can be stored, so nothing more is fetched.
    const FileReceiver::Verdict verdict = receiver->writeFailure();
    receiver->discard();
    reportVerdict(verdict);
    endFile(true);
}

void GameDownload::endFile(bool failed)
{
    if (failed)
        ++failedFiles;
    dropReply();
    receiver.reset();
    files.removeFirst();
    startNext();
}

void GameDownload::dropReply()
{
    if (!reply)
        return;
    QNetworkReply *dropped = reply;
    reply = nullptr;
    // No signal of this reply may reach the run any more. This can run inside
    // one of the reply's own signals, so the reply goes only once control is
    // back in the event loop (or with `network`).
    dropped->disconnect(this);
    dropped->abort();
    dropped->deleteLater();
}

void GameDownload::stopTransfer()
{
    signatureFetch.reset();
    localCheck.stop();
    keptDigestTimer.stop();
    dropReply();
    // What arrived so far stays for a later run.
    receiver.reset();
}

void GameDownload::customEvent(QEvent *event)
{
    if (event->type() != FileSkippedEvent::EventType || !skipPending)
        return;
    skipPending = false;
    if (!files.isEmpty())
        files.removeFirst();
    startNext();
}

void GameDownload::finishRun()
{
    cleanRun = failedFiles == 0 && mode != None;
    // Every file is in place, so nothing kept for a later attempt is needed.
    if (failedFiles == 0 && mode != None && !game->uuid.isEmpty())
        RemoveLeftovers(game->uuid, runTargets);
    if (failedFiles == 1)
        report(QStringLiteral("1 file could not be downloaded."));
    else if (failedFiles > 1)
        report(QStringLiteral("%1 files could not be downloaded.").arg(failedFiles));
    addLine(QStringLiteral("Download finished."));
    lines->flush();
    // A run that lost files waits for the player to read why, even when it
    // would close itself.
    if (autoClose && failedFiles == 0 && !refused) {
        // A run can end inside the constructor (nothing to fetch); accept once
        // the caller's exec() runs, or exec() would never return.
        if (isVisible())
            accept();
        else
            QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
        return;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(false);
}

void GameDownload::on_buttonBox_accepted()
{
    accept();
}

void GameDownload::on_buttonBox_rejected()
{
    mode = None;
    stopTransfer();
    lines->flush();
    // A verified file's event may still be on its way; the run ends here.
    skipPending = false;
    reject();
}
