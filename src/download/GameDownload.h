#pragma once

#include "app/DownloadMode.h"
#include "download/DownloadFile.h"
#include "download/FilePlacement.h"
#include "download/LocalFileCheck.h"
#include "download/MarkerAside.h"
#include "download/PartialFile.h"
#include "library/GameInfo.h"
#include "trust/TrustedFile.h"

#include <QDialog>
#include <QList>
#include <QNetworkAccessManager>
#include <QSet>
#include <QUrl>

#include <memory>

class FileTransfer;
class PacedList;
class ProgressRow;
class SignatureFetch;
struct PortalSettings;

namespace Ui {
class GameDownload;
}

// The modal dialog that downloads, patches or repairs one game, a file
// or a few at a time.
class GameDownload : public QDialog
{
    Q_OBJECT

public:
    GameDownload(const GameInfo &game, DownloadMode mode, bool autoClose, QWidget *parent);
    ~GameDownload() override;

    // True once the run ended with every file in place: not cancelled, none lost.
    bool ranClean() const { return cleanRun; }

protected:
    void customEvent(QEvent *event) override;

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void manifestSignatureFetched(const QByteArray &text);

private:
    // A file in flight and its lines in the list.
    struct Flight
    {
        FileTransfer *transfer;
        int progressRow; // its "Downloading" line
        int lastRow;     // its last line: a line about it goes directly below
        int order;       // how many files had started before it
    };
    // A file of the run that did not arrive.
    struct LostFile
    {
        int order; // where it goes among the lost: the files started before it
        QString path;
    };

    void addLine(const QString &text);
    void report(const QString &text);
    void queue(const QueuedFiles &queued);
    void releaseMarker();
    void queueClientFiles();
    void gatherGameInfo();
    void parsePatchDb();
    void readPatchDb();
    void fetchManifestSignature();
    QString manifestPath() const;
    void startNext();
    LocalFileCheck::Result checkLocalFile(const DownloadFile &file);
    void localFileChecked(bool matches);
    void acceptLocalFile(const DownloadFile &file);
    void fetchFile(const DownloadFile &file);
    Flight *flightOf(const FileTransfer *transfer);
    void transferProgressed(const FileTransfer *transfer, quint64 received);
    void transferProblem(const FileTransfer *transfer, const QString &text);
    void transferEnded(FileTransfer *transfer, bool failed);
    void placementFailed(const QString &path);
    void reportSaveFailure(const QString &path);
    void stopTransfers();
    void finishRun();

    Ui::GameDownload *ui;
    QNetworkAccessManager network;
    ProgressRow *progress = nullptr;
    PacedList *lines = nullptr;     // the list's lines, paced during a run
    LocalFileCheck localCheck;      // digests a present file, a slice per turn
    FilePlacement placement;        // syncs and renames the files that arrived
    QList<DownloadFile> files;      // not yet started, in queue order
    QList<DownloadFile> heldMarker; // put in place only after every other file arrived
    MarkerAside markerAside;        // the marker is away while the game's files change
    QList<Flight> flights;          // in the order they started
    QUrl serverUrl;
    PinnedKeys trust;
    std::unique_ptr<SignatureFetch> signatureFetch; // patch.db.minisig in flight
    StalePartials stalePartials;
    QSet<QString> runTargets; // every local path queued in this run, cleaned
    QByteArray readBuffer;    // shared by the transfers for every piece of every reply
    PortalSettings *settings = nullptr;
    const GameInfo *game;
    int row = 0;
    int stage = 0;
    QList<LostFile> lostFiles; // in the order they were lost
    int fetchesStarted = 0;    // files fetched so far
    int connections = 1;       // transfers in flight at most
    DownloadMode mode;
    bool autoClose;
    bool checking = false;    // localCheck is digesting the front file
    bool skipPending = false; // a FileSkippedEvent of ours is on its way
    bool refused = false;     // the game's folder is not the portal's
    bool cleanRun = false;
    // Every other file arrived, and the marker's row is queued.
    bool markerQueued = false;
};
