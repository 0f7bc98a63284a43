#pragma once

#include "TestHttpServer.h"
#include "app/PortalSettings.h"

#include <QString>
#include <QTemporaryDir>

// One test's working folder, the current folder while it lives, with a test
// web server on 127.0.0.1 and settings that point at that server.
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

    TestHttpServer server;
    PortalSettings settings;

private:
    QTemporaryDir dir;
    QString previousDir;
    bool ready = false;
};
