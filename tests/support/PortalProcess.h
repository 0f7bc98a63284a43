#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// A process for one of the built programs: Qt's offscreen platform, `folder`
// as its working directory, standard output and error merged. Not started.
std::unique_ptr<QProcess> OffscreenProcess(const QString &folder);

// Kills the process when it still runs, waits for its end and releases it.
void EndProcess(std::unique_ptr<QProcess> &process);
