#pragma once

#include "app/DownloadMode.h"
#include "download/DownloadFile.h"
#include "download/FileReceiver.h"
#include "download/LocalFileCheck.h"
#include "download/PartialFile.h"
#include "library/GameInfo.h"
#include "trust/TrustedFile.h"

#include <QDialog>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <memory>

class PacedList;
class SignatureFetch;
struct PortalSettings;

namespace Ui {
class GameDownload;
}

// The modal dialog that downloads, patches or repairs one game, one file at a time.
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
    void slotError(QNetworkReply::NetworkError eError);
    void slotFinished();
    void slotReadyRead();
    void manifestSignatureFetched(const QByteArray &text);

private:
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
    void digestKeptSlice();
    void requestFile(const DownloadFile &file, quint64 offset);
    bool resumeRefused() const;
    void startBody();
    void restartWhole();
    bool reportVerdict(FileReceiver::Verdict verdict);
    void saveFailed();
    void endFile(bool failed);
    void dropReply();
    void stopTransfer();
    void finishRun();

    Ui::GameDownload *ui;
    QNetworkAccessManager network;
    PacedList *lines = nullptr; // the list's lines, paced during a run
    QTimer keptDigestTimer;     // digests kept bytes of a resumed file, a slice per turn
    LocalFileCheck localCheck;  // digests a present file, a slice per turn
    QList<DownloadFile> files;
    QList<DownloadFile> heldMarker; // put in place only after every other file arrived
    QUrl serverUrl;
    std::unique_ptr<FileReceiver> receiver; // the file in flight
    PinnedKeys trust;
    std::unique_ptr<SignatureFetch> signatureFetch; // patch.db.minisig in flight
    StalePartials stalePartials;
    QSet<QString> runTargets; // every local path queued in this run, cleaned
    QByteArray readBuffer;    // reused for every piece of every reply
    QNetworkReply *reply = nullptr;
    PortalSettings *settings = nullptr;
    const GameInfo *game;
    int row = 0;
    int progressRow = -1; // the "Downloading" line of the file in flight
    int stage = 0;
    int failedFiles = 0;      // files of this run that did not arrive
    quint64 resumeOffset = 0; // the byte the reply in flight was asked to start at
    bool bodyStarted = false; // the reply's body has begun to reach `receiver`
    DownloadMode mode;
    bool autoClose;
    bool skipPending = false; // a FileSkippedEvent of ours is on its way
    bool refused = false;     // the game's folder is not the portal's
    bool cleanRun = false;
};
