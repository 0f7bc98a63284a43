#pragma once

#include "TestHttpServer.h"
#include "app/PortalSettings.h"

#include <QString>
#include <QTemporaryDir>

#include <string>

// One test's working folder, the current folder while it lives, with a test
// web server on 127.0.0.1 and settings that point at that server. The program
// log goes to a file of its own outside the folder, so the folder holds only
// what a run wrote there.
class ServedWorkspace
{
public:
    ServedWorkspace();
    ~ServedWorkspace(); // the earlier current folder comes back first
    ServedWorkspace(const ServedWorkspace &) = delete;
    ServedWorkspace &operator=(const ServedWorkspace &) = delete;

    // False when the folder or the server could not be set up.
    bool isReady() const { return ready; }
    QString path() const { return dir.path(); }
    QString local(const QString &relative) const { return dir.filePath(relative); }
    QString logPath() const { return logDir.filePath(QStringLiteral("zol.log")); }

    TestHttpServer server;
    PortalSettings settings;

private:
    QTemporaryDir dir;
    QTemporaryDir logDir;
    QString previousDir;
    std::string previousLog;
    bool previousLogEnabled;
    bool ready = false;
};
