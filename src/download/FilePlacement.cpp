/*
 * Files wait in a list until a single-shot gather timer turns them into a batch. A zero-interval
 * slice timer then runs work() for up to sliceMillis per turn. step and cursor carry a batch
 * through data sync, commit, renames and folder syncs across slices. batchDone() starts the next
 * batch or emits drained(). finish() runs everything at once.
 */
#include "download/FilePlacement.h"

#include "download/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>

#include <utility>

FilePlacement::FilePlacement(QObject *parent) : QObject(parent)
{
    // The first waiting file starts the timer; add() does not restart it, so a batch begins
    // gatherMillis after its first file.
    gatherTimer.setSingleShot(true);
    gatherTimer.setInterval(gatherMillis);
    connect(&gatherTimer, &QTimer::timeout, this, &FilePlacement::startBatch);
    // An interval of 0 fires once per turn of the event loop while active.
    sliceTimer.setInterval(0);
    connect(&sliceTimer, &QTimer::timeout, this, &FilePlacement::workSlice);
}

FilePlacement::~FilePlacement()
{
    finish();
}

void FilePlacement::add(const QString &from, const QString &to, const QString &label)
{
    waiting.append({from, to, label});
    if (!batch.isEmpty() || sliceTimer.isActive())
        return; // the batch under way looks at the waiting files when it ends
    if (draining)
        startBatch();
    else if (!gatherTimer.isActive())
        gatherTimer.start();
}

void FilePlacement::drain()
{
    draining = true;
    // Even with nothing waiting, drained() comes from the next turn.
    if (!sliceTimer.isActive())
        startBatch();
}

void FilePlacement::finish()
{
    // Blocks failed() as well as drained(), so files lost here go unreported.
    const QSignalBlocker quiet(this);
    draining = false;
    gatherTimer.stop();
    sliceTimer.stop();
    QElapsedTimer clock;
    clock.start();
    // A half-done batch resumes from its step and cursor before the waiting files are taken; with
    // no budget, work() always finishes.
    while (!idle()) {
        if (batch.isEmpty())
            takeWaiting();
        work(clock, -1);
        batch.clear();
    }
}

void FilePlacement::takeWaiting()
{
    // Leaves waiting empty for files that arrive during the batch.
    batch = std::exchange(waiting, {});
    folders.clear();
    step = Step::SyncData;
    cursor = 0;
}

void FilePlacement::startBatch()
{
    gatherTimer.stop();
    takeWaiting();
    sliceTimer.start();
}

void FilePlacement::workSlice()
{
    QElapsedTimer clock;
    clock.start();
    if (work(clock, sliceMillis))
        batchDone();
}

bool FilePlacement::work(const QElapsedTimer &clock, qint64 budget)
{
    // The time is checked before each call, so a slice can overrun by one call.
    const auto timeUp = [&] { return budget >= 0 && clock.elapsed() >= budget; };
    for (;;) {
        switch (step) {
        case Step::SyncData:
            while (cursor < batch.size()) {
                if (timeUp())
                    return false;
                Pending &file = batch[cursor++];
                // A file that fails here loses ok, so the later steps skip it.
                if (!dataSync.add(file.from))
                    fail(file);
            }
            step = Step::Commit;
            break;
        case Step::Commit:
            if (timeUp())
                return false;
            // A failed commit names no single file, so every file still ok fails.
            if (!dataSync.commit()) {
                for (Pending &file : batch) {
                    if (file.ok)
                        fail(file);
                }
            }
            step = Step::Rename;
            cursor = 0;
            break;
        case Step::Rename:
            while (cursor < batch.size()) {
                if (timeUp())
                    return false;
                Pending &file = batch[cursor++];
                if (!file.ok)
                    continue;
                if (!ReplaceFile(file.from, file.to)) {
                    fail(file);
                    continue;
                }
                const QString folder = QFileInfo(file.to).absolutePath();
                // Comparing with last() first skips the search for consecutive files in one
                // folder.
                if (folders.isEmpty() || (folders.last() != folder && !folders.contains(folder)))
                    folders.append(folder);
            }
            step = Step::SyncFolders;
            cursor = 0;
            break;
        case Step::SyncFolders:
            while (cursor < folders.size()) {
                if (timeUp())
                    return false;
                const QString &folder = folders.at(cursor++);
                if (SyncFolder(folder))
                    continue;
                // These files were already renamed, so they are reported without fail(), which
                // would remove from.
                for (Pending &file : batch) {
                    if (file.ok && QFileInfo(file.to).absolutePath() == folder) {
                        file.ok = false;
                        emit failed(file.label);
                    }
                }
            }
            return true;
        }
    }
}

void FilePlacement::fail(Pending &file)
{
    file.ok = false;
    // Bytes that could not be put on disk are not worth going on from.
    QFile::remove(file.from);
    emit failed(file.label);
}

void FilePlacement::batchDone()
{
    sliceTimer.stop();
    batch.clear();
    // Files that arrived during the batch go at once when draining, otherwise after a new gather
    // delay.
    if (!waiting.isEmpty()) {
        if (draining)
            startBatch();
        else
            gatherTimer.start();
        return;
    }
    // drained() comes only once nothing waits.
    if (draining) {
        draining = false;
        emit drained();
    }
}
