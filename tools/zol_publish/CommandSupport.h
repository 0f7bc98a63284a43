#pragma once

#include "DatabaseReplacement.h"
#include "PublishReport.h"
#include "PublishTree.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Helpers that the commands share.

QString Native(const QString &path);
PublishReport Failure(const QString &error);
// A command that did its work, with its first line for standard output.
PublishReport Success(const QString &line);

// "1 file", "2 files": `count` and the word that fits it.
QString CountOf(qint64 count, const QString &one, const QString &many);

QString PlatformText(int platform);
QString EngineText(int major, int minor);
quint64 TotalSize(const QList<PublishedFile> &files);

// Empty when `name` may name a game's folder; otherwise why not, calling the
// name `what` ("--uuid", "game folder name", ...).
QString GameFolderNameProblem(const QString &what, const QString &name);

// False, with a message that calls the folder `what`, when `path` is no folder.
bool RequireFolder(const QString &path, const QString &what, QString *error);

// Statements on one database, every value bound; a failure names the file and
// SQLite's reason.
class Statements
{
public:
    Statements(const QSqlDatabase &database, const QString &file);

    bool exec(const QString &statement, const QVariantList &values = {});

    QSqlQuery query;
    QString failure;

private:
    QString file;
};

// The tables the portal reads from library.db; an existing catalogue keeps its own.
bool CreateCatalogueTables(Statements &sql);
