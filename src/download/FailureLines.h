#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The lines that tell a player which file of a run was lost and why. Under a
// failed file's own line ("Network Error: 203", "Checksum mismatch: ...") one
// more names the file and the reason in words; the run's count line is
// followed by the lost files' paths.

// "<path>: <words>".
QString FileFailureLine(const QString &path, const QString &words);

// A body whose digest is not the manifest's.
QString ChecksumMismatchWords();
// A body longer than the `size` bytes the manifest gives.
QString OversizeWords(quint64 size);
// Why `folder` could not be made: a file that stands in the way of it or of
// a folder above it, or else no more than that it could not be made.
QString FolderFailureWords(const QString &folder);
// A file that could not be written: "disk full" for a full volume, else the
// system's own reason.
QString SaveFailureWords(QFileDevice::FileError error, const QString &systemText);

// Paths listed under the count line, at most.
constexpr int lostPathsShown = 20;

// The end of a run that lost `lost` files: "1 file could not be downloaded."
// or "<n> files could not be downloaded.", then the paths known of them, at
// most `shown`, and "and <n> more" for the rest. Empty when nothing was lost.
QStringList LostFilesLines(int lost, const QStringList &paths, int shown = lostPathsShown);
