/*
 * Makes a test's working folder the current folder, sends the program log to a separate file and
 * starts the local web server. The earlier folder and log settings are saved first so the
 * destructor can put them back.
 */
#include "ServedWorkspace.h"

#include "app/ProgramLog.h"

#include <QDir>

ServedWorkspace::ServedWorkspace()
    : previousDir(QDir::currentPath()), previousLog(strProgramLog), previousLogEnabled(logEnabled)
{
    // If any step fails, ready stays false. The destructor still restores the current folder, even
    // if it had already changed.
    if (!dir.isValid() || !logDir.isValid() || !QDir::setCurrent(dir.path()) || !server.listen())
        return;
    strProgramLog = logPath().toStdString();
    logEnabled = true;
    settings.webUrl = server.baseUrl().toStdString();
    settings.webPort = server.port();
    ready = true;
}

ServedWorkspace::~ServedWorkspace()
{
    QDir::setCurrent(previousDir);
    strProgramLog = previousLog;
    logEnabled = previousLogEnabled;
}
