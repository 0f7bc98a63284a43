/*
 * Builds the inputs the tests feed the portal: SQLite databases, plain files and trees, generated
 * images and byte patterns, plus small probes of the environment. Every database builder goes
 * through WithNewDatabase, which deletes the old file, opens a uniquely named connection, runs one
 * fill callback inside a transaction and removes the connection again. Exec and ExecPrepared print
 * the failing statement and its error and turn it into false, which the callbacks pass upward. The
 * byte generators are deterministic, so equal arguments give equal bytes.
 */
#include "Fixtures.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

namespace {

QString NextConnectionName()
{
    // Connections are registered globally by name, so each call takes the next name: fixture-0,
    // fixture-1 and so on.
    static QAtomicInt counter;
    return QStringLiteral("fixture-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Opens a fresh SQLite file, runs `fill` inside one transaction, removes the connection.
template <typename Fill> bool WithNewDatabase(const QString &path, Fill fill)
{
    // Deleting first keeps tables from an earlier run out of the new file.
    QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning() << "cannot create folder for" << path;
        return false;
    }
    const QString name = NextConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            db.transaction();
            QSqlQuery query(db);
            ok = fill(query);
            // Commit runs even when fill failed; the result is true only when both succeeded.
            ok = db.commit() && ok;
            db.close();
        } else {
            qWarning() << "cannot open" << path << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool Exec(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qWarning() << statement << query.lastError().text();
    return false;
}

bool ExecPrepared(QSqlQuery &query)
{
    if (query.exec())
        return true;
    qWarning() << query.lastQuery() << query.lastError().text();
    return false;
}

} // namespace

bool WriteCatalogue(const QString &path, const QList<CatalogueGame> &games,
                    const QList<ClientRow> &clients, bool withVersionColumns)
{
    return WithNewDatabase(path, [&](QSqlQuery &query) {
        const QString versions = withVersionColumns ? QStringLiteral(", zol_major_version INTEGER, "
                                                                     "zol_minor_version INTEGER")
                                                    : QString();
        if (!Exec(query, QStringLiteral("CREATE TABLE games (title TEXT, uuid TEXT, nickname "
                                        "TEXT, icon BLOB, description BLOB%1)")
                             .arg(versions)))
            return false;
        if (!Exec(query, QStringLiteral("CREATE TABLE clients (name TEXT, filepath TEXT, crc "
                                        "TEXT, size INTEGER)")))
            return false;
        for (const CatalogueGame &game : games) {
            // Seven placeholders with the version columns, five without, matching the bound values
            // below.
            query.prepare(withVersionColumns
                              ? QStringLiteral("INSERT INTO games VALUES (?, ?, ?, ?, ?, ?, ?)")
                              : QStringLiteral("INSERT INTO games VALUES (?, ?, ?, ?, ?)"));
            query.addBindValue(game.title);
            query.addBindValue(game.uuid);
            query.addBindValue(game.nickname);
            query.addBindValue(game.icon);
            query.addBindValue(game.description);
            if (withVersionColumns) {
                query.addBindValue(game.major);
                query.addBindValue(game.minor);
            }
            if (!ExecPrepared(query))
                return false;
        }
        for (const ClientRow &client : clients) {
            query.prepare(QStringLiteral("INSERT INTO clients VALUES (?, ?, ?, ?)"));
            query.addBindValue(client.name);
            query.addBindValue(client.filepath);
            query.addBindValue(client.crc);
            query.addBindValue(client.size);
            if (!ExecPrepared(query))
                return false;
        }
        return true;
    });
}

bool WriteMarker(const QString &path, const QStringList &uuids)
{
    return WithNewDatabase(path, [&](QSqlQuery &query) {
        if (!Exec(query, QStringLiteral("CREATE TABLE settings (uuid TEXT)")))
            return false;
        for (const QString &uuid : uuids) {
            query.prepare(QStringLiteral("INSERT INTO settings VALUES (?)"));
            query.addBindValue(uuid);
            if (!ExecPrepared(query))
                return false;
        }
        return true;
    });
}

bool WritePatchDb(const QString &path, const QList<ManifestRow> &files,
                  const QList<EditableRow> &editable)
{
    return WithNewDatabase(path, [&](QSqlQuery &query) {
        // The second table is only created when the first succeeded.
        if (!Exec(query, QStringLiteral("CREATE TABLE files (filepath TEXT, crc TEXT, size "
                                        "INTEGER, platform INTEGER)")) ||
            !Exec(query, QStringLiteral("CREATE TABLE editable (filepath TEXT, platform INTEGER)")))
            return false;
        for (const ManifestRow &row : files) {
            query.prepare(QStringLiteral("INSERT INTO files VALUES (?, ?, ?, ?)"));
            query.addBindValue(row.filepath);
            query.addBindValue(row.crc);
            query.addBindValue(row.size);
            query.addBindValue(row.platform);
            if (!ExecPrepared(query))
                return false;
        }
        for (const EditableRow &row : editable) {
            query.prepare(QStringLiteral("INSERT INTO editable VALUES (?, ?)"));
            query.addBindValue(row.filepath);
            query.addBindValue(row.platform);
            if (!ExecPrepared(query))
                return false;
        }
        return true;
    });
}

bool WriteSqlite(const QString &path, const QStringList &statements)
{
    return WithNewDatabase(path, [&](QSqlQuery &query) {
        for (const QString &statement : statements) {
            if (!Exec(query, statement))
                return false;
        }
        return true;
    });
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "cannot write" << path << file.errorString();
        return false;
    }
    // Success only when every byte was written.
    return file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A missing file gives the same empty result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString Md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool WriteTree(const QString &root, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!WriteFile(root + u'/' + it.key(), it.value()))
            return false;
    }
    return true;
}

QMap<QString, QByteArray> TreeFiles(const QString &root)
{
    QMap<QString, QByteArray> files;
    const QDir base(QDir(root).absolutePath());
    // Hidden files are included; folders become no entries of their own, only files.
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(base.relativeFilePath(path), ReadFile(path));
    }
    return files;
}

QByteArray ImageBytes(const char *format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

namespace {

quint32 Crc32(const QByteArray &bytes)
{
    // Starts from all ones, shifts each byte in from the low bit, and the mask 0u - (crc & 1u) is
    // all ones or zero to pick the conditional XOR; the result is inverted.
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray BigEndian(quint32 value)
{
    // Most significant byte first, e.g. 13 becomes 00 00 00 0d.
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

} // namespace

QByteArray PngStating(quint32 width, quint32 height)
{
    // Eight-bit RGB, no interlace; the chunk's checksum is right, so only the size tells.
    const QByteArray header =
        "IHDR" + BigEndian(width) + BigEndian(height) + QByteArray::fromHex("0802000000");
    // The length 13 counts the header's data after its type: width 4, height 4 and the 5 trailing
    // bytes; the checksum covers type and data.
    return QByteArray::fromHex("89504e470d0a1a0a") + BigEndian(13) + header +
           BigEndian(Crc32(header));
}

QByteArray SvgBytes(qsizetype size)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">";
    // Stops once six bytes short of size; the closing tag is six bytes, so the result is at least
    // size long, exceeding it by less than one circle.
    for (int i = 0; svg.size() < size - 6; ++i)
        svg += "<circle cx=\"" + QByteArray::number(i % 64) + "\" cy=\"" +
               QByteArray::number(i / 64 % 64) + "\" r=\"9\" fill=\"#0a0\" opacity=\"0.5\"/>";
    return svg + "</svg>";
}

QByteArray Noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed makes every call give the same bytes; each byte is the state's top eight bits.
    quint32 state = 12345;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return bytes;
}

QByteArray Pattern(const QByteArray &seed, int size)
{
    QByteArray bytes;
    // Lines are added until long enough, then cut, e.g. Pattern("a", 5): "a0\n" + "a1\n" is cut to
    // "a0\na1".
    for (int i = 0; bytes.size() < size; ++i)
        bytes += seed + QByteArray::number(i) + '\n';
    bytes.truncate(size);
    return bytes;
}

bool HoldsOnlyFirstStartHint(const QLayout *section)
{
    return section->count() == 1 && section->itemAt(0)->widget() &&
           section->itemAt(0)->widget()->objectName() == QStringLiteral("labelHint");
}

quint16 RefusedPort()
{
    // Port 0 asks the system for a free port, which close() releases again.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

qint64 BytesRead()
{
    // Only Linux provides this file; elsewhere the result is -1.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The value follows the six characters of "rchar:".
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
