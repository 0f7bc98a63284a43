/*
 * Builds and tears down child processes for tests. OffscreenProcess returns an unstarted QProcess
 * that uses the offscreen platform, runs in a given folder and merges its output channels.
 * EndProcess kills a process that is still running and then releases it.
 */
#include "PortalProcess.h"

#include <QProcessEnvironment>

std::unique_ptr<QProcess> OffscreenProcess(const QString &folder)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder);
    process->setProcessChannelMode(QProcess::MergedChannels);
    return process;
}

void EndProcess(std::unique_ptr<QProcess> &process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        // Waits at most ten seconds, and the pointer is reset whether or not the process ended by
        // then.
        process->waitForFinished(10000);
    }
    process.reset();
}
