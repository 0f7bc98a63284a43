/*
 * Reads a game's patch.db into download entries and splits off the marker rows. ReadPatchManifest
 * opens the database under one fixed connection name, lets ReadRows turn each files row for the
 * platform into a DownloadFile, and removes the connection again whether or not it opened. Rows
 * whose path fails IsSafeRelativePath go to unsafePaths instead of the queue.
 */
#include "download/Manifest.h"

#include "download/PathRules.h"
#include "library/DownloadedDatabase.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString connectionName = QStringLiteral("patch.db");

// The size column may hold anything; only a plain non-negative number counts.
quint64 SizeValue(const QVariant &value)
{
    bool ok = false;
    const quint64 size = value.toString().toULongLong(&ok);
    // Text that toULongLong rejects, such as "abc" or an empty cell, becomes 0.
    return ok ? size : 0;
}

QueuedFiles ReadRows(QSqlDatabase &db, const QString &uuid, const QString &nickname,
                     const QString &serverUrl, int platform, bool readEditable)
{
    QueuedFiles queued;
    QSet<QString> editable;
    QSqlQuery query(db);
    // A failed editable query is ignored: the set stays empty and no file is marked editable.
    if (readEditable &&
        query.exec(
            QStringLiteral("SELECT filepath FROM editable WHERE platform=%1").arg(platform))) {
        while (query.next())
            editable.insert(query.value(0).toString());
    }
    // When the files query fails, the result is empty, with no files and no unsafe paths.
    if (!query.exec(
            QStringLiteral("SELECT filepath,crc,size FROM files WHERE platform=%1").arg(platform)))
        return queued;
    while (query.next()) {
        const QString filepath = query.value(0).toString();
        if (!IsSafeRelativePath(filepath)) {
            queued.unsafePaths.append(filepath);
            continue;
        }
        DownloadFile file;
        // With uuid U, nickname N and filepath data/a.pak: path N/data/a.pak, localPath
        // U/N/data/a.pak, url serverUrl/N/data/a.pak.
        file.path = nickname + u'/' + filepath;
        file.localPath = uuid + u'/' + file.path;
        file.url = serverUrl + u'/' + file.path;
        file.crc = query.value(1).toString();
        file.size = SizeValue(query.value(2));
        file.editable = editable.contains(filepath);
        queued.files.append(file);
    }
    query.finish();
    return queued;
}

} // namespace

QueuedFiles ReadPatchManifest(const QString &databasePath, const QString &uuid,
                              const QString &nickname, const QString &serverUrl, int platform,
                              bool readEditable)
{
    QueuedFiles queued;
    if (OpenDownloadedDatabase(connectionName, databasePath)) {
        // `db` lives only inside this block, so no handle to the connection remains when
        // removeDatabase runs below.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        queued = ReadRows(db, uuid, nickname, serverUrl, platform, readEditable);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return queued;
}

QList<DownloadFile> TakeMarkerFiles(QList<DownloadFile> &files, const QString &nickname)
{
    const QString markerPath = nickname + QStringLiteral("/game.zol");
    QList<DownloadFile> markers;
    QList<DownloadFile> others;
    for (DownloadFile &file : files)
        (file.path == markerPath ? markers : others).append(std::move(file));
    files = std::move(others);
    return markers;
}
