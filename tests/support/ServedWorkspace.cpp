#include "ServedWorkspace.h"

#include <QDir>

ServedWorkspace::ServedWorkspace() : previousDir(QDir::currentPath())
{
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !server.listen())
        return;
    settings.webUrl = server.baseUrl().toStdString();
    settings.webPort = server.port();
    ready = true;
}

ServedWorkspace::~ServedWorkspace()
{
    QDir::setCurrent(previousDir);
}
