#pragma once

#include <QByteArray>
#include <QtGlobal>

// The value of a "Range" header that asks for everything from byte `offset` on:
// "bytes=<offset>-".
QByteArray RangeFrom(quint64 offset);

// The first byte that a "Content-Range" value such as "bytes 100-999/1000"
// names, or -1 when the value names no byte range.
qint64 ContentRangeStart(const QByteArray &value);
