/*
 * Decides whether a game's uuid folder, a path relative to the working directory, may be written,
 * and marks folders the portal makes with a hidden record file. IsPortalGameFolder recognises a
 * folder by that record or by files that only the portal puts under the nickname folder.
 * ClaimGameFolder either makes a fresh folder with its record or accepts one that
 * IsPortalGameFolder recognises. Each check runs the name rules first, so a bad uuid or nickname
 * never reaches the disk.
 */
#include "download/GameFolder.h"

#include "download/MarkerAside.h"
#include "download/PathRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool IsFile(const QString &path)
{
    const QFileInfo info(path);
    // A symbolic link is not counted, so a link bearing one of the recognised names does not make
    // a folder the portal's.
    return info.isFile() && !info.isSymLink();
}

bool WriteRecord(const QString &uuid)
{
    QFile record(uuid + u'/' + GameFolderRecordName());
    // NewOnly refuses a path that already exists; that case returns true, so a record left by an
    // earlier claim is kept unchanged.
    if (!record.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return record.exists();
    const QByteArray text = "This folder was made by the Z/O/L Portal for the game " +
                            uuid.toUtf8() + ". Uninstalling the game removes it.\n";
    // A short write or a failed flush reports failure, and ClaimGameFolder then undoes the folder
    // it just made.
    return record.write(text) == text.size() && record.flush();
}

} // namespace

QString GameFolderRecordName()
{
    return QStringLiteral(".zol_portal_game");
}

bool IsPortalGameFolder(const QString &uuid, const QString &nickname)
{
    if (!IsGameUuidFolderName(uuid) || !IsGameFolderName(nickname))
        return false;
    if (!QFileInfo(uuid).isDir())
        return false;
    const QString game = uuid + u'/' + nickname + u'/';
    // A run that ended half-way keeps the marker aside.
    return IsFile(uuid + u'/' + GameFolderRecordName()) ||
           IsFile(game + QStringLiteral("game.zol")) || IsFile(game + MarkerAside::asideName()) ||
           IsFile(game + QStringLiteral("patch.db"));
}

bool ClaimGameFolder(const QString &uuid, const QString &nickname)
{
    if (!IsGameUuidFolderName(uuid) || !IsGameFolderName(nickname))
        return false;
    const QFileInfo top(uuid);
    // A dangling link counts as something that stands there.
    if (!top.exists() && !top.isSymLink()) {
        if (!QDir().mkdir(uuid))
            return false;
        if (WriteRecord(uuid))
            return true;
        // A folder without its record would be refused from now on.
        QFile::remove(uuid + u'/' + GameFolderRecordName());
        QDir().rmdir(uuid);
        return false;
    }
    if (!IsPortalGameFolder(uuid, nickname))
        return false;
    // The folder already qualifies, so a failure to add the record does not change the answer.
    WriteRecord(uuid);
    return true;
}

QString RefusedFolderText(const QString &uuid)
{
    return QStringLiteral("Refusing to use folder ") + VisibleName(uuid) +
           QStringLiteral(": it was not made by the portal");
}
