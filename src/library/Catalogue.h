#pragma once

#include "library/GameInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// The games of the catalogue connection, ordered by uuid (a later row with the
// same uuid replaces an earlier one). Rows whose uuid or nickname cannot name
// a game's folder (IsGameFolderName) are left out; their uuids go to `unsafeUuids`, in row order.
QList<GameInfo> ReadCatalogueGames(const QString &connectionName, QStringList *unsafeUuids);

// Whether `<uuid>/<nickname>/game.zol` names this game (probe connection "GAME"):
// its table `settings`, a plain table, names the uuid in its first row.
bool MarkerNamesGame(const QString &uuid, const QString &nickname);
