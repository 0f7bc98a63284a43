#pragma once

#include <QString>

// A name that can be one folder on every platform: not empty, not "." or "..",
// no "/", "\", ":" or control character, not ending in a dot or a blank.
bool IsSafeFolderName(const QString &name);

// A safe folder name that is not one the portal keeps for itself: not hidden
// (beginning with "."), and not "plugins" in any letter case, where Qt looks
// for its plug-ins beside the program.
bool IsGameFolderName(const QString &name);

// A game folder name that may also stand in the working directory as a
// game's uuid folder: not one of the portal's own files there, and not one of
// the folders Qt searches for plug-ins beside the program (in a portable
// install the program's folder is the working directory).
bool IsGameUuidFolderName(const QString &name);

// A relative path with "/" separators that stays below its folder: not empty,
// not absolute, no drive letter, no "\" or ":", no empty, "." or ".." segment,
// no control character, and no segment ending in ".zolaside" (in any letter
// case), the names of the copies the portal keeps aside in a game's folder.
bool IsSafeRelativePath(const QString &path);

// The name as it can be shown in a message or a log line: each control
// character becomes \xNN, so a line end in it cannot start a line of its own.
QString VisibleName(const QString &name);
