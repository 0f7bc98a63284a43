#pragma once

#include <QString>

class QSqlDatabase;

// A SQLite file that came from a server or lies in a game folder: opened
// read-only under `connectionName`, so nothing is ever written into it, and
// every statement on it is bounded, so that a view over an endless query or a
// giant value fails instead of holding the window. The connection stays
// registered (and open when that worked); the caller removes it.
bool OpenDownloadedDatabase(const QString &connectionName, const QString &path);

// Whether `name` is an ordinary table of the database, not a view or a
// virtual table whose reading runs code of the file's making.
bool IsPlainTable(const QSqlDatabase &db, const QString &name);
