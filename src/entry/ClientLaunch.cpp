#include "entry/ClientLaunch.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

QString GameClientProgram(const QString &uuid)
{
    const QString program = uuid + QStringLiteral("/zol_client.exe");
#ifdef Q_OS_WIN
    return program;
#else
    // Qt runs a relative program from inside the working directory, where
    // "<uuid>/zol_client.exe" does not exist.
    return QFileInfo(program).absoluteFilePath();
#endif
}

bool StartGameClient(const QString &uuid)
{
    const QString program = GameClientProgram(uuid);
#ifndef Q_OS_WIN
    // Downloaded files carry no execute bit.
    const QFileInfo info(program);
    if (info.isFile())
        QFile::setPermissions(program, info.permissions() | QFileDevice::ExeOwner);
#endif
    return QProcess::startDetached(program, QStringList(), uuid);
}
