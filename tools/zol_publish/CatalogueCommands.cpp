/*
 * Writes the catalogue database in the web root for two commands. PublishGame adds or replaces one
 * row of the games table, and PublishClient replaces every clients row of one build with the files
 * found below its build folder. Each command first checks its inputs on disk (folders, names,
 * description, icon, marker). It then opens a DatabaseReplacement on the catalogue and runs its
 * statements through a Statements object inside an inner scope, so that query is gone before
 * commit is called; any failure returns before commit. After committing, each command builds a
 * PublishReport whose warnings name steps still needed before the portal can use what was
 * published.
 */
#include "PublishCommands.h"

#include "CommandSupport.h"
#include "FetchableName.h"
#include "GameChecks.h"
#include "download/ClientFiles.h"
#include "download/PathRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>

namespace {

// Fills `bytes` with the whole file, or sets `error` naming the file by `what`. A folder at `path`
// fails too, because isFile is checked before the open; an empty file succeeds with empty bytes.
bool ReadWholeFile(const QString &path, const QString &what, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 %2").arg(what, Native(path));
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// The value bound to a BLOB column: the bytes when the option was given, otherwise a null QVariant
// of byte-array type, so an option left out stores NULL.
QVariant Blob(const QByteArray &bytes, bool given)
{
    return given ? QVariant(bytes) : QVariant(QMetaType(QMetaType::QByteArray));
}

// The uuid names the player's folder, the nickname a folder on both sides and
// a part of every address of the game.
bool CheckGameNames(const GameRequest &request, QString *error)
{
    *error = GameFolderNameProblem(QStringLiteral("--uuid"), request.uuid);
    // The uuid is checked first, so when both names have a problem only the uuid's is reported.
    if (error->isEmpty())
        *error = GameFolderNameProblem(QStringLiteral("--nickname"), request.nickname);
    if (!error->isEmpty())
        return false;
    const QString reason = UnfetchableReason(request.nickname);
    if (!reason.isEmpty()) {
        *error = QStringLiteral("--nickname \"%1\" cannot be fetched by the portal: %2 (choose "
                                "one without %3)")
                     .arg(request.nickname, reason, UnfetchableCharacters());
        return false;
    }
    // A title of only spaces is refused, but the title is stored as given, untrimmed.
    if (request.title.trimmed().isEmpty()) {
        *error = QStringLiteral("--title is empty");
        return false;
    }
    return true;
}

// The description and icon columns, checked as the portal will show them.
bool GameAssets(const GameRequest &request, QByteArray *description, QByteArray *icon,
                QString *error)
{
    // Both assets are optional: an empty path leaves its output empty, and Blob then binds NULL
    // for that column.
    if (!request.descriptionFile.isEmpty()) {
        QByteArray file;
        // DescriptionBytes may convert UTF-8 text to Latin-1, so the stored bytes can differ from
        // the file's.
        if (!ReadWholeFile(request.descriptionFile, QStringLiteral("description"), &file, error) ||
            !DescriptionBytes(file, request.descriptionFile, description, error))
            return false;
    }
    if (!request.iconFile.isEmpty()) {
        // The icon is only checked, and its bytes are stored exactly as read.
        if (!ReadWholeFile(request.iconFile, QStringLiteral("icon"), icon, error) ||
            !CheckIcon(*icon, request.iconFile, error))
            return false;
    }
    return true;
}

} // namespace

PublishReport PublishGame(const GameRequest &request)
{
    QString error;
    QByteArray description;
    QByteArray icon;
    // The checks short-circuit, so `error` holds the first problem found and the catalogue is not
    // opened when any of them fails.
    if (!RequireFolder(request.webRoot, QStringLiteral("web root"), &error) ||
        !CheckGameNames(request, &error) || !GameAssets(request, &description, &icon, &error))
        return Failure(error);

    const QString cataloguePath = QDir(request.webRoot).filePath(CatalogueFileName());
    DatabaseReplacement replacement(cataloguePath);
    if (!replacement.begin(&error))
        return Failure(error);
    // Both flags are set inside the statement scope and read only after commit, when the report is
    // written.
    bool replaced = false;
    bool clientListed = false;
    // The build name always uses platform 1, whatever the game runs on; for example, engine 2.3
    // looks up ClientBuildName(PlatformText(1), 2, 3).
    const QString buildName = ClientBuildName(PlatformText(1), request.major, request.minor);
    {
        Statements sql(replacement.database(), cataloguePath);
        // A new catalogue gets its tables here; an existing one keeps its own.
        if (!CreateCatalogueTables(sql))
            return Failure(sql.failure);
        // Two games in one nickname folder would share one manifest.
        if (!sql.exec(QStringLiteral("SELECT uuid FROM games WHERE lower(nickname)=lower(?) AND "
                                     "lower(uuid)<>lower(?)"),
                      {request.nickname, request.uuid}))
            return Failure(sql.failure);
        // A row means another uuid, compared without regard to case, already holds this nickname
        // in some letter case; the first such uuid is named in the message.
        if (sql.query.next())
            return Failure(QStringLiteral("nickname \"%1\" is already used by the game %2")
                               .arg(request.nickname, sql.query.value(0).toString()));
        // The portal lists a game as installed only once its marker names it.
        if (!CheckMarker(request.webRoot, request.nickname, request.uuid, &error))
            return Failure(error);

        // Uuids name folders and are compared without regard to case by the portal.
        if (!sql.exec(QStringLiteral("DELETE FROM games WHERE lower(uuid)=lower(?)"),
                      {request.uuid}))
            return Failure(sql.failure);
        // Any count above zero reports "replaced", including several old rows whose uuids differ
        // only in case; deleting and then inserting leaves one row for this uuid, in the case
        // given now.
        replaced = sql.query.numRowsAffected() > 0;
        if (!sql.exec(QStringLiteral("INSERT INTO games (title, uuid, nickname, icon, "
                                     "description, zol_major_version, zol_minor_version) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      {request.title, request.uuid, request.nickname,
                       Blob(icon, !request.iconFile.isEmpty()),
                       Blob(description, !request.descriptionFile.isEmpty()), request.major,
                       request.minor}))
            return Failure(sql.failure);
        // A failing query here leaves clientListed false and only adds a warning; the command
        // still succeeds.
        clientListed =
            sql.exec(QStringLiteral("SELECT 1 FROM clients WHERE name=? LIMIT 1"), {buildName}) &&
            sql.query.next();
    }
    if (!replacement.commit(&error))
        return Failure(error);

    PublishReport report = Success(
        QStringLiteral("%1: %2 game %3 (%4) \"%5\", engine %6")
            .arg(Native(cataloguePath),
                 replaced ? QStringLiteral("replaced") : QStringLiteral("added"), request.uuid,
                 request.nickname, request.title, EngineText(request.major, request.minor)));
    // Warnings leave the report successful; they only point at later steps.
    if (!clientListed)
        report.warnings << QStringLiteral("the catalogue lists no files of the client build %1 "
                                          "yet (see zol_publish client --help)")
                               .arg(buildName);
    // The manifest and the marker both live in the nickname folder. ManifestListsMarker compares
    // the marker's current hash, so a marker rewritten after the manifest was built gets the
    // second warning.
    const QString manifest =
        QDir(request.webRoot).filePath(request.nickname + u'/' + ManifestFileName());
    const QString marker =
        QDir(request.webRoot).filePath(request.nickname + u'/' + MarkerFileName());
    if (!QFileInfo(manifest).isFile())
        report.warnings << QStringLiteral("%1 does not exist yet (see zol_publish manifest --help)")
                               .arg(Native(manifest));
    else if (!ManifestListsMarker(manifest, marker))
        report.warnings << QStringLiteral("%1 does not list %2 as it is now, so the portal would "
                                          "not download it: run zol_publish manifest %3")
                               .arg(Native(manifest), MarkerFileName(),
                                    Native(QDir(request.webRoot).filePath(request.nickname)));
    return report;
}

// Publishes one client build folder. The folder must sit directly in the web root and carry the
// ClientBuildName for the request's platform and engine; every file below it is hashed, and the
// clients rows of that name are replaced by one row per file.
PublishReport PublishClient(const ClientRequest &request, const HashProgress &progress)
{
    QString error;
    if (!RequireFolder(request.webRoot, QStringLiteral("web root"), &error))
        return Failure(error);
    // The canonical path resolves links and "..", so the parent comparison below compares like
    // with like; RequireFolder has already shown the folder exists.
    const QString webRoot = QFileInfo(request.webRoot).canonicalFilePath();
    // A bare name is a build folder of the web root, even when the current
    // folder holds one of that name too; anything else is a path.
    QString buildPath = request.buildFolder;
    const QString inWebRoot = QDir(webRoot).filePath(buildPath);
    // For example, "client-x" becomes webRoot/client-x when that exists or when ./client-x does
    // not, while "./client-x" and "builds/client-x" contain "/" and are kept as paths.
    if (QFileInfo(buildPath).isRelative() && !buildPath.contains(u'/') &&
        (QFileInfo::exists(inWebRoot) || !QFileInfo::exists(buildPath)))
        buildPath = inWebRoot;
    if (!RequireFolder(buildPath, QStringLiteral("client build folder"), &error))
        return Failure(error);
    // Canonical as well, so absolutePath is the real parent folder.
    const QFileInfo build(QFileInfo(buildPath).canonicalFilePath());
    // Only the direct parent is compared: a build nested deeper, or a link that resolves outside
    // the web root, is refused.
    if (build.absolutePath() != webRoot)
        return Failure(QStringLiteral("client build folder %1 is not directly inside the web "
                                      "root %2, where the portal looks for it")
                           .arg(Native(build.filePath()), Native(webRoot)));
    const QString buildName =
        ClientBuildName(PlatformText(request.platform), request.major, request.minor);
    // The name must match exactly, letter case included.
    if (build.fileName() != buildName)
        return Failure(QStringLiteral("client build folder %1 must be named %2 for engine %3 on %4")
                           .arg(build.fileName(), buildName,
                                EngineText(request.major, request.minor),
                                PlatformText(request.platform)));

    QList<PublishedFile> files;
    // File paths come back relative to the build folder, as the zol_client.exe test and the stored
    // filepath below rely on.
    if (!ScanTree(build.filePath(), {}, &files, &error))
        return Failure(error);
    // An empty build is refused before the catalogue is opened.
    if (files.isEmpty())
        return Failure(QStringLiteral("no files below %1").arg(Native(build.filePath())));
    // Hashing finishes before the catalogue is opened, so a failed read leaves the catalogue
    // unchanged.
    if (!HashFiles(&files, progress, &error))
        return Failure(error);

    const QString cataloguePath = QDir(request.webRoot).filePath(CatalogueFileName());
    DatabaseReplacement replacement(cataloguePath);
    if (!replacement.begin(&error))
        return Failure(error);
    {
        Statements sql(replacement.database(), cataloguePath);
        // Deleting the build's old rows first means files removed from the folder drop out, and
        // rerunning the command replaces rows instead of duplicating them.
        if (!CreateCatalogueTables(sql) ||
            !sql.exec(QStringLiteral("DELETE FROM clients WHERE name=?"), {buildName}))
            return Failure(sql.failure);
        for (const PublishedFile &file : files) {
            // The filepath is the build name joined with the relative path; for example, build "x"
            // and file "bin/a.dll" give "x/bin/a.dll". The size is bound as a signed 64-bit value.
            if (!sql.exec(
                    QStringLiteral(
                        "INSERT INTO clients (name, filepath, crc, size) VALUES (?, ?, ?, ?)"),
                    {buildName, QString(buildName + u'/' + file.path), file.crc,
                     qlonglong(file.size)}))
                return Failure(sql.failure);
        }
    }
    if (!replacement.commit(&error))
        return Failure(error);

    PublishReport report =
        Success(QStringLiteral("%1: client build %2, %3, %4")
                    .arg(Native(cataloguePath), buildName,
                         CountOf(files.size(), QStringLiteral("file"), QStringLiteral("files")),
                         CountOf(qint64(TotalSize(files)), QStringLiteral("byte"),
                                 QStringLiteral("bytes"))));
    // Only a file named exactly zol_client.exe at the top of the build counts; a copy in a
    // subfolder does not.
    const bool hasProgram = std::any_of(files.cbegin(), files.cend(), [](const PublishedFile &f) {
        return f.path == QStringLiteral("zol_client.exe");
    });
    if (!hasProgram)
        report.warnings << QStringLiteral("%1 has no zol_client.exe, the program the portal "
                                          "starts when a game is launched")
                               .arg(Native(build.filePath()));
    return report;
}
