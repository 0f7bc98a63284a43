#pragma once

#include <QString>
#include <QStringList>

// The game client program as it is started: `<uuid>/zol_client.exe`, made
// absolute where a relative program would be looked up in the wrong folder.
QString GameClientProgram(const QString &uuid);

// True when the file is a Windows program (it begins with "MZ").
bool IsWindowsProgram(const QString &path);

// What runs a Windows client elsewhere: the configured runner (a program and
// its fixed arguments, split on blanks), or else `wine` when it is on PATH.
// Empty when there is none.
QStringList ClientRunner(const QString &configured);

// Starts the game client detached, with `<uuid>` as its working directory and
// no arguments of its own; a Windows client outside Windows through `runner`
// (as ClientRunner takes it). Empty when the start succeeded, else the reason.
QString StartGameClient(const QString &uuid, const QString &runner);
