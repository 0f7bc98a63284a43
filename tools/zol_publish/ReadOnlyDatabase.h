#pragma once

#include <QSqlDatabase>
#include <QString>

// An existing SQLite file opened for reading only, under a connection of its
// own that goes away with the object. Checks and listings use it, so they
// cannot change a database that a web server may be serving.
class ReadOnlyDatabase
{
public:
    explicit ReadOnlyDatabase(const QString &path);
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

    // False, with SQLite's reason in `error`, when the file does not open as a database.
    bool open(QString *error);
    QSqlDatabase database() const;

private:
    QString path;
    QString connectionName;
};
