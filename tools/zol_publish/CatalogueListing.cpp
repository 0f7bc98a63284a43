/*
 * Reads the catalogue for two commands. PublishList prints its games and client builds as aligned
 * tables, and PublishRemove deletes one game's row. Both start with ExistingCatalogue, so neither
 * creates a catalogue. PublishList opens the file through ReadOnlyDatabase. PublishRemove goes
 * through DatabaseReplacement and Statements like the publishing commands, committing only after
 * its statement scope has ended.
 */
#include "PublishCommands.h"

#include "CommandSupport.h"
#include "ReadOnlyDatabase.h"
#include "download/PathRules.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QVariant>

#include <algorithm>

namespace {

// Rows of cells, each column but the last padded to its widest cell.
QStringList Aligned(const QList<QStringList> &rows)
{
    // Widths cover every row, the header included, and rows may differ in length. For example,
    // rows {"ab","x"} and {"abcd","y"} give a first width of 4, so "ab" is padded to 6 characters:
    // "ab    x".
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths.at(i), row.at(i).size());
        }
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row.at(i).leftJustified(widths.at(i) + 2) : row.at(i);
        lines << line;
    }
    return lines;
}

QString EngineCell(const QVariant &major, const QVariant &minor)
{
    bool majorOk = false;
    bool minorOk = false;
    const int majorNumber = major.toInt(&majorOk);
    const int minorNumber = minor.toInt(&minorOk);
    // A column that does not convert to an int, such as text that is not a number, shows "-" in
    // place of a version.
    return majorOk && minorOk ? EngineText(majorNumber, minorNumber) : QStringLiteral("-");
}

// The catalogue's path, failing when there is none: neither command may create it.
bool ExistingCatalogue(const QString &webRoot, QString *path, QString *error)
{
    if (!RequireFolder(webRoot, QStringLiteral("web root"), error))
        return false;
    *path = QDir(webRoot).filePath(CatalogueFileName());
    if (!QFileInfo(*path).isFile()) {
        *error = QStringLiteral("%1 does not exist (zol_publish game and client write it)")
                     .arg(Native(*path));
        return false;
    }
    return true;
}

} // namespace

// Prints a summary line, then a games table sorted by the shown uuid and a client build table
// sorted by name, each under a blank line and a header row.
PublishReport PublishList(const ListRequest &request)
{
    QString path;
    QString error;
    if (!ExistingCatalogue(request.webRoot, &path, &error))
        return Failure(error);
    ReadOnlyDatabase catalogue(path);
    // Any open failure is reported as the file not being a SQLite database, with the reason
    // attached.
    if (!catalogue.open(&error))
        return Failure(QStringLiteral("%1 is not a SQLite database (%2)").arg(Native(path), error));

    QSqlQuery games(catalogue.database());
    if (!games.exec(QStringLiteral("SELECT uuid, nickname, zol_major_version, zol_minor_version, "
                                   "title FROM games")))
        return Failure(
            QStringLiteral("cannot read %1: %2").arg(Native(path), games.lastError().text()));
    // Cells follow the SELECT's column order; the rows are later sorted on their first cell with
    // QString's case-sensitive ordering.
    QList<QStringList> gameRows;
    while (games.next())
        gameRows.append(
            {VisibleName(games.value(0).toString()), VisibleName(games.value(1).toString()),
             EngineCell(games.value(2), games.value(3)), VisibleName(games.value(4).toString())});
    // The portal lists its games in this order too.
    std::sort(gameRows.begin(), gameRows.end(),
              [](const QStringList &a, const QStringList &b) { return a.at(0) < b.at(0); });

    QSqlQuery builds(catalogue.database());
    // total() yields a floating-point sum, which is 0.0 rather than NULL for an empty group;
    // toLongLong turns it back into a whole byte count.
    if (!builds.exec(QStringLiteral(
            "SELECT name, count(*), total(size) FROM clients GROUP BY name ORDER BY name")))
        return Failure(
            QStringLiteral("cannot read %1: %2").arg(Native(path), builds.lastError().text()));
    QList<QStringList> buildRows;
    while (builds.next())
        buildRows.append({VisibleName(builds.value(0).toString()), builds.value(1).toString(),
                          QString::number(builds.value(2).toLongLong())});

    // The counts are taken before the header rows are prepended, so headers are not counted.
    PublishReport report =
        Success(QStringLiteral("%1: %2, %3")
                    .arg(Native(path),
                         CountOf(gameRows.size(), QStringLiteral("game"), QStringLiteral("games")),
                         CountOf(buildRows.size(), QStringLiteral("client build"),
                                 QStringLiteral("client builds"))));
    // An empty table prints neither a blank line nor a header.
    if (!gameRows.isEmpty()) {
        gameRows.prepend({QStringLiteral("uuid"), QStringLiteral("nickname"),
                          QStringLiteral("engine"), QStringLiteral("title")});
        report.lines << QString() << Aligned(gameRows);
    }
    if (!buildRows.isEmpty()) {
        buildRows.prepend(
            {QStringLiteral("client build"), QStringLiteral("files"), QStringLiteral("bytes")});
        report.lines << QString() << Aligned(buildRows);
    }
    return report;
}

// Deletes every games row whose uuid matches in any letter case. The game's folder and files on
// disk are left alone, as the report's second line says.
PublishReport PublishRemove(const RemoveRequest &request)
{
    QString path;
    QString error;
    if (!ExistingCatalogue(request.webRoot, &path, &error))
        return Failure(error);
    DatabaseReplacement replacement(path);
    if (!replacement.begin(&error))
        return Failure(error);
    QString nickname;
    QString title;
    {
        Statements sql(replacement.database(), path);
        // The game command replaces rows by uuid in any letter case; so does this one.
        if (!sql.exec(
                QStringLiteral("SELECT nickname, title FROM games WHERE lower(uuid)=lower(?)"),
                {request.uuid}))
            return Failure(sql.failure);
        // No matching row is a failure, returned before commit.
        if (!sql.query.next())
            return Failure(QStringLiteral("%1 lists no game %2 (see zol_publish list)")
                               .arg(Native(path), request.uuid));
        // Nickname and title come from the first matching row and are used only in the report and
        // in the folder it names.
        nickname = VisibleName(sql.query.value(0).toString());
        title = VisibleName(sql.query.value(1).toString());
        if (!sql.exec(QStringLiteral("DELETE FROM games WHERE lower(uuid)=lower(?)"),
                      {request.uuid}))
            return Failure(sql.failure);
    }
    if (!replacement.commit(&error))
        return Failure(error);

    PublishReport report = Success(QStringLiteral("%1: removed game %2 (%3) \"%4\"")
                                       .arg(Native(path), request.uuid, nickname, title));
    report.lines << QStringLiteral("Its files stay in %1; delete that folder yourself if it "
                                   "should go too.")
                        .arg(Native(QDir(request.webRoot).filePath(nickname)));
    return report;
}
