#pragma once

#include "download/DiskSync.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Puts the files of a run in place so that a power cut cannot leave one
// renamed over its target with its bytes lost: files that arrived whole wait
// beside their targets and go in batches, each batch's data first on disk,
// then the renames, then a sync of every folder that received one. A batch
// costs one flush of the disk instead of one per file, and its work is spread
// over turns of the event loop, a slice of a few milliseconds at a time.
class FilePlacement : public QObject
{
    Q_OBJECT

public:
    explicit FilePlacement(QObject *parent = nullptr);
    // Places what is still waiting, at once (see finish()).
    ~FilePlacement() override;

    // `from` holds the whole file, checked and closed; it replaces `to` in a
    // later batch. `label` names the file in failed().
    void add(const QString &from, const QString &to, const QString &label);
    // True when nothing waits and no batch is under way.
    bool idle() const { return waiting.isEmpty() && batch.isEmpty(); }
    // Places everything that waits without delay, and emits drained() once
    // nothing is left, always from a later turn of the event loop.
    void drain();
    // Places everything at once, in this call; no signal comes.
    void finish();

    // Files that arrive within this time of each other share a batch.
    static constexpr int gatherMillis = 500;
    // The most a slice of work holds the event loop, give or take one call.
    static constexpr int sliceMillis = 15;

signals:
    // The file could not be put on disk or in place; its target is as it was,
    // or (when its folder could not be synced) holds it without the promise.
    void failed(const QString &label);
    void drained();

private:
    struct Pending
    {
        QString from;
        QString to;
        QString label;
        bool ok = true;
    };
    enum class Step { SyncData, Commit, Rename, SyncFolders };

    // The waiting files become the batch, from its first step.
    void takeWaiting();
    void startBatch();
    void workSlice();
    // Works the batch through until it is done or `clock` passes `budget`
    // milliseconds (never, for a negative budget); true when done.
    bool work(const QElapsedTimer &clock, qint64 budget);
    void fail(Pending &file);
    void batchDone();

    QList<Pending> waiting; // arrived, not yet in a batch
    QList<Pending> batch;   // being placed
    QStringList folders;    // folders that received a rename of the batch
    DataSyncBatch dataSync;
    QTimer gatherTimer; // starts a batch once the first waiting file is old enough
    QTimer sliceTimer;  // one slice of a batch per turn
    Step step = Step::SyncData;
    qsizetype cursor = 0;
    bool draining = false;
};
