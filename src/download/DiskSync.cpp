#include "download/DiskSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <utility>

namespace {

DiskStepRecorder &Recorder()
{
    static DiskStepRecorder recorder;
    return recorder;
}

bool syncsMade = true;

QString Absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool SyncDescriptor(int fd)
{
#if defined(Q_OS_WIN)
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#elif defined(Q_OS_MACOS)
    // Some file systems refuse F_FULLFSYNC; fsync is the best they offer.
    return fcntl(fd, F_FULLFSYNC) == 0 || fsync(fd) == 0;
#elif defined(Q_OS_LINUX)
    return fdatasync(fd) == 0;
#else
    return fsync(fd) == 0;
#endif
}

#ifndef Q_OS_WIN
int OpenForSync(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
#endif

} // namespace

bool SyncFileData(QFile &file)
{
    if (!file.isOpen() || file.handle() < 0)
        return false;
    if (syncsMade && !SyncDescriptor(file.handle()))
        return false;
    RecordDiskStep(DiskStep::FileData, file.fileName());
    return true;
}

bool SyncFileData(const QString &path)
{
    // Windows flushes only a handle that may write.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return SyncFileData(file);
}

bool SyncFolder(const QString &path)
{
#ifdef Q_OS_WIN
    if (!QFileInfo(path).isDir())
        return false;
#else
    const int fd = OpenForSync(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = !syncsMade || fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        return false;
#endif
    RecordDiskStep(DiskStep::Folder, path);
    return true;
}

void StartWriteBack(QFile &file, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    if (syncsMade && length > 0 && file.handle() >= 0)
        sync_file_range(file.handle(), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

DataSyncBatch::~DataSyncBatch()
{
#ifndef Q_OS_WIN
    for (const int fd : std::as_const(fileSystems))
        ::close(fd);
#endif
}

bool DataSyncBatch::add(const QString &path)
{
#ifdef Q_OS_LINUX
    const int fd = OpenForSync(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    // Written out, not yet flushed from the drive's cache: that is commit()'s syncfs.
    if (ok && syncsMade)
        ok = sync_file_range(fd, 0, 0,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                 SYNC_FILE_RANGE_WAIT_AFTER) == 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    paths.append(path);
    if (devices.contains(info.st_dev)) {
        ::close(fd);
    } else {
        devices.append(info.st_dev);
        fileSystems.append(fd);
    }
    return true;
#else
    return SyncFileData(path);
#endif
}

bool DataSyncBatch::commit()
{
    bool ok = true;
#ifdef Q_OS_LINUX
    if (paths.size() <= fewFiles) {
        // A few files are synced each on its own: a sync of the file system
        // would also wait for every other program's writes on it, gigabytes
        // perhaps, where these files' bytes are mostly written out already.
        for (const QString &path : std::as_const(paths)) {
            const int fd = OpenForSync(path, O_RDONLY);
            if (fd < 0 || (syncsMade && fdatasync(fd) != 0))
                ok = false;
            if (fd >= 0)
                ::close(fd);
        }
    } else {
        // One sync of the file system writes the metadata of every file in it
        // and flushes the drive's cache once, where a sync per file flushes it
        // each time.
        for (const int fd : std::as_const(fileSystems)) {
            if (syncsMade && syncfs(fd) != 0)
                ok = false;
        }
    }
    for (const int fd : std::as_const(fileSystems))
        ::close(fd);
    if (ok) {
        for (const QString &path : std::as_const(paths))
            RecordDiskStep(DiskStep::FileData, path);
    }
#endif
    fileSystems.clear();
    devices.clear();
    paths.clear();
    return ok;
}

void SetDiskStepRecorder(DiskStepRecorder recorder)
{
    Recorder() = std::move(recorder);
}

void RecordDiskStep(DiskStep::Kind kind, const QString &path, const QString &to)
{
    const DiskStepRecorder &recorder = Recorder();
    if (recorder)
        recorder({kind, Absolute(path), to.isEmpty() ? QString() : Absolute(to)});
}

void SetDiskSyncsMade(bool made)
{
    syncsMade = made;
}
