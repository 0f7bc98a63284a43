#pragma once

#include "download/DownloadFile.h"

// The rows of a game's patch.db for the platform (connection "patch.db"),
// in the order the database returns them. `path` is nickname + "/" + filepath.
// `readEditable` (Patch runs only) marks the rows named in the editable table.
QueuedFiles ReadPatchManifest(const QString &databasePath, const QString &uuid,
                              const QString &nickname, const QString &serverUrl, int platform,
                              bool readEditable);

// Takes out of `files` the rows of the game's marker (the manifest path is
// exactly "game.zol"), in their order. The marker tells that a game is
// installed, so a run puts it in place only after every other file arrived.
QList<DownloadFile> TakeMarkerFiles(QList<DownloadFile> &files, const QString &nickname);
