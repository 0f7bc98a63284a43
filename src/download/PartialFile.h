#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// A transfer writes to a partial file beside its target and renames it over the
// target once the whole file is verified. With a known digest the partial is
// "." + name + "." + digest + ".zolpart", so that a later attempt at the same
// target and the same digest can go on from its bytes; without one it is
// "." + name + ".zolpart" and always starts empty.

// True for a digest that a partial file can be kept for: 32 hexadecimal digits.
bool IsResumableDigest(const QString &crc);

// The partial file of `localPath` for a transfer expecting `crc` (lower-cased
// in the name when resumable), or an empty string when its name would pass the
// usual limit of 255 bytes.
QString PartialFilePath(const QString &localPath, const QString &crc);

// The name of the target that a partial file name belongs to, or an empty
// string when `name` is not one of ours.
QString PartialTargetName(const QString &name);

// True for the names of every partial or temporary file a transfer can leave,
// including the ".xxxxxxxx.part" files of earlier versions.
bool IsLeftoverName(const QString &name);

// Removes every leftover partial file below `folder`, except the paths in
// `keep` (cleaned relative or absolute paths, as the caller queued them: a
// game may ship a file whose name merely looks like one). Returns how many
// files were removed.
int RemoveLeftovers(const QString &folder, const QSet<QString> &keep);

// The partial files that earlier runs left in the folders of this run's
// targets. Each folder is listed once, on the first transfer into it, so a
// run of thousands of files in one folder does not list it thousands of times.
class StalePartials
{
public:
    // Removes the partial files of `localPath` other than `keep` (the one the
    // new transfer uses): they hold bytes of another digest of the file.
    void removeOthers(const QString &localPath, const QString &keep);

private:
    QHash<QString, QStringList> found; // folder -> partial names not yet removed
};
