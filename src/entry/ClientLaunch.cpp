#include "entry/ClientLaunch.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

bool IsWindowsProgram(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "MZ";
}

QStringList ClientRunner(const QString &configured)
{
    const QStringList runner = configured.simplified().split(u' ', Qt::SkipEmptyParts);
    if (!runner.isEmpty())
        return runner;
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    return wine.isEmpty() ? QStringList() : QStringList{wine};
}

QString StartGameClient(const QString &uuid, const QString &runner)
{
    const QString client = GameClientProgram(uuid);
    QProcess process;
    process.setProgram(client);
    process.setWorkingDirectory(uuid);
#ifndef Q_OS_WIN
    // Publishers build the engine client for Windows; elsewhere it runs
    // through Wine or whatever the player set up in its place.
    if (IsWindowsProgram(client)) {
        QStringList command = ClientRunner(runner);
        if (command.isEmpty())
            return QStringLiteral("a Windows program needs Wine (install wine, or set [client] "
                                  "runner= in zol_portal.ini)");
        process.setProgram(command.takeFirst());
        process.setArguments(command << client);
    } else {
        // Downloaded files carry no execute bit.
        const QFileInfo info(client);
        if (info.isFile())
            QFile::setPermissions(client, info.permissions() | QFileDevice::ExeOwner);
    }
#else
    Q_UNUSED(runner);
#endif
    if (process.startDetached())
        return QString();
    if (process.program() != client)
        return process.program() + QStringLiteral(": ") + process.errorString();
    return process.errorString();
}
