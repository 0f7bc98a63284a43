/*
 * Builds the failure lines shown to a player: one line per lost file joining its path and the
 * reason in words, and the count of lost files for a whole run with a capped list of their paths.
 */
#include "download/FailureLines.h"

#include <QDir>
#include <QFileInfo>

QString FileFailureLine(const QString &path, const QString &words)
{
    return path + QStringLiteral(": ") + words;
}

QString ChecksumMismatchWords()
{
    return QStringLiteral("not the file the manifest lists (checksum mismatch)");
}

QString OversizeWords(quint64 size)
{
    return QStringLiteral("larger than the %1 bytes the manifest lists").arg(size);
}

QString FolderFailureWords(const QString &folder)
{
    // The nearest part of the path that exists tells what is in the way.
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Climbs to the parent until some part of the path exists or the root is reached.
    while (!QFileInfo::exists(path) && !QDir(path).isRoot())
        path = QFileInfo(path).absolutePath();
    // For example, a file "a/b" when "a/b/c" is wanted.
    if (QFileInfo(path).exists() && !QFileInfo(path).isDir())
        return QStringLiteral("a file stands where its folder must go");
    return QStringLiteral("its folder could not be made");
}

QString SaveFailureWords(QFileDevice::FileError error, const QString &systemText)
{
    // Qt reports ENOSPC (and a quota met) as a resource error.
    if (error == QFileDevice::ResourceError)
        return QStringLiteral("disk full");
    if (systemText.isEmpty())
        return QStringLiteral("could not be written");
    return QStringLiteral("could not be written (") + systemText + u')';
}

QStringList LostFilesLines(int lost, const QStringList &paths, int shown)
{
    if (lost <= 0)
        return {};
    QStringList lines;
    if (lost == 1)
        lines.append(QStringLiteral("1 file could not be downloaded."));
    else
        lines.append(QStringLiteral("%1 files could not be downloaded.").arg(lost));
    // Lost 25 with 30 paths and shown 20 lists 20 paths, then "and 5 more". Lost 3 with only 1
    // path known lists 1, then "and 2 more". A negative shown lists none.
    const qsizetype listed = qMin<qsizetype>(qMin<qsizetype>(paths.size(), lost), qMax(shown, 0));
    lines.append(paths.mid(0, listed));
    if (listed < lost)
        lines.append(QStringLiteral("and %1 more").arg(lost - listed));
    return lines;
}
