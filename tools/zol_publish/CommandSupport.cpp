/*
 * Helpers shared by the publish commands: builders for success and failure reports, text for
 * counts, platforms and engine versions, folder checks, and Statements, which prepares each SQL
 * text, binds its values in order and records a message when it fails. CreateCatalogueTables and
 * GameFolderNameProblem build on these for the commands.
 */
#include "CommandSupport.h"

#include "download/PathRules.h"

#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

PublishReport Failure(const QString &error)
{
    // Only `error` is set; `ok` and `lines` keep PublishReport's defaults.
    PublishReport report;
    report.error = error;
    return report;
}

PublishReport Success(const QString &line)
{
    PublishReport report;
    report.ok = true;
    report.lines << line;
    return report;
}

QString CountOf(qint64 count, const QString &one, const QString &many)
{
    // For example, 1 gives "1 file" while 0 and 2 give "0 files" and "2 files".
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

QString PlatformText(int platform)
{
    return QString::fromLatin1(PlatformName(platform));
}

QString EngineText(int major, int minor)
{
    // For example, major 2 and minor 3 give "2.3".
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

quint64 TotalSize(const QList<PublishedFile> &files)
{
    quint64 total = 0;
    for (const PublishedFile &file : files)
        total += file.size;
    return total;
}

bool RequireFolder(const QString &path, const QString &what, QString *error)
{
    // Existence is tested first so that a missing path and a file in its place get different
    // messages.
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1 %2 does not exist").arg(what, Native(path));
        return false;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("%1 %2 is not a folder").arg(what, Native(path));
        return false;
    }
    return true;
}

Statements::Statements(const QSqlDatabase &database, const QString &file)
    : query(database), file(file)
{
}

// Values are bound to the "?" placeholders in the order given. A failure to prepare and a failure
// to execute produce the same message, built from lastError. On success, the results stay in
// `query` for the caller to step through with next().
bool Statements::exec(const QString &statement, const QVariantList &values)
{
    if (query.prepare(statement)) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
    }
    failure = QStringLiteral("cannot update %1: %2").arg(Native(file), query.lastError().text());
    return false;
}

bool CreateCatalogueTables(Statements &sql)
{
    // The second table is created only if the first statement succeeds; IF NOT EXISTS leaves an
    // existing table's columns as they are.
    return sql.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS games (title TEXT, uuid TEXT, "
                                   "nickname TEXT, icon BLOB, description BLOB, "
                                   "zol_major_version INTEGER, zol_minor_version INTEGER)")) &&
           sql.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS clients (name TEXT, filepath TEXT, "
                                   "crc TEXT, size INTEGER)"));
}

QString GameFolderNameProblem(const QString &what, const QString &name)
{
    // The checks run in order and the first failure is returned; the uuid-only check applies only
    // when `what` is exactly "--uuid".
    if (!IsSafeFolderName(name))
        return QStringLiteral("%1 \"%2\" is not a plain folder name").arg(what, VisibleName(name));
    if (!IsGameFolderName(name))
        return QStringLiteral("%1 \"%2\" is a name the portal keeps for itself (a game folder "
                              "cannot begin with \".\" or be \"plugins\")")
            .arg(what, name);
    if (what == u"--uuid" && !IsGameUuidFolderName(name))
        return QStringLiteral("%1 \"%2\" is a name the portal keeps for itself (a uuid folder "
                              "cannot be one of the portal's files or Qt's plug-in folders)")
            .arg(what, name);
    return QString();
}
