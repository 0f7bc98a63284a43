/*
 * Scans a path for characters that would change its meaning in a web address and reports the first
 * one found, and also spells out the refused set for messages.
 */
#include "FetchableName.h"

QString UnfetchableReason(const QString &path)
{
    for (const QChar c : path) {
        if (c == u'#')
            return QStringLiteral("\"#\" would start the fragment of the web address");
        if (c == u'?')
            return QStringLiteral("\"?\" would start the query of the web address");
        if (c == u'%')
            return QStringLiteral("\"%\" would start an escape in the web address");
    }
    return QString();
}

QString UnfetchableCharacters()
{
    return QStringLiteral("\"#\", \"?\" or \"%\"");
}
