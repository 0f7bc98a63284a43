/*
 * Builds the names of partial files beside their targets, reads the targets back out of those
 * names, and removes leftovers. PartialFilePath and PartialTargetName must agree on the leading
 * dot, the optional digest and the suffix. RemoveLeftovers sweeps a whole folder tree, while
 * StalePartials clears one target's partials using a per-folder list cached on first use.
 */
#include "download/PartialFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QString suffix = QStringLiteral(".zolpart");
const int digestLength = 32;
const int nameLimit = 255;

bool IsHexDigits(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return false;
    }
    return true;
}

// ".xxxxxxxx.part", the random temporary names of earlier versions.
bool IsOldTemporaryName(const QString &name)
{
    return name.size() == 14 && name.startsWith(u'.') && name.endsWith(QStringLiteral(".part")) &&
           IsHexDigits(QStringView(name).mid(1, 8));
}

} // namespace

bool IsResumableDigest(const QString &crc)
{
    return crc.size() == digestLength && IsHexDigits(crc);
}

QString PartialFilePath(const QString &localPath, const QString &crc)
{
    const QFileInfo target(localPath);
    QString name = u'.' + target.fileName();
    if (IsResumableDigest(crc))
        name += u'.' + crc.toLower();
    name += suffix;
    // The limit is in bytes of the file-system encoding, not in characters, so names with
    // characters outside ASCII reach it sooner.
    if (QFile::encodeName(name).size() > nameLimit)
        return QString();
    return target.absolutePath() + u'/' + name;
}

QString PartialTargetName(const QString &name)
{
    if (!name.startsWith(u'.') || !name.endsWith(suffix) || name.size() <= 1 + suffix.size())
        return QString();
    QString target = name.mid(1, name.size() - 1 - suffix.size());
    // This is where the "." before a 32-digit digest would sit. For ".a.pak.<digest>.zolpart" the
    // inner text is "a.pak.<digest>" (38 characters), dot is 5, and the cut leaves "a.pak". The
    // check dot > 0 keeps at least one character of target name.
    const qsizetype dot = target.size() - digestLength - 1;
    if (dot > 0 && target.at(dot) == u'.' && IsHexDigits(QStringView(target).mid(dot + 1)))
        target.truncate(dot);
    return target;
}

bool IsLeftoverName(const QString &name)
{
    return (name.startsWith(u'.') && name.endsWith(suffix)) || IsOldTemporaryName(name);
}

int RemoveLeftovers(const QString &folder, const QSet<QString> &keep)
{
    int removed = 0;
    // Symbolic links to folders are not followed: nothing outside is touched.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The iterator's path is cleaned the same way the caller cleaned the kept paths; otherwise
        // an equal path could be missed.
        if (!IsLeftoverName(it.fileName()) || keep.contains(QDir::cleanPath(path)))
            continue;
        if (QFile::remove(path))
            ++removed;
    }
    return removed;
}

void StalePartials::removeOthers(const QString &localPath, const QString &keep)
{
    const QFileInfo target(localPath);
    const QString folder = target.absolutePath();
    auto it = found.find(folder);
    if (it == found.end()) {
        QStringList names;
        const QStringList listed =
            QDir(folder).entryList({u'*' + suffix}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : listed) {
            if (!PartialTargetName(name).isEmpty())
                names.append(name);
        }
        it = found.insert(folder, names);
    }
    const QString keepName = QFileInfo(keep).fileName();
    const QString targetName = target.fileName();
    // Walks backwards so that removeAt leaves the indices still to visit unchanged. Removed names
    // also leave the cached list, so a later call for the same folder does not try them again.
    for (qsizetype i = it->size() - 1; i >= 0; --i) {
        const QString &name = it->at(i);
        if (name == keepName || PartialTargetName(name) != targetName)
            continue;
        QFile::remove(folder + u'/' + name);
        it->removeAt(i);
    }
}
