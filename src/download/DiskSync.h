#pragma once

#include <QList>
#include <QString>

#include <functional>

class QFile;

// Asking the system to put what was written on the disk itself, so that a
// power cut or a system crash cannot leave a file renamed into place with its
// bytes lost. A killed process loses nothing either way: the kernel keeps
// what it was given.

// Puts the data of an open file on disk (fdatasync; F_FULLFSYNC on macOS, as
// its fsync stops at the drive's cache; FlushFileBuffers on Windows).
bool SyncFileData(QFile &file);
// The same for a file by name.
bool SyncFileData(const QString &path);
// Puts a folder's entries on disk, so that a rename into it survives a power
// cut. Windows has no such call and keeps renames in its journal: true there.
bool SyncFolder(const QString &path);

// Starts writing `length` bytes from `offset` out to disk without waiting
// (Linux; nothing elsewhere), so that the sync at the end finds little to do.
void StartWriteBack(QFile &file, qint64 offset, qint64 length);

// Puts the data of many files on disk with as few flushes of the disk as
// possible. On Linux add() waits for a file's bytes to be written out (cheap
// once StartWriteBack() began it) and commit() syncs each file system they are
// on once, or each file when there are only a few; elsewhere add() syncs the
// file itself. Each call is short, so the caller can spread a long list over
// turns of the event loop.
class DataSyncBatch
{
public:
    DataSyncBatch() = default;
    ~DataSyncBatch();
    DataSyncBatch(const DataSyncBatch &) = delete;
    DataSyncBatch &operator=(const DataSyncBatch &) = delete;

    // False when the file could not be read or written out.
    bool add(const QString &path);
    // True when every added file's data is on disk; begins a new batch.
    bool commit();

    // Batches of at most this many files are synced file by file.
    static constexpr int fewFiles = 4;

private:
    QList<int> fileSystems; // one open file on each file system of the batch
    QList<unsigned long long> devices;
    QList<QString> paths;
};

// The record of every sync and rename the program makes, for tests that check
// their order.
struct DiskStep
{
    enum Kind { FileData, Folder, Rename };
    Kind kind;
    QString path; // absolute; for a rename, where the file came from
    QString to;   // for a rename, where it went
};
using DiskStepRecorder = std::function<void(const DiskStep &)>;
// Every sync that succeeded and every rename that was made are handed to
// `recorder` (none by default).
void SetDiskStepRecorder(DiskStepRecorder recorder);
void RecordDiskStep(DiskStep::Kind kind, const QString &path, const QString &to = QString());

// For the benchmark's figures without syncs: with false, every sync succeeds
// at once and nothing is asked of the system.
void SetDiskSyncsMade(bool made);
