#pragma once

#include <QString>

// The line an empty game list shows, so that a first start says what to do:
// where the settings are read from, the key that names the server, and why
// the catalogue could not be fetched when that is known (`failure` empty
// otherwise).
QString FirstStartHintText(const QString &configPath, bool configExists, const QString &failure);
