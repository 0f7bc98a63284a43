#pragma once

#include <QString>

// Renames `from` to `to` in one step, replacing a file at `to`: a reader sees
// the old file or the new one, never a mix. Fails when `to` is a folder.
bool ReplaceFile(const QString &from, const QString &to);

// True when anything stands at `path`, a link that leads nowhere included.
bool Stands(const QString &path);
