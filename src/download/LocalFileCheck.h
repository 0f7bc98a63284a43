#pragma once

#include "download/Md5.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

// Decides whether a local file already holds the expected bytes by its MD5
// digest, a slice per turn of the event loop, so that a file of gigabytes
// neither freezes the window nor keeps Cancel waiting. All on the calling
// thread.
class LocalFileCheck : public QObject
{
    Q_OBJECT

public:
    enum class Result { Matches, Differs, Pending };

    explicit LocalFileCheck(qint64 sliceBytes, QObject *parent = nullptr);

    // Checks `path` against `crc` (hexadecimal, any case). The first slice is
    // digested at once: a file that it covers is settled here. Pending means
    // that settled() comes from a later turn of the event loop.
    Result start(const QString &path, const QString &crc);
    // Nothing more is read, and settled() does not come.
    void stop();

signals:
    void settled(bool matches);

private:
    Result digestSlice();
    void nextSlice();

    const qint64 sliceBytes;
    QTimer timer;
    QFile file;
    Md5 hash;
    QByteArray buffer;
    QString expected;
};
