/*
 * Drives the progress bar and label from a RunProgress, sampling its done bytes into a RateWindow
 * on each timer tick. The events only update the counts; drawing happens in refresh.
 */
#include "download/ProgressRow.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

ProgressRow::ProgressRow(QProgressBar *bar, QLabel *label, QObject *parent)
    : QObject(parent), bar(bar), label(label)
{
    // The range is in thousandths, the scale of RunProgress::permille.
    bar->setRange(0, 1000);
    bar->setValue(0);
    label->clear();
    clock.start();
    timer.setInterval(refreshIntervalMs);
    connect(&timer, &QTimer::timeout, this, &ProgressRow::refresh);
    timer.start();
}

void ProgressRow::queued(const DownloadFile &file)
{
    const QFileInfo local(file.localPath);
    const bool present = local.isFile();
    run.queued(file.localPath, file.size, present, present ? quint64(local.size()) : 0,
               file.editable);
}

void ProgressRow::finish(bool clean)
{
    run.finish(clean);
    timer.stop();
    refresh();
}

void ProgressRow::refresh()
{
    // Verified bytes and fetched ones are counts of their own.
    if (run.verifying() != wasVerifying) {
        // doneBytes switches between verified and fetched counts, so older samples would mix the
        // two into a false rate.
        wasVerifying = run.verifying();
        rate.clear();
    }
    rate.add(clock.elapsed(), run.doneBytes());
    const QString text = RunProgressText(run, rate.perSecond());
    if (label->text() != text)
        label->setText(text);
    if (bar->value() != run.permille())
        bar->setValue(run.permille());
}
