/*
 * Builds the empty-list message: a fixed opening, then the fetch failure when one is given, then
 * advice that depends on whether the settings file exists.
 */
#include "library/FirstStartHint.h"

#include <QDir>

QString FirstStartHintText(const QString &configPath, bool configExists, const QString &failure)
{
    // Native separators, so the path reads as the system shows it, with backslashes on Windows.
    const QString path = QDir::toNativeSeparators(configPath);
    QString text = QStringLiteral("No games to show. ");
    // An empty failure adds no sentence.
    if (!failure.isEmpty())
        text +=
            QStringLiteral("The catalogue could not be fetched: ") + failure + QStringLiteral(". ");
    // Settings are read once, at start: a new file needs a new start.
    if (configExists)
        return text + QStringLiteral("The portal reads its settings from ") + path +
               QStringLiteral(": check that its [web] section has url=https://... with the "
                              "publisher's server. Press F5 to try again.");
    return text + QStringLiteral("The portal looks for its settings in ") + path +
           QStringLiteral(", which does not exist: create it with a [web] section and "
                          "url=https://... with the publisher's server, then start the portal "
                          "again.");
}
