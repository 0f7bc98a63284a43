#pragma once

#include "download/DownloadFile.h"
#include "download/FileReceiver.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <memory>

class FilePlacement;
class QNetworkAccessManager;

// One file in flight: its request, the FileReceiver that stores it, the rules
// for going on from kept bytes, and the verdict. It tells its owner what
// happened through signals and never touches the window.
class FileTransfer : public QObject
{
    Q_OBJECT

public:
    // `readBuffer` carries each piece from the reply to the file; the
    // transfers of a run share one, as only one of them reads at a time. A
    // file that arrived goes to `placement` when given, else straight in place.
    FileTransfer(const DownloadFile &file, QNetworkAccessManager &network, int port,
                 QByteArray &readBuffer, FilePlacement *placement = nullptr,
                 QObject *parent = nullptr);
    // Stops a transfer still going on, keeping what arrived (see stop()).
    ~FileTransfer() override;

    const DownloadFile &file() const { return downloadFile; }
    // The partial file the transfer writes (empty when a temporary name is used).
    QString partialPath() const { return receiver ? receiver->partialPath() : QString(); }

    // Digests the bytes an earlier run kept, a slice per turn, then asks the
    // server for the rest; without kept bytes the request goes out at once.
    void start();
    // Aborts the request; nothing more is written and no signal comes. What
    // arrived stays for a later run.
    void stop();

    // Bytes of a file digested per turn of the event loop: a few milliseconds
    // of work, so the window stays responsive and Cancel acts at once.
    static constexpr qint64 digestSliceBytes = 4 * 1024 * 1024;

signals:
    // Bytes of the file so far, kept bytes included.
    void progressed(quint64 received);
    // A line to show under the file's line ("Network Error: 203", then
    // "<path>: not found on the server (HTTP 404)", ...).
    void problem(const QString &text);
    // The file arrived whole and is about to take its target's place.
    void replacing();
    // The transfer is over; `failed` when the file did not arrive. No signal follows.
    void ended(bool failed);

private slots:
    void slotError(QNetworkReply::NetworkError eError);
    void slotFinished();
    void slotReadyRead();

private:
    std::unique_ptr<FileReceiver> makeReceiver();
    void digestKeptSlice();
    void requestFile(quint64 offset);
    bool resumeRefused() const;
    void startBody();
    void restartWhole();
    // Emits `line`, then "<path>: <words>" under it; false once a slot of
    // problem() stopped the transfer.
    bool tell(const QString &line, const QString &words);
    bool reportVerdict(FileReceiver::Verdict verdict);
    void saveFailed();
    void end(bool failed);
    void dropReply();

    DownloadFile downloadFile;
    QNetworkAccessManager &network;
    const int port;
    FilePlacement *placement;
    std::unique_ptr<FileReceiver> receiver;
    QNetworkReply *reply = nullptr;
    QTimer keptDigestTimer; // digests kept bytes, a slice per turn
    QByteArray &readBuffer;
    quint64 resumeOffset = 0; // the byte the reply in flight was asked to start at
    bool bodyStarted = false; // the reply's body has begun to reach `receiver`
};
