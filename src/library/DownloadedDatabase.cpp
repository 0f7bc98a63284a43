#include "library/DownloadedDatabase.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace {

// SQLite calls the progress handler every `stepsPerCall` instructions of a
// statement; a statement that runs past the budget is interrupted. The budget
// is far above what reading any real catalogue or manifest takes.
constexpr int stepsPerCall = 1000;
constexpr int callsPerStatement = 50000;
// Longest text or blob a statement may make.
constexpr int longestValue = 64 * 1024 * 1024;

// One thread runs every statement, one step at a time.
int callsInStatement = 0;

int CountSteps(void *)
{
    return ++callsInStatement > callsPerStatement ? 1 : 0;
}

int StatementBegins(unsigned type, void *, void *, void *)
{
    if (type == SQLITE_TRACE_STMT)
        callsInStatement = 0;
    return 0;
}

bool Bound(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    if (!connection)
        return false;
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, longestValue);
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, StatementBegins, nullptr);
    sqlite3_progress_handler(connection, stepsPerCall, CountSteps, nullptr);
    return true;
}

} // namespace

bool OpenDownloadedDatabase(const QString &connectionName, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // Read-only also keeps a missing file from being made.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return false;
    // An unbounded connection is not used at all.
    if (!Bound(db)) {
        db.close();
        return false;
    }
    return true;
}

bool IsPlainTable(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = ? "
                                      "COLLATE NOCASE")))
        return false;
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return false;
    return query.value(0).toString() == u"table" &&
           !query.value(1).toString().simplified().startsWith(QLatin1String("CREATE VIRTUAL"),
                                                              Qt::CaseInsensitive);
}
