#pragma once

#include "download/DownloadFile.h"
#include "download/RateWindow.h"
#include "download/RunProgress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QLabel;
class QProgressBar;

// The row under the download dialog's list: a bar and a text for the whole
// run ("12.4 of 301.0 MB, 2.1 MB/s, 2 min left"). Bytes arrive far more
// often than anyone can read them, so the row is redrawn a few times a
// second, and once more when the run ends.
class ProgressRow : public QObject
{
public:
    ProgressRow(QProgressBar *bar, QLabel *label, QObject *parent);

    // A file joined the queue; its local copy is looked at once, here.
    void queued(const DownloadFile &file);
    void verified(const DownloadFile &file) { run.verified(file.localPath); }
    void fetching(const DownloadFile &file) { run.fetching(file.localPath); }
    void arrived(const DownloadFile &file, quint64 bytes) { run.arrived(file.localPath, bytes); }
    void ended(const DownloadFile &file, bool failed) { run.ended(file.localPath, failed); }
    // The run is over: the row shows its final figures and stays.
    void finish(bool clean);

    static constexpr int refreshIntervalMs = 250;

private:
    void refresh();

    QProgressBar *bar;
    QLabel *label;
    RunProgress run;
    RateWindow rate;
    QElapsedTimer clock;
    QTimer timer;
    bool wasVerifying = true;
};
