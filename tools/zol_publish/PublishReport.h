#pragma once

#include <QString>
#include <QStringList>

// What a command did: on success the lines for standard output, otherwise one error.
struct PublishReport
{
    bool ok = false;
    QString error;
    QStringList lines;
    QStringList warnings;
};
