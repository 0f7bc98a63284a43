/*
 * Builds the Range value that resumes a download at an offset, and reads back the start byte that
 * a Content-Range reply names.
 */
#include "download/ByteRange.h"

QByteArray RangeFrom(quint64 offset)
{
    return "bytes=" + QByteArray::number(offset) + '-';
}

qint64 ContentRangeStart(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    const QByteArray unit = "bytes ";
    if (!text.startsWith(unit) && !text.toLower().startsWith(unit))
        return -1;
    const QByteArray range = text.mid(unit.size()).trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash <= 0 || slash < dash)
        return -1;
    const QByteArray first = range.left(dash);
    for (const char c : first) {
        if (c < '0' || c > '9')
            return -1;
    }
    bool ok = false;
    const qint64 start = first.toLongLong(&ok);
    return ok ? start : -1;
}
