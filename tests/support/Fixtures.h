#pragma once

#include <QByteArray>
#include <QLayout>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

// Builders for the files the portal reads: a catalogue, a game marker, a patch
// manifest, plain files. Each returns false (with a qWarning) when it could not write.

struct CatalogueGame
{
    QString uuid;
    QString nickname;
    QString title;
    QByteArray icon;
    QByteArray description;
    QVariant major = 1; // zol_major_version; a null QVariant stores NULL
    QVariant minor = 0; // zol_minor_version
};

struct ClientRow
{
    QString name; // e.g. "client_windows_1_0"
    QString filepath;
    QString crc;
    QVariant size;
};

struct ManifestRow
{
    QString filepath;
    QString crc;
    QVariant size;
    int platform = 1;
};

struct EditableRow
{
    QString filepath;
    int platform = 1;
};

// library.db with tables games(title, uuid, nickname, icon, description,
// zol_major_version, zol_minor_version) and clients(name, filepath, crc, size).
// `withVersionColumns` false leaves the two version columns out of games.
bool WriteCatalogue(const QString &path, const QList<CatalogueGame> &games,
                    const QList<ClientRow> &clients = {}, bool withVersionColumns = true);

// game.zol with table settings(uuid), one row per given uuid, in order.
bool WriteMarker(const QString &path, const QStringList &uuids);

// patch.db with tables files(filepath, crc, size, platform) and editable(filepath, platform).
bool WritePatchDb(const QString &path, const QList<ManifestRow> &files,
                  const QList<EditableRow> &editable = {});

// Runs the given statements on a new SQLite file (for odd schemas).
bool WriteSqlite(const QString &path, const QStringList &statements);

// Writes bytes to a file, creating the missing folders; replaces an existing file.
bool WriteFile(const QString &path, const QByteArray &bytes);
// The whole file, or an empty array when it cannot be read.
QByteArray ReadFile(const QString &path);
// Writes each file of `files` (relative path to bytes) below `root`.
bool WriteTree(const QString &root, const QMap<QString, QByteArray> &files);
// The bytes of every file below `root`, hidden ones included, by relative path.
QMap<QString, QByteArray> TreeFiles(const QString &root);
// A small image file in the given format ("PNG", "BMP", ...), or one of `size`.
QByteArray ImageBytes(const char *format = "PNG", QSize size = QSize(16, 16));
// The start of a PNG file whose header states this size; no pixels follow.
QByteArray PngStating(quint32 width, quint32 height);
// A valid SVG image of about `size` bytes, drawn with many shapes.
QByteArray SvgBytes(qsizetype size);
// Lower-case hexadecimal MD5.
QString Md5Hex(const QByteArray &bytes);
// Bytes that differ from place to place, the same on every call, so that a
// piece read or digested twice, skipped or shifted shows.
QByteArray Noise(qsizetype size);
// `size` bytes of numbered lines "<seed>0", "<seed>1", ...: a file whose
// pieces tell where they came from.
QByteArray Pattern(const QByteArray &seed, int size);
// True when the section holds nothing but the line an empty list shows.
bool HoldsOnlyFirstStartHint(const QLayout *section);
// A port of 127.0.0.1 that nothing listens on (0 when none could be found).
quint16 RefusedPort();
// Bytes this process has read from files, devices and sockets so far (Linux's
// /proc/self/io), or -1 where that cannot be read.
qint64 BytesRead();
