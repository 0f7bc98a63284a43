/*
 * Writes a game folder's manifest database and its marker file. PublishManifest checks the folder
 * and its name, scans the files below it while skipping the manifest and its replacement's
 * temporary files, resolves the editable patterns, hashes the files, and then rewrites this
 * platform's rows. The rewrite goes through a DatabaseReplacement: begin, write through a
 * Statements object, then commit. PublishMarker uses the same begin, write, commit sequence to set
 * the uuid in the marker's settings table. In both, the Statements object lives in an inner block
 * that ends before commit is called, and the first error of any step becomes a Failure report.
 */
#include "PublishCommands.h"

#include "CommandSupport.h"
#include "FetchableName.h"
#include "PathPattern.h"
#include "download/PathRules.h"

#include <QDir>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>

namespace {

// The game folder's name is the nickname in every address of the game.
bool CheckNickname(const QString &folder, QString *error)
{
    // The nickname is the last component of the folder's path. It must pass two tests in turn:
    // GameFolderNameProblem, then UnfetchableReason; each returns an empty string when the name is
    // acceptable.
    const QString nickname = QFileInfo(FolderPath(folder)).fileName();
    *error = GameFolderNameProblem(QStringLiteral("game folder name"), nickname);
    if (!error->isEmpty())
        return false;
    const QString reason = UnfetchableReason(nickname);
    if (!reason.isEmpty()) {
        *error = QStringLiteral("game folder name \"%1\" cannot be fetched by the portal: %2 "
                                "(rename it without %3)")
                     .arg(nickname, reason, UnfetchableCharacters());
        return false;
    }
    return true;
}

// The sorted paths that the patterns mark; fails on a pattern that matches nothing.
bool EditablePaths(const QStringList &patterns, const QList<PublishedFile> &files,
                   const QString &folder, QStringList *editable, QString *error)
{
    for (const QString &pattern : patterns) {
        const QRegularExpression expression = PathPatternExpression(pattern);
        qsizetype matched = 0;
        for (const PublishedFile &file : files) {
            if (expression.match(file.path).hasMatch()) {
                ++matched;
                if (!editable->contains(file.path))
                    editable->append(file.path);
            }
        }
        if (matched == 0) {
            *error = QStringLiteral("--editable %1 matches no file below %2")
                         .arg(pattern, Native(folder));
            return false;
        }
    }
    // Sorted so the editable rows come out in path order, whatever order the patterns were given
    // in.
    editable->sort();
    return true;
}

// Creates both tables when absent, then rewrites only the given platform's rows: a run with
// platform 2 deletes and reinserts the platform 2 rows and keeps the platform 1 rows. Stops at the
// first failing statement, whose message the caller reads from sql.failure.
bool WriteManifestRows(Statements &sql, int platform, const QList<PublishedFile> &files,
                       const QStringList &editable)
{
    if (!sql.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS files (filepath TEXT, crc TEXT, "
                                 "size INTEGER, platform INTEGER)")) ||
        !sql.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS editable (filepath TEXT, platform INTEGER)")))
        return false;
    // Rows of other platforms belong to other runs of this command.
    if (!sql.exec(QStringLiteral("DELETE FROM files WHERE platform=?"), {platform}) ||
        !sql.exec(QStringLiteral("DELETE FROM editable WHERE platform=?"), {platform}))
        return false;
    for (const PublishedFile &file : files) {
        if (!sql.exec(QStringLiteral(
                          "INSERT INTO files (filepath, crc, size, platform) VALUES (?, ?, ?, ?)"),
                      {file.path, file.crc, qlonglong(file.size), platform}))
            return false;
    }
    for (const QString &path : editable) {
        if (!sql.exec(QStringLiteral("INSERT INTO editable (filepath, platform) VALUES (?, ?)"),
                      {path, platform}))
            return false;
    }
    return true;
}

} // namespace

PublishReport PublishManifest(const ManifestRequest &request, const HashProgress &progress)
{
    QString error;
    if (!RequireFolder(request.folder, QStringLiteral("game folder"), &error) ||
        !CheckNickname(request.folder, &error))
        return Failure(error);

    const QString folder = request.folder;
    const QString manifestPath = QDir(folder).filePath(ManifestFileName());
    const QString temporary = DatabaseReplacement::TemporaryPath(ManifestFileName());
    // The manifest itself, the replacement's temporary file and its "-journal" file are left out
    // so that none of them is listed as a game file when present in the folder.
    const QStringList skip{ManifestFileName(), temporary, temporary + QStringLiteral("-journal")};
    QList<PublishedFile> files;
    if (!ScanTree(folder, skip, &files, &error))
        return Failure(error);
    // An empty folder fails before any pattern or hashing work is done.
    if (files.isEmpty())
        return Failure(QStringLiteral("no files below %1").arg(Native(folder)));
    QStringList editable;
    // Patterns are checked before hashing, so a pattern that matches nothing fails without reading
    // every file.
    if (!EditablePaths(request.editablePatterns, files, folder, &editable, &error) ||
        !HashFiles(&files, progress, &error))
        return Failure(error);

    DatabaseReplacement replacement(manifestPath);
    if (!replacement.begin(&error))
        return Failure(error);
    {
        Statements sql(replacement.database(), manifestPath);
        if (!WriteManifestRows(sql, request.platform, files, editable))
            return Failure(sql.failure);
    }
    if (!replacement.commit(&error))
        return Failure(error);

    PublishReport report = Success(
        QStringLiteral("%1: %2, %3, %4 editable, platform %5")
            .arg(Native(manifestPath),
                 CountOf(files.size(), QStringLiteral("file"), QStringLiteral("files")),
                 CountOf(qint64(TotalSize(files)), QStringLiteral("byte"), QStringLiteral("bytes")),
                 QString::number(editable.size()), PlatformText(request.platform)));
    // The path must equal the marker's name exactly, so only a marker directly in the game folder
    // counts.
    const bool hasMarker = std::any_of(files.cbegin(), files.cend(), [](const PublishedFile &f) {
        return f.path == MarkerFileName();
    });
    // A missing marker is only a warning; the manifest is still written and reported.
    if (!hasMarker)
        report.warnings << QStringLiteral("%1 has no %2, so the portal will never list the game "
                                          "as installed (see zol_publish marker --help)")
                               .arg(Native(folder), MarkerFileName());
    return report;
}

// Checks the uuid by the same folder-name rules as a nickname, since it also names the game's
// folder on the player's disk. Then it sets the uuid in every row of settings, or inserts one row
// when the table is empty.
PublishReport PublishMarker(const MarkerRequest &request)
{
    QString error;
    if (!RequireFolder(request.folder, QStringLiteral("game folder"), &error))
        return Failure(error);
    error = GameFolderNameProblem(QStringLiteral("--uuid"), request.uuid);
    if (!error.isEmpty())
        return Failure(error);
    const QString markerPath = QDir(request.folder).filePath(MarkerFileName());
    DatabaseReplacement replacement(markerPath);
    if (!replacement.begin(&error))
        return Failure(error);
    {
        // The game keeps its own settings in this table too; only the uuid is ours.
        Statements sql(replacement.database(), markerPath);
        if (!sql.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings (uuid TEXT)")) ||
            !sql.exec(QStringLiteral("SELECT count(*) FROM settings")))
            return Failure(sql.failure);
        // count(*) yields one row; a failed next() or a count of zero both mean an empty table and
        // lead to the INSERT.
        const bool hasRow = sql.query.next() && sql.query.value(0).toLongLong() > 0;
        if (!sql.exec(hasRow ? QStringLiteral("UPDATE settings SET uuid=?")
                             : QStringLiteral("INSERT INTO settings (uuid) VALUES (?)"),
                      {request.uuid}))
            return Failure(sql.failure);
    }
    if (!replacement.commit(&error))
        return Failure(error);

    return Success(QStringLiteral("%1: game %2").arg(Native(markerPath), request.uuid));
}
