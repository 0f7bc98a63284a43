#pragma once

#include <QString>

// The game client program as it is started: `<uuid>/zol_client.exe`, made
// absolute where a relative program would be looked up in the wrong folder.
QString GameClientProgram(const QString &uuid);

// Starts the game client detached, with `<uuid>` as its working directory and
// no arguments. True when the start succeeded.
bool StartGameClient(const QString &uuid);
