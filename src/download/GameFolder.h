#pragma once

#include <QString>

// A game's files live in its uuid folder, a name that comes from the
// catalogue. Downloads write into it, and uninstall removes it, only when the
// portal made it or an earlier install of the game lies there, never when it
// is some folder of the player's that merely has that name.

// The hidden file the portal leaves in each game folder it makes.
QString GameFolderRecordName();

// True when `<uuid>` holds the record, or `<uuid>/<nickname>` holds game.zol,
// the copy of it kept aside, or patch.db (only the portal writes them there;
// a damaged or empty one still counts, so that a repair can mend it).
bool IsPortalGameFolder(const QString &uuid, const QString &nickname);

// Makes `<uuid>` with its record when nothing stands there yet. True when the
// folder may be written: made now, or IsPortalGameFolder (an earlier install
// then gets the record too). Names that cannot name a game's folder are refused.
bool ClaimGameFolder(const QString &uuid, const QString &nickname);

// "Refusing to use folder <uuid>: it was not made by the portal"
QString RefusedFolderText(const QString &uuid);
