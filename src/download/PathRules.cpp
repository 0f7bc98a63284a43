/*
 * Checks names and relative paths from downloads before they become folders or files on disk, and
 * makes names printable for messages. The checks build on one another: a uuid folder name must be
 * a game folder name, which must be a safe folder name, and all the checks share one set of
 * forbidden characters.
 */
#include "download/PathRules.h"

#include <QStringList>

namespace {

bool HasForbiddenCharacter(const QString &text)
{
    for (const QChar c : text) {
        // The colon also rules out drive letters such as "C:", and the backslash rules out the
        // Windows separator.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\' || c == u':')
            return true;
    }
    return false;
}

} // namespace

bool IsSafeFolderName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return false;
    if (HasForbiddenCharacter(name))
        return false;
    // Windows drops a trailing dot or blank from names, so "a." and "a" would be one folder.
    const QChar last = name.back();
    return last != u'.' && last != u' ';
}

bool IsGameFolderName(const QString &name)
{
    return IsSafeFolderName(name) && !name.startsWith(u'.') &&
           name.compare(QLatin1String("plugins"), Qt::CaseInsensitive) != 0;
}

bool IsGameUuidFolderName(const QString &name)
{
    static const char *const reserved[] = {
        // The portal's own files in the working directory.
        "zol_portal.ini", "zol.log", "library.db", "library.db.minisig",
        // Qt's plug-in folders.
        "accessible", "accessiblebridge", "bearer", "egldeviceintegrations", "generic",
        "iconengines", "imageformats", "networkaccess", "networkinformation",
        "platforminputcontexts", "platforms", "platformthemes", "printsupport", "sqldrivers",
        "styles", "tls", "wayland-decoration-client", "wayland-graphics-integration-client",
        "wayland-shell-integration", "xcbglintegrations"};
    if (!IsGameFolderName(name))
        return false;
    for (const char *word : reserved) {
        if (name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool IsSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || HasForbiddenCharacter(path))
        return false;
    const QStringList segments = path.split(u'/');
    for (const QString &segment : segments) {
        // Splitting keeps empty segments, so "a//b" and a trailing "/" are refused here.
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return false;
        if (segment.endsWith(QLatin1String(".zolaside"), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

QString VisibleName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        // A line feed, 0x0A, becomes \x0A: each code is written as two upper-case hex digits.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            shown += c;
    }
    return shown;
}
