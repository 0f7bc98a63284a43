/*
 * Checks a game's inputs against what the portal accepts. DescriptionBytes and CheckIcon vet the
 * description and icon files, CheckMarker opens the marker database in the game's folder and
 * compares its uuid, and ManifestListsMarker tests whether the manifest lists the marker's current
 * hash. QuietDecoding sends standard error to /dev/null while an icon is decoded and restores it
 * when destroyed. Marker messages end with a hint on how to write the marker and list it in the
 * manifest.
 */
#include "GameChecks.h"

#include "CommandSupport.h"
#include "PublishCommands.h"
#include "ReadOnlyDatabase.h"
#include "download/FileHash.h"
#include "download/PathRules.h"
#include "entry/IconBytes.h"
#include "library/DownloadedDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QVariant>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Qt's image decoders, and libpng below them, write their complaints straight
// to standard error; the tool's one error line says it instead.
class QuietDecoding
{
public:
    // A duplicate of standard error is kept for the destructor. The redirect happens only when
    // both the duplicate and /dev/null opened; when the duplicate failed, nothing is restored
    // later.
    QuietDecoding() : saved(dup(STDERR_FILENO))
    {
        const int null = open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietDecoding()
    {
        if (saved < 0)
            return;
        // Flushing first sends any stdio text buffered during the quiet span to /dev/null, not to
        // the restored stream.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    // Copying is deleted so that the saved descriptor is restored and closed only once.
    QuietDecoding(const QuietDecoding &) = delete;
    QuietDecoding &operator=(const QuietDecoding &) = delete;

private:
    int saved;
};

QString MarkerHint(const QString &folder, const QString &uuid)
{
    return QStringLiteral("write it with \"zol_publish marker %1 --uuid %2\", then run "
                          "\"zol_publish manifest %1\" so that patch.db lists it")
        .arg(Native(folder), uuid);
}

} // namespace

// Bytes that are not valid UTF-8 are stored unchanged. Valid UTF-8 is converted to Latin-1, and
// the first code point above U+00FF is refused; for example, 0x100 prints as "100", is padded to
// "0100" and is named U+0100.
bool DescriptionBytes(const QByteArray &file, const QString &path, QByteArray *bytes,
                      QString *error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(file);
    if (decoder.hasError()) {
        *bytes = file;
        return true;
    }
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        if (c > 0xff) {
            *error = QStringLiteral("description %1 holds the character U+%2, which the portal "
                                    "cannot show (only Latin-1 characters can be shown)")
                         .arg(Native(path),
                              QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
            return false;
        }
    }
    *bytes = text.toLatin1();
    return true;
}

bool CheckIcon(const QByteArray &bytes, const QString &path, QString *error)
{
    // An empty file is refused before any decoding is tried.
    if (bytes.isEmpty()) {
        *error = QStringLiteral("icon %1 is empty").arg(Native(path));
        return false;
    }
    // Standard error stays redirected until this function returns, covering the IconImage decode.
    const QuietDecoding quiet;
    // The portal's own rule: what it would not show is refused here.
    if (IconImage(bytes).isNull()) {
        *error = QStringLiteral("icon %1 is not an image the portal shows (use PNG, JPEG, BMP, "
                                "GIF or ICO, at most 1024 x 1024 pixels)")
                     .arg(Native(path));
        return false;
    }
    return true;
}

// Checks, in order, that the game folder exists, that the marker file exists, that it opens as a
// database, that its settings table gives a first row, and that the row's uuid matches; every
// message after the folder check carries the marker hint.
bool CheckMarker(const QString &webRoot, const QString &nickname, const QString &uuid,
                 QString *error)
{
    const QString folder = QDir(webRoot).filePath(nickname);
    const QString path = QDir(folder).filePath(MarkerFileName());
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("game folder %1 does not exist: put the game's files there, then "
                                "run zol_publish marker and manifest on it")
                     .arg(Native(folder));
        return false;
    }
    const QString hint = MarkerHint(folder, uuid);
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1 does not exist, so the portal would never list the game as "
                                "installed: %2")
                     .arg(Native(path), hint);
        return false;
    }
    ReadOnlyDatabase marker(path);
    QString reason;
    if (!marker.open(&reason)) {
        *error =
            QStringLiteral("%1 is not a SQLite database (%2): %3").arg(Native(path), reason, hint);
        return false;
    }
    // The portal compares the first row it gets and nothing else, and reads
    // a plain table only.
    QSqlQuery query(marker.database());
    if (!IsPlainTable(marker.database(), QStringLiteral("settings")) ||
        !query.exec(QStringLiteral("SELECT uuid FROM settings")) || !query.next()) {
        *error = QStringLiteral("%1 names no game: %2").arg(Native(path), hint);
        return false;
    }
    const QString named = query.value(0).toString();
    // Matching ignores letter case, as the uuid comparisons in the catalogue do.
    if (named.compare(uuid, Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("%1 names the game %2, not %3: %4")
                     .arg(Native(path), VisibleName(named), uuid, hint);
        return false;
    }
    return true;
}

// Any failure to open, prepare or execute returns false, so an unreadable manifest counts as not
// listing the marker. Otherwise the result is true when any platform-1 row for the marker's name
// has a crc equal to the marker's current hash, ignoring letter case.
bool ManifestListsMarker(const QString &manifestPath, const QString &markerPath)
{
    ReadOnlyDatabase manifest(manifestPath);
    QString error;
    if (!manifest.open(&error))
        return false;
    QSqlQuery query(manifest.database());
    if (!query.prepare(QStringLiteral("SELECT crc FROM files WHERE filepath=? AND platform=1")))
        return false;
    query.addBindValue(MarkerFileName());
    if (!query.exec())
        return false;
    const QString digest = fileHash(markerPath);
    while (query.next()) {
        if (query.value(0).toString().compare(digest, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
