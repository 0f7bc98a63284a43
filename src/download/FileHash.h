#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class Md5;
class QFile;

// Lower-case hexadecimal MD5 of the file's contents, read in pieces;
// empty when the file cannot be opened for reading.
QString fileHash(const QString &path);

// Adds up to `maxBytes` more of `file` (open for reading) to `hash`, read
// through `buffer`, which is reused from call to call. Returns the bytes
// added: 0 at the end of the file, -1 when reading failed.
qint64 HashFileSlice(QFile &file, Md5 &hash, qint64 maxBytes, QByteArray &buffer);
