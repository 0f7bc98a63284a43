#include "app/NarrowText.h"

#include <QByteArray>
#include <QFile>

QString FromNarrow(const std::string &text)
{
    return QString::fromLocal8Bit(QByteArray::fromStdString(text));
}

std::string ToNarrow(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

std::string FileSystemPath(const std::string &path)
{
#ifdef Q_OS_WIN
    return QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(path))).toStdString();
#else
    // Names are plain bytes here; a trip through text would replace the bytes
    // that are not valid in the local encoding and so name another file.
    return path;
#endif
}
