/*
 * Replaces files by renaming through std::filesystem and records each successful rename as a disk
 * step. Stands tells whether anything occupies a path.
 */
#include "download/ReplaceFile.h"

#include "download/DiskSync.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path NativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    // Outside Windows the path goes through Qt's file-name encoding, giving the bytes the file
    // system expects.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

bool ReplaceFile(const QString &from, const QString &to)
{
    // std::filesystem::rename replaces an existing file (MoveFileEx with
    // MOVEFILE_REPLACE_EXISTING on Windows); QFile::rename refuses to.
    std::error_code error;
    std::filesystem::rename(NativePath(from), NativePath(to), error);
    if (error)
        return false;
    RecordDiskStep(DiskStep::Rename, from, to);
    return true;
}

bool Stands(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link, so a broken link needs the isSymLink check.
    return info.exists() || info.isSymLink();
}
