/*
 * Opens an SQLite file read-only under a connection name unique to each object, and removes that
 * connection when the object is destroyed. open must succeed before database() gives a usable
 * handle.
 */
#include "ReadOnlyDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QString NextConnectionName()
{
    // The counter only grows, so two objects alive at once never share a connection name.
    static int counter = 0;
    return QStringLiteral("zol_publish_read_%1").arg(++counter);
}

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(const QString &path)
    : path(path), connectionName(NextConnectionName())
{
}

ReadOnlyDatabase::~ReadOnlyDatabase()
{
    {
        // This copy of the handle is dropped at the end of the inner scope, before removeDatabase
        // runs; Qt expects no handle to a connection to remain when it is removed.
        QSqlDatabase db = database();
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

bool ReadOnlyDatabase::open(QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    // SQLite reads a file lazily; this is where a file that is no database shows.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        *error = probe.lastError().text();
        return false;
    }
    return true;
}

QSqlDatabase ReadOnlyDatabase::database() const
{
    // Passing false looks up the connection without opening it again.
    return QSqlDatabase::database(connectionName, false);
}
