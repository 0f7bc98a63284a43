#include "download/GameDownload.h"

#include "app/CommandLine.h"
#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "download/ClientFiles.h"
#include "download/FailureLines.h"
#include "download/FileSkippedEvent.h"
#include "download/FileTransfer.h"
#include "download/GameFolder.h"
#include "download/Manifest.h"
#include "download/PacedList.h"
#include "download/PathRules.h"
#include "download/Progress.h"
#include "download/ProgressRow.h"
#include "library/MainWindow.h"
#include "trust/SignatureFetch.h"
#include "ui_GameDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

// Every run asks for the files of platform 1.
const int platform = 1;

} // namespace

GameDownload::GameDownload(const GameInfo &game, DownloadMode mode, bool autoClose, QWidget *parent)
    : QDialog(parent), ui(new Ui::GameDownload), localCheck(FileTransfer::digestSliceBytes),
      markerAside(game.uuid, game.nickname), game(&game), mode(mode), autoClose(autoClose)
{
    if (MainWindow *window = FindMainWindow(parent)) {
        settings = window->settings;
        if (settings) {
            serverUrl = QUrl(QString::fromLatin1(settings->webUrl.c_str()));
            connections = qBound(1, settings->connections, PortalSettings::maxConnections);
            trust = ReadPinnedKeys(settings->publicKey);
        }
    }
    ui->setupUi(this);
    lines = new PacedList(ui->listWidget);
    progress = new ProgressRow(ui->progressRun, ui->labelRun, this);
    connect(&localCheck, &LocalFileCheck::settled, this, &GameDownload::localFileChecked);
    connect(&placement, &FilePlacement::failed, this, &GameDownload::placementFailed);
    connect(&placement, &FilePlacement::drained, this, &GameDownload::startNext);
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
    stopTransfers();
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
    for (const DownloadFile &file : queued.files) {
        runTargets.insert(QDir::cleanPath(file.localPath));
        progress->queued(file);
    }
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
        lostFiles.append({fetchesStarted, path});
    } else if (!arrival.saved) {
        reportSaveFailure(path);
        lostFiles.append({fetchesStarted, path});
    } else {
        readPatchDb();
    }
    startNext();
}

void GameDownload::releaseMarker()
{
    // A run that lost any file leaves the marker as it was: a first download
    // stays "Download", and a failed patch keeps the earlier marker.
    if (lostFiles.isEmpty()) {
        // The marker moved aside is checked like any file: fetched only when it differs.
        markerAside.putBack();
        files = std::move(heldMarker);
        markerQueued = true;
    }
    heldMarker.clear();
}

void GameDownload::startNext()
{
    // Files start in queue order, each once the one before it has started.
    while (mode != None && !files.isEmpty() && flights.size() < connections && !checking &&
           !skipPending) {
        const DownloadFile &file = files.front();
        switch (checkLocalFile(file)) {
        case LocalFileCheck::Result::Matches:
            acceptLocalFile(file);
            return; // customEvent() goes on
        case LocalFileCheck::Result::Differs:
            fetchFile(files.takeFirst());
            break;
        case LocalFileCheck::Result::Pending:
            checking = true;
            return; // localFileChecked() goes on
        }
    }
    // A stage ends once every file of it has ended and is on disk in its place.
    if (!flights.isEmpty() || checking || skipPending)
        return;
    if (!placement.idle()) {
        placement.drain(); // drained() goes on
        return;
    }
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
    startNext();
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
    checking = false;
    if (files.isEmpty() || mode == None)
        return;
    if (matches) {
        acceptLocalFile(files.front());
        return;
    }
    fetchFile(files.takeFirst());
    startNext();
}

void GameDownload::acceptLocalFile(const DownloadFile &file)
{
    addLine(QStringLiteral("Verified ") + file.path);
    progress->verified(file);
    skipPending = true;
    QCoreApplication::postEvent(this, new FileSkippedEvent);
}

void GameDownload::fetchFile(const DownloadFile &file)
{
    auto *transfer =
        new FileTransfer(file, network, settings->webPort, readBuffer, &placement, this);
    // Bytes kept for an earlier digest of this file are of no use any more.
    stalePartials.removeOthers(file.localPath, transfer->partialPath());
    // The marker goes aside before the first file of the game changes, and
    // before a marker is fetched anew, so that a run that ends half-way
    // leaves the game under "Download". The manifest is no file of the game.
    if (markerQueued)
        markerAside.moveAside();
    else if (stage != 1)
        connect(transfer, &FileTransfer::replacing, this, [this] { markerAside.moveAside(); });
    addLine(QStringLiteral("Downloading ") + file.path);
    progress->fetching(file);
    flights.append({transfer, row, row, fetchesStarted++});
    connect(transfer, &FileTransfer::progressed, this,
            [this, transfer](quint64 received) { transferProgressed(transfer, received); });
    connect(transfer, &FileTransfer::problem, this,
            [this, transfer](const QString &text) { transferProblem(transfer, text); });
    connect(transfer, &FileTransfer::ended, this,
            [this, transfer](bool failed) { transferEnded(transfer, failed); });
    transfer->start();
}

GameDownload::Flight *GameDownload::flightOf(const FileTransfer *transfer)
{
    for (Flight &flight : flights) {
        if (flight.transfer == transfer)
            return &flight;
    }
    return nullptr;
}

void GameDownload::transferProgressed(const FileTransfer *transfer, quint64 received)
{
    const Flight *flight = flightOf(transfer);
    if (!flight)
        return;
    const DownloadFile &file = transfer->file();
    progress->arrived(file, received);
    const QString text = ProgressLine(file.path, received, file.size);
    if (lines->text(flight->progressRow) != text)
        lines->setText(flight->progressRow, text);
}

void GameDownload::transferProblem(const FileTransfer *transfer, const QString &text)
{
    Flight *flight = flightOf(transfer);
    if (!flight)
        return;
    LogText(game->uuid + QStringLiteral(": ") + text);
    // Directly under the file's lines, so that the list reads as if the files
    // had come one after the other.
    const int at = flight->lastRow + 1;
    if (at > row) {
        addLine(text);
    } else {
        lines->insert(at, text);
        ++row;
        for (Flight &other : flights) {
            if (other.progressRow >= at)
                ++other.progressRow;
            if (other.lastRow >= at)
                ++other.lastRow;
        }
    }
    flight->lastRow = at;
}

void GameDownload::transferEnded(FileTransfer *transfer, bool failed)
{
    const auto found = std::find_if(flights.begin(), flights.end(),
                                    [transfer](const Flight &f) { return f.transfer == transfer; });
    if (found == flights.end())
        return;
    progress->ended(transfer->file(), failed);
    if (failed)
        lostFiles.append({found->order, transfer->file().path});
    flights.erase(found);
    // Still inside one of its own signals.
    transfer->deleteLater();
    startNext();
}

void GameDownload::placementFailed(const QString &path)
{
    reportSaveFailure(path);
    // After the files started so far: its transfer has ended already.
    lostFiles.append({fetchesStarted, path});
}

void GameDownload::reportSaveFailure(const QString &path)
{
    report(QStringLiteral("Failed to save file ") + path);
    report(FileFailureLine(path, SaveFailureWords(QFileDevice::NoError, {})));
}

void GameDownload::stopTransfers()
{
    signatureFetch.reset();
    localCheck.stop();
    checking = false;
    const QList<Flight> stopped = std::exchange(flights, {});
    for (const Flight &flight : stopped) {
        // What arrived so far stays for a later run.
        flight.transfer->disconnect(this);
        flight.transfer->stop();
        // Cancel can come from a slot of the transfer's own signals.
        flight.transfer->deleteLater();
    }
    // Files that arrived whole are kept: in place, on disk.
    placement.finish();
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
    cleanRun = lostFiles.isEmpty() && mode != None;
    progress->finish(cleanRun);
    // Every file is in place, so nothing kept for a later attempt is needed.
    if (lostFiles.isEmpty() && mode != None && !game->uuid.isEmpty())
        RemoveLeftovers(game->uuid, runTargets);
    if (cleanRun)
        markerAside.finish();
    // The count, then which files: the log has each one's reason already.
    // Listed in the order the files started, however their failures came.
    std::stable_sort(lostFiles.begin(), lostFiles.end(),
                     [](const LostFile &a, const LostFile &b) { return a.order < b.order; });
    QStringList paths;
    for (const LostFile &file : std::as_const(lostFiles))
        paths.append(file.path);
    const QStringList lost = LostFilesLines(int(lostFiles.size()), paths);
    for (qsizetype i = 0; i < lost.size(); ++i) {
        if (i == 0)
            report(lost.at(i));
        else
            addLine(lost.at(i));
    }
    addLine(QStringLiteral("Download finished."));
    lines->flush();
    // A run that lost files waits for the player to read why, even when it
    // would close itself.
    if (autoClose && lostFiles.isEmpty() && !refused) {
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
    stopTransfers();
    lines->flush();
    progress->finish(false);
    // A verified file's event may still be on its way; the run ends here.
    skipPending = false;
    reject();
}
